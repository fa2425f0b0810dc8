/**
 * Model gateway costs, each beside its floor in the same run:
 * - turning received audio into a data address (speech results), against
 *   Node's native Base64 encoder;
 * - one chat request through the gateway (request wrapper, time-out timer,
 *   body building and answer checks) against the fake endpoint, against a
 *   bare fetch of the same request.
 * Traffic goes only to the fake endpoint on 127.0.0.1, in bounded loops.
 */
import { startFakeAi } from '../tests/fake-ai/server';
import { chatCompletion } from '../web/gateway/clients';
import { bytesToBase64 } from '../web/gateway/demo';
import type { ResolvedModel } from '../web/gateway/models';

let sink: unknown = null;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1]!;
}

/** Median milliseconds of `ours` and `floor`, run alternately `runs` times after warm-ups. */
async function timePair(ours: () => unknown, floor: () => unknown, runs: number): Promise<[number, number]> {
  for (let i = 0; i < 3; i++) {
    sink = await ours();
    sink = await floor();
  }
  const a: number[] = [];
  const b: number[] = [];
  for (let i = 0; i < runs; i++) {
    let start = performance.now();
    sink = await ours();
    a.push(performance.now() - start);
    start = performance.now();
    sink = await floor();
    b.push(performance.now() - start);
  }
  return [median(a), median(b)];
}

const row = (label: string, ours: number, floor: number, unit = 'ms') =>
  console.log(
    `${label.padEnd(42)} ${ours.toFixed(3).padStart(9)} ${unit}  floor ${floor.toFixed(3).padStart(9)} ${unit}  ratio ${(ours / floor).toFixed(2)}×`,
  );

async function main() {
  console.log('gateway bench: median time, beside its floor');
  for (const mib of [1, 8]) {
    const bytes = new Uint8Array(mib * 1024 * 1024).map((_, i) => (i * 2654435761) >>> 24);
    const [ours, floor] = await timePair(
      () => bytesToBase64(bytes),
      () => Buffer.from(bytes.buffer).toString('base64'),
      9,
    );
    if (bytesToBase64(bytes) !== Buffer.from(bytes.buffer).toString('base64')) throw new Error('Base64 differs');
    row(`audio → data address, ${mib} MiB`, ours, floor);
  }

  const fake = await startFakeAi();
  const model: ResolvedModel = {
    configId: 'bench',
    displayName: 'bench',
    category: 'chat',
    realModelId: 'deepseek-chat',
    provider: 'openai-compatible',
    baseUrl: fake.baseUrl,
    apiKey: 'sk-bench',
    isMock: false,
  };
  const messages = [{ role: 'user', content: '你好' }];
  const bare = async () => {
    const response = await fetch(`${fake.baseUrl}/chat/completions`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer sk-bench' },
      body: JSON.stringify({ model: 'deepseek-chat', messages, temperature: 0.7, max_tokens: 2048, stream: false }),
    });
    return response.json();
  };
  const [ours, floor] = await timePair(() => chatCompletion({ model, messages }), bare, 300);
  row('chat request through the gateway', ours, floor);
  fake.reset();
  await fake.close();
  if (sink === undefined) console.log('');
}

void main();
