// The argument objects that the command wrappers, the window calls and the app calls send,
// through the page's own channel over a fake desktop handler.
import { test } from 'node:test'
import assert from 'node:assert/strict'

// The fake back end answers every frame at once; a model command without "tag" is refused
// as the command dispatch refuses a missing argument.
const frames = []
globalThis.webkit = {
  messageHandlers: {
    ipc: {
      async postMessage(frame) {
        frames.push(frame)
        // The updater reports its progress to the channel it was given before it answers.
        if (frame.cmd === 'plugin:updater|download_and_install') {
          for (const payload of [{ event: 'Started', data: { contentLength: 10 } }, { event: 'Progress', data: { chunkLength: 10 } }, { event: 'Finished' }]) {
            globalThis.__KARVELO_IPC__.receive({ kind: 'event', handler: frame.args.onEvent, event: 'karvelo://updater-progress', id: 0, payload })
          }
        }
        if (frame.args?.args && !('tag' in frame.args.args)) {
          return { kind: 'reply', id: frame.id, ok: false, error: `invalid args \`tag\` for command \`${frame.cmd}\`: missing field \`tag\`` }
        }
        return { kind: 'reply', id: frame.id, ok: true, value: frame.cmd === 'model_info' ? null : 'answer' }
      },
    },
  },
}
const models = await import('../../src/shared/format.js')
const chats = await import('../../src/shared/chatCommands.js')
const { mainWindow, getName, getVersion, downloadAndInstall, writeTextFile } = await import('../../src/bridge/index.js')

const sent = async (call) => {
  frames.length = 0
  await call()
  assert.equal(frames.length, 1)
  return [frames[0].cmd, frames[0].args]
}

test('model, hub and clipboard wrappers send their argument objects', async () => {
  const cases = [
    [() => models.getModelInfo('qwen2.5:1.5b'), 'model_info', { args: { model: 'qwen2.5', tag: '1.5b', messages: [] } }],
    [() => models.getModelInfo('a:b:c'), 'model_info', { args: { model: 'a', tag: 'b', messages: [] } }],
    [() => models.deleteLocalModel('custom:My Model'), 'delete_model', { model: 'custom', tag: 'My Model' }],
    [() => models.listLocalModels(), 'model_list', {}],
    [() => models.listCustomModelNames(), 'list_custom_model_info', {}],
    [() => models.searchModelRepo('qwen gguf', 'huggingface'), 'search_model_repo', { keyword: 'qwen gguf', from: 'huggingface' }],
    [() => models.searchModelFiles('Qwen/Qwen2-GGUF', 'modelscope'), 'search_model_files', { repoId: 'Qwen/Qwen2-GGUF', from: 'modelscope' }],
    [() => models.writeClipboardText('hi'), 'plugin:clipboard-manager|write_text', { text: 'hi' }],
    [() => models.writeClipboardText('hi', { label: 'chat' }), 'plugin:clipboard-manager|write_text', { label: 'chat', text: 'hi' }],
  ]
  for (const [call, cmd, args] of cases) assert.deepEqual(await sent(call), [cmd, args], cmd)
  assert.equal(await models.getModelInfo('qwen:7b'), null)
  assert.equal(await models.writeClipboardText('x'), undefined)
})

test('an id without ":" goes out without "tag" and the refusal rejects the call', async () => {
  await assert.rejects(models.getModelInfo('qwen'), (err) => err === 'invalid args `tag` for command `model_info`: missing field `tag`')
  assert.deepEqual(frames.at(-1).args, { args: { model: 'qwen', messages: [] } })
  frames.length = 0
  await models.deleteLocalModel('qwen')
  assert.deepEqual(frames[0].args, { model: 'qwen' })
})

