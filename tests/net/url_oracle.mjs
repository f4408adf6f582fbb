// Parses a table of addresses with Node's own URL (the WHATWG URL Standard) for
// url_test.cpp, which runs it at test time.
//
// Usage: node tests/net/url_oracle.mjs <output file>
// Output: records of 12 fields: input, base ("" for none, a base is never empty), then "1"
// and href, protocol without ":", username, password, hostname, port, pathname, search
// without "?", hash without "#" (search and hash are "\0" when absent); or "0" and nine
// empty fields when the address is refused.
import { write_records } from './oracle_records.mjs';

const output = process.argv[2];
if (!output) {
  console.error('usage: node tests/net/url_oracle.mjs <output file>');
  process.exit(2);
}

const kAbsolute = [
  // schemes, case, trimming, tab and newlines
  'http://example.com', 'HTTPS://EXAMPLE.COM/A', '  http://a.b/c  ', '\u0001http://a/\u001f',
  'ht\ttp://a\n.b/c\rd', 'http://a/b c', 'h1+.-x://host/p', 'sc:', 'sc:/', 'sc://', 'sc:///',
  'sc://host', 'sc://host/', 'sc://h/p?q#f', 'mailto:user@example.com', 'urn:isbn:0451450523',
  'javascript:alert(1)', 'data:text/plain,a #x', 'sc:a b?c d#e f', 'sc:/.//p', 'web+demo:/.//not-a-host/',
  'sc:\u00e9\u0000\u007f', '1http://a/', '+http://a/', 'http:/a/b', 'http:a/b', 'https:\\\\a\\b\\c',
  'http:///a', 'http:////a/b', 'file:a', 'sc:\\\\a\\b',
  // user info
  'http://user:pass@host/', 'http://user@host/', 'http://:pass@host/', 'http://@host/',
  'http://us er:pa ss@host/', 'http://a@b@c/', 'http://a:b:c@d/', 'http://%61:%zz@h/',
  'http://user:p@ss:w@rd@host:8080/', 'http://\u00e9:\u00e9@h/', 'http://a;=[]^|@h/',
  'http://user@/', 'http://user:pass@/x',
  // ports
  'http://h:80/', 'https://h:443/', 'http://h:443/', 'ws://h:80/', 'wss://h:443', 'ftp://h:21/',
  'http://h:0080/', 'http://h:/', 'http://h:65535/', 'http://h:65536/', 'http://h:8a/',
  'http://h: 80/', 'http://h:-1/', 'sc://h:80/', 'sc://h:65536', 'http://h:99999999999999999/',
  'file://h:80/',
  // paths and dot segments
  'http://a/b/c/../d', 'http://a/b/./c', 'http://a/../../x', 'http://a/b/..', 'http://a/b/.',
  'http://a/%2e%2E/b/./c/..', 'http://a/.%2e/x', 'http://a/%2e./x', 'http://a/b/%2E',
  'http://a/b\\c\\..\\d', 'sc://a/b\\c', 'http://a/p?q\\r', 'http://a/\u00e9/\u4e2d', 'http://a/{}`^|',
  'http://a/"<>#`', 'http://a/%zz%', 'http://a/?', 'http://a/#', 'http://a//b//', 'http://a/...',
  'sc:/a/../b', 'sc:/../', 'sc://h/a/./b/../c',
  // queries and fragments
  'http://a/?q=\'"<> #f', 'sc://a/?q=\'"<>', 'http://a/?\u00e9#\u00e9', 'http://a/#a b"<>`{}',
  'http://a/?a#b#c', 'http://a?x', 'http://a#x',
  // IPv4 forms
  'http://127.0.0.1/', 'http://0x7f.1/', 'http://0x7F000001/', 'http://017700000001/',
  'http://2130706433/', 'http://127.1/', 'http://127.0.1/', 'http://0/', 'http://0x/',
  'http://00/', 'http://1.2.3.4./', 'http://1.2.3.4../', 'http://4294967295/',
  'http://4294967296/', 'http://256.0.0.1/', 'http://1.2.3.256/', 'http://1.2.65536/',
  'http://1.2.65535/', 'http://1.16777215/', 'http://1.16777216/', 'http://0x100000000/',
  'http://1.2.3.4.5/', 'http://09/', 'http://08.1/', 'http://0x7g.1/', 'http://1.2.3.09/',
  'http://foo.1/', 'http://1.foo/', 'http://foo.0x4/', 'http://a.0x/', 'http://%31%32%37.1/',
  'http://\uff11\uff12\uff17.0.0.1/', 'sc://127.1/', 'http://0..0x300/', 'http://1..2/',
  'http://192.168.0.257/', 'http://999999999999999999999/', 'http://0xffffffff/',
  'http://.1.2/', 'http://1.2.3.4.5./',
  // IPv6
  'http://[::1]/', 'http://[0:0:0:0:0:0:0:1]/', 'http://[::]/', 'http://[1::]/',
  'http://[1:0:0:2::3:0]/', 'http://[1:0:0:0:2:0:0:3]/', 'http://[2001:DB8::0:1]:8080/',
  'http://[::ffff:127.0.0.1]/', 'http://[::127.0.0.1]/', 'http://[1:2:3:4:5:6:7:8]/',
  'http://[1:2:3:4:5:6:7:8:9]/', 'http://[1::2::3]/', 'http://[:1]/', 'http://[1:]/',
  'http://[12345::]/', 'http://[::1.2.3]/', 'http://[::1.2.3.4.5]/', 'http://[::01.2.3.4]/',
  'http://[::256.2.3.4]/', 'http://[1:2:3:4:5:6:1.2.3.4]/', 'http://[1:2:3:4:5:6:7:1.2.3.4]/',
  'http://[::1/', 'http://[::1]x/', 'http://[::1%25eth0]/', 'http://[fc00::1]/',
  'sc://[::1]/', 'sc://[1::2::3]/', 'http://[0:0:1:0:0:1:0:0]/', 'http://[::ffff:0:0]/',
  'http://[1.2.3.4]/', 'http://[::1:2.3.4.5]/', 'http://[::1]:8080', 'http://u:p@[::1]:99/',
  'sc://:80', 'sc://[::1]:80/', 'http://[::1]:65536/', 'http://[::1]:/',
  // domains and IDNA
  'http://EXAMPLE.com./', 'http://faß.de/', 'http://Faß.DE/', 'http://münchen.de/',
  'http://xn--mnchen-3ya.de/', 'http://XN--MNCHEN-3YA.de/', 'http://xn--a.com/',
  'http://xn--/', 'http://中文.com/', 'http://例え.テスト/', 'http://ｅｘａｍｐｌｅ．ｃｏｍ/',
  'http://a\u3002b/', 'http://\u00ad.com/', 'http://a\u00adb/', 'http://\ufffd/',
  'http://%e4%b8%ad.com/', 'http://%ff/', 'http://ex%41mple.com/', 'http://a%2fb/',
  'http://a%20b/', 'http://a b/', 'http://a<b/', 'http://a^b/', 'http://a|b/', 'http://a%b/',
  'http://a\u007fb/', 'http://-a.com/', 'http://a-.com/', 'http://ab--cd.com/',
  'http://a..b/', 'http://.a/', 'http://a_b.com/', 'http://a~b!$&\'()*+,;=.com/',
  'http://a.\u05d0/', 'http://\u200d.com/', 'http://a\u200db.com/',
  'http://☃.net/', 'http://xn--n3h.net/', 'http://ΣΟΦΟΣ.gr/', 'http://İ.com/',
  'http://www.\u0915\u094d\u200d.com/', 'http://%/', 'http://a%41/', 'http://%zz/',
  'sc://a b/', 'sc://a%20b/', 'sc://ä/', 'sc://a<b/', 'sc://a^b/', 'sc://%zz/', 'sc://A.B/',
  'sc://a\u007f/', 'http://localhost/', 'http://LOCALHOST:8080/',
  // file URLs
  'file:///C:/x', 'file:///c|/x/../..', 'file://localhost/x', 'file://LOCALHOST/x',
  'file://host/x', 'file://host/C|/x', 'file:C:/x', 'file:/C|/x', 'file://C:/x', 'file://',
  'file:///', 'file:/', 'file:', 'file:\\\\h\\x', 'file://[::1]/', 'file://1.2.3.4/',
  'file://%41/', 'file:///a/../../b', 'file:///C:/../..', 'file:?q', 'file:#f',
  // failures without a base
  '', ' ', '//a/b', '/a', 'a', '?q', '#f', '::', 'http://', 'http:', 'https:/', 'http://?',
  'http://#', 'http:// /', 'ws://', 'ftp://',
];

