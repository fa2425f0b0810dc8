#!/usr/bin/env node
// Stored texts that cannot be read, over real restarts of the executable
// under a virtual display, from a fresh profile:
//
//   xvfb-run -a node tests/host/storage-host.mjs <quillmark executable>
//
// Between two runs the project tree in local storage is damaged (one id three
// times, an entry without an id, a name with a right-to-left override), and
// before each run the mirror file in the application-data folder is damaged.
// Over five starts the tree is repaired once and written back: its ids are
// the same at every start, its damaged text stays under one side key, and its
// names are drawn cleaned. Of the damaged mirror texts the application-data
// folder keeps two files, the first met and the newest, however often the
// same one is met.
//
// Needs a host built with -DQUILL_TESTING=ON; the checks read the page and the folder.

import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checks, isolatedHome, removeTree, until } from '../../host/smoke/driver.mjs';
import { json, ownWindowManager, startHost } from './support.mjs';

const exe = process.argv[2];
const { check, settle } = checks();

const TREE = 'varnel-projects-v1';
const REVERSED = 'evil\u202Egnp.exe';
const entry = (id, label, page) => ({ ...(id === null ? {} : { id }), label, path: `/canvas/${page}`, type: 'detail' });
const damagedTree = JSON.stringify({
  state: {
    pinned: [entry('dup', REVERSED, 'pa')],
    folders: [{ id: 'f1', label: '项目甲', path: '/projects/folder-f1', children: [entry('dup', '第二页', 'pb')] }],
    ungrouped: [entry(null, '无编号', 'pc'), entry('dup', '第四页', 'pd')],
  },
  version: 0,
});
/** The mirror file's text before each start: the same damage three times, then two others. */
const mirrors = ['["damaged", 1]', '["damaged", 1]', '["damaged", 1]', '["damaged", 2]', '["damaged", 3]'];

const treeNow = (host) =>
  host.js(`
    const s = window.__debugProjectStore.getState();
    return JSON.stringify({ pinned: s.pinned, folders: s.folders, ungrouped: s.ungrouped });`);
const storedTree = (host) => host.js(`return JSON.stringify(JSON.parse(localStorage.getItem(${json(TREE)})).state);`);
const treeSideTexts = (host) =>
  host.js(`return Object.keys(localStorage).filter((k) => k.startsWith(${json(`${TREE}.unreadable-`)})).map((k) => localStorage.getItem(k));`);
/** The names the sidebar draws, and whether the pinned one ends, on screen, with the end of its text. */
const drawnNames = (host) =>
  host.js(`
    const names = [...document.querySelectorAll('.al-tree .al-item-name')];
    const pinned = names[0];
    const text = pinned?.firstChild;
    let endsRight = false;
    if (text) {
      const right = (from) => { const r = document.createRange(); r.setStart(text, from); r.setEnd(text, text.textContent.length); return r.getBoundingClientRect().right; };
      endsRight = Math.abs(right(text.textContent.length - 4) - right(0)) < 0.5;
    }
    return { names: names.map((n) => n.textContent), endsRight };`);

const sideFiles = (dir) =>
  Object.fromEntries(readdirSync(dir).filter((f) => f.includes('.unreadable')).map((f) => [f, readFileSync(join(dir, f), 'utf8')]));

async function journey() {
  const profile = isolatedHome('quill-storage-', { GTK_USE_PORTAL: '0' });
  const appData = join(profile.env.XDG_CONFIG_HOME, 'com.tallowmere.studio');
  let host;
  try {
    // first run: the tree is damaged while the program runs, and found so at the next start
    ({ host } = await startHost(exe, profile.env));
    await host.js(`localStorage.setItem(${json(TREE)}, ${json(damagedTree)}); return null;`);
    await host.close();

    let first = null;
    for (const [i, mirror] of mirrors.entries()) {
      const run = i + 2;
      mkdirSync(appData, { recursive: true });
      writeFileSync(join(appData, 'canvas-state.json'), mirror);
      ({ host } = await startHost(exe, profile.env));
      const tree = await treeNow(host);
      first ??= tree;
      check(`run ${run}: the tree has the ids of the first repair`, tree === first, tree.slice(0, 300));
      check(`run ${run}: the stored tree is the repaired one`, (await storedTree(host)) === tree);
      const sides = await treeSideTexts(host);
      check(`run ${run}: the damaged tree is kept under one side key`, json(sides) === json([damagedTree]), json(sides).slice(0, 200));
      const drawn = await until('the sidebar names', async () => {
        const d = await drawnNames(host);
        return d.names.length > 0 ? d : null;
      }).catch((e) => ({ names: [String(e)], endsRight: false }));
      check(`run ${run}: the reversed name is drawn cleaned, in the order it is stored`, drawn.names[0] === 'evilgnp.exe' && drawn.endsRight, json(drawn));
      const kept = await until(`run ${run}: the damaged mirror text kept aside`, () => Object.values(sideFiles(appData)).includes(mirror)).catch(() => false);
      check(`run ${run}: the damaged mirror text is in a side file`, kept === true, json(sideFiles(appData)));
      await host.close();
      host = null;
    }
    const ids = JSON.parse(first);
    const all = [...ids.pinned, ...ids.folders.flatMap((f) => f.children), ...ids.ungrouped].map((e) => e.id);
    check('no id stands twice in the repaired tree', new Set(all).size === all.length && all.length === 4, json(all));
    check(
      'the folder keeps two side files: the first damaged mirror and the newest',
      json(sideFiles(appData)) === json({ 'canvas-state.unreadable-first.json': mirrors[0], 'canvas-state.unreadable-newest.json': mirrors[4] }),
      json(sideFiles(appData)),
    );
  } finally {
    host?.kill();
    removeTree(profile.home);
  }
}

const wm = await ownWindowManager('quill-storage-wm-');
await settle('the storage journey', journey, () => wm.stop());
