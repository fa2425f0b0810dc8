import { describe, expect, it } from 'vitest';
import { handleSpring, springStep } from './spring';

describe('springStep', () => {
  it('settles on the target without running away', () => {
    let [x, v] = [0, 0];
    let peak = 0;
    for (let i = 0; i < 250; i += 1) {
      [x, v] = springStep(x, v, 10, 0.004, handleSpring);
      peak = Math.max(peak, x);
    }
    expect(x).toBeCloseTo(10, 2);
    expect(peak).toBeLessThan(10.5);
  });
});
