// The page's own settings in the web view's local storage, under plain keys
// ("lang", "dark_theme", "currentModel"). A storage that cannot be read counts as empty.
export function readSetting(key) {
  try {
    return globalThis.localStorage?.getItem(key) ?? null
  } catch (err) {
    console.error(`local storage unreadable for "${key}":`, err)
    return null
  }
}

// Stores a setting; a storage that cannot be written is reported and left as it was.
export function writeSetting(key, value) {
  try {
    globalThis.localStorage?.setItem(key, value)
  } catch (err) {
    console.error(`local storage unwritable for "${key}":`, err)
  }
}
