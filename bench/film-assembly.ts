/**
 * Film assembly in headless chromium: six finished one-second clips (made
 * with ffmpeg, served by the fake endpoint) assembled from the task centre,
 * from the press on the film button until the film is offered as a download,
 * side by side with the sum of the clips' durations, which is the bound of
 * recording while playing (goal: at most 1.2 times). The film is decoded and
 * its frames counted.
 *
 * Each round notes where the time went (loading, playing, the gaps between
 * clips, the recorder's stop). With QM_DIST_BEFORE naming an earlier build,
 * the two builds take turns round by round and both figures are printed.
 *
 * Needs the built interface (QM_DIST or ./dist); `./quill bench` builds it first.
 */
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';
import { chromiumLaunchOptions } from '../scripts/chromium.mjs';
import { startServer } from '../scripts/serve.mjs';
import { colourRuns, makeClip, probeFilm, type ClipColour } from '../tests/fake-ai/clips';
import { startFakeAi } from '../tests/fake-ai/server';

const repo = fileURLToPath(new URL('..', import.meta.url));
const dist = process.env.QM_DIST ?? join(repo, 'dist');
// An earlier build to compare with, round by round (for example one built from main).
const before = process.env.QM_DIST_BEFORE;
const builds = [{ name: 'this build', dist }, ...(before ? [{ name: 'earlier build', dist: before }] : [])];
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS ?? 2);
const colours: ClipColour[] = ['red', 'green', 'blue', 'yellow', 'magenta', 'cyan'];
const CLIP_SECONDS = 1;

for (const build of builds) {
  if (!existsSync(join(build.dist, 'index.html'))) {
    console.error(`film-assembly: no built interface in ${build.dist} (run ./quill bench or npx vite build)`);
    process.exit(1);
  }
}

type Mark = [number, string];

/**
 * Runs in the page: notes when the film button is pressed, what each clip's
 * video element reports, what the recorder does and when the film is offered.
 */
function markPhases(): void {
  const marks: Mark[] = [];
  (window as unknown as { __marks: Mark[] }).__marks = marks;
  const mark = (what: string) => marks.push([performance.now(), what]);
  document.addEventListener(
    'click',
    (e) => {
      if (!(e.target instanceof HTMLAnchorElement && e.target.download)) mark('click');
    },
    { capture: true },
  );
  let clips = 0;
  const create = document.createElement.bind(document);
  document.createElement = ((tag: string, options?: ElementCreationOptions) => {
    const el = create(tag, options);
    if (tag === 'video') {
      const n = ++clips;
      for (const type of ['loadstart', 'loadedmetadata', 'canplay', 'canplaythrough', 'playing', 'ended', 'seeked', 'waiting']) {
        el.addEventListener(type, () => mark(`video${n} ${type}`));
      }
    }
    return el;
  }) as typeof document.createElement;
  const src = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'src')!;
  Object.defineProperty(HTMLMediaElement.prototype, 'src', {
    ...src,
    set(this: HTMLMediaElement, url: string) {
      mark('src');
      src.set!.call(this, url);
    },
  });
  const Real = MediaRecorder;
  class Watched extends Real {
    constructor(stream: MediaStream, options?: MediaRecorderOptions) {
      super(stream, options);
      this.addEventListener('dataavailable', (e) => mark(`data ${e.data.size}`));
      this.addEventListener('stop', () => mark('recorder stopped'));
    }
    override start(slice?: number) {
      mark('recorder start');
      super.start(slice);
    }
    override stop() {
      mark('recorder stop');
      super.stop();
    }
  }
  (window as unknown as { MediaRecorder: typeof MediaRecorder }).MediaRecorder = Watched;
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function (this: HTMLAnchorElement) {
    if (this.download) mark('offered');
    click.call(this);
  };
}

/**
 * Where the time of one round went, from the press on the film button (the
 * last click): loading the clips, the first picture, the clips' playing and
 * the gaps between them, the recorder's stop and the offer of the file.
 */
