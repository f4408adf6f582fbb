// The command channel over both transports: frame shapes, FIFO order, rejections passed on
// unchanged, event routing by handler id, and the headless socket's address.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { createChannel } from '../../src/bridge/channel.js'
import {
  CHANNEL_REFUSED,
  addressWithoutToken,
  desktopTransport,
  forgetLaunchToken,
  fragmentKey,
  ipcSocketUrl,
  pickTransport,
  takeChannelKey,
  websocketTransport,
} from '../../src/bridge/transports.js'
import { failure, fakeDesktopWindow, fakeWebSocketWindow, reply, tick } from './fakes.js'

const PAGE = 'http://127.0.0.1:4321/index.html?token=s3cret#/'

function socketChannel() {
  const { win, sockets } = fakeWebSocketWindow(PAGE)
  return { channel: createChannel(websocketTransport(win, PAGE)), sockets }
}

const settled = (promise) =>
  promise.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error }),
  )

test('frames wait for the socket to open and go out in call order', async () => {
  const { channel, sockets } = socketChannel()
  const calls = [channel.invoke('a', { n: 1 }), channel.invoke('b'), channel.emit('ev', { id: 'x' })]
  assert.equal(sockets.length, 1)
  assert.equal(sockets[0].url, 'ws://127.0.0.1:4321/ipc?token=s3cret&key=')
  assert.deepEqual(sockets[0].sent, [])
  sockets[0].open()
  assert.deepEqual(sockets[0].sent, [
    { kind: 'invoke', id: 1, cmd: 'a', args: { n: 1 } },
    { kind: 'invoke', id: 2, cmd: 'b', args: {} },
    { kind: 'invoke', id: 3, cmd: 'plugin:event|emit', args: { event: 'ev', payload: { id: 'x' } } },
  ])
  channel.invoke('c')
  assert.deepEqual(sockets[0].sent.at(-1), { kind: 'invoke', id: 4, cmd: 'c', args: {} })
  // Replies settle their own call, whatever order they come in.
  sockets[0].deliver(reply(3, null))
  sockets[0].deliver(failure(1, 'Command a not found'))
  sockets[0].deliver(reply(2, [1, 2]))
  assert.deepEqual(await Promise.all(calls.map(settled)), [
    { ok: false, error: 'Command a not found' },
    { ok: true, value: [1, 2] },
    { ok: true, value: null },
  ])
})

test('a rejection carries the back end value unchanged, null included', async () => {
  for (const error of [null, 'model already exists', { kind: 'error' }, 0, false]) {
    const { channel, sockets } = socketChannel()
    const call = settled(channel.invoke('model_list', {}))
    sockets[0].open()
    sockets[0].deliver(failure(1, error))
    assert.deepEqual(await call, { ok: false, error })
  }
})

test('events reach the listener of their handler id until it unlistens', async () => {
  const { channel, sockets } = socketChannel()
  const seen = { a: [], b: [] }
  const listenA = channel.listen('fetch-stream-chunk', (e) => seen.a.push(e))
  const listenB = channel.listen('fetch-stream-chunk', (e) => seen.b.push(e), {
    target: { kind: 'Window', label: 'main' },
  })
  sockets[0].open()
  assert.deepEqual(
    sockets[0].sent.map((f) => f.args),
    [
      { event: 'fetch-stream-chunk', target: { kind: 'Any' }, handler: 1 },
      { event: 'fetch-stream-chunk', target: { kind: 'Window', label: 'main' }, handler: 2 },
    ],
  )
  // An event may come before the listen reply: the handler is registered already.
  const chunk = { id: 'u1', data: 'Hi', done: false, status: 200 }
  sockets[0].deliver({ kind: 'event', handler: 2, event: 'fetch-stream-chunk', id: 8, payload: chunk })
  sockets[0].deliver(reply(1, 7))
  sockets[0].deliver(reply(2, 8))
  const [unlistenA] = await Promise.all([listenA, listenB])
  sockets[0].deliver({ kind: 'event', handler: 1, event: 'fetch-stream-chunk', id: 7, payload: null })
  sockets[0].deliver({ kind: 'event', handler: 99, event: 'fetch-stream-chunk', id: 5, payload: 'nobody' })
  assert.deepEqual(seen.b, [{ event: 'fetch-stream-chunk', id: 8, payload: chunk }])
  assert.deepEqual(seen.a, [{ event: 'fetch-stream-chunk', id: 7, payload: null }])

  unlistenA()
  assert.deepEqual(sockets[0].sent.at(-1).args, { event: 'fetch-stream-chunk', eventId: 7 })
  sockets[0].deliver({ kind: 'event', handler: 1, event: 'fetch-stream-chunk', id: 7, payload: 'late' })
  assert.equal(seen.a.length, 1)
})

