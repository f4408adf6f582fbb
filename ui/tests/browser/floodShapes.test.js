// The page loads and reloads in Chromium while other local processes flood the server with
// tokenless connections in the shapes that fill a listener's queues: many non-blocking connects
// in flight, each closed as soon as it opens (the kernel's queue overflows and answers with SYN
// cookies, so connections, the browser's too, are handed over before their first bytes);
// connections from several sources that stay idle; and both at once, the idle ones sending their
// heads a byte at a time. Every load and every reload gets every file and reaches the back end.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { fork } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import { openPage, useKarveloAndBrowser } from './harness.js'

const session = useKarveloAndBrowser()

const FLOODER = fileURLToPath(new URL('./flooder.js', import.meta.url))
const LOADS = 4 // each one a load and a reload
const RECONNECTS = { shape: 'reopen', inFlight: 10_000 }
const IDLE = { shape: 'idle', sources: 4, perSource: 300 }

// Starts a flooder process for each of `floods` and answers once all flood; `stop()` ends them.
async function startFloods(floods) {
  const { port } = new URL(session.server.origin)
  const children = floods.map((flood) => fork(FLOODER, [JSON.stringify({ port: Number(port), ...flood })], { stdio: ['ignore', 'pipe', 'inherit', 'ipc'] }))
  await Promise.all(
    children.map(
      (child) =>
        new Promise((resolve, reject) => {
          child.stdout.once('data', resolve)
          child.once('exit', (code) => reject(new Error(`a flooder ended with ${code}`)))
        }),
    ),
  )
  return {
    stop: () =>
      Promise.all(
        children.map(
          (child) =>
            new Promise((resolve) => {
              if (child.exitCode !== null) return resolve()
              child.once('exit', resolve)
              child.kill('SIGKILL')
            }),
        ),
      ),
  }
}

const shapes = {
  'many connects in flight, each closed as soon as it opens': [RECONNECTS],
  'idle connections from four sources': [IDLE],
  'both at once, the idle ones sending their heads a byte at a time': [RECONNECTS, { ...IDLE, slowHead: 100 }],
}

for (const [name, floods] of Object.entries(shapes)) {
  test(`the page loads and reloads under ${name}`, { timeout: 400_000 }, async () => {
    const running = await startFloods(floods)
    const failed = []
    try {
      // Let the floods take every place first.
      await new Promise((resolve) => setTimeout(resolve, 1500))
      for (let load = 1; load <= LOADS; ++load) {
        const view = await openPage(session.browser, session.server)
        try {
          await view.page.goto(session.server.url)
          await view.frames.waitInvoke('plugin:window|show')
          await view.page.reload()
          await view.frames.waitInvoke('plugin:window|show', 2)
          if (view.problems.length > 0) failed.push(`load ${load}: ${view.problems.join('; ')}`)
        } catch (err) {
          failed.push(`load ${load}: ${err.message.split('\n')[0]}; ${view.problems.join('; ')}`)
        } finally {
          await view.close()
        }
      }
    } finally {
      await running.stop()
    }
    assert.deepEqual(failed, [])
  })
}
