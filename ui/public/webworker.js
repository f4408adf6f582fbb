// The code interpreter's worker: runs the Python code the page sends on Pyodide, served by
// the application under "./pyodide/". Each request {python, id, dirHandle, ...context} is
// answered once, with {results, id} or {error, id}; standard output and standard error go
// to the page as they come, in batches, as {msg, path: "stdout" | "stderr"}.
//
// The first request that brings a folder handle (or a {mount: handle} message, which the page
// sends to a worker it started in place of a stopped one) makes that folder the one under
// "/mount" for the worker's life. "/mount" is a copy in memory: before each run the worker
// reads in what changed in the folder since it last looked (by size and modification time),
// and after the run it writes back the run's own changes only: what the run created or
// changed, and the removal of what the run deleted, judged against what was read in. So a
// file another program saves into the folder during a run stays. A folder that cannot be read
// or written back fails the run: the answer carries {folderError: {stage: "read" | "write",
// reason}}.
//
// A message {interruptBuffer} (an Int32Array over memory shared with the page) becomes the
// runtime's interrupt buffer: the page's stop writes SIGINT into it, and the Python code under
// way ends with a KeyboardInterrupt. The runtime clears it as it takes it. It watches the buffer
// only while a run's code is under way, and no longer once a KeyboardInterrupt has left the
// code: the page writes SIGINT again while a stopped run does not answer (the runtime reads
// and clears the buffer in two steps, and a write that falls between them is lost), and a
// second interrupt in what the runtime does to end the run would leave the run unanswered.
//
// A folder the desktop window's shell granted comes as {shellFolder: path}: the worker reaches
// it through the page, whose answers to {path: "fs", call, root, op, entry, offset, length,
// bytes, last} come back as {fsReply: call, value | error}. A file goes to the folder a range
// at a time ({op: "write", offset, bytes, last}), so that no step holds a second copy of it.
// A read hands the page a buffer for the bytes ({into}), which comes back holding them: one
// buffer serves every range, so a large file read in leaves no garbage ranges here.
//
// A request {addFile: name, id, dirHandle} copies a file the user picked into "/mount/" + name
// (replacing one of that name) and writes it back to the folder as a run's change, answering
// {results: undefined, id}, {error, id} or, once the page cancelled it ({cancelAdd: id}) before
// its last range reached the folder, {cancelled: true, id}. The worker reads the file through
// the page a range at a time ({path: "fs", call, picked: id, offset, length, into}, answered
// {fsReply: call, value: {bytes, size}}), into the one buffer that /mount then owns, and tells
// the page how far the write to the folder is ({path: "progress", id, done, total}). A
// cancelled add leaves the folder as it was (a ranged write is dropped unfinished) and takes
// the file out of /mount again.
/* global loadPyodide */
'use strict'

const PYODIDE_URL = './pyodide/'
const MOUNT_POINT = '/mount'
const START_PACKAGES = ['numpy', 'pytz', 'micropip']
const READ_RANGE = 8 * 1024 * 1024 // the most one read of a file asks for

// The start packages that the served lock file lists, that is those shipped with the page.
async function shippedPackages() {
  const response = await fetch(PYODIDE_URL + 'pyodide-lock.json')
  if (!response.ok) throw new Error(`pyodide-lock.json: HTTP ${response.status}`)
  const { packages } = await response.json()
  return START_PACKAGES.filter((name) => Object.hasOwn(packages, name))
}

async function loadPyodideAndPackages() {
  importScripts(PYODIDE_URL + 'pyodide.js')
  const pyodide = await loadPyodide({ indexURL: PYODIDE_URL })
  const shipped = await shippedPackages()
  const skipped = START_PACKAGES.filter((name) => !shipped.includes(name))
  if (skipped.length > 0) console.warn(`Python packages not shipped with this build, skipped: ${skipped.join(', ')}`)
  if (shipped.length > 0) await pyodide.loadPackage(shipped)
  pyodide.FS.mkdirTree(MOUNT_POINT)
  return pyodide
}

const pyodideReadyPromise = loadPyodideAndPackages()
pyodideReadyPromise.catch((err) => console.error('The Python runtime could not start:', err))

