/**
 * The settings dialog in headless chromium with 40 model configurations in
 * one category: the time to open it on the keys panel until every card is
 * drawn, and one keystroke in a card's key box (time to the next frame, and
 * how often the other cards, the panel and the dialog render), side by side
 * with a bare kit modal (built here, in a temp folder) that shows the same
 * rows with the kit's own inputs, kept in component state the usual way.
 * Then one keystroke in the global key box, which every card shows masked.
 *
 * Needs the built interface (QM_DIST or ./dist); `./quill bench` builds it first.
 */
import { existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';
import { chromiumLaunchOptions } from '../scripts/chromium.mjs';
import { startServer } from '../scripts/serve.mjs';
import { bareBundle } from './lib/barePage.mjs';
import { timeKey } from './lib/keys.mjs';

const repo = fileURLToPath(new URL('..', import.meta.url));
const dist = process.env.QM_DIST ?? join(repo, 'dist');
const COUNT = 40;
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS ?? 5);
const KEYS = 10;
const TYPED_ROW = 20;

if (!existsSync(join(dist, 'index.html'))) {
  console.error(`settings-dialog: no built interface in ${dist} (run ./quill bench or npx vite build)`);
  process.exit(1);
}

/** 40 chat configurations, every other one with its own address (and, in memory, its own key). */
function configs() {
  return Array.from({ length: COUNT }, (_, i) => ({
    id: `chat-${1700000000000 + i}`,
    name: `模型 ${i + 1}`,
    useGlobal: i % 2 === 0,
    baseUrl: i % 2 === 0 ? '' : `https://relay-${i}.example.com/v1`,
    apiKey: '',
    modelId: `model-${i + 1}`,
    enabled: i % 3 !== 0,
  }));
}

const bareModalPage = () =>
  bareBundle(
    'qm-bare-modal-',
    `import { createRoot } from 'react-dom/client';
import { useState } from 'react';
import { Button, Group, MantineProvider, Modal, Paper, PasswordInput, SegmentedControl, Stack, Switch, Text, TextInput } from '@mantine/core';
import '@mantine/core/styles.css';
window.__rowRenders = {};
function Row({ config, onChange, onRemove }) {
  window.__rowRenders[config.id] = (window.__rowRenders[config.id] ?? 0) + 1;
  return (
    <Paper withBorder p="sm" className="bare-row">
      <Group>
        <TextInput style={{ flex: 1 }} value={config.name} onChange={(e) => onChange({ name: e.currentTarget.value })} />
        <Switch checked={config.enabled} onChange={(e) => onChange({ enabled: e.currentTarget.checked })} label="启用" />
        <Button variant="subtle" color="red" onClick={onRemove}>删除</Button>
      </Group>
      <SegmentedControl mt="xs" value={config.useGlobal ? 'g' : 'o'} onChange={(v) => onChange({ useGlobal: v === 'g' })}
        data={[{ value: 'g', label: '使用全局 KEY' }, { value: 'o', label: '单独密钥' }]} />
      <Stack gap={6} mt="xs">
        <TextInput label="Base URL" value={config.baseUrl} onChange={(e) => onChange({ baseUrl: e.currentTarget.value })} />
        <PasswordInput label="API Key" className="bare-key" value={config.apiKey} onChange={(e) => onChange({ apiKey: e.currentTarget.value })} />
        <TextInput label="模型 ID" value={config.modelId} onChange={(e) => onChange({ modelId: e.currentTarget.value })} />
      </Stack>
      <Group justify="space-between" mt="xs">
        <Text size="xs" c="dimmed">点击右侧「测试连接」验证 URL、Key 与模型 ID 是否可用</Text>
        <Button size="xs">测试连接</Button>
      </Group>
    </Paper>
  );
}
function App({ initial }) {
  const [opened, setOpened] = useState(false);
  const [list, setList] = useState(initial);
  window.__open = () => setOpened(true);
  window.__close = () => setOpened(false);
  return (
    <MantineProvider forceColorScheme="dark">
      <Modal opened={opened} onClose={() => setOpened(false)} size={900} title="设置密钥" transitionProps={{ duration: 0 }}>
        {list.map((c) => (
          <Row key={c.id} config={c}
            onChange={(patch) => setList((l) => l.map((x) => (x.id === c.id ? { ...x, ...patch } : x)))}
            onRemove={() => setList((l) => l.filter((x) => x.id !== c.id))} />
        ))}
      </Modal>
    </MantineProvider>
  );
}
window.__mount = (initial) => createRoot(document.getElementById('root')).render(<App initial={initial} />);
`,
  );

