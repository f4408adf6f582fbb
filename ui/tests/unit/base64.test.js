// The page's Base64 pair against Node's own: every byte value, each padding, empty, and a text
// longer than one call of the encoder's pieces.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { base64Bytes, base64Text } from '../../src/bridge/base64.js'

test('Base64 text and bytes carry every byte value both ways', () => {
  const cases = [
    ['empty', new Uint8Array(0)],
    ['every byte value', Uint8Array.from({ length: 256 }, (_, i) => i)],
    ['one byte: two pads', Uint8Array.of(0xff)],
    ['two bytes: one pad', Uint8Array.of(0xfb, 0xff)],
    ['beyond one piece of the encoder', Uint8Array.from({ length: 0x8000 * 2 + 7 }, (_, i) => (i * 31) % 256)],
  ]
  for (const [what, bytes] of cases) {
    const text = Buffer.from(bytes).toString('base64')
    assert.equal(base64Text(bytes), text, what)
    assert.deepEqual(base64Bytes(text), bytes, what)
  }
})

test('bytes decoded into a given buffer are a view of it where they fit, else a fresh array', () => {
  const bytes = Uint8Array.from({ length: 1000 }, (_, i) => (i * 7) % 256)
  const text = Buffer.from(bytes).toString('base64')
  const roomy = new ArrayBuffer(4096)
  const decoded = base64Bytes(text, roomy)
  assert.deepEqual([...decoded], [...bytes])
  if (typeof Uint8Array.prototype.setFromBase64 === 'function') assert.equal(decoded.buffer, roomy)
  const small = base64Bytes(text, new ArrayBuffer(10))
  assert.deepEqual([...small], [...bytes])
})
