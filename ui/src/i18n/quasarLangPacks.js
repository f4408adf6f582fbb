// The component framework's own language packs, one chunk per code, loaded on first use.
// A pack that arrives is installed; a code without a pack, or a pack that fails to load,
// leaves the pack in force.
import { Quasar } from 'quasar'

const packFiles = import.meta.glob('../../node_modules/quasar/lang/*.js')

export const QUASAR_LANG_PACKS = Object.fromEntries(
  Object.entries(packFiles).map(([path, load]) => [path.slice(path.lastIndexOf('/') + 1, -'.js'.length), load]),
)

// Starts loading the pack for `code` and installs it when it arrives; answers at once.
export function loadQuasarLangPack(code) {
  if (!Object.hasOwn(QUASAR_LANG_PACKS, code)) return
  QUASAR_LANG_PACKS[code]().then(
    (pack) => Quasar.lang.set(pack.default),
    (err) => console.error(`language pack ${code} failed to load:`, err),
  )
}
