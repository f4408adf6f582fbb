// Copying a message: the back end's clipboard, else the browser's, else the copy command, and a
// refusal when none takes the text.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { NoClipboardError, copyText } from '../../src/chat/copyText.js'

// The page's document as the copy command sees it: `copies` answers execCommand('copy') (a
// value, or a function that throws), `took` holds what each clipboard received.
function scripted({ system, browser, command }) {
  const took = { system: [], browser: [], command: [] }
  const focused = { focus: () => (took.refocused = true) }
  const document = {
    activeElement: focused,
    body: { append: (field) => (document.field = field) },
    createElement: () => ({
      value: '',
      style: {},
      setAttribute() {},
      select() {
        document.selected = this
      },
      remove: () => (document.removed = true),
    }),
    execCommand(name) {
      if (command instanceof Error) throw command
      if (command) took.command.push(`${name}: ${document.selected.value}`)
      return command
    },
  }
  const deps = {
    writeClipboardText: async (text) => {
      if (system) throw new Error(system)
      took.system.push(text)
    },
    clipboard: browser === undefined ? undefined : { writeText: async (text) => (browser ? Promise.reject(new Error(browser)) : took.browser.push(text)) },
    document,
  }
  return { deps, took, document }
}

test('the first clipboard that takes the text gets it, and none taking it is said', async (t) => {
  t.mock.method(console, 'info', () => {})
  const noDisplay = 'the clipboard is not available: no display'
  const cases = [
    ['the system clipboard', { system: null, browser: null, command: true }, { system: ['the answer'], browser: [], command: [] }],
    ['no display: the browser clipboard', { system: noDisplay, browser: null, command: true }, { system: [], browser: ['the answer'], command: [] }],
    ['the browser refuses: the copy command', { system: noDisplay, browser: 'not allowed', command: true }, { system: [], browser: [], command: ['copy: the answer'] }],
    ['no browser clipboard: the copy command', { system: noDisplay, command: true }, { system: [], browser: [], command: ['copy: the answer'] }],
  ]
  for (const [what, setup, expected] of cases) {
    const { deps, took, document } = scripted(setup)
    await copyText('the answer', deps)
    assert.deepEqual({ system: took.system, browser: took.browser, command: took.command }, expected, what)
    if (expected.command.length > 0) assert.deepEqual([document.removed, took.refocused], [true, true], what)
  }

  for (const command of [false, new Error('copy is not supported')]) {
    const { deps, document } = scripted({ system: noDisplay, browser: 'not allowed', command })
    await assert.rejects(copyText('the answer', deps), NoClipboardError)
    assert.equal(document.removed, true)
  }
})
