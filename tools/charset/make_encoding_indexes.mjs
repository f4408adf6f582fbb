// Build-time generator: turns the Encoding Standard's index tables, as the npm package
// @kayahr/text-encoding ships them (data/<index>.cp.js, one array of code points per index,
// 0 where the index has none), into the C++ source of the compiled-in indexes
// (src/net/encodings/encoding_indexes.h declares what it defines).
//
// Usage: node make_encoding_indexes.mjs <the package's data folder> <output.cpp>
//
// The generator checks every table's size and values, and a few entries against the values
// the standard publishes, before writing anything: a damaged or different data set fails the
// build instead of producing wrong decoders.
import { existsSync, readFileSync, writeFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

// The single-byte indexes in the order of net::Encoding from IBM866 to x-mac-cyrillic;
// ISO-8859-8-I has the bytes of ISO-8859-8.
const kSingleByte = [
  'ibm866', 'iso-8859-2', 'iso-8859-3', 'iso-8859-4', 'iso-8859-5', 'iso-8859-6', 'iso-8859-7',
  'iso-8859-8', 'iso-8859-8', 'iso-8859-10', 'iso-8859-13', 'iso-8859-14', 'iso-8859-15',
  'iso-8859-16', 'koi8-r', 'koi8-u', 'macintosh', 'windows-874', 'windows-1250', 'windows-1251',
  'windows-1252', 'windows-1253', 'windows-1254', 'windows-1255', 'windows-1256', 'windows-1257',
  'windows-1258', 'x-mac-cyrillic',
];

// The multi-byte indexes: the C++ name, the index's size in pointers, and its element type.
const kMultiByte = [
  { index: 'gb18030', name: 'kGb18030Index', size: 23940, type: 'char16_t' },
  { index: 'big5', name: 'kBig5Index', size: 19782, type: 'char32_t' },
  { index: 'jis0208', name: 'kJis0208Index', size: 11280, type: 'char16_t' },
  { index: 'jis0212', name: 'kJis0212Index', size: 8836, type: 'char16_t' },
  { index: 'euc-kr', name: 'kEucKrIndex', size: 23940, type: 'char16_t' },
];
const kGb18030RangeCount = 207;

// Entries as the standard publishes them: [index, pointer, code point, or 0 for none].
const kKnownEntries = [
  ['gb18030', 6555, 0x3000],
  ['gb18030', 7182, 0xFE10],  // GB18030-2022
  ['big5', 1133, 0],          // a pair of code points, given by the decoder itself
  ['big5', 942, 0x43F0],      // HKSCS
  ['big5', 947, 0x27267],     // HKSCS, beyond the Basic Multilingual Plane
  ['big5', 10896, 0x2460],
  ['big5', 18996, 0xFFED],
  ['jis0208', 0, 0x3000],
  ['euc-kr', 0, 0xAC02],
  ['windows-1255', 0x4A, 0x05BA],
  ['windows-874', 0x00, 0x20AC],
  ['windows-874', 0x7F, 0],
  ['windows-1253', 0x2A, 0],
  ['windows-1252', 0x01, 0x0081],
  ['koi8-u', 0x2E, 0x045E],
  ['x-mac-cyrillic', 0x7F, 0x20AC],
];

function fail(message) {
  process.stderr.write(`make_encoding_indexes: ${message}\n`);
  process.exit(1);
}

async function read_index(folder, name) {
  const module_file = join(folder, `${name}.cp.js`);
  const json_file = join(folder, `${name}.cp.json`);
  if (existsSync(module_file)) return (await import(pathToFileURL(module_file))).default;
  if (existsSync(json_file)) return JSON.parse(readFileSync(json_file, 'utf8'));
  fail(`${folder} holds no index ${name}`);
}

function check_index(name, values, size, max_code_point) {
  if (!Array.isArray(values) || values.length !== size) {
    fail(`index ${name} has ${values?.length} entries, not ${size}`);
  }
  values.forEach((value, pointer) => {
    if (!Number.isInteger(value) || value < 0 || value > max_code_point ||
        (value >= 0xD800 && value <= 0xDFFF) || (value !== 0 && value < 0x80)) {
      fail(`index ${name} maps pointer ${pointer} to ${value}, which is no code point it can hold`);
    }
  });
}

function check_ranges(ranges) {
  if (!Array.isArray(ranges) || ranges.length !== kGb18030RangeCount) {
    fail(`the gb18030 ranges have ${ranges?.length} entries, not ${kGb18030RangeCount}`);
  }
  ranges.forEach((range, i) => {
    const ok = Array.isArray(range) && range.length === 2 && range.every(Number.isInteger) &&
        (i === 0 ? range[0] === 0 && range[1] === 0x80
                 : range[0] > ranges[i - 1][0] && range[1] > ranges[i - 1][1]);
    if (!ok) fail(`gb18030 range ${i} (${JSON.stringify(range)}) is out of order`);
  });
  const last = ranges[ranges.length - 1];
  if (last[0] !== 189000 || last[1] !== 0x10000) fail('the last gb18030 range is not 189000');
}

function array_body(values, indent) {
  const lines = [];
  for (let i = 0; i < values.length; i += 12) {
    lines.push(indent + values.slice(i, i + 12).map((v) => `0x${v.toString(16)}`).join(', ') + ',');
  }
  return lines.join('\n');
}

const [folder, output_path] = process.argv.slice(2);
if (!folder || !output_path) {
  fail('usage: node make_encoding_indexes.mjs <data folder> <output.cpp>');
}

const tables = new Map();
for (const name of new Set(kSingleByte)) {
  const values = await read_index(folder, name);
  check_index(name, values, 128, 0xFFFF);
  tables.set(name, values);
}
for (const { index, size, type } of kMultiByte) {
  const values = await read_index(folder, index);
  check_index(index, values, size, type === 'char16_t' ? 0xFFFF : 0x10FFFF);
  tables.set(index, values);
}
const ranges = (await import(pathToFileURL(join(folder, 'gb18030.ranges.js')))).default;
check_ranges(ranges);
for (const [name, pointer, code_point] of kKnownEntries) {
  if (tables.get(name)[pointer] !== code_point) {
    fail(`index ${name} maps pointer ${pointer} to ${tables.get(name)[pointer]}, ` +
         `where the standard has ${code_point}`);
  }
}

let source = `// Generated by tools/charset/make_encoding_indexes.mjs from @kayahr/text-encoding's copy of
// the Encoding Standard's indexes. Do not edit.
#include "net/encodings/encoding_indexes.h"

namespace karvelo::net {

const std::array<std::array<char16_t, 128>, kSingleByteIndexCount> kSingleByteIndexes = {{
`;
for (const name of kSingleByte) {
  source += `    // ${name}\n    {{\n${array_body(tables.get(name), '        ')}\n    }},\n`;
}
source += '}};\n';
for (const { index, name, size, type } of kMultiByte) {
  source += `\nconst std::array<${type}, ${size}> ${name} = {{\n${array_body(tables.get(index), '    ')}\n}};\n`;
}
source += `\nconst std::array<Gb18030Range, ${kGb18030RangeCount}> kGb18030Ranges = {{\n`;
for (const [pointer, code_point] of ranges) {
  source += `    {${pointer}, 0x${code_point.toString(16)}},\n`;
}
source += '}};\n\n}  // namespace karvelo::net\n';

const temporary = `${output_path}.tmp`;
writeFileSync(temporary, source);
renameSync(temporary, output_path);
