#!/usr/bin/env node
// The key vault across real restarts of the executable, under a virtual
// display with a window manager, from a fresh profile, against the fake AI
// endpoint on 127.0.0.1:
//
//   xvfb-run -a node tests/host/vault-host.mjs <quillmark executable>
//
// The user types the endpoint and key into the settings; between two runs the
// stored settings are damaged (the global address becomes a number, so it
// falls back to the preset address). Over two more starts of the executable
// the key stays in the vault, the damaged text stays under its side key, and a
// run sends no request anywhere: the key was entered for the user's endpoint,
// not for the preset address.
//
// Needs a host built with -DQUILL_TESTING=ON. The user's steps are real
// pointer presses and key strokes (xdotool); the checks read the page.

import { checks, isolatedHome, pressInPage, removeTree, until } from '../../host/smoke/driver.mjs';
import { closeSettings, json, openKeysPanel, ownWindowManager, pageUntil, startFakeAi, startHost, typeInto, vaultKeys } from './support.mjs';

const exe = process.argv[2];
const { check, finish } = checks();

const KEY = 'sk-vault-host-5e1d07b93a';
const SETTINGS = 'qk-settings-storage';
const PRESET = 'https://api.openai.com/v1';

const sideTexts = (host) =>
  host.js(`return Object.keys(localStorage).filter((k) => k.startsWith(${json(`${SETTINGS}.unreadable-`)})).map((k) => localStorage.getItem(k));`);

async function journey(fake) {
  const profile = isolatedHome('quill-vault-', { GTK_USE_PORTAL: '0' });
  let host;
  try {
    // first run: the user's own endpoint and key
    let xid;
    ({ host, xid } = await startHost(exe, profile.env));
    await openKeysPanel(host, xid);
    await typeInto(host, xid, 'input[aria-label="全局 Base URL"]', fake.baseUrl);
    await typeInto(host, xid, 'input[aria-label="全局 API Key"]', KEY);
    await closeSettings(host);
    const stored = await until('the key in the vault', async () => ((await vaultKeys(host)).includes(KEY) ? true : null), 20000).catch(() => false);
    check('the typed key is in the vault', stored === true);

    // between runs the stored settings are damaged: the global address is a number
    const damaged = await host.js(`
      const envelope = JSON.parse(localStorage.getItem(${json(SETTINGS)}));
      envelope.state.globalApi.baseUrl = 42;
      const text = JSON.stringify(envelope);
      localStorage.setItem(${json(SETTINGS)}, text);
      return text;`);
    await host.close();

    for (const run of [2, 3]) {
      ({ host, xid } = await startHost(exe, profile.env));
      // the start-up ends by writing the settings back, repaired
      const global = await pageUntil(host, 'the repaired settings written back', `
        try { return JSON.parse(localStorage.getItem(${json(SETTINGS)})).state.globalApi.baseUrl === ${json(PRESET)} ? ${json(PRESET)} : null; }
        catch { return null; }`).catch((e) => String(e));
      check(`run ${run}: the global address fell back to the preset`, global === PRESET, global);
      check(`run ${run}: the key is still in the vault`, json(await vaultKeys(host)) === json([KEY]), json(await vaultKeys(host)));
      const sides = await sideTexts(host);
      check(`run ${run}: the damaged text is kept under its side key`, json(sides) === json([damaged]), json(sides).slice(0, 200));

      if (run === 2) {
        // the settings show the key as needing to be entered again
        await openKeysPanel(host, xid);
        const notice = await pageUntil(host, 'the stale key notice', `return document.querySelector('.stg-api-card.is-key-stale [role="alert"]')?.textContent ?? null;`).catch(() => null);
        check('the global card asks for the key again', typeof notice === 'string' && notice.includes(`全局 API Key 是为「${fake.baseUrl}」填写的`), json(notice));
        await closeSettings(host);

        // a request typed on the start page runs with the default chat model, which takes the global endpoint
        await host.js(`
          window.__sentTo = [];
          const send = window.fetch;
          window.fetch = (input, init) => { window.__sentTo.push(String(input instanceof Request ? input.url : input)); return send(input, init); };
          return null;`);
        await typeInto(host, xid, 'textarea[aria-label="描述你要生成的内容"]', '一段咖啡广告文案');
        await pressInPage(host, xid, 'button[aria-label="发送"]');
        const node = await until('the text node to end', async () => {
          const n = await host.js(`return window.__debugCanvasStore?.getState().nodes[0]?.data ?? null;`);
          return n && (n.status === 'done' || n.status === 'error') ? n : null;
        }, 60000).catch((e) => ({ error: String(e) }));
        check('the run fails asking for the key again', node.status === 'error' && node.error === '模型「DeepSeek V3」的 API Key 不是为当前 Base URL 填写的，未发送请求。请到「设置 → 密钥」重新填写 API Key', json(node));
        const sent = await host.js(`return window.__sentTo.filter((u) => /^https?:/.test(u) && !u.startsWith(location.origin));`);
        check('nothing was sent to any endpoint', sent.length === 0, json(sent));
        const seen = (await fake.requests()).filter((r) => r.route !== 'control' && r.route !== 'preflight');
        check('the user\'s endpoint saw no request after the damage', seen.length === 0, json(seen.map((r) => r.path)));
      }
      await host.close();
    }
  } finally {
    host?.kill();
    removeTree(profile.home);
  }
}

async function main() {
  const fake = await startFakeAi();
  const wm = await ownWindowManager('quill-vault-wm-');
  try {
    await journey(fake);
  } catch (error) {
    check('the vault journey', false, error.stack || String(error));
  } finally {
    wm.stop();
    fake.close();
  }
}

await main();
finish();
