import { describe, expect, it } from 'vitest';
import type { Material } from './materials';
import { picturePreloader, picturesAhead } from './picturesAhead';

const at = (i: number, over: Partial<Material> = {}): Material => ({
  id: `m-${i}`,
  name: `素材 ${i}`,
  type: 'image',
  url: `https://p.example/${i}.png`,
  thumbnail: `https://p.example/${i}.png`,
  folderId: null,
  tags: [],
  size: 1,
  createdAt: i,
  ...over,
});
/** 20 rows of 3. */
const materials = Array.from({ length: 60 }, (_, i) => at(i));
const rowsOf = (urls: string[]) => [...new Set(urls.map((u) => Math.floor(Number(/(\d+)\.png$/.exec(u)![1]) / 3)))];

describe('pictures fetched ahead', () => {
  it.each([
    // view rows 8–10, drawn 6–12: rows 13–14 below and 5–4 above, nearest first
    ['both sides, nearest rows first', { startIndex: 8, endIndex: 10 }, 2, [13, 5, 14, 4]],
    ['at the top, only below', { startIndex: 0, endIndex: 2 }, 3, [5, 6, 7]],
    ['at the end, only above', { startIndex: 17, endIndex: 19 }, 3, [14, 13, 12]],
    ['every row drawn: none', { startIndex: 2, endIndex: 17 }, 3, []],
  ])('%s', (_, view, ahead, rows) => {
    const urls = picturesAhead(materials, 3, { ...view, overscan: 2, count: 20 }, ahead);
    expect(rowsOf(urls)).toEqual(rows);
    // every card's picture of those rows, in card order within a row
    expect(urls).toHaveLength(rows.length * 3);
  });

  it('leaves out data addresses, videos and cards without a picture', () => {
    const mixed = [
      at(0, { thumbnail: 'data:image/png;base64,AAAA' }),
      at(1, { type: 'video', thumbnail: '', url: 'https://p.example/1.mp4' }),
      at(2, { type: 'audio', thumbnail: '', url: 'https://p.example/2.mp3' }),
      at(3, { thumbnail: 'asset:00000000-0000-4000-8000-000000000003' }),
      at(4),
      at(5, { thumbnail: 'blob:https://app.example/5' }),
    ];
    expect(picturesAhead(mixed, 6, { startIndex: 0, endIndex: 0, overscan: 0, count: 2 }, 1)).toEqual([]);
    expect(picturesAhead([...materials.slice(0, 6), ...mixed], 6, { startIndex: 0, endIndex: 0, overscan: 0, count: 2 }, 1)).toEqual([
      'https://p.example/4.png',
      'blob:https://app.example/5',
    ]);
  });
});

describe('the picture preloader', () => {
  const preloader = () => {
    const made: HTMLImageElement[] = [];
    const load = picturePreloader(() => {
      const img = document.createElement('img');
      made.push(img);
      return img;
    });
    return { load, made };
  };

  it('fetches each picture once while it is asked for again, decoding off the main thread', () => {
    const { load, made } = preloader();
    load(['a', 'b', 'a']);
    load(['b', 'c']);
    expect(made.map((img) => img.getAttribute('src'))).toEqual(['a', 'b', 'c']);
    expect(made.every((img) => img.decoding === 'async')).toBe(true);
  });

  it('lets go of what it is no longer asked for, and fetches it anew when asked again', () => {
    const { load, made } = preloader();
    load(['a', 'b']);
    load(['c']);
    load(['a']);
    expect(made.map((img) => img.getAttribute('src'))).toEqual(['a', 'b', 'c', 'a']);
  });
});