const messageOf = (err) => (err instanceof Error ? err.message : String(err))
const isAbort = (err) => err?.name === 'AbortError'

// A folder, by entry (the list of names of a file or folder below it):
//   list(entry) → [{name, kind: "file" | "directory"}]; stat(entry) → {size, mtime};
//   read(entry, offset, length, into) → Uint8Array (a view of the ArrayBuffer `into` where
//   the folder can fill it, else fresh); write(entry, ranges, {signal, progress}) (the file's
//   bytes, as {bytes, last} in order, see memRanges; `progress(done)` after each range, and an
//   abort of `signal` before the last range leaves the folder as it was); mkdir(entry);
//   remove(entry).

// Through the file-system access interface's handles (Chromium).
function handleFolder(root) {
  const folderAt = async (entry, create = false) => {
    let handle = root
    for (const name of entry) handle = await handle.getDirectoryHandle(name, { create })
    return handle
  }
  const fileAt = async (entry, create = false) => (await folderAt(entry.slice(0, -1))).getFileHandle(entry.at(-1), { create })
  const remove = async (entry) => (await folderAt(entry.slice(0, -1))).removeEntry(entry.at(-1))
  return {
    async list(entry) {
      const entries = []
      for await (const handle of (await folderAt(entry)).values()) entries.push({ name: handle.name, kind: handle.kind })
      return entries
    },
    async stat(entry) {
      const file = await (await fileAt(entry)).getFile()
      return { size: file.size, mtime: file.lastModified }
    },
    async read(entry, offset, length) {
      const file = await (await fileAt(entry)).getFile()
      return new Uint8Array(await file.slice(offset, offset + length).arrayBuffer())
    },
    async write(entry, ranges, { signal, progress } = {}) {
      signal?.throwIfAborted()
      // Opening the file for writing creates it: a cancelled write takes away what it created.
      const existed = await fileAt(entry).then(
        () => true,
        () => false,
      )
      const writable = await (await fileAt(entry, true)).createWritable()
      let done = 0
      try {
        for (const { bytes } of ranges) {
          signal?.throwIfAborted()
          await writable.write(bytes)
          progress?.((done += bytes.byteLength))
        }
      } catch (err) {
        await writable.abort()
        if (isAbort(err) && !existed) await remove(entry).catch(() => {})
        throw err
      }
      await writable.close()
    },
    mkdir: (entry) => folderAt(entry, true),
    remove,
  }
}

// The file operations on a shell folder that wait for the page's answer, by call number.
const folderCalls = new Map()
let lastFolderCall = 0

function settleFolderCall({ fsReply, value, error }) {
  const pending = folderCalls.get(fsReply)
  if (pending === undefined) return
  folderCalls.delete(fsReply)
  if (error === undefined) pending.resolve(value)
  else pending.reject(new Error(error))
}

// Asks the page for `operation`; answers its reply's value.
function pageCall(operation, transfer = []) {
  const id = ++lastFolderCall
  return new Promise((resolve, reject) => {
    folderCalls.set(id, { resolve, reject })
    self.postMessage({ path: 'fs', call: id, ...operation }, transfer)
  })
}

// Through the page and the shell's fs plugin (the desktop window).
function shellFolder(root) {
  const call = (op, entry, more = {}, transfer = []) => pageCall({ root, op, entry, ...more }, transfer)
  return {
    list: async (entry) =>
      (await call('list', entry)).map(({ name, isDirectory, isFile }) => ({ name, kind: isDirectory ? 'directory' : isFile ? 'file' : 'other' })),
    stat: (entry) => call('stat', entry),
    read: (entry, offset, length, into) => call('read', entry, { offset, length, into }, [into]),
    write: async (entry, ranges, { signal, progress } = {}) => {
      let offset = 0
      for (const { bytes, last } of ranges) {
        if (signal?.aborted) {
          // The ranges sent so far are dropped unfinished: the target stays as it was.
          if (offset > 0) await call('abort', entry)
          signal.throwIfAborted()
        }
        // Handing the bytes over empties them here: their length is taken first.
        const length = bytes.byteLength
        await call('write', entry, { bytes, offset, last }, [bytes.buffer])
        offset += length
        progress?.(offset)
      }
    },
    mkdir: (entry) => call('mkdir', entry),
    remove: (entry) => call('remove', entry),
  }
}

