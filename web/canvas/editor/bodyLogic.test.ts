import { describe, expect, it } from 'vitest';
import { bodyState, shotCells, tableView } from './bodyLogic';

describe('bodyState', () => {
  it.each([
    [{ status: 'error', error: 'boom' }, 'error'],
    [{ status: 'error', error: '' }, 'empty'],
    [{ status: 'generating', result: 'old' }, 'running'],
    [{ status: 'done', result: 'x' }, 'result'],
    [{ status: 'done', result: '' }, 'empty'],
    [{ status: 'idle', result: 'x' }, 'empty'],
    [{ status: 'waiting' }, 'empty'],
    [{ status: 'retrying' }, 'empty'],
  ] as const)('%j → %s', (data, want) => {
    expect(bodyState(data as never)).toBe(want);
  });
});

describe('shotCells', () => {
  it('fills up to six cells with placeholders', () => {
    const cells = shotCells('镜头1：远景\n镜头2：近景');
    expect(cells.map((c) => c.badge)).toEqual(['S1', 'S2', 'S3', 'S4', 'S5', 'S6']);
    expect(cells.slice(0, 2).map((c) => c.description)).toEqual(['远景', '近景']);
    expect(cells[2].description).toBe('（待补充）');
    expect(cells[5].description).toBe('（待补充）');
  });

  it.each([
    ['Shot #12 - close-up', 'S12', 'close-up'],
    ['12岁的少年登场', 'S12', '12岁的少年登场'],
    ['镜 3、 夜景', 'S3', '夜景'],
    ['SHOT 4. wide', 'S4', 'wide'],
    ['no marker here', 'S1', 'no marker here'],
    ['123 three digits', 'S1', '123 three digits'],
  ])('%s → %s / %s', (line, badge, description) => {
    expect(shotCells(line)[0]).toEqual({ badge, description });
  });

  it('keeps only the first six of nine lines and cuts descriptions at 80 characters', () => {
    const lines = Array.from({ length: 9 }, (_, i) => `镜头${i + 1}：${'长'.repeat(100)}`);
    const cells = shotCells(lines.join('\n'));
    expect(cells).toHaveLength(6);
    expect(cells[5].badge).toBe('S6');
    expect(cells[0].description).toHaveLength(80);
  });
});

describe('tableView', () => {
  it('reads a pipe table with its separator row', () => {
    expect(tableView('| a | b |\n|---|---|\n| 1 | 2 |')).toEqual({ header: ['a', 'b'], rows: [['1', '2']], plain: [] });
  });

  it('cuts rows to the header width and pads short rows', () => {
    expect(tableView('a,b\n1,2,3\nx')).toEqual({ header: ['a', 'b'], rows: [['1', '2']], plain: [] });
    expect(tableView('a\tb\tc\n1\t2')).toEqual({ header: ['a', 'b', 'c'], rows: [['1', '2', '']], plain: [] });
  });

  it('keeps empty inner cells', () => {
    expect(tableView('x | | y\n1 | 2 | 3').header).toEqual(['x', '', 'y']);
  });

  it('draws plain lines when nothing is table-like, or only one line is', () => {
    const prose = Array.from({ length: 15 }, (_, i) => `第 ${i} 句`).join('\n\n');
    expect(tableView(prose)).toEqual({ header: [], rows: [], plain: Array.from({ length: 12 }, (_, i) => `第 ${i} 句`) });
    const one = tableView('名称  数量\n一些说明');
    expect(one.header).toEqual(['名称', '数量']);
    expect(one.plain).toEqual(['名称  数量', '一些说明']);
  });
});
