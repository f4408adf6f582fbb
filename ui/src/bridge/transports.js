// The two ways the page reaches the window shell. In the desktop window the shell offers a
// script-message handler whose reply is a promise, and pushes events by calling
// `window.__KARVELO_IPC__.receive(frame)`. Anywhere else (the headless front end in a
// browser) one WebSocket to "/ipc" carries the same frames as JSON text, in order.

import { base64Text } from './base64.js'

const SOCKET_OPEN = 1

// Whether the page runs in the desktop window (and not in a browser of the headless front end).
export function inDesktopWindow(win) {
  return Boolean(win.webkit?.messageHandlers?.ipc)
}

// Answers the desktop transport when the page runs in the desktop window, else the WebSocket one
// (with the page's `channelKey`).
export function pickTransport(win, pageUrl, channelKey = null) {
  return inDesktopWindow(win) ? desktopTransport(win) : websocketTransport(win, pageUrl, channelKey)
}

// A frame as the desktop handler takes it: the parsed invoke, or for a binary frame its
// header with the raw bytes as "body", in Base64 (script messages carry no binary data).
function desktopMessage(frame) {
  if (typeof frame === 'string') return JSON.parse(frame)
  const end = frame.indexOf(0x0a)
  return { ...JSON.parse(new TextDecoder().decode(frame.subarray(0, end))), body: base64Text(frame.subarray(end + 1)) }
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

// The launch token of the page address: the "token" query parameter, found before the "#" or
// in the route's query after it; null when there is none.
export function launchToken(pageUrl) {
  const url = new URL(pageUrl)
  const token = url.searchParams.get('token')
  if (token !== null) return token
  const query = url.hash.indexOf('?')
  return query >= 0 ? new URLSearchParams(url.hash.slice(query + 1)).get('token') : null
}

// The token of the path the headless front end serves the page under ("/token=TOKEN/", where
// the launch address sends it); null when the path has none.
export function pathToken(pageUrl) {
  const match = /^\/token=([^/]*)\//.exec(new URL(pageUrl).pathname)
  return match ? decodeURIComponent(match[1]) : null
}

// The address of the headless IPC socket: the page's own host, its launch token (else the token
// of its path, else `keptToken`, the token of this tab's earlier load, for a reload) and the
// channel key (see takeChannelKey).
export function ipcSocketUrl(pageUrl, keptToken = null, channelKey = null) {
  const url = new URL(pageUrl)
  const token = launchToken(pageUrl) ?? pathToken(pageUrl) ?? keptToken ?? ''
  return `ws://${url.host}/ipc?token=${encodeURIComponent(token)}&key=${encodeURIComponent(channelKey ?? '')}`
}

// Where a tab keeps its launch token once the address no longer shows it: the session storage
// of the page's origin, which lasts as long as the tab and is not part of the history.
const KEPT_TOKEN = 'karvelo.launchToken'
// The same for the channel key. The token is in the address of every file of the page, its
// worker's too, so whatever the worker runs can read it; the channel also asks for the key,
// which the launch address's redirection hands the page's document alone, in its fragment, and
// which is kept only where no worker reaches: this storage (a worker has none) and the page's
// memory.
const KEPT_KEY = 'karvelo.channelKey'
// The route of a page that went to the launch address for its key, put back on its return.
const ROUTE_AWAITING_KEY = 'karvelo.routeAwaitingKey'
const KEY_FRAGMENT = '#key='

function sessionItem(win, name) {
  try {
    return win.sessionStorage?.getItem(name) ?? null
  } catch {
    return null
  }
}

// Writes (or, for null, removes) a session storage item; false when there is no storage.
function setSessionItem(win, name, value) {
  try {
    if (value === null) win.sessionStorage.removeItem(name)
    else win.sessionStorage.setItem(name, value)
    return true
  } catch {
    return false
  }
}

const keptToken = (win) => sessionItem(win, KEPT_TOKEN)

// The channel key the address's fragment hands the page ("#key=KEY"), or null.
export function fragmentKey(pageUrl) {
  const { hash } = new URL(pageUrl)
  return hash.startsWith(KEY_FRAGMENT) ? decodeURIComponent(hash.slice(KEY_FRAGMENT.length)) : null
}

// Takes the channel key out of the address and keeps it for the tab; the route the page had
// when it went for its key comes back in its place. A page of the headless front end that has
// no key (a bookmark, an address copied into another tab) goes for one: it keeps its route and
// goes to the launch address, which sends it back with the key. Answers the key, or null while
// the page is on its way to it (or has none to be had).
export function takeChannelKey(win, pageUrl) {
  if (!pageUrl || inDesktopWindow(win)) return null
  const given = fragmentKey(pageUrl)
  const route = sessionItem(win, ROUTE_AWAITING_KEY)
  if (given !== null) {
    setSessionItem(win, KEPT_KEY, given)
    setSessionItem(win, ROUTE_AWAITING_KEY, null)
    const url = new URL(pageUrl)
    url.hash = route ?? ''
    win.history?.replaceState(win.history.state, '', url.href)
    return given
  }
  const kept = sessionItem(win, KEPT_KEY)
  if (kept !== null) return kept
  const token = launchToken(pageUrl) ?? pathToken(pageUrl) ?? keptToken(win)
  // Once only: a page that came back without a key does not go again.
  if (token === null || route !== null) {
    setSessionItem(win, ROUTE_AWAITING_KEY, null)
    return null
  }
  if (!setSessionItem(win, ROUTE_AWAITING_KEY, new URL(pageUrl).hash)) return null
  win.location.replace(`/?token=${encodeURIComponent(token)}`)
  return null
}

// The page address without its launch token, the rest of it (route included) unchanged.
export function addressWithoutToken(pageUrl) {
  const url = new URL(pageUrl)
  url.searchParams.delete('token')
  const query = url.hash.indexOf('?')
  if (query >= 0) {
    const params = new URLSearchParams(url.hash.slice(query + 1))
    params.delete('token')
    const rest = params.toString()
    url.hash = url.hash.slice(0, query) + (rest ? `?${rest}` : '')
  }
  return url.href
}

// Replaces the page's address by one without the launch token, so the history does not keep
// it; the token is kept for the tab (see KEPT_TOKEN) so a reload still reaches the back end.
// Changes nothing without a token.
export function forgetLaunchToken(win, pageUrl) {
  const token = pageUrl ? launchToken(pageUrl) : null
  if (token === null || !win.history?.replaceState) return
  // Without storage (a sandboxed page) only this load knows the token.
  setSessionItem(win, KEPT_TOKEN, token)
  win.history.replaceState(win.history.state, '', addressWithoutToken(pageUrl))
}

// The event dispatched on the page's window when the back end refuses the page its channel:
// the page's first socket closed without opening, as the front end refuses the socket of an
// address without a valid token. (Once a socket has opened, a later one that fails, say
// during a restart, is not a refusal.)
export const CHANNEL_REFUSED = 'karvelo-channel-refused'

// One socket, opened on the first frame; frames sent before it opens wait in order. When it
// closes, every unsettled call fails and the next frame opens a new socket.
export function websocketTransport(win, pageUrl, channelKey = null) {
  const address = ipcSocketUrl(pageUrl, keptToken(win), channelKey)
  return ({ receive, failAll }) => {
    let socket = null
    let waiting = []
    let opened = false

    function open() {
      const current = new win.WebSocket(address)
      current.onopen = () => {
        opened = true
        for (const text of waiting) current.send(text)
        waiting = []
      }
      current.onmessage = (message) => receive(message.data)
      current.onclose = () => {
        if (socket !== current) return
        socket = null
        waiting = []
        if (!opened) win.dispatchEvent?.(new win.Event(CHANNEL_REFUSED))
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
