// Decodes byte strings with Node's own TextDecoder (the WHATWG Encoding Standard) for
// charset_test.cpp, which runs it at test time with the labels and bytes to decode.
//
// Usage: node tests/net/charset_oracle.mjs <input file> <output file>
// Input: records of 2 fields (label, bytes), as oracle_records.mjs writes them.
// Output: records of 2 fields: the encoding's name as TextDecoder gives it (or, for an
// encoding that Node does not decode, the name its error message quotes, or "" for an
// unknown label), and the decoded text as UTF-8.
import { readFileSync } from 'node:fs';

import { write_records } from './oracle_records.mjs';

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  console.error('usage: node tests/net/charset_oracle.mjs <input file> <output file>');
  process.exit(2);
}

const data = readFileSync(input);
const fields = [];
for (let position = 0; position < data.length;) {
  const length = data.readUInt32LE(position);
  fields.push(data.subarray(position + 4, position + 4 + length));
  position += 4 + length;
}

const records = [];
for (let i = 0; i + 1 < fields.length; i += 2) {
  const label = fields[i].toString('latin1');
  let decoder;
  try {
    decoder = new TextDecoder(label, { ignoreBOM: true });
  } catch (error) {
    const quoted = /"([^"]+)" encoding is not supported/.exec(error.message);
    records.push(["!" + (quoted ? quoted[1] : ""), ""]);
    continue;
  }
  records.push([decoder.encoding, decoder.decode(fields[i + 1])]);
}
write_records(output, records);
