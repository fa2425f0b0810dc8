import { describe, expect, it, vi } from 'vitest';
import { nameFit, readNameBox } from './nameFit';

/** A canvas whose text is 1 px a character in any font it takes; `takes` says which fonts those are. */
function fakeCanvas(takes: (font: string) => boolean = () => true) {
  const measureText = vi.fn((text: string) => ({ width: text.length }));
  let font = '10px sans-serif';
  const g = {
    get font() {
      return font;
    },
    set font(value: string) {
      if (takes(value)) font = value;
    },
    measureText,
  };
  return { canvas: () => ({ getContext: () => g }) as unknown as HTMLCanvasElement, measureText };
}

const box = { width: 100, font: 'normal 400 12px sans-serif' };

describe('whether a name fits its line', () => {
  it.each([
    ['well inside', 10, true],
    // the line's width less the slack for text measured two ways
    ['at the edge of the slack', 98, true],
    ['within the slack of the edge', 99, false],
    ['as wide as the line', 100, false],
    ['longer than the line', 140, false],
  ])('%s (%i px)', (_, width, fits) => {
    const fit = nameFit(box, fakeCanvas().canvas)!;
    expect(fit('x'.repeat(width))).toBe(fits);
  });

  it('measures each name once', () => {
    const { canvas, measureText } = fakeCanvas();
    const fit = nameFit(box, canvas)!;
    for (let i = 0; i < 3; i += 1) for (const name of ['a', 'b']) fit(name);
    expect(measureText).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['without a 2D context', () => ({ getContext: () => null }) as unknown as HTMLCanvasElement],
    [
      'where a canvas cannot be made',
      () => {
        throw new Error('no canvas');
      },
    ],
    ['with a font the canvas refuses', fakeCanvas((font) => font === '10px sans-serif').canvas],
  ])('cannot tell %s, so every name is clipped', (_, canvas) => {
    expect(nameFit(box, canvas)).toBeNull();
  });
});

describe('the room a drawn name has', () => {
  const named = (style: string, width = 158) => {
    const el = document.createElement('div');
    el.setAttribute('style', `font: italic 600 12px serif; letter-spacing: 0px; word-spacing: 0px; text-transform: none; ${style}`);
    document.body.append(el);
    el.getBoundingClientRect = () => ({ width }) as DOMRect;
    return el;
  };

  it('is its width, in its own font', () => {
    expect(readNameBox(named(''))).toEqual({ width: 158, font: 'italic 600 12px serif' });
  });

  it.each([
    ['spaced letters', 'letter-spacing: 1px'],
    ['spaced words', 'word-spacing: 4px'],
    ['changed case', 'text-transform: uppercase'],
  ])('is not known for %s, which text measuring would not see', (_, style) => {
    expect(readNameBox(named(style))).toBeNull();
  });

  it('is not known before the name is laid out', () => {
    expect(readNameBox(named('', 0))).toBeNull();
  });
});
