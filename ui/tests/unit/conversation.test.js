// The chat turn against a scripted back end: what a send and a retry request, how chunks
// build the answer, and that a turn only ever touches its own conversation.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { createConversation } from '../../src/chat/conversation.js'
import { tick } from './fakes.js'

const copy = (value) => JSON.parse(JSON.stringify(value))

// A back end whose streams the test drives chunk by chunk. Listeners that have been
// removed get nothing more, as with the shell.
function scripted({ installed = true, createFails = false } = {}) {
  const log = { creates: [], saves: [], streams: [], emitted: [], missing: [] }
  const listeners = new Set()
  let nextChatId = 1
  let nextStream = 1
  const deps = {
    getModelInfo: async () => (installed ? { filename: 'model.gguf' } : null),
    crawlUrl: async () => '<p>page</p>',
    htmlToText: () => 'PAGE TEXT',
    createChat: async ({ model, messages }) => {
      log.creates.push({ model, messages: copy(messages) })
      if (createFails) throw 'database is locked'
      return { kind: 'success', message: 'Created chat successfully!', data: { id: nextChatId++, title: 't', model, messages: JSON.stringify(messages) } }
    },
    updateChat: async (chat) => log.saves.push({ id: chat.id, messages: copy(chat.messages) }),
    llamaStream: (args) =>
      new Promise((resolve, reject) => log.streams.push({ args: copy(args), resolve, reject })),
    listen: async (event, handler) => {
      assert.equal(event, 'fetch-stream-chunk')
      listeners.add(handler)
      return async () => listeners.delete(handler)
    },
    emit: async (event, payload) => log.emitted.push([event, payload]),
    newStreamId: () => `stream-${nextStream++}`,
    modelMissing: (model) => log.missing.push(model),
    afterRender: () => {},
    scrollToBottom: () => {},
  }
  const chunk = (id, data, done = false, status = 200) => {
    for (const handler of [...listeners]) handler({ payload: { id, data, done, status } })
  }
  // Ends stream n (from 1) as the back end does: the last chunk, then the call settles.
  const finish = async (n) => {
    const stream = log.streams[n - 1]
    chunk(stream.args.id, '', true)
    stream.resolve('')
    await tick()
  }
  return { deps, log, chunk, finish, listeners }
}

async function send(chat, text) {
  chat.state.inputMessage = text
  await chat.sendMessage({ preventDefault() {} })
  await tick()
}

const texts = (chat) => chat.state.conversation.messages.map((m) => `${m.role}:${m.content}`)

test('a turn: question, waiting, streamed answer, done, saved', async () => {
  const back = scripted()
  const chat = createConversation(back.deps, 'custom:tiny')
  await send(chat, 'Hello https://example.com/x there')
  assert.deepEqual(back.log.creates[0].messages, [
    { role: 'user', content: 'Hello https://example.com/x there', parsedContent: 'Hello PAGE TEXT there' },
  ])
  assert.equal(chat.state.conversation.chat.id, 1)
  assert.deepEqual([chat.state.typing, chat.state.receiving, chat.state.inputMessage], [true, true, null])
  const [{ args }] = back.log.streams
  assert.deepEqual(args, {
    id: 'stream-1',
    args: { model: 'custom', tag: 'tiny', messages: [{ role: 'user', content: 'Hello PAGE TEXT there' }] },
  })
  back.chunk('other-stream', 'not ours')
  back.chunk('stream-1', '<think>')
  assert.equal(chat.state.receiving, false)
  back.chunk('stream-1', 'hm</think>Hi')
  back.chunk('stream-1', ' there')
  await back.finish(1)
  assert.deepEqual(texts(chat), ['user:Hello https://example.com/x there', 'assistant:```R1-Thinking-Process\nhm\n```\nHi there'])
  assert.deepEqual([chat.state.typing, chat.state.receiving], [false, false])
  assert.equal(back.log.saves.length, 1)
  assert.equal(back.log.saves[0].id, 1)
  assert.equal(back.log.saves[0].messages.length, 2)
  assert.equal(back.listeners.size, 0)

  // The next turn sends the answer without its thinking block, and stores no new chat.
  await send(chat, 'More')
  assert.equal(back.log.creates.length, 1)
  assert.deepEqual(back.log.streams[1].args.args.messages.map((m) => m.content), ['Hello PAGE TEXT there', '\nHi there', 'More'])
})