const kRelative = [
  ['b', 'http://a/x/y'], ['../b', 'http://a/x/y/z'], ['/b', 'http://a/x?q'],
  ['//h2/b', 'http://a/x'], ['?n', 'http://a/x?q#f'], ['#g', 'http://a/x?q#f'],
  ['', 'http://a/x?q#f'], ['.', 'http://a/x/y'], ['..', 'http://a/x/y'], ['\\b', 'http://a/x'],
  ['\\\\h2\\b', 'http://a/x'], ['http:b', 'http://a/x/'], ['http:/b', 'http://a/x/'],
  ['https:b', 'http://a/x/'], ['sc:b', 'http://a/x/'], ['b', 'sc://h/x/y'], ['/b', 'sc://h/x'],
  ['b', 'sc:/x/y'], ['b', 'mailto:x'], ['#f', 'mailto:x?q'], ['?q', 'mailto:x'],
  ['b', 'file:///C:/a/b'], ['/b', 'file:///C:/a'], ['//h/b', 'file:///a'], ['C|', 'file:///a/b'],
  ['?q', 'file:///a/b'], ['#f', 'file:///a?q'], ['..', 'file:///C:/'], ['/', 'file://h/a'],
  ['b', 'http://u:p@a:81/x'], ['//u@h2', 'http://u:p@a:81/x'], ['\t b \n', 'http://a/x'],
  ['a:b', 'http://a/x'], ['http://h:81', 'https://a/x'], ['//[::1]:80', 'http://a/'],
  ['..\\..\\c', 'http://a/x/y/z'], ['/.//p', 'sc:/x'], ['%2e%2e/b', 'http://a/x/y'],
  ['file:b', 'file:///a/x'], ['x', 'file://h/'], ['/C:', 'file://h/a'],
];

const records = [];
const push = (input, base) => {
  let url;
  try {
    url = base === undefined ? new URL(input) : new URL(input, base);
  } catch {
    records.push([input, base ?? '', '0', '', '', '', '', '', '', '', '', '']);
    return;
  }
  const href = url.href;
  // Node gives "" for both an empty and an absent query or fragment; the href tells them apart.
  const hash_at = url.hash ? href.length - url.hash.length : -1;
  const before_hash = hash_at >= 0 ? href.slice(0, hash_at) : href;
  const has_hash = url.hash !== '' || href.endsWith('#');
  const query_part = has_hash && url.hash === '' ? href.slice(0, -1) : before_hash;
  const has_query = url.search !== '' || query_part.endsWith('?');
  records.push([
    input, base ?? '', '1', href, url.protocol.slice(0, -1), url.username, url.password,
    url.hostname, url.port, url.pathname,
    has_query ? url.search.slice(1) : '\0', has_hash ? url.hash.slice(1) : '\0',
  ]);
};
for (const input of kAbsolute) push(input);
for (const [input, base] of kRelative) push(input, base);
write_records(output, records);