const folderOf = (dirHandle) => (typeof dirHandle?.shellFolder === 'string' ? shellFolder(dirHandle.shellFolder) : handleFolder(dirHandle))

// The folder under /mount, and what of it /mount holds as it was read in or written back:
// key (the entry's names joined by "/") → {kind: "directory"} or {kind: "file", size, mtime
// (the folder's), memMtime (the copy's)}.
let folder = null
const known = new Map()
const stale = new Set() // keys whose write-back failed: the next read-in takes the folder's state

const memPath = (key) => `${MOUNT_POINT}/${key}`
const depth = (key) => key.split('/').length
const deepestFirst = (keys) => [...keys].sort((a, b) => depth(b) - depth(a))

// The entries of /mount, parents before their contents: key → {kind, size, mtime}.
function memEntries(FS) {
  const entries = new Map()
  const walk = (prefix) => {
    for (const name of FS.readdir(memPath(prefix)).filter((n) => n !== '.' && n !== '..')) {
      const key = prefix === '' ? name : `${prefix}/${name}`
      const stat = FS.stat(memPath(key))
      if (FS.isDir(stat.mode)) {
        entries.set(key, { kind: 'directory' })
        walk(key)
      } else if (FS.isFile(stat.mode)) entries.set(key, { kind: 'file', size: stat.size, mtime: stat.mtime.getTime() })
    }
  }
  walk('')
  return entries
}

// Removes the file or the folder (with all it holds) `path` from /mount, if it is there.
function removeMem(FS, path) {
  const { exists, object } = FS.analyzePath(path)
  if (!exists) return
  if (!FS.isDir(object.mode)) return FS.unlink(path)
  for (const name of FS.readdir(path)) if (name !== '.' && name !== '..') removeMem(FS, `${path}/${name}`)
  FS.rmdir(path)
}

// Whether /mount holds `key` as a folder.
const memFolder = (FS, key) => {
  const { exists, object } = FS.analyzePath(memPath(key))
  return exists && FS.isDir(object.mode)
}

const memMtime = (FS, key) => {
  const { exists, object } = FS.analyzePath(memPath(key))
  return exists ? object.timestamp : undefined
}

// The buffer that reads hand over for their bytes; each one's bytes come back in it (or in a
// buffer of the page's, which then serves the next read).
let rangeBuffer = null
const takeRangeBuffer = () => {
  const buffer = rangeBuffer ?? new ArrayBuffer(READ_RANGE)
  rangeBuffer = null
  return buffer
}
const keepRangeBuffer = (bytes) => {
  if (bytes.buffer.byteLength >= READ_RANGE) rangeBuffer = bytes.buffer
}

// Fills `bytes` from `at` on through `read(offset, length, into)` → Uint8Array, a range at a
// time; answers the bytes it holds, fewer than its length when a read came back empty (the file
// shrank meanwhile).
async function readInto(bytes, read, at = 0) {
  while (at < bytes.length) {
    const part = await read(at, Math.min(READ_RANGE, bytes.length - at), takeRangeBuffer())
    if (part.byteLength === 0) break
    const fits = part.subarray(0, bytes.length - at)
    bytes.set(fits, at)
    at += fits.byteLength
    keepRangeBuffer(part)
  }
  return bytes.subarray(0, at)
}

// Makes `bytes` the file `key` of /mount, which then owns them (no copy); a folder there goes.
function ownFile(FS, key, bytes) {
  const path = memPath(key)
  if (memFolder(FS, key)) removeMem(FS, path)
  FS.writeFile(path, bytes, { canOwn: true })
  return path
}

// Copies a file of the folder into /mount, in ranges, into one buffer that the copy then owns.
async function copyIn(FS, entry, size, mtime) {
  const bytes = await readInto(new Uint8Array(size), (offset, length, into) => folder.read(entry, offset, length, into))
  const path = ownFile(FS, entry.join('/'), bytes)
  FS.utime(path, mtime, mtime)
  return bytes.length
}

