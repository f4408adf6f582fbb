// The size formatter, its unit chosen before rounding, and its refusal of counts out of range.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { formatBytes } from '../../src/shared/formatBytes.js'

test('byte counts read as a number and a unit', () => {
  const cases = [
    [0, undefined, '0 Bytes'],
    [1, undefined, '1 Bytes'],
    [1023, undefined, '1023 Bytes'],
    [1024, undefined, '1 KB'],
    [1536, undefined, '1.5 KB'],
    [1073741823, undefined, '1024 MB'],
    [1073741824, undefined, '1 GB'],
    [4681433088, undefined, '4.36 GB'],
    [4681433088, 0, '4 GB'],
    [4681433088, -3, '4 GB'],
    [4681433088, 4, '4.3599 GB'],
    [1234567, 1, '1.2 MB'],
    [1024 ** 8, undefined, '1 YB'],
    [1024 ** 9 * (1 - 2 ** -52), undefined, '1024 YB'],
  ]
  for (const [bytes, decimals, text] of cases) assert.equal(formatBytes(bytes, decimals), text, `${bytes} ${decimals}`)
})

test('counts out of range are refused with a RangeError', () => {
  for (const bytes of [-1, 0.5, NaN, Infinity, 1024 ** 9, '1024', null, undefined]) {
    assert.throws(() => formatBytes(bytes), RangeError, String(bytes))
  }
})
