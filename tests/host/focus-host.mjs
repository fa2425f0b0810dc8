#!/usr/bin/env node
// Keyboard focus in the real executable's web view, under a virtual display
// with a window manager, from a fresh profile:
//
//   xvfb-run -a node tests/host/focus-host.mjs <quillmark executable>
//
// 1. The settings dialog keeps Tab inside and gives the focus back to the
//    sidebar's settings button on Escape; the key box's eye toggles by pointer
//    and by Space and Enter.
// 2. The project dialogs: 新建本地项目 from the sidebar's projects header and
//    新建创作页 from a project row keep Tab and Shift+Tab inside, the name
//    field holding the focus first; Escape (with the pointer still resting on
//    the opener, whose tooltip stays open in this web view) and a press on the
//    close button close them and give the focus back to the button that
//    opened them.
// 3. A title-bar menu: ↓ highlights an entry, Escape closes it and the focus
//    is back on its trigger.
// 4. On a canvas page, the delete confirmation: Tab cycles its two buttons,
//    Space presses the focused cancel button (the canvas's Space-to-pan does
//    not take it), and the focus goes back to the row's more button.
// 5. A 5 s video result under the pointer plays; the pointer leaving it two
//    seconds in pauses it and rewinds it to 0 (the web view's own player).
// 6. A card's handle discs are not in the page until the pointer is on the
//    card; they fade in from transparent, and stay while they fade out (the
//    web view's own animation and transition of a pseudo-element).
// 7. A running card: its progress overlay covers the card's skeleton and its
//    spinner turns; the skeleton's bars under the overlay stand still (the
//    web view's own matching of a rule on the card that holds an overlay).
// 8. Typing in a selected card's composer among 40 cards, the view panned
//    with the middle button, once from the card and once from empty canvas:
//    the focus stays in the composer, the keys typed after go on into it (F
//    and Backspace included), and no card is deleted.
// 9. Escape on the canvas's right-click menu gives the focus back to the
//    canvas, whose keys act at once.
//
// Needs a host built with -DQUILL_TESTING=ON. Presses and keys are real
// (xdotool); the checks read the page.

import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { HostProcess, checks, isolatedHome, pressInPage, removeTree, until, xdotool } from '../../host/smoke/driver.mjs';
import { closeSettings, json, openKeysPanel, ownWindowManager, pageUntil } from './support.mjs';

const exe = process.argv[2];
const { check, finish } = checks();

/** A short description of the focused element. */
const focused = (host) =>
  host.js(`const a = document.activeElement; return a ? (a.getAttribute('aria-label') || a.title || a.textContent || a.tagName).trim().slice(0, 40) : null;`);
const focusInside = (host, selector) => host.js(`return document.activeElement?.closest(${json(selector)}) != null;`);

async function settingsDialog(host, xid) {
  await openKeysPanel(host, xid, '.al-foot-btn');
  await pageUntil(host, 'the focus in the dialog', `return document.activeElement?.closest('.stg-dialog') != null;`);
  let out = 0;
  for (let i = 0; i < 40; i++) {
    xdotool('key', i < 20 ? 'Tab' : 'shift+Tab');
    if (!(await focusInside(host, '.stg-dialog'))) out += 1;
  }
  check('Tab and Shift+Tab never leave the settings dialog', out === 0, `${out} stops outside`);

  // the eye: a press shows, another hides; from the key box Tab reaches it, Space and Enter toggle it
  const eye = '.stg-api-card .stg-eye';
  const state = () => host.js(`const i = document.querySelector('input[aria-label="全局 API Key"]'); const e = document.querySelector(${json(eye)}); return i.type + ' ' + e.title;`);
  check('the key starts hidden', (await state()) === 'password 显示密钥', await state());
  await pressInPage(host, xid, eye);
  await pageUntil(host, 'the key to show', `return document.querySelector('input[aria-label="全局 API Key"]').type === 'text';`).catch(() => false);
  check('a press on the eye shows the key and its tooltip turns', (await state()) === 'text 隐藏密钥', await state());
  await pressInPage(host, xid, eye);
  await pageUntil(host, 'the key to hide', `return document.querySelector('input[aria-label="全局 API Key"]').type === 'password';`).catch(() => false);
  check('a second press hides it', (await state()) === 'password 显示密钥', await state());
  await pressInPage(host, xid, 'input[aria-label="全局 API Key"]');
  xdotool('key', 'Tab');
  await pageUntil(host, 'the eye to hold the focus', `return document.activeElement === document.querySelector(${json(eye)});`).catch(() => false);
  xdotool('key', 'space');
  await pageUntil(host, 'Space to show the key', `return document.querySelector('input[aria-label="全局 API Key"]').type === 'text';`).catch(() => false);
  check('Space on the focused eye shows the key', (await state()) === 'text 隐藏密钥', await state());
  xdotool('key', 'Return');
  await pageUntil(host, 'Enter to hide the key', `return document.querySelector('input[aria-label="全局 API Key"]').type === 'password';`).catch(() => false);
  check('Enter on it hides the key again', (await state()) === 'password 显示密钥', await state());

  await closeSettings(host);
  const back = await pageUntil(host, 'the focus back on the settings button', `return document.activeElement === document.querySelector('.al-foot-btn');`).catch(() => false);
  check('after Escape the focus is back on the sidebar\'s settings button', back, await focused(host));
}

