// Vite plugin: each name imported from "quasar" is imported from the framework's own source
// file for it (the framework's import map), so the page carries only the parts it uses,
// and the framework's build-time flags are set for a client-only page.
import { createRequire } from 'node:module'

const require = createRequire(import.meta.url)
const importMap = require('quasar/dist/transforms/import-map.json')
const { version } = require('quasar/package.json')

const QUASAR_IMPORT = /import\s*\{([^}]*)\}\s*from\s*["']quasar["'];?/g

export function quasarImports() {
  return {
    name: 'quasar-imports',
    enforce: 'post',
    config: () => ({
      define: {
        __QUASAR_VERSION__: JSON.stringify(version),
        __QUASAR_SSR__: 'false',
        __QUASAR_SSR_SERVER__: 'false',
        __QUASAR_SSR_CLIENT__: 'false',
        __QUASAR_SSR_PWA__: 'false',
      },
    }),
    transform(code, id) {
      if (!code.includes('quasar')) return null
      let changed = false
      const result = code.replace(QUASAR_IMPORT, (statement, names) => {
        changed = true
        return names
          .split(',')
          .map((spec) => spec.trim())
          .filter((spec) => spec !== '')
          .map((spec) => {
            const [name, local = name] = spec.split(/\s+as\s+/)
            const file = importMap[name]
            if (file === undefined) this.error(`${id}: "${name}" is not a part of quasar`)
            return `import ${local} from "quasar/${file}";`
          })
          .join('')
      })
      return changed ? { code: result, map: null } : null
    },
  }
}
