// The tag of an imported model ("custom:" + tag), made from the display name the user gives.
// The tag names a folder, so it must be one on every system the application runs on.

const RESERVED_CHARACTERS = /[/?<>\\:*|"]/g
const DEVICE_NAMES = new Set(['CON', 'PRN', 'AUX', 'NUL', ...'123456789'.split('').flatMap((n) => [`COM${n}`, `LPT${n}`])])
const TAG_LENGTH = 255

// The nine characters that no file name may hold become "_"; a Windows device name gets "__"
// behind it; the result is cut to 255 UTF-16 code units, before a pair the cut would split.
export function sanitizeModelTag(name) {
  let tag = name.replace(RESERVED_CHARACTERS, '_')
  if (DEVICE_NAMES.has(tag.toUpperCase())) tag += '__'
  if (tag.length <= TAG_LENGTH) return tag
  const high = tag.charCodeAt(TAG_LENGTH - 1)
  return tag.slice(0, high >= 0xd800 && high <= 0xdbff ? TAG_LENGTH - 1 : TAG_LENGTH)
}

// Whether a tag can name the model's folder: not empty, not "." or "..", no path separator.
export const isUsableTag = (tag) => tag !== '' && tag !== '.' && tag !== '..' && !/[/\\]/.test(tag)
