import { describe, expect, it } from 'vitest';
import { isSubmitEnter } from './enterSubmit';

const key = (init: Partial<KeyboardEventInit> & { keyCode?: number }) => {
  const e = new KeyboardEvent('keydown', init);
  if (init.keyCode !== undefined) Object.defineProperty(e, 'keyCode', { value: init.keyCode });
  return e;
};

describe('isSubmitEnter', () => {
  it.each([
    ['plain Enter', key({ key: 'Enter' }), {}, true],
    ['Enter committing a pinyin composition', key({ key: 'Enter', isComposing: true }), {}, false],
    ['Enter reported with keyCode 229', key({ key: 'Enter', keyCode: 229 }), {}, false],
    ['Shift+Enter (newline)', key({ key: 'Enter', shiftKey: true }), {}, false],
    ['Shift+Enter where allowed', key({ key: 'Enter', shiftKey: true }), { allowShift: true }, true],
    ['held Enter with repeat ignored', key({ key: 'Enter', repeat: true }), { ignoreRepeat: true }, false],
    ['another key', key({ key: 'a' }), {}, false],
  ])('%s', (_name, event, opts, expected) => {
    expect(isSubmitEnter(event, opts)).toBe(expected);
  });
});
