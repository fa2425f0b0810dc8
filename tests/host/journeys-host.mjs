#!/usr/bin/env node
// A new user's journeys in the real executable, under a virtual display with a
// window manager, each from a fresh profile, against the fake AI endpoint on
// 127.0.0.1:
//
//   xvfb-run -a node tests/host/journeys-host.mjs <quillmark executable> [journey]
//
// 1. First start: the key typed into the settings, a request typed on the
//    start page, the running page, its result in the material library, and
//    the page's products exported into a folder picked in the real dialog.
// 2. A reload in the middle of a video job: the job is picked up again and
//    the endpoint sees one submit.
//
// Needs a host built with -DQUILL_TESTING=ON. The user's steps are real
// pointer presses and key strokes (xdotool); the checks read the page.

import { existsSync, mkdirSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { answerFolderPicker, checks, isolatedHome, pressInPage, removeTree, until, xdotool } from '../../host/smoke/driver.mjs';
import { closeSettings, json, ownWindowManager, pageUntil, screenPixels, startFakeAi, startHost, typeGlobalEndpoint, typeInto } from './support.mjs';

const exe = process.argv[2];
const { check, finish } = checks();

const KEY = 'sk-journey-7f3a9c21e4b8d6';
const REQUEST = '做一个咖啡品牌的15秒宣传片，要有电影感';
const LABEL = '做一个咖啡品牌的15秒宣…';

/** A run of the executable in a fresh profile of its own. */
async function freshHost(prefix) {
  const profile = isolatedHome(prefix, { GTK_USE_PORTAL: '0' });
  return { ...(await startHost(exe, profile.env)), home: profile.home };
}

const canvasNodes = (host) =>
  host.js(`return window.__debugCanvasStore?.getState().nodes.map((n) => ({ id: n.id, type: n.type, ...n.data })) ?? [];`);

/** The sidebar's settings menu → 设置密钥; the global address and key typed in; the dialog closed. */
async function enterKey(host, xid, fake) {
  await typeGlobalEndpoint(host, xid, fake.baseUrl, KEY);
  const usesGlobal = await host.js(`return document.querySelector('.stg-model-card')?.textContent.includes(${json(`当前使用全局地址：${fake.baseUrl}`)}) ?? false;`);
  check('the typed address shows in the first model card', usesGlobal);
  await closeSettings(host);
}

/** Every file under a folder whose bytes hold the text. */
function filesHolding(folder, text) {
  const needle = Buffer.from(text);
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      let st;
      try {
        st = statSync(path);
      } catch {
        continue;
      }
      if (st.isDirectory()) walk(path);
      else if (st.isFile() && readFileSync(path).includes(needle)) found.push(path);
    }
  };
  walk(folder);
  return found;
}