test('blank input, a missing model and a second press while a turn runs start nothing', async () => {
  const missing = scripted({ installed: false })
  const chat = createConversation(missing.deps)
  assert.equal(chat.state.conversation.chat.model, 'qwen:7b')
  await send(chat, ' \n ')
  assert.equal(chat.state.inputMessage, null)
  await send(chat, 'question')
  assert.deepEqual(missing.log.missing, ['qwen:7b'])
  assert.deepEqual([texts(chat), chat.state.inputMessage], [[], 'question'])

  const back = scripted()
  const other = createConversation(back.deps, 'a:b')
  other.state.inputMessage = 'one'
  const first = other.sendMessage()
  const second = other.sendMessage()
  await Promise.all([first, second])
  await tick()
  assert.equal(back.log.streams.length, 1)
  other.state.inputMessage = 'typed while streaming'
  await other.sendMessage()
  assert.equal(other.state.inputMessage, 'typed while streaming')
  assert.equal(back.log.streams.length, 1)
})

test('a failed create_chat, or a stream that settles without its last chunk, ends the turn', async (t) => {
  t.mock.method(console, 'error', () => {})
  const failing = scripted({ createFails: true })
  const chat = createConversation(failing.deps, 'a:b')
  await send(chat, 'q')
  assert.deepEqual([chat.state.typing, chat.state.receiving, failing.log.streams.length], [false, false, 0])
  assert.deepEqual(texts(chat), ['user:q'])

  const back = scripted()
  const other = createConversation(back.deps, 'a:b')
  await send(other, 'q')
  back.chunk('stream-1', 'partial')
  back.log.streams[0].reject('Command llama_stream not found')
  await tick()
  assert.deepEqual([other.state.typing, other.state.receiving], [false, false])
  assert.deepEqual(back.log.saves.at(-1).messages.map((m) => m.content), ['q', 'partial'])
  assert.equal(back.listeners.size, 0)
})

test('a generation that fails leaves its reason beside the turn, never in the stored answer', async () => {
  const rows = [
    // reason, chunks before the end, tooLong
    ['the prompt is too long, it has more tokens than n_len', [], true],
    ['Model not found', [], false],
    ['the reply filled the context of 8192 tokens', [' cut'], true],
  ]
  for (const [reason, pieces, tooLong] of rows) {
    const back = scripted()
    const chat = createConversation(back.deps, 'a:b')
    await send(chat, 'q')
    for (const piece of pieces) back.chunk('stream-1', piece)
    back.chunk('stream-1', '', true)
    back.log.streams[0].reject(reason)
    await tick()
    assert.deepEqual(chat.state.conversation.notice, { reason, tooLong, webPage: false }, reason)
    const stored = pieces.length === 0 ? ['user:q'] : ['user:q', `assistant:${pieces.join('')}`]
    assert.deepEqual(texts(chat), stored, reason)
    assert.deepEqual(back.log.saves.at(-1).messages.map((m) => `${m.role}:${m.content}`), stored, reason)
    assert.equal(chat.state.typing, false)

    // The next question starts without the notice.
    await send(chat, 'again')
    assert.equal(chat.state.conversation.notice, null, reason)
    await back.finish(2)
    assert.equal(chat.state.conversation.notice, null, reason)
  }
})

