// What the chat page's browser tests share: the page opened with the IPC shim and a chosen
// model, its question field, and the texts of the conversation.
import assert from 'node:assert/strict'
import { bootPage, openPage } from './harness.js'
import { ipcShim } from './ipcShim.js'

// Commands answered by the shim: the updater's check would ask the release server on the
// internet, so the shim says there is no update.
export const NOT_YET_IN_THIS_BUILD = { 'plugin:updater|check': { ok: true, value: null } }

// Opens the chat page with `model` chosen (local storage "currentModel"); `storage` adds
// further keys. Answers the view once the page is up.
export async function chatPage(session, { model, storage, scripted = {}, ...options } = {}) {
  const stored = { ...(model === undefined ? {} : { currentModel: model }), ...storage }
  const view = await openPage(session.browser, session.server, {
    storage: Object.keys(stored).length > 0 ? stored : undefined,
    ipc: { script: ipcShim, arg: { ...NOT_YET_IN_THIS_BUILD, ...scripted } },
    ...options,
  })
  await bootPage(view, session.server)
  await view.page.locator('.chat-page').waitFor()
  return view
}

// Runs `body` on a fresh chat page and checks that it went without a fault of its own; a
// problem matching `allowProblems` and a console error matching `allowConsoleErrors` are
// expected (the body checks that they came).
export async function withChat(session, options, body) {
  const view = await chatPage(session, options)
  try {
    await body(view)
    assert.deepEqual(view.consoleErrors.filter((text) => !options.allowConsoleErrors?.test(text)), [])
    assert.deepEqual(view.problems.filter((text) => !options.allowProblems?.test(text)), [])
  } finally {
    await view.close()
  }
}

export const sentOf = (page, cmd) => page.evaluate((name) => window.__ipc.sent.filter((f) => f.cmd === name), cmd)
export const script = (page, cmd, answer) => page.evaluate(([name, value]) => (window.__ipc.scripted[name] = value), [cmd, answer])

export async function ask(page, text) {
  await page.locator('.chat-input textarea').fill(text)
  await page.locator('.chat-input textarea').press('Enter')
}

export const answers = async (page) => (await page.locator('.chat-entry-assistant .chat-answer').allInnerTexts()).map((text) => text.trim())
export const questions = (page) => page.locator('.chat-entry-user .chat-question').allInnerTexts()

// Waits until the conversation holds `count` answers and no turn runs.
export async function waitAnswered(page, count = 1) {
  await page.waitForFunction(
    (n) =>
      document.querySelectorAll('.chat-entry-assistant').length >= n &&
      document.querySelector('.chat-send') !== null &&
      document.querySelector('.chat-waiting') === null,
    count,
  )
}

// Stores a chat beside the page (as the page would) and answers the stored record.
export function storeChat(page, model, messages) {
  return page.evaluate(
    ([id, list]) =>
      window.__ipc.call('create_chat', {
        form: { id: 0, model: id, shared: false, marked: false, messages: JSON.stringify(list), title: list[0].content.slice(0, 25), create_time: 1, update_time: Date.now(), status: 1 },
      }),
    [model, messages],
  )
}

// Opens the history drawer and the stored chat whose title holds `title`.
export async function openFromHistory(page, title) {
  if ((await page.locator('.chat-history .chat-history-search').count()) === 0 || !(await page.locator('.chat-history-search').isVisible())) {
    await page.locator('.chat-history-button').click()
  }
  const row = page.locator('.chat-history-row', { hasText: title })
  await row.waitFor()
  await row.locator('.q-item__section--main').click()
  await page.locator('.chat-entry').first().waitFor()
}
