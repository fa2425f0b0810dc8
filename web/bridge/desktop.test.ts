import { describe, expect, it } from 'vitest';
import { nextInstallProgress, type InstallProgress } from './desktop';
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
