/**
 * The library page in headless chromium with 1,000 picture materials, 600 of
 * them kept by reference in the media database and 400 at provider addresses:
 *  - the time to the first screen of cards (every card in view drawn with its
 *    picture decoded), entering the page from another page of the running
 *    interface, beside a bare page (built here) handed the same 1,000 pictures
 *    in plain image elements; and the same from a cold start (a reload of the
 *    page, the library read back from storage) beside a reload of the bare page;
 *  - frame intervals while the wheel scrolls the cards without a pause (p50,
 *    p95), and the main thread's busy time per wheel event meanwhile (all
 *    tasks; script; style and layout), the cards and hover tips put into the
 *    page per event, and how often cards come in (each time has rows drawn);
 *    and the bare page's frame intervals once more, from a second scroll of
 *    the same page, beside its first: how far the figures move between two
 *    runs of a page that did not change; the second scroll of each page side
 *    by side;
 *  - without the frame-rate limit, a third scroll of each page with a 1 px
 *    mark redrawn in every frame: a frame with nothing new to draw comes only
 *    every 17.6 ms, so where the wheel leaves the page still for a moment the
 *    plain intervals hold that idle tick; with the mark every interval is a
 *    frame's cost (of all frames, and of the frames that showed a new scroll
 *    position);
 *  - the JS heap after scrolling, beside the bare page's.
 *
 * Needs the built interface (QM_DIST or ./dist); `./quill bench` builds it first.
 */
import { existsSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';
import { chromiumLaunchOptions } from '../scripts/chromium.mjs';
import { startServer } from '../scripts/serve.mjs';
import { bareBundle } from './lib/barePage.mjs';
import { frameModes, frameStats, startFrames, stopFramesMarked } from './lib/frames.mjs';

const repo = fileURLToPath(new URL('..', import.meta.url));
const dist = process.env.QM_DIST ?? join(repo, 'dist');
const COUNT = 1000;
const BY_REFERENCE = 600;
const SCROLL_MS = 3000;
/** The wheel while scrolling: this far every so often (7,500 px a second, a quick fling). */
const WHEEL_PX = 60;
const WHEEL_EVERY_MS = 8;
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS ?? 3);

if (!existsSync(join(dist, 'index.html'))) {
  console.error(`library-page: no built interface in ${dist} (run ./quill bench or npx vite build)`);
  process.exit(1);
}

// The bare page: the same grid of pictures, each a plain image element, in a scrolling box.
const barePage = () =>
  bareBundle(
    'qm-bare-library-',
    `import { createRoot } from 'react-dom/client';
function Page({ urls }) {
  return (
    <div className="bare-scroll" style={{ height: '100vh', overflowY: 'auto', padding: 24, boxSizing: 'border-box', background: '#111113' }}>
      <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(180px, 1fr))', gap: 14 }}>
        {urls.map((u, i) => <img key={i} src={u} alt="" style={{ width: '100%', height: 120, objectFit: 'cover', display: 'block' }} />)}
      </div>
    </div>
  );
}
const root = createRoot(document.getElementById('root'));
window.__render = (urls) => root.render(<Page urls={urls} />);
`,
  );

/** 1,000 different 320 × 240 JPEG pictures drawn in the page, as data addresses. */
function drawPictures(page) {
  return page.evaluate(async (count) => {
    const canvas = document.createElement('canvas');
    canvas.width = 320;
    canvas.height = 240;
    const g = canvas.getContext('2d');
    const out = [];
    for (let i = 0; i < count; i += 1) {
      const grad = g.createLinearGradient(0, 0, 320, 240);
      grad.addColorStop(0, `hsl(${(i * 37) % 360} 60% 45%)`);
      grad.addColorStop(1, `hsl(${(i * 37 + 140) % 360} 55% 25%)`);
      g.fillStyle = grad;
      g.fillRect(0, 0, 320, 240);
      for (let k = 0; k < 12; k += 1) {
        g.fillStyle = `hsla(${(i * 13 + k * 29) % 360} 70% 60% / .5)`;
        g.beginPath();
        g.arc((i * 7 + k * 53) % 320, (i * 11 + k * 31) % 240, 10 + ((i + k) % 30), 0, Math.PI * 2);
        g.fill();
      }
      g.fillStyle = '#fff';
      g.font = 'bold 40px sans-serif';
      g.fillText(String(i), 20, 60);
      out.push(canvas.toDataURL('image/jpeg', 0.8));
    }
    return out;
  }, COUNT);
}

