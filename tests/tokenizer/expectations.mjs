// Prints the expected tokens of the cases in encoder_test.cpp, as made by the npm package
// tiktoken (the version pinned in package.json at the top of the checkout), special tokens
// allowed. Byte strings that are not well-formed UTF-8 are decoded by TextDecoder first, as
// the encoder reads them. Run: node tests/tokenizer/expectations.mjs
import { get_encoding } from 'tiktoken';

export const cases = [
  ['empty', ''],
  ['ascii', 'Hello, world! This is a test.'],
  ['contractions', "I'm sure they'll say it's what we'd've DONE'S"],
  ['spaces and newlines', '  leading\n\n\ttabs   and  \r\n trailing   '],
  ['only spaces', '          '],
  ['code', 'int main() {\n    return std::max(a, b) + 42;\n}\n'],
  ['digits', '1234567890 3.14159 ٣٤٥'],
  ['cjk', '你好，世界。日本語のテキスト。한국어'],
  ['emoji', '👍🏽 family: 👨‍👩‍👧‍👦!'],
  ['special alone', '<|endoftext|>'],
  ['specials around text', ' <|endoftext|><|endoftext|>a <|endoftext|>  \n'],
  ['special look-alikes', '<|endoftext| <|EndOfText|> <|endoftext|'],
  ['white space as Rust reads it', 'x \u180Ey \u0085z\u3000'],
  ['mix', 'Résumé: 42 ✓ — 東京 <|endoftext|> fn(x) => x ** 2; // done 🎉\n'],
];

// Byte strings, written as hexadecimal.
export const byte_cases = [
  ['ill-formed lead bytes', 'ff66fe'],
  ['truncated sequence', '616263e282'],
  ['encoded surrogate', 'eda080'],
  ['overlong slash', 'c0af'],
  ['truncated before special', 'f09f3c7c656e646f66746578747c3e'],
];

export const runs = [
  ['a', 1000],
  [' ', 1000],
  ['7', 1000],
  ['!', 1000],
  ['語', 1000],
];

const encoding = get_encoding('p50k_base');
const tokens = (text) => Array.from(encoding.encode(text, 'all'));
const print = (name, literal, ids) =>
  console.log(`    {"${name}", ${literal}, {${ids.join(', ')}}},`);

// A C++ literal of `bytes`: printable characters as they are, everything that does not show
// (controls, separators, format characters, ill-formed bytes) as \x escapes.
function cpp_literal(bytes) {
  const simple = { 0x0a: '\\n', 0x09: '\\t', 0x0d: '\\r', 0x22: '\\"', 0x5c: '\\\\' };
  let out = '';
  let escaped = false;
  const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes);
  const visible = Buffer.from(text).equals(bytes);
  const pieces = visible ? [...text].map((c) => Buffer.from(c)) : [...bytes].map((b) => Buffer.of(b));
  for (const piece of pieces) {
    const character = piece.toString();
    if (piece.length === 1 && simple[piece[0]]) {
      out += simple[piece[0]];
      escaped = false;
    } else if (!visible || /[\p{C}\p{Z}]/u.test(character) && character !== ' ') {
      out += [...piece].map((b) => '\\x' + b.toString(16).padStart(2, '0')).join('');
      escaped = true;
    } else {
      if (escaped && /[0-9a-fA-F]/.test(character)) out += '" "';
      out += character;
      escaped = false;
    }
  }
  return `"${out}"`;
}

if (process.argv[1] === new URL(import.meta.url).pathname) {
  for (const [name, text] of cases) print(name, cpp_literal(Buffer.from(text)), tokens(text));
  for (const [name, hex] of byte_cases) {
    const bytes = Buffer.from(hex, 'hex');
    print(name, cpp_literal(bytes), tokens(new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes)));
  }
  for (const [character, length] of runs) {
    console.log(`    {${JSON.stringify(character)}, ${length}, ${tokens(character.repeat(length)).length}},`);
  }
  encoding.free();
}
