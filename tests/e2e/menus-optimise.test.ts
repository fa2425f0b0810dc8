/** Prompt optimisation of several nodes from a node's menu, against the fake endpoint. */
import { startFakeAi, type FakeAiServer } from '../fake-ai/server';
import { goToCanvas } from './composer-helpers';
import { act, seed } from './editor-helpers';
import { layOut, nodeData, openWithFake } from './engine-helpers';
import { choose, menuEntries, rightClickCard, setView } from './menu-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

test.setTimeout(ceiling(90_000));

let fake: FakeAiServer;
test.beforeEach(async () => {
  fake = await startFakeAi();
});
test.afterEach(async () => {
  await fake.close();
});

const rows = [
  {
    name: 'all three rewritten',
    replies: [] as object[],
    title: '已优化 3 个节点的提示词',
    detail: null,
    tone: 'nc-success',
    prompts: ['收到：清晨的海港', '收到：灯塔特写', '收到：渔船归航'],
  },
  {
    name: 'two refused',
    replies: [{ status: 400, json: { error: { message: 'bad request' } } }, { status: 400, json: { error: { message: 'bad request' } } }],
    title: '已优化 1 个节点的提示词',
    detail: '2 个失败，可稍后重试',
    tone: 'nc-error',
    prompts: ['清晨的海港', '灯塔特写', '收到：渔船归航'],
  },
];

for (const row of rows) {
  test(`optimising three selected prompts: ${row.name}`, async ({ page }) => {
    await openWithFake(page, fake);
    await goToCanvas(page, 'c-optimise');
    await seed(page, [
      { id: 'a', kind: 'text', x: 0, y: 0, data: { prompt: '清晨的海港' } },
      { id: 'b', kind: 'image', x: 420, y: 0, data: { prompt: '灯塔特写' } },
      { id: 'c', kind: 'text', x: 840, y: 0, data: { prompt: '渔船归航' } },
    ]);
    await setView(page, 'c-optimise', { x: 60, y: 80, zoom: 0.6 });
    if (row.replies.length) fake.script('chat', ...row.replies);
    await act(page, `s.setSelectedNodes(['a', 'b', 'c'])`);
    await rightClickCard(page, 'b');
    expect(await menuEntries(page)).toContain('优化 3 个提示词');
    await choose(page, '优化 3 个提示词');

    const notice = page.locator('.nc-item', { hasText: row.title });
    await expect(notice).toBeVisible({ timeout: ceiling(20_000) });
    await expect(notice).toHaveClass(new RegExp(row.tone));
    if (row.detail) await expect(notice.locator('.nc-detail')).toHaveText(row.detail);
    else await expect(notice.locator('.nc-detail')).toHaveCount(0);
    const prompts = await Promise.all(['a', 'b', 'c'].map(async (id) => (await nodeData(page, id)).prompt));
    expect(prompts).toEqual(row.prompts);
    expect(fake.requestsOf('chat')).toHaveLength(3);
  });
}

test('a node without a prompt offers no optimisation', async ({ page }) => {
  await openWithFake(page, fake);
  await goToCanvas(page, 'c-optimise-none');
  await layOut(page, [{ id: 'a', prompt: '  ' }]);
  await setView(page, 'c-optimise-none', { x: 60, y: 80, zoom: 0.6 });
  await rightClickCard(page, 'a');
  expect(await menuEntries(page)).not.toContain('优化提示词');
});
