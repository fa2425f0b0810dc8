import { render } from '@testing-library/react';
import { FolderInput, Plus, Trash2 } from 'lucide-react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const load = async () => {
  vi.resetModules();
  return import('./cardIcons');
};

const paths = (root: ParentNode) => [...root.querySelectorAll('path')].map((p) => p.getAttribute('d'));

describe('an icon as a picture', () => {
  it.each([
    ['move', FolderInput, '#8a8a8a'],
    ['delete', Trash2, '#ef4444'],
    ['add', Plus, 'rgb(196, 181, 253)'],
  ] as const)('%s: the icon set’s own drawing, stroked in the colour given', async (_, Icon, colour) => {
    const { iconPicture, iconSvg } = await load();
    const inline = render(<Icon />).container;
    const svg = new DOMParser().parseFromString(iconSvg(Icon, colour), 'image/svg+xml').documentElement;
    expect(svg.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect(svg.getAttribute('stroke')).toBe(colour);
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(paths(svg)).toEqual(paths(inline));
    expect(paths(svg).length).toBeGreaterThan(1);
    const picture = iconPicture(Icon, colour);
    expect(picture.startsWith('url("data:image/svg+xml,%3Csvg')).toBe(true);
    expect(decodeURIComponent(picture.slice('url("data:image/svg+xml,'.length, -2))).toBe(iconSvg(Icon, colour));
  });
});

describe('loading the cards’ icons', () => {
  const colours = { '--lib-icon': '#8a8a8a', '--lib-icon-hover': '#ffffff', '--lib-icon-danger': '#ef4444', '--lib-icon-add': '#c4b5fd' };
  let root: HTMLElement;
  let decodes: { resolve(): void; reject(e: Error): void }[];

  beforeEach(() => {
    root = document.createElement('div');
    for (const [k, v] of Object.entries(colours)) root.style.setProperty(k, v);
    document.body.append(root);
    decodes = [];
    vi.spyOn(HTMLImageElement.prototype, 'decode').mockImplementation(() => new Promise<void>((resolve, reject) => decodes.push({ resolve, reject })));
  });
  afterEach(() => {
    root.remove();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it('hands the stylesheet a picture for each button and state, in the colours set there, and settles once all are decoded', async () => {
    const { cardIconPictures, iconPicture, loadCardIcons } = await load();
    let settled = false;
    const loading = loadCardIcons(root).then(() => (settled = true));
    for (const [name, Icon, colour] of cardIconPictures) expect(root.style.getPropertyValue(name)).toBe(iconPicture(Icon, colours[colour as keyof typeof colours]));
    expect(cardIconPictures.map(([name]) => name)).toEqual(['--lib-move-icon', '--lib-move-icon-hover', '--lib-delete-icon', '--lib-delete-icon-hover', '--lib-add-icon']);
    expect(decodes).toHaveLength(5);
    // one that cannot be decoded does not hold the page back; the others are waited for
    decodes[0]!.reject(new Error('cannot decode'));
    for (const d of decodes.slice(1, 4)) d.resolve();
    await Promise.resolve();
    await Promise.resolve();
    expect(settled).toBe(false);
    decodes[4]!.resolve();
    await loading;
    expect(settled).toBe(true);
    // once per page
    expect(loadCardIcons(root)).toBe(loadCardIcons(root));
    expect(decodes).toHaveLength(5);
  });

  it('does not wait past its bound for pictures that never decode', async () => {
    vi.useFakeTimers();
    const { ICON_WAIT_MS, loadCardIcons } = await load();
    let settled = false;
    void loadCardIcons(root).then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(ICON_WAIT_MS - 1);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(settled).toBe(true);
  });
});

describe('the icons as bitmaps', () => {
  const colours = { '--lib-icon': '#8a8a8a', '--lib-icon-hover': '#ffffff', '--lib-icon-danger': '#ef4444', '--lib-icon-add': '#c4b5fd' };
  let root: HTMLElement;
  let vectorDecodes: (() => void)[];
  let bitmapDecodes: { src: string; resolve(): void; reject(e: Error): void }[];
  /** The sides of the bitmaps drawn, and whether drawing fails. */
  let drawn: number[];
  let canvasWorks: boolean;
  let ratio: number;
  let ratioQueries: { query: string; change(): void }[];

  beforeEach(() => {
    root = document.createElement('div');
    for (const [k, v] of Object.entries(colours)) root.style.setProperty(k, v);
    document.body.append(root);
    vectorDecodes = [];
    bitmapDecodes = [];
    drawn = [];
    canvasWorks = true;
    ratio = 2;
    ratioQueries = [];
    vi.spyOn(HTMLImageElement.prototype, 'decode').mockImplementation(function (this: HTMLImageElement) {
      const src = this.src;
      return new Promise<void>((resolve, reject) => {
        if (src.startsWith('data:image/png')) bitmapDecodes.push({ src, resolve, reject });
        else vectorDecodes.push(resolve);
      });
    });
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
      if (!canvasWorks) return null;
      return { drawImage: () => drawn.push(this.width) } as unknown as CanvasRenderingContext2D;
    });
    vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockImplementation(function (this: HTMLCanvasElement) {
      return `data:image/png;base64,side${this.width}x${this.height}`;
    });
    vi.spyOn(window, 'devicePixelRatio', 'get').mockImplementation(() => ratio);
    vi.spyOn(window, 'matchMedia').mockImplementation((query: string) => {
      const entry = { query, change: () => undefined as void };
      ratioQueries.push(entry);
      return {
        matches: true,
        media: query,
        addEventListener: (_: string, listener: () => void) => (entry.change = listener),
        removeEventListener: () => undefined,
      } as unknown as MediaQueryList;
    });
  });
  afterEach(() => {
    root.remove();
    vi.restoreAllMocks();
  });

  const shown = () => Object.fromEntries(['--lib-move-icon', '--lib-add-icon'].map((name) => [name, root.style.getPropertyValue(name)]));
  const settle = async () => {
    for (let i = 0; i < 6; i += 1) await Promise.resolve();
  };

  it('each icon is drawn at its size and the pixel ratio once its vector decodes, and shown once the bitmap decodes', async () => {
    const { loadCardIcons } = await load();
    let settled = false;
    const loading = loadCardIcons(root).then(() => (settled = true));
    const vectors = shown();
    expect(vectors['--lib-move-icon']).toMatch(/^url\("data:image\/svg\+xml,/);
    for (const d of vectorDecodes) d();
    await settle();
    // 13 px at 2× and 11 px at 2×
    expect([...drawn].sort()).toEqual([22, 26, 26, 26, 26]);
    // until the bitmaps decode the vectors stay, and the page waits
    expect(shown()).toEqual(vectors);
    expect(settled).toBe(false);
    for (const d of bitmapDecodes) d.resolve();
    await loading;
    expect(shown()).toEqual({ '--lib-move-icon': 'url("data:image/png;base64,side26x26")', '--lib-add-icon': 'url("data:image/png;base64,side22x22")' });
  });

  it.each([
    ['the icon would not cover whole screen pixels (1.5×)', 1.5, true, false],
    ['the canvas cannot draw', 2, false, false],
    ['the bitmap does not decode', 2, true, true],
  ] as const)('the vector stays where %s', async (_, at, works, failDecode) => {
    ratio = at;
    canvasWorks = works;
    const { loadCardIcons } = await load();
    const loading = loadCardIcons(root);
    const vectors = shown();
    for (const d of vectorDecodes) d();
    await settle();
    for (const d of bitmapDecodes) (failDecode ? d.reject(new Error('no')) : d.resolve());
    await loading;
    expect(shown()).toEqual(vectors);
    expect(bitmapDecodes.length).toBe(failDecode ? 5 : 0);
  });

  it('a change of pixel ratio draws the bitmaps again, or goes back to the vectors; a later change stands over an earlier one', async () => {
    const { loadCardIcons } = await load();
    const loading = loadCardIcons(root);
    const vectors = shown();
    for (const d of vectorDecodes) d();
    await settle();
    for (const d of bitmapDecodes.splice(0)) d.resolve();
    await loading;
    expect(ratioQueries.map((q) => q.query)).toEqual(['(resolution: 2dppx)']);

    // to 1×: new bitmaps, not yet decoded, then to 1.5× before they are
    ratio = 1;
    ratioQueries.at(-1)!.change();
    await settle();
    expect(ratioQueries.at(-1)!.query).toBe('(resolution: 1dppx)');
    const late = bitmapDecodes.splice(0);
    expect(late.map((d) => d.src)).toContain('data:image/png;base64,side13x13');
    ratio = 1.5;
    ratioQueries.at(-1)!.change();
    await settle();
    expect(shown()).toEqual(vectors);
    // the 1× bitmaps decoding late do not come back over the vectors
    for (const d of late) d.resolve();
    await settle();
    expect(shown()).toEqual(vectors);

    ratio = 1;
    ratioQueries.at(-1)!.change();
    await settle();
    for (const d of bitmapDecodes.splice(0)) d.resolve();
    await settle();
    expect(shown()).toEqual({ '--lib-move-icon': 'url("data:image/png;base64,side13x13")', '--lib-add-icon': 'url("data:image/png;base64,side11x11")' });
  });
});
