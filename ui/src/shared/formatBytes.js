// A byte count as a number, a space and a unit ("4.36 GB"), the unit chosen before rounding.
const UNITS = ['Bytes', 'KB', 'MB', 'GB', 'TB', 'PB', 'EB', 'ZB', 'YB']
const LIMIT = 1024 ** UNITS.length

// Counts from 1 to below 1024^9, and 0, are in range; anything else is a RangeError.
export function formatBytes(bytes, decimals = 2) {
  if (bytes === 0) return '0 Bytes'
  if (typeof bytes !== 'number' || !(bytes >= 1 && bytes < LIMIT)) {
    throw new RangeError(`formatBytes: ${bytes} is not a byte count from 0 to below 1024^9`)
  }
  const d = decimals < 0 ? 0 : decimals
  // The last unit also takes the few counts just below 1024^9 whose logarithm rounds up to 9.
  const i = Math.min(Math.floor(Math.log(bytes) / Math.log(1024)), UNITS.length - 1)
  return `${parseFloat((bytes / 1024 ** i).toFixed(d))} ${UNITS[i]}`
}
