// The page's side of the code interpreter's worker: one per load of the page, shared by every
// chat page instance. Requests carry ids and are answered through the table of pending
// requests; standard output and standard error go to the handlers registered last. A folder
// granted through the shell is reached by the worker through the page: its file operations
// come as {path: "fs", call, ...} and are answered with {fsReply: call, value} or
// {fsReply: call, error}. A file the user adds is read through the page the same way, a range
// at a time, as {path: "fs", call, picked: id, offset, length} for the request `id` that adds it;
// how far its write to the folder is comes as {path: "progress", id, done, total}, and the
// page's cancel of it goes to the worker as {cancelAdd: id}.
// A read brings the worker's buffer for the bytes (`into`, handed over), and the bytes go back
// in it where they fit, so that reading a large file leaves no garbage range behind in the
// worker, whose heap (the file's copy in it) its collector lets grow long before it runs.
//
// A stop answers every pending request {stopped: true} at once. Where the page can share
// memory with the worker, the worker's runtime watches an interrupt buffer: the stop writes
// SIGINT into it, which ends the Python code under way with a KeyboardInterrupt, and the worker
// with its loaded runtime stays. The runtime takes the signal by reading the buffer and then
// clearing it, and a write that falls between the two is lost: so while the stopped runs have
// not answered, the stop writes SIGINT again every INTERRUPT_AGAIN_MS where the last one was
// taken (the worker no longer watches the buffer once the interrupt has ended the code).
// Requests made meanwhile wait until the stopped runs have answered; runs that do not end
// within STOP_GRACE_MS (code that catches the interrupt, or that waits on something that never
// comes) end with their worker. Without shared memory the stop ends the worker at once. A
// worker that took the place of an ended one is given the folder the ended one had mounted.
import { serveFolderCall } from './folderAccess.js'

export const MAX_REQUEST_ID = Number.MAX_SAFE_INTEGER // 2^53 − 1
export const STOP_GRACE_MS = 2000
export const INTERRUPT_AGAIN_MS = 250
const SIGINT = 2

// The id after `counter`: counter + 1 modulo 2^53 − 1, so the first id is 1.
export const nextRequestId = (counter) => (counter + 1) % MAX_REQUEST_ID

// An interrupt buffer over memory shared with a worker, or null where the page has none (a
// browser page without cross-origin isolation).
export function sharedInterruptBuffer() {
  if (typeof SharedArrayBuffer !== 'function') return null
  return new Int32Array(new SharedArrayBuffer(Int32Array.BYTES_PER_ELEMENT))
}

