// The ranges of a file read through the back end carry every byte value through base64.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { base64Bytes } from '../../src/bridge/fileRanges.js'

const bytes = (n, from = 0) => Uint8Array.from({ length: n }, (_, i) => (from + i) % 256)

test('base64 answers carry every byte value', () => {
  const all = bytes(256)
  assert.deepEqual(base64Bytes(Buffer.from(all).toString('base64')), all)
  assert.deepEqual(base64Bytes(''), new Uint8Array(0))
})
