/** A conversation of 5,000 messages: a window of them is in the page, the reader's place holds, a send shows the newest. */
import type { Page } from '@playwright/test';
import { installTestHooks, scrollStillness } from './support/shellHelpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.describe.configure({ timeout: ceiling(90_000) });

const PAGE = 'c-long-chat';
const COUNT = 5000;
/** Messages of different heights: short, a few lines, and several paragraphs. */
const textOf = (i: number) =>
  i % 5 === 0
    ? `#${i} 分镜要求：\n第一镜，咖啡豆特写；\n第二镜，冲泡全景，光线偏暖。\n\n第三镜停在品牌标志上。`
    : i % 2
      ? `#${i} 好的，已经安排：镜头从咖啡豆的特写推到冲泡的全景，光线偏暖，节奏放慢，结尾停在品牌标志上。`
      : `#${i} 改一下第二个镜头`;

const box = (page: Page) => page.getByRole('textbox', { name: '描述你要生成的内容，输入 @ 可引用画布节点...' });
const list = (page: Page) => page.getByTestId('chat-messages');
const bubbles = (page: Page) => list(page).locator('.cp-bubble');

/** The two messages of the send, numbered after the seeded ones. */
const SENT = ['改成竖屏', '请先选中要调整画幅比例的节点。'];

/** The messages in the page: their numbers and where they stand against the list's top, in page order. */
async function drawn(page: Page) {
  const shown = await list(page).evaluate((el) => {
    const top = el.getBoundingClientRect().top;
    return [...el.querySelectorAll('.cp-msg')].map((m) => {
      const r = m.getBoundingClientRect();
      return { text: m.querySelector('.cp-bubble')!.textContent!, top: r.top - top, bottom: r.bottom - top };
    });
  });
  return shown.map(({ text, top, bottom }) => {
    const seeded = /^#(\d+) /.exec(text);
    const n = seeded ? Number(seeded[1]) : COUNT + SENT.indexOf(text);
    if (n < 0 || (seeded && textOf(n) !== text) || (!seeded && !SENT.includes(text))) throw new Error(`unknown message ${text}`);
    return { n, top, bottom };
  });
}

/** The first message whose top is inside the view, and where it stands: what the reader sees at the top. */
async function place(page: Page) {
  const view = await list(page).evaluate((el) => el.clientHeight);
  const first = (await drawn(page)).find((m) => m.top >= 0 && m.top < view);
  if (!first) throw new Error('no message in view');
  return { n: first.n, top: Math.round(first.top) };
}


const atEnd = (page: Page) => list(page).evaluate((el) => el.scrollHeight - el.clientHeight - el.scrollTop <= 1);

/** The drawn messages are a run of consecutive ones, in order, set 16 px apart without overlapping. */
async function expectWindow(page: Page) {
  const shown = await drawn(page);
  expect(shown.length).toBeGreaterThan(3);
  expect(shown.length).toBeLessThan(60);
  shown.forEach((m, i) => {
    if (i === 0) return;
    expect(m.n).toBe(shown[i - 1]!.n + 1);
    expect(Math.abs(m.top - shown[i - 1]!.bottom - 16)).toBeLessThan(1);
  });
  return shown;
}

test('a conversation of 5,000 messages draws a window of them, keeps the reader’s place and shows the newest after a send', async ({ page }) => {
  await installTestHooks(page);
  await page.goto(`/canvas/${PAGE}`);
  await expect(page.locator('.cp-empty')).toBeVisible({ timeout: ceiling(20_000) });
  await page.evaluate(
    ({ page, messages }) => {
      const chat = (window as any).__quillmarkTestHooks.chat;
      chat.setState({
        conversationsByPage: {
          [page]: [
            { id: 'conv-long', title: '长对话', createdAt: 1_760_000_000_000, messages },
            { id: 'conv-other', title: '另一段', createdAt: 1_760_000_000_001, messages: [] },
          ],
        },
        activeConvByPage: { [page]: 'conv-long' },
      });
    },
    { page: PAGE, messages: Array.from({ length: COUNT }, (_, i) => ({ id: `m-${i}`, role: i % 2 ? 'assistant' : 'user', content: textOf(i), timestamp: 1_760_000_000_000 + i })) },
  );

  // It opens at the newest message, with only the messages near the end in the page.
  await expect(bubbles(page).last()).toHaveText(textOf(COUNT - 1));
  await expect(bubbles(page).last()).toBeInViewport();
  await scrollStillness(list(page));
  expect(await atEnd(page)).toBe(true);
  expect((await expectWindow(page)).at(-1)!.n).toBe(COUNT - 1);

  // The reader scrolls well up with the wheel; the messages there are drawn in their place.
  const listBox = (await list(page).boundingBox())!;
  await page.mouse.move(listBox.x + listBox.width / 2, listBox.y + listBox.height / 2);
  for (let i = 0; i < 12; i += 1) await page.mouse.wheel(0, -3000);
  await expect.poll(async () => (await place(page)).n < COUNT - 150).toBe(true);
  await scrollStillness(list(page));
  await expectWindow(page);
  const reading = await place(page);

  // Typing redraws the panel; the place stays.
  await box(page).click();
  await page.keyboard.type('改成竖屏');
  await expect(box(page)).toHaveValue('改成竖屏');
  await scrollStillness(list(page));
  expect(await place(page)).toEqual(reading);

  // Widening the panel with its handle re-wraps the drawn messages; the message at the top of the view is still the first in view.
  const handle = (await page.getByTestId('chat-width-handle').boundingBox())!;
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(handle.x + handle.width / 2 - 160, handle.y + handle.height / 2, { steps: 8 });
  await page.mouse.up();
  await scrollStillness(list(page));
  await expectWindow(page);
  const widened = await place(page);
  expect(widened.n).toBe(reading.n);
  const kept = widened;

  // A reply arriving in another conversation of the page leaves this one where it is.
  await page.evaluate((page) => {
    (window as any).__quillmarkTestHooks.chat.getState().addMessage(page, 'conv-other', { role: 'assistant', content: '另一段对话的回复' });
  }, PAGE);
  await expect(page.locator('.cp-conv-title')).toHaveText('长对话');
  await scrollStillness(list(page));
  expect(await place(page)).toEqual(kept);

  // Sending shows the newest: the request and its reply, at the end of the list.
  await page.keyboard.press('Enter');
  await expect(bubbles(page).last()).toHaveText(SENT[1]!);
  await expect(bubbles(page).nth(-2)).toHaveText(SENT[0]!);
  await expect.poll(() => atEnd(page), { timeout: ceiling(10_000) }).toBe(true);
  await scrollStillness(list(page));
  expect(await atEnd(page)).toBe(true);
  await expect(bubbles(page).last()).toBeInViewport();
  expect((await expectWindow(page)).at(-1)!.n).toBe(COUNT + 1);

  // Another conversation from the history, and back: the long one opens again at its newest message.
  const choose = async (title: string) => {
    await page.locator('.cp-conv-title').click();
    await page.locator('.cp-conv-item', { has: page.locator('.cp-conv-name', { hasText: title }) }).click();
    await expect(page.locator('.cp-conv-title')).toHaveText(title);
  };
  await choose('另一段');
  await expect(bubbles(page)).toHaveText(['另一段对话的回复']);
  await choose('长对话');
  await expect(bubbles(page).last()).toHaveText(SENT[1]!);
  await scrollStillness(list(page));
  expect(await atEnd(page)).toBe(true);
  expect((await expectWindow(page)).at(-1)!.n).toBe(COUNT + 1);
});
