#!/usr/bin/env node
// Video in the real executable, under a virtual display with a window
// manager, from a fresh profile:
//
//   xvfb-run -a node tests/host/film-host.mjs <quillmark executable>
//
// 1. An H.264/AAC MP4 result and a VP9/Opus WebM result play in their video
//    cards when the pointer rests on them: their time advances and their
//    picture is on the screen (read back from the display). An audio result's
//    waves are drawn from their first frame and swell on the screen.
// 2. The task centre's 合成成片, pressed with the real pointer, makes a film of
//    three coloured clips with music into a folder picked in the real dialog;
//    decoded frame by frame it holds the three colours in order, each clip
//    exactly its length, and sound. The same again while every core is kept
//    busy gives the same file.
// 3. A clip that answers 404 fails the film with its number and leaves
//    nothing in the folder.
// 4. A video-edit card's 导出成片 makes the film of its clips, in its order,
//    into a picked folder and tells its folder and size.
// 5. A WebM clip whose sound outlasts its pictures goes into a film through
//    the task centre with its pictures' own length.
// 6. A film cancelled while it is being made, or while a clip decodes for a
//    long while without giving a picture, stops within a second and leaves
//    nothing in the folder or among the staged clips.
// 7. Staging: a clip padded past 64 MiB goes into a film; 101 clips are
//    refused at once in Chinese (no folder asked for, nothing fetched); a
//    clip whose server stops sending fails the film with its number after
//    30 s without data, and nothing is left in the folder or the cache.
// 8. A page that reloads while a film's clips are staged leaves none of them
//    in the host's cache.
//
// The clips are made with the ffmpeg command and served from 127.0.0.1 as an
// AI endpoint serves its results. Needs a host built with -DQUILL_TESTING=ON.

import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, statSync, truncateSync } from 'node:fs';
import { createServer } from 'node:http';
import { availableParallelism, tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  HostProcess,
  answerFolderPicker,
  ceiling,
  checks,
  isolatedHome,
  pressInPage,
  removeTree,
  until,
  xdotool,
} from '../../host/smoke/driver.mjs';
import { json, ownWindowManager, screenPixels } from './support.mjs';

const exe = process.argv[2];
const { check, finish } = checks();
const FPS = 30;

function ffmpeg(args) {
  const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...args], { encoding: 'utf8', maxBuffer: 1 << 28 });
  if (r.status !== 0) throw new Error(`ffmpeg ${args.join(' ')}: ${r.stderr}`);
  return r;
}

/** The test media, made in a folder of their own. */
function makeMedia(dir) {
  const colourClip = (name, colour, size, rate, codec) =>
    ffmpeg(['-f', 'lavfi', '-i', `color=c=${colour}:s=${size}:r=${rate}:d=1`, '-f', 'lavfi', '-i', 'sine=frequency=220:duration=1',
      ...codec, '-shortest', join(dir, name)]);
  const h264 = ['-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-movflags', '+faststart'];
  // What the cards play: two seconds each, looping in the card.
  ffmpeg(['-f', 'lavfi', '-i', 'color=c=red:s=640x360:r=30:d=2', '-f', 'lavfi', '-i', 'sine=frequency=330:duration=2', ...h264, join(dir, 'play.mp4')]);
  ffmpeg(['-f', 'lavfi', '-i', 'color=c=blue:s=640x360:r=30:d=2', '-f', 'lavfi', '-i', 'sine=frequency=330:duration=2',
    '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-c:a', 'libopus', join(dir, 'play.webm')]);
  // The film's clips: another size and frame rate in the middle.
  colourClip('red.mp4', 'red', '640x360', 30, h264);
  colourClip('green.mp4', 'lime', '1280x720', 25, h264);
  colourClip('blue.mp4', 'blue', '640x360', 60, h264);
  ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:duration=1.3', '-c:a', 'libmp3lame', join(dir, 'music.mp3')]);
  ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:duration=3', '-c:a', 'libmp3lame', join(dir, 'play.mp3')]);
  ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:duration=3', '-c:a', 'pcm_s16le', join(dir, 'play.wav')]);
  // Two seconds of pictures under five of sound: WebM states only the whole file's length, the sound's.
  ffmpeg(['-f', 'lavfi', '-i', 'color=c=blue:s=640x360:r=30:d=2', '-f', 'lavfi', '-i', 'sine=frequency=220:duration=5',
    '-c:v', 'libvpx', '-deadline', 'realtime', '-cpu-used', '8', '-c:a', 'libopus', join(dir, 'long-sound.webm')]);
  // A long film's clip: forty seconds of a busy picture at 1280×720.
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=s=1280x720:r=30:d=40', '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p',
    '-movflags', '+faststart', join(dir, 'long.mp4')]);
  // Half a minute of pictures whose key picture is gone: it decodes for a long while without giving one.
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=s=1280x720:r=30:d=30', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p',
    '-x264-params', 'keyint=100000:min-keyint=100000:scenecut=0', '-bsf:v', 'noise=drop=eq(n\\,0)', '-movflags', '+faststart',
    join(dir, 'no-key.mp4')]);
}

