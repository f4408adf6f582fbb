// The page loads in Chromium against `karvelo --headless` while a local process holds every
// connection place it can get: idle connections reopened as soon as they are closed, and
// clients that ask for the largest page file and take a few bytes of it now and then. The first
// load shows the launch token, which sends the page to its own addresses under the token's path;
// its file requests and a reload show the token there, and no cookie is set. Every file must
// come, and the page must reach its first command.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { connect } from 'node:net'
import { bootPage, openPage, useKarveloAndBrowser } from './harness.js'

const session = useKarveloAndBrowser()

// More than the front end's places for one address (512) and its trial places (256) together.
const FLOOD = 800
// New connections a second, at most: the flood reopens what the server closes at once, short
// of spinning.
const REOPENS_PER_SECOND = 1000

// Holds `FLOOD` connections to the server, each reopened once it is closed; `started(socket)`
// runs on each new one. Answers { stop() }.
function flood(server, started) {
  const { hostname, port } = new URL(server.origin)
  const sockets = new Set()
  let stopped = false
  let waiting = 0
  const open = () => {
    if (stopped) return
    const socket = connect({ host: hostname, port: Number(port) })
    sockets.add(socket)
    socket.on('error', () => {})
    socket.on('connect', () => started(socket))
    socket.on('close', () => {
      sockets.delete(socket)
      ++waiting
    })
  }
  const reopen = setInterval(() => {
    for (let n = 0; n < REOPENS_PER_SECOND / 10 && waiting > 0; ++n, --waiting) open()
  }, 100)
  for (let i = 0; i < FLOOD; ++i) open()
  return {
    stop() {
      stopped = true
      clearInterval(reopen)
      for (const socket of sockets) socket.destroy()
    },
  }
}

const floods = {
  'idle connections': () => {},
  'slow readers of the largest file': (socket) => {
    socket.write(`GET /pyodide/pyodide.asm.wasm HTTP/1.1\r\nHost: ${socket.remoteAddress}:${socket.remotePort}\r\n\r\n`)
    // One read (at most 64 KiB) every 9 s.
    socket.pause()
    const sip = setInterval(() => {
      socket.once('data', () => socket.pause())
      socket.resume()
    }, 9000)
    socket.on('close', () => clearInterval(sip))
  },
}

for (const [name, started] of Object.entries(floods)) {
  test(`the page loads and reloads while ${name} fill the places`, async () => {
    const running = flood(session.server, started)
    const view = await openPage(session.browser, session.server)
    try {
      // Let the flood take every place first.
      await new Promise((resolve) => setTimeout(resolve, 1500))
      await bootPage(view, session.server)
      await view.page.reload()
      await view.frames.waitInvoke('plugin:window|show', 2)
      assert.deepEqual(view.problems, [])
      assert.deepEqual(await view.context.cookies(), [])
    } finally {
      running.stop()
      await view.close()
    }
  })
}
