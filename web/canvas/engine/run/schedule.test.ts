import { describe, expect, it } from 'vitest';
import { edge } from '../testFixtures';
import { cascadeOrder, dependencyWaves, downstreamSet, inBatches, runAllLowerBound } from './schedule';

const e = (pairs: string) => pairs.split(' ').filter(Boolean).map((p) => edge(p[0], p[2]));

describe('run-all waves', () => {
  it.each([
    ['the diamond and a loner', 'ABCDE', 'A>B A>C B>D C>D', [['A', 'E'], ['B', 'C'], ['D']]],
    ['seven independent nodes', 'ABCDEFG', '', [['A', 'B', 'C', 'D', 'E', 'F', 'G']]],
    ['a cycle below A runs A only', 'ABC', 'A>B B>C C>B', [['A']]],
    ['node-list order inside every wave, whatever order they are reached in', 'BACD', 'B>D A>C', [['B', 'A'], ['C', 'D']]],
    ['a node waits for its slowest upstream', 'ABCD', 'A>B B>C A>D C>D', [['A'], ['B'], ['C'], ['D']]],
    ['edges to missing nodes are ignored', 'AB', 'Z>A A>B', [['A'], ['B']]],
  ])('%s', (_name, ids, edges, waves) => {
    expect(dependencyWaves([...ids], e(edges))).toEqual(waves);
  });

  it('batches of three', () => {
    expect(inBatches([1, 2, 3, 4, 5, 6, 7])).toEqual([[1, 2, 3], [4, 5, 6], [7]]);
  });

  it('the lower bound counts batches per wave', () => {
    expect(runAllLowerBound([['a', 'b', 'c', 'd'], ['e']], 10)).toBe(30);
  });
});

describe('cascade', () => {
  it.each([
    ['a chain below the start', 'A', 'A>B B>C X>B', ['A', 'B', 'C'], ['A', 'B', 'C']],
    ['a diamond runs D after both branches', 'A', 'A>B A>C B>D C>D', ['A', 'B', 'C', 'D'], ['A', 'B', 'C', 'D']],
    ['nodes on a cycle inside the set do not run', 'A', 'A>B B>C C>B', ['A', 'B', 'C'], ['A']],
    ['a start on a cycle runs nothing', 'A', 'A>B B>A', ['A', 'B'], []],
    ['upstream nodes are not in the set', 'B', 'A>B B>C', ['B', 'C'], ['B', 'C']],
  ])('%s', (_name, start, edges, set, order) => {
    const collected = downstreamSet(start, e(edges));
    expect(collected).toEqual(set);
    expect(cascadeOrder(collected, e(edges))).toEqual(order);
  });
});