// `createWorker()` answers the worker, created on the first request or `start`;
// `serveFolder(operation)` answers a file operation of the worker's (folderAccess.js);
// `interruptBuffer()` answers a fresh interrupt buffer or null (sharedInterruptBuffer). A
// worker that fails (its script missing, an error it does not handle) fails every pending
// request; the next request starts a new one.
export function createPythonBridge(createWorker, serveFolder = serveFolderCall, { interruptBuffer = sharedInterruptBuffer } = {}) {
  let worker = null
  let interrupt = null // the current worker's interrupt buffer, or null
  let counter = 0
  let folder = null // the first folder handle sent: the one the worker mounts
  const pending = new Map() // id → completes the request's promise
  const pickedFiles = new Map() // id of a request that adds a file → readRange of that file
  const progressHandlers = new Map() // id of a request that adds a file → its onProgress
  const handlers = { stdout: () => {}, stderr: () => {} }
  // While stopped runs end: their ids, the timer that ends their worker, the timer that writes
  // SIGINT again, and the requests made meanwhile ({message, fail}), posted once the stop is over.
  let stopping = null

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
    if (path === 'progress') {
      progressHandlers.get(id)?.(rest)
      return
    }
    if (path === 'stdout' || path === 'stderr') {
      handlers[path](rest)
      return
    }
    if (stopping?.ids.delete(id) && stopping.ids.size === 0) endStop()
    const complete = pending.get(id)
    if (complete === undefined) return
    pending.delete(id)
    complete(rest)
  }

  function readPicked(id, { offset, length, into }) {
    const readRange = pickedFiles.get(id)
    if (readRange === undefined) throw new Error('the file is no longer being added')
    return readRange(offset, length, into)
  }

  // The buffers of a reply's bytes, handed over to the worker rather than copied.
  const transferOf = (value) => [value, value?.bytes].filter((bytes) => bytes instanceof Uint8Array).map((bytes) => bytes.buffer)

  function answerFolderCall({ call, picked, ...operation }) {
    const current = worker
    const answer = (reply, transfer = []) => current?.postMessage({ fsReply: call, ...reply }, transfer)
    Promise.resolve()
      .then(() => (picked === undefined ? serveFolder(operation) : readPicked(picked, operation)))
      .then(
        (value) => answer({ value }, transferOf(value)),
        (err) => answer({ error: err?.message ?? String(err) }),
      )
  }

  // Hands the worker its interrupt buffer; without one (or where it cannot be shared) the
  // worker has none.
  function shareInterrupt(current) {
    interrupt = interruptBuffer()
    if (interrupt === null) return
    try {
      current.postMessage({ interruptBuffer: interrupt })
    } catch {
      interrupt = null
    }
  }

  function start() {
    if (worker !== null) return worker
    const current = createWorker()
    worker = current
    current.onmessage = onMessage
    current.onerror = (event) => {
      event.preventDefault?.()
      current.terminate?.()
      if (worker !== current) return
      worker = null
      if (stopping !== null) {
        clearStopTimers()
        stopping = null
      }
      answerAll({ error: `The Python worker failed: ${event.message || 'it could not be started'}` })
    }
    shareInterrupt(current)
    return current
  }

  // Ends the worker and whatever it runs; the next one starts with the same folder under /mount.
  function replaceWorker() {
    worker.terminate()
    worker = null
    const next = start()
    if (folder !== null) next.postMessage({ mount: folder })
  }

  function clearStopTimers() {
    clearTimeout(stopping.timer)
    clearInterval(stopping.again)
  }

  // The stopped runs have answered, or their worker was replaced: the interrupt is cleared (no
  // Python code runs now to take it) and the requests made meanwhile go.
  function endStop() {
    clearStopTimers()
    const { held } = stopping
    stopping = null
    if (interrupt !== null) Atomics.store(interrupt, 0, 0)
    for (const { message, fail } of held) post(message, fail)
  }

  function stop() {
    if (worker === null || pending.size === 0) return
    if (interrupt === null) {
      answerAll({ stopped: true })
      replaceWorker()
      return
    }
    if (stopping === null) {
      const timer = setTimeout(() => {
        replaceWorker()
        endStop()
      }, STOP_GRACE_MS)
      const again = setInterval(() => Atomics.compareExchange(interrupt, 0, 0, SIGINT), INTERRUPT_AGAIN_MS)
      stopping = { ids: new Set(pending.keys()), held: [], timer, again }
    } else {
      stopping.held = [] // what waited for the earlier stop is stopped before it starts
    }
    answerAll({ stopped: true })
    Atomics.store(interrupt, 0, SIGINT)
  }

  function post(message, fail) {
    const current = start()
    try {
      current.postMessage(message)
    } catch (err) {
      pending.delete(message.id)
      fail(err)
    }
  }

  // Sends the request `fields`; answers {results}, {error}, {stopped: true} or (an add that
  // `signal` cancelled) {cancelled: true}.
  function request(fields, dirHandle, { readRange, signal, onProgress } = {}) {
    folder ??= dirHandle
    counter = nextRequestId(counter)
    const message = { ...fields, id: counter, dirHandle }
    const { id } = message
    if (readRange !== undefined) pickedFiles.set(id, readRange)
    if (onProgress !== undefined) progressHandlers.set(id, onProgress)
    const cancel = () => worker?.postMessage({ cancelAdd: id })
    signal?.addEventListener('abort', cancel, { once: true })
    return new Promise((resolve, reject) => {
      pending.set(id, resolve)
      if (stopping === null) post(message, reject)
      else stopping.held.push({ message, fail: reject })
    }).finally(() => {
      pickedFiles.delete(id)
      progressHandlers.delete(id)
      signal?.removeEventListener('abort', cancel)
    })
  }

  // Runs `python` with the globals of `context`.
  const runPython = (python, context = {}, dirHandle = null) => request({ ...context, python }, dirHandle)

  // Copies the file `name`, read through `readRange(offset, length)` → {bytes, size} (see
  // folderAccess.js), into /mount and so into the folder; answers as runPython does, the
  // error of a failed read included. `onProgress({done, total})` hears how far the write to
  // the folder is; an abort of `signal` cancels the add, and it answers {cancelled: true} when
  // the folder was left as it was.
  const addFile = (name, readRange, dirHandle = null, { signal, onProgress } = {}) =>
    request({ addFile: name }, dirHandle, { readRange, signal, onProgress })

  function setOutputHandlers(onStdout, onStderr) {
    handlers.stdout = onStdout
    handlers.stderr = onStderr
  }

  // Whether a folder has been sent: the worker mounts it (and so does one that takes its place).
  const hasFolder = () => folder !== null

  return { start, stop, runPython, addFile, setOutputHandlers, hasFolder }
}

export const pythonBridge = createPythonBridge(() => new Worker('./webworker.js'))
