#!/usr/bin/env node
// A chat of 5,000 messages in the real executable's web view, under a virtual
// display with a window manager, from a fresh profile:
//
//   xvfb-run -a node tests/host/chat-long-host.mjs <quillmark executable>
//
// The conversation opens at its newest message with only a window of its
// messages in the page; the wheel scrolls well up; typing in the box leaves
// the reader's place where it is; Return sends, and the list ends at the
// request and its reply. Needs a host built with -DQUILL_TESTING=ON. The
// user's steps are real pointer and key strokes (xdotool); the checks read
// the page.

import { HostProcess, checks, isolatedHome, pressInPage, removeTree, startWindowManager, typeText, until, xdotool } from '../../host/smoke/driver.mjs';
import { scrollStillness } from './support.mjs';

const exe = process.argv[2];
const { check, finish } = checks();
const json = (v) => JSON.stringify(v);

const PAGE = 'c-long-chat';
const COUNT = 5000;
const REQUEST = '改成竖屏';
const REPLY = '请先选中要调整画幅比例的节点。';
const textOf = (i) =>
  i % 5 === 0
    ? `#${i} 分镜要求：\n第一镜，咖啡豆特写；\n第二镜，冲泡全景，光线偏暖。\n\n第三镜停在品牌标志上。`
    : i % 2
      ? `#${i} 好的，已经安排：镜头从咖啡豆的特写推到冲泡的全景，光线偏暖，节奏放慢，结尾停在品牌标志上。`
      : `#${i} 改一下第二个镜头`;

const stored = {
  state: {
    conversationsByPage: {
      [PAGE]: [
        {
          id: 'conv-long',
          title: '长对话',
          createdAt: 1_760_000_000_000,
          messages: Array.from({ length: COUNT }, (_, i) => ({ id: `m-${i}`, role: i % 2 ? 'assistant' : 'user', content: textOf(i), timestamp: 1_760_000_000_000 + i })),
        },
      ],
    },
    activeConvByPage: { [PAGE]: 'conv-long' },
    skillCmdByPage: {},
  },
  version: 0,
};

/** The list's state: how many messages are in the page, the last one, whether it is at its end, the first message in view and where, and whether they are evenly set. */
const listState = (host) =>
  host.js(`
    const el = document.querySelector('[data-testid="chat-messages"]');
    if (!el) return null;
    const top = el.getBoundingClientRect().top;
    const msgs = [...el.querySelectorAll('.cp-msg')].map((m) => {
      const r = m.getBoundingClientRect();
      return { text: m.querySelector('.cp-bubble').textContent, top: r.top - top, bottom: r.bottom - top };
    });
    const first = msgs.find((m) => m.top >= 0 && m.top < el.clientHeight);
    return {
      count: msgs.length,
      last: msgs.at(-1)?.text ?? null,
      atEnd: el.scrollHeight - el.clientHeight - el.scrollTop <= 1,
      scrollTop: el.scrollTop,
      first: first ? { text: first.text.slice(0, 8), top: Math.round(first.top) } : null,
      // the drawn messages follow one another 16 px apart, none overlapping
      spaced: msgs.every((m, i) => i === 0 || Math.abs(m.top - msgs[i - 1].bottom - 16) < 1),
    };`);

const stillness = (host) => scrollStillness(host, '[data-testid="chat-messages"]');

async function main() {
  const profile = isolatedHome('quill-chat-long-', { GTK_USE_PORTAL: '0' });
  const wm = await startWindowManager(profile.env);
  const host = new HostProcess(exe, profile.env);
  try {
    const { xid } = await host.event('window');
    await host.ready();
    // The conversation as the program stores it, read back when the page starts.
    await host.js(`localStorage.setItem('varnel-chat-state-v1', ${json(json(stored))}); return null;`);
    const loaded = host.nextEvent('loaded');
    host.child.stdin.write(`${json({ id: 0, js: `location.assign('/canvas/${PAGE}'); return null;` })}\n`);
    await host.ready(loaded);

    const opened = await until('the newest message', async () => {
      const s = await listState(host);
      return s && s.last === textOf(COUNT - 1) ? s : null;
    }, 30000).catch((e) => ({ error: String(e) }));
    await stillness(host);
    const settled = await listState(host);
    check('the conversation opens at its newest message', opened.last === textOf(COUNT - 1) && settled.atEnd, json(settled));
    check('only a window of the messages is in the page, evenly set', settled.count > 3 && settled.count < 60 && settled.spaced, json(settled));

    // The wheel, over the messages, well up.
    const spot = await host.js(`
      const r = document.querySelector('[data-testid="chat-messages"]').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
    xdotool('mousemove', '--window', String(xid), String(spot.x), String(spot.y));
    xdotool('click', '--repeat', '40', '--delay', '20', '4');
    await until('the list to scroll up', async () => (await listState(host)).scrollTop < settled.scrollTop - 2000, 20000).catch(() => null);
    await stillness(host);
    const reading = await listState(host);
    check('the wheel scrolls well up, with a window of messages drawn there', reading.scrollTop < settled.scrollTop - 2000 && reading.count < 60 && reading.first !== null && reading.spaced, json(reading));

    // Typing redraws the panel; the place stays.
    await pressInPage(host, xid, '.cp-textarea');
    await until('the box to take the focus', () => host.js(`return document.activeElement === document.querySelector('.cp-textarea');`), 5000);
    typeText(xid, REQUEST);
    const typed = await until('the typed text', () => host.js(`return document.querySelector('.cp-textarea').value === ${json(REQUEST)};`), 20000).catch(() => false);
    await stillness(host);
    const after = await listState(host);
    check('typing in the box leaves the reader’s place', typed && json(after.first) === json(reading.first) && after.scrollTop === reading.scrollTop, `${json(reading)} → ${json(after)}`);

    // Return sends: the request and its reply, at the end of the list.
    xdotool('key', 'Return');
    const sent = await until('the reply at the end of the list', async () => {
      const s = await listState(host);
      return s.last === REPLY && s.atEnd ? s : null;
    }, 30000).catch((e) => ({ error: String(e) }));
    await stillness(host);
    const end = await listState(host);
    check('after the send the list ends at the reply, in view', sent.last === REPLY && end.atEnd && end.last === REPLY && end.count < 60 && end.spaced, json(end));
    await host.close();
  } catch (error) {
    check('the run', false, String(error?.stack ?? error));
  } finally {
    host.kill();
    wm.kill();
    removeTree(profile.home);
  }
  finish();
}

await main();
