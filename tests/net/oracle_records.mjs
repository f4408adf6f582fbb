// Writes oracle records for the network layer's tests: each record is a list of byte
// strings, each written as a little-endian uint32 length followed by the bytes.
import { writeFileSync } from 'node:fs';

export function write_records(path, records) {
  const chunks = [];
  for (const record of records) {
    for (const field of record) {
      const bytes = typeof field === 'string' ? Buffer.from(field, 'utf8') : Buffer.from(field);
      const length = Buffer.alloc(4);
      length.writeUInt32LE(bytes.length);
      chunks.push(length, bytes);
    }
  }
  writeFileSync(path, Buffer.concat(chunks));
}
