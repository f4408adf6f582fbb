// The page's side of the code interpreter's worker: one per load of the page, shared by every
// chat page instance. Requests carry ids and are answered through the table of pending
// requests; standard output and standard error go to the handlers registered last. A folder
// granted through the shell is reached by the worker through the page: its file operations
// come as {path: "fs", call, ...} and are answered with {fsReply: call, value} or
// {fsReply: call, error}. A stop ends the worker with what it runs: every pending request
// answers {stopped: true}, and a new worker starts at once, given the folder the stopped one
// had mounted.
import { serveFolderCall } from './folderAccess.js'

export const MAX_REQUEST_ID = Number.MAX_SAFE_INTEGER // 2^53 − 1

// The id after `counter`: counter + 1 modulo 2^53 − 1, so the first id is 1.
export const nextRequestId = (counter) => (counter + 1) % MAX_REQUEST_ID

// `createWorker()` answers the worker, created on the first request or `start`;
// `serveFolder(operation)` answers a file operation of the worker's (folderAccess.js). A worker that
// fails (its script missing, an error it does not handle) fails every pending request; the
// next request starts a new one.
export function createPythonBridge(createWorker, serveFolder = serveFolderCall) {
  let worker = null
  let counter = 0
  let folder = null // the first folder handle sent: the one the worker mounts
  const pending = new Map() // id → completes the request's promise
  const handlers = { stdout: () => {}, stderr: () => {} }

  function answerAll(answer) {
    const waiting = [...pending.values()]
    pending.clear()
    for (const complete of waiting) complete({ ...answer })
  }

  function onMessage({ data }) {
    if (data === null || typeof data !== 'object') return
    const { path, id, ...rest } = data
    if (path === 'fs') {
      answerFolderCall(rest)
      return
    }
    if (path === 'stdout' || path === 'stderr') {
      handlers[path](rest)
      return
    }
    const complete = pending.get(id)
    if (complete === undefined) return
    pending.delete(id)
    complete(rest)
  }

  function answerFolderCall({ call, ...operation }) {
    const current = worker
    const answer = (reply, transfer = []) => current?.postMessage({ fsReply: call, ...reply }, transfer)
    Promise.resolve()
      .then(() => serveFolder(operation))
      .then(
        (value) => answer({ value }, value instanceof Uint8Array ? [value.buffer] : []),
        (err) => answer({ error: err?.message ?? String(err) }),
      )
  }

  function start() {
    if (worker !== null) return worker
    worker = createWorker()
    worker.onmessage = onMessage
    worker.onerror = (event) => {
      event.preventDefault?.()
      worker.terminate?.()
      worker = null
      answerAll({ error: `The Python worker failed: ${event.message || 'it could not be started'}` })
    }
    return worker
  }

  // Ends the worker and its runs; the next one starts with the same folder under /mount.
  function stop() {
    if (worker === null) return
    worker.terminate()
    worker = null
    answerAll({ stopped: true })
    const next = start()
    if (folder !== null) next.postMessage({ mount: folder })
  }

  // Sends one request; answers {results} or {error}.
  function runPython(python, context = {}, dirHandle = null) {
    const current = start()
    folder ??= dirHandle
    counter = nextRequestId(counter)
    const id = counter
    return new Promise((resolve, reject) => {
      pending.set(id, resolve)
      try {
        current.postMessage({ ...context, python, id, dirHandle })
      } catch (err) {
        pending.delete(id)
        reject(err)
      }
    })
  }

  function setOutputHandlers(onStdout, onStderr) {
    handlers.stdout = onStdout
    handlers.stderr = onStderr
  }

  return { start, stop, runPython, setOutputHandlers }
}

export const pythonBridge = createPythonBridge(() => new Worker('./webworker.js'))
