#!/usr/bin/env node
// Keyboard focus in the real executable's web view, under a virtual display
// with a window manager, from a fresh profile:
//
//   xvfb-run -a node tests/host/focus-host.mjs <quillmark executable>
//
// 1. The settings dialog keeps Tab inside and gives the focus back to the
//    sidebar's settings button on Escape; the key box's eye toggles by pointer
//    and by Space and Enter.
// 2. A title-bar menu: ↓ highlights an entry, Escape closes it and the focus
//    is back on its trigger.
// 3. On a canvas page, the delete confirmation: Tab cycles its two buttons,
//    Space presses the focused cancel button (the canvas's Space-to-pan does
//    not take it), and the focus goes back to the row's more button.
//
// Needs a host built with -DQUILL_TESTING=ON. Presses and keys are real
// (xdotool); the checks read the page.

import { rmSync } from 'node:fs';
import { HostProcess, checks, isolatedHome, pressInPage, startWindowManager, until, xdotool } from '../../host/smoke/driver.mjs';

const exe = process.argv[2];
const { check, finish } = checks();
const json = (v) => JSON.stringify(v);

/** Waits in the page until the body answers something truthy; answers it. */
const pageUntil = (host, what, body, ms = 20000) => until(what, () => host.js(body), ms);
/** A short description of the focused element. */
const focused = (host) =>
  host.js(`const a = document.activeElement; return a ? (a.getAttribute('aria-label') || a.title || a.textContent || a.tagName).trim().slice(0, 40) : null;`);
const focusInside = (host, selector) => host.js(`return document.activeElement?.closest(${json(selector)}) != null;`);

async function settingsDialog(host, xid) {
  await pressInPage(host, xid, '.al-foot-btn');
  await pressInPage(host, xid, '[role="menuitem"]', { text: '设置密钥' });
  await pageUntil(host, 'the keys panel', `return document.querySelector('.stg-dialog .stg-panel-title')?.textContent === '设置密钥';`);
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

  xdotool('key', 'Escape');
  await pageUntil(host, 'the settings dialog to close', `return !document.querySelector('.stg-dialog');`);
  const back = await pageUntil(host, 'the focus back on the settings button', `return document.activeElement === document.querySelector('.al-foot-btn');`).catch(() => false);
  check('after Escape the focus is back on the sidebar\'s settings button', back, await focused(host));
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
  await pressInPage(host, xid, '.al-item-row.is-hot button[aria-label="更多操作"], .al-item-row button[aria-label="更多操作"]');
  await pressInPage(host, xid, '[role="menuitem"]', { text: '删除' });
  await pageUntil(host, 'the delete confirmation', `return document.querySelector('.cd-panel') != null;`);
  const order = [await focused(host)];
  for (const key of ['Tab', 'Tab', 'shift+Tab']) {
    xdotool('key', key);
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

async function main() {
  const wmProfile = isolatedHome('quill-focus-wm-');
  const wm = await startWindowManager(wmProfile.env);
  const profile = isolatedHome('quill-focus-', { GTK_USE_PORTAL: '0' });
  const host = new HostProcess(exe, profile.env);
  try {
    const { xid } = await host.event('window');
    await host.ready();
    xdotool('windowactivate', '--sync', String(xid));
    for (const step of [settingsDialog, titleBarMenu, confirmOnCanvas]) {
      try {
        await step(host, xid);
      } catch (error) {
        check(`step ${step.name}`, false, error.stack || String(error));
      }
    }
    await host.close();
  } finally {
    host.kill();
    wm.kill();
    rmSync(profile.home, { recursive: true, force: true });
    rmSync(wmProfile.home, { recursive: true, force: true });
  }
}

await main();
finish();
