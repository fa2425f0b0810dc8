import { afterAll, beforeAll, beforeEach } from 'vitest';
import { startFakeAi, type FakeAiServer } from '../../tests/fake-ai/server';
import { initBlobRefCache } from './mediaStore';
import { initRunningTaskRegistry } from './taskRegistry';

/**
 * Runs the fake AI endpoint for the tests of one file. Before each test its
 * recordings and scripts are cleared, the running-task registry and the media
 * cache are new, and `pointAt(baseUrl)` sets the settings the test starts
 * with. The returned handle forwards to the running server.
 */
export function useFakeAiEndpoint(pointAt: (baseUrl: string) => void): FakeAiServer {
  let server: FakeAiServer | null = null;
  beforeAll(async () => {
    server = await startFakeAi();
  });
  afterAll(async () => {
    await server?.close();
  });
  beforeEach(() => {
    server!.reset();
    initRunningTaskRegistry();
    initBlobRefCache();
    pointAt(server!.baseUrl);
  });
  const running = (): FakeAiServer => {
    if (!server) throw new Error('the fake AI endpoint is not running');
    return server;
  };
  return new Proxy({} as FakeAiServer, {
    get(_, name) {
      const value = Reflect.get(running(), name) as unknown;
      return typeof value === 'function' ? value.bind(server) : value;
    },
    set: (_, name, value) => Reflect.set(running(), name, value),
  });
}
