#!/usr/bin/env node
// The key vault across real restarts of the executable, under a virtual
// display with a window manager, from a fresh profile, against two fake AI
// endpoints on 127.0.0.1:
//
//   xvfb-run -a node tests/host/vault-host.mjs <quillmark executable>
//
// The user types the global endpoint and key, and a new chat model with its
// own address and key, into the settings. Between runs the stored settings
// lose that model (readable, nothing to repair): the next start keeps its key,
// names the model in a notice and lists the key in the keys panel with its
// address. Then the stored settings are damaged (the global address becomes a
// number, so it falls back to the preset address): the key stays in the
// vault, the damaged text stays under its side key, and a run sends no request
// anywhere, since the key was entered for the user's endpoint. The user
// removes the kept key with 删除密钥, and it stays gone.
//
// Needs a host built with -DQUILL_TESTING=ON. The user's steps are real
// pointer presses and key strokes (xdotool); the checks read the page.

import { checks, isolatedHome, pressInPage, removeTree, until } from '../../host/smoke/driver.mjs';
import { closeSettings, json, openKeysPanel, ownWindowManager, pageUntil, startFakeAi, startHost, typeInto, vaultKeys } from './support.mjs';

const exe = process.argv[2];
const { check, finish } = checks();

const KEY = 'sk-vault-host-5e1d07b93a';
const OWN_KEY = 'sk-vault-host-own-7c2a40';
const OWN_NAME = '我的对话模型';
const SETTINGS = 'qk-settings-storage';
const PRESET = 'https://api.openai.com/v1';
const NOTICE = `以下模型配置未能恢复：「${OWN_NAME}」（对话）`;

const sideTexts = (host) =>
  host.js(`return Object.keys(localStorage).filter((k) => k.startsWith(${json(`${SETTINGS}.unreadable-`)})).map((k) => localStorage.getItem(k));`);
const sortedKeys = async (host) => json((await vaultKeys(host)).sort());
/** The rows of the keys panel's list of kept keys, as text. */
const keptRows = (host) => host.js(`return [...document.querySelectorAll('.stg-kept-row')].map((r) => r.textContent);`);
/** The notices shown, as text. */
const notices = (host) => host.js(`return [...document.querySelectorAll('.nc-item')].map((n) => n.textContent);`);
/** Changes the stored settings as the page's script `body` says (it gets `state`); answers the new text. */
const damage = (host, body) =>
  host.js(`
    const envelope = JSON.parse(localStorage.getItem(${json(SETTINGS)}));
    const state = envelope.state;
    ${body}
    const text = JSON.stringify(envelope);
    localStorage.setItem(${json(SETTINGS)}, text);
    return text;`);

