// Size of the built interface: every file Brotli-compressed (quality 11, as
// the host embeds them) and the entry module's plain bytes, side by side with
// the sizes of the reference build; and whether the node-graph library stayed
// out of the entry module.
import { brotliCompressSync, constants } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const root = fileURLToPath(new URL('..', import.meta.url));
const reference = { brotliAll: 382_397, plainAll: 1_504_344, entryPlain: 916_789 };

const results = await build({
  configFile: `${root}/vite.config.ts`,
  logLevel: 'silent',
  build: { write: false },
});
const outputs = (Array.isArray(results) ? results : [results]).flatMap((r) => r.output);

const brotli = (bytes) =>
  brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length } })
    .length;

let brotliAll = 0;
let plainAll = 0;
let entry = null;
for (const item of outputs) {
  const bytes = Buffer.from(item.type === 'chunk' ? item.code : item.source);
  plainAll += bytes.length;
  brotliAll += brotli(bytes);
  if (item.type === 'chunk' && item.isEntry) entry = { name: item.fileName, bytes: bytes.length, modules: item.moduleIds };
}
if (!entry) throw new Error('no entry module in the build');

const graphInEntry = entry.modules.some((id) => id.includes('/node_modules/@xyflow/'));
const fmt = (n) => n.toLocaleString('en-US');
const row = (label, value, ref) =>
  `${label.padEnd(34)}${fmt(value).padStart(12)}${fmt(ref).padStart(14)}${(value / ref).toFixed(2).padStart(9)}`;

console.log(`${'interface files'.padEnd(34)}${'measured'.padStart(12)}${'reference'.padStart(14)}${'ratio'.padStart(9)}`);
console.log(row(`all ${outputs.length} files, Brotli q11 bytes`, brotliAll, reference.brotliAll));
console.log(row('all files, plain bytes', plainAll, reference.plainAll));
console.log(row('entry module, plain bytes', entry.bytes, reference.entryPlain));
console.log(`entry module: ${entry.name}`);
console.log(`node-graph library (@xyflow) in the entry module: ${graphInEntry ? 'YES (should be out)' : 'no'}`);

const over = brotliAll > reference.brotliAll || entry.bytes > reference.entryPlain || graphInEntry;
console.log(over ? 'result: OVER the goal' : 'result: within the goal');