function phases(marks: Mark[]): string {
  const clicks = marks.filter((m) => m[1] === 'click');
  const press = clicks[clicks.length - 1]?.[0] ?? 0;
  const after = marks.filter((m) => m[0] >= press);
  const at = (what: RegExp) => after.find((m) => what.test(m[1]))?.[0] ?? NaN;
  // Each clip's first start of playing and its end, in film order.
  const played: number[] = [];
  const ended: number[] = [];
  const seen = new Set<string>();
  let restarts = 0;
  for (const [t, what] of after) {
    const event = what.split(' ')[1];
    if (event !== 'playing' && event !== 'ended') continue;
    if (seen.has(what)) {
      // Played on after running dry.
      if (event === 'playing') restarts += 1;
      continue;
    }
    seen.add(what);
    (event === 'playing' ? played : ended).push(t);
  }
  let playing = 0;
  let gaps = 0;
  for (let i = 0; i < played.length; i++) {
    if (ended[i] !== undefined) playing += ended[i]! - played[i]!;
    if (i > 0) gaps += played[i]! - ended[i - 1]!;
  }
  const s = (ms: number) => (ms / 1000).toFixed(2);
  const recStart = at(/^recorder start$/);
  const lastEnd = Math.min(ended[ended.length - 1] ?? NaN, at(/^recorder stop$/));
  return [
    `before loading ${s(at(/^src$/) - press)} (+${s(at(/ loadstart$/) - at(/^src$/))})`,
    `loading ${s(recStart - at(/ loadstart$/))}`,
    `first picture ${s(played[0]! - recStart)}`,
    `clips playing ${s(playing)} (${played.length} clips, ${restarts} restarts)`,
    `between clips ${s(gaps)}`,
    `recorder stop ${s(at(/^recorder stopped$/) - lastEnd)}`,
    `offer ${s(at(/^offered$/) - at(/^recorder stopped$/))}`,
  ].join(' | ');
}

/** One press on the film button of a fresh page; the film is decoded. */
async function round(base: string, urls: string[], path: string): Promise<Row> {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  try {
    // tsx keeps function names through a helper the page does not have.
    await page.addInitScript({ content: `var __name = (f) => f; (${markPhases.toString()})();` });
    await page.goto(`${base}/canvas/film-bench`);
    await page.locator('.canvas-wrapper .react-flow__pane').waitFor();
    await page.evaluate((urls) => {
      const store = (window as unknown as { __debugCanvasStore: { setState(p: object): void } }).__debugCanvasStore;
      store.setState({
        nodes: urls.map((url, i) => ({ id: `clip-${i}`, type: 'video', position: { x: i * 420, y: 0 }, data: { kind: 'video', label: `片段 ${i + 1}`, status: 'done', result: url } })),
        edges: [],
      });
    }, urls);
    await page.locator('.tc-toggle').click();
    const button = page.locator('.tc-panel').getByTitle(`合成成片（${urls.length} 段）`);
    await button.waitFor();
    const download = page.waitForEvent('download', { timeout: 120_000 });
    const started = Date.now();
    await button.click();
    const file = await download;
    const wall = (Date.now() - started) / 1000;
    await file.saveAs(path);
    const probe = probeFilm(path);
    const marks = await page.evaluate(() => (window as unknown as { __marks: Mark[] }).__marks);
    return { wall, frames: probe.frames, order: colourRuns(path).join() === colours.join(), phases: phases(marks) };
  } finally {
    await page.close();
  }
}

interface Row {
  wall: number;
  frames: number;
  order: boolean;
  phases: string;
}

const fake = await startFakeAi();
const sites = await Promise.all(builds.map(async (b) => ({ ...b, server: await startServer({ root: b.dist, port: 0 }) })));
const browser = await chromium.launch(chromiumLaunchOptions);
const out = mkdtempSync(join(tmpdir(), 'qm-film-bench-'));

try {
  const urls = colours.map((c) => fake.addMedia(`${c}.mp4`, { body: makeClip({ colour: c, width: 640, height: 360, seconds: CLIP_SECONDS }), contentType: 'video/mp4' }));
  const rows = sites.map(() => [] as Row[]);
  for (let r = 0; r < ROUNDS; r++) {
    // The builds take turns, the one that goes first alternating round by round.
    const order = sites.map((_, i) => i);
    if (r % 2 === 1) order.reverse();
    for (const i of order) {
      const address = sites[i]!.server.address();
      const base = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
      rows[i]!.push(await round(base, urls, join(out, `film-${i}-${r}.webm`)));
    }
  }
  const sum = colours.length * CLIP_SECONDS;
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)]!;
  console.log(`film of ${colours.length} clips of ${CLIP_SECONDS} s (640 × 360), ${ROUNDS} rounds`);
  for (const [i, site] of sites.entries()) {
    if (sites.length > 1) console.log(`${site.name} (${site.dist})`);
    for (const [k, row] of rows[i]!.entries()) {
      console.log(`  round ${k + 1}: ${row.wall.toFixed(2)} s wall, ${row.frames} frames decoded, clips in order: ${row.order ? 'yes' : 'NO'}`);
      console.log(`    ${row.phases}`);
    }
  }
  for (const [i, site] of sites.entries()) {
    const walls = rows[i]!.map((row) => row.wall);
    const best = Math.min(...walls);
    console.log(
      `${sites.length > 1 ? `${site.name}: ` : '  '}best wall time ${best.toFixed(2)} s (median ${median(walls).toFixed(2)} s)  |  sum of the clips' durations ${sum.toFixed(2)} s  |  ratio ${(best / sum).toFixed(2)} (goal ≤ 1.20)`,
    );
  }
} finally {
  await browser.close();
  await fake.close();
  for (const site of sites) site.server.close();
  rmSync(out, { recursive: true, force: true });
}
