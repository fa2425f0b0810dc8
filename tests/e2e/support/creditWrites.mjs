// A watch over the stored credits, run in the page: by the browser tests
// (page.evaluate) and by the real executable's tests (as the text of a script).

/** Where the watch notes a write that charged for a result the stored canvas does not hold. */
export const CHARGE_CHECK_KEY = 'qm-test-charge-check';

/**
 * From now on, every write of the stored credits is compared with the stored
 * canvas: credits settled beyond what the results kept in it cost are noted
 * under CHARGE_CHECK_KEY. A write that leaves no hold pending logs
 * "qm-no-hold-pending" and settles `window.__qmNoHoldPending`. Self-contained:
 * it runs as its own source text.
 */
export function watchCreditWrites(checkKey) {
  const set = Storage.prototype.setItem;
  let noHoldPending;
  window.__qmNoHoldPending = new Promise((resolve) => (noHoldPending = resolve));
  const keptCost = () => {
    const canvas = JSON.parse(localStorage.getItem('varnel-canvas-state-v1') ?? '{"pages":{}}');
    let sum = 0;
    for (const p of Object.values(canvas.pages)) for (const n of p.nodes) for (const e of n.data.history ?? []) sum += e.cost ?? 0;
    return sum;
  };
  Storage.prototype.setItem = function (key, value) {
    set.call(this, key, value);
    if (key !== 'varnel-credits-v1') return;
    const { records, pending } = JSON.parse(value).state;
    const settled = records.reduce((a, r) => a + r.cost, 0);
    const kept = keptCost();
    if (settled > kept) set.call(this, checkKey, JSON.stringify({ settled, kept }));
    if (pending.length === 0) {
      console.log('qm-no-hold-pending');
      noHoldPending();
    }
  };
}
