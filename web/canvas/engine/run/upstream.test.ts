import { describe, expect, it } from 'vitest';
import { edge, node } from '../testFixtures';
import { buildUpstreamContext, fullPrompt, upstreamFieldPatch } from './upstream';

const long = 'x'.repeat(5_000);
const httpImage = 'https://cdn.example/a.png';

describe('upstream context', () => {
  it.each([
    ['no upstream', [], [], ''],
    [
      'two text sources in edge order, a blank line between them',
      [node('a', { result: 'A 的结果' }), node('b', { label: '', result: 'B 的结果' })],
      [edge('b', 't'), edge('a', 't')],
      '【上游 text 输出】\nB 的结果\n\n【上游 a 输出】\nA 的结果',
    ],
    ['a source without result is skipped', [node('a', {})], [edge('a', 't')], ''],
    ['a long text is cut at 4,000', [node('a', { result: long })], [edge('a', 't')], `【上游 a 输出】\n${'x'.repeat(4000)}\n…（已截断）`],
    ['exactly 4,000 is kept whole', [node('a', { result: 'y'.repeat(4000) })], [edge('a', 't')], `【上游 a 输出】\n${'y'.repeat(4000)}`],
    ['a binary text result', [node('a', { result: 'data:text/plain;base64,AA' })], [edge('a', 't')], '【上游 a 输出】\n（内容为二进制附件，已省略）'],
    ['an http picture is quoted', [node('i', { kind: 'image', result: httpImage })], [edge('i', 't')], `【上游引用 image】${httpImage}`],
    [
      'a data picture is passed as an attachment',
      [node('i', { kind: 'image', result: 'data:image/png;base64,AAAA' })],
      [edge('i', 't')],
      '【上游引用 image】已作为输入附件传给模型',
    ],
    [
      'an address over 800 characters is not quoted',
      [node('v', { kind: 'video', result: `HTTPS://x/${'a'.repeat(800)}` })],
      [edge('v', 't')],
      '【上游引用 video】已作为输入附件传给模型',
    ],
    ['a missing source is skipped; a source named twice counts twice', [node('a', { result: 'r' })], [edge('gone', 't'), edge('a', 't'), edge('a', 't', { id: 'second' })], '【上游 a 输出】\nr\n\n【上游 a 输出】\nr'],
  ] as const)('%s', (_name, sources, edges, expected) => {
    const nodes = [...sources, node('t', {})];
    expect(buildUpstreamContext(nodes, [...edges], 't')).toBe(expected);
  });

  it.each([
    ['context and own prompt', 'CTX', 'own', 'CTX\n\n———\n\nown'],
    ['context without own prompt', 'CTX', '', 'CTX\n\n———\n\n'],
    ['own prompt alone', '', 'own', 'own'],
    ['nothing at all', '', '', '请继续生成'],
  ])('full prompt: %s', (_name, context, own, expected) => {
    expect(fullPrompt(context, own)).toBe(expected);
  });
});

describe('upstream field patch', () => {
  const img = (id: string, result: string) => node(id, { kind: 'image', result });
  it.each([
    ['image into video fills sref and first frame', 'video', [img('i', httpImage)], { sref: httpImage, thumbnailUrl: httpImage, dependsOn: ['i'] }],
    ['image into image fills sref', 'image', [img('i', httpImage)], { sref: httpImage, dependsOn: ['i'] }],
    ['a later image wins', 'video', [img('i', 'https://a'), img('j', 'https://b')], { sref: 'https://b', thumbnailUrl: 'https://b', dependsOn: ['i', 'j'] }],
    ['text into audio fills the script', 'audio', [node('s', { kind: 'script', result: '台词' })], { scriptText: '台词', dependsOn: ['s'] }],
    ['text into video only records the dependency', 'video', [node('a', { result: 't' })], { dependsOn: ['a'] }],
    ['sources without result are not dependencies', 'text', [node('a', {})], { dependsOn: [] }],
  ] as const)('%s', (_name, kind, sources, expected) => {
    const nodes = [...sources, node('t', { kind })];
    const edges = sources.map((s) => edge(s.id, 't'));
    expect(upstreamFieldPatch(nodes, edges, 't')).toEqual(expected);
  });

  it('an unknown node gets an empty patch', () => {
    expect(upstreamFieldPatch([], [], 'nope')).toEqual({});
  });
});
