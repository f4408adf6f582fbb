// A whole file read in ranges: files of zero, one and several ranges, and a file that shrinks or
// grows while it is read.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readInRanges } from '../../src/bridge/fileRanges.js'

// A back end over `file` (a Uint8Array, or a function of the call number giving one) that
// records the ranges asked for.
function rangeReader(file) {
  const asked = []
  const read = async (offset, length) => {
    const now = typeof file === 'function' ? file(asked.length) : file
    asked.push([offset, length])
    return { bytes: now.slice(offset, offset + Math.min(length, 4)), size: now.length }
  }
  return { read, asked }
}

const bytes = (n, from = 0) => Uint8Array.from({ length: n }, (_, i) => (from + i) % 256)

test('a file is read whole in as many ranges as it needs', async () => {
  for (const [size, calls] of [[0, 1], [4, 1], [5, 2], [10, 3]]) {
    const { read, asked } = rangeReader(bytes(size))
    assert.deepEqual(await readInRanges(read, 8), bytes(size), `size ${size}`)
    // The back end answers at most 4 bytes a call here: each range goes on where the last ended.
    assert.equal(asked.length, calls, `size ${size}`)
    assert.deepEqual(asked[0], [0, 8])
  }
})

test('a file that shrinks ends where it ends; one that grows is read to its first size', async () => {
  const shrinking = rangeReader((call) => bytes(call === 0 ? 10 : 6))
  assert.deepEqual(await readInRanges(shrinking.read, 4), bytes(6))
  const growing = rangeReader((call) => bytes(6 + call * 100))
  assert.deepEqual(await readInRanges(growing.read, 4), bytes(6))
})
