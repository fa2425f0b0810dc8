import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { bridgeCommands } from './types';

/** The bridge commands the interface calls against what the desktop host registers and permits. */

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const quoted = (text: string) => new Set([...text.matchAll(/"([a-z_]+(?:\.[a-z_]+)?)"/g)].map((m) => m[1]!));

function hostSources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return hostSources(path);
    return name.endsWith('.cpp') && !name.endsWith('_test.cpp') ? [path] : [];
  });
}

describe('the bridge commands the interface calls', () => {
  const permitted = quoted(readFileSync(join(repo, 'config', 'app_config.cpp'), 'utf8'));
  const named = new Set(hostSources(join(repo, 'host', 'core')).flatMap((file) => [...quoted(readFileSync(file, 'utf8'))]));

  it('are each named once', () => {
    expect(new Set(bridgeCommands).size).toBe(bridgeCommands.length);
  });

  it('are named by the host, and each service command is one the window may call', () => {
    expect(bridgeCommands.filter((name) => !named.has(name))).toEqual([]);
    expect(bridgeCommands.filter((name) => name.includes('.') && !permitted.has(name))).toEqual([]);
  });
});