// Copies the file the page picked for request `id` into /mount as `name`, in ranges, until
// `signal` aborts.
async function copyPicked(FS, name, id, signal) {
  const read = (offset, length, into) => {
    signal.throwIfAborted()
    return pageCall({ picked: id, offset, length, into }, [into])
  }
  const first = await read(0, READ_RANGE, takeRangeBuffer())
  const bytes = new Uint8Array(first.size)
  const fits = first.bytes.subarray(0, first.size)
  bytes.set(fits)
  keepRangeBuffer(first.bytes)
  const whole = fits.byteLength === 0 ? new Uint8Array(0) : await readInto(bytes, async (offset, length, into) => (await read(offset, length, into)).bytes, fits.byteLength)
  ownFile(FS, name, whole)
}

// The file `path` of /mount as ranges of at most READ_RANGE bytes, each a fresh buffer the
// caller may hand on; the last one marked, and one empty range for an empty file.
function* memRanges(FS, path) {
  const { size } = FS.stat(path)
  const stream = FS.open(path, 'r')
  try {
    let at = 0
    do {
      const bytes = new Uint8Array(Math.min(READ_RANGE, size - at))
      FS.read(stream, bytes, 0, bytes.length, at)
      at += bytes.length
      yield { bytes, last: at >= size }
    } while (at < size)
  } finally {
    FS.close(stream)
  }
}

// Brings into /mount what changed in the folder since it was last read in or written back,
// and drops from /mount what was removed from the folder since. What a run under way changed
// in /mount (a run's change not yet written back) stays as the run left it, except where its
// write-back failed: there the folder's state is taken.
async function readIn(FS) {
  const seen = new Set()
  const changedByRun = (key, was) => !stale.has(key) && was !== undefined && (was.kind === 'directory' ? !memFolder(FS, key) : memMtime(FS, key) !== was.memMtime)
  const walk = async (entry, removedByRun) => {
    const entries = (await folder.list(entry)).filter(({ kind }) => kind === 'directory' || kind === 'file')
    // The files' sizes and times are asked for all at once: one answer's wait, not one each.
    // A file gone since the listing counts as gone.
    const stat = ({ name, kind }) => (kind === 'file' && !removedByRun ? folder.stat([...entry, name]).catch(() => null) : null)
    const stats = await Promise.all(entries.map(stat))
    for (const [at, { name, kind }] of entries.entries()) {
      const sub = [...entry, name]
      const key = sub.join('/')
      if (kind === 'file' && !removedByRun && stats[at] === null) continue
      seen.add(key)
      const was = known.get(key)
      if (removedByRun) {
        if (kind === 'directory') await walk(sub, true)
        continue
      }
      if (kind === 'directory') {
        if (was?.kind === 'directory' && changedByRun(key, was)) {
          await walk(sub, true)
          continue
        }
        if (!memFolder(FS, key)) removeMem(FS, memPath(key))
        FS.mkdirTree(memPath(key))
        known.set(key, { kind })
        await walk(sub, false)
        continue
      }
      const { size, mtime } = stats[at]
      const unchanged = was?.kind === 'file' && was.size === size && was.mtime === mtime
      if (!stale.has(key) && (unchanged || changedByRun(key, was))) continue
      const read = await copyIn(FS, sub, size, mtime)
      known.set(key, { kind, size: read, mtime, memMtime: memMtime(FS, key) })
    }
  }
  await walk([], false)
  // Gone from the folder: gone from /mount too, unless a run under way changed it there.
  for (const key of deepestFirst([...known.keys(), ...stale].filter((key) => !seen.has(key)))) {
    const was = known.get(key)
    known.delete(key)
    if (!changedByRun(key, was)) {
      try {
        removeMem(FS, memPath(key))
      } catch {
        // a folder that holds files a run made there
      }
    }
  }
  stale.clear()
}

// Whether `entry` is (still) in the folder.
const inFolder = async (entry) => (await folder.list(entry.slice(0, -1)).catch(() => [])).some(({ name }) => name === entry.at(-1))

