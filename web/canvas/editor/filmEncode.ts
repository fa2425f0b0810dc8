/**
 * Films made frame by frame with the browser's media encoders: each clip's
 * pictures are decoded in order, taken at the film's rate, brought to the
 * film's size and colours and encoded with their own timestamps, and the music
 * is looped under the whole film. The result does not depend on how busy the machine
 * is: a slow machine takes longer, and makes the same film.
 *
 * Loaded only when a film is made.
 */
import {
  AudioBufferSource,
  BlobSource,
  BufferSource,
  BufferTarget,
  EncodedPacketSink,
  Input,
  MATROSKA,
  MP4,
  Output,
  QTFF,
  QUALITY_HIGH,
  QUALITY_MEDIUM,
  VideoSample,
  VideoSampleSink,
  VideoSampleSource,
  WEBM,
  WebMOutputFormat,
  canEncodeAudio,
  getFirstEncodableVideoCodec,
  type InputVideoTrack,
} from 'mediabunny';
import { clipError, filmPercent, loopSamples, messageOf, pictureCovers, planFilm, sampleTimes, type FilmJob } from './filmPlan';
import { filmColours, picturePlanes, rgbaToI420 } from './filmPicture';
import { filmDefaults, filmTexts } from './taskCatalogue';

const clipFormats = [MP4, QTFF, WEBM, MATROSKA];
/** The music's sample rate in the film (what the sound encoder takes). */
const musicRate = 48_000;

/** Rejects with `text` when `work` has not settled within `ms`. */
function within<T>(work: Promise<T>, ms: number, text: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(text)), ms);
  });
  return Promise.race([work, late]).finally(() => clearTimeout(timer));
}

/**
 * A clip's bytes. Fails with the stall text when no data has come for
 * `stallMs`, with the cancel text on abort and with the read text when the
 * server will not give them. Null when the clip is larger than `maxBytes`
 * (it is then read through its video element).
 */
export async function readClipBytes(
  url: string,
  { stallMs = filmDefaults.stallMs, maxBytes = filmDefaults.clipBytes, signal }: { stallMs?: number; maxBytes?: number; signal?: AbortSignal } = {},
): Promise<Uint8Array | null> {
  const abort = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  // Settles (with the reason) when no data has come in time or the film is cancelled: every wait below gives up then.
  let stop!: (reason: Error) => void;
  const stopped = new Promise<never>((_, reject) => (stop = reject));
  stopped.catch(() => undefined);
  const end = (reason: Error) => {
    stop(reason);
    abort.abort();
  };
  const arm = () => {
    clearTimeout(timer);
    timer = setTimeout(() => end(new Error(filmTexts.stalled)), stallMs);
  };
  const onAbort = () => end(new Error(filmTexts.cancelled));
  if (signal?.aborted) throw new Error(filmTexts.cancelled);
  signal?.addEventListener('abort', onAbort);
  arm();
  let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
  try {
    const res = await Promise.race([fetch(url, { signal: abort.signal }), stopped]);
    if (!res.ok || !res.body) throw new Error(filmTexts.unreadable);
    if (Number(res.headers.get('content-length')) > maxBytes) return null;
    reader = res.body.getReader();
    const parts: Uint8Array[] = [];
    let size = 0;
    for (;;) {
      arm();
      const { done, value } = await Promise.race([reader.read(), stopped]);
      if (done) break;
      size += value.byteLength;
      if (size > maxBytes) return null;
      parts.push(value);
    }
    reader = undefined;
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.byteLength;
    }
    return bytes;
  } catch (error) {
    if (signal?.aborted) throw new Error(filmTexts.cancelled);
    if (messageOf(error) === filmTexts.stalled) throw error;
    throw new Error(filmTexts.unreadable);
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', onAbort);
    // What is not read any more is let go.
    reader?.cancel().catch(() => undefined);
    abort.abort();
  }
}

/** A clip read from its bytes: its picture track, whether this browser decodes it, and where its pictures start and end. */
interface OpenClip {
  input: Input;
  track: InputVideoTrack;
  decodable: boolean;
  start: number;
  length: number;
}

/** The clip's picture track; null when its container is not one this reader knows (it is then read through its video element). */
async function openClip(bytes: Uint8Array): Promise<OpenClip | null> {
  const input = new Input({ source: new BufferSource(bytes), formats: clipFormats });
  try {
    const track = await input.getPrimaryVideoTrack();
    if (track) {
      const start = await track.getFirstTimestamp();
      const length = (await track.computeDuration()) - start;
      return { input, track, decodable: await track.canDecode(), start, length };
    }
  } catch {
    /* a container this reader does not know */
  }
  input.dispose();
  return null;
}