async function journey(mine, own) {
  const profile = isolatedHome('quill-vault-', { GTK_USE_PORTAL: '0' });
  let host;
  try {
    // first run: the user's own endpoint and key, and a chat model with an address and key of its own
    let xid;
    ({ host, xid } = await startHost(exe, profile.env));
    await openKeysPanel(host, xid);
    await typeInto(host, xid, 'input[aria-label="全局 Base URL"]', mine.baseUrl);
    await typeInto(host, xid, 'input[aria-label="全局 API Key"]', KEY);
    await pressInPage(host, xid, '.stg-add', { text: '新建 对话 模型' });
    const card = '.stg-cards > .stg-model-card:last-child';
    await typeInto(host, xid, `${card} input[aria-label="模型名称"]`, OWN_NAME);
    await pressInPage(host, xid, `${card} .stg-mode-btn`, { text: '单独密钥' });
    await typeInto(host, xid, `${card} input[aria-label="Base URL"]`, own.baseUrl);
    await typeInto(host, xid, `${card} input[aria-label="API Key"]`, OWN_KEY);
    await closeSettings(host);
    const both = json([KEY, OWN_KEY].sort());
    const stored = await until('both keys in the vault', async () => ((await sortedKeys(host)) === both ? true : null), 20000).catch(() => false);
    check('the typed keys are in the vault', stored === true);

    // between runs the stored settings come back readable, but without the user's model
    await damage(host, `state.modelConfigs.chat = state.modelConfigs.chat.filter((c) => c.name !== ${json(OWN_NAME)});`);
    await host.close();

    ({ host, xid } = await startHost(exe, profile.env));
    await pageUntil(host, 'the start-up to end', `return document.querySelector('.nc-item') || null;`).catch(() => null);
    check('run 2: both keys are still in the vault', (await sortedKeys(host)) === both, await sortedKeys(host));
    const told = await notices(host);
    check('run 2: a notice names the model that was not restored', told.some((t) => t.includes(NOTICE) && t.includes('密钥仍加密保存在本机')), json(told));
    check('run 2: nothing was set aside (the text was readable)', json(await sideTexts(host)) === '[]');
    // the notice's button opens the keys panel, which lists the kept key with its address
    await pressInPage(host, xid, '.nc-action', { text: '查看密钥' });
    const rows2 = await pageUntil(host, 'the kept key listed', `const r = [...document.querySelectorAll('.stg-kept-row')].map((e) => e.textContent); return r.length ? r : null;`).catch(() => []);
    check('run 2: the keys panel lists the kept key and its address', rows2.length === 1 && rows2[0].includes(`「${OWN_NAME}」（对话）`) && rows2[0].includes(`绑定地址：${own.baseUrl}`), json(rows2));
    await closeSettings(host);

    // between runs the stored settings are damaged: the global address is a number
    const damaged = await damage(host, 'state.globalApi.baseUrl = 42;');
    await host.close();

    for (const run of [3, 4]) {
      ({ host, xid } = await startHost(exe, profile.env));
      // the start-up ends by writing the settings back, repaired
      const global = await pageUntil(host, 'the repaired settings written back', `
        try { return JSON.parse(localStorage.getItem(${json(SETTINGS)})).state.globalApi.baseUrl === ${json(PRESET)} ? ${json(PRESET)} : null; }
        catch { return null; }`).catch((e) => String(e));
      check(`run ${run}: the global address fell back to the preset`, global === PRESET, global);
      const keys = run === 3 ? both : json([KEY]);
      check(`run ${run}: the vault holds ${keys}`, (await sortedKeys(host)) === keys, await sortedKeys(host));
      const sides = await sideTexts(host);
      check(`run ${run}: the damaged text is kept under its side key`, json(sides) === json([damaged]), json(sides).slice(0, 200));
      // once the keys panel has opened, a notice of this start would show
      await openKeysPanel(host, xid);
      const shown = await notices(host);
      check(`run ${run}: no notice names the model again`, !shown.some((t) => t.includes(NOTICE)), json(shown));

      if (run === 3) {
        // the settings show the key as needing to be entered again
        const notice = await pageUntil(host, 'the stale key notice', `return document.querySelector('.stg-api-card.is-key-stale [role="alert"]')?.textContent ?? null;`).catch(() => null);
        check('the global card asks for the key again', typeof notice === 'string' && notice.includes(`全局 API Key 是为「${mine.baseUrl}」填写的`), json(notice));
        check('run 3: the kept key is still listed', (await keptRows(host)).length === 1, json(await keptRows(host)));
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

        // the user removes the kept key, with the pointer
        await openKeysPanel(host, xid);
        await pressInPage(host, xid, '.stg-kept-row .stg-btn', { text: '删除密钥' });
        const gone = await pageUntil(host, 'the kept key to leave the list', `return document.querySelector('.stg-kept-row') ? null : true;`).catch(() => false);
        check('删除密钥 takes the kept key off the list', gone === true);
        const left = await until('the vault without the kept key', async () => ((await sortedKeys(host)) === json([KEY]) ? true : null), 20000).catch(() => false);
        check('删除密钥 removes the kept key from the vault', left === true, await sortedKeys(host));
        await closeSettings(host);
      } else {
        check('run 4: no kept key is listed', (await keptRows(host)).length === 0, json(await keptRows(host)));
        await closeSettings(host);
      }
      await host.close();
    }
    for (const [name, fake] of [['user\'s', mine], ['own model\'s', own]]) {
      const seen = (await fake.requests()).filter((r) => r.route !== 'control' && r.route !== 'preflight');
      check(`the ${name} endpoint saw no request`, seen.length === 0, json(seen.map((r) => r.path)));
    }
  } finally {
    host?.kill();
    removeTree(profile.home);
  }
}

async function main() {
  const mine = await startFakeAi();
  const own = await startFakeAi();
  const wm = await ownWindowManager('quill-vault-wm-');
  try {
    await journey(mine, own);
  } catch (error) {
    check('the vault journey', false, error.stack || String(error));
  } finally {
    wm.stop();
    mine.close();
    own.close();
  }
}

await main();
finish();