test('a refused listen leaves no handler behind', async () => {
  const { channel, sockets } = socketChannel()
  const seen = []
  const listening = settled(channel.listen('x', (e) => seen.push(e)))
  sockets[0].open()
  sockets[0].deliver(failure(1, 'Command plugin:event|listen not allowed by ACL'))
  assert.deepEqual(await listening, { ok: false, error: 'Command plugin:event|listen not allowed by ACL' })
  sockets[0].deliver({ kind: 'event', handler: 1, event: 'x', id: 1, payload: 1 })
  assert.deepEqual(seen, [])
})

test('a throwing listener does not stop the frames after it', async (t) => {
  t.mock.method(console, 'error', () => {})
  const { channel, sockets } = socketChannel()
  channel.listen('x', () => {
    throw new Error('boom')
  })
  const call = channel.invoke('y')
  sockets[0].open()
  sockets[0].deliver({ kind: 'event', handler: 1, event: 'x', id: 1, payload: 1 })
  sockets[0].deliver(reply(2, 'after'))
  assert.equal(await call, 'after')
})

test('bad frames are reported and dropped', async (t) => {
  const errors = t.mock.method(console, 'error', () => {})
  const { channel, sockets } = socketChannel()
  const call = channel.invoke('y')
  sockets[0].open()
  for (const data of ['not json', '42', 'null', JSON.stringify({ kind: 'what' })]) sockets[0].onmessage({ data })
  sockets[0].deliver(reply(1, 'ok'))
  assert.equal(await call, 'ok')
  assert.equal(errors.mock.callCount(), 4)
})

test('a closed socket fails every open call; the next call opens a new socket', async () => {
  const { channel, sockets } = socketChannel()
  const first = settled(channel.invoke('a'))
  const queued = settled(channel.invoke('b'))
  sockets[0].close()
  assert.deepEqual(await first, { ok: false, error: 'IPC connection closed' })
  assert.deepEqual(await queued, { ok: false, error: 'IPC connection closed' })
  const again = channel.invoke('c')
  assert.equal(sockets.length, 2)
  sockets[1].open()
  assert.deepEqual(sockets[1].sent, [{ kind: 'invoke', id: 3, cmd: 'c', args: {} }])
  sockets[1].deliver(reply(3, 1))
  assert.equal(await again, 1)
})

test('a page whose first socket closes unopened is told it was refused; a socket lost after one opened is not', async () => {
  const told = (win) => {
    const events = []
    win.Event = class {
      constructor(type) {
        this.type = type
      }
    }
    win.dispatchEvent = (event) => events.push(event.type)
    return events
  }
  const refused = fakeWebSocketWindow(PAGE)
  const refusals = told(refused.win)
  const call = settled(createChannel(websocketTransport(refused.win, PAGE)).invoke('a'))
  refused.sockets[0].close()
  assert.deepEqual(refusals, [CHANNEL_REFUSED])
  assert.deepEqual(await call, { ok: false, error: 'IPC connection closed' })

  const lost = fakeWebSocketWindow(PAGE)
  const losses = told(lost.win)
  const channel = createChannel(websocketTransport(lost.win, PAGE))
  channel.invoke('a').catch(() => {})
  lost.sockets[0].open()
  lost.sockets[0].close()
  channel.invoke('b').catch(() => {})
  lost.sockets[1].close() // say, while the back end restarts
  assert.deepEqual(losses, [])
})

test('arguments that JSON cannot carry reject the call with a text', async () => {
  const { channel, sockets } = socketChannel()
  const looped = {}
  looped.self = looped
  const result = await settled(channel.invoke('md5', looped))
  assert.equal(result.ok, false)
  assert.match(result.error, /^invalid arguments for md5: /)
  assert.equal(sockets.length, 0)
})

