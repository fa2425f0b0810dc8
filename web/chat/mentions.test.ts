import { describe, expect, it } from 'vitest';
import type { CanvasNode } from '../canvas/engine';
import { closedMention, mentionAfterInput, mentionRows, textAfterPick, withReference, type MentionState } from './mentions';

const node = (id: string, kind: string, label: string, prompt = ''): CanvasNode =>
  ({ id, type: kind, position: { x: 0, y: 0 }, data: { kind, label, prompt, status: 'idle' } }) as unknown as CanvasNode;
const nodes = [node('a', 'image', '图 1', '一只猫'), node('b', 'text', '', 'Opening Line'), node('c', 'video', '片头')];

describe('mention list', () => {
  it('follows the typing: opens at a trailing "@", filters by what follows, closes on a line feed or a second "@" elsewhere', () => {
    const steps: Array<[string, Partial<MentionState>]> = [
      ['看@', { open: true, start: 1, query: '' }],
      ['看@图', { open: true, start: 1, query: '图' }],
      ['看@图 1', { open: true, start: 1, query: '图 1' }],
      ['看@图 1@', { open: true, start: 5, query: '' }], // a new mention starts at the new "@"
      ['看@图 1@x', { open: true, start: 5, query: 'x' }],
      ['看@图 1@x\n', { open: false, start: -1 }],
      ['看@图 1@x\ny', { open: false, start: -1 }],
    ];
    let state = closedMention;
    for (const [text, expected] of steps) {
      state = mentionAfterInput(state, text, () => nodes);
      expect(state, text).toMatchObject(expected);
    }
  });

  it('closes when the "@" it started at is gone', () => {
    const open = mentionAfterInput(closedMention, 'ab@', () => nodes);
    expect(mentionAfterInput(open, 'ab', () => nodes).open).toBe(false);
    expect(mentionAfterInput(open, 'a', () => nodes).open).toBe(false);
  });

  it.each([
    ['', ['a', 'b', 'c']],
    ['图片', ['a']], // the kind's label
    ['文本', ['b']],
    ['猫', ['a']],
    ['opening', ['b']],
    ['视频', ['c']],
    ['无', []],
  ])('query %j shows %j', (query, ids) => {
    expect(mentionRows(nodes, query).map((n) => n.id)).toEqual(ids);
  });

  it('shows at most 20 rows, in canvas order', () => {
    const many = Array.from({ length: 25 }, (_, i) => node(`n${i}`, 'text', `节点${i}`));
    expect(mentionRows(many, '').map((n) => n.id)).toEqual(many.slice(0, 20).map((n) => n.id));
  });

  it('a pick replaces what was typed after the "@"; the same node is referenced once', () => {
    expect(textAfterPick('看@图 1', 1, '图 1')).toBe('看@图 1 ');
    const ref = { id: 'a', label: '图 1', kind: 'image' as const };
    expect(withReference(withReference([], ref), ref)).toEqual([ref]);
  });
});
