// The two ways the page reaches the window shell. In the desktop window the shell offers a
// script-message handler whose reply is a promise, and pushes events by calling
// `window.__KARVELO_IPC__.receive(frame)`. Anywhere else (the headless front end in a
// browser) one WebSocket to "/ipc" carries the same frames as JSON text, in order.

const SOCKET_OPEN = 1

// Answers the desktop transport when the page runs in the desktop window, else the WebSocket one.
export function pickTransport(win, pageUrl) {
  return win.webkit?.messageHandlers?.ipc ? desktopTransport(win) : websocketTransport(win, pageUrl)
}

// A frame as the desktop handler takes it: the parsed invoke, or for a binary frame its
// header with the raw bytes as "body".
function desktopMessage(frame) {
  if (typeof frame === 'string') return JSON.parse(frame)
  const end = frame.indexOf(0x0a)
  return { ...JSON.parse(new TextDecoder().decode(frame.subarray(0, end))), body: Array.from(frame.subarray(end + 1)) }
}

export function desktopTransport(win) {
  return ({ receive, failCall }) => {
    win.__KARVELO_IPC__ = { receive }
    const handler = win.webkit.messageHandlers.ipc
    return {
      send(text, id) {
        let reply
        try {
          reply = handler.postMessage(desktopMessage(text))
        } catch (err) {
          failCall(id, `IPC send failed: ${err?.message ?? err}`)
          return
        }
        Promise.resolve(reply).then(
          (frame) => {
            if (frame === undefined || frame === null) failCall(id, 'IPC reply missing')
            else receive(frame)
          },
          (err) => failCall(id, `IPC send failed: ${err?.message ?? err}`),
        )
      },
    }
  }
}

// The address of the headless IPC socket: the page's own host, and the "token" query
// parameter of the page address, found before the "#" or in the route's query after it.
export function ipcSocketUrl(pageUrl) {
  const url = new URL(pageUrl)
  let token = url.searchParams.get('token')
  if (token === null) {
    const query = url.hash.indexOf('?')
    if (query >= 0) token = new URLSearchParams(url.hash.slice(query + 1)).get('token')
  }
  return `ws://${url.host}/ipc?token=${encodeURIComponent(token ?? '')}`
}

// One socket, opened on the first frame; frames sent before it opens wait in order. When it
// closes, every unsettled call fails and the next frame opens a new socket.
export function websocketTransport(win, pageUrl) {
  const address = ipcSocketUrl(pageUrl)
  return ({ receive, failAll }) => {
    let socket = null
    let waiting = []

    function open() {
      const current = new win.WebSocket(address)
      current.onopen = () => {
        for (const text of waiting) current.send(text)
        waiting = []
      }
      current.onmessage = (message) => receive(message.data)
      current.onclose = () => {
        if (socket !== current) return
        socket = null
        waiting = []
        failAll('IPC connection closed')
      }
      return current
    }

    return {
      send(text) {
        if (socket === null) socket = open()
        if (socket.readyState === SOCKET_OPEN) socket.send(text)
        else waiting.push(text)
      },
    }
  }
}
