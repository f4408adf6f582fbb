// The page's text-catalogue instance: composition mode, `$t` in every template, the four
// catalogues under their codes and no fallback, so a locale without a catalogue (or a key
// its catalogue lacks) shows the key itself.
import { createI18n } from 'vue-i18n'
import { fallbackWithSimple, registerLocaleFallbacker } from '@intlify/core-base'
import enUS from './catalogues/en-US.js'
import zhCN from './catalogues/zh-CN.js'
import zhTW from './catalogues/zh-TW.js'
import ja from './catalogues/ja.js'

export const CATALOGUES = { 'en-US': enUS, 'zh-CN': zhCN, 'zh-TW': zhTW, ja }

// vue-i18n would otherwise look "ja-JP" up in "ja" as well; here a code finds its own
// catalogue only.
registerLocaleFallbacker(fallbackWithSimple)

export function createPageI18n(locale) {
  return createI18n({
    legacy: false,
    globalInjection: true,
    locale,
    messages: CATALOGUES,
    missingWarn: false,
    fallbackWarn: false,
  })
}
