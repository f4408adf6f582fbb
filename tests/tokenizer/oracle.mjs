// Writes generated texts with the tokens the npm package tiktoken gives them (special tokens
// allowed) for oracle_test.cpp, which runs it at test time. Everything is drawn from fixed
// seeds, so a failure names a case that the next run reproduces.
//
// Usage: node tests/tokenizer/oracle.mjs <output file>
// Output: records of (name, text bytes, tokens), each field a little-endian uint32 count
// followed by the bytes or the uint32 tokens. Byte strings that are not well-formed UTF-8 are
// given to tiktoken as TextDecoder decodes them (a leading BOM kept), which is how the encoder
// reads them.
import { writeFileSync } from 'node:fs';
import { get_encoding } from 'tiktoken';

import { make_random, mixed_text } from '../../tools/tokenizer/mixed_text.mjs';

const output = process.argv[2];
if (!output) {
  console.error('usage: node tests/tokenizer/oracle.mjs <output file>');
  process.exit(2);
}

const kFragments = [
  'the', ' the', 'The', ' model', 'tokens', ' encoder', 'x', ' I', 'a', 'Zürich', ' naïve',
  "'s", "'t", "'re", "'ve", "'m", "'ll", "'d", "'S", "'LL", "'", "''", ' don\'t', "it's",
  '0', '7', '42', ' 1234567', '3.14', '٣٤٥', '१२', '½', '²', 'Ⅻ',
  '.', ',', '!!', '...', '?!', ' (', ')', '{', '}', ';', ' =>', '==', '->', '//', '/*', '*/',
  '#', '@', '$', '%', '&&', '||', '~', '`', '"', '\\', '_', '__init__', '-', '--', '+=',
  ' ', '  ', '   ', '\t', '\n', '\n\n', '\r\n', ' \n', '\u00a0', '\u3000', '\u2028', '\u2029',
  '\u0085', '\u180e', '\u200b', '\u2009', '\u000b', '\u000c', '\ufeff',
  '你好', '世界', '。', '，', '日本語', 'テキスト', 'カタカナ', '한국어', 'ひらがな',
  'é', 'e\u0301', 'a\u0308\u0301', 'مرحبا', 'שלום', 'नमस्ते', 'สวัสดี', 'Ελληνικά', 'Кириллица',
  '👍', '👍🏽', '👨‍👩‍👧‍👦', '🇩🇪', '🎉', '❤️', '\u{1d400}', '\u{10ffff}', '\ue000',
  '<|endoftext|>', '<|endoftext|>', '<|', '|>', 'endoftext', '<|endoftext', '|endoftext|>',
];

const kRunUnits = ['a', ' ', '\n', '\t', '7', '=', '-', '語', '👍', 'ab', 'a ', ' \n', '\r\n'];
const kLetters = 'etaoinshrdlucmfwypvbgkjqxz';

const encoding = get_encoding('p50k_base');
const records = [];

function add(name, bytes) {
  const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
  records.push({ name, bytes, tokens: encoding.encode(text, 'all') });
}

const random = make_random(20240611);
const below = (n) => Math.floor(random() * n);

for (let i = 0; i < 400; ++i) {
  let text = '';
  const count = 1 + below(60);
  for (let f = 0; f < count; ++f) text += kFragments[below(kFragments.length)];
  add(`mixed ${i}`, Buffer.from(text));
}

for (const unit of kRunUnits) {
  const repeat = 1 + below(3000);
  add(`run of ${JSON.stringify(unit)} x ${repeat}`, Buffer.from(unit.repeat(repeat)));
}

// Long pieces without a break: the merge runs over thousands of parts.
for (let i = 0; i < 20; ++i) {
  const alphabet = kLetters.slice(0, 2 + below(kLetters.length - 1));
  let text = '';
  const length = 500 + below(4000);
  for (let c = 0; c < length; ++c) text += alphabet[below(alphabet.length)];
  add(`letters ${i} of ${alphabet.length}`, Buffer.from(text));
}

// Bytes shaped like UTF-8 with faults mixed in: stray and missing continuation bytes,
// overlong forms, surrogates, values above U+10FFFF and bytes that never occur.
const kByteUnits = [
  [0x61], [0x20], [0x3c, 0x7c], [0x7c, 0x3e], [0x80], [0xbf], [0xc0, 0xaf], [0xc1], [0xc2],
  [0xc3, 0xa9], [0xe0, 0x80], [0xe0, 0xa0], [0xe2, 0x82], [0xe2, 0x82, 0xac], [0xed, 0xa0, 0x80],
  [0xed, 0x9f, 0xbf], [0xef, 0xbf, 0xbd], [0xf0, 0x8f], [0xf0, 0x9f, 0x98, 0x80], [0xf0, 0x9f],
  [0xf4, 0x8f, 0xbf, 0xbf], [0xf4, 0x90], [0xf5], [0xfe], [0xff], [0x00],
];
for (let i = 0; i < 300; ++i) {
  const bytes = [];
  const count = 1 + below(24);
  for (let u = 0; u < count; ++u) bytes.push(...kByteUnits[below(kByteUnits.length)]);
  add(`bytes ${i}`, Buffer.from(bytes));
}

add('mixed English, code and CJK', Buffer.from(mixed_text(64 << 10, 2)));
encoding.free();

const chunks = [];
const u32 = (value) => {
  const buffer = Buffer.alloc(4);
  buffer.writeUInt32LE(value);
  return buffer;
};
for (const { name, bytes, tokens } of records) {
  const name_bytes = Buffer.from(name);
  const token_bytes = Buffer.alloc(4 * tokens.length);
  tokens.forEach((token, i) => token_bytes.writeUInt32LE(token, 4 * i));
  chunks.push(u32(name_bytes.length), name_bytes, u32(bytes.length), bytes, u32(tokens.length));
  chunks.push(token_bytes);
}
writeFileSync(output, Buffer.concat(chunks));
