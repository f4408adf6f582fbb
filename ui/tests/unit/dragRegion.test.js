// The drag region: which presses move or maximise the window, and that they are kept from
// the page's own handlers.
import { test } from 'node:test'
import assert from 'node:assert/strict'

const sent = []
globalThis.webkit = {
  messageHandlers: {
    ipc: {
      async postMessage(frame) {
        sent.push(frame.cmd.replace('plugin:window|', ''))
        return { kind: 'reply', id: frame.id, ok: true, value: null }
      },
    },
  },
}
const { DRAG_REGION_ATTRIBUTE, installDragRegion } = await import('../../src/bridge/dragRegion.js')

function fakeDocument() {
  const listeners = {}
  return {
    addEventListener(type, listener, capture) {
      assert.equal(capture, true)
      listeners[type] = listener
    },
    fire(type, init) {
      const event = {
        button: 0,
        detail: 1,
        clientX: 10,
        clientY: 10,
        withheld: false,
        preventDefault() {
          this.withheld = true
        },
        stopImmediatePropagation() {},
        ...init,
      }
      listeners[type]?.(event)
      return event.withheld
    },
  }
}

const region = { hasAttribute: (name) => name === DRAG_REGION_ATTRIBUTE }
const button = { hasAttribute: () => false } // inside the bar, but not marked itself
const settle = () => new Promise((resolve) => setImmediate(resolve))

test('presses on the region by click count; other presses pass to the page', async () => {
  const doc = fakeDocument()
  installDragRegion(doc)
  const cases = [
    [{ target: region, detail: 1 }, true, ['start_dragging']],
    [{ target: region, detail: 2 }, true, ['internal_toggle_maximize']],
    [{ target: region, detail: 3 }, true, []],
    [{ target: region, button: 2 }, false, []],
    [{ target: button }, false, []],
    [{ target: null }, false, []],
  ]
  for (const [init, withheld, commands] of cases) {
    sent.length = 0
    assert.equal(doc.fire('mousedown', init), withheld, JSON.stringify(init))
    await settle()
    assert.deepEqual(sent, commands, JSON.stringify(init))
  }
})

test('on macOS the double click toggles on its release, if the pointer stayed', async () => {
  const doc = fakeDocument()
  installDragRegion(doc, { isMac: true })
  sent.length = 0
  doc.fire('mousedown', { target: region, detail: 2 })
  await settle()
  assert.deepEqual(sent, [])
  doc.fire('mouseup', { target: region, detail: 2 })
  await settle()
  assert.deepEqual(sent, ['internal_toggle_maximize'])

  sent.length = 0
  doc.fire('mousedown', { target: region, detail: 2 })
  doc.fire('mouseup', { target: region, detail: 2, clientX: 14 })
  doc.fire('mouseup', { target: region, detail: 2 }) // no press of its own
  await settle()
  assert.deepEqual(sent, [])
})
