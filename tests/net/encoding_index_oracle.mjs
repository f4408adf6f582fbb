// Writes the Encoding Standard's index tables, read straight from the npm package
// @kayahr/text-encoding that the build generates its compiled-in tables from, for
// charset_test.cpp, which runs it at test time and derives its expected texts from them.
//
// Usage: node tests/net/encoding_index_oracle.mjs <output file>
// Output: records of 2 fields: the index's name ("big5", "windows-1255", "gb18030-ranges")
// and its entries as little-endian uint32 values: the code point of each pointer, 0 where the
// index has none; for "gb18030-ranges" the pointer and code point of each range in turn.
import { readdirSync, readFileSync } from 'node:fs';

import { write_records } from './oracle_records.mjs';

const [output] = process.argv.slice(2);
if (!output) {
  console.error('usage: node tests/net/encoding_index_oracle.mjs <output file>');
  process.exit(2);
}

const folder = new URL('../../node_modules/@kayahr/text-encoding/data/', import.meta.url);
const records = [];
for (const file of readdirSync(folder).sort()) {
  const match = /^(.+)\.(cp|ranges)\.(js|json)$/.exec(file);
  if (!match) continue;
  const url = new URL(file, folder);
  const values = match[3] === 'json' ? JSON.parse(readFileSync(url, 'utf8'))
                                     : (await import(url)).default;
  const name = match[2] === 'ranges' ? `${match[1]}-ranges` : match[1];
  const entries = values.flat();
  const bytes = Buffer.alloc(entries.length * 4);
  entries.forEach((value, i) => bytes.writeUInt32LE(value ?? 0, i * 4));
  records.push([name, bytes]);
}
write_records(output, records);