test('a new chat is stored with its form and a title cut after 25 code units', async (t) => {
  t.mock.method(Date, 'now', () => 1700000000123)
  const messages = [{ role: 'user', content: 'What is the capital of France?', parsedContent: 'x' }]
  const [cmd, args] = await sent(() => chats.createChat({ model: 'qwen:7b', messages }))
  assert.equal(cmd, 'create_chat')
  assert.deepEqual(args, {
    form: {
      id: 0,
      model: 'qwen:7b',
      shared: false,
      marked: false,
      messages: JSON.stringify(messages),
      title: 'What is the capital of Fr...',
      create_time: 1700000000123,
      update_time: 1700000000123,
      status: 1,
    },
  })
  assert.deepEqual(Object.keys(args.form), ['id', 'model', 'shared', 'marked', 'messages', 'title', 'create_time', 'update_time', 'status'])
  const [, withPlugin] = await sent(() => chats.createChat({ model: 'm:t', messages, plugin: 'code' }))
  assert.deepEqual(Object.keys(withPlugin.form).slice(0, 3), ['id', 'model', 'plugin'])
})

test('titles: 25 code units stay, longer ones are cut before a split surrogate pair', () => {
  const cases = [
    ['a'.repeat(25), 'a'.repeat(25)],
    ['a'.repeat(26), `${'a'.repeat(25)}...`],
    [`${'a'.repeat(24)}😀b`, `${'a'.repeat(24)}...`],
    [`${'a'.repeat(23)}😀b`, `${'a'.repeat(23)}😀...`],
    ['', ''],
  ]
  for (const [content, title] of cases) assert.equal(chats.chatTitle([{ content }]), title, content)
})

test('the other chat wrappers send their argument objects', async (t) => {
  t.mock.method(Date, 'now', () => 42)
  const chat = { id: 7, title: 't', model: 'qwen:7b', shared: false, marked: false, messages: [{ role: 'user', content: 'q' }], create_time: 1, update_time: 2, status: 1 }
  const cases = [
    [() => chats.updateChat(chat), 'update_chat', { id: 7, form: { ...chat, messages: '[{"role":"user","content":"q"}]', update_time: 42 } }],
    [() => chats.deleteChat(chat), 'delete_chat', { id: 7 }],
    [() => chats.getChat(chat), 'get_chat', { id: 7 }],
    [() => chats.listChats({ current: 1, pageSize: 999999, keyword: 'abc' }), 'list_chats', { params: { page: 1, size: 999999, keyword: 'abc' } }],
    [() => chats.crawlUrl('https://example.org/a'), 'crawl_url', { url: 'https://example.org/a' }],
  ]
  for (const [call, cmd, args] of cases) assert.deepEqual(await sent(call), [cmd, args], cmd)
})

test('window and app calls', async () => {
  const cases = [
    [mainWindow.show, 'plugin:window|show'],
    [mainWindow.minimize, 'plugin:window|minimize'],
    [mainWindow.toggleMaximize, 'plugin:window|toggle_maximize'],
    [mainWindow.close, 'plugin:window|close'],
    [mainWindow.startDragging, 'plugin:window|start_dragging'],
    [mainWindow.internalToggleMaximize, 'plugin:window|internal_toggle_maximize'],
  ]
  for (const [call, cmd] of cases) assert.deepEqual(await sent(call), [cmd, { label: 'main' }])
  assert.deepEqual(await sent(getName), ['plugin:app|name', {}])
  assert.deepEqual(await sent(getVersion), ['plugin:app|version', {}])
})

test('a file write goes out as the header object with the bytes\' Base64 as "body"; update progress reaches its channel', async () => {
  frames.length = 0
  await writeTextFile('/home/u/a b.md', 'caf\u00e9')
  assert.deepEqual(frames[0], {
    kind: 'invoke',
    id: frames[0].id,
    cmd: 'plugin:fs|write_text_file',
    headers: { path: '%2Fhome%2Fu%2Fa%20b.md', options: '{}' },
    body: Buffer.from([99, 97, 102, 0xc3, 0xa9]).toString('base64'),
  })
  const seen = []
  await downloadAndInstall(3, (event) => seen.push(event.event))
  const sentFrame = frames.at(-1)
  assert.equal(typeof sentFrame.args.onEvent, 'number')
  assert.deepEqual(sentFrame.args, { onEvent: sentFrame.args.onEvent, rid: 3 })
  assert.deepEqual(seen, ['Started', 'Progress', 'Finished'])
})