test('the desktop transport posts the frames and settles from the reply promises', async () => {
  const { win, posted } = fakeDesktopWindow()
  const channel = createChannel(desktopTransport(win))
  const seen = []
  const calls = [channel.invoke('greet', { name: 'x', gone: undefined }), channel.invoke('b'), channel.invoke('c')]
  const listening = channel.listen('fetch-stream-chunk', (e) => seen.push(e.payload))
  assert.deepEqual(
    posted.map((p) => p.frame),
    [
      { kind: 'invoke', id: 1, cmd: 'greet', args: { name: 'x' } },
      { kind: 'invoke', id: 2, cmd: 'b', args: {} },
      { kind: 'invoke', id: 3, cmd: 'c', args: {} },
      { kind: 'invoke', id: 4, cmd: 'plugin:event|listen', args: { event: 'fetch-stream-chunk', target: { kind: 'Any' }, handler: 1 } },
    ],
  )
  posted[1].resolve(failure(2, null))
  posted[0].resolve(JSON.stringify(reply(1, 'Hello, x!'))) // a reply may also come as JSON text
  posted[2].reject(new Error('handler gone'))
  posted[3].resolve(reply(4, 11))
  assert.deepEqual(await Promise.all(calls.map(settled)), [
    { ok: true, value: 'Hello, x!' },
    { ok: false, error: null },
    { ok: false, error: 'IPC send failed: handler gone' },
  ])
  await listening
  win.__KARVELO_IPC__.receive({ kind: 'event', handler: 1, event: 'fetch-stream-chunk', id: 11, payload: 'p1' })
  win.__KARVELO_IPC__.receive(JSON.stringify({ kind: 'event', handler: 1, event: 'fetch-stream-chunk', id: 11, payload: 'p2' }))
  assert.deepEqual(seen, ['p1', 'p2'])
})

test('a desktop binary invoke posts its header with the bytes as one Base64 text', () => {
  const { win, posted } = fakeDesktopWindow()
  const channel = createChannel(desktopTransport(win))
  // padding of none, one and two characters, and a body past one conversion chunk
  const sizes = [0, 1, 2, 3, 0x8000 * 2 + 1]
  for (const size of sizes) {
    const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 7) % 256)
    channel.invoke('plugin:fs|write_file', bytes, { headers: { path: 'a%20b' } })
  }
  posted.forEach(({ frame }, i) => {
    const bytes = Uint8Array.from({ length: sizes[i] }, (_, j) => (j * 7) % 256)
    assert.deepEqual(frame, {
      kind: 'invoke',
      id: i + 1,
      cmd: 'plugin:fs|write_file',
      headers: { path: 'a%20b' },
      body: Buffer.from(bytes).toString('base64'),
    })
  })
})

test('a desktop postMessage that throws rejects only its own call', async () => {
  const win = {
    webkit: {
      messageHandlers: {
        ipc: {
          postMessage(frame) {
            if (frame.cmd === 'bad') throw new TypeError('cannot serialise')
            return Promise.resolve(reply(frame.id, 'fine'))
          },
        },
      },
    },
  }
  const channel = createChannel(desktopTransport(win))
  assert.deepEqual(await settled(channel.invoke('bad')), { ok: false, error: 'IPC send failed: cannot serialise' })
  assert.equal(await channel.invoke('good'), 'fine')
})

test('the transport is chosen by the presence of the desktop handler', async () => {
  const { win, posted } = fakeDesktopWindow()
  createChannel(pickTransport(win, PAGE)).invoke('x')
  assert.equal(posted.length, 1)
  const { win: plain, sockets } = fakeWebSocketWindow(PAGE)
  createChannel(pickTransport(plain, PAGE)).invoke('x')
  await tick()
  assert.equal(sockets.length, 1)
})

test('the socket address takes the page host, its token and the channel key', () => {
  const cases = [
    ['http://127.0.0.1:4321/index.html?token=abc#/models', 'ws://127.0.0.1:4321/ipc?token=abc&key='],
    ['http://127.0.0.1:4321/?a=1&token=a%20b%2Fc', 'ws://127.0.0.1:4321/ipc?token=a%20b%2Fc&key='],
    ['http://localhost:9/#/?token=inroute', 'ws://localhost:9/ipc?token=inroute&key='],
    ['http://127.0.0.1:80/index.html', 'ws://127.0.0.1/ipc?token=&key='],
    ['http://127.0.0.1:4321/token=abc/#/models', 'ws://127.0.0.1:4321/ipc?token=abc&key='],
    ['http://127.0.0.1:4321/token=abc/index.html?token=def', 'ws://127.0.0.1:4321/ipc?token=def&key='],
    ['http://127.0.0.1:4321/token=abc', 'ws://127.0.0.1:4321/ipc?token=&key='],
  ]
  for (const [page, socket] of cases) assert.equal(ipcSocketUrl(page), socket, page)
  assert.equal(ipcSocketUrl('http://127.0.0.1:4321/token=abc/', null, 'k&y'), 'ws://127.0.0.1:4321/ipc?token=abc&key=k%26y')
})

// A window of the headless front end at `href`, with session storage and a record of the
// address changes and navigations it makes.
function keyWindow(href, stored = new Map()) {
  const win = {
    replaced: [],
    navigated: [],
    history: { state: null, replaceState: (state, title, address) => win.replaced.push(address) },
    location: { replace: (address) => win.navigated.push(address) },
    sessionStorage: {
      getItem: (k) => stored.get(k) ?? null,
      setItem: (k, v) => stored.set(k, String(v)),
      removeItem: (k) => stored.delete(k),
    },
  }
  return { win, stored }
}

