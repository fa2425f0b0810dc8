import { fileURLToPath } from 'node:url';
import type { Server } from 'node:http';
// The same server `./quill run` uses without a display, with the host's fallback.
import { startServer } from '../../../scripts/serve.mjs';

const dist = process.env.QM_DIST ?? fileURLToPath(new URL('../../../dist', import.meta.url));

export default async function globalSetup() {
  const server = (await startServer({ root: dist, port: 0 })) as Server;
  const address = server.address();
  if (!address || typeof address === 'string') throw new Error('static server did not start');
  process.env.QM_BASE_URL = `http://127.0.0.1:${address.port}`;
  return async () => {
    await new Promise<void>((done) => server.close(() => done()));
  };
}