async function firstStart(fake) {
  // The answer takes a moment, so the running state can be seen.
  await fake.script('chat', { delayMs: 1500, json: { model: 'deepseek-chat', choices: [{ message: { content: '咖啡宣传片的文案：清晨的第一缕香气。' } }] } });
  const { host, xid, home } = await freshHost('quill-journey-first-');
  try {
    const first = await host.js(`return { path: location.pathname, title: document.querySelector('.dp-title')?.textContent ?? null };`);
    check('a first start opens on the start page', first.path === '/discover', json(first));
    await enterKey(host, xid, fake);

    await typeInto(host, xid, 'textarea[aria-label="描述你要生成的内容"]', REQUEST);
    await pressInPage(host, xid, 'button[aria-label="发送"]');
    const path = await pageUntil(host, 'the new canvas page', `return /^\\/canvas\\/c-[A-Za-z0-9_-]{10}$/.test(location.pathname) ? location.pathname : null;`);
    check('the request opens a new canvas page', true);
    const tree = await pageUntil(host, 'the page in the project tree', `return [...document.querySelectorAll('.al-item-name')].some((e) => e.textContent === ${json(LABEL)});`);
    check('the page is listed in the project tree under its label', tree === true);

    // One text node with the whole request: seen running, then done.
    const statuses = new Set();
    const done = await until(
      'the text node to finish',
      async () => {
        const nodes = await canvasNodes(host);
        for (const n of nodes) statuses.add(n.status);
        return nodes.length === 1 && nodes[0].status === 'done' ? nodes[0] : null;
      },
      60000,
    ).catch((e) => ({ error: String(e) }));
    check('the page holds one text node with the request', done.type === 'text' && done.prompt === REQUEST, json(done));
    check('the node was seen running, then done', statuses.has('generating') && done.status === 'done', json([...statuses]));
    check('its result is the endpoint\'s answer', done.result === '咖啡宣传片的文案：清晨的第一缕香气。', json(done.result));
    const chats = await fake.requestsOf('chat');
    check('the endpoint saw one chat request, with the key typed in the settings',
      chats.length === 1 && chats[0].headers.authorization === `Bearer ${KEY}` && chats[0].body.includes(REQUEST),
      json(chats.map((c) => c.headers.authorization)));
    const card = await pageUntil(host, 'the card to show the result', `return document.querySelector('.react-flow__node[data-id=${json(done.id)}]')?.textContent.includes('清晨的第一缕香气') ?? false;`)
      .catch(() => false);
    check('the card on the canvas shows the result', card === true);

    // The material library: the result is there.
    await pressInPage(host, xid, '.al-nav-item', { text: '资产中心' });
    const material = await pageUntil(host, 'the result in the material library', `
      if (location.pathname !== '/library') return null;
      const card = [...document.querySelectorAll('.lib-card')].find((c) => c.querySelector('.lib-card-type')?.textContent === '文本');
      return card ? { cards: document.querySelectorAll('.lib-card').length, name: card.querySelector('.lib-card-name')?.textContent } : null;`)
      .catch((e) => ({ error: String(e) }));
    check('the material library shows the result as a text material', material.cards === 1 && typeof material.name === 'string', json(material));
    // The card's move and delete icons are pictures the web view draws: read back from the display, each
    // button holds its icon's grey strokes.
    const buttons = await host.js(`return ['.lib-card-btn:not(.lib-card-del)', '.lib-card-del'].map((s) => {
      const r = document.querySelector('.lib-card ' + s).getBoundingClientRect();
      return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
    });`);
    const grey = (px) => { let n = 0; for (let i = 0; i + 2 < px.length; i += 3) if ([0, 1, 2].every((c) => Math.abs(px[i + c] - 0x8a) <= 40)) n += 1; return n; };
    const strokes = buttons.map((r) => grey(screenPixels(xid, r)));
    check('the card\'s move and delete icons are drawn on the screen', strokes.every((n) => n >= 8), `${json(strokes)} grey pixels at ${json(buttons)}`);
    // drawn from bitmaps made in the web view's own canvas, not from the vector pictures
    const pictures = await host.js(`return ['--lib-move-icon', '--lib-delete-icon', '--lib-add-icon'].map((n) => document.documentElement.style.getPropertyValue(n).slice(0, 20));`);
    check('the card\'s icons are bitmaps drawn by the web view', pictures.every((p) => p === 'url("data:image/png;'), json(pictures));

    // Back on the page through the tree, then its products into a folder.
    await pressInPage(host, xid, '.al-item-name', { text: LABEL });
    await pageUntil(host, 'the canvas page again', `return location.pathname === ${json(path)} && !!document.querySelector('.tc-toggle');`);
    await pressInPage(host, xid, '.tc-toggle');
    await pressInPage(host, xid, '.tc-panel [title="导出全部产物"]');
    const picked = join(home, '我的导出');
    mkdirSync(picked);
    await answerFolderPicker(picked);
    const hint = await pageUntil(host, 'the export hint', `const t = document.querySelector('.tc-hint')?.textContent; return t && t.startsWith('已导出') ? t : null;`)
      .catch((e) => String(e));
    const m = /^已导出 1 个产物到 (.+)$/.exec(hint);
    check('the export reports one product and its folder', m !== null && m[1].startsWith(`${picked}/canvas-export-`), hint);
    if (m) {
      const dir = m[1];
      const manifest = existsSync(join(dir, 'manifest.json')) ? JSON.parse(readFileSync(join(dir, 'manifest.json'), 'utf8')) : null;
      const item = manifest?.items?.[0];
      check('manifest.json lists the node and its file', manifest?.total === 1 && item?.nodeId === done.id && item.file?.endsWith(`-${done.id.slice(-4)}.txt`), json(manifest));
      const file = item?.file ? join(dir, item.file) : null;
      check('the text is on disk', !!file && existsSync(file) && readFileSync(file, 'utf8') === done.result, readdirSync(dir).join(', '));
    }

    await host.close();
    check('the key is stored nowhere in the profile in clear', filesHolding(home, KEY).length === 0, filesHolding(home, KEY).join(', '));
  } finally {
    host.kill();
    removeTree(home);
  }
}

