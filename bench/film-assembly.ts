/**
 * Film assembly in headless chromium, from the task centre, from the press on
 * the film button until the film is offered as a download, side by side with
 * the film's length (the ratio: below 1 is faster than the film lasts). Two
 * films: six one-second 640 × 360 clips, and a 4.5 s film with a 1920 × 1080
 * clip of 60 frames a second among 640 × 360 ones (a moving picture, costly to
 * decode). Each film is decoded frame by frame: its frame count (goal:
 * exactly the clips' frames) and whether every clip is there in order, each
 * with its length.
 *
 * The same rounds run on a quiet machine and while busy processes keep every
 * core loaded (QM_BENCH_LOAD per core, default 1), and the two are printed
 * side by side (goal: at most 0.5× the film's length when loaded). With
 * QM_DIST_BEFORE naming an earlier build, the two builds take turns round by
 * round and both figures are printed.
 *
 * Needs the built interface (QM_DIST or ./dist); `./quill bench` builds it first.
 */
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';
import { chromiumLaunchOptions } from '../scripts/chromium.mjs';
import { startServer } from '../scripts/serve.mjs';
import { frameColours, makeClip, probeFilm, type ClipColour, type ClipSpec } from '../tests/fake-ai/clips';
import { startFakeAi } from '../tests/fake-ai/server';

const repo = fileURLToPath(new URL('..', import.meta.url));
const dist = process.env.QM_DIST ?? join(repo, 'dist');
// An earlier build to compare with, round by round (for example one built from main).
const before = process.env.QM_DIST_BEFORE;
const builds = [{ name: 'this build', dist }, ...(before ? [{ name: 'earlier build', dist: before }] : [])];
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS ?? 2);
const LOAD_PER_CORE = Number(process.env.QM_BENCH_LOAD ?? 1);
const FPS = 30;

interface Film {
  name: string;
  clips: ClipSpec[];
}
const small = (colour: ClipColour): ClipSpec => ({ colour, width: 640, height: 360, seconds: 1 });
const films: Film[] = [
  { name: 'six 640 × 360 clips of 1 s', clips: (['red', 'green', 'blue', 'yellow', 'magenta', 'cyan'] as const).map(small) },
  {
    name: '4.5 s with a 1920 × 1080 60 fps clip of 1.5 s',
    clips: [small('red'), { colour: 'green', width: 1920, height: 1080, seconds: 1.5, rate: 60, busy: true }, small('blue'), small('yellow')],
  },
];
const filmFrames = (film: Film) => film.clips.reduce((n, c) => n + Math.round((c.seconds ?? 1) * FPS), 0);
const filmSeconds = (film: Film) => film.clips.reduce((n, c) => n + (c.seconds ?? 1), 0);

/**
 * Every clip in order, each its number of frames give or take one where two
 * meet: a solid clip's frames are its colour, a moving clip's are none of the
 * solid clips' colours.
 */
function whole(path: string, film: Film): boolean {
  const colours = frameColours(path);
  const solid = new Set(film.clips.filter((c) => !c.busy).map((c) => c.colour));
  let at = 0;
  for (const clip of film.clips) {
    const frames = Math.round((clip.seconds ?? 1) * FPS);
    const mine = (c: ClipColour | null) => (clip.busy ? !(c && solid.has(c)) : c === clip.colour);
    let n = 0;
    while (at + n < colours.length && mine(colours[at + n]!)) n += 1;
    if (Math.abs(n - frames) > 1) return false;
    at += n;
  }
  return at === colours.length;
}

for (const build of builds) {
  if (!existsSync(join(build.dist, 'index.html'))) {
    console.error(`film-assembly: no built interface in ${build.dist} (run ./quill bench or npx vite build)`);
    process.exit(1);
  }
}

type Mark = [number, string];

/** Runs in the page: notes every text the task centre's hint shows, and when the film is offered. */
function markPhases(): void {
  const marks: Mark[] = [];
  (window as unknown as { __marks: Mark[] }).__marks = marks;
  const mark = (what: string) => marks.push([performance.now(), what]);
  new MutationObserver(() => {
    const t = document.querySelector('.tc-hint')?.textContent;
    if (t && marks.at(-1)?.[1] !== t) mark(t);
  }).observe(document, { subtree: true, childList: true, characterData: true });
  const click = HTMLAnchorElement.prototype.click;
  HTMLAnchorElement.prototype.click = function (this: HTMLAnchorElement) {
    if (this.download) mark('offered');
    click.call(this);
  };
}

