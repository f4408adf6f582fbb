// An init script for pages under test: wraps the page's IPC WebSocket so a test can hold
// the back end's frames back from the first event frame on and release them one by one, answer chosen commands
// itself (those whose plugins or commands this build lacks), push event frames of its own
// and call commands beside the page. Everything the page sends is logged in order.
//
// In the page: window.__ipc = { sent, held, holding, scripted, hold(), release(n), inject(payload),
// call(cmd, args) }, `scripted` starting with the init script's argument. `scripted[cmd]` = { ok, value } answers at once; { defer: true } keeps the
// call open until `answer(cmd, ok, value)`.
export function ipcShim(scripted = {}) {
  const NativeSocket = window.WebSocket
  const decoder = new TextDecoder()
  const ipc = {
    sent: [],
    held: [],
    holding: false,
    scripted: { ...scripted },
    deferred: {},
    streamHandlers: new Set(),
    socket: null,
    nextCall: 1_000_000_000,
    calls: new Map(),
  }
  window.__ipc = ipc

  const deliver = (frame) => ipc.socket?.__deliver({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) })

  function readFrame(data) {
    if (typeof data === 'string') return JSON.parse(data)
    const bytes = data instanceof Uint8Array ? data : new Uint8Array(data)
    const end = bytes.indexOf(10)
    return { ...JSON.parse(decoder.decode(bytes.subarray(0, end))), body: decoder.decode(bytes.subarray(end + 1)) }
  }

  ipc.hold = () => {
    ipc.holding = true
  }
  ipc.release = (n = Infinity) => {
    const out = ipc.held.splice(0, n)
    if (ipc.held.length === 0 && n === Infinity) ipc.holding = false
    for (const message of out) ipc.socket.__deliver(message)
    return out.length
  }
  // A "fetch-stream-chunk" payload, to every handler the page subscribed for that event.
  ipc.inject = (payload) => {
    for (const handler of ipc.streamHandlers) deliver({ kind: 'event', handler, event: 'fetch-stream-chunk', id: 0, payload })
  }
  ipc.answer = (cmd, ok, value) => {
    const id = ipc.deferred[cmd]?.shift()
    if (id !== undefined) deliver(ok ? { kind: 'reply', id, ok: true, value } : { kind: 'reply', id, ok: false, error: value })
  }
  ipc.call = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = ipc.nextCall++
      ipc.calls.set(id, { resolve, reject })
      ipc.socket.__send(JSON.stringify({ kind: 'invoke', id, cmd, args }))
    })

  class ShimSocket extends NativeSocket {
    constructor(url, protocols) {
      super(url, protocols)
      ipc.socket = this
      let pageHandler = null
      this.__deliver = (message) => pageHandler?.(message)
      this.__send = (text) => super.send(text)
      super.onmessage = (message) => {
        const frame = JSON.parse(message.data)
        if (frame.kind === 'reply' && ipc.calls.has(frame.id)) {
          const call = ipc.calls.get(frame.id)
          ipc.calls.delete(frame.id)
          if (frame.ok) call.resolve(frame.value)
          else call.reject(frame.error)
          return
        }
        // Once an event is held, everything after it waits too, so the order stays.
        if (ipc.holding && (frame.kind === 'event' || ipc.held.length > 0)) ipc.held.push(message)
        else pageHandler?.(message)
      }
      Object.defineProperty(this, 'onmessage', { get: () => pageHandler, set: (fn) => (pageHandler = fn) })
    }

    send(data) {
      const frame = readFrame(data)
      ipc.sent.push(frame)
      if (frame.cmd === 'plugin:event|listen' && frame.args.event === 'fetch-stream-chunk') ipc.streamHandlers.add(frame.args.handler)
      const script = ipc.scripted[frame.cmd]
      if (script === undefined) return super.send(data)
      if (script.defer) (ipc.deferred[frame.cmd] ??= []).push(frame.id)
      else setTimeout(() => deliver(script.ok ? { kind: 'reply', id: frame.id, ok: true, value: script.value } : { kind: 'reply', id: frame.id, ok: false, error: script.value }))
    }
  }
  window.WebSocket = ShimSocket
}
