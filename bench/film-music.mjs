// The desktop host's film of one 60 s 640×360 clip with 10 ms of music looped
// under it (six thousand times), beside the same film with 60 s of music
// (the same sound to encode, no loop) and without music, wall and CPU time.
// Goal: looping a short music costs no more than a music as long as the film.
//
// Builds the release host's film tool (host/build-bench), or uses the one
// named by QM_FILM_BENCH.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildHost } from './support/host-build.mjs';

const tool = process.env.QM_FILM_BENCH ?? join(buildHost('build-bench', { targets: ['quill_film_bench'] }), 'quill_film_bench');
const media = mkdtempSync(join(tmpdir(), 'quill-film-music-'));
const ffmpeg = (args) => {
  const r = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-nostdin', '-y', ...args]);
  if (r.status !== 0) throw new Error(`ffmpeg ${args.join(' ')}: ${r.stderr}`);
};
try {
  const clip = join(media, 'clip.mp4');
  const music = join(media, 'blip.mp3');
  const longMusic = join(media, 'tone.mp3');
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=s=640x360:r=30:d=60', '-c:v', 'libx264', '-preset', 'veryfast', '-pix_fmt', 'yuv420p', '-movflags', '+faststart', clip]);
  ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100:duration=0.01', '-c:a', 'libmp3lame', music]);
  ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100:duration=60', '-c:a', 'libmp3lame', longMusic]);
  const r = spawnSync(tool, [clip, music, longMusic, media, process.env.QM_BENCH_ROUNDS ?? '2'], { stdio: 'inherit' });
  process.exitCode = r.status ?? 1;
} finally {
  rmSync(media, { recursive: true, force: true });
}