/** The focused element's accessible name, class and the dialog it is in, for the messages. */
const focusedIn = (host) =>
  host.js(`const a = document.activeElement; return a ? { name: (a.getAttribute('aria-label') || a.placeholder || a.textContent || a.tagName).trim().slice(0, 30), dialog: a.closest('[role="dialog"]')?.className ?? null } : null;`);

/** Presses, with the real pointer, the element the page expression `element` finds, once it is the top one at its centre. */
async function pressElement(host, xid, element, what) {
  const spot = await pageUntil(
    host,
    what,
    `const b = ${element}; if (!b) return null; const r = b.getBoundingClientRect(); const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
     return document.elementFromPoint(x, y)?.closest('button') === b ? { x, y } : null;`,
  );
  xdotool('mousemove', '--window', String(xid), String(spot.x), String(spot.y));
  xdotool('click', '1');
}

async function projectDialogs(host, xid) {
  const ways = [
    {
      dialog: '.npj-panel',
      opener: `[...document.querySelectorAll('.al-section-btn')].find((b) => b.getAttribute('aria-label') === '新建项目')`,
      close: () => xdotool('key', 'Escape'),
      how: 'Escape',
    },
    {
      dialog: '.npm-panel',
      // the row's buttons show while the pointer is on it: the project Q's own
      opener: `[...document.querySelectorAll('.al-folder-row')].find((r) => r.querySelector('.al-folder-name')?.textContent === 'Q')?.querySelector('button[aria-label="新建创作页"]')`,
      close: () => pressInPage(host, xid, '.npm-panel .npm-close-btn'),
      how: 'a press on the close button',
    },
  ];
  for (const way of ways) {
    await pressElement(host, xid, way.opener, `the button that opens ${way.dialog}`);
    const field = await pageUntil(host, `the name field of ${way.dialog} to hold the focus`, `return document.activeElement?.matches(${json(`${way.dialog} input`)}) || null;`).catch(() => false);
    check(`${way.dialog}: the name field holds the focus when it opens`, field === true, json(await focusedIn(host)));
    let out = 0;
    for (let i = 0; i < 24; i++) {
      xdotool('key', i < 12 ? 'Tab' : 'shift+Tab');
      if (!(await focusInside(host, way.dialog))) out += 1;
    }
    check(`${way.dialog}: Tab and Shift+Tab never leave it`, out === 0, `${out} stops outside`);
    await way.close();
    const closed = await pageUntil(host, `${way.dialog} to close`, `return !document.querySelector(${json(way.dialog)});`).catch(() => false);
    check(`${way.dialog}: ${way.how} closes it`, closed);
    if (!closed) await pressInPage(host, xid, `${way.dialog} button[aria-label="关闭"]`);
    const back = await pageUntil(host, 'the focus back on the opener', `return document.activeElement === ${way.opener};`).catch(() => false);
    check(`${way.dialog}: after ${way.how} the focus is back on the button that opened it`, back, json(await focusedIn(host)));
  }
}