/** Moves the clip to `time` and waits until its picture there is ready. */
function seekClip(clip: HTMLVideoElement, time: number, stallMs: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    const end = (error?: Error) => {
      clearTimeout(timer);
      clip.removeEventListener('seeked', onSeeked);
      clip.removeEventListener('error', onError);
      signal?.removeEventListener('abort', onAbort);
      if (error) reject(error);
      else resolve();
    };
    const onSeeked = () => end();
    const onError = () => end(new Error(filmTexts.playbackFailed));
    const onAbort = () => end(new Error(filmTexts.cancelled));
    const timer = setTimeout(() => end(new Error(filmTexts.stalled)), stallMs);
    clip.addEventListener('seeked', onSeeked);
    clip.addEventListener('error', onError);
    signal?.addEventListener('abort', onAbort);
    clip.currentTime = time;
  });
}

/** The picture the clip shows, with its time; null when it shows none. */
function currentPicture(clip: HTMLVideoElement): VideoFrame | null {
  try {
    return new VideoFrame(clip);
  } catch {
    return null;
  }
}

/**
 * The clip's picture at `time`, once it has moved there; null when it shows none that stands for the
 * time within `waitMs` (its file was cut off). The element tells it has moved before its new picture
 * has reached the page: a busy machine still shows none, or the one before, for a while, so the
 * picture is asked for again until then. When `checked`, the picture's own time is held against
 * `time` (only for a clip whose pictures' span is known: the element's length also counts a longer
 * sound track).
 */
async function pictureAt(clip: HTMLVideoElement, time: number, checked: boolean, waitMs: number, signal?: AbortSignal): Promise<VideoFrame | null> {
  const until = performance.now() + waitMs;
  for (;;) {
    const picture = currentPicture(clip);
    if (picture && (!checked || pictureCovers(picture.timestamp / 1e6, (picture.duration ?? 0) / 1e6, time))) return picture;
    picture?.close();
    if (signal?.aborted || performance.now() >= until) return null;
    await new Promise((resolve) => setTimeout(resolve, 15));
  }
}

/**
 * A clip's picture at the film's size and in its colours, read from the
 * decoder's planes; null when it is to be drawn instead (turned or mirrored,
 * smaller than the film, in other colours or in a form not read here).
 */
async function pictureOf(sample: VideoSample, frame: { width: number; height: number }): Promise<Uint8Array | null> {
  if (sample.rotation !== 0 || sample.flip) return null;
  try {
    return await picturePlanes(sample, frame.width, frame.height);
  } catch {
    return null;
  }
}

/** What the film's canvas shows, in the film's colours. */
function canvasPicture(ctx: CanvasRenderingContext2D, frame: { width: number; height: number }): Uint8Array {
  return rgbaToI420(ctx.getImageData(0, 0, frame.width, frame.height).data, frame.width, frame.height);
}

/** The music decoded at the film's sample rate; null when it cannot be had (the film goes without). */
async function decodeMusic(bytes: ArrayBuffer | null): Promise<AudioBuffer | null> {
  if (!bytes || typeof OfflineAudioContext === 'undefined') return null;
  try {
    const decoded = await new OfflineAudioContext(2, 1, musicRate).decodeAudioData(bytes);
    return decoded.length > 0 ? decoded : null;
  } catch {
    return null;
  }
}

/** The music looped or cut to the film's length, in at most two channels. */
function musicUnder(music: AudioBuffer, seconds: number): AudioBuffer {
  const channels = Math.min(2, music.numberOfChannels);
  const length = Math.max(1, Math.round(seconds * music.sampleRate));
  const out = new AudioBuffer({ length, numberOfChannels: channels, sampleRate: music.sampleRate });
  for (let c = 0; c < channels; c++) out.copyToChannel(loopSamples(music.getChannelData(c), length), c);
  return out;
}

/**
 * Makes the film frame by frame. Null when the browser has no encoder for a
 * film of this size (it is then recorded instead). Fails like a recorded film
 * does: the clip's number with the reason, or the cancel text.
 */
