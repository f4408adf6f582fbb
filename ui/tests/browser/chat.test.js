// The chat page in Chromium against `karvelo --headless` with tiny generated models
// installed: the empty page, a streamed turn, stop, retry and new chat, the history, the
// download dialog, export and saving, and answers that carry markup. The page's event
// frames can be held back (ipcShim.js) so a test sees each step of a stream; commands that
// this build does not have yet (download, save dialog, file writes, clipboard, open) are
// answered by the shim. Every page must send nothing off its own origin.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { bootPage, openPage, screenshotPath, useKarveloAndBrowser } from './harness.js'
import { ENDLESS_ANSWER, SHORT_ANSWER, installModel } from './fixtureModels.js'
import { ipcShim } from './ipcShim.js'

let SHORT
let ENDLESS
const session = useKarveloAndBrowser(({ server }) => {
  SHORT = installModel(server, 'short', SHORT_ANSWER)
  ENDLESS = installModel(server, 'endless', ENDLESS_ANSWER)
})

// The updater has no update to offer.
const NOT_YET_IN_THIS_BUILD = { 'plugin:updater|check': { ok: true, value: null } }

const screenshot = (name) => screenshotPath(`chat-${name}.png`)

// Opens the chat page with `model` chosen; answers the view once the page is up.
async function chatPage({ model, ...options } = {}) {
  const storage = model === undefined ? undefined : { currentModel: model }
  const view = await openPage(session.browser, session.server, { storage, ipc: { script: ipcShim, arg: NOT_YET_IN_THIS_BUILD }, ...options })
  await bootPage(view, session.server)
  await view.page.locator('.chat-page').waitFor()
  return view
}

async function withChat(options, body) {
  const view = await chatPage(options)
  try {
    await body(view)
    assert.deepEqual(view.consoleErrors.filter((text) => !options.allowErrors?.test(text)), [])
    assert.deepEqual(view.problems, [])
  } finally {
    await view.close()
  }
}

const sentOf = (page, cmd) => page.evaluate((name) => window.__ipc.sent.filter((f) => f.cmd === name), cmd)
const heldCount = (page) => page.evaluate(() => window.__ipc.held.length)
const script = (page, cmd, answer) => page.evaluate(([name, value]) => (window.__ipc.scripted[name] = value), [cmd, answer])

async function ask(page, text) {
  await page.locator('.chat-input textarea').fill(text)
  await page.locator('.chat-input textarea').press('Enter')
}

const answers = (page) => page.locator('.chat-entry-assistant .chat-answer').allInnerTexts()
const questions = (page) => page.locator('.chat-entry-user .chat-question').allInnerTexts()

async function waitAnswered(page) {
  await page.locator('.chat-send').waitFor()
  await page.locator('.chat-waiting').waitFor({ state: 'detached' })
}

test('the empty page: the model button, the four sample prompts, "Use this Prompt"', async () => {
  await withChat({}, async ({ page }) => {
    assert.equal((await page.locator('.chat-model-button').innerText()).trim(), 'qwen:7b')
    assert.equal(await page.locator('.chat-prompts .q-carousel__slide, .chat-prompts .q-carousel__navigation-inner .q-btn').count() >= 1, true)
    assert.equal(await page.locator('.chat-prompts .q-carousel__navigation-inner .q-btn').count(), 4)
    assert.match(await page.locator('.chat-prompt-text').first().innerText(), /^Compose a blog post of 1500 words/)
    await page.locator('.chat-use-prompt').first().click()
    assert.match(await page.locator('.chat-input textarea').inputValue(), /^Compose a blog post/)
    assert.equal(await page.locator('.chat-input textarea').getAttribute('placeholder'), 'Please input your question here...')
  })
  await withChat({ model: SHORT }, async ({ page }) => {
    assert.equal((await page.locator('.chat-model-button').innerText()).trim(), SHORT)
  })
})

