/**
 * Film assembly in headless chromium: six finished one-second clips (made
 * with ffmpeg, served by the fake endpoint) assembled from the task centre,
 * from the press on the film button until the film is offered as a download,
 * side by side with the sum of the clips' durations, which is the bound of
 * recording while playing (goal: at most 1.2 times). The film is decoded and
 * its frames counted.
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
const ROUNDS = Number(process.env.QM_BENCH_ROUNDS ?? 2);
const colours: ClipColour[] = ['red', 'green', 'blue', 'yellow', 'magenta', 'cyan'];
const CLIP_SECONDS = 1;

if (!existsSync(join(dist, 'index.html'))) {
  console.error(`film-assembly: no built interface in ${dist} (run ./quill bench or npx vite build)`);
  process.exit(1);
}

const fake = await startFakeAi();
const site = await startServer({ root: dist, port: 0 });
const address = site.address();
const base = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
const browser = await chromium.launch(chromiumLaunchOptions);
const out = mkdtempSync(join(tmpdir(), 'qm-film-bench-'));

try {
  const urls = colours.map((c) => fake.addMedia(`${c}.mp4`, { body: makeClip({ colour: c, width: 640, height: 360, seconds: CLIP_SECONDS }), contentType: 'video/mp4' }));
  const rows: Array<{ wall: number; frames: number; order: boolean }> = [];
  for (let round = 0; round < ROUNDS; round++) {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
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
    const path = join(out, `film-${round}.webm`);
    await file.saveAs(path);
    const probe = probeFilm(path);
    rows.push({ wall, frames: probe.frames, order: colourRuns(path).join() === colours.join() });
    await page.close();
  }
  const sum = colours.length * CLIP_SECONDS;
  const best = Math.min(...rows.map((r) => r.wall));
  console.log(`film of ${colours.length} clips of ${CLIP_SECONDS} s (640 × 360), ${ROUNDS} rounds`);
  for (const [i, r] of rows.entries()) {
    console.log(`  round ${i + 1}: ${r.wall.toFixed(2)} s wall, ${r.frames} frames decoded, clips in order: ${r.order ? 'yes' : 'NO'}`);
  }
  console.log(`  best wall time ${best.toFixed(2)} s  |  sum of the clips' durations ${sum.toFixed(2)} s  |  ratio ${(best / sum).toFixed(2)} (goal ≤ 1.20)`);
} finally {
  await browser.close();
  await fake.close();
  site.close();
  rmSync(out, { recursive: true, force: true });
}
