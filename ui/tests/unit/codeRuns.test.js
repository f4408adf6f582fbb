// The code interpreter's runs by chat: each chat keeps its own output while others are shown,
// the running state and Stop belong to the run's chat, a second run waits for the worker, the
// mode asks for a folder whenever it is entered without one, and without a folder the output
// says once that the files are not saved.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { nextTick, reactive } from 'vue'
import { RUN_DELAY_MS, createCodeInterpreter } from '../../src/codeInterpreter/codeInterpreter.js'
import { chatKey, createChatRuns } from '../../src/codeInterpreter/chatRuns.js'
import { tick } from './fakes.js'

const fence = (code) => '```python\n' + code + '\n```'

// A worker bridge whose runs the test answers by hand, in the order they were asked.
function fakeBridge() {
  const runs = []
  const bridge = {
    handlers: null,
    folder: null,
    started: 0,
    stops: 0,
    start: () => bridge.started++,
    stop() {
      bridge.stops++
      for (const run of runs.splice(0)) run.answer({ stopped: true })
    },
    runPython(code, context, folder) {
      bridge.folder ??= folder
      return new Promise((answer) => runs.push({ code, answer }))
    },
    setOutputHandlers: (stdout, stderr) => (bridge.handlers = { stdout, stderr }),
    hasFolder: () => bridge.folder !== null,
    print: (msg) => bridge.handlers.stdout({ msg }),
    answer: (value) => runs.shift().answer(value),
    runs,
  }
  return bridge
}

// A page with the chats `a` and `b` (stored) and a new one, each ending with an answer of
// Python code; `page.show(name)` opens one of them.
function interpreterPage({ model = 'Code Interpreter', pick = null } = {}) {
  const chats = {
    a: reactive({ chat: { id: 1, model }, messages: [{ role: 'assistant', content: fence('print("a")') }] }),
    b: reactive({ chat: { id: 2, model }, messages: [{ role: 'assistant', content: fence('print("b")') }] }),
  }
  const page = reactive({ conversation: chats.a })
  const bridge = fakeBridge()
  const dialogs = []
  const told = []
  const interpreter = createCodeInterpreter({
    active: () => page.conversation.chat.model === 'Code Interpreter',
    shownChat: () => chatKey(page.conversation),
    lastMessage: () => page.conversation.messages.at(-1),
    appendMessage: (message) => page.conversation.messages.push(message),
    dialog(options) {
      const handlers = {}
      const dialog = {
        options,
        onOk: (fn) => ((handlers.ok = fn), dialog),
        onCancel: (fn) => ((handlers.cancel = fn), dialog),
        ok: () => handlers.ok(),
        cancel: () => handlers.cancel(),
      }
      dialogs.push(dialog)
      return dialog
    },
    text: (key) => `<${key}>`,
    tell: (key) => told.push(key),
    bridge,
    access: pick === null ? null : { pickFolder: async (grant) => grant(pick), pickFiles: async () => null },
    runs: createChatRuns(),
  })
  const show = async (name) => {
    page.conversation = chats[name]
    await nextTick()
  }
  // Clicks Run and lets its pause pass; answers the run's end.
  const run = async (t) => {
    const done = interpreter.runCode()
    t.mock.timers.tick(RUN_DELAY_MS)
    await tick()
    return { done }
  }
  const stdout = () => interpreter.state.stdout
  // Chooses the folder through the dialog.
  const grant = async () => {
    const asked = interpreter.permitFolder()
    dialogs.at(-1).ok()
    await asked
  }
  return { chats, page, bridge, dialogs, told, interpreter, show, run, stdout, grant }
}

