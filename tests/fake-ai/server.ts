/**
 * A scriptable stand-in for the AI endpoints the interface talks to.
 *
 * It speaks every request the model gateway sends: the OpenAI-compatible chat,
 * images, speech and model-list paths under "<root>/v1", the generic video
 * submit and its five status paths, Kling's video paths and MiniMax's speech
 * path at the root. It answers CORS preflights, records every request, serves
 * small real media files, and can be told per test what to answer: status,
 * body (JSON, malformed JSON, plain text), delay, hang, dropped connection and
 * video job progress.
 *
 * In-process:   const fake = await startFakeAi(); ... await fake.close();
 * By hand:      npx tsx tests/fake-ai/server.ts --port 8787
 */
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { Socket } from 'node:net';
import { readFileSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { dirname, join } from 'node:path';

export type RouteName =
  | 'models'
  | 'chat'
  | 'images'
  | 'speech'
  | 'video.submit'
  | 'video.status'
  | 'kling.submit'
  | 'kling.status'
  | 'minimax'
  | 'media';

/** The five generic status paths, in the order the gateway probes them. */
export type StatusPath = 'generations' | 'videos' | 'tasks' | 'async_tasks' | 'status';

export interface FakeReply {
  /** HTTP status; 200 when absent. */
  status?: number;
  /** A JSON body. */
  json?: unknown;
  /** A raw body (malformed JSON, plain text, bytes). */
  body?: string | Uint8Array;
  /** Content type of a raw body; JSON bodies are always application/json. */
  contentType?: string;
  headers?: Record<string, string>;
  /** Wait this long before answering. */
  delayMs?: number;
  /** Answer once this settles (a test started in the same process holds the answer until it lets go). */
  gate?: Promise<unknown>;
  /** Answer once the hold of this name is let go (`release`, or POST /__fake/release from another process). */
  heldAs?: string;
  /** Never answer (until the client gives up or the server closes). */
  hang?: boolean;
  /** Cut the connection without an answer. */
  drop?: boolean;
  /** Answer without the CORS headers (a server that refuses cross-origin reading). */
  noCors?: boolean;
  /** Send the headers and this many bytes of the body, then nothing more (a stalled download). */
  stallAfter?: number;
}

/** A gate for a reply (`gate`): the reply waits until the test calls `release`. */
export function heldGate(): { gate: Promise<void>; release(): void } {
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  return { gate, release };
}

/** A media file added by a test, served under /media/<name>. */
export interface ExtraMedia {
  body: Uint8Array;
  contentType: string;
  /** False: served without the CORS headers. */
  cors?: boolean;
  /** Only this many bytes are ever sent. */
  stallAfter?: number;
}

export interface RecordedRequest {
  route: RouteName | 'preflight' | 'control' | 'unknown';
  method: string;
  /** The path as sent, still percent-encoded, without the query. */
  path: string;
  headers: Record<string, string>;
  body: string;
  /** The body parsed as JSON, when it was JSON. */
  json?: unknown;
  /** Status-path name for generic video status requests. */
  statusPath?: StatusPath;
  /** The decoded job id of a status request. */
  jobId?: string;
  /** Requests of the endpoint routes in flight when this one arrived, itself included. */
  concurrent?: number;
  /** The connection closed before an answer was sent: the client aborted (or the reply was a drop). */
  aborted?: boolean;
}

export interface FakeJob {
  /**
   * The answers of successive status requests; the last one repeats forever.
   * Generic jobs answer each step as it is. Kling jobs answer
   * {code: 0, data: {task_id, ...step}}.
   */
  steps: unknown[];
  /** Generic jobs: the one status path that knows the job; the others answer 404. */
  statusPath?: StatusPath;
}

export type CorsMode = 'allow' | 'refuse-preflight';

const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), 'fixtures');

export const MEDIA_FILES: Record<string, string> = {
  'image.png': 'image/png',
  'clip.mp4': 'video/mp4',
  'tone.mp3': 'audio/mpeg',
  'tone.wav': 'audio/wav',
};

export function readFixture(name: keyof typeof MEDIA_FILES | string): Buffer {
  return readFileSync(join(FIXTURES, name));
}

const STATUS_PATHS: StatusPath[] = ['generations', 'videos', 'tasks', 'async_tasks', 'status'];

function headerRecord(req: IncomingMessage): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(req.headers)) {
    if (value !== undefined) out[name] = Array.isArray(value) ? value.join(', ') : value;
  }
  return out;
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on('data', (chunk: Buffer) => chunks.push(chunk));
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

