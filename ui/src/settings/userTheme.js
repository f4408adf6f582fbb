// The theme radio button selected when the settings page opens: the stored "dark_theme",
// or "auto" when nothing (or an empty list, "[]") is stored.
export function userThemeOf(stored) {
  return typeof stored === 'string' && stored !== '' && stored !== '[]' ? stored : 'auto'
}
