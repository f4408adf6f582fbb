// The first web address of a message, replaced by the plain text of the page it names.
import { convert } from 'html-to-text'

// "http://" or "https://", letters, digits, "_" or ".", an optional "/", then everything up
// to the next white space.
export const WEB_ADDRESS = /((http|https):\/\/)([\w.]+\/?)\S*/

// Links keep only their text; images are left out; every other option is the library's.
const HTML_TO_TEXT = {
  selectors: [
    { selector: 'a', options: { ignoreHref: true } },
    { selector: 'img', format: 'skip' },
  ],
}

// NUL characters are dropped first, as a browser's HTML parser drops them from a page's text
// (a UTF-16 page read as a single-byte one is full of them).
export const htmlToText = (html) => convert(html.replaceAll('\0', ''), HTML_TO_TEXT)

// The first address in `text` and where it starts, or null.
export function findWebAddress(text) {
  const match = WEB_ADDRESS.exec(text)
  return match === null ? null : { address: match[0], index: match.index }
}

// `text` with the address found at `found` replaced by `replacement`, character for
// character (nothing in the replacement is read as a pattern).
export const replaceAddress = (text, found, replacement) =>
  text.slice(0, found.index) + replacement + text.slice(found.index + found.address.length)

// Answers the text with its first address replaced by that page's plain text; undefined when
// it holds no address or nothing was fetched; the text unchanged when fetching or converting
// failed. `crawl` answers a page's HTML (an empty text when it could not be fetched).
export async function expandWebAddress(text, crawl, toText = htmlToText) {
  const found = findWebAddress(text)
  if (found === null) return undefined
  try {
    const html = await crawl(found.address)
    if (html === '') return undefined
    return replaceAddress(text, found, toText(html))
  } catch (err) {
    console.error('web page not taken into the message:', err)
    return text
  }
}
