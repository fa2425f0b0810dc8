#!/usr/bin/env node
// A library of many materials in the real executable's web view, under a
// virtual display with a window manager, from a fresh profile:
//
//   xvfb-run -a node tests/host/library-host.mjs <quillmark executable>
//
// Whether a card's name fits its line is decided by measuring the text in
// the web view's canvas; the layout is the web view's own. Here they must
// agree: in grid and list view, before and after the wheel scrolls, no name
// runs past its line unclipped, long names end in an ellipsis, and nothing
// spills out of a card. The cards' pictures are at addresses of a local
// server: those of the rows ahead are fetched before their rows are drawn,
// and a row the wheel brings in has its pictures at once. Needs a host built
// with -DQUILL_TESTING=ON. The
// user's steps are real pointer presses and wheel turns (xdotool); the checks
// read the page.

import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { HostProcess, checks, isolatedHome, pressInPage, removeTree, startWindowManager, until, xdotool } from '../../host/smoke/driver.mjs';
import { json, scrollStillness } from './support.mjs';

const exe = process.argv[2];
const { check, finish } = checks();

// names around every length a card's line can hold, in Latin and Chinese, with and without spaces
const NAMES = [
  ...Array.from({ length: 34 }, (_, i) => 'x'.repeat(8 + i)),
  ...Array.from({ length: 14 }, (_, i) => '海'.repeat(6 + i)),
  ...Array.from({ length: 10 }, (_, i) => `IMG_2024 ${'w'.repeat(10 + 2 * i)}.png`),
  ...Array.from({ length: 10 }, (_, i) => `分镜 ${i + 1}：${'咖啡豆特写与冲泡全景'.slice(0, 3 + i)} Take ${'0'.repeat(i)}.mp4`),
  'a',
];
// and one in every nine longer than any line, even a list row's
const LONGEST = '超长的素材名称'.repeat(30);
// many materials, so the wheel has rows to bring in; their pictures at the local server's addresses
const materialsAt = (base) =>
  Array.from({ length: 240 }, (_, i) => ({
    id: `mat-h${String(i).padStart(4, '0')}`,
    name: i % 9 === 4 ? LONGEST : NAMES[i % NAMES.length],
    type: 'image',
    url: `${base}/p/${i}.png`,
    thumbnail: `${base}/p/${i}.png`,
    folderId: null,
    tags: [],
    size: 10,
    createdAt: 1_760_000_000_000 - i,
  }));

