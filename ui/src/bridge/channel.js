// The page's one command channel to the window shell: numbers each invoke frame, settles
// its promise from the matching reply frame, and routes event frames to the listener whose
// handler id they carry. Frames go out and are handled strictly in the order they come.

// Creates a channel over a transport. `connect` is given the channel's receiving side
// ({ receive, failCall, failAll }) and answers the sending side: { send(frameText, invokeId) }.
export function createChannel(connect) {
  let nextInvokeId = 1
  let nextHandlerId = 1
  const pending = new Map() // invoke id -> { resolve, reject }
  const handlers = new Map() // handler id -> callback of a listener
  const handlerOfEvent = new Map() // event id answered by listen -> handler id

  function settle(id, ok, value) {
    const call = pending.get(id)
    if (call === undefined) return
    pending.delete(id)
    if (ok) call.resolve(value)
    else call.reject(value)
  }

  // Takes one frame from the back end, as an object or as its JSON text.
  function receive(frame) {
    let message = frame
    if (typeof frame === 'string') {
      try {
        message = JSON.parse(frame)
      } catch (err) {
        console.error('IPC frame is not JSON:', frame)
        return
      }
    }
    if (message === null || typeof message !== 'object') {
      console.error('IPC frame is not an object:', frame)
      return
    }
    if (message.kind === 'reply') {
      if (message.ok === true) settle(message.id, true, message.value)
      else settle(message.id, false, message.error === undefined ? null : message.error)
    } else if (message.kind === 'event') {
      const callback = handlers.get(message.handler)
      if (callback === undefined) return // the listener has been removed meanwhile
      try {
        callback({ event: message.event, id: message.id, payload: message.payload })
      } catch (err) {
        console.error('event handler failed:', err)
      }
    } else {
      console.error('IPC frame of unknown kind:', frame)
    }
  }

  function failAll(reason) {
    for (const id of [...pending.keys()]) settle(id, false, reason)
  }

  const transport = connect({ receive, failCall: (id, reason) => settle(id, false, reason), failAll })

  // Sends a command with its argument value; answers a promise that resolves with the
  // command's answer or rejects with the back end's failure value, unchanged. Arguments given
  // as a Uint8Array go out as a binary frame: the invoke header (with `options.headers`,
  // when given) on one line, then the raw bytes.
  function invoke(cmd, args = {}, options = {}) {
    const id = nextInvokeId++
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject })
      let frame
      try {
        frame = args instanceof Uint8Array ? binaryFrame(id, cmd, args, options.headers) : JSON.stringify({ kind: 'invoke', id, cmd, args })
      } catch (err) {
        settle(id, false, `invalid arguments for ${cmd}: ${err.message}`)
        return
      }
      transport.send(frame, id)
    })
  }

  function binaryFrame(id, cmd, bytes, headers) {
    const header = new TextEncoder().encode(`${JSON.stringify({ kind: 'invoke', id, cmd, headers: headers ?? {} })}\n`)
    const frame = new Uint8Array(header.length + bytes.length)
    frame.set(header)
    frame.set(bytes, header.length)
    return frame
  }

  // A page-side channel for a command's progress messages: `onMessage` receives the payload
  // of each event frame addressed to it, until `close`. `id` is what the command is given:
  // the handler number that those event frames carry, as a listener's.
  function callbackChannel(onMessage) {
    const handler = nextHandlerId++
    handlers.set(handler, (event) => onMessage(event.payload))
    return { id: handler, close: () => handlers.delete(handler) }
  }

  // Subscribes `callback` to an event; it receives { event, id, payload } for each one.
  // Answers a promise of the function that ends the subscription.
  async function listen(event, callback, options = {}) {
    const handler = nextHandlerId++
    handlers.set(handler, callback)
    let eventId
    try {
      eventId = await invoke('plugin:event|listen', {
        event,
        target: options.target ?? { kind: 'Any' },
        handler,
      })
    } catch (err) {
      handlers.delete(handler)
      throw err
    }
    handlerOfEvent.set(eventId, handler)
    return () => unlisten(event, eventId)
  }

  // Ends a subscription; events of it that are already on their way are dropped.
  function unlisten(event, eventId) {
    const handler = handlerOfEvent.get(eventId)
    if (handler !== undefined) {
      handlerOfEvent.delete(eventId)
      handlers.delete(handler)
    }
    return invoke('plugin:event|unlisten', { event, eventId })
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload })
  }

  return { invoke, listen, unlisten, emit, callbackChannel }
}
