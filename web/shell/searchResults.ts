import { sidebarNavItems, texts, type NavItem } from './catalogue';
import type { ProjectEntry } from '../core/projectSeam';

export const SEARCH_RESULT_CAP = 12;

export interface SearchResult {
  key: string;
  label: string;
  path: string;
  hint: string;
}

/**
 * The palette's results for a query: matching pages first, then matching
 * project entries in tree order, at most 12. An empty query matches all.
 */
export function searchResults(
  query: string,
  entries: readonly ProjectEntry[],
  pages: readonly NavItem[] = sidebarNavItems,
): SearchResult[] {
  const q = query.trim().toLowerCase();
  const hit = (label: string) => label.toLowerCase().includes(q);
  const results: SearchResult[] = [];
  for (const p of pages) {
    if (hit(p.label)) results.push({ key: `page:${p.path}`, label: p.label, path: p.path, hint: texts.hintPage });
  }
  entries.forEach((e, i) => {
    if (hit(e.label)) results.push({ key: `entry:${i}:${e.path}`, label: e.label, path: e.path, hint: texts.hintProject });
  });
  return results.slice(0, SEARCH_RESULT_CAP);
}