/** Serves one small picture under /p/<n>.png, never to be kept by a cache; notes the addresses asked for. */
async function pictureServer() {
  const png = readFileSync(new URL('../fake-ai/fixtures/image.png', import.meta.url));
  const asked = new Set();
  const server = createServer((req, res) => {
    asked.add(req.url);
    res.writeHead(200, { 'Content-Type': 'image/png', 'Cache-Control': 'no-store' });
    res.end(png);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { server, asked, base: `http://127.0.0.1:${server.address().port}` };
}

/** The pictures in the page, and of the addresses asked for those the page has not yet finished loading. */
const pictures = (host, asked) =>
  host.js(`
    const loaded = new Set(performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname));
    return {
      shown: document.querySelectorAll('.lib-card-img').length,
      loading: ${json([...asked])}.filter((p) => !loaded.has(p)),
    };`);

/** Of the cards in view: names past their line unclipped, parts outside their card, names clipped, names shown. */
const overflows = (host) =>
  host.js(`
    const scroller = document.querySelector('.lib-scroll');
    if (!scroller) return null;
    const view = scroller.getBoundingClientRect();
    const loose = [], outside = [];
    let clipped = 0, shown = 0;
    for (const card of scroller.querySelectorAll('.lib-card')) {
      const box = card.getBoundingClientRect();
      if (box.bottom < view.top || box.top > view.bottom) continue;
      shown += 1;
      const name = card.querySelector('.lib-card-name');
      const clips = getComputedStyle(name).overflowX !== 'visible';
      if (clips) clipped += 1;
      else if (name.scrollWidth > name.clientWidth) loose.push(name.textContent);
      for (const part of card.querySelectorAll('*')) {
        if (part === name && clips) continue;
        const r = part.getBoundingClientRect();
        if (r.width === 0) continue;
        if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5) outside.push(name.textContent + ': ' + part.className);
      }
    }
    return { loose, outside, clipped, shown, top: scroller.scrollTop, list: !!scroller.querySelector('.lib-card.is-list') };`);

const sound = (s) => s && s.shown > 0 && s.loose.length === 0 && s.outside.length === 0 && s.clipped > 0 && s.clipped < s.shown;

const stillness = (host) => scrollStillness(host, '.lib-scroll');

async function main() {
  const profile = isolatedHome('quill-library-', { GTK_USE_PORTAL: '0' });
  const wm = await startWindowManager(profile.env);
  const host = new HostProcess(exe, profile.env);
  const pics = await pictureServer();
  try {
    const { xid } = await host.event('window');
    await host.ready();
    // The library as the program stores it, read back when the page starts.
    await host.js(`localStorage.setItem('varnel-materials', ${json(json(materialsAt(pics.base)))}); return null;`);
    const loaded = host.nextEvent('loaded');
    host.child.stdin.write(`${json({ id: 0, js: `location.assign('/library'); return null;` })}\n`);
    await host.ready(loaded);

    const grid = await until('the cards', async () => {
      const s = await overflows(host);
      return s && s.shown >= 12 ? s : null;
    }, 30000).catch((e) => ({ error: String(e) }));
    check('in grid view no name runs past its line unclipped, long ones are clipped, nothing leaves its card', sound(grid), json(grid));

    // The pictures of the rows below the drawn ones are asked for, and loaded.
    const ahead = await until('the pictures ahead to load', async () => {
      const p = await pictures(host, pics.asked);
      return pics.asked.size > p.shown && p.loading.length === 0 ? { ...p, asked: pics.asked.size } : null;
    }, 20000).catch((e) => ({ error: String(e) }));
    check('pictures of rows not yet drawn are fetched ahead', ahead.asked > ahead.shown, json(ahead));

    // Each card's picture as the card comes into the page: there at once, or still to come.
    await host.js(`
      window.__came = 0;
      window.__late = [];
      new MutationObserver((records) => {
        for (const r of records)
          for (const n of r.addedNodes) {
            if (!(n instanceof Element)) continue;
            for (const img of n.matches('.lib-card-img') ? [n] : n.querySelectorAll('.lib-card-img')) {
              window.__came += 1;
              if (!(img.complete && img.naturalWidth > 0)) window.__late.push(img.src);
            }
          }
      }).observe(document.querySelector('.lib-rows'), { childList: true, subtree: true });
      return null;`);
    const spot = await host.js(`
      const r = document.querySelector('.lib-scroll').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    xdotool('mousemove', '--window', String(xid), String(spot.x), String(spot.y));
    for (let i = 0; i < 4; i += 1) {
      xdotool('click', '5');
      await stillness(host);
      await until('the pictures ahead to load', async () => ((await pictures(host, pics.asked)).loading.length === 0 ? true : null), 20000).catch(() => null);
    }
    const came = await host.js(`return { came: window.__came, late: window.__late, top: document.querySelector('.lib-scroll').scrollTop };`);
    check('rows the wheel brings in come with their pictures', came.came > 0 && came.late.length === 0, json(came));

    // The wheel, well down.
    xdotool('click', '--repeat', '30', '--delay', '20', '5');
    await until('the cards to scroll down', async () => (await overflows(host)).top > 1500, 20000).catch(() => null);
    await stillness(host);
    const down = await overflows(host);
    check('after the wheel, the cards that came in hold their names too', down.top > 1500 && sound(down), json(down));

    // List view, pressed on its button.
    await pressInPage(host, xid, 'button[aria-label="列表视图"]');
    const list = await until('the list', async () => {
      const s = await overflows(host);
      return s?.list && s.shown > 0 ? s : null;
    }, 20000).catch((e) => ({ error: String(e) }));
    await stillness(host);
    const listed = await overflows(host);
    check('in list view the same holds', list.list === true && sound(listed), json(listed));
    await host.close();
  } catch (error) {
    check('the run', false, String(error?.stack ?? error));
  } finally {
    host.kill();
    wm.kill();
    pics.server.close();
    removeTree(profile.home);
  }
  finish();
}

await main();