/** Where the time of one round went: loading the clips, making the frames, packing the file. */
function phases(marks: Mark[], press: number): string {
  const at = (what: RegExp) => marks.find((m) => what.test(m[1]))?.[0] ?? NaN;
  const s = (ms: number) => (ms / 1000).toFixed(2);
  const frames = at(/^合成中 /);
  const packing = at(/^封装成片/);
  return `loading ${s(frames - press)} | frames ${s(packing - frames)} | packing ${s(at(/^offered$/) - packing)}`;
}

interface Row {
  wall: number;
  frames: number;
  whole: boolean;
  phases: string;
}

/** One press on the film button of a fresh page; the film is decoded. */
async function round(base: string, film: Film, urls: string[], path: string): Promise<Row> {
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
    const download = page.waitForEvent('download', { timeout: 600_000 });
    const started = Date.now();
    const press = await page.evaluate(() => performance.now());
    await button.click();
    const file = await download;
    const wall = (Date.now() - started) / 1000;
    await file.saveAs(path);
    const marks = await page.evaluate(() => (window as unknown as { __marks: Mark[] }).__marks);
    return { wall, frames: probeFilm(path).frames, whole: whole(path, film), phases: phases(marks, press) };
  } finally {
    await page.close();
  }
}

/** Busy processes, `perCore` for each core, until stopped. */
function loadMachine(perCore: number): { stop(): void } {
  const hogs: ChildProcess[] = [];
  for (let i = 0; i < Math.round(cpus().length * perCore); i++) hogs.push(spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }));
  return { stop: () => hogs.forEach((h) => h.kill()) };
}

const fake = await startFakeAi();
const sites = await Promise.all(builds.map(async (b) => ({ ...b, server: await startServer({ root: b.dist, port: 0 }) })));
const browser = await chromium.launch(chromiumLaunchOptions);
const out = mkdtempSync(join(tmpdir(), 'qm-film-bench-'));
const conditions = ['quiet', `loaded (${LOAD_PER_CORE} busy process per core)`] as const;

try {
  const urls = films.map((film) =>
    film.clips.map((c) => fake.addMedia(`${c.colour}-${c.width}-${c.rate ?? 30}.mp4`, { body: makeClip(c), contentType: 'video/mp4' })),
  );
  // rows[film][condition][build]
  const rows = films.map(() => conditions.map(() => sites.map(() => [] as Row[])));
  for (const [c] of conditions.entries()) {
    const load = c === 1 ? loadMachine(LOAD_PER_CORE) : null;
    try {
      for (const [f, film] of films.entries()) {
        for (let r = 0; r < ROUNDS; r++) {
          // The builds take turns, the one that goes first alternating round by round.
          const order = sites.map((_, i) => i);
          if (r % 2 === 1) order.reverse();
          for (const i of order) {
            const address = sites[i]!.server.address();
            const base = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
            rows[f]![c]![i]!.push(await round(base, film, urls[f]!, join(out, `film-${f}-${c}-${i}-${r}.webm`)));
          }
        }
      }
    } finally {
      load?.stop();
    }
  }
  const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)]!;
  for (const [f, film] of films.entries()) {
    const frames = filmFrames(film);
    const seconds = filmSeconds(film);
    console.log(`\nfilm of ${film.name} (${seconds} s, ${frames} frames), ${ROUNDS} rounds each, press to file`);
    for (const [c, condition] of conditions.entries()) {
      for (const [i, site] of sites.entries()) {
        console.log(`  ${condition}${sites.length > 1 ? `, ${site.name} (${site.dist})` : ''}`);
        for (const [k, row] of rows[f]![c]![i]!.entries()) {
          console.log(`    round ${k + 1}: ${row.wall.toFixed(2)} s, ${row.frames}/${frames} frames, every clip whole and in order: ${row.whole ? 'yes' : 'NO'}  (${row.phases})`);
        }
      }
    }
    console.log(`  side by side (median wall time / the film's ${seconds.toFixed(2)} s; frames found / ${frames}; goal ≤ 0.50× loaded):`);
    for (const [i, site] of sites.entries()) {
      const cells = conditions.map((condition, c) => {
        const list = rows[f]![c]![i]!;
        const wall = median(list.map((r) => r.wall));
        const exact = list.every((r) => r.frames === frames && r.whole);
        return `${condition}: ${wall.toFixed(2)} s = ${(wall / seconds).toFixed(2)}× the film, frames ${list.map((r) => r.frames).join('/')} ${exact ? '(exact)' : '(NOT exact)'}`;
      });
      console.log(`    ${sites.length > 1 ? `${site.name}: ` : ''}${cells.join('  |  ')}`);
    }
  }
} finally {
  await browser.close();
  await fake.close();
  for (const site of sites) site.server.close();
  rmSync(out, { recursive: true, force: true });
}