/** Serves the folder as an AI endpoint serves its results: any origin may read them. */
async function serve(dir) {
  const types = { mp4: 'video/mp4', webm: 'video/webm', mp3: 'audio/mpeg', wav: 'audio/wav' };
  const server = createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1));
    let body;
    try {
      if (name.includes('/') || name.includes('..')) throw new Error('no');
      body = readFileSync(join(dir, name));
    } catch {
      res.writeHead(404, { 'Access-Control-Allow-Origin': '*' }).end('not found');
      return;
    }
    const range = /bytes=(\d+)-(\d*)/.exec(req.headers.range ?? '');
    const head = { 'Content-Type': types[name.split('.').pop()] ?? 'application/octet-stream', 'Access-Control-Allow-Origin': '*', 'Accept-Ranges': 'bytes' };
    if (range) {
      const start = Number(range[1]);
      const end = range[2] ? Math.min(Number(range[2]), body.length - 1) : body.length - 1;
      res.writeHead(206, { ...head, 'Content-Range': `bytes ${start}-${end}/${body.length}`, 'Content-Length': end - start + 1 }).end(body.subarray(start, end + 1));
    } else {
      res.writeHead(200, { ...head, 'Content-Length': body.length }).end(body);
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { base: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
}

/** The colour of a picture's pixel: 'R', 'G', 'B' or '?'. */
function colourOf(r, g, b) {
  if (r > 180 && g < 80 && b < 80) return 'R';
  if (g > 180 && r < 80 && b < 80) return 'G';
  if (b > 180 && r < 80 && g < 80) return 'B';
  return '?';
}

/** A film decoded frame by frame: runs of colours, its size, its sound. */
function decodeFilm(path) {
  const probe = JSON.parse(spawnSync('ffprobe', ['-v', 'error', '-show_streams', '-of', 'json', path], { encoding: 'utf8' }).stdout);
  const video = probe.streams.find((s) => s.codec_type === 'video');
  const audio = probe.streams.find((s) => s.codec_type === 'audio');
  // Every picture, shrunk to its middle pixel.
  const frames = spawnSync('ffmpeg', ['-hide_banner', '-nostdin', '-i', path, '-vf', 'crop=2:2,scale=1:1', '-vsync', 'passthrough', '-f', 'rawvideo', '-pix_fmt', 'rgb24', 'pipe:1'], { maxBuffer: 1 << 28 }).stdout;
  const runs = [];
  for (let i = 0; i + 2 < frames.length; i += 3) {
    const c = colourOf(frames[i], frames[i + 1], frames[i + 2]);
    if (runs.length && runs.at(-1)[0] === c) runs.at(-1)[1] += 1;
    else runs.push([c, 1]);
  }
  let loudness = null;
  if (audio) {
    const vol = spawnSync('ffmpeg', ['-hide_banner', '-nostdin', '-i', path, '-map', '0:a', '-af', 'volumedetect', '-f', 'null', '-'], { encoding: 'utf8' }).stderr;
    const m = /max_volume: (-?[\d.]+) dB/.exec(vol);
    loudness = m ? Number(m[1]) : null;
  }
  return { codec: video?.codec_name, width: video?.width, height: video?.height, runs, sound: audio?.codec_name ?? null, loudness };
}

/** The colour on the screen at a point of the page. */
function screenColour(xid, x, y) {
  const px = screenPixels(xid, { x, y, w: 4, h: 4 });
  return px && px.length >= 3 ? colourOf(px[0], px[1], px[2]) : '?';
}

const setNodes = (host, nodes) =>
  host.js(`window.__debugCanvasStore.setState({ nodes: ${json(nodes)}, edges: [] }); return null;`);

const videoNode = (id, x, result, label) => ({
  id, type: 'video', position: { x, y: 120 }, data: { kind: 'video', status: 'done', result, label },
});

async function playback(host, xid, media) {
  await setNodes(host, [videoNode('v-mp4', 80, `${media.base}/play.mp4`, 'MP4'), videoNode('v-webm', 560, `${media.base}/play.webm`, 'WebM')]);
  const types = await host.js(`const v = document.createElement('video'); return { mp4: v.canPlayType('video/mp4; codecs="avc1.42E01E, mp4a.40.2"'), webm: v.canPlayType('video/webm; codecs="vp9, opus"') };`);
  check('the web view says it can play H.264/AAC in MP4 and VP9/Opus in WebM', types.mp4 !== '' && types.webm !== '', json(types));
  for (const [id, colour] of [['v-mp4', 'R'], ['v-webm', 'B']]) {
    const wrap = `.react-flow__node[data-id="${id}"] .nd-vid-wrap`;
    // The pointer rests on the card: it plays. Should the card move under it
    // while the page settles (or the start of playback be refused), the
    // pointer leaves and comes back, as a user's would.
    let moved = 0;
    let last = null;
    const played = await until(`the ${id} card to play`, async () => {
      const st = await host.js(`
        const w = document.querySelector(${json(wrap)});
        const v = w?.querySelector('video');
        if (!w || !v) return null;
        const r = w.getBoundingClientRect();
        return { hover: w.matches(':hover'), paused: v.paused, time: v.currentTime, width: v.videoWidth, state: v.readyState,
          error: v.error ? v.error.code : null, x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
      last = st;
      if (!st) return null;
      if (st.error) return st;
      if (st.time > 0.3 && st.width > 0) return st;
      if ((!st.hover || st.paused) && Date.now() - moved > 3000) {
        xdotool('mousemove', '--window', String(xid), '5', '5');
        xdotool('mousemove', '--window', String(xid), String(st.x), String(st.y));
        moved = Date.now();
      }
      return null;
    }, 60000).catch((e) => ({ error: String(e), last }));
    const spot = last ? { x: last.x, y: last.y } : null;
    check(`the ${id === 'v-mp4' ? 'MP4' : 'WebM'} card plays: its time advances`, played.time > 0.3 && played.width === 640, json(played));
    // The picture is drawn: the screen under the card shows the clip's colour (the play mark sits in the middle, so look beside it).
    const rect = await host.js(`const r = document.querySelector(${json(`${wrap} video`)}).getBoundingClientRect(); return { x: Math.round(r.left + r.width * 0.2), y: Math.round(r.top + r.height * 0.3) };`);
    const seen = await until(`the ${id} picture on the screen`, () => (screenColour(xid, rect.x, rect.y) === colour ? colour : null), 20000).catch(() => screenColour(xid, rect.x, rect.y));
    check(`its picture is on the screen (${colour})`, seen === colour, `saw ${seen} at ${json(rect)} (pointer at ${json(spot)})`);
    xdotool('mousemove', '--window', String(xid), '5', '5');
  }
  // Speech and music results: MP3 and WAV play (their time advances).
  for (const name of ['play.mp3', 'play.wav']) {
    const url = `${media.base}/${name}`;
    await host.js(`const a = new Audio(${json(url)}); a.muted = true; window.__quillAudio = a; a.play().catch((e) => (window.__quillAudioError = String(e))); return null;`);
    const heard = await until(`${name} to play`, () => host.js(`
      const a = window.__quillAudio;
      if (a.error || window.__quillAudioError) return { error: a.error?.code ?? window.__quillAudioError };
      return a.currentTime > 0.3 ? { time: a.currentTime, duration: a.duration } : null;`), 30000).catch((e) => ({ error: String(e) }));
    await host.js(`window.__quillAudio.pause(); return null;`);
    check(`${name.endsWith('mp3') ? 'MP3' : 'WAV'} plays in the web view`, heard.time > 0.3 && Math.abs(heard.duration - 3) < 0.2, json(heard));
  }
  // A page that asks for the web view's video encoder does not take its web process down.
  const encoder = await host.js(`
    if (typeof VideoEncoder === 'undefined') return 'none';
    const r = await VideoEncoder.isConfigSupported({ codec: 'vp8', width: 64, height: 64 }).catch((e) => ({ supported: String(e) }));
    return { supported: r.supported };`).catch((e) => ({ error: String(e) }));
  const alive = await host.js(`return 1 + 1;`).catch((e) => String(e));
  check('asking for the video encoder leaves the web view alive', alive === 2, `${json(encoder)} then ${json(alive)}`);
}

const dialogOpen = (title) => spawnSync('xdotool', ['search', '--name', title], { encoding: 'utf8' }).status === 0;

/**
 * Answers the folder dialog and waits until it has gone; on a loaded machine
 * the typed folder may not have been taken, and it is typed again.
 */
async function pickFolder(folder, title = '选择画布产物导出目录') {
  // A loaded machine may take a while to show it.
  await until('the folder dialog to open', () => (dialogOpen(title) ? true : null), 90000);
  for (let attempt = 1; ; attempt++) {
    await answerFolderPicker(folder, title);
    const gone = await until('the folder dialog to close', () => (!dialogOpen(title) ? true : null), 15000).catch(() => false);
    if (gone) return;
    if (attempt === 3) throw new Error('the folder dialog does not take the folder');
  }
}

/** Presses 合成成片 in the task centre and picks `folder`; the film is then being made. */
async function startFilm(host, xid, folder, clipCount) {
  const open = await host.js(`return !!document.querySelector('.tc-panel');`);
  if (!open) await pressInPage(host, xid, '.tc-toggle');
  await until('the task panel', () => host.js(`return !!document.querySelector('.tc-panel');`));
  // Every text the hint line shows, however briefly.
  await host.js(`
    window.__quillHints = [];
    window.__quillHintWatch?.disconnect();
    const panel = document.querySelector('.tc-panel');
    const note = () => { const t = panel.querySelector('.tc-hint')?.textContent; if (t && window.__quillHints.at(-1) !== t) window.__quillHints.push(t); };
    window.__quillHintWatch = new MutationObserver(note);
    window.__quillHintWatch.observe(panel, { subtree: true, childList: true, characterData: true });
    return null;`);
  // The hint of an earlier film has gone first, so the one read below is this film's.
  await until('a clear hint line', () => host.js(`return !document.querySelector('.tc-hint');`), 30000);
  await pressInPage(host, xid, `.tc-panel [title="合成成片（${clipCount} 段）"]`);
  await pickFolder(folder);
}

/** Waits until the film started by startFilm has ended; answers the hint it ended with and every hint shown. */
async function filmEnd(host) {
  const hint = await until('the film to end', async () => {
    const t = await host.js(`return document.querySelector('.tc-hint')?.textContent ?? null;`);
    return t && (t.startsWith('成片已导出') || t.startsWith('第 ') || t.startsWith('背景音乐') || t.includes('失败') || t === '已取消合成') ? t : null;
  }, 300000);
  const hints = await host.js(`return window.__quillHints;`);
  return { hint, hints };
}

/** Presses 合成成片 in the task centre and picks `folder`; answers the hint it ends with. */
async function filmThroughTaskCentre(host, xid, folder, clipCount) {
  await startFilm(host, xid, folder, clipCount);
  return filmEnd(host);
}

function filmsIn(folder) {
  return readdirSync(folder);
}

/** An audio result's waves in the real web view: their picture at once, stepping through its frames, and moving on the screen. */
async function waves(host, xid) {
  await setNodes(host, [{ id: 'w1', type: 'audio', position: { x: 0, y: 0 }, data: { kind: 'audio', status: 'done', result: 'https://media.invalid/voice.mp3', label: '旁白' } }]);
  await host.js(`const store = window.__debugCanvasStore; store.getState().setPageViewport({ x: 60, y: 60, zoom: 1 }, 'c-filmhost'); store.setState({ hydratedAt: Date.now() }); return null;`);
  const sel = '.react-flow__node[data-id="w1"] .nd-audio-wave';
  // In the first frame that has the waves, their picture is already in the page.
  const first = await host.js(`
    return await new Promise((done) => {
      const tick = () => {
        const wave = document.querySelector(${json(sel)});
        if (!wave) return requestAnimationFrame(tick);
        const probe = new Image();
        probe.src = /url\\("?(.*?)"?\\)/.exec(getComputedStyle(wave).backgroundImage)[1];
        done({ loaded: probe.complete && probe.naturalHeight > 0, height: probe.naturalHeight, states: wave.getAnimations().map((a) => a.playState) });
      };
      tick();
    });`);
  check('an audio result\'s waves have their picture from their first frame, and swell', first.loaded && first.height === 66 * 26 && json(first.states) === json(['running']), json(first));
  // The picture steps through whole frames of 26 px.
  const offsets = await host.js(`
    const wave = document.querySelector(${json(sel)});
    const seen = [];
    return await new Promise((done) => {
      const tick = () => {
        seen.push(new DOMMatrixReadOnly(getComputedStyle(wave).transform).f);
        if (seen.length < 40) requestAnimationFrame(tick);
        else done(seen);
      };
      requestAnimationFrame(tick);
    });`);
  check('the waves step through whole frames of their picture', offsets.every((y) => Math.abs(y / 26 - Math.round(y / 26)) < 0.001) && new Set(offsets).size > 5, json(offsets));
  // On the screen: violet bars in the row, drawn differently a moment later.
  const r = await host.js(`const b = document.querySelector(${json(sel)}).parentElement.getBoundingClientRect(); return { x: Math.round(b.left), y: Math.round(b.top), w: 118, h: Math.round(b.height) };`);
  const violet = (px) => { let n = 0; for (let i = 0; i + 2 < px.length; i += 3) if (px[i + 2] > 150 && px[i + 2] > px[i + 1] + 60 && px[i] > 60) n += 1; return n; };
  const before = screenPixels(xid, r);
  const after = await until('the waves to move on the screen', () => { const px = screenPixels(xid, r); return Buffer.compare(px, before) !== 0 ? px : null; }, 10000).catch(() => null);
  check('the waves are drawn on the screen and move', violet(before) > 100 && after !== null && violet(after) > 100, `${violet(before)} violet pixels, then ${after ? violet(after) : 'no change'} at ${json(r)}`);
}

async function film(host, xid, media, home) {
  const clips = [videoNode('c1', 100, `${media.base}/red.mp4`, '红'), videoNode('c2', 500, `${media.base}/green.mp4`, '绿'), videoNode('c3', 900, `${media.base}/blue.mp4`, '蓝')];
  // Stored out of film order: the film goes from left to right.
  await setNodes(host, [clips[2], clips[0], clips[1], { id: 'a1', type: 'audio', position: { x: 100, y: 600 }, data: { kind: 'audio', status: 'done', result: `${media.base}/music.mp3`, label: '配乐' } }]);

  const results = [];
  for (const load of ['idle', 'busy']) {
    const folder = join(home, `成片-${load}`);
    mkdirSync(folder);
    const busy = [];
    if (load === 'busy') {
      // Two busy processes per core, each ending by itself after at most three minutes.
      for (let i = 0; i < 2 * availableParallelism(); i++) busy.push(spawn('timeout', ['180', 'sh', '-c', 'while :; do :; done'], { stdio: 'ignore' }));
    }
    const started = Date.now();
    let outcome;
    try {
      outcome = await filmThroughTaskCentre(host, xid, folder, 3);
    } finally {
      for (const p of busy) p.kill('SIGTERM'); // timeout passes it on to its loop; a SIGKILL would leave the loop running
    }
    const seconds = (Date.now() - started) / 1000;
    const names = filmsIn(folder);
    const m = /^成片已导出到 (.+)：([\d.]+) MB（webm）$/.exec(outcome.hint);
    check(`${load}: the task centre tells the film's folder and size`, m !== null && m[1] === folder, json(outcome));
    check(`${load}: the progress showed the texts of the assembly`, outcome.hints.some((h) => /^合成中 \d\/3 段 \d+%$/.test(h)), json(outcome.hints));
    check(`${load}: the folder holds the film alone, named film-<ms>.webm`, names.length === 1 && /^film-\d+\.webm$/.test(names[0]), json(names));
    if (names.length !== 1) continue;
    const path = join(folder, names[0]);
    const d = decodeFilm(path);
    check(`${load}: a WebM of VP8 at the first clip's size`, d.codec === 'vp8' && d.width === 640 && d.height === 360, json(d));
    check(`${load}: red, green, blue in order, each clip ${FPS} pictures`, json(d.runs) === json([['R', FPS], ['G', FPS], ['B', FPS]]), json(d.runs));
    check(`${load}: the music is under it`, d.sound === 'opus' && d.loudness !== null && d.loudness > -40, `${d.sound} ${d.loudness} dB`);
    results.push({ load, seconds, hash: createHash('sha256').update(readFileSync(path)).digest('hex') });
  }
  if (results.length === 2) {
    check('the film made on a busy machine is the same file as on an idle one', results[0].hash === results[1].hash, json(results));
    console.log(`# film of 3 s: ${results[0].seconds.toFixed(1)} s idle, ${results[1].seconds.toFixed(1)} s busy (press to hint, with the folder dialog)`);
  }

  // A clip that is gone: the film fails with its number, nothing is left.
  await setNodes(host, [clips[0], { ...clips[1], data: { ...clips[1].data, result: `${media.base}/gone.mp4` } }, clips[2]]);
  const folder = join(home, '成片-404');
  mkdirSync(folder);
  const outcome = await filmThroughTaskCentre(host, xid, folder, 3);
  check('a clip answering 404 fails the film with its number', outcome.hint === '第 2 段视频加载失败（HTTP 404）', json(outcome));
  check('and leaves the folder empty', filmsIn(folder).length === 0, json(filmsIn(folder)));
  const left = stagedFilms(home);
  check('no staged clip is left in the cache', left.length === 0, json(left));
}

/**
 * Clips for the staging steps, served by a server of their own that counts
 * what is asked of it: a one-second red clip, a one-second blue clip padded
 * past 64 MiB (a "free" box after its pictures, which players skip), and
 * /stall-<name>, which sends the first half of a clip and then nothing.
 * The page's downloads (requests that name their origin: the cards'
 * players do not) are counted.
 */
async function stagingMedia(home) {
  const dir = mkdtempSync(join(home, 'staging-media-'));
  const h264 = ['-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-movflags', '+faststart'];
  ffmpeg(['-f', 'lavfi', '-i', 'color=c=red:s=640x360:r=30:d=1', ...h264, join(dir, 'red.mp4')]);
  const big = join(dir, 'big.mp4');
  ffmpeg(['-f', 'lavfi', '-i', 'color=c=blue:s=640x360:r=30:d=1', ...h264, big]);
  const pad = 70_000_000;
  const head = Buffer.alloc(8);
  head.writeUInt32BE(pad + 8, 0);
  head.write('free', 4, 'latin1');
  appendFileSync(big, head);
  truncateSync(big, statSync(big).size + pad);
  let requests = 0;
  const open = new Set();
  const server = createServer((req, res) => {
    if (req.headers.origin) requests += 1;
    open.add(res);
    res.on('close', () => open.delete(res));
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1));
    const stall = name.startsWith('stall-');
    const file = stall ? name.slice('stall-'.length) : name;
    if (!/^[a-z]+\.mp4$/.test(file)) {
      res.writeHead(404, { 'Access-Control-Allow-Origin': '*' }).end('not found');
      return;
    }
    const body = readFileSync(join(dir, file));
    res.writeHead(200, { 'Content-Type': 'video/mp4', 'Access-Control-Allow-Origin': '*', 'Content-Length': body.length });
    if (stall) res.write(body.subarray(0, body.length >> 1));
    else res.end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    bigBytes: statSync(big).size,
    requests: () => requests,
    close: () => {
      for (const res of open) res.destroy();
      server.close();
    },
  };
}

/** A clip larger than the bridge takes in one body (64 MiB) makes its film through the task centre. */
async function bigClip(host, xid, _media, home) {
  const media = await stagingMedia(home);
  try {
    check('the padded clip is larger than 64 MiB', media.bigBytes > 64 * 1024 * 1024, String(media.bigBytes));
    await setNodes(host, [videoNode('b1', 100, `${media.base}/red.mp4`, '红'), videoNode('b2', 500, `${media.base}/big.mp4`, '大')]);
    const folder = join(home, '成片-大片段');
    mkdirSync(folder);
    const outcome = await filmThroughTaskCentre(host, xid, folder, 2);
    check('a film with a clip over 64 MiB is made, and the hint names its folder', outcome.hint.startsWith(`成片已导出到 ${folder}：`) && / MB（webm）$/.test(outcome.hint), json(outcome));
    const names = filmsIn(folder);
    check('its folder holds the film alone', names.length === 1 && /^film-\d+\.webm$/.test(names[0]), json(names));
    if (names.length === 1) {
      const d = decodeFilm(join(folder, names[0]));
      check('the film holds both clips in order, each its length', json(d.runs) === json([['R', FPS], ['B', FPS]]), json(d.runs));
    }
    check('nothing staged is left', stagedFilms(home).length === 0, json(stagedFilms(home)));
    check('each clip was downloaded once', media.requests() === 2, `${media.requests()} downloads`);
  } finally {
    media.close();
  }
}

/** 101 clips are refused at once, in Chinese: no folder asked for, no clip fetched. */
async function tooManyClips(host, xid, _media, home) {
  const media = await stagingMedia(home);
  try {
    await setNodes(host, Array.from({ length: 101 }, (_, i) => videoNode(`m${i}`, i * 420, `${media.base}/red.mp4`, `片段 ${i + 1}`)));
    if (!(await host.js(`return !!document.querySelector('.tc-panel');`))) await pressInPage(host, xid, '.tc-toggle');
    await until('a clear hint line', () => host.js(`return !document.querySelector('.tc-hint');`), 30000);
    await pressInPage(host, xid, '.tc-panel [title="合成成片（101 段）"]');
    const hint = await until('the film to be refused', () => host.js(`return document.querySelector('.tc-hint')?.textContent || null;`).then((t) => (t && t !== '准备合成…' ? t : null)), 30000);
    check('101 clips are refused with the limit in Chinese', hint === '视频片段过多（最多 100 段）', json(hint));
    check('without asking for a folder or downloading a clip', !dialogOpen('选择画布产物导出目录') && media.requests() === 0 && stagedFilms(home).length === 0,
      `dialog ${dialogOpen('选择画布产物导出目录')}, ${media.requests()} downloads, staged ${json(stagedFilms(home))}`);
  } finally {
    media.close();
  }
}

/** A clip whose download stops sending fails the film with its number, in Chinese; nothing is left. */
async function stalledClip(host, xid, _media, home) {
  const media = await stagingMedia(home);
  try {
    await setNodes(host, [videoNode('s1', 100, `${media.base}/red.mp4`, '红'), videoNode('s2', 500, `${media.base}/stall-red.mp4`, '停')]);
    const folder = join(home, '成片-停滞');
    mkdirSync(folder);
    const outcome = await filmThroughTaskCentre(host, xid, folder, 2);
    check('a clip that stops sending fails the film with its number', outcome.hint === '第 2 段视频加载失败（30 秒未收到数据）', json(outcome));
    check('no English reached the hint line', outcome.hints.every((h) => !/[A-Za-z]{3,}/.test(h.replace(/MB|webm/g, ''))), json(outcome.hints));
    check('the folder is left empty and nothing staged is left', filmsIn(folder).length === 0 && stagedFilms(home).length === 0, json([filmsIn(folder), stagedFilms(home)]));
  } finally {
    media.close();
  }
}

/** A page that reloads while a film's clips are staged leaves none of them in the host. */
async function reloadWhileStaging(host, xid, _media, home) {
  const media = await stagingMedia(home);
  try {
    await setNodes(host, [videoNode('r1', 100, `${media.base}/red.mp4`, '红'), videoNode('r2', 500, `${media.base}/stall-red.mp4`, '停')]);
    const folder = join(home, '成片-重新载入');
    mkdirSync(folder);
    await startFilm(host, xid, folder, 2);
    // The first clip is staged; the second one's download has stopped halfway.
    const staged = await until('the first clip to be staged', () => {
      const films = stagedFilms(home);
      return films.length === 1 && readdirSync(join(home, 'cache', 'com.tallowmere.studio', 'film', films[0])).includes('clip-0') ? films : null;
    }, 30000).catch((e) => String(e));
    check('the first clip is staged while the second downloads', Array.isArray(staged), json(staged));
    const nextLoad = host.nextEvent('loaded');
    host.child.stdin.write(`${json({ id: 0, js: 'location.reload(); return null;' })}\n`);
    await host.ready(nextLoad);
    check('once the page has loaded again, nothing it staged is left', stagedFilms(home).length === 0, json(stagedFilms(home)));
    check('and no film was written', filmsIn(folder).length === 0, json(filmsIn(folder)));
  } finally {
    media.close();
  }
}

/** The assemblies whose clips are staged in the host's cache folder, by id. */
function stagedFilms(home) {
  try {
    return readdirSync(join(home, 'cache', 'com.tallowmere.studio', 'film'));
  } catch {
    return [];
  }
}

/** A WebM clip of 2 s of pictures under 5 s of sound makes a film with its pictures' own length. */
async function webmWithLongerSound(host, xid, media, home) {
  await setNodes(host, [videoNode('w1', 100, `${media.base}/red.mp4`, '红'), videoNode('w2', 500, `${media.base}/long-sound.webm`, '蓝')]);
  const folder = join(home, '成片-webm');
  mkdirSync(folder);
  const outcome = await filmThroughTaskCentre(host, xid, folder, 2);
  check('a WebM clip whose sound outlasts its pictures makes a film', /^成片已导出/.test(outcome.hint), json(outcome));
  const names = filmsIn(folder);
  check('the folder holds the film alone', names.length === 1 && /^film-\d+\.webm$/.test(names[0]), json(names));
  if (names.length === 1) {
    const d = decodeFilm(join(folder, names[0]));
    check('the WebM clip lasts its pictures\' two seconds in the film', json(d.runs) === json([['R', FPS], ['B', 2 * FPS]]), json(d.runs));
  }
}

/**
 * Cancels the film being made into `folder` (through the bridge, as the page
 * does when its assembly is aborted) once `ready` answers true, and checks
 * that the page tells the cancel within a second (the host answers the
 * assembly only once its work has ended) and that nothing is left.
 */
async function cancelFilm(host, home, folder, what, ready) {
  const id = await until(`${what}: the film to be under way`, async () => {
    const staged = stagedFilms(home);
    return staged.length === 1 && (await ready()) ? staged[0] : null;
  }, 120000);
  // The time until the film's last hint, whatever it is.
  const ms = await host.js(`
    const started = performance.now();
    await window.desktopBridge.invoke('film.cancel', { film: ${json(id)} });
    return await new Promise((done) => {
      const look = () => (/^(成片已导出|第 |背景音乐|已取消合成)|失败/.test(document.querySelector('.tc-hint')?.textContent ?? '') ? done(performance.now() - started) : requestAnimationFrame(look));
      look();
    });`);
  const outcome = await filmEnd(host);
  console.log(`# ${what}: "${outcome.hint}" ${Math.round(ms)} ms after the cancel`);
  check(`${what}: the cancel ends the film with 已取消合成`, outcome.hint === '已取消合成', json(outcome));
  check(`${what}: it stops within a second`, ms < ceiling(1000), `${Math.round(ms)} ms (ceiling ${ceiling(1000)} ms)`);
  check(`${what}: nothing is left in the folder`, filmsIn(folder).length === 0, json(filmsIn(folder)));
  const left = await until(`${what}: the staged clips to go`, () => (stagedFilms(home).length === 0 ? [] : null), 10000).catch(() => stagedFilms(home));
  check(`${what}: no staged clip is left`, left.length === 0, json(left));
}

/** A long film cancelled while it is made, and one cancelled while its clip decodes without giving a picture. */
async function cancelStopsTheFilm(host, xid, media, home) {
  await setNodes(host, [videoNode('l1', 100, `${media.base}/long.mp4`, '长片'), { id: 'la', type: 'audio', position: { x: 100, y: 600 }, data: { kind: 'audio', status: 'done', result: `${media.base}/music.mp3`, label: '配乐' } }]);
  let folder = join(home, '成片-取消');
  mkdirSync(folder);
  await startFilm(host, xid, folder, 1);
  // Under way: a tenth of the film made.
  await cancelFilm(host, home, folder, 'a long film', async () => {
    const t = await host.js(`return document.querySelector('.tc-hint')?.textContent ?? '';`);
    const m = /^合成中 1\/1 段 (\d+)%$/.exec(t);
    return m !== null && Number(m[1]) >= 10;
  });

  await setNodes(host, [videoNode('n1', 100, `${media.base}/no-key.mp4`, '无关键帧')]);
  folder = join(home, '成片-取消-解码');
  mkdirSync(folder);
  await startFilm(host, xid, folder, 1);
  // The film's hidden file is there: the clip is being decoded, and gives no picture for seconds.
  await cancelFilm(host, home, folder, 'a clip decoding without a picture', async () => readdirSync(folder).some((n) => n.endsWith('.part')));
}

/** The video-edit card's 导出成片, pressed with the real pointer: its two clips, in its order, into a picked folder. */
async function videoEditCard(host, xid, media, home) {
  const edit = { id: 'e1', type: 'video-edit', position: { x: 80, y: 520 }, data: { kind: 'video-edit', status: 'idle', label: '剪辑' } };
  await host.js(`
    window.__debugCanvasStore.setState({
      nodes: ${json([videoNode('k1', 80, `${media.base}/green.mp4`, '绿'), videoNode('k2', 480, `${media.base}/red.mp4`, '红'), edit])},
      edges: [{ id: 'flow-edge-k2-e1', source: 'k2', target: 'e1' }, { id: 'flow-edge-k1-e1', source: 'k1', target: 'e1' }],
    });
    return null;`);
  const card = '.react-flow__node[data-id="e1"]';
  // The task centre's panel, open from the films before, would lie over the card.
  if (await host.js(`return !!document.querySelector('.tc-panel');`)) {
    await pressInPage(host, xid, '.tc-panel [title="关闭"]');
    await until('the task panel to close', () => host.js(`return !document.querySelector('.tc-panel');`));
  }
  const button = await until('the card\'s export button', () => host.js(`
    const b = [...document.querySelectorAll(${json(`${card} .nd-retry`)})].find((e) => e.textContent.includes('导出成片'));
    return b ? { disabled: b.disabled, meta: document.querySelector(${json(`${card} .nd-tool-meta`)})?.textContent } : null;`), 30000)
    .catch((e) => ({ error: String(e) }));
  check('the video-edit card offers its two clips', button.disabled === false && button.meta === '2 段', json(button));
  const folder = join(home, '剪辑成片');
  mkdirSync(folder);
  // Pressed again should the press not have reached the button (it then reads a percentage).
  for (let attempt = 1; ; attempt++) {
    await pressInPage(host, xid, `${card} .nd-retry`, { text: '导出成片' });
    const taken = await until('the card to start', () => host.js(`return document.querySelector(${json(`${card} .nd-tool-head .nd-retry, ${card} .nd-retry`)})?.textContent.endsWith('%') || null;`), 10000).catch(() => false);
    if (taken) break;
    if (attempt === 3) {
      const seen = await host.js(`const b = document.querySelector(${json(`${card} .nd-retry`)}); const r = b?.getBoundingClientRect();
        return { text: b?.textContent, disabled: b?.disabled, at: r && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.className, progress: document.querySelector(${json(`${card} .nd-film-progress`)})?.textContent ?? null };`);
      throw new Error(`the card does not take the press: ${json(seen)}`);
    }
  }
  await pickFolder(folder);
  const done = await until('the card to tell the film', () => host.js(`
    const t = document.querySelector(${json(`${card} .nd-film-progress`)})?.textContent ?? '';
    return t.startsWith('成片已导出') || t.startsWith('已导出') || t.startsWith('第 ') ? t : null;`), 300000).catch((e) => String(e));
  check('the card tells the folder and the size of the film, as the task centre does', done.startsWith(`成片已导出到 ${folder}：`) && / MB（webm）$/.test(done), done);
  const names = filmsIn(folder);
  check('the folder holds the film alone', names.length === 1 && /^film-\d+\.webm$/.test(names[0]), json(names));
  if (names.length === 1) {
    const d = decodeFilm(join(folder, names[0]));
    // Edge order: the red clip is connected first.
    check('the card\'s film holds its clips in its order, each its length', json(d.runs) === json([['R', FPS], ['G', FPS]]), json(d.runs));
  }
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'quill-film-media-'));
  makeMedia(dir);
  const media = await serve(dir);
  const wm = await ownWindowManager('quill-film-wm-');
  const profile = isolatedHome('quill-film-', { GTK_USE_PORTAL: '0' });
  const host = new HostProcess(exe, profile.env);
  try {
    const { xid } = await host.event('window');
    await host.ready();
    await host.js(`history.pushState(null, '', '/canvas/c-filmhost'); dispatchEvent(new PopStateEvent('popstate')); return null;`);
    await until('the canvas page', () => host.js(`return window.__debugCanvasStore?.getState().activePageId === 'c-filmhost' && !!document.querySelector('.canvas-wrapper .react-flow__pane');`), 30000);
    for (const step of [playback, waves, film, videoEditCard, webmWithLongerSound, cancelStopsTheFilm, bigClip, tooManyClips, stalledClip, reloadWhileStaging].filter((s) => !process.argv[3] || process.argv.slice(3).includes(s.name))) {
      try {
        await step(host, xid, media, profile.home);
      } catch (error) {
        check(`step ${step.name}`, false, error.stack || String(error));
      }
    }
    // The page that has played video and made films still answers (its web process lives).
    const alive = await host.js(`return typeof VideoEncoder;`).catch((e) => String(e));
    check('the web view still answers after the video paths', alive === 'function' || alive === 'undefined', json(alive));
    await host.close();
  } finally {
    host.kill();
    wm.stop();
    media.close();
    removeTree(dir);
    removeTree(profile.home);
  }
}

await main();
finish();
