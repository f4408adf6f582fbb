// A flood of tokenless connections against a server, run as a process of its own (forked by the
// flood tests), so that it competes with the server and the browser for the cores as another
// local program would. Its one argument is JSON: { port, shape, ...options }. It floods until
// it is killed, and writes one line, "flooding", once it has started.
//
// Shapes:
// - "reopen": `inFlight` non-blocking connects kept in flight from `source` (default 127.0.0.1),
//   each closed as soon as it opens and replaced at once;
// - "churn": silent connects from 127.0.0.1 opened at `perSecond`, each held until the server
//   closes it, the oldest closed once `most` are held;
// - "idle": `perSource` connections from each of `sources` (127.0.0.2, ...), which send nothing
//   (or, with `slowHead`, a request head a byte every `slowHead` ms) and are reopened once the
//   server closes them.
import { connect } from 'node:net'

const options = JSON.parse(process.argv[2])
const { port } = options
const swallow = () => {}

function reopening(inFlight, localAddress = '127.0.0.1') {
  const open = () => {
    const socket = connect({ host: '127.0.0.1', port, localAddress })
    socket.on('error', swallow)
    socket.on('connect', () => socket.destroy())
    socket.on('close', () => setImmediate(open))
  }
  for (let i = 0; i < inFlight; ++i) open()
}

function churn(perSecond, most) {
  const held = new Set()
  setInterval(() => {
    for (let i = 0; i < perSecond / 100; ++i) {
      if (held.size >= most) {
        const oldest = held.values().next().value
        held.delete(oldest)
        oldest.destroy()
      }
      const socket = connect({ host: '127.0.0.1', port })
      socket.on('error', swallow)
      socket.on('close', () => held.delete(socket))
      held.add(socket)
    }
  }, 10)
}

function idle(sources, perSource, slowHead) {
  const head = `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: ${'x'.repeat(4096)}\r\n\r\n`
  const open = (localAddress) => {
    const socket = connect({ host: '127.0.0.1', port, localAddress })
    let timer = null
    socket.on('error', swallow)
    if (slowHead) {
      let at = 0
      socket.on('connect', () => {
        timer = setInterval(() => socket.write(head[at++ % head.length]), slowHead)
      })
    }
    // Reopened a moment later, as a client that retries does.
    socket.on('close', () => {
      clearInterval(timer)
      setTimeout(() => open(localAddress), 10)
    })
  }
  for (let s = 0; s < sources; ++s) for (let i = 0; i < perSource; ++i) open(`127.0.0.${2 + s}`)
}

if (options.shape === 'reopen') reopening(options.inFlight, options.source)
else if (options.shape === 'churn') churn(options.perSecond, options.most)
else idle(options.sources, options.perSource, options.slowHead)
process.stdout.write('flooding\n')
