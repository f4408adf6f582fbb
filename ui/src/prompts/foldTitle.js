// A prompt's title on its card: folded after 25 UTF-16 code units when it starts with an
// ASCII letter, after 10 otherwise (a title in Chinese or Japanese is wider per unit).
export const getFoldCount = (title) => (/^[A-Za-z]/.test(title) ? 25 : 10)

export function foldTitle(title) {
  const count = getFoldCount(title)
  return title.length > count ? `${title.slice(0, count)}...` : title
}