test('a prompt made too long by a fetched page says so; a long chat with a small page does not', async () => {
  const rows = [
    // earlier questions, the fetched page's text, reason, webPage
    [[], 'x'.repeat(5000), 'the prompt is too long, it has more tokens than n_len', true],
    [[], 'x'.repeat(5000), 'the reply filled the context of 8192 tokens', false],
    [[], 'x'.repeat(5000), 'Model not found', false],
    [['y'.repeat(6000)], 'x'.repeat(5000), 'the prompt is too long, it has more tokens than n_len', false],
  ]
  for (const [earlier, page, reason, webPage] of rows) {
    const back = scripted()
    back.deps.htmlToText = () => page
    const chat = createConversation(back.deps, 'a:b')
    for (const question of earlier) {
      await send(chat, question)
      await back.finish(back.log.streams.length)
    }
    await send(chat, 'Sum up https://example.com/x please')
    back.log.streams.at(-1).reject(reason)
    await tick()
    assert.equal(chat.state.conversation.notice.webPage, webPage, `${earlier.length} ${reason}`)
  }
})

test('stop aborts at the next chunk, which is still shown; retry replaces the answer', async () => {
  const back = scripted()
  const chat = createConversation(back.deps, 'a:b')
  await send(chat, 'q')
  back.chunk('stream-1', 'A')
  chat.stopChat()
  assert.equal(chat.state.typing, false)
  back.chunk('stream-1', 'B')
  assert.deepEqual(back.log.emitted, [['abort-fetch-stream', { id: 'stream-1' }]])
  assert.deepEqual(back.log.saves.at(-1).messages.map((m) => m.content), ['q', 'A'])
  assert.deepEqual(texts(chat), ['user:q', 'assistant:AB'])

  await chat.reChat()
  assert.deepEqual(texts(chat), ['user:q'])
  // A late piece of the stopped stream reaches neither the list nor the new answer.
  back.chunk('stream-1', 'late')
  back.chunk('stream-2', 'new')
  await back.finish(1)
  assert.equal(chat.state.typing, true, 'the old stream ending does not end the new turn')
  await back.finish(2)
  assert.deepEqual(texts(chat), ['user:q', 'assistant:new'])
  assert.deepEqual(back.log.saves.at(-1).messages.map((m) => m.content), ['q', 'new'])
})

test('stop then new chat while the old stream runs leaves the new chat untouched', async () => {
  const back = scripted()
  const chat = createConversation(back.deps, 'a:b')
  await send(chat, 'old question')
  chat.stopChat() // before the first piece: the waiting bubble would stay
  chat.clearHistory()
  assert.deepEqual([chat.state.typing, chat.state.receiving, texts(chat)], [false, false, []])
  assert.deepEqual(chat.state.conversation.chat, { id: null, title: null, model: 'a:b' })
  await send(chat, 'new question')
  const savesBefore = back.log.saves.length
  back.chunk('stream-1', 'old piece')
  await back.finish(1)
  assert.deepEqual(texts(chat), ['user:new question'])
  assert.deepEqual([chat.state.typing, chat.state.receiving], [true, true])
  // The old stream saved only its own chat.
  for (const save of back.log.saves.slice(savesBefore)) assert.equal(save.id, 1)
  back.chunk('stream-2', 'fresh')
  await back.finish(2)
  assert.deepEqual(texts(chat), ['user:new question', 'assistant:fresh'])
  assert.equal(back.log.saves.at(-1).id, 2)
})

test('a stopped stream whose conversation moved on (a new question, an edit) adds no answer', async () => {
  const back = scripted()
  const chat = createConversation(back.deps, 'a:b')
  await send(chat, 'q1')
  chat.stopChat() // before the first piece
  await send(chat, 'q2')
  back.chunk('stream-1', 'stray')
  assert.deepEqual(back.log.emitted, [['abort-fetch-stream', { id: 'stream-1' }]])
  await back.finish(1)
  assert.deepEqual([texts(chat), chat.state.typing, chat.state.receiving], [['user:q1', 'user:q2'], true, true])
  back.chunk('stream-2', 'answer')
  await back.finish(2)
  assert.deepEqual(texts(chat), ['user:q1', 'user:q2', 'assistant:answer'])
  assert.deepEqual(back.log.saves.at(-1).messages.map((m) => m.content), ['q1', 'q2', 'answer'])

  await send(chat, 'q3')
  chat.stopChat()
  chat.editMessage() // takes back 'q3', left without its answer
  const saves = back.log.saves.length
  back.chunk('stream-3', 'stray')
  await back.finish(3)
  assert.deepEqual(texts(chat), ['user:q1', 'user:q2', 'assistant:answer'])
  assert.equal(back.log.saves.length, saves, 'an edit is not saved by the stream it left behind')
})