export class FakeAiServer {
  readonly requests: RecordedRequest[] = [];
  /** Model ids listed by GET /v1/models. */
  models: string[] = ['deepseek-chat', 'gpt-4o', 'flux.1-pro', 'hailuo', 'kling-v1'];
  cors: CorsMode = 'allow';

  private server: Server;
  private port = 0;
  private host: string;
  private queues = new Map<RouteName, FakeReply[]>();
  private defaults = new Map<RouteName, FakeReply>();
  private pendingJobs: Array<FakeJob & { id?: string }> = [];
  private jobs = new Map<string, FakeJob & { index: number; kling: boolean }>();
  private sockets = new Set<Socket>();
  private timers = new Set<ReturnType<typeof setTimeout>>();
  private counter = 0;
  private inFlight = 0;
  private extraMedia = new Map<string, ExtraMedia>();
  private holds = new Map<string, ReturnType<typeof heldGate>>();
  /** The most endpoint requests (not preflights or control calls) in flight at once since the last reset. */
  maxInFlight = 0;

  constructor(host = '127.0.0.1') {
    this.host = host;
    this.server = createServer((req, res) => {
      this.handle(req, res).catch(() => {
        if (!res.headersSent) res.writeHead(500).end();
      });
    });
    this.server.on('connection', (socket) => {
      this.sockets.add(socket);
      socket.on('close', () => this.sockets.delete(socket));
    });
  }

