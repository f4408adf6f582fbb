// Start-up step 1: installs the text catalogues with the start locale.
import { createPageI18n } from '../i18n/index.js'
import { startLocale } from '../i18n/startLocale.js'

export default ({ app }) => {
  app.use(createPageI18n(startLocale()))
}