test('the channel key leaves the address, stays for the tab, and a page without one goes for it', () => {
  // The redirection's fragment hands the key over; the address keeps no fragment.
  const { win, stored } = keyWindow()
  assert.equal(fragmentKey('http://127.0.0.1:4321/token=abc/#key=k3y'), 'k3y')
  assert.equal(fragmentKey('http://127.0.0.1:4321/token=abc/#/models'), null)
  assert.equal(takeChannelKey(win, 'http://127.0.0.1:4321/token=abc/#key=k3y'), 'k3y')
  assert.deepEqual(win.replaced, ['http://127.0.0.1:4321/token=abc/'])
  // A reload of the tab finds it kept.
  const reload = keyWindow(undefined, stored).win
  assert.equal(takeChannelKey(reload, 'http://127.0.0.1:4321/token=abc/#/models'), 'k3y')
  assert.deepEqual([reload.replaced, reload.navigated], [[], []])

  // A bookmark in a new tab goes to the launch address once, and comes back to its route.
  const bookmark = keyWindow()
  assert.equal(takeChannelKey(bookmark.win, 'http://127.0.0.1:4321/token=a%20b/#/models'), null)
  assert.deepEqual(bookmark.win.navigated, ['/?token=a%20b'])
  const back = keyWindow(undefined, bookmark.stored).win
  assert.equal(takeChannelKey(back, 'http://127.0.0.1:4321/token=a%20b/#key=k3y'), 'k3y')
  assert.deepEqual(back.replaced, ['http://127.0.0.1:4321/token=a%20b/#/models'])
  assert.equal(takeChannelKey(keyWindow(undefined, bookmark.stored).win, 'http://127.0.0.1:4321/token=a%20b/'), 'k3y')

  // Back without a key, it does not go again; without a token it has nowhere to go.
  const refused = keyWindow()
  takeChannelKey(refused.win, 'http://127.0.0.1:4321/token=abc/')
  const again = keyWindow(undefined, refused.stored).win
  assert.equal(takeChannelKey(again, 'http://127.0.0.1:4321/token=abc/'), null)
  assert.deepEqual(again.navigated, [])
  const lost = keyWindow().win
  assert.equal(takeChannelKey(lost, 'http://127.0.0.1:4321/#/'), null)
  assert.deepEqual(lost.navigated, [])

  // The desktop window has no key to take.
  const desktop = { ...keyWindow().win, webkit: { messageHandlers: { ipc: {} } } }
  assert.equal(takeChannelKey(desktop, 'karvelo://localhost/index.html#key=k3y'), null)
  assert.deepEqual(desktop.replaced, [])
})

test('the address loses its launch token and keeps the rest', () => {
  const cases = [
    ['http://127.0.0.1:4321/index.html?token=abc#/models', 'http://127.0.0.1:4321/index.html#/models'],
    ['http://127.0.0.1:4321/?a=1&token=abc#/', 'http://127.0.0.1:4321/?a=1#/'],
    ['http://localhost:9/#/chat?token=inroute&x=2', 'http://localhost:9/#/chat?x=2'],
    ['http://localhost:9/#/?token=inroute', 'http://localhost:9/#/'],
  ]
  for (const [page, clean] of cases) assert.equal(addressWithoutToken(page), clean, page)

  const replaced = []
  const stored = new Map()
  const win = {
    history: { state: { back: null }, replaceState: (...args) => replaced.push(args) },
    sessionStorage: { getItem: (k) => stored.get(k) ?? null, setItem: (k, v) => stored.set(k, v) },
  }
  forgetLaunchToken(win, 'http://127.0.0.1:4321/?token=abc#/')
  assert.deepEqual(replaced, [[{ back: null }, '', 'http://127.0.0.1:4321/#/']])
  forgetLaunchToken(win, 'http://127.0.0.1:4321/#/') // no token: the address stays as it is
  forgetLaunchToken(win, '')
  assert.equal(replaced.length, 1)

  // A reload of the address without the token still reaches the back end with the kept one.
  const { win: reloaded, sockets } = fakeWebSocketWindow('http://127.0.0.1:4321/#/')
  reloaded.sessionStorage = win.sessionStorage
  createChannel(websocketTransport(reloaded, 'http://127.0.0.1:4321/#/')).invoke('a')
  assert.equal(sockets[0].url, 'ws://127.0.0.1:4321/ipc?token=abc&key=')
})