  async listen(port = 0): Promise<this> {
    await new Promise<void>((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, this.host, () => resolve());
    });
    const address = this.server.address();
    this.port = typeof address === 'object' && address ? address.port : port;
    return this;
  }

  /** The scheme, host and port, e.g. "http://127.0.0.1:8787". */
  get root(): string {
    return `http://${this.host}:${this.port}`;
  }

  /** The OpenAI-compatible base address, ending in "/v1". */
  get baseUrl(): string {
    return `${this.root}/v1`;
  }

  mediaUrl(name: string): string {
    return `${this.root}/media/${name}`;
  }

  /** Serves a file under /media/<name> (byte ranges answered) and answers its address. */
  addMedia(name: string, media: ExtraMedia): string {
    this.extraMedia.set(name, media);
    return this.mediaUrl(encodeURIComponent(name));
  }

  /** Queues answers for the next requests of a route, used once each, in order. */
  script(route: RouteName, ...replies: FakeReply[]): this {
    const queue = this.queues.get(route) ?? [];
    queue.push(...replies);
    this.queues.set(route, queue);
    return this;
  }

  /** Answers every request of a route this way (after any queued answers). */
  always(route: RouteName, reply: FakeReply): this {
    this.defaults.set(route, reply);
    return this;
  }

  /** The job that the next video submit (generic or Kling) creates. */
  nextJob(job: FakeJob & { id?: string }): this {
    this.pendingJobs.push(job);
    return this;
  }

  /** A job known to the status paths without a submit (for resumed jobs). */
  addJob(id: string, job: FakeJob, kling = false): this {
    this.jobs.set(id, { ...job, index: 0, kling });
    return this;
  }

  /** Replaces what a submitted job answers from its next status request on. */
  advanceJob(id: string, steps: unknown[]): this {
    const job = this.jobs.get(id);
    if (!job) throw new Error(`no job ${id}`);
    job.steps = steps;
    job.index = 0;
    return this;
  }

  /** Lets the answers held under `name` go (also those whose request comes later). */
  release(name: string): this {
    this.holdNamed(name).release();
    return this;
  }

  private holdNamed(name: string): ReturnType<typeof heldGate> {
    let hold = this.holds.get(name);
    if (!hold) this.holds.set(name, (hold = heldGate()));
    return hold;
  }

  /** Recorded requests of one route. */
  requestsOf(route: RecordedRequest['route']): RecordedRequest[] {
    return this.requests.filter((r) => r.route === route);
  }

  reset(): void {
    this.requests.length = 0;
    this.queues.clear();
    this.defaults.clear();
    this.pendingJobs.length = 0;
    this.jobs.clear();
    this.cors = 'allow';
    this.maxInFlight = this.inFlight;
    this.extraMedia.clear();
    this.holds.clear();
  }

  /** Number of open connections (hung requests included). */
  get openConnections(): number {
    return this.sockets.size;
  }

  async close(): Promise<void> {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    for (const socket of this.sockets) socket.destroy();
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  // ----- request handling -----

  private corsHeaders(req: IncomingMessage): Record<string, string> {
    return {
      'Access-Control-Allow-Origin': req.headers.origin ?? '*',
      'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
      'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? 'Authorization, Content-Type',
      'Access-Control-Max-Age': '0',
      Vary: 'Origin',
    };
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', this.root);
    const path = url.pathname;
    const method = (req.method ?? 'GET').toUpperCase();
    const body = await readBody(req);
    let json: unknown;
    if (body) {
      try {
        json = JSON.parse(body);
      } catch {
        json = undefined;
      }
    }
    const record: RecordedRequest = { route: 'unknown', method, path, headers: headerRecord(req), body };
    if (json !== undefined) record.json = json;

    if (method === 'OPTIONS') {
      record.route = 'preflight';
      this.requests.push(record);
      if (this.cors === 'refuse-preflight') {
        res.writeHead(403, { 'Content-Type': 'text/plain' }).end('preflight refused');
      } else {
        res.writeHead(204, this.corsHeaders(req)).end();
      }
      return;
    }

    if (path.startsWith('/__fake/')) {
      record.route = 'control';
      this.control(path, method, json, req, res);
      return;
    }

    const match = this.route(method, path);
    record.route = match.route;
    if (match.statusPath) record.statusPath = match.statusPath;
    if (match.jobId !== undefined) record.jobId = match.jobId;
    this.inFlight += 1;
    this.maxInFlight = Math.max(this.maxInFlight, this.inFlight);
    record.concurrent = this.inFlight;
    res.once('close', () => {
      this.inFlight -= 1;
      if (!res.writableEnded) record.aborted = true;
    });
    this.requests.push(record);

    const scripted = match.route !== 'unknown' ? this.takeScripted(match.route as RouteName) : undefined;
    const reply = scripted ?? this.builtIn(match, json, req.headers.range);
    this.send(req, res, reply);
  }

  private takeScripted(route: RouteName): FakeReply | undefined {
    const queue = this.queues.get(route);
    if (queue && queue.length > 0) return queue.shift();
    return this.defaults.get(route);
  }

  private route(
    method: string,
    path: string,
  ): { route: RecordedRequest['route']; statusPath?: StatusPath; jobId?: string; mode?: string; file?: string } {
    const segments = path.split('/').filter(Boolean);
    const decode = (s: string) => {
      try {
        return decodeURIComponent(s);
      } catch {
        return s;
      }
    };
    const [first, second, ...others] = segments;
    if (method === 'GET' && first === 'media' && second && others.length === 0) {
      return { route: 'media', file: decode(second) };
    }
    if (first === 'minimax' && second === 'v1' && others.join('/') === 't2a_v2' && method === 'POST') {
      return { route: 'minimax' };
    }
    if (first === 'kling' && second === 'v1' && others[0] === 'videos') {
      const mode = others[1];
      if (method === 'POST' && others.length === 2) return { route: 'kling.submit', mode };
      if (method === 'GET' && others.length === 3) return { route: 'kling.status', mode, jobId: decode(others[2]!) };
    }
    if (first === 'v1') {
      const rest = others;
      if (method === 'GET' && second === 'models' && rest.length === 0) return { route: 'models' };
      if (method === 'POST' && second === 'chat' && rest.join('/') === 'completions') return { route: 'chat' };
      if (method === 'POST' && second === 'images' && rest.join('/') === 'generations') return { route: 'images' };
      if (method === 'POST' && second === 'audio' && rest.join('/') === 'speech') return { route: 'speech' };
      if (method === 'POST' && second === 'videos' && rest.join('/') === 'generations') return { route: 'video.submit' };
      if (method === 'GET') {
        if (second === 'videos' && rest[0] === 'generations' && rest.length === 2)
          return { route: 'video.status', statusPath: 'generations', jobId: decode(rest[1]!) };
        if (rest.length === 1 && second && ['videos', 'tasks', 'async_tasks', 'status'].includes(second))
          return { route: 'video.status', statusPath: second as StatusPath, jobId: decode(rest[0]!) };
      }
    }
    return { route: 'unknown' };
  }

  private createJob(kling: boolean): string {
    const pending = this.pendingJobs.shift();
    const id = pending?.id ?? `job-${++this.counter}-${Math.random().toString(36).slice(2, 8)}`;
    const steps =
      pending?.steps ??
      (kling
        ? [{ task_status: 'processing' }, { task_status: 'succeed', task_result: { videos: [{ url: this.mediaUrl('clip.mp4') }] } }]
        : [{ status: 'processing', progress: 50 }, { status: 'succeeded', url: this.mediaUrl('clip.mp4') }]);
    const job: FakeJob & { index: number; kling: boolean } = { steps, index: 0, kling };
    if (pending?.statusPath) job.statusPath = pending.statusPath;
    this.jobs.set(id, job);
    return id;
  }

  private nextStep(id: string): unknown {
    const job = this.jobs.get(id)!;
    const step = job.steps[Math.min(job.index, job.steps.length - 1)];
    job.index++;
    return step;
  }

  private builtIn(
    match: { route: RecordedRequest['route']; statusPath?: StatusPath; jobId?: string; file?: string },
    json: unknown,
    range?: string,
  ): FakeReply {
    const body = (json && typeof json === 'object' ? json : {}) as Record<string, unknown>;
    const notFound: FakeReply = { status: 404, json: { error: { message: 'not found' } } };
    switch (match.route) {
      case 'models':
        return { json: { object: 'list', data: this.models.map((id) => ({ id, object: 'model' })) } };
      case 'chat': {
        const messages = Array.isArray(body.messages) ? (body.messages as Array<{ role?: string; content?: unknown }>) : [];
        const lastUser = [...messages].reverse().find((m) => m.role === 'user');
        return {
          json: {
            id: `chatcmpl-${++this.counter}`,
            object: 'chat.completion',
            model: body.model ?? 'fake-model',
            choices: [
              {
                index: 0,
                message: { role: 'assistant', content: `收到：${String(lastUser?.content ?? '')}` },
                finish_reason: 'stop',
              },
            ],
          },
        };
      }
      case 'images': {
        const n = typeof body.n === 'number' && body.n > 0 ? Math.min(body.n, 10) : 1;
        return {
          json: {
            created: Math.floor(Date.now() / 1000),
            model: body.model,
            data: Array.from({ length: n }, () => ({ url: this.mediaUrl('image.png') })),
          },
        };
      }
      case 'speech':
        return { body: readFixture('tone.mp3'), contentType: 'audio/mpeg' };
      case 'minimax':
        return {
          json: {
            base_resp: { status_code: 0, status_msg: 'success' },
            data: { audio: readFixture('tone.mp3').toString('hex'), status: 2 },
          },
        };
      case 'video.submit': {
        const id = this.createJob(false);
        return { json: { id, task_id: id, status: 'queued', model: body.model } };
      }
      case 'video.status': {
        const job = match.jobId !== undefined ? this.jobs.get(match.jobId) : undefined;
        if (!job || job.kling) return notFound;
        if (job.statusPath && job.statusPath !== match.statusPath) return notFound;
        return { json: this.nextStep(match.jobId!) };
      }
      case 'kling.submit': {
        const id = this.createJob(true);
        return { json: { code: 0, message: 'SUCCEED', data: { task_id: id, task_status: 'submitted' } } };
      }
      case 'kling.status': {
        const job = match.jobId !== undefined ? this.jobs.get(match.jobId) : undefined;
        if (!job || !job.kling) return { status: 404, json: { code: 1201, message: 'task not found' } };
        const step = this.nextStep(match.jobId!) as Record<string, unknown>;
        return { json: { code: 0, message: 'SUCCEED', data: { task_id: match.jobId, ...step } } };
      }
      case 'media': {
        const extra = match.file ? this.extraMedia.get(match.file) : undefined;
        if (extra) return mediaReply(extra, range);
        const type = match.file ? MEDIA_FILES[match.file] : undefined;
        if (!type) return notFound;
        return { body: readFixture(match.file!), contentType: type };
      }
      default:
        return notFound;
    }
  }

  private send(req: IncomingMessage, res: ServerResponse, reply: FakeReply): void {
    const answer = () => {
      if (reply.drop) {
        req.socket.destroy();
        return;
      }
      if (reply.hang) return;
      const headers: Record<string, string> = { ...(reply.noCors ? {} : this.corsHeaders(req)), ...(reply.headers ?? {}) };
      let payload: string | Uint8Array = '';
      if (reply.json !== undefined) {
        payload = JSON.stringify(reply.json);
        headers['Content-Type'] = 'application/json; charset=utf-8';
      } else if (reply.body !== undefined) {
        payload = reply.body;
        headers['Content-Type'] = reply.contentType ?? 'text/plain; charset=utf-8';
      }
      if (reply.stallAfter !== undefined) {
        const bytes = typeof payload === 'string' ? Buffer.from(payload) : payload;
        headers['Content-Length'] = String(bytes.length);
        res.writeHead(reply.status ?? 200, headers);
        res.write(bytes.subarray(0, reply.stallAfter));
        return;
      }
      res.writeHead(reply.status ?? 200, headers).end(payload);
    };
    const afterDelay = () => {
      if (reply.delayMs && reply.delayMs > 0) {
        const timer = setTimeout(() => {
          this.timers.delete(timer);
          answer();
        }, reply.delayMs);
        this.timers.add(timer);
      } else {
        answer();
      }
    };
    const gate = reply.gate ?? (reply.heldAs !== undefined ? this.holdNamed(reply.heldAs).gate : undefined);
    if (gate) void gate.then(afterDelay, afterDelay);
    else afterDelay();
  }

  /** Scripting over HTTP, for a server started by hand or from another process. */
  private control(path: string, method: string, json: unknown, req: IncomingMessage, res: ServerResponse): void {
    const ok = (value: unknown) =>
      res.writeHead(200, { ...this.corsHeaders(req), 'Content-Type': 'application/json' }).end(JSON.stringify(value));
    const input = (json ?? {}) as Record<string, unknown>;
    if (path === '/__fake/requests' && method === 'GET') return void ok(this.requests);
    if (path === '/__fake/reset' && method === 'POST') {
      this.reset();
      return void ok({ ok: true });
    }
    if (path === '/__fake/script' && method === 'POST') {
      const replies = Array.isArray(input.replies) ? (input.replies as FakeReply[]) : [];
      this.script(input.route as RouteName, ...replies);
      return void ok({ ok: true });
    }
    if (path === '/__fake/job' && method === 'POST') {
      this.nextJob(input as unknown as FakeJob & { id?: string });
      return void ok({ ok: true });
    }
    if (path === '/__fake/release' && method === 'POST') {
      this.release(String(input.name));
      return void ok({ ok: true });
    }
    if (path === '/__fake/cors' && method === 'POST') {
      this.cors = input.mode === 'refuse-preflight' ? 'refuse-preflight' : 'allow';
      return void ok({ ok: true });
    }
    res.writeHead(404).end();
  }
}