/** Runs `open` in the page and answers the time until `rows` rows are shown and one more frame is drawn. */
function timeOpen(page, open, rowSelector) {
  return page.evaluate(
    async ({ open, rowSelector, count }) => {
      const start = performance.now();
      // eslint-disable-next-line no-new-func
      new Function(open)();
      await new Promise((resolve) => {
        const tick = () => (document.querySelectorAll(rowSelector).length >= count ? resolve() : requestAnimationFrame(tick));
        tick();
      });
      await new Promise((r) => requestAnimationFrame(() => r()));
      return performance.now() - start;
    },
    { open, rowSelector, count: COUNT },
  );
}

function waitClosed(page, rowSelector) {
  return page.waitForFunction((sel) => document.querySelectorAll(sel).length === 0, rowSelector);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function main() {
  const bareDir = await bareModalPage();
  const ours = await startServer({ root: dist, port: 0 });
  const bare = await startServer({ root: bareDir, port: 0 });
  const url = (server) => `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch(chromiumLaunchOptions);
  const list = configs();
  const typedId = list[TYPED_ROW + 1].id; // an own-key card
  const result = { ours: {}, bare: {} };

  try {
    // ---- ours
    const op = await (await browser.newContext({ viewport: { width: 1440, height: 900 } })).newPage();
    await op.addInitScript((chat) => {
      window.__quillmarkTestHooks = { settingsRenders: {} };
      if (!localStorage.getItem('qk-settings-storage')) {
        localStorage.setItem('qk-settings-storage', JSON.stringify({ state: { modelConfigs: { chat, image: [], video: [], audio: [] } }, version: 0 }));
      }
    }, list);
    await op.goto(url(ours) + '/discover');
    await op.waitForFunction(() => window.__quillmarkTestHooks.settings && typeof window.__quillmarkTestHooks.keyVaultReady === 'function');
    await op.evaluate(() => window.__quillmarkTestHooks.keyVaultReady());
    const openOurs = `const s = window.__quillmarkTestHooks.settings.getState(); s.setActiveSettingsPanel('keys'); s.setSettingsModalOpen(true);`;
    const opens = [];
    for (let i = 0; i < ROUNDS; i += 1) {
      opens.push(await timeOpen(op, openOurs, '.stg-model-card'));
      await op.evaluate(() => window.__quillmarkTestHooks.settings.getState().setSettingsModalOpen(false));
      await waitClosed(op, '.stg-model-card');
    }
    result.ours.firstOpen = opens[0];
    result.ours.open = median(opens.slice(1));
    await timeOpen(op, openOurs, '.stg-model-card');

    const card = op.locator(`.stg-model-card[data-config-id="${typedId}"]`);
    await card.getByLabel('API Key', { exact: true }).click();
    const counts = () => op.evaluate(() => ({ ...window.__quillmarkTestHooks.settingsRenders }));
    const reset = () => op.evaluate(() => {
      const c = window.__quillmarkTestHooks.settingsRenders;
      for (const k of Object.keys(c)) delete c[k];
    });
    await reset();
    const times = [];
    for (let i = 0; i < KEYS; i += 1) times.push(await timeKey(op, String.fromCharCode(97 + i)));
    const c = await counts();
    const own = c[`model:${typedId}`] ?? 0;
    const otherRows = Object.entries(c).filter(([k]) => k.startsWith('model:') && k !== `model:${typedId}`).reduce((n, [, v]) => n + v, 0);
    const frame = (c.dialog ?? 0) + (c['panel:keys'] ?? 0) + (c.global ?? 0);
    result.ours.key = median(times);
    result.ours.ownRenders = own / KEYS;
    result.ours.otherRows = otherRows / KEYS;
    result.ours.frame = frame / KEYS;

    // the global key: every card shows it masked, through a small part of its own
    await op.getByLabel('全局 API Key', { exact: true }).click();
    await reset();
    const globalTimes = [];
    for (let i = 0; i < KEYS; i += 1) globalTimes.push(await timeKey(op, String.fromCharCode(97 + i)));
    const g = await counts();
    result.ours.globalKey = median(globalTimes);
    result.ours.globalCardRenders = Object.entries(g).filter(([k]) => k.startsWith('model:')).reduce((n, [, v]) => n + v, 0) / KEYS;
    await op.context().close();

    // ---- bare kit modal
    const bp = await (await browser.newContext({ viewport: { width: 1440, height: 900 } })).newPage();
    await bp.goto(url(bare) + '/index.html');
    await bp.waitForFunction(() => typeof window.__mount === 'function');
    await bp.evaluate((l) => window.__mount(l.map((c) => ({ ...c, apiKey: c.useGlobal ? '' : 'sk-own-key' }))), list);
    const bareOpens = [];
    for (let i = 0; i < ROUNDS; i += 1) {
      bareOpens.push(await timeOpen(bp, 'window.__open()', '.bare-row'));
      await bp.evaluate(() => window.__close());
      await waitClosed(bp, '.bare-row');
    }
    result.bare.firstOpen = bareOpens[0];
    result.bare.open = median(bareOpens.slice(1));
    await timeOpen(bp, 'window.__open()', '.bare-row');
    await bp.locator('.bare-key input').nth(TYPED_ROW + 1).click();
    await bp.evaluate(() => (window.__rowRenders = {}));
    const bareTimes = [];
    for (let i = 0; i < KEYS; i += 1) bareTimes.push(await timeKey(bp, String.fromCharCode(97 + i)));
    const br = await bp.evaluate(() => window.__rowRenders);
    result.bare.key = median(bareTimes);
    result.bare.ownRenders = (br[typedId] ?? 0) / KEYS;
    result.bare.otherRows = Object.entries(br).filter(([k]) => k !== typedId).reduce((n, [, v]) => n + v, 0) / KEYS;
    await bp.context().close();

    const f = (v) => v.toFixed(1).padStart(9);
    const r = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}×` : '—').padStart(8);
    const o = result.ours;
    const b = result.bare;
    console.log(`settings dialog, keys panel with ${COUNT} model configurations, headless chromium, 1440×900`);
    console.log(`${''.padEnd(44)}${'ours'.padStart(9)}${'bare'.padStart(9)}   ratio`);
    console.log(`${'open to every card drawn, first, ms'.padEnd(44)}${f(o.firstOpen)}${f(b.firstOpen)}${r(o.firstOpen, b.firstOpen)}`);
    console.log(`${`open to every card drawn, median of ${ROUNDS - 1}, ms`.padEnd(44)}${f(o.open)}${f(b.open)}${r(o.open, b.open)}`);
    console.log(`${"keystroke in a card's key, to next frame, ms".padEnd(44)}${f(o.key)}${f(b.key)}${r(o.key, b.key)}`);
    console.log(`${'  renders of that card per key'.padEnd(44)}${f(o.ownRenders)}${f(b.ownRenders)}`);
    console.log(`${'  renders of the other cards per key'.padEnd(44)}${f(o.otherRows)}${f(b.otherRows)}   (goal 0)`);
    console.log(`${'  renders of panel, dialog, global card'.padEnd(44)}${f(o.frame)}${'—'.padStart(9)}   (goal 0)`);
    console.log(`${'keystroke in the global key, ms'.padEnd(44)}${f(o.globalKey)}`);
    console.log(`${'  renders of the cards per key'.padEnd(44)}${f(o.globalCardRenders)}${''.padStart(9)}   (goal 0: only their masked-key parts)`);
  } finally {
    await browser.close();
    ours.close();
    bare.close();
    rmSync(bareDir, { recursive: true, force: true });
  }
}

await main();
