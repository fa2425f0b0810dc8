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
