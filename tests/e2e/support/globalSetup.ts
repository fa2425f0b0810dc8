import { rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Server } from 'node:http';
// The same server `./quill run` uses without a display, with the host's fallback.
import { startServer } from '../../../scripts/serve.mjs';
import { entryBundle } from '../../../bench/lib/barePage.mjs';

const dist = process.env.QM_DIST ?? fileURLToPath(new URL('../../../dist', import.meta.url));

export default async function globalSetup() {
  const server = (await startServer({ root: dist, port: 0 })) as Server;
  const address = server.address();
  if (!address || typeof address === 'string') throw new Error('static server did not start');
  process.env.QM_BASE_URL = `http://127.0.0.1:${address.port}`;

  // Pieces whose host page is built elsewhere are tested on a page of their own.
  const harnessRoot = await entryBundle('qm-harness-', 'tests/e2e/harness/main.tsx');
  const harness = (await startServer({ root: harnessRoot, port: 0 })) as Server;
  const harnessAddress = harness.address();
  if (!harnessAddress || typeof harnessAddress === 'string') throw new Error('harness server did not start');
  process.env.QM_HARNESS_URL = `http://127.0.0.1:${harnessAddress.port}`;

  return async () => {
    await new Promise<void>((done) => server.close(() => done()));
    await new Promise<void>((done) => harness.close(() => done()));
    rmSync(harnessRoot, { recursive: true, force: true });
  };
}