async function titleBarMenu(host, xid) {
  await pressInPage(host, xid, '.al-menu-trigger', { text: '窗口' });
  await pageUntil(host, 'the 窗口 menu', `return document.querySelector('[role="menu"]') != null;`);
  xdotool('mousemove', '--window', String(xid), '700', '600');
  xdotool('key', 'Down');
  const lit = await pageUntil(
    host,
    'an entry lit by the keyboard',
    `const lit = [...document.querySelectorAll('[role="menu"] [role="menuitem"]')].filter((e) => getComputedStyle(e).backgroundColor === 'rgba(255, 255, 255, 0.08)');
     return lit.length === 1 ? lit[0].textContent : null;`,
  ).catch(() => null);
  check('↓ lights the first entry of the menu', lit === '最小化', String(lit));
  xdotool('key', 'Escape');
  await pageUntil(host, 'the menu to close', `return document.querySelector('[role="menu"]') == null;`);
  const back = await pageUntil(host, 'the focus on the trigger', `return document.activeElement?.textContent === '窗口';`).catch(() => false);
  check('Escape closes the menu and the focus is back on its trigger', back, await focused(host));
}

async function confirmOnCanvas(host, xid) {
  // Open the first-start page "test-canvas" from the sidebar, then ask to delete "123".
  await pressInPage(host, xid, '.al-item-row .al-item-name', { text: 'test-canvas' });
  await pageUntil(host, 'the canvas page', `return location.pathname.startsWith('/canvas/') && document.querySelector('.canvas-wrapper .react-flow__pane') != null;`, 30000);
  const row = `[...document.querySelectorAll('.al-item-row')].find((r) => r.querySelector('.al-item-name')?.textContent === '123')`;
  const spot = await pageUntil(host, 'the row 123', `const r = ${row}?.getBoundingClientRect(); return r ? { x: Math.round(r.left + 30), y: Math.round(r.top + r.height / 2) } : null;`);
  xdotool('mousemove', '--window', String(xid), String(spot.x), String(spot.y));
  // The row shows its buttons while the pointer is on it: its own more button.
  const more = await pageUntil(
    host,
    'the more button of the row 123',
    `const b = ${row}?.querySelector('button[aria-label="更多操作"]'); if (!b) return null;
     const r = b.getBoundingClientRect(); const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
     return document.elementFromPoint(x, y)?.closest('button') === b ? { x, y } : null;`,
  );
  xdotool('mousemove', '--window', String(xid), String(more.x), String(more.y));
  xdotool('click', '1');
  await pressInPage(host, xid, '[role="menuitem"]', { text: '删除' });
  await pageUntil(host, 'the delete confirmation', `return document.querySelector('.cd-panel') != null;`);
  const order = [await focused(host)];
  for (const key of ['Tab', 'Tab', 'shift+Tab']) {
    // The key reaches the page after xdotool returns: each of these moves the focus, so wait for
    // it to leave the button it was on (a focus that stays is read as it is, a few seconds on).
    const before = order.at(-1);
    xdotool('key', key);
    await until('the focus to move', async () => (await focused(host)) !== before, 5000).catch(() => false);
    order.push(await focused(host));
  }
  check('Tab and Shift+Tab cycle the two buttons, cancel first', json(order) === json(['取消', '删除', '取消', '删除']), json(order));
  xdotool('key', 'shift+Tab');
  xdotool('key', 'space');
  const gone = await pageUntil(host, 'the confirmation to close', `return document.querySelector('.cd-panel') == null;`).catch(() => false);
  check('Space on the focused cancel button closes the confirmation on a canvas page', gone);
  check('the entry is still there', await host.js(`return ${row} != null;`));
  const back = await pageUntil(host, 'the focus back on the more button', `return document.activeElement?.getAttribute('aria-label') === '更多操作';`).catch(() => false);
  check('the focus is back on the row\'s more button', back, await focused(host));
  check('Space did not start the canvas pan', await host.js(`return document.querySelector('.space-pan-active') == null;`));
}

