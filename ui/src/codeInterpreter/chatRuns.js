// The runs of the code interpreter by chat: one record per load of the page, shared by every
// chat page instance as the worker is. Each chat has its own output, kept while the page lives:
// what a run prints, answers or fails with goes to the chat it started in, whichever chat is
// shown meanwhile, and shows whenever that chat does. The worker runs one run at a time:
// `state.running` names the chat of the run under way.
//
// A chat is named by its key: its stored id, or (a chat not stored) its conversation.
import { reactive } from 'vue'
import { createOutputLog } from './outputLog.js'

export const chatKey = (conversation) => {
  const id = conversation?.chat?.id
  return id === null || id === undefined ? conversation : `chat:${id}`
}

export function createChatRuns() {
  const logs = new Map() // chat key → output log
  const toldNoFolder = new Set() // the logs that have said their files are not saved
  // `running`: the key of the chat whose run is under way, or null; `stops`: counts the stops.
  const state = reactive({ running: null, stops: 0 })
  function logOf(key) {
    let log = logs.get(key)
    if (log === undefined) logs.set(key, (log = createOutputLog()))
    return log
  }
  return {
    state,
    logOf,
    clear(key) {
      logOf(key).clear()
      toldNoFolder.delete(key)
    },
    // Appends `text` to the chat's output unless it said so since its last clear.
    tellNoFolder(key, text) {
      if (toldNoFolder.has(key)) return
      toldNoFolder.add(key)
      logOf(key).append('\n' + text)
    },
  }
}

export const pageRuns = createChatRuns()
