// The chat page in Chromium against `karvelo --headless` with tiny generated models
// installed: the empty page, a streamed turn, stop, retry and new chat, a question asked
// again after a stop before the first piece, the history and the download dialog. The page's
// event frames can be held back (ipcShim.js) so a test sees each step of a stream. The download
// dialog's test answers download_model in the shim and injects chosen progress, to pin the
// bar's figures and a download that ends short (chatDownload.test.js downloads for real).
// Every page must send nothing off its own origin.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { rmSync } from 'node:fs'
import { join } from 'node:path'
import { shootBothThemes, useKarveloAndBrowser } from './harness.js'
import { ENDLESS_ANSWER, SHORT_ANSWER, installModel } from './fixtureModels.js'
import { answers, ask, chatPage, questions, script, sentOf, storeChat, waitAnswered } from './chatPage.js'

// One page for the whole file, each test starting from a new chat with its model chosen in
// the menu.
let SHORT
let ENDLESS
let GONE // installed, then its model file removed
let view
const session = useKarveloAndBrowser(async (started) => {
  SHORT = installModel(started.server, 'short', SHORT_ANSWER)
  ENDLESS = installModel(started.server, 'endless', ENDLESS_ANSWER)
  GONE = installModel(started.server, 'gone', SHORT_ANSWER)
  rmSync(join(started.server.dataDir, 'models', 'custom', 'gone', 'model.gguf'))
  view = await chatPage(started)
})

async function chooseModel(page, model) {
  await page.locator('.chat-model-button').click()
  if (model.startsWith('custom:')) {
    await page.locator('.chat-model-custom').click()
    await page.locator('.chat-model-tag', { hasText: model }).click()
  } else {
    const [name, tag] = model.split(':')
    await page.locator('.chat-model-entry').filter({ hasText: new RegExp(`^${name}`, 'i') }).first().click()
    await page.locator('.chat-model-tag', { hasText: `${name}:${tag}` }).click()
  }
  await page.locator('.chat-model-button', { hasText: model }).waitFor()
}

// Runs `body` on the shared page in a new chat with `model`, then checks that nothing went
// wrong on the page meanwhile.
async function withChat(model, body) {
  const { page } = view
  const errors = view.consoleErrors.length
  const problems = view.problems.length
  if ((await page.locator('.chat-model-button').innerText()).trim() !== model) await chooseModel(page, model)
  if (await page.locator('.chat-history-search').isVisible()) await page.locator('.chat-history-button').click()
  await page.locator('.chat-history-search').waitFor({ state: 'hidden' })
  await page.locator('.chat-new').click()
  await page.locator('.chat-prompts').waitFor()
  await body(view)
  assert.deepEqual(view.consoleErrors.slice(errors), [])
  assert.deepEqual(view.problems.slice(problems), [])
}

// The n-th invoke of `cmd` from now on.
const nextInvoke = (frames, cmd) => {
  const base = frames.invokes(cmd).length
  return (n = 1) => frames.waitInvoke(cmd, base + n)
}

test('the empty page: the model button, the four sample prompts, "Use this Prompt"; the menu', async () => {
  const { page } = view
  assert.equal((await page.locator('.chat-model-button').innerText()).trim(), 'qwen:7b')
  await withChat('qwen:7b', async () => {
    assert.equal(await page.locator('.chat-prompts .q-carousel__slide, .chat-prompts .q-carousel__navigation-inner .q-btn').count() >= 1, true)
    assert.equal(await page.locator('.chat-prompts .q-carousel__navigation-inner .q-btn').count(), 4)
    assert.match(await page.locator('.chat-prompt-text').first().innerText(), /^Compose a blog post of 1500 words/)
    await page.locator('.chat-use-prompt').first().click()
    assert.match(await page.locator('.chat-input textarea').inputValue(), /^Compose a blog post/)
    assert.equal(await page.locator('.chat-input textarea').getAttribute('placeholder'), 'Please input your question here...')
  })
  await chooseModel(page, SHORT)
  assert.equal(await page.evaluate(() => localStorage.getItem('currentModel')), SHORT)
  assert.equal(await page.locator('.chat-download-dialog').count(), 0)
})