async function reloadMidVideo(fake) {
  await fake.reset();
  const processing = (progress) => ({ status: 'processing', progress });
  await fake.nextJob({ steps: [processing(20), processing(40), processing(60), processing(80), { status: 'succeeded', url: `${fake.root}/media/clip.mp4` }] });
  const { host, xid, home } = await freshHost('quill-journey-video-');
  try {
    await enterKey(host, xid, fake);
    await host.js(`history.pushState(null, '', '/canvas/c-journeyvid'); dispatchEvent(new PopStateEvent('popstate')); return null;`);
    await pageUntil(host, 'the canvas page', `return window.__debugCanvasStore?.getState().activePageId === 'c-journeyvid' && !!document.querySelector('.canvas-wrapper .react-flow__pane');`);
    // A double press on the empty canvas lists the kinds; the video row adds one there.
    await pressInPage(host, xid, '.canvas-wrapper .react-flow__pane', { twice: true });
    await pressInPage(host, xid, '.slash-menu .sm-item[data-kind="video"]');
    const id = await pageUntil(host, 'the video node', `return window.__debugCanvasStore.getState().nodes.find((n) => n.type === 'video')?.id ?? null;`);
    await typeInto(host, xid, `.react-flow__node[data-id="${id}"] textarea.nd-composer-ta`, '海边的日落，镜头缓缓推进');
    xdotool('key', 'Return');
    const running = await until('the job to be submitted and saved', async () => {
      const node = (await canvasNodes(host)).find((n) => n.id === id);
      if (!node?.jobId) return null;
      const saved = await host.js(`return (localStorage.getItem('varnel-canvas-state-v1') ?? '').includes(${json(node.jobId)});`);
      return saved ? node : null;
    }, 30000).catch((e) => ({ error: String(e) }));
    check('the video node is running with its job', running.status === 'generating' && typeof running.jobId === 'string', json(running));
    check('the endpoint saw one submit', (await fake.requestsOf('video.submit')).length === 1);
    const pollsOf = async (jobId) => (await fake.requestsOf('video.status')).filter((r) => r.jobId === jobId).length;
    const pollsBefore = await pollsOf(running.jobId);

    // The page reloads while the job runs (its script gets no answer).
    const nextLoad = host.nextEvent('loaded');
    host.child.stdin.write(`${json({ id: 0, js: 'location.reload(); return null;' })}\n`);
    await host.ready(nextLoad);
    const after = await pageUntil(host, 'the node after the reload', `
      const n = window.__debugCanvasStore?.getState().nodes.find((n) => n.id === ${json(id)});
      return n ? { status: n.data.status, jobId: n.data.jobId } : null;`);
    check('after the reload the node still runs its job', after.status === 'generating' && after.jobId === running.jobId, json(after));
    const finished = await until('the resumed job to finish', async () => {
      const node = (await canvasNodes(host)).find((n) => n.id === id);
      return node?.status === 'done' || node?.status === 'error' ? node : null;
    }, 90000).catch((e) => ({ error: String(e) }));
    check('the resumed job finishes with the clip', finished.status === 'done' && finished.result === `${fake.root}/media/clip.mp4`, json(finished));
    const polls = await pollsOf(running.jobId);
    check('the job was polled again after the reload', polls > pollsBefore, `${polls} polls, ${pollsBefore} before the reload`);
    check('the endpoint still saw one submit', (await fake.requestsOf('video.submit')).length === 1);
    await host.close();
  } finally {
    host.kill();
    removeTree(home);
  }
}

async function main() {
  const fake = await startFakeAi();
  const wm = await ownWindowManager('quill-journey-wm-');
  try {
    // A journey's name as a second argument runs that one alone.
    for (const journey of [firstStart, reloadMidVideo].filter((j) => !process.argv[3] || j.name === process.argv[3])) {
      try {
        await journey(fake);
      } catch (error) {
        check(`journey ${journey.name}`, false, error.stack || String(error));
      }
    }
  } finally {
    wm.stop();
    fake.close();
  }
}

await main();
finish();