// The files the user is adding, by request id: {key (its name in /mount), cancel (an
// AbortController), dropped (the cancel took it out of /mount), writing(total) (the write
// options of folder.write, which report how far the write is)}.
const adds = new Map()
const addOf = (key) => [...adds.values()].find((add) => add.key === key)

function addUnderWay(id, key) {
  const cancel = new AbortController()
  const writing = (total) => {
    const progress = (done) => self.postMessage({ path: 'progress', id, done, total })
    progress(0)
    return { signal: cancel.signal, progress }
  }
  return { key, cancel, dropped: false, writing }
}

// Writes back what the run created or changed and removes what it deleted. Every change is
// tried; the failures are thrown together. An added file whose add was cancelled leaves /mount
// instead (the next read-in takes the folder's state of it).
async function writeBack(FS) {
  const now = memEntries(FS)
  const failures = []
  const attempt = async (key, change) => {
    try {
      await change(key.split('/'))
    } catch (err) {
      stale.add(key)
      const add = addOf(key)
      if (add?.cancel.signal.aborted) {
        removeMem(FS, memPath(key))
        known.delete(key)
        add.dropped = true
      } else failures.push(`${key}: ${messageOf(err)}`)
    }
  }
  for (const [key, entry] of now) {
    const was = known.get(key)
    if (entry.kind === 'directory') {
      if (was?.kind !== 'directory')
        await attempt(key, async (names) => {
          await folder.mkdir(names)
          known.set(key, { kind: 'directory' })
        })
    } else if (was?.kind !== 'file' || was.memMtime !== entry.mtime || was.size !== entry.size) {
      await attempt(key, async (names) => {
        await folder.write(names, memRanges(FS, memPath(key)), addOf(key)?.writing(entry.size))
        const { size, mtime } = await folder.stat(names)
        known.set(key, { kind: 'file', size, mtime, memMtime: entry.mtime })
      })
    }
  }
  for (const key of deepestFirst([...known.keys()].filter((key) => !now.has(key)))) {
    await attempt(key, async (names) => {
      // A folder that another program filled meanwhile stays, with what it holds.
      const keep = known.get(key).kind === 'directory' && (await folder.list(names).catch(() => [])).length > 0
      if (!keep) {
        try {
          await folder.remove(names)
        } catch (err) {
          if (await inFolder(names)) throw err
        }
      }
      known.delete(key)
    })
  }
  if (failures.length > 0) throw new Error(failures.join('; '))
}

// The folder's reads and write-backs take turns, one at a time, however many runs overlap.
let folderTurn = Promise.resolve()
function inTurn(step) {
  const turn = folderTurn.then(step)
  folderTurn = turn.catch(() => {})
  return turn
}

function mount(dirHandle) {
  if (folder === null && dirHandle) folder = folderOf(dirHandle)
}

// Standard output or error on its way to the page: the text the runtime writes (line by line,
// as to a terminal), posted as its complete lines, at most one message every OUTPUT_BATCH_MS,
// so a run that prints many thousands of lines sends a few hundred messages. What is held back
// goes when the worker is next idle (a run's wait) or, during a long computation, with the next
// line written after that time; all of it goes before the run's answer.
const OUTPUT_BATCH_MS = 16
function outputStream(path) {
  const decoder = new TextDecoder()
  let text = ''
  let lastPost = 0
  let timer = null
  const post = (whole) => {
    const end = whole ? text.length : text.lastIndexOf('\n') + 1
    if (end === 0) return
    const lines = text.slice(0, end)
    text = text.slice(end)
    lastPost = performance.now()
    self.postMessage({ msg: lines.endsWith('\n') ? lines.slice(0, -1) : lines, path })
  }
  return {
    write(buffer) {
      text += decoder.decode(buffer, { stream: true })
      if (performance.now() - lastPost >= OUTPUT_BATCH_MS) post(false)
      else
        timer ??= setTimeout(() => {
          timer = null
          post(false)
        }, OUTPUT_BATCH_MS)
      return buffer.length
    },
    flush: () => post(true),
  }
}
const stdout = outputStream('stdout')
const stderr = outputStream('stderr')

