// What the browser tests share: a `karvelo --headless` process with data and configuration
// folders of its own, Debian's Chromium driven by playwright-core, and a page whose
// WebSocket frames, console errors and network requests are recorded as it runs.
//
// KARVELO_EXE names the executable (the CTest test sets it); KARVELO_SCREENSHOT_DIR is where
// screenshots go (default: a folder under the system's temporary folder).
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { after, before } from 'node:test'
import { chromium } from 'playwright-core'

export const CHROMIUM = '/usr/bin/chromium'
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]
const LISTENING = 'karvelo: listening on '
// How long a wait gives what only a stall would keep from coming (a page, a line, a run):
// generous, so that a loaded machine only makes a test slower, never wrong; ctest's timeout
// bounds the whole file.
export const STALL_MS = 120_000
const EXIT_BUDGET_MS = 10_000

export function karveloExecutable() {
  const exe = process.env.KARVELO_EXE
  if (!exe) throw new Error('KARVELO_EXE must name the karvelo executable')
  if (!existsSync(exe)) throw new Error(`KARVELO_EXE: no such file ${exe}`)
  return resolve(exe)
}

// The project's version, as the build gives it to the executable.
export function karveloVersion() {
  const version = process.env.KARVELO_VERSION
  if (!version) throw new Error('KARVELO_VERSION must name the project version')
  return version
}

export function screenshotPath(name) {
  const dir = process.env.KARVELO_SCREENSHOT_DIR || join(tmpdir(), 'karvelo-screenshots')
  mkdirSync(dir, { recursive: true })
  return join(dir, name)
}

// Switches the theme at run time as the settings page does, and waits until dialogs and panels
// have moved in and the colours have moved over.
export async function setDark(page, dark) {
  await page.evaluate(
    (isDark) =>
      new Promise((resolve) => {
        document.querySelector('#q-app').__vue_app__.config.globalProperties.$q.dark.set(isDark)
        requestAnimationFrame(() => requestAnimationFrame(resolve))
      }),
    dark,
  )
  await page.waitForFunction(
    () =>
      !document.querySelector('[class*="q-transition--"]') &&
      document.getAnimations().every((animation) => !(animation instanceof CSSTransition)),
  )
}

// Screenshots of the page as it stands as `name`-dark-en-US.png and `name`-light-en-US.png,
// the theme switched at run time as the settings page does; the dark theme is left on.
export async function shootBothThemes(page, name) {
  for (const dark of [false, true]) {
    await setDark(page, dark)
    await page.screenshot({ path: screenshotPath(`${name}-${dark ? 'dark' : 'light'}-en-US.png`) })
  }
}

const running = new Set()
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL')
})

