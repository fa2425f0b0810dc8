import { describe, expect, it } from 'vitest';
import { droppedKind, emptyPress, isDoublePress, isEditableTarget, isSpaceForControl, uploadFits } from './canvasInput';
import { viewEdges } from './runningEdges';

describe('isSpaceForControl', () => {
  const make = (html: string) => {
    const host = document.createElement('div');
    host.innerHTML = html;
    document.body.append(host);
    return host.querySelector('[data-t]')!;
  };
  it.each([
    { name: 'a button the keyboard focused', html: '<button data-t>x</button>', byKeyboard: true, want: true },
    { name: 'a button a pointer press focused', html: '<button data-t>x</button>', byKeyboard: false, want: false },
    { name: 'a switch the keyboard focused', html: '<div role="switch" tabindex="0" data-t></div>', byKeyboard: true, want: true },
    { name: 'a card of the canvas, even by keyboard', html: '<div class="react-flow__node" role="button" tabindex="0" data-t></div>', byKeyboard: true, want: false },
    { name: 'a plain block', html: '<div tabindex="0" data-t></div>', byKeyboard: true, want: false },
    { name: 'anything inside a modal dialog', html: '<div role="dialog" aria-modal="true"><div tabindex="-1" data-t></div></div>', byKeyboard: false, want: true },
  ])('$name: $want', ({ html, byKeyboard, want }) => {
    expect(isSpaceForControl(make(html), byKeyboard)).toBe(want);
  });
  it('takes nothing that is no element', () => {
    expect(isSpaceForControl(window, true)).toBe(false);
    expect(isSpaceForControl(null, true)).toBe(false);
  });
});

describe('isEditableTarget', () => {
  it('accepts text fields and content-editable elements only', () => {
    const editable = document.createElement('div');
    editable.contentEditable = 'true';
    document.body.append(editable);
    expect(isEditableTarget(document.createElement('input'))).toBe(true);
    expect(isEditableTarget(document.createElement('textarea'))).toBe(true);
    expect(isEditableTarget(document.createElement('select'))).toBe(true);
    expect(isEditableTarget(editable)).toBe(true);
    expect(isEditableTarget(document.createElement('button'))).toBe(false);
    expect(isEditableTarget(window)).toBe(false);
    expect(isEditableTarget(null)).toBe(false);
  });
});

describe('droppedKind', () => {
  it.each([
    ['video', 'video'],
    [' video-edit ', 'video-edit'],
    ['', null],
    [null, null],
    ['<img src=x>', null],
    ['constructor', null],
    ['Video', null],
  ])('%j → %j', (raw, want) => {
    expect(droppedKind(raw)).toBe(want);
  });
});

describe('uploadFits', () => {
  it.each([
    ['image', 'image/png', true],
    ['image', 'audio/mpeg', false],
    ['image', '', false],
    ['audio', 'audio/wav', true],
    ['audio', 'image/png', false],
    ['video', 'video/mp4', false],
  ] as const)('%s takes %s: %s', (kind, type, want) => {
    expect(uploadFits(kind, type)).toBe(want);
  });
});

describe('isDoublePress', () => {
  const prev = { time: 1000, x: 100, y: 100 };
  it.each([
    [1400, 105, 105, true],
    [1499, 107, 93, true],
    [1500, 100, 100, false],
    [1600, 100, 100, false],
    [1200, 108, 100, false],
    [1200, 100, 92, false],
  ])('at %i (%i, %i): %s', (now, x, y, want) => {
    expect(isDoublePress(prev, now, x, y)).toBe(want);
  });
  it('never pairs with the empty record', () => {
    expect(isDoublePress(emptyPress, 100, 0, 0)).toBe(false);
  });
});

describe('viewEdges', () => {
  const edges = [
    { id: 'a', source: 'n1', target: 'n2', style: { stroke: '#123456', strokeDasharray: '5 3' } },
    { id: 'b', source: 'n2', target: 'n3' },
  ];
  it('restyles only the running edge and hides everything while edges are hidden', () => {
    const out = viewEdges(edges, 'a', false);
    expect(out[0]).toMatchObject({ type: 'flowing', animated: true, style: { stroke: '#ff4fa3', strokeWidth: 3, strokeDasharray: '5 3' } });
    expect(out[1]).toBe(edges[1]);
    expect(viewEdges(edges, null, false)).toBe(edges);
    expect(viewEdges(edges, 'a', true)).toEqual([]);
  });
});