export async function encodeFilm(job: FilmJob): Promise<Blob | null> {
  const { clips, urls, ctx, frame, fps, signal, progress } = job;
  const stallMs = filmDefaults.stallMs;
  const codec = await getFirstEncodableVideoCodec(['vp8', 'vp9'], { width: frame.width, height: frame.height });
  if (!codec) return null;

  let music: AudioBuffer | null = null;
  if (job.music) {
    progress(2, filmTexts.loadingMusic);
    music = await decodeMusic(await job.music);
    if (music && !(await canEncodeAudio('opus', { numberOfChannels: Math.min(2, music.numberOfChannels), sampleRate: music.sampleRate }))) music = null;
  }

  const target = new BufferTarget();
  const output = new Output({ format: new WebMOutputFormat(), target });
  const video = new VideoSampleSource({ codec, bitrate: QUALITY_HIGH });
  output.addVideoTrack(video, { frameRate: fps });
  const sound = music ? new AudioBufferSource({ codec: 'opus', bitrate: QUALITY_MEDIUM }) : null;
  if (sound) output.addAudioTrack(sound);

  // Clip lengths that could not be found are left out of the progress total.
  const known = job.lengths.map((l) => (Number.isFinite(l) && l > 0 ? l : 0));
  const total = known.reduce((a, b) => a + b, 0) || 1;
  // The next clip's bytes come while the one before it is encoded.
  const reads: Array<Promise<Uint8Array | null> | undefined> = [];
  const read = (i: number) => {
    if (i < urls.length && !reads[i]) {
      reads[i] = readClipBytes(urls[i]!, { stallMs, signal });
      // Its failure is reported when its turn comes.
      reads[i]!.catch(() => undefined);
    }
    return reads[i]!;
  };
  let next = 0;
  let elapsed = 0;
  try {
    await output.start();
    for (let i = 0; i < clips.length; i++) {
      if (signal?.aborted) throw new Error(filmTexts.cancelled);
      const clip = clips[i]!;
      progress(filmPercent(elapsed, 0, total), filmTexts.composing(i + 1, clips.length));
      let opened: OpenClip | null = null;
      try {
        const bytes = await read(i);
        read(i + 1);
        opened = bytes ? await openClip(bytes) : null;
        // The pictures' own span is the clip's length; the video element's is taken when they cannot be read.
        const length = opened && opened.length > 0 ? opened.length : known[i]!;
        const start = opened?.decodable ? opened.start : 0;
        const [at] = planFilm([length], fps);
        const times = sampleTimes(start, at!.frames, fps);
        // Frame j of the clip: its picture's planes, or what `paint` draws on the canvas.
        const add = async (j: number, planes: Uint8Array | null, paint: () => void) => {
          if (signal?.aborted) throw new Error(filmTexts.cancelled);
          if (!planes) paint();
          // Made from a frame of the browser's own: a sample made from the bytes copies them more slowly.
          const sample = new VideoSample(
            new VideoFrame(planes ?? canvasPicture(ctx, frame), {
              format: 'I420',
              codedWidth: frame.width,
              codedHeight: frame.height,
              timestamp: Math.round(((next + j) / fps) * 1e6),
              duration: Math.round(1e6 / fps),
              colorSpace: filmColours,
            }),
            { timestamp: (next + j) / fps, duration: 1 / fps },
          );
          try {
            await within(video.add(sample), stallMs, filmTexts.stalled);
          } finally {
            sample.close();
          }
          progress(filmPercent(elapsed, Math.min(known[i]!, (j + 1) / fps), total), filmTexts.composing(i + 1, clips.length));
        };
        if (opened?.decodable) {
          const pictures = new VideoSampleSink(opened.track).samplesAtTimestamps(times);
          try {
            for (let j = 0; j < times.length; j++) {
              const { value } = await within(pictures.next(), stallMs, filmTexts.stalled);
              try {
                // A clip whose pictures end before its length does was cut off: it is never offered frozen.
                if (!value || !pictureCovers(value.timestamp, value.duration, times[j]!)) throw new Error(filmTexts.cutOff);
                await add(j, await pictureOf(value, frame), () => value.drawWithFit(ctx, { fit: 'fill' }));
              } finally {
                value?.close();
              }
            }
          } finally {
            // Not waited for: a decoder that stalled would hold it for ever; letting the clip go below ends its work.
            pictures.return(undefined).catch(() => undefined);
          }
        } else {
          // Read through the video element, one picture at a time.
          const end = Number.isFinite(clip.duration) && clip.duration > 0 ? clip.duration : Infinity;
          for (let j = 0; j < times.length; j++) {
            const time = Math.min(times[j]!, end);
            await seekClip(clip, time, stallMs, signal);
            const picture = await pictureAt(clip, time, opened !== null, filmDefaults.pictureMs, signal);
            try {
              if (!picture) throw new Error(filmTexts.cutOff);
              await add(j, null, () => ctx.drawImage(picture, 0, 0, frame.width, frame.height));
            } finally {
              picture?.close();
            }
          }
        }
        next += at!.frames;
        elapsed += known[i]!;
      } catch (error) {
        if (messageOf(error) === filmTexts.cancelled || signal?.aborted) throw new Error(filmTexts.cancelled);
        throw clipError(i + 1, error, filmTexts.playbackFailed);
      } finally {
        opened?.input.dispose();
      }
    }

    progress(100, filmTexts.packing);
    if (sound && music) await sound.add(musicUnder(music, next / fps));
    video.close();
    sound?.close();
    await output.finalize();
    if (!target.buffer) throw new Error(filmTexts.empty);
    return new Blob([target.buffer], { type: 'video/webm' });
  } catch (error) {
    if (output.state === 'pending' || output.state === 'started') await output.cancel().catch(() => undefined);
    throw error;
  }
}

/**
 * The picture times (seconds from the first) of a recorded film, in order;
 * null when the recording cannot be read back.
 */
export async function recordedFrameTimes(film: Blob): Promise<number[] | null> {
  const input = new Input({ source: new BlobSource(film), formats: [WEBM, MATROSKA, MP4] });
  try {
    const track = await input.getPrimaryVideoTrack();
    if (!track) return [];
    const times: number[] = [];
    for await (const packet of new EncodedPacketSink(track).packets()) times.push(packet.timestamp);
    times.sort((a, b) => a - b);
    return times.map((t) => t - times[0]!);
  } catch {
    return null;
  } finally {
    input.dispose();
  }
}
