// The code interpreter's page side: which blocks of an answer run and in what order, the
// request ids, and how the bridge routes the worker's messages and survives a dead worker.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { codeToRun, pythonBlocks } from '../../src/codeInterpreter/pythonBlocks.js'
import { INTERRUPT_AGAIN_MS, MAX_REQUEST_ID, STOP_GRACE_MS, createPythonBridge, nextRequestId } from '../../src/codeInterpreter/pythonBridge.js'
import { systemMessagesFor } from '../../src/codeInterpreter/systemMessage.js'

const fence = (word, code) => '```' + word + '\n' + code + '\n```'

test('python blocks of an answer', () => {
  const cases = [
    ['no block', 'Just text.', [], ['', '']],
    ['null content', null, [], ['', '']],
    ['python', `Here:\n${fence('python', 'print(1)')}\nDone.`, ['print(1)'], ['', 'print(1)']],
    ['Python', fence('Python', 'x = 2\nx'), ['x = 2\nx'], ['', 'x = 2\nx']],
    ['other words do not run', `${fence('py', 'a')}\n${fence('js', 'b')}\n${fence('PYTHON', 'c')}`, [], ['', '']],
    ['shortest body', `${fence('python', 'a')}\ntext\n${fence('python', 'b')}`, ['a', 'b'], ['', 'a\nb']],
    [
      'installer first',
      `${fence('python', 'import pandas\nprint(2)')}\n${fence('python', "import micropip\nawait micropip.install('pandas')")}\n${fence('Python', 'print(3)')}`,
      ['import pandas\nprint(2)', "import micropip\nawait micropip.install('pandas')", 'print(3)'],
      ["import micropip\nawait micropip.install('pandas')", 'import pandas\nprint(2)\nprint(3)'],
    ],
  ]
  for (const [name, content, blocks, run] of cases) {
    assert.deepEqual(pythonBlocks(content), blocks, name)
    assert.deepEqual(codeToRun(content), run, name)
  }
})

test('request ids start at 1 and wrap at 2^53 - 1', () => {
  assert.equal(MAX_REQUEST_ID, 2 ** 53 - 1)
  const cases = [
    [0, 1],
    [1, 2],
    [MAX_REQUEST_ID - 2, MAX_REQUEST_ID - 1],
    [MAX_REQUEST_ID - 1, 0],
    [MAX_REQUEST_ID, 1],
  ]
  for (const [counter, next] of cases) assert.equal(nextRequestId(counter), next, `after ${counter}`)
})

test('the system message goes only with the code interpreter', () => {
  const [message] = systemMessagesFor('Code Interpreter')
  assert.equal(message.role, 'system')
  assert.deepEqual(message.content.split('\n').slice(1, 3), ['import micropip', "await micropip.install('模块名')"])
  assert.ok(!message.content.endsWith('\n'))
  assert.deepEqual(systemMessagesFor('qwen:7b'), [])
})

// The bridge of a page that cannot share memory with its worker.
const NO_SHARED_MEMORY = { interruptBuffer: () => null }

function fakeWorker() {
  const workers = []
  const create = () => {
    const worker = { posted: [], terminated: false, postMessage: (m) => worker.posted.push(m), terminate: () => (worker.terminated = true) }
    workers.push(worker)
    return worker
  }
  return { workers, create }
}

test('the bridge answers each request by its id and routes output', async () => {
  const { workers, create } = fakeWorker()
  const bridge = createPythonBridge(create, undefined, NO_SHARED_MEMORY)
  const out = []
  bridge.setOutputHandlers((m) => out.push(['stdout', m]), (m) => out.push(['stderr', m]))
  const first = bridge.runPython('1', { filename: 'a.txt' }, 'HANDLE')
  const second = bridge.runPython('2')
  assert.equal(workers.length, 1)
  const [w] = workers
  assert.deepEqual(w.posted, [
    { filename: 'a.txt', python: '1', id: 1, dirHandle: 'HANDLE' },
    { python: '2', id: 2, dirHandle: null },
  ])
  w.onmessage({ data: { msg: 'hello', path: 'stdout' } })
  w.onmessage({ data: { msg: 'oops', path: 'stderr' } })
  w.onmessage({ data: { error: 'boom', id: 2 } })
  w.onmessage({ data: { results: 7, id: 1 } })
  w.onmessage({ data: { results: 8, id: 1 } }) // already answered: dropped
  assert.deepEqual(await second, { error: 'boom' })
  assert.deepEqual(await first, { results: 7 })
  assert.deepEqual(out, [['stdout', { msg: 'hello' }], ['stderr', { msg: 'oops' }]])
})

test('a worker that fails answers its pending requests with an error, and the next request starts another', async () => {
  const { workers, create } = fakeWorker()
  const bridge = createPythonBridge(create)
  const pending = bridge.runPython('1')
  workers[0].onerror({ message: 'NetworkError: webworker.js', preventDefault() {} })
  assert.match((await pending).error, /webworker\.js/)
  assert.ok(workers[0].terminated)
  const next = bridge.runPython('2')
  assert.equal(workers.length, 2)
  workers[1].onmessage({ data: { results: 'ok', id: 2 } })
  assert.deepEqual(await next, { results: 'ok' })
})