/**
 * Resolves once every card in the scrolling box's view shows its decoded picture
 * (and a whole screen of them is there); answers the time since `since` (page time).
 */
function firstScreenScript(scrollSel, imgSel) {
  return `new Promise((resolve) => {
    const tick = () => {
      const root = document.querySelector(${JSON.stringify(scrollSel)});
      if (root) {
        const r = root.getBoundingClientRect();
        const inView = [...root.querySelectorAll(${JSON.stringify(imgSel)})].filter((img) => {
          const b = img.getBoundingClientRect();
          return b.width > 0 && b.bottom > r.top && b.top < r.bottom;
        });
        if (inView.length >= 12 && inView.every((img) => img.complete && img.naturalWidth > 0)) {
          requestAnimationFrame(() => resolve(performance.now()));
          return;
        }
      }
      requestAnimationFrame(tick);
    };
    tick();
  })`;
}

/**
 * Scrolls the box down and back with the wheel for a while; the frame intervals meanwhile, and the
 * main thread's busy time (tasks, of them script, style and layout) per wheel event.
 */
async function scroll(page, scrollSel, into = { task: [], script: [], layout: [], cards: [], tips: [], changes: [] }, { drawEvery = false } = {}) {
  const box = await page.locator(scrollSel).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  // cards and tips put into the page while scrolling
  await page.evaluate(() => {
    window.__added = { cards: 0, tips: 0, changes: 0 };
    window.__addedObserver = new MutationObserver((records) => {
      const cards = window.__added.cards;
      for (const r of records)
        for (const n of r.addedNodes) {
          if (!(n instanceof Element)) continue;
          window.__added.cards += n.matches('.lib-card') ? 1 : n.querySelectorAll('.lib-card').length;
          window.__added.tips += n.matches('[role="tooltip"]') || n.querySelector('[role="tooltip"]') ? 1 : 0;
        }
      if (window.__added.cards > cards) window.__added.changes += 1;
    });
    window.__addedObserver.observe(document.body, { childList: true, subtree: true });
  });
  await startFrames(page, { scroller: scrollSel, drawEvery });
  const end = Date.now() + SCROLL_MS;
  let down = true;
  let events = 0;
  // The wheel turns without a pause: a wheel event of WHEEL_PX every WHEEL_EVERY_MS, at most two
  // awaiting the page, turning at either end. Stepping the wheel once and waiting for the page
  // leaves the frame loop idle between steps, and the share of those idle ticks (17.6 ms each),
  // not what a frame costs, then decides the median.
  const input = await page.context().newCDPSession(page);
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  let waiting = 0;
  let next = Date.now();
  let looked = 0;
  while (Date.now() < end) {
    if (waiting < 2) {
      waiting += 1;
      events += 1;
      void input
        .send('Input.dispatchMouseEvent', { type: 'mouseWheel', ...at, deltaX: 0, deltaY: down ? WHEEL_PX : -WHEEL_PX })
        .then(
          () => (waiting -= 1),
          () => (waiting -= 1),
        );
    }
    if (Date.now() - looked >= 100) {
      looked = Date.now();
      const [top, max] = await page.locator(scrollSel).evaluate((el) => [el.scrollTop, el.scrollHeight - el.clientHeight]);
      if (down && top >= max - 2) down = false;
      if (!down && top <= 2) down = true;
    }
    next += WHEEL_EVERY_MS;
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, next - Date.now())));
  }
  while (waiting > 0) await new Promise((resolve) => setTimeout(resolve, 5));
  await input.detach();
  const { frames, scrolled } = await stopFramesMarked(page);
  const after = await metrics();
  const added = await page.evaluate(() => {
    window.__addedObserver.disconnect();
    return window.__added;
  });
  into.cards.push(added.cards / events);
  into.changes.push(added.changes / events);
  into.tips.push(added.tips / events);
  await cdp.detach();
  const per = (name) => ((after[name] - before[name]) * 1000) / events;
  into.task.push(per('TaskDuration'));
  into.script.push(per('ScriptDuration'));
  into.layout.push(per('LayoutDuration') + per('RecalcStyleDuration'));
  return drawEvery ? { frames, scrolled } : frames;
}

/** JS heap in use after a full collection, MB. */
async function heapMb(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  return usedSize / 1024 / 1024;
}

