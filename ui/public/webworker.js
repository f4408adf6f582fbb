// The code interpreter's worker: runs the Python code the page sends on Pyodide, served by
// the application under "./pyodide/". Each request {python, id, dirHandle, ...context} is
// answered once, with {results, id} or {error, id}; standard output and standard error go
// to the page as they come, in batches, as {msg, path: "stdout" | "stderr"}. The first
// request that brings a folder handle mounts that folder at "/mount" for the worker's life;
// after every request the mounted files are written back to it.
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

let nativefs = null // the folder mounted at MOUNT_POINT
let mounting = null // its mount while it is under way

async function mountFolder(pyodide, dirHandle) {
  if (nativefs === null && mounting === null) {
    mounting = pyodide.mountNativeFS(MOUNT_POINT, dirHandle).finally(() => (mounting = null))
    nativefs = await mounting
  } else if (mounting !== null) {
    await mounting
  }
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
  try {
    if (dirHandle) await mountFolder(pyodide, dirHandle)
    pyodide.setStdout({ batched: (msg) => self.postMessage({ msg, path: 'stdout' }) })
    pyodide.setStderr({ batched: (msg) => self.postMessage({ msg, path: 'stderr' }) })
    for (const [key, value] of Object.entries(context)) self[key] = value
    await pyodide.loadPackagesFromImports(python)
    self.postMessage({ results: pageValue(await pyodide.runPythonAsync(python)), id })
  } catch (err) {
    self.postMessage({ error: messageOf(err), id })
  } finally {
    if (nativefs !== null) await writeBack()
  }
}

// The answer of a run goes out before its files are written back, so the next run can end
// while the last write-back is still going: write-backs take turns, one at a time.
let writingBack = Promise.resolve()
function writeBack() {
  writingBack = writingBack
    .then(() => nativefs.syncfs())
    .catch((err) => console.error('writing /mount back to the folder failed:', err))
  return writingBack
}

self.onmessage = (event) => handleRequest(event.data)
