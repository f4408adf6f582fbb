// Build-time generator: turns tiktoken's encoders/p50k_base.json into the C++ source of the
// compiled-in p50k_base table (src/tokenizer/p50k_data.h declares what it defines).
//
// Usage: node make_p50k_table.mjs <p50k_base.json> <output.cpp>
//
// The JSON holds "pat_str" (the pre-tokeniser pattern, written for Rust's regex engine),
// "special_tokens" (text -> rank), "explicit_n_vocab" and "bpe_ranks": lines of the form
// "! <first rank> <base64 token> <base64 token> ...", the tokens of a line taking consecutive
// ranks from <first rank> on. The generator checks the data before writing anything, so a
// damaged or unexpected file fails the build instead of producing a wrong tokenizer.
import { readFileSync, writeFileSync, renameSync } from 'node:fs';

const kMaxTokenLength = 255;  // the table stores each token's length in one byte

function fail(message) {
  process.stderr.write(`make_p50k_table: ${message}\n`);
  process.exit(1);
}

function decode_base64(text, where) {
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(text) || text.length % 4 !== 0) {
    fail(`${where}: "${text}" is not base64`);
  }
  return Buffer.from(text, 'base64');
}

function read_ranks(bpe_ranks) {
  const tokens = [];  // {rank, bytes}
  bpe_ranks.split('\n').forEach((line, index) => {
    if (line === '') return;
    const fields = line.split(' ');
    const first = Number(fields[1]);
    if (fields[0] !== '!' || fields.length < 3 || !Number.isSafeInteger(first) || first < 0) {
      fail(`bpe_ranks line ${index + 1} does not start with "! <rank>"`);
    }
    fields.slice(2).forEach((field, offset) => {
      tokens.push({ rank: first + offset, bytes: decode_base64(field, `rank ${first + offset}`) });
    });
  });
  return tokens;
}

function check(data, tokens) {
  const ranks = new Set();
  const texts = new Set();
  const single_bytes = new Set();
  for (const { rank, bytes } of tokens) {
    if (ranks.has(rank)) fail(`rank ${rank} is given twice`);
    const key = bytes.toString('latin1');
    if (texts.has(key)) fail(`the token of rank ${rank} is given twice`);
    if (bytes.length === 0 || bytes.length > kMaxTokenLength) {
      fail(`the token of rank ${rank} has ${bytes.length} bytes`);
    }
    ranks.add(rank);
    texts.add(key);
    if (bytes.length === 1) single_bytes.add(bytes[0]);
  }
  // Byte-pair encoding starts from single bytes, so every byte value needs a rank of its own.
  if (single_bytes.size !== 256) fail(`only ${single_bytes.size} of the 256 bytes have a rank`);
  for (const [text, rank] of Object.entries(data.special_tokens)) {
    if (!Number.isSafeInteger(rank) || rank < 0 || ranks.has(rank)) {
      fail(`special token ${text} has the rank ${rank}, which is taken or invalid`);
    }
    if (text.length === 0) fail('a special token is empty');
    ranks.add(rank);
  }
  if (ranks.size !== data.explicit_n_vocab) {
    fail(`${ranks.size} ranks, but explicit_n_vocab is ${data.explicit_n_vocab}`);
  }
}

// Rust's regex reads \s as the Unicode property White_Space; PCRE2 with UCP reads it as
// \p{Z}, \h and \v, which also takes in U+180E MONGOLIAN VOWEL SEPARATOR. Spelling the
// property out gives the same pieces as tiktoken, inside and outside character classes.
function pcre2_pattern(pattern) {
  let out = '';
  for (let i = 0; i < pattern.length; ++i) {
    if (pattern[i] !== '\\' || i + 1 === pattern.length) {
      out += pattern[i];
      continue;
    }
    const next = pattern[++i];
    if (next === 's') out += '\\p{White_Space}';
    else if (next === 'S') out += '\\P{White_Space}';
    else out += '\\' + next;
  }
  return out;
}

// A C++ string literal of arbitrary bytes, cut into lines. Octal escapes always take three
// digits, so they cannot swallow a digit that follows; "?" is escaped against trigraphs.
function cpp_byte(byte) {
  if (byte === 0x22 || byte === 0x5c || byte === 0x3f) return '\\' + String.fromCharCode(byte);
  if (byte >= 0x20 && byte < 0x7f) return String.fromCharCode(byte);
  return '\\' + byte.toString(8).padStart(3, '0');
}

function cpp_literal(bytes, indent) {
  const lines = [];
  let line = '';
  for (const byte of bytes) {
    line += cpp_byte(byte);
    if (line.length >= 90) {
      lines.push(`${indent}"${line}"`);
      line = '';
    }
  }
  if (line !== '' || lines.length === 0) lines.push(`${indent}"${line}"`);
  return lines.join('\n');
}

function rank_runs(tokens) {
  const runs = [];
  for (const { rank } of tokens) {
    const last = runs[runs.length - 1];
    if (last && last.first + last.count === rank) ++last.count;
    else runs.push({ first: rank, count: 1 });
  }
  return runs;
}

const [json_path, output_path] = process.argv.slice(2);
if (!json_path || !output_path) fail('usage: make_p50k_table.mjs <p50k_base.json> <output.cpp>');

let data;
try {
  data = JSON.parse(readFileSync(json_path, 'utf8'));
} catch (error) {
  fail(`cannot read ${json_path}: ${error.message}`);
}
for (const key of ['pat_str', 'special_tokens', 'bpe_ranks', 'explicit_n_vocab']) {
  if (!(key in data)) fail(`${json_path} has no "${key}"`);
}

const tokens = read_ranks(data.bpe_ranks);
check(data, tokens);

const blob = Buffer.concat(tokens.flatMap(({ bytes }) => [Buffer.of(bytes.length), bytes]));
const specials = Object.entries(data.special_tokens)
  .map(([text, rank]) => `    {${cpp_literal(Buffer.from(text, 'utf8'), '')}, ${rank}},`)
  .join('\n');
const runs = rank_runs(tokens)
  .map(({ first, count }) => `    {${first}, ${count}},`)
  .join('\n');

const source = `// Generated at build time by tools/tokenizer/make_p50k_table.mjs from tiktoken's
// encoders/p50k_base.json. Do not edit; read-only data, safe from any thread.
#include "tokenizer/p50k_data.h"

namespace karvelo::tokenizer::p50k {
namespace {

constexpr char kPatternText[] =
${cpp_literal(Buffer.from(pcre2_pattern(data.pat_str), 'utf8'), '    ')};

constexpr SpecialToken kSpecialTokenList[] = {
${specials}
};

constexpr RankRun kRankRunList[] = {
${runs}
};

constexpr char kTokenBlob[] =
${cpp_literal(blob, '    ')};

}  // namespace

constinit const std::string_view kPattern{kPatternText, sizeof kPatternText - 1};
constinit const std::span<const SpecialToken> kSpecialTokens{kSpecialTokenList};
constinit const std::span<const RankRun> kRankRuns{kRankRunList};
constinit const std::string_view kTokenBytes{kTokenBlob, sizeof kTokenBlob - 1};

}  // namespace karvelo::tokenizer::p50k
`;

// Written beside the target and renamed, so an interrupted build never leaves half a table.
const temporary = `${output_path}.tmp`;
writeFileSync(temporary, source);
renameSync(temporary, output_path);