test('a run writes to the chat it started in, whichever chat is shown; Stop and the spinner are its own', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] })
  const { bridge, interpreter, show, run, stdout, told, grant } = interpreterPage({ pick: 'FOLDER' })
  await grant()
  const { done } = await run(t)
  assert.equal(interpreter.state.codeRunning, true)
  assert.equal(interpreter.state.runningElsewhere, false)
  bridge.print('started')
  assert.equal(stdout(), '\nstarted')

  await show('b')
  assert.equal(stdout(), '')
  assert.equal(interpreter.state.codeRunning, false)
  assert.equal(interpreter.state.runningElsewhere, true)
  bridge.print('meanwhile')
  // A second run waits for the worker, and the user is told so.
  await interpreter.runCode()
  assert.deepEqual(told, ['chat.code.run.busy'])
  assert.equal(bridge.runs.length, 1)

  await show('a')
  assert.equal(stdout(), '\nstarted\nmeanwhile')
  assert.equal(interpreter.state.codeRunning, true)
  await show('b')
  bridge.answer({ results: 'the result' })
  await done
  assert.equal(stdout(), '')
  assert.equal(interpreter.state.runningElsewhere, false)
  await show('a')
  assert.equal(stdout(), '\nstarted\nmeanwhile\nthe result')
  assert.equal(interpreter.state.codeRunning, false)

  // Stopped while another chat is shown: the notice goes to the run's chat, which keeps what
  // it had.
  await show('b')
  const { done: second } = await run(t)
  await show('a')
  interpreter.stopRun()
  await second
  assert.equal(stdout(), '\nstarted\nmeanwhile\nthe result')
  await show('b')
  assert.equal(stdout(), '\n<chat.code.run.stopped>')
  assert.equal(interpreter.state.runningElsewhere, false)
})

test('a stop in the pause before the code ends the run there, in its own chat', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] })
  const { bridge, interpreter, show, stdout, grant } = interpreterPage({ pick: 'FOLDER' })
  await grant()
  const done = interpreter.runCode()
  await show('b')
  assert.equal(interpreter.state.runningElsewhere, true)
  await show('a')
  interpreter.stopRun()
  await show('b')
  t.mock.timers.tick(RUN_DELAY_MS)
  await done
  assert.equal(bridge.runs.length, 0)
  assert.equal(stdout(), '')
  await show('a')
  assert.equal(stdout(), '\n<chat.code.run.stopped>')
})

test('entering the mode without a folder asks for one, once at a time; with a folder it does not', async () => {
  const { page, bridge, dialogs, interpreter, show } = interpreterPage({ model: 'qwen:7b', pick: 'FOLDER' })
  const stored = reactive({ chat: { id: 3, model: 'Code Interpreter' }, messages: [] })
  const plain = page.conversation
  // Leaves the mode for a plain chat and enters it again with the stored one.
  const reenter = async () => {
    page.conversation = plain
    await nextTick()
    page.conversation = stored // opened from the history
    await nextTick()
  }
  interpreter.onPageMounted() // not in the mode: nothing asked
  assert.equal(dialogs.length, 0)
  page.conversation = stored
  await nextTick()
  assert.equal(dialogs.length, 1)
  assert.equal(bridge.started, 1)
  await reenter()
  assert.equal(dialogs.length, 1, 'the question stands: not asked again')
  dialogs[0].cancel()
  await tick()
  await reenter()
  assert.equal(dialogs.length, 2, 'without a folder chosen it asks again')
  dialogs[1].ok()
  await tick()
  await reenter()
  await show('a')
  assert.equal(dialogs.length, 2, 'with a folder it asks no more')
})

test('without a folder the output says once that files stay in memory', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] })
  const NONE = '\n<chat.code.folder.none>'
  const { bridge, chats, interpreter, show, run, stdout } = interpreterPage()
  for (let i = 0; i < 2; i++) {
    const { done } = await run(t)
    bridge.answer({ results: 'ran' })
    await done
  }
  assert.equal(stdout(), `${NONE}\nran\nran`)
  // Another chat's output says it too; a cleared output says it again.
  await show('b')
  const { done } = await run(t)
  bridge.answer({ results: 'ran' })
  await done
  assert.equal(stdout(), `${NONE}\nran`)
  interpreter.clearOutput()
  const { done: again } = await run(t)
  bridge.answer({ results: 'ran' })
  await again
  assert.equal(stdout(), `${NONE}\nran`)

  // A chat not stored keeps its output by its conversation.
  assert.equal(chatKey(chats.a), 'chat:1')
  const fresh = reactive({ chat: { id: null }, messages: [] })
  assert.equal(chatKey(fresh), fresh)
})

test('with a folder, chosen now or mounted by the worker before, nothing is said about memory', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] })
  for (const [name, prepare] of [
    ['chosen', (page) => page.grant()],
    ['mounted before', async (page) => void (page.bridge.folder = 'EARLIER')],
  ]) {
    const page = interpreterPage({ pick: 'FOLDER' })
    await prepare(page)
    const { done } = await page.run(t)
    page.bridge.answer({ results: 'ran' })
    await done
    assert.equal(page.stdout(), '\nran', name)
  }
})
