// The icons offered for a prompt: the Material Icons glyphs of the page's icon font, from
// Google's published icon metadata (names and versions). Entries of version 226 describe
// Material Symbols glyphs, and versions 9 to 12 glyphs the font does not draw.
import versions from 'material-icons/_data/versions.json' with { type: 'json' }

const EXCLUDED_VERSIONS = new Set([226, 12, 9, 10, 11])

// Entries {name, version, categories, tags}; this metadata carries no categories or tags.
export const iconsOf = (table) =>
  Object.entries(table)
    .map(([name, version]) => ({ name, version, categories: [], tags: [] }))
    .filter((entry) => !EXCLUDED_VERSIONS.has(entry.version))
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))

export const ICONS = iconsOf(versions)

export const DEFAULT_ICON = ICONS.find((entry) => entry.name === 'translate')

// The entries whose name, or categories or tags joined by ",", hold the text in any case.
export function filterIcons(icons, text) {
  if (text === '') return icons
  const needle = text.toLowerCase()
  return icons.filter(
    (entry) =>
      entry.name.toLowerCase().includes(needle) ||
      entry.categories.join(',').toLowerCase().includes(needle) ||
      entry.tags.join(',').toLowerCase().includes(needle),
  )
}
