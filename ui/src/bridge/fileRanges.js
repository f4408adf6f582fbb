// A whole file read a range at a time, so that no single answer of the back end grows with the
// file: the loop over the ranges.

// The most bytes the back end answers for one range.
export const RANGE_BYTES = 8 * 1024 * 1024

// The whole file through `readRange(offset, length)` → {bytes, size}: as many bytes as the
// file held at the first range, fewer when it ends sooner (it shrank meanwhile).
export async function readInRanges(readRange, rangeBytes = RANGE_BYTES) {
  const first = await readRange(0, rangeBytes)
  const whole = new Uint8Array(first.size)
  let length = Math.min(first.bytes.length, first.size)
  whole.set(first.bytes.subarray(0, length))
  let last = first.bytes.length
  while (length < first.size && last > 0) {
    const { bytes } = await readRange(length, Math.min(rangeBytes, first.size - length))
    const taken = Math.min(bytes.length, first.size - length)
    whole.set(bytes.subarray(0, taken), length)
    length += taken
    last = bytes.length
  }
  return length === whole.length ? whole : whole.slice(0, length)
}