// Starts `karvelo --headless` in a fresh folder and answers once it prints its address:
// { url, origin, home, output(), lines(), waitForLine(text), exited, stop() }. `setup` is
// either { args, env, executable } or a function `setup(home)`, run first, that answers them:
// further command-line arguments and environment variables, and a karvelo to run in place of
// KARVELO_EXE. `stop` sends SIGTERM unless the process has already ended and answers
// { code, signal }.
export async function startKarvelo(setup) {
  const home = mkdtempSync(join(tmpdir(), 'karvelo-browser-'))
  const chosen = typeof setup === 'function' ? await setup(home) : setup
  const { args = [], env = {}, executable = karveloExecutable() } = chosen ?? {}
  const child = spawn(executable, ['--headless', ...args], {
    cwd: home,
    env: {
      ...process.env,
      ...env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      NO_COLOR: '1',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  running.add(child)
  let output = '' // both streams, for diagnostics
  const lines = [] // the complete lines of both streams, in the order they ended
  let ended = false
  const waiters = []
  const wake = () => {
    for (const waiter of [...waiters]) waiter()
  }
  for (const stream of [child.stdout, child.stderr]) {
    let partial = ''
    stream.setEncoding('utf8').on('data', (chunk) => {
      output += chunk
      const pieces = (partial + chunk).split('\n')
      partial = pieces.pop()
      lines.push(...pieces)
      wake()
    })
  }
  const exited = new Promise((settle) => {
    const end = (result) => {
      running.delete(child)
      ended = true
      settle(result)
      wake()
    }
    child.on('exit', (code, signal) => end({ code, signal }))
    child.on('error', (err) => {
      output += `karvelo could not be started: ${err.message}\n`
      end({ code: null, signal: null, error: err.message })
    })
  })

  // Answers the n-th (from 1) output line that starts with `text`.
  function waitForLine(text, budgetMs = STALL_MS, n = 1) {
    return new Promise((resolve, reject) => {
      const finish = (err, line) => {
        clearTimeout(timer)
        waiters.splice(waiters.indexOf(check), 1)
        if (err) reject(err)
        else resolve(line)
      }
      const check = () => {
        const line = lines.filter((l) => l.startsWith(text))[n - 1]
        if (line !== undefined) finish(null, line)
        else if (ended) finish(new Error(`karvelo ended before printing "${text}"; output:\n${output}`))
      }
      const timer = setTimeout(() => finish(new Error(`no line #${n} "${text}" within ${budgetMs} ms; output:\n${output}`)), budgetMs)
      waiters.push(check)
      check()
    })
  }

  let url
  try {
    url = (await waitForLine(LISTENING)).slice(LISTENING.length).trim()
  } catch (err) {
    child.kill('SIGKILL')
    rmSync(home, { recursive: true, force: true })
    throw err
  }

  async function stop() {
    if (!ended) child.kill('SIGTERM')
    const timer = setTimeout(() => child.kill('SIGKILL'), EXIT_BUDGET_MS)
    const result = await exited
    clearTimeout(timer)
    rmSync(home, { recursive: true, force: true })
    return result
  }

  const dataDir = join(home, 'data', 'com.pembralic.karvelo')
  return { url, origin: new URL(url).origin, home, dataDir, output: () => output, lines: () => lines, waitForLine, exited, stop }
}

export function launchBrowser() {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing (Debian package chromium)`)
  return chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS })
}

// The invoke frames a page sends over its IPC socket and the frames it gets, with waits
// that settle when a matching frame arrives.
class Frames {
  sent = []
  received = []
  #waiters = []

  watch(page) {
    page.on('websocket', (ws) => {
      ws.on('framesent', ({ payload }) => this.#add(this.sent, payload))
      ws.on('framereceived', ({ payload }) => this.#add(this.received, payload))
    })
  }

  // A binary frame is kept as its header with the body as text.
  #add(list, payload) {
    if (typeof payload === 'string') list.push(JSON.parse(payload))
    else {
      const end = payload.indexOf(10)
      list.push({ ...JSON.parse(payload.subarray(0, end).toString('utf8')), body: payload.subarray(end + 1).toString('utf8') })
    }
    for (const waiter of [...this.#waiters]) waiter()
  }

  invokes(cmd) {
    return this.sent.filter((frame) => frame.kind === 'invoke' && frame.cmd === cmd)
  }

  // As with the page's waits (openPage), the bound only decides how long a failure takes to
  // show: a first load on a machine busy with other tests can take more than ten seconds.
  #until(find, what, budgetMs = 30_000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const found = find()
        if (found === undefined) return
        done()
        resolve(found)
      }
      const timer = setTimeout(() => {
        done()
        reject(new Error(`no ${what} within ${budgetMs} ms; sent: ${JSON.stringify(this.sent)}`))
      }, budgetMs)
      const done = () => {
        clearTimeout(timer)
        this.#waiters.splice(this.#waiters.indexOf(check), 1)
      }
      this.#waiters.push(check)
      check()
    })
  }

  // The n-th (from 1) invoke of `cmd`, waited for `budgetMs` at most.
  waitInvoke(cmd, n = 1, budgetMs = undefined) {
    return this.#until(() => this.invokes(cmd)[n - 1], `invoke #${n} of ${cmd}`, budgetMs)
  }

  waitReply(id) {
    return this.#until(() => this.received.find((f) => f.kind === 'reply' && f.id === id), `reply to invoke ${id}`)
  }
}

// What the desktop window offers the page (its script-message handler "ipc", whose reply is a
// promise of the reply frame, and event frames handed to `__KARVELO_IPC__.receive`), carried
// over the headless front end's socket, so that the page takes itself to be in the window.
function fakeDesktopWindow() {
  const url = new URL(location.href)
  const token =
    url.searchParams.get('token') ??
    new URLSearchParams(url.hash.split('?')[1] ?? '').get('token') ??
    /^\/token=([^/]*)\//.exec(url.pathname)?.[1] ??
    ''
  // The channel key the redirection hands the document, kept for the tab as the page keeps it.
  if (url.hash.startsWith('#key=')) {
    sessionStorage.setItem('karvelo.channelKey', decodeURIComponent(url.hash.slice(5)))
    history.replaceState(null, '', url.pathname + url.search)
  }
  const key = sessionStorage.getItem('karvelo.channelKey') ?? ''
  let socket = null
  const pending = new Map()
  const opened = () => {
    if (socket) return socket
    socket = new Promise((resolve) => {
      const ws = new WebSocket(`ws://${url.host}/ipc?token=${encodeURIComponent(token)}&key=${encodeURIComponent(key)}`)
      ws.onopen = () => resolve(ws)
      ws.onmessage = ({ data }) => {
        const frame = JSON.parse(data)
        if (frame.kind === 'reply' && pending.has(frame.id)) {
          pending.get(frame.id)(data)
          pending.delete(frame.id)
        } else {
          window.__KARVELO_IPC__?.receive(data)
        }
      }
    })
    return socket
  }
  const ipc = {
    postMessage: (frame) =>
      new Promise((resolve) => {
        pending.set(frame.id, resolve)
        opened().then((ws) => ws.send(JSON.stringify(frame)))
      }),
  }
  window.webkit = { messageHandlers: { ipc } }
}

// Opens a page in a fresh context (its own local storage) and records what it does.
// `desktopWindow` lets the page run as in the desktop window (see fakeDesktopWindow);
// `storage` is written to local storage before the page's scripts run; `languages`
// replaces the browser's list of preferred languages; the other options go to newContext.
// `problems` collects uncaught errors, requests that fail or are answered with an error
// status, and requests or sockets that leave the back end's origin (failures of URLs
// matching `expectFailed` aside); `consoleErrors` the texts of console errors. `ipc` is an
// init script for the page's IPC socket with its argument ({ script, arg }, ipcShim.js).
export async function openPage(browser, server, { storage, languages, expectFailed, desktopWindow, ipc, ...contextOptions } = {}) {
  const context = await browser.newContext(contextOptions)
  // Every wait is for a condition, so the bound only decides how long a failure takes to show.
  context.setDefaultTimeout(STALL_MS)
  if (desktopWindow) await context.addInitScript(fakeDesktopWindow)
  if (ipc) await context.addInitScript(ipc.script, ipc.arg)
  if (storage) {
    await context.addInitScript((entries) => {
      try {
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value)
      } catch {
        // about:blank has no storage
      }
    }, storage)
  }
  if (languages) {
    await context.addInitScript((list) => {
      Object.defineProperty(Navigator.prototype, 'languages', { get: () => list })
      Object.defineProperty(Navigator.prototype, 'language', { get: () => list[0] })
    }, languages)
  }
  const problems = []
  const consoleErrors = []
  const isLocal = (address) => {
    const url = new URL(address)
    return url.host === new URL(server.origin).host || url.protocol === 'data:' || url.protocol === 'blob:'
  }
  context.on('request', (request) => {
    if (!isLocal(request.url())) problems.push(`request leaves 127.0.0.1: ${request.url()}`)
  })
  context.on('response', (response) => {
    if (response.status() >= 400) problems.push(`request answered ${response.status()}: ${response.url()}`)
  })
  context.on('requestfailed', (request) => {
    if (expectFailed?.test(request.url())) return
    problems.push(`request failed: ${request.url()} (${request.failure()?.errorText})`)
  })
  const page = await context.newPage()
  page.on('console', (message) => {
    if (message.type() === 'error') consoleErrors.push(message.text())
  })
  page.on('pageerror', (err) => problems.push(`uncaught: ${err.message}`))
  page.on('websocket', (ws) => {
    if (!isLocal(ws.url())) problems.push(`socket leaves 127.0.0.1: ${ws.url()}`)
  })
  const frames = new Frames()
  frames.watch(page)
  return { context, page, frames, problems, consoleErrors, close: () => context.close() }
}

// The page's own address at `hash`, as a bookmark holds it: the launch address's redirection
// puts the channel key where a route would be.
export function pageAddress(server, hash = '') {
  const { origin, searchParams } = new URL(server.url)
  return `${origin}/token=${searchParams.get('token')}/${hash}`
}

// Loads the page at `hash` (default: none, the window's first load, from the launch address)
// and waits until the layout has asked for the window to be shown.
export async function bootPage(view, server, hash = '') {
  await view.page.goto(hash ? pageAddress(server, hash) : server.url)
  await view.frames.waitInvoke('plugin:window|show')
}

// Hovers the title-bar buttons with the Material icons `icons` one after another and
// answers the text of each one's tooltip (each must differ from the one before it).
export async function tooltipsOf(page, icons) {
  const texts = []
  for (const icon of icons) {
    await titleBarButton(page, icon).hover()
    let tooltip = page.locator('.q-tooltip')
    if (texts.length > 0) tooltip = tooltip.filter({ hasNotText: texts.at(-1) })
    await tooltip.waitFor({ state: 'visible' })
    texts.push((await tooltip.textContent()).trim())
  }
  return texts
}

export function titleBarButton(page, icon) {
  return page.locator('.q-header .q-bar .q-btn').filter({ has: page.locator('i.q-icon', { hasText: new RegExp(`^${icon}$`) }) })
}

// Starts karvelo (with `setup`, see startKarvelo) and the browser before a file's tests (then
// runs `ready` on the session, if given) and closes both after them, karvelo being expected to
// exit cleanly. Answers the session, whose `server` and `browser` are set once both have
// started.
export function useKarveloAndBrowser(ready, setup) {
  const session = { server: undefined, browser: undefined }
  before(async () => {
    // Whichever of the two started is closed after the tests even when the other failed.
    const [server, browser] = await Promise.allSettled([startKarvelo(setup), launchBrowser()])
    session.server = server.value
    session.browser = browser.value
    for (const { status, reason } of [server, browser]) if (status === 'rejected') throw reason
    await ready?.(session)
  })
  after(async () => {
    await session.browser?.close()
    if (session.server) assert.deepEqual(await session.server.stop(), { code: 0, signal: null })
  })
  return session
}
