// How the code interpreter gets its folder and its files. In a browser with the file-system
// access interface (Chromium), through its pickers and handles. The desktop window's web view
// lacks that interface: there the shell's open dialog picks the folder or the files (which
// grants them in the shell's fs scope) and the shell's fs plugin reads and writes them; the
// worker mounts such a folder through the page (see `serveFolderCall`). Anywhere else there
// is no way to either, and the page says so.
import * as shell from '../bridge/index.js'

export const NO_ACCESS = 'Unable to read and write directory'

// The types the file picker offers, under one entry; it offers no "all files" choice.
export const FILE_TYPES = [
  {
    description: 'Files',
    accept: {
      'image/*': [],
      'application/*': [],
      'video/*': [],
      'audio/*': [],
      'font/*': [],
      'text/*': ['.md', '.py', '.txt', '.csv', '.json', '.js'],
    },
  },
]

const isAbort = (err) => err?.name === 'AbortError'

// A picked file: its name and `readRange(offset, length, into)` → {bytes (a Uint8Array of at
// most `length` bytes, fewer at its end; a view of the ArrayBuffer `into`, when given, where
// they fit), size (the file's)}.
const pickedFile = (name, readRange) => ({ name, readRange })

// Through the browser's pickers. pickFolder answers the folder's handle, or null when the picker
// was cancelled; the refused permission is the error NO_ACCESS, after `onPicked` got the handle.
export function browserAccess(win) {
  return {
    async pickFolder(onPicked) {
      let handle
      try {
        handle = await win.showDirectoryPicker()
      } catch (err) {
        if (isAbort(err)) return null
        throw err
      }
      onPicked(handle)
      const mode = { mode: 'readwrite' }
      if ((await handle.queryPermission?.(mode)) === 'granted') return handle
      if ((await handle.requestPermission?.(mode)) !== 'granted') throw new Error(NO_ACCESS)
      return handle
    },
    async pickFiles() {
      let handles
      try {
        handles = await win.showOpenFilePicker({ multiple: true, types: FILE_TYPES, excludeAcceptAllOption: true })
      } catch (err) {
        if (isAbort(err)) return null
        throw err
      }
      return handles.map((handle) =>
        pickedFile(handle.name, async (offset, length) => {
          const file = await handle.getFile()
          return { bytes: new Uint8Array(await file.slice(offset, offset + length).arrayBuffer()), size: file.size }
        }),
      )
    },
  }
}

// The folders this page has been granted through the shell's dialog, by path.
const grantedFolders = new Set()

const trimmed = (path) => (path.length > 1 ? path.replace(/\/+$/, '') : path)
const baseName = (path) => trimmed(path).split('/').pop()

// Through the shell's dialog and fs plugins. A folder is sent to the worker as {shellFolder}.
export function shellAccess(plugins = shell) {
  return {
    async pickFolder(onPicked) {
      const path = await plugins.openDialog({ directory: true, recursive: true })
      if (typeof path !== 'string') return null
      const folder = { shellFolder: trimmed(path) }
      grantedFolders.add(folder.shellFolder)
      onPicked(folder)
      return folder
    },
    async pickFiles() {
      // GTK's chooser filters by extension: the types above cover nearly every file, so the one
      // filter takes every file.
      const paths = await plugins.openDialog({ multiple: true, filters: [{ name: 'Files', extensions: ['*'] }] })
      if (paths === null || paths === undefined) return null
      return [paths].flat().map((path) => pickedFile(baseName(path), (offset, length, into) => plugins.readFileRange(path, offset, length, into)))
    },
  }
}

// The access of this page, or null when it has none.
export function folderAccessFor(win) {
  if (typeof win.showDirectoryPicker === 'function') return browserAccess(win)
  if (shell.inDesktopWindow(win)) return shellAccess()
  return null
}

// One name of a path inside the folder: not empty, not "." or "..", without "/" or NUL.
const ENTRY_NAME = /^(?!\.\.?$)[^/\0]+$/

// The path of `entry` (a list of names) in the granted folder `root`; throws for a folder that
// was not granted or a name that would leave it.
export function entryPath(root, entry) {
  if (!grantedFolders.has(root)) throw new Error(`not a granted folder: ${root}`)
  if (!Array.isArray(entry) || !entry.every((name) => typeof name === 'string' && ENTRY_NAME.test(name))) {
    throw new Error(`not an entry of the folder: ${JSON.stringify(entry)}`)
  }
  return [root === '/' ? '' : root, ...entry].join('/') || '/'
}

// One file operation the worker asks for on a folder granted through the shell: {root, op,
// entry, offset, length, into, bytes, last} (a read's bytes go into `into` where they fit; a
// write comes a range at a time: `bytes` at `offset`, `last` on its last range, and "abort"
// drops a write whose last range has not come). Answers what the worker's folder needs.
export async function serveFolderCall({ root, op, entry, offset, length, into, bytes, last }, plugins = shell) {
  const path = entryPath(root, entry)
  switch (op) {
    case 'list':
      return (await plugins.readDir(path)).map(({ name, isDirectory, isFile }) => ({ name, isDirectory, isFile }))
    case 'stat': {
      const { isFile, isDirectory, size, mtime } = await plugins.stat(path)
      return { isFile, isDirectory, size, mtime }
    }
    case 'read':
      return (await plugins.readFileRange(path, offset, length, into)).bytes
    case 'write':
      // A file of one range goes in one write; a longer one a range at a time.
      if (offset === 0 && last) return plugins.writeFile(path, bytes)
      return plugins.writeFileRange(path, bytes, offset, last)
    case 'abort':
      return plugins.abortFileRange(path)
    case 'mkdir':
      return plugins.mkdir(path, { recursive: true })
    case 'remove':
      return plugins.remove(path)
    default:
      throw new Error(`unknown folder operation: ${op}`)
  }
}
