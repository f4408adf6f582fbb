// The page loads and reloads in Chromium while other local processes flood the server with
// tokenless connections in the shapes that fill a listener's queues: many non-blocking connects
// in flight, each closed as soon as it opens (the kernel's queue overflows and answers with SYN
// cookies, so connections, the browser's too, are handed over before their first bytes), from
// the page's own address and from four others at once; connections from several sources that
// stay idle; silent connects from the page's own address reopened as fast as a busy client
// does; and both at once, the idle ones sending their heads a byte at a time. Every load and
// every reload gets every file and reaches the back end, each within three times as long as the
// slowest load without a flood in the same run: the machine's other work weighs on both, and the
// waits only detect a stall.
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
const FROM_FOUR = [2, 3, 4, 5].map((n) => ({ shape: 'reopen', inFlight: 2500, source: `127.0.0.${n}` }))
const CHURN = { shape: 'churn', perSecond: 700, most: 4000 }
// How much slower than without a flood a load may be.
const FACTOR = 3
// A wait that only detects a stall.
const STALL_MS = 180_000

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

// One load of the page from its launch address and a reload, in a fresh context: the time it
// took, or the failure.
async function loadAndReload() {
  const view = await openPage(session.browser, session.server)
  const start = performance.now()
  try {
    await view.page.goto(session.server.url, { timeout: STALL_MS })
    await view.frames.waitInvoke('plugin:window|show', 1, STALL_MS)
    await view.page.reload({ timeout: STALL_MS })
    await view.frames.waitInvoke('plugin:window|show', 2, STALL_MS)
    return { ms: performance.now() - start, problems: view.problems }
  } catch (err) {
    return { ms: performance.now() - start, problems: [err.message.split('\n')[0], ...view.problems] }
  } finally {
    await view.close()
  }
}

let quietMs = 0

test('the page loads and reloads without a flood', { timeout: 400_000 }, async () => {
  const failed = []
  for (let load = 1; load <= LOADS; ++load) {
    const { ms, problems } = await loadAndReload()
    quietMs = Math.max(quietMs, ms)
    if (problems.length > 0) failed.push(`load ${load}: ${problems.join('; ')}`)
  }
  assert.deepEqual(failed, [])
})

const shapes = {
  'many connects in flight, each closed as soon as it opens': [RECONNECTS],
  'connects closed as soon as they open from four other addresses': FROM_FOUR,
  'idle connections from four sources': [IDLE],
  'silent connects from the page\'s own address, 700 a second': [CHURN],
  'both at once, the idle ones sending their heads a byte at a time': [RECONNECTS, { ...IDLE, slowHead: 100 }],
}

for (const [name, floods] of Object.entries(shapes)) {
  test(`the page loads and reloads under ${name}`, { timeout: 1_200_000 }, async () => {
    assert.ok(quietMs > 0, 'no load without a flood to measure against')
    const running = await startFloods(floods)
    const failed = []
    const times = []
    try {
      // Let the floods take every place first.
      await new Promise((resolve) => setTimeout(resolve, 1500))
      for (let load = 1; load <= LOADS; ++load) {
        const { ms, problems } = await loadAndReload()
        times.push(Math.round(ms))
        if (problems.length > 0) failed.push(`load ${load}: ${problems.join('; ')}`)
        else if (ms > FACTOR * quietMs) failed.push(`load ${load}: ${Math.round(ms)} ms, ${FACTOR}x ${Math.round(quietMs)} ms without a flood`)
      }
    } finally {
      await running.stop()
    }
    console.log(`${name}: loads of ${times.join(', ')} ms; ${Math.round(quietMs)} ms without a flood`)
    assert.deepEqual(failed, [])
  })
}
