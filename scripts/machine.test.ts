import { afterEach, describe, expect, it } from 'vitest';
import { ceiling, givenScale, MAX_TIME_SCALE, timeScale } from './machine.mjs';

describe('the time scale', () => {
  const saved = process.env.QM_TIME_SCALE;
  afterEach(() => {
    if (saved === undefined) delete process.env.QM_TIME_SCALE;
    else process.env.QM_TIME_SCALE = saved;
  });

  it.each([
    { text: '1', want: 1 },
    { text: '2.5', want: 2.5 },
    { text: String(MAX_TIME_SCALE), want: MAX_TIME_SCALE },
    { text: String(MAX_TIME_SCALE + 0.01), want: MAX_TIME_SCALE },
    { text: '1e12', want: MAX_TIME_SCALE },
    { text: 'Infinity', want: MAX_TIME_SCALE },
    { text: '0.99', want: null },
    { text: '0', want: null },
    { text: '', want: null },
    { text: 'fast', want: null },
    { text: undefined, want: null },
  ])('given as $text: $want', ({ text, want }) => {
    expect(givenScale(text)).toBe(want);
  });

  it('set by hand beyond the cap keeps every ceiling a timer can hold', () => {
    process.env.QM_TIME_SCALE = '1e9';
    expect(timeScale()).toBe(MAX_TIME_SCALE);
    expect(ceiling(600_000)).toBeLessThan(2 ** 31 - 1);
  });

  it('measured once, passed on through the environment, and within its bounds', () => {
    delete process.env.QM_TIME_SCALE;
    const first = timeScale();
    expect(process.env.QM_TIME_SCALE).toBe(String(first));
    expect(first).toBeGreaterThanOrEqual(1);
    expect(first).toBeLessThanOrEqual(MAX_TIME_SCALE);
    expect(timeScale()).toBe(first);
  });
});
