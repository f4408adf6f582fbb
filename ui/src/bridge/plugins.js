// The window shell's plugins that the chat page calls: the save dialog, writing a text
// file, opening a file or web address with the system, the updater and restarting.
import { callbackChannel, invoke } from './core.js'

// The path the user chose, or null when the dialog was cancelled.
export const saveDialog = (options) => invoke('plugin:dialog|save', { options })

// Writes `text` as UTF-8 to `path`; the write options are left unset.
export const writeTextFile = (path, text) =>
  invoke('plugin:fs|write_text_file', new TextEncoder().encode(text), {
    headers: { path: encodeURIComponent(path), options: '{}' },
  })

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
