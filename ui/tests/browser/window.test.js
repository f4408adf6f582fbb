// The title bar in Chromium against `karvelo --headless`: as in the desktop window (its
// handler carried over the headless socket) with the window commands, which the headless
// front end answers with null, and as in a plain browser, without them. The close button
// ends the process, so it comes last.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { bootPage, openPage, titleBarButton, useKarveloAndBrowser } from './harness.js'

let view
const session = useKarveloAndBrowser(async ({ browser, server }) => {
  view = await openPage(browser, server, { desktopWindow: true })
  await bootPage(view, server)
})

const barText = (page) => page.locator('.q-header .q-bar').innerText()

test('the bar shows the logo and the product name; a browser gets no window buttons', async () => {
  assert.match(await barText(view.page), /^Karvelo/)
  assert.equal(await view.page.locator('.q-header .q-bar > .q-icon').count(), 1)
  for (const icon of ['minimize', 'crop_square', 'close']) assert.equal(await titleBarButton(view.page, icon).count(), 1, icon)

  const browserView = await openPage(session.browser, session.server)
  try {
    await bootPage(browserView, session.server)
    assert.match(await barText(browserView.page), /^Karvelo/)
    for (const icon of ['minimize', 'crop_square', 'close']) assert.equal(await titleBarButton(browserView.page, icon).count(), 0, icon)
    assert.equal(await titleBarButton(browserView.page, 'settings').count(), 1)
  } finally {
    await browserView.close()
  }
})

// Waits for the n-th invoke of `cmd` and its reply; answers both.
async function sentAndAnswered(cmd, n = 1) {
  const frame = await view.frames.waitInvoke(cmd, n)
  return { args: frame.args, reply: await view.frames.waitReply(frame.id) }
}

const answeredNull = (id) => ({ kind: 'reply', id, ok: true, value: null })

test('the minimise and maximise buttons send their window commands for "main"', async () => {
  for (const [icon, cmd] of [['minimize', 'plugin:window|minimize'], ['crop_square', 'plugin:window|toggle_maximize']]) {
    for (const n of [1, 2]) {
      await titleBarButton(view.page, icon).click()
      const { args, reply } = await sentAndAnswered(cmd, n)
      assert.deepEqual(args, { label: 'main' })
      assert.deepEqual(reply, answeredNull(reply.id))
    }
  }
  // Pressing a button is not a press on the drag region.
  assert.equal(view.frames.invokes('plugin:window|start_dragging').length, 0)
})

test('a press on the bar\'s free area starts dragging; a double click toggles maximise', async () => {
  const bar = await view.page.locator('.q-header .q-bar').boundingBox()
  const space = await view.page.locator('.q-header .q-bar .q-space').boundingBox()
  await view.page.mouse.click(bar.x + 4, bar.y + bar.height / 2) // the bar's own padding
  await sentAndAnswered('plugin:window|start_dragging', 1)
  await view.page.mouse.dblclick(space.x + space.width / 2, space.y + space.height / 2)
  await sentAndAnswered('plugin:window|start_dragging', 2)
  const { reply } = await sentAndAnswered('plugin:window|internal_toggle_maximize', 1)
  assert.deepEqual(reply, answeredNull(reply.id))
  assert.equal(view.frames.invokes('plugin:window|start_dragging').length, 2)
  assert.equal(view.frames.invokes('plugin:window|toggle_maximize').length, 2)
})

test('the close button ends the application at once', async () => {
  assert.deepEqual(view.consoleErrors, [])
  assert.deepEqual(view.problems, [])
  const sentBefore = view.frames.sent.length
  await titleBarButton(view.page, 'close').click()
  const close = await view.frames.waitInvoke('plugin:window|close')
  assert.deepEqual(close.args, { label: 'main' })
  // Nothing else goes out first.
  assert.equal(view.frames.sent.indexOf(close), sentBefore)
  await session.server.waitForLine('window is closing')
  assert.deepEqual(await session.server.exited, { code: 0, signal: null })
})
