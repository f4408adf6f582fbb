// Choice of the interface language at start: the code stored under "lang" when there is
// one (used as it is), else the detected system language when it is exactly one of the
// catalogue codes, else "en-US".
export const CATALOGUE_LOCALES = ['en-US', 'zh-CN', 'zh-TW', 'ja']

export function chooseLocale(stored, detected) {
  if (typeof stored === 'string' && stored !== '') return stored
  return CATALOGUE_LOCALES.includes(detected) ? detected : 'en-US'
}
