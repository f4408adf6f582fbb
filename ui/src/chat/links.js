// The links of a message that the page hands to the system: absolute http, https and mailto
// addresses only; anything else (a script address, a file, a relative address) is ignored.
const OPENABLE = ['http:', 'https:', 'mailto:']

export function isOpenableAddress(href) {
  if (typeof href !== 'string') return false
  try {
    return OPENABLE.includes(new URL(href).protocol)
  } catch {
    return false
  }
}
