// The theme stored under "dark_theme": "auto" follows the system's colour scheme, "light"
// is light, and any other value, or none, is dark.
import { readSetting } from '../settings/localSettings.js'

// Answers the value for the framework's dark mode: 'auto', true (dark) or false (light).
export function darkModeFor(stored) {
  if (stored === 'auto') return 'auto'
  return stored !== 'light'
}

export function applyStoredTheme(dark) {
  dark.set(darkModeFor(readSetting('dark_theme')))
}
