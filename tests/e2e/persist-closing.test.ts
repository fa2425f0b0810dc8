/**
 * A result whose answer arrives while the page reloads: held by the fake
 * endpoint until the page's close has begun (its before-unload handlers have
 * run and the reload is on its way), then let go. Whenever the page writes
 * the credits, the stored canvas holds every result they charge for; after
 * the next start the result is on its card and charged once, or it never
 * landed and nothing is charged; no hold is left.
 */
import { heldGate } from '../fake-ai/server';
import { cardOf, fitAll, goToCanvas } from './composer-helpers';
import { creditsOf, expectLedgerBalanced, historyOf, layOut, nodeData, openWithFake, send, useFakeAi } from './engine-helpers';
import { waitReady, waitSaved } from './persist-helpers';
import { CHARGE_CHECK_KEY, watchCreditWrites } from './support/creditWrites.mjs';
import { expect, test } from './support/fixtures';
import { ceiling } from '../../scripts/machine.mjs';

const ai = useFakeAi(ceiling(90_000));

const PAGE = 'close-race';
const ANSWER = '第一幕：雨夜，巷口，两人擦肩而过。';

test.describe('a result that lands as the page reloads', () => {
  for (const c of [
    { name: 'the answer arrives after the close has begun, before the page has gone', landsBeforeGone: true },
    { name: 'the answer arrives after the page has gone', landsBeforeGone: false },
  ]) {
    test(c.name, async ({ page }) => {
      const { fake } = ai;
      const answer = heldGate();
      fake.script('chat', { gate: answer.gate, json: { model: 'deepseek-chat', choices: [{ message: { content: ANSWER } }] } });
      await openWithFake(page, fake);
      await goToCanvas(page, PAGE);
      await layOut(page, [{ id: 'S', kind: 'script', prompt: '雨夜追逐' }, { id: 'Z', prompt: '' }]);
      await fitAll(page);
      await send(page, 'S');
      await expect.poll(() => fake.requestsOf('chat').length, { timeout: ceiling(30_000) }).toBe(1);
      expect((await creditsOf(page)).pending.map((h) => h.cost)).toEqual([12]);
      await waitSaved(page);
      await page.evaluate(watchCreditWrites, CHARGE_CHECK_KEY);

      // The hold leaves the pending list: by its charge, or (without a result) at the next start.
      let holdLeft!: () => void;
      const noHoldPending = new Promise<void>((resolve) => (holdLeft = resolve));
      page.on('console', (m) => m.text() === 'qm-no-hold-pending' && holdLeft());
      if (c.landsBeforeGone) {
        // The reload's request comes once the before-unload handlers have run; the old page
        // stays until it is answered, and the answer lands there meanwhile.
        await page.route(
          (url) => url.pathname === `/canvas/${PAGE}`,
          async (route) => {
            answer.release();
            await noHoldPending;
            await route.continue();
          },
          { times: 1 },
        );
      }
      await page.reload();
      await waitReady(page);
      if (!c.landsBeforeGone) answer.release();
      await expect(cardOf(page, 'S')).toBeVisible();
      await expect.poll(async () => (await creditsOf(page)).pending, { timeout: ceiling(30_000) }).toEqual([]);

      expect(await page.evaluate((key) => localStorage.getItem(key), CHARGE_CHECK_KEY)).toBeNull();
      const credits = await creditsOf(page);
      if (c.landsBeforeGone) {
        // written before the page went: on its card, charged once
        expect(await historyOf(page, 'S')).toEqual([[ANSWER, 12]]);
        expect(await nodeData(page, 'S')).toMatchObject({ status: 'done', result: ANSWER });
        await expect(cardOf(page, 'S')).toContainText(ANSWER);
        expect(credits.records.map((r) => r.cost)).toEqual([12]);
        expect(credits.balance).toBe(20_000 - 12);
      } else {
        // never landed: its hold went back at the start, and the late answer charges nothing
        await expect.poll(() => fake.requestsOf('chat')[0]?.aborted, { timeout: ceiling(30_000) }).toBe(true);
        expect(await historyOf(page, 'S')).toBeUndefined();
        expect((await nodeData(page, 'S')).status).toBe('idle');
        expect(credits.records).toEqual([]);
        expect(credits.balance).toBe(20_000);
      }
      await expectLedgerBalanced(page);
    });
  }
});
