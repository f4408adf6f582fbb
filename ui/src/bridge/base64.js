// The page's one Base64 pair: the bytes the back end sends as Base64 text, and the Base64 text
// of the bytes the page sends where a transport carries text only. Standard alphabet, padded.

// The Base64 text of `bytes` (a Uint8Array), in one line.
export function base64Text(bytes) {
  if (typeof bytes.toBase64 === 'function') return bytes.toBase64()
  const CHUNK = 0x8000 // below the engines' limit on the arguments of one call
  const parts = []
  for (let at = 0; at < bytes.length; at += CHUNK) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + CHUNK)))
  }
  return btoa(parts.join(''))
}

// The bytes of the Base64 text `text`. Given `into` (an ArrayBuffer), they are decoded into its
// start where they fit, and the answer is a view of it; else into a fresh buffer.
export function base64Bytes(text, into = null) {
  if (into !== null && typeof Uint8Array.prototype.setFromBase64 === 'function') {
    const target = new Uint8Array(into)
    const { read, written } = target.setFromBase64(text)
    if (read === text.length) return target.subarray(0, written)
  }
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text)
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}