test('edit takes the question back; an empty generation adds no answer; a bad first chunk opens the bubble', async (t) => {
  t.mock.method(console, 'error', () => {})
  const back = scripted()
  const chat = createConversation(back.deps, 'a:b')
  await send(chat, 'q1')
  await back.finish(1)
  assert.deepEqual(texts(chat), ['user:q1'])
  assert.deepEqual(back.log.saves.at(-1).messages.map((m) => m.content), ['q1'])
  await send(chat, 'q2')
  back.chunk('stream-2', 'oops', false, 500)
  assert.deepEqual(texts(chat), ['user:q1', 'user:q2', 'assistant:'])
  back.chunk('stream-2', 'fine')
  await back.finish(2)
  chat.editMessage()
  assert.deepEqual([texts(chat), chat.state.inputMessage], [['user:q1'], 'q2'])
})

test('an opened stored chat takes the place of the open one; a model id with two colons', async (t) => {
  t.mock.method(console, 'error', () => {})
  const back = scripted()
  const chat = createConversation(back.deps, 'a:b:c')
  chat.openStoredChat({ id: 9, title: 'T', model: 'x:y:z', messages: JSON.stringify([{ role: 'user', content: 'stored' }, { role: 'assistant', content: 'A' }]) })
  assert.deepEqual(texts(chat), ['user:stored', 'assistant:A'])
  await chat.reChat()
  assert.deepEqual(back.log.streams[0].args.args, { model: 'x', tag: 'y', messages: [{ role: 'user', content: 'stored' }] })
  chat.openStoredChat({ id: 10, model: 'm:t', messages: 'not json' })
  assert.deepEqual(texts(chat), [])
})

test('a question left without its answer is asked again by retry, or taken back alone by edit', async () => {
  const back = scripted()
  const chat = createConversation(back.deps, 'a:b')
  await send(chat, 'q1')
  back.chunk('stream-1', 'A1')
  await back.finish(1)
  await send(chat, 'q2')
  back.chunk('stream-2', '', true)
  back.log.streams[1].reject('the prompt is too long, it has more tokens than n_len')
  await tick()
  assert.deepEqual(texts(chat), ['user:q1', 'assistant:A1', 'user:q2'])

  await chat.reChat()
  assert.deepEqual(back.log.streams[2].args.args.messages.map((m) => m.content), ['q1', 'A1', 'q2'])
  assert.equal(chat.state.conversation.notice, null)
  back.chunk('stream-3', '', true)
  back.log.streams[2].reject('Model not found')
  await tick()

  chat.editMessage()
  assert.deepEqual([texts(chat), chat.state.inputMessage, chat.state.conversation.notice], [['user:q1', 'assistant:A1'], 'q2', null])
})

test('once the open chat is deleted its next turn stores a new chat; a store that keeps nothing says why', async (t) => {
  t.mock.method(console, 'error', () => {})
  const back = scripted()
  const refusals = []
  back.deps.storeFailed = (reason) => refusals.push(reason)
  const chat = createConversation(back.deps, 'a:b')
  await send(chat, 'q1')
  await back.finish(1)
  chat.chatDeleted(2) // another chat
  assert.equal(chat.state.conversation.chat.id, 1)
  chat.chatDeleted('1')
  await send(chat, 'q2')
  assert.deepEqual(back.log.creates.at(-1).messages.map((m) => m.content), ['q1', 'q2'])
  assert.equal(chat.state.conversation.chat.id, 2)

  back.deps.updateChat = async () => ({ code: 'error', msg: 'Failed to update: Cannot find chat' })
  await back.finish(2)
  back.deps.createChat = async () => {
    throw 'database is locked'
  }
  chat.clearHistory()
  await send(chat, 'q3')
  assert.deepEqual(refusals, ['Failed to update: Cannot find chat', 'database is locked'])
})
