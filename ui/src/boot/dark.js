// Start-up step 3: applies the stored theme.
import { Dark } from 'quasar'
import { applyStoredTheme } from '../theme/storedTheme.js'

export default () => {
  applyStoredTheme(Dark)
}
