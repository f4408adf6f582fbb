// The window shell's plugins that the pages call: the save and open dialogs, the files of a
// folder the user chose (listing, reading, writing, creating and removing), opening a file or web address with the system, the updater and restarting.
import { callbackChannel, invoke } from './core.js'
import { base64Bytes } from './base64.js'

// The path the user chose, or null when the dialog was cancelled.
export const saveDialog = (options) => invoke('plugin:dialog|save', { options })
export const openDialog = (options) => invoke('plugin:dialog|open', { options })

// Writes `text` as UTF-8 to `path`; the write options are left unset.
export const writeTextFile = (path, text) =>
  invoke('plugin:fs|write_text_file', new TextEncoder().encode(text), {
    headers: { path: encodeURIComponent(path), options: '{}' },
  })

// Writes the bytes `bytes` (a Uint8Array) to `path`, replacing the file.
export const writeFile = (path, bytes) =>
  invoke('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent(path), options: '{}' } })

// One range of a file written a range at a time: `bytes` (at most 8 MiB) at `offset`, which is
// 0 for the first range (it starts the write) and else the bytes written so far. Until the range
// marked `last` lands, `path` stays as it was; then the new file replaces it at once. Answers
// the bytes written so far; after a failure the write is gone and starts again at 0.
export async function writeFileRange(path, bytes, offset, last) {
  const { size } = await invoke('plugin:fs|write_file_range', bytes, {
    headers: { path: encodeURIComponent(path), options: JSON.stringify({ offset, last }) },
  })
  return size
}

// Drops the unfinished ranged write of `path`: the file stays as it was before its first range.
export const abortFileRange = (path) =>
  invoke('plugin:fs|write_file_range', new Uint8Array(0), {
    headers: { path: encodeURIComponent(path), options: JSON.stringify({ abort: true }) },
  })

// The entries of the folder `path`: [{name, isDirectory, isFile, isSymlink}].
export const readDir = (path) => invoke('plugin:fs|read_dir', { path })
// At most `length` bytes of the file `path` from `offset` on (fewer at its end, at most 8 MiB a
// call): {bytes: a Uint8Array, size: the file's size}. Given `into` (an ArrayBuffer), the bytes
// are a view of it where they fit (see base64Bytes).
export async function readFileRange(path, offset, length, into = null) {
  const { data, size } = await invoke('plugin:fs|read_file_range', { path, offset, length })
  return { bytes: base64Bytes(data, into), size }
}
// {isFile, isDirectory, size, mtime (ms since the epoch), ...} of `path`.
export const stat = (path) => invoke('plugin:fs|stat', { path })
export const mkdir = (path, options = {}) => invoke('plugin:fs|mkdir', { path, options })
// Removes a file or an empty folder.
export const remove = (path) => invoke('plugin:fs|remove', { path })

export const shellOpen = (path) => invoke('plugin:shell|open', { path })

// The available update ({version, date, body, rid}), or null.
export const checkUpdate = () => invoke('plugin:updater|check', {})

// Downloads and installs the update `rid`; `onEvent` receives its progress events
// ({event: "Started" | "Progress" | "Finished", data}).
export async function downloadAndInstall(rid, onEvent) {
  const channel = callbackChannel(onEvent)
  try {
    return await invoke('plugin:updater|download_and_install', { onEvent: channel.id, rid })
  } finally {
    channel.close()
  }
}

export const restartApp = () => invoke('plugin:process|restart', {})
