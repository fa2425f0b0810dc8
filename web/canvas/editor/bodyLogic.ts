/** What the node bodies derive from a node's data: the body state, director shot cells, table rows. */
import type { NodeData } from '../engine';

export type BodyState = 'error' | 'running' | 'result' | 'empty';

export function bodyState(data: Pick<NodeData, 'status' | 'error' | 'result'>): BodyState {
  if (data.status === 'error' && data.error) return 'error';
  if (data.status === 'generating') return 'running';
  if (data.status === 'done' && data.result) return 'result';
  return 'empty';
}

export interface ShotCell {
  badge: string;
  description: string;
}

// A shot marker: optional "镜头" / "Shot" / "镜", blanks, one optional "#", then one or two digits.
const shotMarker = /^(?:镜头|shot|镜)?\s*#?\s*(\d{1,2})(?!\d)/i;
const separatorRun = /^[.、:：\s-]+/;

/** Six shot cells of a director node's result. */
export function shotCells(result: string): ShotCell[] {
  const lines = result
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l.length > 0);
  const cells: ShotCell[] = [];
  for (let u = 0; u < 6; u += 1) {
    const line = lines[u] ?? `镜头 ${u + 1}：（待补充）`;
    const m = shotMarker.exec(line);
    const badge = `S${m ? Number(m[1]) : u + 1}`;
    let description = '';
    if (m) {
      const rest = line.slice(m[0].length);
      const sep = separatorRun.exec(rest);
      if (sep) description = rest.slice(sep[0].length).slice(0, 80);
    }
    if (!description) description = line.slice(0, 80);
    cells.push({ badge, description });
  }
  return cells;
}

export interface TableView {
  /** Header cells, empty when there is no header row. */
  header: string[];
  /** Body rows, each exactly as wide as the header. */
  rows: string[][];
  /** Lines drawn one per row when there are no body rows. */
  plain: string[];
}

const separatorCell = /^[-:—=]{2,}$/;

function cellsOf(line: string): string[] {
  if (line.includes('|')) {
    const parts = line.split('|').map((p) => p.trim());
    if (parts.length && parts[0] === '') parts.shift();
    if (parts.length && parts[parts.length - 1] === '') parts.pop();
    return parts;
  }
  return line
    .split(/\t|,| {2,}/)
    .map((p) => p.trim())
    .filter((p) => p.length > 0);
}

/** The table a table node draws from its result text. */
export function tableView(result: string): TableView {
  const lines = result.split(/\r?\n/).filter((l) => l.trim().length > 0);
  const kept = lines.map(cellsOf).filter((cells) => cells.length > 1 && !cells.every((c) => separatorCell.test(c)));
  const header = kept[0] ?? [];
  const body = kept.slice(1);
  if (body.length === 0) return { header, rows: [], plain: lines.slice(0, 12) };
  return { header, rows: body.map((r) => header.map((_, i) => r[i] ?? '')), plain: [] };
}
