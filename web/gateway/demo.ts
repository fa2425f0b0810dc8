import { gatewayText } from './catalogue';
import type { ModelCategory, ResolvedModel } from './models';

export function demoModel(category: ModelCategory, reason: string): ResolvedModel {
  return {
    configId: `mock:${category}`,
    displayName: gatewayText.demoModelName,
    category,
    realModelId: 'mock',
    provider: 'mock',
    baseUrl: '',
    apiKey: '',
    isMock: true,
    mockReason: reason,
  };
}

/** The answer of a chat request in demo mode. */
export function demoText(model: ResolvedModel, prompt: string): string {
  return [
    gatewayText.demoFirstLine(model.mockReason ?? ''),
    gatewayText.demoSecondLine,
    '',
    gatewayText.demoReceived,
    prompt,
  ].join('\n');
}

function escapeXml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** The picture of an image request in demo mode, as an SVG data address. */
export function demoImage(model: ResolvedModel, prompt: string): string {
  const excerpt = Array.from(prompt).slice(0, 36).join('');
  const font = 'Microsoft YaHei, sans-serif';
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="768" viewBox="0 0 1024 768">' +
    '<rect x="0" y="0" width="1024" height="768" fill="#19191a"/>' +
    '<rect x="24" y="24" width="976" height="720" fill="none" stroke="#29292b" stroke-width="2"/>' +
    `<text x="512" y="352" text-anchor="middle" font-family="${font}" font-size="38" fill="#8a8a8a">${gatewayText.demoImageTitle}</text>` +
    `<text x="512" y="404" text-anchor="middle" font-family="${font}" font-size="22" fill="#4b3fe3">${escapeXml(model.mockReason ?? '')}</text>` +
    `<text x="512" y="452" text-anchor="middle" font-family="${font}" font-size="18" fill="#5f5f63">${escapeXml(excerpt)}</text>` +
    '</svg>';
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
}

const BASE64_CODES = new TextEncoder().encode('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/');
const PAD = 61; // "="

/** Base64 of bytes, in one pass over a table (large audio and pictures stay fast). */
export function bytesToBase64(bytes: Uint8Array): string {
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  const whole = bytes.length - (bytes.length % 3);
  let o = 0;
  for (let i = 0; i < whole; i += 3) {
    const n = (bytes[i]! << 16) | (bytes[i + 1]! << 8) | bytes[i + 2]!;
    out[o++] = BASE64_CODES[n >>> 18]!;
    out[o++] = BASE64_CODES[(n >>> 12) & 63]!;
    out[o++] = BASE64_CODES[(n >>> 6) & 63]!;
    out[o++] = BASE64_CODES[n & 63]!;
  }
  const rest = bytes.length - whole;
  if (rest > 0) {
    const n = (bytes[whole]! << 16) | (rest === 2 ? bytes[whole + 1]! << 8 : 0);
    out[o++] = BASE64_CODES[n >>> 18]!;
    out[o++] = BASE64_CODES[(n >>> 12) & 63]!;
    out[o++] = rest === 2 ? BASE64_CODES[(n >>> 6) & 63]! : PAD;
    out[o++] = PAD;
  }
  // every code is ASCII, which the UTF-8 decoder turns into text fastest
  return new TextDecoder().decode(out);
}

const SAMPLE_RATE = 8000;
const SAMPLES = 6400;

/** The WAV file of the demo sound: a 0.8 s 440 Hz tone with a short rise and a fade. */
export function demoAudioBytes(): Uint8Array {
  const dataBytes = SAMPLES * 2;
  const buffer = new ArrayBuffer(44 + dataBytes);
  const view = new DataView(buffer);
  const ascii = (offset: number, text: string) => {
    for (let i = 0; i < text.length; i++) view.setUint8(offset + i, text.charCodeAt(i));
  };
  ascii(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true); // PCM
  view.setUint16(22, 1, true); // mono
  view.setUint32(24, SAMPLE_RATE, true);
  view.setUint32(28, SAMPLE_RATE * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  ascii(36, 'data');
  view.setUint32(40, dataBytes, true);
  for (let s = 0; s < SAMPLES; s++) {
    const t = s / SAMPLE_RATE;
    const envelope = Math.min(1, 20 * t) * Math.max(0, 1 - t / 0.8);
    const value = Math.round(32767 * 0.15 * Math.sin(2 * Math.PI * 440 * t) * envelope);
    view.setInt16(44 + s * 2, value, true);
  }
  return new Uint8Array(buffer);
}

/** The sound of a speech request in demo mode, as a WAV data address. */
export function demoAudio(): string {
  return `data:audio/wav;base64,${bytesToBase64(demoAudioBytes())}`;
}
