/**
 * The chat panel beside the canvas with conversations of 5,000, 500 and 5
 * messages on the same page: the time to open a conversation from the history
 * list until its newest message is drawn (5,000 beside 500, goal ≤ 3×), and
 * one keystroke in the text box (time to the frame after its input, 5,000
 * beside 5, goal ≤ 1.5×; and how often the panel, the message list and the
 * messages render per key, goal 0 for the list and the messages). Opens
 * alternate between the conversations round by round.
 *
 * Needs the built interface (QM_DIST or ./dist); `./quill bench` builds it first.
 */
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';
import { chromiumLaunchOptions } from '../scripts/chromium.mjs';
import { startServer } from '../scripts/serve.mjs';
import { timeKey } from './lib/keys.mjs';

const repo = fileURLToPath(new URL('..', import.meta.url));
const dist = process.env.QM_DIST ?? join(repo, 'dist');
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS ?? 7);
const KEYS = 10;
const PAGE = 'c-chat-bench';
const SIZES = [5000, 500, 5];

if (!existsSync(join(dist, 'index.html'))) {
  console.error(`chat-typing: no built interface in ${dist} (run ./quill bench or npx vite build)`);
  process.exit(1);
}

/** A conversation of `count` messages, user and assistant in turn, of a few lines each. */
function conversation(count) {
  const start = 1_760_000_000_000;
  return {
    id: `conv-${count}`,
    title: `对话 ${count} 条`,
    createdAt: start,
    messages: Array.from({ length: count }, (_, i) => ({
      id: `m-${count}-${i}`,
      role: i % 2 ? 'assistant' : 'user',
      content:
        i % 2
          ? `好的，第 ${i} 步已经安排：镜头从咖啡豆的特写推到冲泡的全景，光线偏暖，节奏放慢，结尾停在品牌标志上。`
          : `第 ${i} 个请求：把第二个镜头改成竖屏，时长 8 秒，画面里加一点蒸汽。`,
      timestamp: start + i * 1000,
    })),
  };
}

/** Opens the conversation of `count` messages from the history list; answers the time until its newest message is drawn and one more frame. */
function timeOpen(page, count) {
  const newest = conversation(count).messages.at(-1).content;
  return page.evaluate(async ({ title, newest }) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    if (!document.querySelector('.cp-conv-list')) document.querySelector('.cp-conv-title').click();
    const find = () => [...document.querySelectorAll('.cp-conv-item')].find((r) => r.querySelector('.cp-conv-name')?.textContent === title);
    for (let i = 0; i < 600 && !find(); i += 1) await frame();
    const row = find();
    if (!row) throw new Error(`no history row ${title}`);
    await frame();
    const start = performance.now();
    row.click();
    await new Promise((resolve) => {
      const drawn = () => [...document.querySelectorAll('.cp-messages .cp-bubble')].at(-1)?.textContent === newest;
      const tick = () => (drawn() ? resolve() : requestAnimationFrame(tick));
      tick();
    });
    await frame();
    return performance.now() - start;
  }, { title: `对话 ${count} 条`, newest });
}

/**
 * Waits until the message list has stopped drawing after an open (its scroll
 * to the newest message ends with one more render once the scrolling is
 * over), so what the keys then count is theirs alone.
 */
