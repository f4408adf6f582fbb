// Start-up step 4: starts loading the framework's language pack for the start locale,
// without waiting for it.
import { loadQuasarLangPack } from '../i18n/quasarLangPacks.js'
import { startLocale } from '../i18n/startLocale.js'

export default () => {
  loadQuasarLangPack(startLocale())
}
