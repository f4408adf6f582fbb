// The text rules of a chat turn: thinking sections fenced while an answer streams and
// removed from what is sent back, the web address pattern and its literal replacement, and
// the request messages built from a conversation.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { fenceThinking, stripThinking } from '../../src/chat/thinking.js'
import { expandWebAddress, findWebAddress, htmlToText, replaceAddress } from '../../src/chat/webAddress.js'
import { requestMessages } from '../../src/chat/requestMessages.js'
import { isOpenableAddress } from '../../src/chat/links.js'

const OPEN = '```R1-Thinking-Process\n'
const CLOSE = '\n```\n'

// Feeds the pieces one after another as the page does, the whole content tested each time.
function streamed(pieces) {
  let content = ''
  let thinking = false
  for (const piece of pieces) ({ content, thinking } = fenceThinking(content + piece, thinking))
  return { content, thinking }
}

test('thinking sections are fenced as they stream, only at the very start', (t) => {
  t.mock.method(console, 'log', () => {})
  const cases = [
    [['<think>', 'hmm', '</think>', 'Answer'], `${OPEN}hmm${CLOSE}Answer`, false],
    [['<th', 'ink>a</th', 'ink>b'], `${OPEN}a${CLOSE}b`, false],
    [['<think>never closed'], `${OPEN}never closed`, true],
    [['Hi <think>x</think>'], 'Hi <think>x</think>', false],
    [['<THINK>x</THINK>'], '<THINK>x</THINK>', false],
    [['<think>a</think>b</think>'], `${OPEN}a${CLOSE}b</think>`, false],
    [['<think>$& $1</think>'], `${OPEN}$& $1${CLOSE}`, false],
  ]
  for (const [pieces, content, thinking] of cases) assert.deepEqual(streamed(pieces), { content, thinking }, pieces.join('|'))
})

test('thinking blocks are removed from answers sent back, wherever they stand', () => {
  const cases = [
    [`${OPEN}hmm${CLOSE}Answer`, '\nAnswer'],
    ['```r1-thinking-process\nx\n```\nA ```R1-THINKING-PROCESS y``` B', '\nA  B'],
    [`${OPEN}never closed`, `${OPEN}never closed`],
    // Backticks inside the block end it there; the rest is sent.
    [`${OPEN}a \`\`\`code\`\`\` b${CLOSE}c`, 'code``` b\n```\nc'],
    ['```js\nx\n```', '```js\nx\n```'],
  ]
  for (const [content, sent] of cases) assert.equal(stripThinking(content), sent, content)
})

test('the web address pattern: the first lower-case http(s) address up to white space', () => {
  const cases = [
    ['see https://example.com/a?b=1 now', 'https://example.com/a?b=1'],
    ['http://a.b/x. and https://c.d', 'http://a.b/x.'],
    ['HTTPS://example.com', null],
    ['ftp://example.com', null],
    ['https://', null],
    ['(https://x_y.z/p)', 'https://x_y.z/p)'],
    ['no address', null],
  ]
  for (const [text, address] of cases) assert.equal(findWebAddress(text)?.address ?? null, address, text)
})

test('the fetched text replaces the address literally; failures keep or drop it', async (t) => {
  t.mock.method(console, 'error', () => {})
  const text = 'Sum up https://example.com/page please'
  const crawled = []
  const crawl = async (url) => (crawled.push(url), '<p>x</p>')
  for (const pageText of ["$& $' $` $1 $$", 'plain']) {
    assert.equal(await expandWebAddress(text, crawl, () => pageText), `Sum up ${pageText} please`)
  }
  assert.deepEqual(crawled, ['https://example.com/page', 'https://example.com/page'])
  assert.equal(replaceAddress('a http://x b', findWebAddress('a http://x b'), '$&'), 'a $& b')
  assert.equal(await expandWebAddress('no address', crawl), undefined)
  assert.equal(await expandWebAddress(text, async () => ''), undefined)
  assert.equal(await expandWebAddress(text, async () => Promise.reject(new Error('refused'))), text)
  assert.equal(await expandWebAddress(text, crawl, () => { throw new Error('bad html') }), text)
  // The real converter: links keep their text, images are left out.
  assert.equal(
    await expandWebAddress('x https://e.com', async () => '<p>Go <a href="https://t.example">there</a><img src="i.png" alt="pic"></p>'),
    'x Go there',
  )
  // NUL is dropped as a browser's parser drops it: here a UTF-16LE page read byte by byte.
  const utf16 = '<p>Hi <b>there</b></p>'.split('').join('\0') + '\0'
  assert.equal(htmlToText(utf16), 'Hi there')
  assert.equal(htmlToText('<p>a\0b\0</p>'), 'ab')
})

test('request messages: fetched text for questions, answers without thinking', () => {
  const list = [
    { role: 'user', content: 'Read https://e.com', parsedContent: 'Read PAGE' },
    { role: 'assistant', content: `${OPEN}t${CLOSE}A` },
    { role: 'user', content: 'typed', parsedContent: '' },
    { role: 'user', content: 'no key' },
  ]
  assert.deepEqual(requestMessages(list), [
    { role: 'user', content: 'Read PAGE' },
    { role: 'assistant', content: '\nA' },
    { role: 'user', content: 'typed' },
    { role: 'user', content: 'no key' },
  ])
})

test('links handed to the system: absolute http, https and mailto only', () => {
  const cases = [
    ['https://example.com/a', true],
    ['HTTP://EXAMPLE.COM', true],
    ['mailto:someone@example.com', true],
    ['javascript:alert(1)', false],
    [' javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['data:text/html,x', false],
    ['/relative', false],
    ['', false],
    [null, false],
  ]
  for (const [href, openable] of cases) assert.equal(isOpenableAddress(href), openable, String(href))
})