function settled(page) {
  return page.evaluate(async () => {
    const counts = window.__quillmarkTestHooks.chatRenders;
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    let last = -1;
    let since = performance.now();
    for (;;) {
      await frame();
      const now = counts.window ?? 0;
      if (now !== last) [last, since] = [now, performance.now()];
      else if (performance.now() - since > 300) return;
    }
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const server = await startServer({ root: dist, port: 0 });
const browser = await chromium.launch(chromiumLaunchOptions);
try {
  const page = await (await browser.newContext({ viewport: { width: 1440, height: 900 } })).newPage();
  await page.addInitScript(() => {
    window.__quillmarkTestHooks = { chatRenders: {} };
  });
  await page.goto(`http://127.0.0.1:${server.address().port}/canvas/${PAGE}`);
  await page.locator('[data-testid="chat-panel"] .cp-empty').waitFor();
  await page.evaluate(
    ({ page, conversations }) => {
      const chat = window.__quillmarkTestHooks.chat;
      chat.setState((s) => ({
        conversationsByPage: { ...s.conversationsByPage, [page]: conversations },
        activeConvByPage: { ...s.activeConvByPage, [page]: conversations.at(-1).id },
      }));
    },
    { page: PAGE, conversations: SIZES.map(conversation) },
  );
  await page.locator('.cp-bubble').nth(SIZES.at(-1) - 1).waitFor();

  const opens = Object.fromEntries(SIZES.map((n) => [n, []]));
  const first = {};
  const inPage = {};
  for (let round = 0; round <= ROUNDS; round += 1) {
    for (const n of SIZES) {
      const t = await timeOpen(page, n);
      if (round === 0) {
        first[n] = t;
        inPage[n] = await page.locator('.cp-messages .cp-bubble').count();
      } else opens[n].push(t);
    }
  }

  const box = page.getByRole('textbox', { name: '描述你要生成的内容，输入 @ 可引用画布节点...' });
  const typing = {};
  for (const n of SIZES) {
    await timeOpen(page, n);
    await box.click();
    await box.fill('');
    await settled(page);
    await page.evaluate(() => {
      const c = window.__quillmarkTestHooks.chatRenders;
      for (const k of Object.keys(c)) delete c[k];
    });
    const times = [];
    for (let i = 0; i < KEYS; i += 1) {
      times.push(await timeKey(page, String.fromCharCode(97 + i)));
    }
    const counts = await page.evaluate(() => ({ ...window.__quillmarkTestHooks.chatRenders }));
    const typed = await box.inputValue();
    if (typed.length !== KEYS) throw new Error(`typed ${JSON.stringify(typed)}, expected ${KEYS} letters`);
    typing[n] = {
      key: median(times),
      worst: Math.max(...times),
      panel: (counts.panel ?? 0) / KEYS,
      list: (counts.list ?? 0) / KEYS,
      window: (counts.window ?? 0) / KEYS,
      windows: counts.window ?? 0,
      message: (counts.message ?? 0) / KEYS,
    };
  }

  const [big, mid, small] = SIZES;
  const f = (v) => v.toFixed(1).padStart(10);
  const r = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}×` : '—').padStart(9);
  const head = (a, b) => console.log(`${''.padEnd(46)}${`${a} msgs`.padStart(10)}${`${b} msgs`.padStart(10)}    ratio`);
  const row = (label, a, b, note = '') => console.log(`${label.padEnd(46)}${f(a)}${f(b)}${r(a, b)}${note}`);
  console.log(`chat panel beside the canvas, headless chromium, 1440×900`);
  head(big, mid);
  row('open from the history, first, ms', first[big], first[mid]);
  row(`open from the history, median of ${ROUNDS}, ms`, median(opens[big]), median(opens[mid]), '   (goal ≤ 3×)');
  row('  messages in the page once opened', inPage[big], inPage[mid]);
  head(big, small);
  row('keystroke in the box, to next frame, ms', typing[big].key, typing[small].key, '   (goal ≤ 1.5×)');
  row(`  slowest of ${KEYS} keys, ms`, typing[big].worst, typing[small].worst);
  row('  renders of the panel per key', typing[big].panel, typing[small].panel);
  row('  renders of the message list per key', typing[big].list, typing[small].list, '   (goal 0)');
  row('  renders of the drawn window per key', typing[big].window, typing[small].window, '   (goal 0)');
  row('  renders of the messages per key', typing[big].message, typing[small].message, '   (goal 0)');
  head(mid, small);
  row('keystroke in the box, to next frame, ms', typing[mid].key, typing[small].key);
} finally {
  await browser.close();
  server.close();
}