/** The answer for an added media file: whole, or the byte range asked for. */
function mediaReply(media: ExtraMedia, range: string | undefined): FakeReply {
  const size = media.body.length;
  const reply: FakeReply = { body: media.body, contentType: media.contentType, headers: { 'Accept-Ranges': 'bytes' } };
  if (media.cors === false) reply.noCors = true;
  const m = range ? /^bytes=(\d*)-(\d*)$/.exec(range.trim()) : null;
  if (m && (m[1] || m[2])) {
    const start = m[1] ? Number(m[1]) : Math.max(0, size - Number(m[2]));
    const end = m[1] && m[2] ? Math.min(size - 1, Number(m[2])) : size - 1;
    if (start >= size || start > end) {
      return { status: 416, body: '', headers: { 'Content-Range': `bytes */${size}` }, ...(reply.noCors ? { noCors: true } : {}) };
    }
    reply.status = 206;
    reply.body = media.body.subarray(start, end + 1);
    reply.headers = { ...reply.headers, 'Content-Range': `bytes ${start}-${end}/${size}` };
    if (media.stallAfter !== undefined) reply.stallAfter = Math.max(0, media.stallAfter - start);
    return reply;
  }
  if (media.stallAfter !== undefined) reply.stallAfter = media.stallAfter;
  return reply;
}

/** Starts a fake endpoint on 127.0.0.1 (a random free port unless one is given). */
export function startFakeAi(port = 0): Promise<FakeAiServer> {
  return new FakeAiServer().listen(port);
}

export { STATUS_PATHS };

function isMain(): boolean {
  const entry = process.argv[1];
  return !!entry && import.meta.url === pathToFileURL(entry).href;
}

if (isMain()) {
  const args = process.argv.slice(2);
  const portAt = args.indexOf('--port');
  const port = portAt >= 0 ? Number(args[portAt + 1]) : 8787;
  startFakeAi(Number.isFinite(port) ? port : 8787).then((fake) => {
    process.stdout.write(
      `fake AI endpoint ready\n  base address (use in settings): ${fake.baseUrl}\n  any API key works; media under ${fake.root}/media/\n`,
    );
    const stop = () => fake.close().then(() => process.exit(0));
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
  });
}
