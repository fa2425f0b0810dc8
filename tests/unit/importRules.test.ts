import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

/**
 * The interface's rooms and which way their imports run: core and kit stand
 * below every subsystem, the shell above them all, and no files import each
 * other round in a circle (type-only imports included).
 */

const web = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web');

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

const specifiers = /(?:^|\n)\s*(?:import|export)\s+(?:type\s+)?(?:[^'";]*?\sfrom\s+)?['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]\s*\)/g;

function resolveImport(from: string, specifier: string): string | null {
  if (!specifier.startsWith('.')) return null;
  const base = resolve(dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

/** Every source file of the interface with the files it imports. */
function importGraph(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of sources(web)) {
    const text = readFileSync(file, 'utf8');
    const targets = new Set<string>();
    for (const m of text.matchAll(specifiers)) {
      const target = resolveImport(file, m[1] ?? m[2]!);
      if (target && /\.tsx?$/.test(target)) targets.add(target);
    }
    graph.set(file, [...targets]);
  }
  return graph;
}

/** The room of a file: its first folder under web/. */
const room = (file: string) => relative(web, file).split('/')[0]!;
const name = (file: string) => relative(web, file);

/** Groups of files that import each other round in a circle. */
function circles(graph: Map<string, string[]>): string[][] {
  let next = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  const visit = (v: string) => {
    index.set(v, next);
    low.set(v, next);
    next += 1;
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v)!, low.get(w)!));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v)!, index.get(w)!));
      }
    }
    if (low.get(v) === index.get(v)) {
      const group: string[] = [];
      let w: string;
      do {
        w = stack.pop()!;
        onStack.delete(w);
        group.push(name(w));
      } while (w !== v);
      if (group.length > 1) found.push(group.sort());
    }
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return found;
}

describe('the import structure of the interface', () => {
  const graph = importGraph();
  const crossing = (allowed: (from: string, to: string) => boolean) =>
    [...graph].flatMap(([from, targets]) =>
      targets.filter((to) => !allowed(room(from), room(to))).map((to) => `${name(from)} → ${name(to)}`),
    );

  it('core stands on nothing but itself', () => {
    expect(crossing((from, to) => from !== 'core' || to === 'core')).toEqual([]);
  });

  it('the shared interface pieces stand on core only', () => {
    expect(crossing((from, to) => from !== 'kit' || to === 'kit' || to === 'core')).toEqual([]);
  });

  it('nothing imports the shell from below', () => {
    expect(crossing((from, to) => to !== 'shell' || from === 'shell')).toEqual([]);
  });

  it('no files import each other round in a circle, type-only imports included', () => {
    expect(circles(graph)).toEqual([]);
  });

  it('finds a circle where there is one (the check itself)', () => {
    const a = join(web, 'x', 'a.ts');
    const b = join(web, 'x', 'b.ts');
    const c = join(web, 'x', 'c.ts');
    expect(circles(new Map([[a, [b]], [b, [c]], [c, [a]]]))).toEqual([['x/a.ts', 'x/b.ts', 'x/c.ts']]);
    expect(circles(new Map([[a, [b]], [b, [c]], [c, []]]))).toEqual([]);
  });
});
