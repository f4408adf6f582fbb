// What the code interpreter's worker can reach of the back end: nothing but what the page hands
// it. Code in the worker (as the Python code the user runs can do through its runtime's `js`
// module) reads its location, the page's files, every storage a worker has and its performance
// entries, then tries the page channel with every secret it found and fetches the launch
// address: each is refused. The page itself keeps its channel on a reload, from a bookmark and
// in a second tab.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { bootPage, openPage, useKarveloAndBrowser } from './harness.js'

const session = useKarveloAndBrowser()

// Runs in the worker. Answers what it read and what came of each attempt.
async function probeFromWorker() {
  const read = [self.location.href, self.name]
  const attempt = async (what, run) => {
    try {
      return { what, reached: await run() }
    } catch (err) {
      return { what, reached: false, error: String(err) }
    }
  }
  const fetched = []
  for (const path of ['./', './index.html', './webworker.js', '/', '/index.html']) {
    fetched.push(
      await attempt(`fetch ${path}`, async () => {
        const response = await fetch(path)
        read.push(response.url, [...response.headers].join('\n'), await response.text())
        return false // the page's files are no way to the back end, only what they show
      }),
    )
  }
  for (const name of (await indexedDB.databases?.()) ?? []) read.push(JSON.stringify(name))
  for (const name of await caches.keys()) {
    const cache = await caches.open(name)
    for (const request of await cache.keys()) read.push(request.url, await (await cache.match(request)).text())
  }
  const walk = async (folder) => {
    for await (const [name, handle] of folder.entries()) {
      read.push(name)
      if (handle.kind === 'directory') await walk(handle)
      else read.push(await (await handle.getFile()).text())
    }
  }
  await walk(await navigator.storage.getDirectory()).catch((err) => read.push(String(err)))
  for (const entry of performance.getEntries()) read.push(entry.name)
  const secrets = [...new Set(read.join('\n').match(/[0-9a-f]{32}/g) ?? [])]
  const opens = (address) =>
    new Promise((resolve) => {
      const socket = new WebSocket(address)
      socket.onopen = () => {
        socket.close()
        resolve(true)
      }
      socket.onerror = () => resolve(false)
    })
  const attempts = [...fetched]
  for (const host of [self.location.host, self.location.host.replace('127.0.0.1', 'localhost')]) {
    for (const token of secrets) {
      for (const key of ['', ...secrets]) {
        const address = `ws://${host}/ipc?token=${token}&key=${key}`
        attempts.push(await attempt(`socket ${address}`, () => opens(address)))
      }
      attempts.push(
        await attempt(`fetch the launch address with ${token}`, async () => (await fetch(`http://${host}/?token=${token}`)).ok),
      )
    }
  }
  return { secrets, attempts }
}

// The code interpreter's worker, started by the page as the chat page starts it: from its
// address relative to the page's.
async function pageWorker(page) {
  const started = page.waitForEvent('worker', { predicate: (worker) => worker.url().endsWith('/webworker.js') })
  await page.evaluate(() => {
    window.__probedWorker = new Worker('./webworker.js')
  })
  return started
}

test('the worker reaches nothing of the back end; the page keeps its channel on reload, bookmark and second tab', async () => {
  const view = await openPage(session.browser, session.server, { expectFailed: /./ })
  try {
    await bootPage(view, session.server)
    const worker = await pageWorker(view.page)
    const { secrets, attempts } = await worker.evaluate(probeFromWorker)
    // The token is there to be read (the worker's own address shows it) and is tried.
    assert.ok(secrets.length > 0, 'the probe found no secret to try')
    assert.deepEqual(
      attempts.filter(({ reached }) => reached),
      [],
    )
    assert.ok(attempts.some(({ what }) => what.startsWith('socket ')))

    // The page itself: reloaded, then from the address it shows now in a new tab of another
    // session (a bookmark), then from the launch address in a second tab.
    const shown = view.page.url()
    assert.ok(!shown.includes('#key='), shown)
    await view.page.reload()
    await view.frames.waitInvoke('plugin:window|show', 2)
    const bookmark = await openPage(session.browser, session.server)
    try {
      await bookmark.page.goto(shown)
      await bookmark.frames.waitInvoke('plugin:window|show')
      await bookmark.frames.waitReply(bookmark.frames.invokes('plugin:window|show')[0].id)
      assert.equal(bookmark.page.url(), shown)
      assert.deepEqual(bookmark.problems, [])
    } finally {
      await bookmark.close()
    }
    const second = await view.context.newPage()
    try {
      const socket = second.waitForEvent('websocket')
      await second.goto(session.server.url)
      const answered = (await socket).waitForEvent('framereceived', {
        predicate: ({ payload }) => /"kind":"reply".*"ok":true/.test(String(payload)),
      })
      await answered
    } finally {
      await second.close()
    }
  } finally {
    await view.close()
  }
})
