// The code interpreter's worker: runs the Python code the page sends on Pyodide, served by
// the application under "./pyodide/". Each request {python, id, dirHandle, ...context} is
// answered once, with {results, id} or {error, id}; standard output and standard error go
// to the page as they come, in batches, as {msg, path: "stdout" | "stderr"}. The first
// request that brings a folder handle mounts that folder at "/mount" for the worker's life;
// every later request first reads the folder in again (what other programs put there since is
// kept), and the mounted files are written back to it before the answer goes out. A folder the desktop window's
// shell granted comes as {shellFolder: path}: the worker reaches it through the page, whose
// answers to {path: "fs", call, root, op, entry, bytes} come back as {fsReply: call, value |
// error}.
/* global loadPyodide */
'use strict'

const PYODIDE_URL = './pyodide/'
const MOUNT_POINT = '/mount'
const START_PACKAGES = ['numpy', 'pytz', 'micropip']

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
  return pyodide
}

const pyodideReadyPromise = loadPyodideAndPackages()
pyodideReadyPromise.catch((err) => console.error('The Python runtime could not start:', err))

// The file operations on a shell folder that wait for the page's answer, by call number.
const folderCalls = new Map()
let lastFolderCall = 0

function folderCall(root, op, entry, bytes) {
  const call = ++lastFolderCall
  return new Promise((resolve, reject) => {
    folderCalls.set(call, { resolve, reject })
    self.postMessage({ path: 'fs', call, root, op, entry, bytes })
  })
}

function settleFolderCall({ fsReply, value, error }) {
  const pending = folderCalls.get(fsReply)
  if (pending === undefined) return
  folderCalls.delete(fsReply)
  if (error === undefined) pending.resolve(value)
  else pending.reject(new Error(error))
}

const joined = (parts) => {
  const bytes = new Uint8Array(parts.reduce((size, part) => size + part.byteLength, 0))
  let at = 0
  for (const part of parts) {
    bytes.set(part, at)
    at += part.byteLength
  }
  return bytes
}
const asBytes = (data) => (ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : data instanceof ArrayBuffer ? new Uint8Array(data) : new TextEncoder().encode(String(data)))

// The part of the file-system access interface that Pyodide's folder mount uses, over a
// shell folder. Pyodide takes a folder only under the interface's own class names.
const ShellFile = class FileSystemFileHandle {
  constructor(root, entry) {
    Object.assign(this, { kind: 'file', name: entry.at(-1), root, entry })
  }
  async getFile() {
    const { size, mtime } = await folderCall(this.root, 'stat', this.entry)
    const read = async () => (await folderCall(this.root, 'read', this.entry)).buffer
    return { name: this.name, size, lastModified: mtime, lastModifiedDate: new Date(mtime), arrayBuffer: read }
  }
  async createWritable() {
    const parts = []
    return {
      write: async (data) => void parts.push(asBytes(data)),
      close: () => folderCall(this.root, 'write', this.entry, joined(parts)),
    }
  }
}

const ShellFolder = class FileSystemDirectoryHandle {
  constructor(root, entry = []) {
    Object.assign(this, { kind: 'directory', name: entry.at(-1) ?? root.split('/').pop(), root, entry })
  }
  async *values() {
    for (const { name, isDirectory, isFile } of await folderCall(this.root, 'list', this.entry)) {
      if (isDirectory) yield new ShellFolder(this.root, [...this.entry, name])
      else if (isFile) yield new ShellFile(this.root, [...this.entry, name])
    }
  }
  async resolve(handle) {
    const inside = handle.root === this.root && this.entry.every((name, i) => handle.entry[i] === name)
    return inside ? handle.entry.slice(this.entry.length) : null
  }
  async getFileHandle(name, { create = false } = {}) {
    const entry = [...this.entry, name]
    if (!create) await folderCall(this.root, 'stat', entry)
    return new ShellFile(this.root, entry)
  }
  async getDirectoryHandle(name, { create = false } = {}) {
    const entry = [...this.entry, name]
    await folderCall(this.root, create ? 'mkdir' : 'stat', entry)
    return new ShellFolder(this.root, entry)
  }
  async removeEntry(name) {
    await folderCall(this.root, 'remove', [...this.entry, name])
  }
}

const folderHandle = (dirHandle) => (typeof dirHandle?.shellFolder === 'string' ? new ShellFolder(dirHandle.shellFolder) : dirHandle)

let mounted = false // a folder is mounted at MOUNT_POINT
let mounting = null // its mount while it is under way

// Answers whether the folder was mounted by this call (the mount reads it in).
async function mountFolder(pyodide, dirHandle) {
  if (!mounted && mounting === null) {
    mounting = pyodide.mountNativeFS(MOUNT_POINT, dirHandle).finally(() => (mounting = null))
    await mounting
    mounted = true
    return true
  }
  if (mounting !== null) await mounting
  return false
}

// The folder's reads and write-backs take turns, one at a time, however many runs overlap.
// A write-back removes from the folder what /mount does not hold, so a run reads the folder
// in first: what arrived there since the last run is kept.
let folderTurn = Promise.resolve()
function syncFolder(pyodide, readIn) {
  const sync = () => new Promise((resolve, reject) => pyodide.FS.syncfs(readIn, (err) => (err ? reject(err) : resolve())))
  const turn = folderTurn.then(sync)
  folderTurn = turn.catch(() => {})
  return turn
}

const messageOf = (err) => (err instanceof Error ? err.message : String(err))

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

async function handleRequest({ dirHandle, id, python, ...context }) {
  let pyodide
  try {
    pyodide = await pyodideReadyPromise
  } catch (err) {
    self.postMessage({ error: `The Python runtime could not start: ${messageOf(err)}`, id })
    return
  }
  let answer
  let readIn = false // the folder's files are in /mount: the write-back may follow
  try {
    if (dirHandle && (await mountFolder(pyodide, folderHandle(dirHandle)))) readIn = true
    if (mounted && !readIn) {
      try {
        await syncFolder(pyodide, true)
      } catch (err) {
        throw new Error(`The folder could not be read: ${messageOf(err)}`)
      }
      readIn = true
    }
    pyodide.setStdout({ batched: (msg) => self.postMessage({ msg, path: 'stdout' }) })
    pyodide.setStderr({ batched: (msg) => self.postMessage({ msg, path: 'stderr' }) })
    for (const [key, value] of Object.entries(context)) self[key] = value
    await pyodide.loadPackagesFromImports(python)
    answer = { results: pageValue(await pyodide.runPythonAsync(python)), id }
  } catch (err) {
    answer = { error: messageOf(err), id }
  }
  // The run's files are in the folder by the time the page hears of its end.
  if (readIn) await syncFolder(pyodide, false).catch((err) => console.error('writing /mount back to the folder failed:', err))
  self.postMessage(answer)
}

self.onmessage = (event) => (event.data?.fsReply !== undefined ? settleFolderCall(event.data) : handleRequest(event.data))
