// Fakes of the window shell's two transports for the bridge tests: a WebSocket class whose
// sockets the test opens and answers by hand, and a desktop script-message handler.

// A WebSocket stand-in: records the frames sent and lets the test open, answer and close it.
export function fakeWebSocketWindow(href) {
  const sockets = []
  class FakeWebSocket {
    constructor(url) {
      this.url = url
      this.readyState = 0
      this.sent = []
      sockets.push(this)
    }
    send(text) {
      this.sent.push(JSON.parse(text))
    }
    open() {
      this.readyState = 1
      this.onopen?.()
    }
    deliver(frame) {
      this.onmessage?.({ data: JSON.stringify(frame) })
    }
    close() {
      this.readyState = 3
      this.onclose?.()
    }
  }
  return { win: { WebSocket: FakeWebSocket, location: { href } }, sockets }
}

// A desktop handler: each postMessage records the frame and answers a promise the test settles.
export function fakeDesktopWindow() {
  const posted = []
  const win = {
    webkit: {
      messageHandlers: {
        ipc: {
          postMessage(frame) {
            return new Promise((resolve, reject) => posted.push({ frame, resolve, reject }))
          },
        },
      },
    },
  }
  return { win, posted }
}

export const reply = (id, value) => ({ kind: 'reply', id, ok: true, value })
export const failure = (id, error) => ({ kind: 'reply', id, ok: false, error })
export const tick = () => new Promise((resolve) => setImmediate(resolve))
