/** Media made with ffmpeg for film tests and benchmarks, and what ffmpeg reads back out of a film. */
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, renameSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const clipDir = join(tmpdir(), 'quill-film-clips');

function ffmpeg(args: string[]): void {
  const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`ffmpeg ${args.join(' ')}: ${r.stderr}`);
}

export type ClipColour = 'red' | 'green' | 'blue' | 'yellow' | 'magenta' | 'cyan';

export interface ClipSpec {
  colour: ClipColour;
  width: number;
  height: number;
  seconds?: number;
  /** "mp4" (H.264, index at the front) or "live-webm" (VP8 without a length in its header, as recorded in a browser). */
  format?: 'mp4' | 'live-webm';
  /** A moving test picture instead of the colour: a file large enough to be read in several pieces. */
  busy?: boolean;
  /** Pictures per second (30 unless said). */
  rate?: number;
}

/** A clip of one solid colour, made once per machine and kept in the temporary folder. */
export function makeClip(shape: ClipSpec): Buffer {
  const { colour, width, height, seconds = 1, format = 'mp4', busy = false, rate = 30 } = shape;
  mkdirSync(clipDir, { recursive: true });
  const file = join(clipDir, `${busy ? 'busy' : colour}-${width}x${height}-${seconds}s${rate === 30 ? '' : `-${rate}fps`}.${format === 'mp4' ? 'mp4' : 'webm'}`);
  if (!existsSync(file)) {
    const picture = busy ? `testsrc2=s=${width}x${height}:r=${rate}:d=${seconds}` : `color=c=${colour}:s=${width}x${height}:r=${rate}:d=${seconds}`;
    const source = ['-f', 'lavfi', '-i', picture];
    // Test runs side by side may make the same clip: each writes its own file and moves it into place whole.
    const tmp = `${file}.${process.pid}.part`;
    if (format === 'mp4') {
      ffmpeg([...source, '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-movflags', '+faststart', '-f', 'mp4', tmp]);
    } else {
      ffmpeg([...source, '-c:v', 'libvpx', '-b:v', '200k', '-live', '1', '-f', 'webm', tmp]);
    }
    renameSync(tmp, file);
  }
  return readFileSync(file);
}

/** A WAV of a 440 Hz tone, made once per machine. */
export function makeTone(seconds: number): Buffer {
  mkdirSync(clipDir, { recursive: true });
  const file = join(clipDir, `tone-${seconds}s.wav`);
  if (!existsSync(file)) {
    const tmp = `${file}.${process.pid}.part`;
    ffmpeg(['-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`, '-f', 'wav', tmp]);
    renameSync(tmp, file);
  }
  return readFileSync(file);
}

export interface FilmProbe {
  width: number;
  height: number;
  /** Frames of the video stream, counted by decoding them. */
  frames: number;
  /** Seconds from the first decoded frame to the last. */
  span: number;
  hasAudio: boolean;
  /** Seconds of sound, from its packets (0 without sound). */
  audioSeconds: number;
}

export function probeFilm(path: string): FilmProbe {
  const run = (args: string[]) => {
    const r = spawnSync('ffprobe', ['-v', 'error', ...args, '-of', 'json', path], { encoding: 'utf8', maxBuffer: 1 << 26 });
    if (r.status !== 0) throw new Error(`ffprobe: ${r.stderr}`);
    return JSON.parse(r.stdout) as Record<string, Array<Record<string, unknown>>>;
  };
  const streams = run(['-show_entries', 'stream=codec_type,width,height']).streams!;
  const video = streams.find((s) => s.codec_type === 'video');
  if (!video) throw new Error('the film has no video stream');
  const times = run(['-select_streams', 'v:0', '-show_entries', 'frame=best_effort_timestamp_time'])
    .frames!.map((f) => Number(f.best_effort_timestamp_time))
    .filter((t) => Number.isFinite(t));
  const hasAudio = streams.some((s) => s.codec_type === 'audio');
  let audioSeconds = 0;
  if (hasAudio) {
    const packets = run(['-select_streams', 'a:0', '-show_entries', 'packet=pts_time,duration_time']).packets ?? [];
    const ends = packets.map((p) => Number(p.pts_time) + Number(p.duration_time)).filter((t) => Number.isFinite(t));
    const starts = packets.map((p) => Number(p.pts_time)).filter((t) => Number.isFinite(t));
    if (ends.length > 0) audioSeconds = Math.max(...ends) - Math.min(...starts);
  }
  return {
    width: Number(video.width),
    height: Number(video.height),
    frames: times.length,
    span: times.length > 0 ? Math.max(...times) - Math.min(...times) : 0,
    hasAudio,
    audioSeconds,
  };
}

const palette: Record<ClipColour, [number, number, number]> = {
  red: [255, 0, 0],
  green: [0, 128, 0],
  blue: [0, 0, 255],
  yellow: [255, 255, 0],
  magenta: [255, 0, 255],
  cyan: [0, 255, 255],
};

/** The colour of each of the film's frames in order (null for a frame near no colour). */
export function frameColours(path: string): Array<ClipColour | null> {
  const r = spawnSync('ffmpeg', ['-v', 'error', '-i', path, '-an', '-vf', 'scale=8:8,format=rgb24', '-fps_mode', 'passthrough', '-f', 'rawvideo', '-'], { maxBuffer: 1 << 26 });
  if (r.status !== 0) throw new Error(`ffmpeg decode: ${r.stderr}`);
  const bytes = r.stdout as Buffer;
  const frame = 8 * 8 * 3;
  const colours: Array<ClipColour | null> = [];
  for (let off = 0; off + frame <= bytes.length; off += frame) {
    let R = 0;
    let G = 0;
    let B = 0;
    for (let p = off; p < off + frame; p += 3) {
      R += bytes[p]!;
      G += bytes[p + 1]!;
      B += bytes[p + 2]!;
    }
    const px = frame / 3;
    const rgb = [R / px, G / px, B / px];
    let best: ClipColour | null = null;
    let bestD = 60 * 60 * 3;
    for (const [name, c] of Object.entries(palette) as Array<[ClipColour, [number, number, number]]>) {
      const d = (rgb[0]! - c[0]) ** 2 + (rgb[1]! - c[1]) ** 2 + (rgb[2]! - c[2]) ** 2;
      if (d < bestD) {
        best = name;
        bestD = d;
      }
    }
    colours.push(best);
  }
  return colours;
}

/** The runs of equal frames of the film in order, each with its number of frames (frames near no colour make runs of their own). */
export function colourSpans(path: string): Array<{ colour: ClipColour | null; frames: number }> {
  const spans: Array<{ colour: ClipColour | null; frames: number }> = [];
  for (const colour of frameColours(path)) {
    const last = spans.at(-1);
    if (last && last.colour === colour) last.frames += 1;
    else spans.push({ colour, frames: 1 });
  }
  return spans;
}

/** The colours of the film's frames in order, each run of equal frames once (frames near no colour are left out). */
export function colourRuns(path: string): ClipColour[] {
  const runs: ClipColour[] = [];
  for (const colour of frameColours(path)) if (colour && runs.at(-1) !== colour) runs.push(colour);
  return runs;
}

/** Mean loudness of the film's sound in dB (-91 for silence). */
export function meanVolume(path: string): number {
  const r = spawnSync('ffmpeg', ['-v', 'info', '-i', path, '-vn', '-af', 'volumedetect', '-f', 'null', '-'], { encoding: 'utf8' });
  const m = /mean_volume:\s*(-?[\d.]+) dB/.exec(r.stderr);
  return m ? Number(m[1]) : -91;
}
