/**
 * What the settings and the key vault cost per change, each beside its floor:
 * - one write of "qk-settings-storage" (copy with blank keys, then JSON text)
 *   beside the JSON text of the same members without blanking;
 * - the write-back's check on every settings change (collect the secrets,
 *   compare with the last record) beside that same settings write;
 * - one vault encryption of a record with twelve keys (AES-GCM 256) beside
 *   the 400 ms debounce it runs after.
 */
import { collectSecrets } from '../web/settings/secretsRecord';
import { defaultSettingsData, settingsForStorage } from '../web/settings/settingsStore';
import type { ModelConfig } from '../web/settings/types';

let sink: unknown = null;

/** Microseconds of one call: the median of 21 batches of at least 5 ms, after a warm-up. */
function time(fn: () => void): number {
  let batch = 1;
  for (let t0 = performance.now(); performance.now() - t0 < 50; ) fn();
  for (;;) {
    const t0 = performance.now();
    for (let i = 0; i < batch; i++) fn();
    if (performance.now() - t0 > 5) break;
    batch *= 2;
  }
  const samples: number[] = [];
  for (let r = 0; r < 21; r++) {
    const t0 = performance.now();
    for (let i = 0; i < batch; i++) fn();
    samples.push(((performance.now() - t0) * 1000) / batch);
  }
  return samples.sort((a, b) => a - b)[10]!;
}

async function timeAsync(fn: () => Promise<unknown>, rounds = 400): Promise<number> {
  for (let i = 0; i < 50; i++) await fn();
  const samples: number[] = [];
  for (let r = 0; r < 11; r++) {
    const t0 = performance.now();
    for (let i = 0; i < rounds / 10; i++) await fn();
    samples.push(((performance.now() - t0) * 1000) / (rounds / 10));
  }
  return samples.sort((a, b) => a - b)[5]!;
}

// A busy user's settings: every preset plus eight own configurations, all with keys.
const state = defaultSettingsData();
for (const category of ['chat', 'image', 'video', 'audio'] as const) {
  const extra: ModelConfig[] = [0, 1].map((i) => ({
    id: `${category}-17000000000${i}`,
    name: '新模型',
    useGlobal: false,
    baseUrl: 'https://relay.example/v1',
    apiKey: `sk-${category}-${i}-${'x'.repeat(40)}`,
    modelId: `${category}-model-${i}`,
    enabled: true,
  }));
  state.modelConfigs[category] = [...(state.modelConfigs[category] ?? []), ...extra];
}
state.globalApi = { ...state.globalApi, apiKey: `sk-global-${'y'.repeat(40)}` };
state.comfyui = { ...state.comfyui, apiKey: 'comfy-key' };
state.wechat = { ...state.wechat, appSecret: 'wechat-secret' };

const { settingsModalOpen: _o, activeSettingsPanel: _p, skillCategories: _c, ...persisted } = state;

const plainWrite = time(() => {
  sink = JSON.stringify({ state: persisted, version: 0 });
});
const blankWrite = time(() => {
  sink = JSON.stringify({ state: settingsForStorage(state), version: 0 });
});
let baseline = JSON.stringify(collectSecrets(state));
const writeBackCheck = time(() => {
  const next = JSON.stringify(collectSecrets(state));
  sink = next === baseline;
  baseline = next;
});

const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
const record = new TextEncoder().encode(JSON.stringify(collectSecrets(state)));
const encrypt = await timeAsync(async () => {
  sink = await crypto.subtle.encrypt({ name: 'AES-GCM', iv: crypto.getRandomValues(new Uint8Array(12)) }, key, record);
});

const row = (label: string, value: number, floorLabel: string, floor: number) =>
  `${label.padEnd(44)}${value.toFixed(2).padStart(10)} µs   ${floorLabel.padEnd(34)}${floor.toFixed(2).padStart(12)} µs   ratio ${(value / floor).toPrecision(3)}`;

console.log(row('settings write, keys blanked', blankWrite, 'same JSON without blanking', plainWrite));
console.log(row('write-back check on a settings change', writeBackCheck, 'the settings write itself', blankWrite));
console.log(row('vault encryption of 12 keys (AES-GCM)', encrypt, 'write-back debounce', 400_000));
void sink;
