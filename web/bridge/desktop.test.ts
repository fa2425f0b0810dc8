import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  closeWindow,
  minimizeWindow,
  nextInstallProgress,
  toggleMaximizeWindow,
  UNEXPECTED_UPDATE_ANSWER,
  updateCheckResultOf,
  type InstallProgress,
} from './desktop';
import type { DownloadEvent } from './updater';

const started = (contentLength?: number): DownloadEvent => ({
  event: 'Started',
  data: contentLength === undefined ? {} : { contentLength },
});
const chunk = (chunkLength: number): DownloadEvent => ({ event: 'Progress', data: { chunkLength } });
const finished: DownloadEvent = { event: 'Finished' };

function run(events: DownloadEvent[]): InstallProgress[] {
  const state = { downloaded: 0, total: 0 };
  return events.map((e) => nextInstallProgress(state, e));
}

describe('install progress', () => {
  it.each([
    {
      name: 'announced size',
      events: [started(200), chunk(50), chunk(101), chunk(49), finished],
      want: [
        { percent: 0, downloaded: 0, total: 200 },
        { percent: 25, downloaded: 50, total: 200 },
        { percent: 76, downloaded: 151, total: 200 },
        { percent: 100, downloaded: 200, total: 200 },
        { percent: 100, downloaded: 200, total: 200 },
      ],
    },
    {
      name: 'size not announced',
      events: [started(), chunk(10), finished],
      want: [
        { percent: null, downloaded: 0, total: 0 },
        { percent: null, downloaded: 10, total: 0 },
        { percent: 100, downloaded: 10, total: 0 },
      ],
    },
    {
      name: 'chunks beyond the announced size',
      events: [started(10), chunk(8), chunk(8)],
      want: [
        { percent: 0, downloaded: 0, total: 10 },
        { percent: 80, downloaded: 8, total: 10 },
        { percent: 100, downloaded: 16, total: 10 },
      ],
    },
  ])('$name', ({ events, want }) => {
    expect(run(events)).toEqual(want);
  });
});

describe('update check answer', () => {
  const meta = { rid: 4, currentVersion: '1.0.0', version: '1.2.0', date: null, body: '修复', rawJson: {} };
  const failed = { kind: 'error', message: UNEXPECTED_UPDATE_ANSWER };
  it.each<[string, unknown, object]>([
    ['no update', null, { kind: 'latest', current: '1.0.0' }],
    ['an update with its version', meta, { kind: 'available', current: '1.0.0', version: '1.2.0', notes: '修复', update: meta }],
    ['an update without notes', { ...meta, body: null }, { kind: 'available', current: '1.0.0', version: '1.2.0', update: { ...meta, body: null } }],
    ['an empty object', {}, failed],
    ['a version that is not a text', { ...meta, version: 12 }, failed],
    ['an empty version', { ...meta, version: '  ' }, failed],
    ['a text', 'available', failed],
    ['a list', [meta], failed],
    ['true', true, failed],
  ])('%s', async (_name, answer, expected) => {
    expect(await updateCheckResultOf(answer, async () => '1.0.0')).toEqual(expected);
  });
});

describe('window commands', () => {
  afterEach(() => {
    delete (window as { desktopBridge?: unknown }).desktopBridge;
  });

  it('reach the host one at a time, in the order they were given, a refused one included', async () => {
    const sent: string[] = [];
    const answers: Array<(refused: boolean) => void> = [];
    const invoke = vi.fn((cmd: string) => {
      sent.push(cmd);
      return new Promise((resolve, reject) => answers.push((refused) => (refused ? reject('window not found') : resolve(null))));
    });
    (window as { desktopBridge?: unknown }).desktopBridge = { invoke };

    const done = Promise.all([minimizeWindow(), toggleMaximizeWindow(), closeWindow()]);
    await vi.waitFor(() => expect(sent).toEqual(['window.minimize']));
    answers[0]!(true);
    await vi.waitFor(() => expect(sent).toEqual(['window.minimize', 'window.toggle_maximize']));
    answers[1]!(false);
    await vi.waitFor(() => expect(sent).toEqual(['window.minimize', 'window.toggle_maximize', 'window.close']));
    answers[2]!(false);
    await done;
  });
});
