/** Speech answers that are not sound, in the built interface against the fake endpoint: a failure with the body's message, never a charged result. */
import type { FakeReply } from '../fake-ai/server';
import { cardOf, fitAll, goToCanvas } from './composer-helpers';
import { creditsOf, expectLedgerBalanced, layOut, nodeData, openWithFake, send, useFakeAi } from './engine-helpers';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

const ai = useFakeAi(90_000);

const cases: Array<[string, FakeReply, string]> = [
  ['a JSON error', { json: { error: { message: 'insufficient_quota: 余额不足' } } }, 'insufficient_quota: 余额不足'],
  ['an HTML page', { body: '<!doctype html><html><head><title>网关维护中</title></head><body><h1>稍后再试</h1></body></html>', contentType: 'text/html; charset=utf-8' }, '网关维护中'],
];

for (const [name, reply, message] of cases) {
  test(`a speech answer with status 200 that is ${name} shows the failure on the card and charges nothing`, async ({ page }) => {
    ai.fake.script('speech', reply);
    await openWithFake(page, ai.fake);
    await goToCanvas(page, 'c-speech');
    await layOut(page, [{ id: 'S', kind: 'audio', prompt: '你好，世界' }, { id: 'Z', prompt: '' }]);
    await fitAll(page);
    await send(page, 'S');
    await expect.poll(async () => (await nodeData(page, 'S')).status, { timeout: ceiling(20_000) }).toBe('error');
    expect(await nodeData(page, 'S')).toMatchObject({ stageText: '生成失败', error: message });
    expect((await nodeData(page, 'S')).result).toBeUndefined();
    await expect(cardOf(page, 'S')).toContainText(message);
    expect(await creditsOf(page)).toMatchObject({ balance: 20000, pending: [], records: [] });
    await expectLedgerBalanced(page);
  });
}