// A run's last value as the page can be handed it: a Python object (a list, a dict, anything
// the runtime keeps on its side) as its text, as Python prints it; numbers, strings and the
// like as they are.
function pageValue(value) {
  if (typeof value?.toJs !== 'function') return value
  try {
    return value.toString()
  } finally {
    value.destroy()
  }
}

// The page's interrupt buffer, and how many runs' code is under way (runs overlap while they
// wait); the runtime watches the buffer while that is more than none.
let interruptBuffer
let codeRunning = 0
const watchInterrupt = (pyodide, watched) => pyodide.setInterruptBuffer(watched ? interruptBuffer : undefined)

// Runs the code of `python` on the runtime, and answers its last value as the page can take it.
async function runCode(pyodide, python, context) {
  pyodide.setStdout({ write: stdout.write, isatty: true })
  pyodide.setStderr({ write: stderr.write, isatty: true })
  for (const [key, value] of Object.entries(context)) self[key] = value
  codeRunning++
  watchInterrupt(pyodide, true)
  try {
    await pyodide.loadPackagesFromImports(python)
    return pageValue(await pyodide.runPythonAsync(python))
  } finally {
    codeRunning--
    watchInterrupt(pyodide, codeRunning > 0)
  }
}

async function handleRequest({ dirHandle, id, python, addFile, ...context }) {
  const add = addFile === undefined ? null : addUnderWay(id, addFile)
  if (add !== null) adds.set(id, add)
  try {
    await answerRequest(dirHandle, id, python, context, add)
  } finally {
    adds.delete(id)
  }
}

async function answerRequest(dirHandle, id, python, context, add) {
  let pyodide
  try {
    pyodide = await pyodideReadyPromise
  } catch (err) {
    self.postMessage({ error: `The Python runtime could not start: ${messageOf(err)}`, id })
    return
  }
  mount(dirHandle)
  const { FS } = pyodide
  if (folder !== null) {
    try {
      await inTurn(() => readIn(FS))
    } catch (err) {
      self.postMessage({ error: messageOf(err), folderError: { stage: 'read', reason: messageOf(err) }, id })
      return
    }
  }
  let answer
  try {
    const results = add === null ? await runCode(pyodide, python, context) : await copyPicked(FS, add.key, id, add.cancel.signal)
    answer = { results, id }
  } catch (err) {
    answer = add?.cancel.signal.aborted ? { cancelled: true, id } : { error: messageOf(err), id }
  }
  stdout.flush()
  stderr.flush()
  // The run's files (or the added one) are in the folder by the time the page hears of its end.
  if (folder !== null) {
    try {
      await inTurn(() => writeBack(FS))
    } catch (err) {
      answer.folderError = { stage: 'write', reason: messageOf(err) }
    }
  }
  if (add?.dropped) answer = { cancelled: true, id }
  try {
    self.postMessage(answer)
  } catch (err) {
    self.postMessage({ error: messageOf(err), id, folderError: answer.folderError })
  }
}

// A folder mounted ahead of any request is read in at once, so the first run finds it ready.
async function mountAhead(dirHandle) {
  mount(dirHandle)
  const { FS } = await pyodideReadyPromise
  await inTurn(() => readIn(FS)).catch((err) => console.warn('reading the folder in failed:', messageOf(err)))
}

// The runtime's event loop lets a KeyboardInterrupt out as an error of the worker as well as
// the run's: the run answers it, and the page, which ends a worker that fails, never hears of it.
// The error comes as the interrupted code has ended and before the event loop settles the run:
// from here on no interrupt may reach the runtime until a run's code starts.
self.addEventListener('error', (event) => {
  if (event.error?.type !== 'KeyboardInterrupt') return
  event.preventDefault()
  pyodideReadyPromise.then((pyodide) => watchInterrupt(pyodide, false), () => {})
})

self.onmessage = ({ data }) => {
  if (data?.fsReply !== undefined) settleFolderCall(data)
  else if (data?.interruptBuffer !== undefined) interruptBuffer = data.interruptBuffer
  else if (data?.mount !== undefined) mountAhead(data.mount)
  else if (data?.cancelAdd !== undefined) adds.get(data.cancelAdd)?.cancel.abort()
  else handleRequest(data)
}
