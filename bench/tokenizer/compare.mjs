// Counts the tokens of 1 MiB of mixed English, code and CJK text with our encoder (the
// tokenizer_bench binary) and with the npm package tiktoken in the same run, checks that both
// give the same count and prints the speed of each and their ratio.
//
// Usage: node bench/tokenizer/compare.mjs <build folder>/bin/tokenizer_bench [repetitions]
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { get_encoding } from 'tiktoken';

import { mixed_text } from '../../tools/tokenizer/mixed_text.mjs';

const tiktoken_main = createRequire(import.meta.url).resolve('tiktoken');
const tiktoken_version = JSON.parse(readFileSync(join(dirname(tiktoken_main), 'package.json'))).version;
const [bench, repetitions_text = '5'] = process.argv.slice(2);
if (!bench) {
  console.error('usage: node bench/tokenizer/compare.mjs <tokenizer_bench> [repetitions]');
  process.exit(2);
}
const repetitions = Number(repetitions_text);
const text = mixed_text(1 << 20);
const bytes = Buffer.byteLength(text);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// tiktoken: the encoder is built before timing, as ours is; encode() is what counting costs.
const encoding = get_encoding('p50k_base');
let tiktoken_count = encoding.encode(text, 'all').length;
const tiktoken_ms = [];
for (let i = 0; i < repetitions; ++i) {
  const start = performance.now();
  tiktoken_count = encoding.encode(text, 'all').length;
  tiktoken_ms.push(performance.now() - start);
}
encoding.free();

const folder = mkdtempSync(join(tmpdir(), 'karvelo-tokenizer-'));
let ours;
try {
  const path = join(folder, 'mixed.txt');
  writeFileSync(path, text);
  const output = execFileSync(
    bench,
    [
      '--benchmark_filter=^BM_CountTokensText$',
      '--benchmark_format=json',
      `--benchmark_repetitions=${repetitions}`,
      '--benchmark_report_aggregates_only=true',
    ],
    { env: { ...process.env, KARVELO_TOKENIZER_TEXT: path }, encoding: 'utf8' },
  );
  const runs = JSON.parse(output).benchmarks;
  ours = runs.find((run) => run.aggregate_name === 'median') ?? runs[0];
} finally {
  rmSync(folder, { recursive: true, force: true });
}

const our_ms = ours.real_time;  // the benchmark reports milliseconds
const mib_per_s = (ms) => (bytes / (1 << 20) / (ms / 1000)).toFixed(1);
console.log(`text: ${bytes} bytes of mixed English, code and CJK`);
console.log(`tiktoken ${tiktoken_version}: ${tiktoken_count} tokens, ${median(tiktoken_ms).toFixed(2)} ms (${mib_per_s(median(tiktoken_ms))} MiB/s)`);
console.log(`karvelo:        ${ours.tokens} tokens, ${our_ms.toFixed(2)} ms (${mib_per_s(our_ms)} MiB/s)`);
console.log(`speed ratio (karvelo / tiktoken): ${(median(tiktoken_ms) / our_ms).toFixed(2)}x`);
if (ours.tokens !== tiktoken_count) {
  console.error(`token counts differ: karvelo ${ours.tokens}, tiktoken ${tiktoken_count}`);
  process.exit(1);
}
