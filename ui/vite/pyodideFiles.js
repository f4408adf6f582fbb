// Vite plugin: puts the Python runtime of the code interpreter (the npm package "pyodide")
// into the build under "pyodide/", so the application serves it from its own page files and
// nothing is fetched from elsewhere. The core files are copied as they are; the package lock
// is cut down to the packages whose wheel files lie beside it, so the runtime never asks the
// server for a package it does not have.
import { existsSync, readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { createRequire } from 'node:module'

const require = createRequire(import.meta.url)
const PYODIDE_DIR = dirname(require.resolve('pyodide/package.json'))
export const PYODIDE_CORE_FILES = ['pyodide.js', 'pyodide.asm.js', 'pyodide.asm.wasm', 'python_stdlib.zip']
const LOCK_FILE = 'pyodide-lock.json'
const OUT_DIR = 'pyodide/'

// The lock file with only the packages whose files are in `dir`; answers it and those files.
export function localLock(lock, dir) {
  const packages = Object.fromEntries(
    Object.entries(lock.packages).filter(([, entry]) => existsSync(join(dir, entry.file_name))),
  )
  return { lock: { ...lock, packages }, files: Object.values(packages).map((entry) => entry.file_name) }
}

export function pyodideFiles() {
  return {
    name: 'pyodide-files',
    apply: 'build',
    generateBundle() {
      const { lock, files } = localLock(JSON.parse(readFileSync(join(PYODIDE_DIR, LOCK_FILE), 'utf8')), PYODIDE_DIR)
      for (const name of [...PYODIDE_CORE_FILES, ...files]) {
        this.emitFile({ type: 'asset', fileName: OUT_DIR + name, source: readFileSync(join(PYODIDE_DIR, name)) })
      }
      this.emitFile({ type: 'asset', fileName: OUT_DIR + LOCK_FILE, source: JSON.stringify(lock) })
    },
  }
}