async function main() {
  const bareDir = await barePage();
  mkdirSync(join(bareDir, 'p'));
  const ours = await startServer({ root: dist, port: 0 });
  const bare = await startServer({ root: bareDir, port: 0 });
  const url = (server) => `http://127.0.0.1:${server.address().port}`;
  const results = [];
  let browser = null;

  try {
    browser = await chromium.launch(chromiumLaunchOptions);
    const fresh = async () => (await browser.newContext({ viewport: { width: 1440, height: 900 } })).newPage();

    // the pictures: 600 kept by reference as data addresses, 400 at addresses the bare server answers
    const maker = await fresh();
    await maker.goto(url(bare) + '/index.html');
    const pictures = await drawPictures(maker);
    await maker.context().close();
    const urls = pictures.map((data, i) => {
      if (i < BY_REFERENCE) return data;
      writeFileSync(join(bareDir, 'p', `${i}.jpg`), Buffer.from(data.slice(data.indexOf(',') + 1), 'base64'));
      return `${url(bare)}/p/${i}.jpg`;
    });
    writeFileSync(join(bareDir, 'urls.json'), JSON.stringify(urls));
    const refs = urls.map((_, i) => (i < BY_REFERENCE ? `asset:00000000-0000-4000-8000-${String(i).padStart(12, '0')}` : null));
    const stored = urls.map((u, i) => ({
      id: `mat-${String(i).padStart(6, '0')}`,
      name: `素材 ${i}`,
      type: 'image',
      url: refs[i] ?? u,
      thumbnail: refs[i] ?? u,
      folderId: null,
      tags: [],
      size: 20_000,
      createdAt: 1_700_000_000_000 + i,
    }));
    const mb = (pictures.slice(0, BY_REFERENCE).reduce((n, p) => n + p.length, 0) / 1024 / 1024).toFixed(1);

    for (const mode of frameModes) {
      await browser.close();
      browser = await chromium.launch({ ...chromiumLaunchOptions, args: [...chromiumLaunchOptions.args, ...mode.args] });
      const firsts = { ours: [], bare: [], oursCold: [], bareCold: [] };
      const frames = { ours: [], bare: [], again: [], oursAgain: [], oursDrawn: [], bareDrawn: [], oursDrawnAll: [], bareDrawnAll: [] };
      // without the frame-rate limit, a third scroll of each page with every frame drawn: the intervals of the frames that scrolled
      const drawn = mode.args.length > 0;
      // each round's p50 of the bare page's first scroll and of a second one of the same page
      const bareRounds = [];
      const busy = { ours: { task: [], script: [], layout: [], cards: [], tips: [], changes: [] }, bare: { task: [], script: [], layout: [], cards: [], tips: [], changes: [] } };
      const heap = { ours: [], bare: [], empty: [] };

      for (let round = 0; round < ROUNDS; round += 1) {
        // bare: the list fetched, then handed over; and a cold load that renders as soon as it has the list
        const bp = await fresh();
        await bp.goto(url(bare) + '/index.html');
        await bp.waitForFunction(() => typeof window.__render === 'function');
        firsts.bare.push(
          await bp.evaluate(
            async (wait) => {
              const list = await (await fetch('/urls.json')).json();
              const start = performance.now();
              window.__render(list);
              // eslint-disable-next-line no-new-func
              return (await new Function(`return ${wait}`)()) - start;
            },
            firstScreenScript('.bare-scroll', 'img'),
          ),
        );
        const first = await scroll(bp, '.bare-scroll', busy.bare);
        frames.bare.push(...first);
        // the same page scrolled once more: how far the figures move with no change to the page at all
        const again = await scroll(bp, '.bare-scroll');
        frames.again.push(...again);
        if (drawn) {
          const third = await scroll(bp, '.bare-scroll', undefined, { drawEvery: true });
          frames.bareDrawn.push(...third.scrolled);
          frames.bareDrawnAll.push(...third.frames);
        }
        bareRounds.push([frameStats(first).median, frameStats(again).median]);
        heap.bare.push(await heapMb(bp));
        await bp.addInitScript(() => {
          window.addEventListener('DOMContentLoaded', () => {
            const wait = () => (typeof window.__render === 'function' ? fetch('/urls.json').then((r) => r.json()).then((l) => window.__render(l)) : setTimeout(wait, 0));
            wait();
          });
        });
        await bp.reload();
        firsts.bareCold.push(await bp.evaluate((wait) => new Function(`return ${wait}`)(), firstScreenScript('.bare-scroll', 'img')));
        await bp.context().close();

        // ours with an empty library: what the interface itself holds
        const ep = await fresh();
        await ep.goto(url(ours) + '/library');
        await ep.locator('.lib-empty').waitFor();
        heap.empty.push(await heapMb(ep));
        await ep.context().close();

        // ours: the library stored as the program stores it, read back at start-up
        const op = await fresh();
        await op.addInitScript(() => {
          window.__quillmarkTestHooks = {};
        });
        await op.goto(url(ours) + '/discover');
        await op.evaluate(
          async ({ stored, seeds }) => {
            await new Promise((resolve, reject) => {
              const open = indexedDB.open('varnel-assets-v1', 1);
              open.onupgradeneeded = () => {
                if (!open.result.objectStoreNames.contains('blobs')) open.result.createObjectStore('blobs');
              };
              open.onerror = () => reject(open.error);
              open.onsuccess = () => {
                const tx = open.result.transaction('blobs', 'readwrite');
                for (const [k, v] of seeds) tx.objectStore('blobs').put(v, k);
                tx.oncomplete = () => {
                  open.result.close();
                  resolve();
                };
                tx.onerror = () => reject(tx.error);
              };
            });
            localStorage.setItem('varnel-materials', JSON.stringify(stored));
          },
          { stored, seeds: refs.flatMap((r, i) => (r ? [[r, urls[i]]] : [])) },
        );
        const settled = () =>
          op.waitForFunction(async () => {
            const lib = window.__quillmarkTestHooks?.materialLibrary;
            if (!lib) return false;
            await lib.restored();
            await lib.idle();
            return true;
          });
        await op.reload();
        await settled();
        // once to load the page's code, as a user who has been there before
        await op.evaluate(() => {
          history.pushState({}, '', '/library');
          dispatchEvent(new PopStateEvent('popstate'));
        });
        await op.locator('.lib-card').first().waitFor();
        await op.evaluate(() => {
          history.pushState({}, '', '/discover');
          dispatchEvent(new PopStateEvent('popstate'));
        });
        await op.locator('.lib-page').waitFor({ state: 'detached' });
        firsts.ours.push(
          await op.evaluate((wait) => {
            const start = performance.now();
            history.pushState({}, '', '/library');
            dispatchEvent(new PopStateEvent('popstate'));
            // eslint-disable-next-line no-new-func
            return new Function(`return ${wait}`)().then((t) => t - start);
          }, firstScreenScript('.lib-scroll', '.lib-card-img')),
        );
        frames.ours.push(...(await scroll(op, '.lib-scroll', busy.ours)));
        frames.oursAgain.push(...(await scroll(op, '.lib-scroll')));
        if (drawn) {
          const third = await scroll(op, '.lib-scroll', undefined, { drawEvery: true });
          frames.oursDrawn.push(...third.scrolled);
          frames.oursDrawnAll.push(...third.frames);
        }
        heap.ours.push(await heapMb(op));
        await op.reload();
        firsts.oursCold.push(await op.evaluate((wait) => new Function(`return ${wait}`)(), firstScreenScript('.lib-scroll', '.lib-card-img')));
        await op.context().close();
      }
      results.push({ mode, firsts, heap, busy, bareRounds, ours: frameStats(frames.ours), bare: frameStats(frames.bare), again: frameStats(frames.again), oursAgain: frameStats(frames.oursAgain), oursDrawn: frameStats(frames.oursDrawn), bareDrawn: frameStats(frames.bareDrawn), oursAll: frameStats(frames.oursDrawnAll), bareAll: frameStats(frames.bareDrawnAll) });
    }

    const f = (v) => v.toFixed(1).padStart(8);
    const r = (a, b) => `${(a / b).toFixed(2)}×`.padStart(7);
    const min = (list) => Math.min(...list);
    console.log(`library page, ${COUNT} picture materials (${BY_REFERENCE} by reference, ${mb} MB of data; the rest at addresses), headless chromium, 1440×900`);
    const med = (list) => [...list].sort((x, y) => x - y)[Math.floor(list.length / 2)];
    for (const { mode, firsts, heap, busy, bareRounds, ours: o, bare: b, again: a, oursAgain: oa, oursDrawn: od, bareDrawn: bd, oursAll: oall, bareAll: ball } of results) {
      console.log(`${`frames ${mode.label}`.padEnd(34)}${'ours'.padStart(8)}${'bare'.padStart(8)}  ratio  (goal ≤ 1.5×)`);
      console.log(`${'  first screen of cards, ms'.padEnd(34)}${f(min(firsts.ours))}${f(min(firsts.bare))}${r(min(firsts.ours), min(firsts.bare))}`);
      console.log(`${'  scroll frame, p50 ms'.padEnd(34)}${f(o.median)}${f(b.median)}${r(o.median, b.median)}`);
      console.log(`${'  scroll frame, p95 ms'.padEnd(34)}${f(o.p95)}${f(b.p95)}${r(o.p95, b.p95)}`);
      console.log(`${'  p50, the bare page once more'.padEnd(34)}${f(a.median)}${f(b.median)}${r(a.median, b.median)}  (the same page, unchanged; each round, second / first: ${bareRounds.map(([x, y]) => `${y.toFixed(1)}/${x.toFixed(1)}`).join(' · ')})`);
      console.log(`${'  p95, the bare page once more'.padEnd(34)}${f(a.p95)}${f(b.p95)}${r(a.p95, b.p95)}`);
      console.log(`${'  second scroll of each, p50 ms'.padEnd(34)}${f(oa.median)}${f(a.median)}${r(oa.median, a.median)}`);
      console.log(`${'  second scroll of each, p95 ms'.padEnd(34)}${f(oa.p95)}${f(a.p95)}${r(oa.p95, a.p95)}`);
      if (od.count > 0) {
        // a third scroll of each page with a mark redrawn in every frame, so that no interval is the idle tick
        console.log(`${'  every frame drawn:'.padEnd(34)}`);
        console.log(`${'    frames that scrolled, p50 ms'.padEnd(34)}${f(od.median)}${f(bd.median)}${r(od.median, bd.median)}  (${od.count} / ${bd.count} frames)`);
        console.log(`${'    frames that scrolled, p95 ms'.padEnd(34)}${f(od.p95)}${f(bd.p95)}${r(od.p95, bd.p95)}`);
        console.log(`${'    all frames, p50 ms'.padEnd(34)}${f(oall.median)}${f(ball.median)}${r(oall.median, ball.median)}  (${oall.count} / ${ball.count} frames in ${SCROLL_MS / 1000} s each)`);
        console.log(`${'    all frames, p95 ms'.padEnd(34)}${f(oall.p95)}${f(ball.p95)}${r(oall.p95, ball.p95)}`);
      }
      console.log(`${'  main thread per wheel event, ms'.padEnd(34)}${f(med(busy.ours.task))}${f(med(busy.bare.task))}${r(med(busy.ours.task), med(busy.bare.task))}`);
      console.log(`${'    of it script'.padEnd(34)}${f(med(busy.ours.script))}${f(med(busy.bare.script))}`);
      console.log(`${'    of it style and layout'.padEnd(34)}${f(med(busy.ours.layout))}${f(med(busy.bare.layout))}`);
      console.log(`${'  cards put in per wheel event'.padEnd(34)}${f(med(busy.ours.cards))}${f(med(busy.bare.cards))}`);
      console.log(`${'  times cards come in per event'.padEnd(34)}${f(med(busy.ours.changes))}${f(med(busy.bare.changes))}`);
      console.log(`${'  hover tips put in per event'.padEnd(34)}${f(med(busy.ours.tips))}${f(med(busy.bare.tips))}`);
      console.log(`${'  frames drawn'.padEnd(34)}${String(o.count).padStart(8)}${String(b.count).padStart(8)}`);
      console.log(`${'  JS heap after scrolling, MB'.padEnd(34)}${f(min(heap.ours))}${f(min(heap.bare))}${r(min(heap.ours), min(heap.bare))}`);
      const own = min(heap.ours) - min(heap.empty);
      console.log(`${'    of it the library, MB'.padEnd(34)}${f(own)}${f(min(heap.bare))}${r(own, min(heap.bare))}  (ours less the same page with no materials: ${min(heap.empty).toFixed(1)} MB)`);
      console.log(`${'  cold start to first screen, ms'.padEnd(34)}${f(min(firsts.oursCold))}${f(min(firsts.bareCold))}${r(min(firsts.oursCold), min(firsts.bareCold))}  (ours: whole program start, library read back)`);
      console.log(`${'  first screen, all rounds'.padEnd(34)}ours ${firsts.ours.map((v) => v.toFixed(0)).join(' / ')} · bare ${firsts.bare.map((v) => v.toFixed(0)).join(' / ')}`);
    }
  } finally {
    await browser?.close();
    ours.close();
    bare.close();
    rmSync(bareDir, { recursive: true, force: true });
  }
}

await main();