test('a turn: question, waiting bubble, streamed answer, done, retry; the chat reopens after a reload', async () => {
  await withChat(SHORT, async ({ page, frames }) => {
    const streamInvoke = nextInvoke(frames, 'llama_stream')
    const createInvoke = nextInvoke(frames, 'create_chat')
    await page.evaluate(() => window.__ipc.hold())
    const question = 'What is a turn that is longer than the title?'
    await ask(page, question)
    assert.deepEqual(await questions(page), [question])
    await page.locator('.chat-waiting').waitFor()
    await page.locator('.chat-stop-input').waitFor()
    const stream = await streamInvoke()
    assert.match(stream.args.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
    assert.deepEqual(stream.args.args, { model: 'custom', tag: 'short', messages: [{ role: 'user', content: question }] })
    await page.waitForFunction(() => window.__ipc.held.length >= 4) // three pieces and the end
    await page.evaluate(() => window.__ipc.release(1))
    await page.locator('.chat-waiting').waitFor({ state: 'detached' })
    await page.locator('.chat-entry-assistant .chat-answer', { hasText: 'Hello' }).waitFor()
    assert.equal((await answers(page))[0], 'Hello')
    await page.evaluate(() => window.__ipc.release())
    await waitAnswered(page)
    assert.deepEqual(await answers(page), ['Hello world!'])

    await page.locator('.chat-retry').click()
    await streamInvoke(2)
    await waitAnswered(page)
    assert.deepEqual(await answers(page), ['Hello world!'])
    // The title is the question's first 25 characters and "...".
    const create = await createInvoke()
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
    assert.deepEqual(await answers(page), ['Hello world!'])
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
  await withChat(ENDLESS, async (view) => {
    const { page, frames } = view
    const emitInvoke = nextInvoke(frames, 'plugin:event|emit')
    const streamInvoke = nextInvoke(frames, 'llama_stream')
    const stream = await startEndless(view, 'Go on')
    await page.locator('.chat-stop').click()
    await page.locator('.chat-send').waitFor()
    await page.evaluate(() => window.__ipc.release())
    const abort = await emitInvoke()
    assert.deepEqual(abort.args, { event: 'abort-fetch-stream', payload: { id: stream.args.id } })
    // The aborted generation ends with its last chunk.
    await frames.waitReply(stream.id)
    const stopped = (await answers(page))[0]
    assert.match(stopped, /^Hello world/)
    assert.ok(stopped.length < 200, stopped)

    await page.locator('.chat-retry').click()
    const retry = await streamInvoke(2)
    assert.deepEqual(retry.args.args.messages, [{ role: 'user', content: 'Go on' }])
    await page.locator('.chat-stop').click()
    await frames.waitReply(retry.id)
    assert.equal(await page.locator('.chat-entry-assistant').count(), 1)
  })
})

test('Stop then New chat while the old stream still runs leaves the new chat untouched', async () => {
  await withChat(ENDLESS, async (view) => {
    const { page, frames } = view
    const savesBefore = frames.invokes('update_chat').length
    const stream = await startEndless(view, 'Old question')
    await page.locator('.chat-stop').click()
    await page.locator('.chat-new').click()
    await page.locator('.chat-prompts').waitFor()
    await page.evaluate(() => window.__ipc.release())
    await frames.waitReply(stream.id)
    assert.equal(await page.locator('.chat-entry').count(), 0)
    assert.equal(await page.locator('.chat-prompts').count(), 1)
    // The old chat was stored with its own pieces.
    const saves = frames.invokes('update_chat').slice(savesBefore)
    assert.ok(saves.length >= 1)
    for (const save of saves) assert.equal(save.args.id, saves[0].args.id)
    const stored = JSON.parse(saves.at(-1).args.form.messages)
    assert.equal(stored[0].content, 'Old question')
  })
})

test('Stop while the model loads, then a second question: the stopped turn adds no answer', async () => {
  await withChat(SHORT, async ({ page, frames }) => {
    const streamInvoke = nextInvoke(frames, 'llama_stream')
    const createInvoke = nextInvoke(frames, 'create_chat')
    // Answered beside the socket, whose frames stay held behind the first stream's pieces.
    await script(page, 'model_info', { ok: true, value: { filename: 'model.gguf' } })
    await page.evaluate(() => window.__ipc.hold())
    await ask(page, 'First question')
    const first = await streamInvoke()
    await page.locator('.chat-stop-input').click()
    await page.locator('.chat-send').waitFor()
    await ask(page, 'Second question')
    const second = await streamInvoke(2)
    await page.evaluate(() => delete window.__ipc.scripted.model_info)
    assert.deepEqual(second.args.args.messages.map((m) => m.content), ['First question', 'Second question'])
    await page.evaluate(() => window.__ipc.release())
    await frames.waitReply(first.id)
    await frames.waitReply(second.id)
    await waitAnswered(page)
    assert.deepEqual(await questions(page), ['First question', 'Second question'])
    assert.deepEqual(await answers(page), ['Hello world!'])
    const create = await frames.waitReply((await createInvoke()).id)
    const stored = await page.evaluate((id) => window.__ipc.call('get_chat', { id }), create.value.data.id)
    assert.deepEqual(
      JSON.parse(stored.messages).map(({ role, content }) => [role, content]),
      [['user', 'First question'], ['user', 'Second question'], ['assistant', ' Hello world!']],
    )
    await shootBothThemes(page, 'chat-stopped-then-asked')
  })
})

test('a chat too long for the context, a model whose file is gone: a notice beside the turn, no answer stored', async () => {
  const rows = [
    // model, question, the back end's reason, the notice's title
    [SHORT, ' Hello'.repeat(9000), /^the prompt is too long, it has more tokens than n_len$/, "This chat no longer fits in the model's context: start a new chat, or shorten this one."],
    [GONE, 'hello', /\S/, 'The model could not answer this message.'],
  ]
  for (const [model, question, reason, title] of rows) {
    await withChat(model, async ({ page, frames }) => {
      const streamInvoke = nextInvoke(frames, 'llama_stream')
      const createInvoke = nextInvoke(frames, 'create_chat')
      const saveInvoke = nextInvoke(frames, 'update_chat')
      await ask(page, question)
      const reply = await frames.waitReply((await streamInvoke()).id)
      assert.equal(reply.ok, false)
      assert.match(reply.error, reason)
      await page.locator('.chat-turn-notice').waitFor()
      assert.equal(await page.locator('.chat-turn-notice-title').innerText(), title)
      assert.equal(await page.locator('.chat-turn-notice-reason').innerText(), reply.error)
      await page.locator('.chat-send').waitFor()
      assert.equal(await page.locator('.chat-entry-assistant').count(), 0)
      const create = await frames.waitReply((await createInvoke()).id)
      await frames.waitReply((await saveInvoke()).id)
      const stored = await page.evaluate((id) => window.__ipc.call('get_chat', { id }), create.value.data.id)
      assert.deepEqual(JSON.parse(stored.messages).map(({ role }) => role), ['user'])
      if (model === SHORT) await shootBothThemes(page, 'chat-turn-notice')
    })
  }
})

test('history search and delete with Cancel and Confirm', async () => {
  await withChat(SHORT, async (view) => {
    const { page } = view
    const chats = [
      ['Delete me, a chat about apples', 'qwen:7b'],
      ['A chat about pears', 'llama3:8b-instruct'],
    ]
    for (const [content, model] of chats) await storeChat(page, model, [{ role: 'user', content }])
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
  await withChat(SHORT, async ({ page }) => {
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