test('without shared memory a stop answers every pending request as stopped and starts a worker that mounts the first folder', async () => {
  const { workers, create } = fakeWorker()
  const bridge = createPythonBridge(create, undefined, NO_SHARED_MEMORY)
  bridge.stop() // no worker yet: nothing to stop
  assert.equal(workers.length, 0)
  const runaway = bridge.runPython('while True: pass', {}, 'FIRST')
  const queued = bridge.runPython('print(1)', {}, 'LATER')
  bridge.stop()
  assert.deepEqual(await runaway, { stopped: true })
  assert.deepEqual(await queued, { stopped: true })
  assert.ok(workers[0].terminated)
  assert.equal(workers.length, 2)
  assert.deepEqual(workers[1].posted, [{ mount: 'FIRST' }])
  workers[0].onmessage({ data: { results: 'late', id: 1 } }) // the ended worker's answer: dropped
  const next = bridge.runPython('1 + 1')
  workers[1].onmessage({ data: { results: 2, id: 3 } })
  assert.deepEqual(await next, { results: 2 })
})

// A bridge whose workers share an interrupt buffer, and the posts of the worker `at` other
// than its buffer.
function interruptible() {
  const { workers, create } = fakeWorker()
  const buffers = []
  const bridge = createPythonBridge(create, undefined, {
    interruptBuffer: () => buffers[buffers.push(new Int32Array(new SharedArrayBuffer(4))) - 1],
  })
  const requests = (at) => workers[at].posted.filter((message) => message.interruptBuffer === undefined)
  return { workers, buffers, bridge, requests }
}

test('a stop interrupts the Python code and keeps the worker; what is asked meanwhile waits for the stopped runs', async () => {
  const { workers, buffers, bridge, requests } = interruptible()
  bridge.stop() // no worker yet: nothing to stop
  const runaway = bridge.runPython('while True: pass', {}, 'FIRST')
  assert.deepEqual(workers[0].posted[0], { interruptBuffer: buffers[0] })
  bridge.stop()
  assert.deepEqual(await runaway, { stopped: true })
  assert.equal(buffers[0][0], 2) // SIGINT
  const next = bridge.runPython('print(1 + 1)')
  bridge.stop() // the request that waits is stopped before it starts
  assert.deepEqual(await next, { stopped: true })
  const after = bridge.runPython('1 + 1')
  assert.deepEqual(requests(0).map(({ id }) => id), [1])
  workers[0].onmessage({ data: { error: 'KeyboardInterrupt', id: 1 } }) // the stopped run ends
  assert.equal(buffers[0][0], 0)
  assert.deepEqual(requests(0).map(({ id }) => id), [1, 3])
  workers[0].onmessage({ data: { results: 2, id: 3 } })
  assert.deepEqual(await after, { results: 2 })
  assert.equal(workers.length, 1)
  assert.ok(!workers[0].terminated)
  bridge.stop() // nothing runs: nothing to stop
  assert.equal(buffers[0][0], 0)
})

test('a run that outlasts the interrupt ends with its worker, and what waited goes to the next one', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] })
  const { workers, buffers, bridge, requests } = interruptible()
  const runaway = bridge.runPython('try:\n  while True: pass\nexcept: pass', {}, 'FIRST')
  bridge.stop()
  assert.deepEqual(await runaway, { stopped: true })
  const next = bridge.runPython('1 + 1')
  t.mock.timers.tick(STOP_GRACE_MS - 1)
  assert.ok(!workers[0].terminated)
  t.mock.timers.tick(1)
  assert.ok(workers[0].terminated)
  assert.equal(workers.length, 2)
  assert.deepEqual(workers[1].posted[0], { interruptBuffer: buffers[1] })
  assert.deepEqual(requests(1), [{ mount: 'FIRST' }, { python: '1 + 1', id: 2, dirHandle: null }])
  workers[1].onmessage({ data: { results: 2, id: 2 } })
  assert.deepEqual(await next, { results: 2 })
})

test('a stop writes SIGINT again while the stopped run has not answered, where the runtime took the last one', (t) => {
  t.mock.timers.enable({ apis: ['setTimeout', 'setInterval'] })
  const { workers, buffers, bridge } = interruptible()
  bridge.runPython('while True: pass')
  bridge.stop()
  t.mock.timers.tick(INTERRUPT_AGAIN_MS)
  assert.equal(buffers[0][0], 2) // not taken yet: left as it is
  buffers[0][0] = 0 // taken, and lost: the run goes on
  t.mock.timers.tick(INTERRUPT_AGAIN_MS)
  assert.equal(buffers[0][0], 2)
  workers[0].onmessage({ data: { error: 'KeyboardInterrupt', id: 1 } })
  assert.equal(buffers[0][0], 0)
  t.mock.timers.tick(STOP_GRACE_MS)
  assert.equal(buffers[0][0], 0) // the stop is over: nothing more is written
  assert.ok(!workers[0].terminated)
})

test('a request that cannot be posted rejects and leaves nothing pending', async () => {
  const bridge = createPythonBridge(() => ({
    postMessage: () => {
      throw new DOMException('could not be cloned', 'DataCloneError')
    },
  }))
  await assert.rejects(bridge.runPython('1', { fn: () => {} }), /could not be cloned/)
})