test('a turn: question, waiting bubble, streamed answer, done, retry; the chat reopens after a reload', async () => {
  await withChat({ model: SHORT }, async ({ page, frames }) => {
    await page.evaluate(() => window.__ipc.hold())
    const question = 'What is a turn that is longer than the title?'
    await ask(page, question)
    assert.deepEqual(await questions(page), [question])
    await page.locator('.chat-waiting').waitFor()
    await page.locator('.chat-stop-input').waitFor()
    const stream = await frames.waitInvoke('llama_stream')
    assert.match(stream.args.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    assert.deepEqual(stream.args.args, { model: 'custom', tag: 'short', messages: [{ role: 'user', content: question }] })
    await page.waitForFunction(() => window.__ipc.held.length >= 4) // three pieces and the end
    await page.evaluate(() => window.__ipc.release(1))
    await page.locator('.chat-waiting').waitFor({ state: 'detached' })
    await page.locator('.chat-entry-assistant .chat-answer', { hasText: 'Hello' }).waitFor()
    assert.equal((await answers(page))[0].trim(), 'Hello')
    await page.screenshot({ path: screenshot('mid-stream') })
    await page.evaluate(() => window.__ipc.release())
    await waitAnswered(page)
    assert.deepEqual((await answers(page)).map((a) => a.trim()), ['Hello world!'])

    await page.locator('.chat-retry').click()
    await frames.waitInvoke('llama_stream', 2)
    await waitAnswered(page)
    assert.deepEqual((await answers(page)).map((a) => a.trim()), ['Hello world!'])
    // The title is the question's first 25 characters and "...".
    const [create] = frames.invokes('create_chat')
    assert.equal(create.args.form.title, 'What is a turn that is lo...')

    await page.reload()
    await page.locator('.chat-prompts').waitFor()
    await page.locator('.chat-history-button').click()
    await page.locator('.chat-history-row').first().waitFor()
    assert.deepEqual(await page.locator('.chat-history-title').allInnerTexts(), ['What is a turn that is lo...'])
    assert.deepEqual(await page.locator('.chat-history-model').allInnerTexts(), [SHORT])
    await page.locator('.chat-history-row .q-item__section--main').first().click()
    await page.locator('.chat-entry-assistant').waitFor()
    assert.deepEqual(await questions(page), [question])
    assert.deepEqual((await answers(page)).map((a) => a.trim()), ['Hello world!'])
  })
})

// Sends a question to the endless model with the chunks held; shows the first piece and
// answers the stream's invoke frame.
async function startEndless(view, text) {
  const { page, frames } = view
  const n = frames.invokes('llama_stream').length + 1
  await page.evaluate(() => window.__ipc.hold())
  await ask(page, text)
  const stream = await frames.waitInvoke('llama_stream', n)
  await page.waitForFunction(() => window.__ipc.held.length >= 3)
  await page.evaluate(() => window.__ipc.release(1))
  await page.locator('.chat-waiting').waitFor({ state: 'detached' })
  return stream
}

test('Stop aborts at the next piece, which is still shown; Retry replaces the answer', async () => {
  await withChat({ model: ENDLESS }, async (view) => {
    const { page, frames } = view
    const stream = await startEndless(view, 'Go on')
    await page.locator('.chat-stop').click()
    await page.locator('.chat-send').waitFor()
    await page.evaluate(() => window.__ipc.release())
    const abort = await frames.waitInvoke('plugin:event|emit')
    assert.deepEqual(abort.args, { event: 'abort-fetch-stream', payload: { id: stream.args.id } })
    // The aborted generation ends with its last chunk.
    await frames.waitReply(stream.id)
    const stopped = (await answers(page))[0].trim()
    assert.match(stopped, /^Hello world/)
    assert.ok(stopped.length < 200, stopped)

    await page.locator('.chat-retry').click()
    const retry = await frames.waitInvoke('llama_stream', 2)
    assert.deepEqual(retry.args.args.messages, [{ role: 'user', content: 'Go on' }])
    await page.locator('.chat-stop').click()
    await frames.waitReply(retry.id)
    assert.equal(await page.locator('.chat-entry-assistant').count(), 1)
  })
})

test('Stop then New chat while the old stream still runs leaves the new chat untouched', async () => {
  await withChat({ model: ENDLESS }, async (view) => {
    const { page, frames } = view
    const stream = await startEndless(view, 'Old question')
    await page.locator('.chat-stop').click()
    await page.locator('.chat-new').click()
    await page.locator('.chat-prompts').waitFor()
    await page.evaluate(() => window.__ipc.release())
    await frames.waitReply(stream.id)
    assert.equal(await page.locator('.chat-entry').count(), 0)
    assert.equal(await page.locator('.chat-prompts').count(), 1)
    // The old chat was stored with its own pieces.
    const saves = frames.invokes('update_chat')
    assert.ok(saves.length >= 1)
    for (const save of saves) assert.equal(save.args.id, frames.invokes('update_chat')[0].args.id)
    const stored = JSON.parse(saves.at(-1).args.form.messages)
    assert.equal(stored[0].content, 'Old question')
  })
})

test('history search and delete with Cancel and Confirm', async () => {
  await withChat({ model: SHORT }, async (view) => {
    const { page } = view
    const chats = [
      ['Delete me, a chat about apples', 'qwen:7b'],
      ['A chat about pears', 'llama3:8b-instruct'],
    ]
    for (const [content, model] of chats) {
      await page.evaluate(
        ([text, id]) =>
          window.__ipc.call('create_chat', {
            form: { id: 0, model: id, shared: false, marked: false, messages: JSON.stringify([{ role: 'user', content: text }]), title: text.slice(0, 25), create_time: 1, update_time: Date.now(), status: 1 },
          }),
        [content, model],
      )
    }
    await page.locator('.chat-history-button').click()
    await page.locator('.chat-history-row').nth(1).waitFor()
    const search = page.locator('.chat-history-search input')
    await search.fill('QWEN')
    await search.press('Enter')
    await page.waitForFunction(() => document.querySelectorAll('.chat-history-row').length === 1)
    assert.deepEqual(await page.locator('.chat-history-title').allInnerTexts(), ['Delete me, a chat about a'])
    await page.locator('.chat-history-clear').click()
    await page.waitForFunction(() => document.querySelectorAll('.chat-history-row').length >= 2)
    const before = await page.locator('.chat-history-row').count()

    const row = page.locator('.chat-history-row', { hasText: 'Delete me' })
    await row.locator('.chat-history-delete').click()
    await page.getByText('Are you sure you want to delete this?').waitFor()
    await page.locator('.chat-history-cancel').click()
    await page.locator('.chat-history-confirm').waitFor({ state: 'detached' })
    assert.equal(await page.locator('.chat-history-row').count(), before)
    await row.locator('.chat-history-delete').click()
    await page.locator('.chat-history-confirm-delete').click()
    await page.waitForFunction((n) => document.querySelectorAll('.chat-history-row').length === n - 1, before)
    assert.equal(await page.locator('.chat-history-row', { hasText: 'Delete me' }).count(), 0)
  })
})

test('a missing model opens the download dialog, whose bar follows the progress and closes at 100 %', async () => {
  await withChat({ model: SHORT }, async ({ page }) => {
    await script(page, 'download_model', { defer: true })
    await page.locator('.chat-model-button').click()
    await page.locator('.chat-model-entry', { hasText: 'Qwen 2.5' }).click()
    await page.locator('.chat-model-tag', { hasText: 'qwen2.5:1.5b' }).click()
    await page.locator('.chat-download-dialog').waitFor()
    assert.equal(await page.locator('.chat-download-model').innerText(), 'qwen2.5:1.5b')
    assert.equal((await page.locator('.chat-model-button').innerText()).trim(), 'qwen2.5:1.5b')
    assert.equal(await page.evaluate(() => localStorage.getItem('currentModel')), 'qwen2.5:1.5b')
    const [download] = await sentOf(page, 'download_model')
    assert.deepEqual(download.args, { id: 'qwen2.5:1.5b', args: { model: 'qwen2.5', tag: '1.5b', messages: [] } })
    assert.equal(await page.locator('.chat-download-bar').count(), 0)
    assert.equal(await page.locator('.chat-download-close').count(), 0)

    const progress = (completed, total, id = 'qwen2.5:1.5b') =>
      page.evaluate((payload) => window.__ipc.inject(payload), { id, data: JSON.stringify({ total, completed }), done: false, status: 200 })
    await progress(500, 10_000, 'another-download') // not this dialog's
    await progress(1234, 10_000)
    await page.locator('.chat-download-bar').waitFor()
    assert.equal(await page.locator('.chat-download-percent').innerText(), '12.34%')
    assert.equal(await page.locator('.chat-download-bar').getAttribute('aria-valuenow'), '0.1234')
    await page.screenshot({ path: screenshot('download-dialog') })
    await progress(10_000, 10_000)
    await page.locator('.chat-download-dialog').waitFor({ state: 'detached' })
    await page.evaluate(() => window.__ipc.inject({ id: 'qwen2.5:1.5b', data: '', done: true, status: 200 }))
    await page.evaluate(() => window.__ipc.answer('download_model', true, ''))

    // A download that ends short leaves the dialog open with a close control.
    await ask(page, 'hello')
    await page.locator('.chat-download-dialog').waitFor()
    await progress(10, 10_000)
    await page.evaluate(() => window.__ipc.inject({ id: 'qwen2.5:1.5b', data: '', done: true, status: 200 }))
    await page.locator('.chat-download-close').click()
    await page.locator('.chat-download-dialog').waitFor({ state: 'detached' })
    assert.equal(await page.locator('.chat-input textarea').inputValue(), 'hello')
  })
})