/** A 5 s clip made with ffmpeg, served with byte ranges as a media server does. */
async function clipServer() {
  const dir = mkdtempSync(join(tmpdir(), 'quill-focus-clip-'));
  const file = join(dir, 'five.mp4');
  const made = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=s=320x180:r=30:d=5', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-movflags', '+faststart', file], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`ffmpeg: ${made.stderr}`);
  const body = readFileSync(file);
  const server = createServer((req, res) => {
    const range = /bytes=(\d*)-(\d*)/.exec(req.headers.range ?? '');
    const head = { 'Content-Type': 'video/mp4', 'Accept-Ranges': 'bytes', 'Access-Control-Allow-Origin': '*' };
    if (!range) {
      res.writeHead(200, { ...head, 'Content-Length': body.length });
      res.end(body);
      return;
    }
    const start = range[1] ? Number(range[1]) : 0;
    const end = range[2] ? Math.min(Number(range[2]), body.length - 1) : body.length - 1;
    res.writeHead(206, { ...head, 'Content-Range': `bytes ${start}-${end}/${body.length}`, 'Content-Length': end - start + 1 });
    res.end(body.subarray(start, end + 1));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/five.mp4`, close: () => (server.close(), removeTree(dir)) };
}

async function videoPreview(host, xid) {
  const clip = await clipServer();
  try {
    // on the canvas page the previous step opened: one video card with the clip as its result, fitted
    await host.js(`
      const s = window.__debugCanvasStore;
      s.setState({ nodes: [], edges: [] });
      s.getState().addNode('video', { x: 0, y: 0 }, { status: 'done', result: ${json(clip.url)} });
      s.setState({ selectedNodeIds: [] });
      document.activeElement?.blur?.();
      return 1;`);
    await pageUntil(host, 'the video card', `return document.querySelector('.nd-vid-wrap') != null;`);
    xdotool('key', 'f');
    const video = `document.querySelector('video.nd-vid')`;
    const duration = await pageUntil(host, 'the clip\'s length', `const d = ${video}?.duration; return d > 4.5 ? d : null;`, 30000).catch(() => null);
    check('the clip is read: 5 s long', duration !== null, String(duration));
    const spot = await pageUntil(host, 'the frame', `const r = document.querySelector('.nd-vid-wrap')?.getBoundingClientRect(); return r && r.width > 20 ? { x: Math.round(r.left + 12), y: Math.round(r.top + 12) } : null;`);
    for (const round of [1, 2]) {
      xdotool('mousemove', '--window', String(xid), String(spot.x), String(spot.y));
      const played = await pageUntil(host, 'two seconds of play', `const v = ${video}; return !v.paused && v.currentTime > 2 ? v.currentTime : null;`, 20000).catch(() => null);
      check(`round ${round}: under the pointer the clip plays past 2 s`, played !== null);
      // away onto the sidebar (the window's edges belong to the window manager's resize grips: the page hears no move there)
      xdotool('mousemove', '--window', String(xid), '100', '700');
      const rewound = await pageUntil(host, 'the rewind', `const v = ${video}; return v.paused && v.currentTime === 0 && !v.seeking;`, 10000).catch(() => false);
      const now = await host.js(`const v = ${video}; return { paused: v.paused, time: v.currentTime };`);
      check(`round ${round}: the pointer leaving pauses it at 0`, rewound && now.paused && now.time === 0, json(now));
    }
  } finally {
    clip.close();
  }
}

async function handleDiscs(host, xid) {
  // on the canvas page of the steps before: one text card, fitted
  await host.js(`
    const s = window.__debugCanvasStore;
    s.setState({ nodes: [], edges: [] });
    s.getState().addNode('text', { x: 0, y: 0 });
    s.setState({ selectedNodeIds: [] });
    document.activeElement?.blur?.();
    return 1;`);
  await pageUntil(host, 'the text card', `return document.querySelector('.react-flow__node .nd-composer-ta') != null;`);
  xdotool('key', 'f');
  const disc = `(() => {
    const s = getComputedStyle(document.querySelector('.react-flow__node .react-flow__handle-right'), '::after');
    const m = /rgba\\([^)]*,\\s*([\\d.]+)\\)$/.exec(s.backgroundColor);
    return { display: s.display, alpha: m ? Number(m[1]) : 1 };
  })()`;
  const rest = await host.js(`return ${disc};`);
  check('a card at rest has no handle disc in the page', rest.display === 'none', json(rest));
  // The fades slowed down, so that each is seen under way.
  await host.js(`const st = document.createElement('style'); st.id = 'slow-discs'; st.textContent = '.custom-handle::after { transition-duration: 60s !important; animation-duration: 60s !important; }'; document.head.append(st); return 1;`);
  const spot = await pageUntil(host, 'the card', `const r = document.querySelector('.react-flow__node .node-shell')?.getBoundingClientRect(); return r && r.width > 100 ? { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) } : null;`);
  xdotool('mousemove', '--window', String(xid), String(spot.x), String(spot.y));
  const shown = await pageUntil(host, 'the discs', `const d = ${disc}; return document.querySelector('.node-hovered') && d.display === 'block' ? d : null;`).catch(() => null);
  check('under the pointer the disc comes in, fading in from transparent', shown !== null && shown.alpha < 0.5, json(shown));
  xdotool('mousemove', '--window', String(xid), '100', '700');
  const leaving = await pageUntil(host, 'the pointer gone', `return document.querySelector('.node-hovered') ? null : ${disc};`).catch(() => null);
  check('the pointer gone, the disc stays while it fades out', leaving !== null && leaving.display === 'block', json(leaving));
  await host.js(`document.getElementById('slow-discs').textContent = '.custom-handle::after { transition: none !important; animation: none !important; }'; return 1;`);
  const gone = await pageUntil(host, 'the disc gone', `return ${disc}.display === 'none';`).catch(() => false);
  check('its fade cut short, the disc leaves the page', gone);
}

async function runningCard(host) {
  // on the canvas page of the steps before: one text card that runs, fitted
  await host.js(`
    const s = window.__debugCanvasStore;
    s.setState({ nodes: [], edges: [] });
    s.getState().addNode('text', { x: 0, y: 0 }, { status: 'generating', progress: 30 });
    return 1;`);
  await pageUntil(host, 'the running card', `return document.querySelector('.react-flow__node .node-generating-overlay .ngo-spinner') != null && document.querySelector('.react-flow__node .nd-skel') != null;`);
  xdotool('key', 'f');
  const seen = await host.js(`
    const body = document.querySelector('.react-flow__node .nd-skeleton').getBoundingClientRect();
    const cover = document.querySelector('.node-generating-overlay').getBoundingClientRect();
    const bars = [...document.querySelectorAll('.react-flow__node .nd-skel')];
    return {
      covers: cover.left <= body.left && cover.top <= body.top && cover.right >= body.right && cover.bottom >= body.bottom,
      body: [body.left, body.top, body.right, body.bottom].map(Math.round),
      cover: [cover.left, cover.top, cover.right, cover.bottom].map(Math.round),
      spinner: getComputedStyle(document.querySelector('.ngo-spinner')).animationName,
      bars: bars.length,
      moving: bars.filter((b) => getComputedStyle(b, '::after').animationName !== 'none').length,
    };`);
  check('the progress overlay covers the running card\'s skeleton and its spinner turns', seen.covers && seen.spinner === 'nd-spin', json(seen));
  check('the skeleton bars under the overlay stand still', seen.bars > 0 && seen.moving === 0, json(seen));
}

/** A point of the canvas, in its right half, where a press lands on a card's head or on empty canvas. */
const canvasSpot = (host, on) =>
  pageUntil(
    host,
    `a spot on ${on}`,
    `const pane = document.querySelector('.canvas-wrapper .react-flow__pane').getBoundingClientRect();
     for (let x = Math.round(pane.right - 40); x > pane.left + pane.width / 2; x -= 7)
       for (let y = Math.round(pane.top + 60); y < pane.bottom - 60; y += 7) {
         const el = document.elementFromPoint(x, y);
         if (${json(on)} === 'empty' ? el?.classList.contains('react-flow__pane') : el?.closest('.nd-head')) return { x, y };
       }
     return null;`,
  );

/** A pan with the middle button from `from`, 300 px sideways (away from the window's nearer side), in small steps as a hand moves. */
async function middlePan(xid, from) {
  const way = from.x > 600 ? -1 : 1;
  xdotool('mousemove', '--window', String(xid), String(from.x), String(from.y));
  xdotool('mousedown', '2');
  for (let dx = 20; dx <= 300; dx += 20) xdotool('mousemove', '--window', String(xid), String(from.x + way * dx), String(from.y));
  xdotool('mouseup', '2');
}

async function panWhileTyping(host, xid) {
  // on the canvas page of the steps before: 40 text cards, the view at zoom 0.8 with the first at its top left
  const first = await host.js(`
    const s = window.__debugCanvasStore;
    s.setState({ nodes: [], edges: [], groups: [] });
    for (let i = 0; i < 40; i++) s.getState().addNode('text', { x: (i % 8) * 460, y: Math.floor(i / 8) * 620 });
    s.setState({ selectedNodeIds: [], pendingCenterNodeId: null });
    s.getState().setPageViewport({ x: 60, y: 40, zoom: 0.8 }, s.getState().activePageId || '_default');
    s.setState({ hydratedAt: Date.now() });
    return s.getState().nodes[0].id;`);
  const card = `.react-flow__node[data-id="${first}"]`;
  const composer = `${card} textarea.nd-composer-ta`;
  await pageUntil(host, 'the view at zoom 0.8', `return document.querySelector('.canvas-wrapper .react-flow__viewport').style.transform === 'translate(60px, 40px) scale(0.8)' && document.querySelector(${json(composer)}) != null;`);
  // the card selected (a Backspace that reached the canvas would delete it), then its composer
  await pressInPage(host, xid, `${card} .nd-head`);
  await pageUntil(host, 'the card selected', `return window.__debugCanvasStore.getState().selectedNodeIds.join() === ${json(first)};`);
  await pressInPage(host, xid, composer);
  xdotool('type', '--delay', '15', 'ab');
  await pageUntil(host, 'the typed text', `return document.querySelector(${json(composer)}).value === 'ab';`);
  const inComposer = () => host.js(`return document.activeElement === document.querySelector(${json(composer)});`);
  const view = () => host.js(`return document.querySelector('.canvas-wrapper .react-flow__viewport').style.transform;`);
  for (const on of ['card', 'empty']) {
    const before = await view();
    const from =
      on === 'card'
        ? await host.js(`const r = document.querySelector(${json(`${card} .nd-head`)}).getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`)
        : await canvasSpot(host, on);
    await middlePan(xid, from);
    const moved = await until('the view to move', async () => (await view()) !== before, 5000).catch(() => false);
    check(`a middle-button pan from ${on === 'card' ? 'the card' : 'empty canvas'} moves the view`, moved, await view());
    check(`... and the focus stays in the composer`, await inComposer(), await focused(host));
  }
  const after = await view();
  xdotool('type', '--delay', '15', 'xfy');
  xdotool('key', 'BackSpace');
  const typed = await pageUntil(host, 'the keys in the composer', `return document.querySelector(${json(composer)}).value === 'abxf';`).catch(() => false);
  const seen = await host.js(`
    const s = window.__debugCanvasStore.getState();
    return { value: document.querySelector(${json(composer)})?.value, prompt: s.nodes.find((n) => n.id === ${json(first)})?.data.prompt, cards: s.nodes.length };`);
  check('typing goes on in the composer after the pans, F and Backspace included', typed && seen.prompt === 'abxf', json(seen));
  check('no card is deleted', seen.cards === 40, json(seen));
  check('F typed into the composer does not move the view', (await view()) === after, await view());
  check('the card holding the focus is in the page', await host.js(`const el = document.querySelector(${json(card)}); return el != null && !el.hasAttribute('data-aside');`));
}

async function contextMenuEscape(host, xid) {
  // on the canvas page of the step before, with nothing selected and the focus off any field
  await host.js(`window.__debugCanvasStore.getState().setSelectedNodes([]); document.activeElement?.blur?.(); return 1;`);
  const spot = await canvasSpot(host, 'empty');
  xdotool('mousemove', '--window', String(xid), String(spot.x), String(spot.y));
  xdotool('click', '3');
  await pageUntil(host, 'the pane menu holding the focus', `return document.activeElement?.closest('.ctx-menu') != null;`);
  xdotool('key', 'Escape');
  await pageUntil(host, 'the menu to close', `return document.querySelector('.ctx-menu') == null;`);
  const back = await pageUntil(host, 'the focus on the canvas', `return document.activeElement?.classList.contains('canvas-wrapper') || null;`).catch(() => false);
  check('Escape on the pane menu gives the focus back to the canvas', back === true, await focused(host));
  xdotool('key', 'ctrl+a');
  const all = await pageUntil(host, 'Ctrl+A to select every card', `const s = window.__debugCanvasStore.getState(); return s.selectedNodeIds.length === s.nodes.length || null;`).catch(() => false);
  check('... where Ctrl+A then selects every card', all === true);
}

async function main() {
  const wm = await ownWindowManager('quill-focus-wm-');
  const profile = isolatedHome('quill-focus-', { GTK_USE_PORTAL: '0' });
  const host = new HostProcess(exe, profile.env);
  try {
    const { xid } = await host.event('window');
    await host.ready();
    xdotool('windowactivate', '--sync', String(xid));
    for (const step of [settingsDialog, projectDialogs, titleBarMenu, confirmOnCanvas, videoPreview, handleDiscs, runningCard, panWhileTyping, contextMenuEscape]) {
      try {
        await step(host, xid);
      } catch (error) {
        check(`step ${step.name}`, false, error.stack || String(error));
      }
    }
    await host.close();
  } finally {
    host.kill();
    wm.stop();
    removeTree(profile.home);
  }
}

await main();
finish();
