// The code interpreter's folder and files where the web view has no file-system access
// interface: the shell's open dialog picks them, the shell's fs plugin serves the worker's file
// operations inside the granted folder only, and a page with no way to either tells the user.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { browserAccess, entryPath, folderAccessFor, serveFolderCall, shellAccess } from '../../src/codeInterpreter/folderAccess.js'
import { createPythonBridge } from '../../src/codeInterpreter/pythonBridge.js'
import { createCodeInterpreter } from '../../src/codeInterpreter/codeInterpreter.js'
import { createChatRuns } from '../../src/codeInterpreter/chatRuns.js'

// The shell's plugins as the page calls them; `answers` are the open dialog's, in turn.
function fakePlugins(answers = []) {
  const calls = []
  const call = (name, value) => (...args) => (calls.push([name, ...args]), Promise.resolve(typeof value === 'function' ? value(...args) : value))
  return {
    calls,
    openDialog: call('openDialog', () => answers.shift() ?? null),
    readDir: call('readDir', [{ name: 'a.csv', isDirectory: false, isFile: true, isSymlink: false }]),
    stat: call('stat', { isFile: true, isDirectory: false, size: 3, mtime: 1700000000000, ino: 9 }),
    readFileRange: call('readFileRange', (path, offset, length) => ({ bytes: new TextEncoder().encode(`${path}@${offset}+${length}`), size: 99 })),
    writeFile: call('writeFile', null),
    writeFileRange: call('writeFileRange', (path, bytes, offset) => offset + bytes.length),
    mkdir: call('mkdir', null),
    remove: call('remove', null),
  }
}

test('the access follows what the web view offers: its own pickers first, else the shell, else none', async () => {
  const handle = { queryPermission: async () => 'granted' }
  const ipc = { webkit: { messageHandlers: { ipc: {} } } }
  const browser = folderAccessFor({ ...ipc, showDirectoryPicker: async () => handle })
  assert.equal(await browser.pickFolder(() => {}), handle)
  assert.notEqual(folderAccessFor(ipc), null)
  assert.equal(folderAccessFor({}), null)
  // The browser's refused permission leaves the handle picked and fails with the known text.
  const picked = []
  const refused = browserAccess({ showDirectoryPicker: async () => ({ requestPermission: async () => 'denied' }) })
  await assert.rejects(refused.pickFolder((h) => picked.push(h)), /Unable to read and write directory/)
  assert.equal(picked.length, 1)
})

test('the shell picks a folder and files through its open dialog', async () => {
  const plugins = fakePlugins(['/home/u/work/', null, ['/home/u/a.csv', '/home/u/b.txt'], '/home/u/one.md', null])
  const access = shellAccess(plugins)
  const picked = []
  assert.deepEqual(await access.pickFolder((folder) => picked.push(folder)), { shellFolder: '/home/u/work' })
  assert.deepEqual(picked, [{ shellFolder: '/home/u/work' }])
  assert.equal(await access.pickFolder(() => assert.fail('cancelled')), null)
  const files = await access.pickFiles()
  assert.deepEqual(files.map((f) => f.name), ['a.csv', 'b.txt'])
  const range = await files[1].readRange(8, 4)
  assert.equal(new TextDecoder().decode(range.bytes), '/home/u/b.txt@8+4')
  assert.equal(range.size, 99)
  assert.deepEqual((await access.pickFiles()).map((f) => f.name), ['one.md'])
  assert.equal(await access.pickFiles(), null)
  const dialogs = plugins.calls.filter(([name]) => name === 'openDialog').map(([, options]) => options)
  assert.deepEqual(dialogs[0], { directory: true, recursive: true })
  assert.deepEqual(dialogs[2], { multiple: true, filters: [{ name: 'Files', extensions: ['*'] }] })
})

test('the worker reaches only entries inside a granted folder', async () => {
  const plugins = fakePlugins(['/srv/granted'])
  await shellAccess(plugins).pickFolder(() => {})
  assert.equal(entryPath('/srv/granted', []), '/srv/granted')
  assert.equal(entryPath('/srv/granted', ['sub', 'a b.txt']), '/srv/granted/sub/a b.txt')
  const refused = [
    ['/srv/other', ['a']],
    ['/srv', ['granted']],
    ['/srv/granted', ['..']],
    ['/srv/granted', ['sub', '.']],
    ['/srv/granted', ['']],
    ['/srv/granted', ['a/../../etc']],
    ['/srv/granted', ['a\0b']],
    ['/srv/granted', '../x'],
    ['/srv/granted', [7]],
  ]
  for (const [root, entry] of refused) assert.throws(() => entryPath(root, entry), /not a/, JSON.stringify([root, entry]))

  const root = '/srv/granted'
  assert.deepEqual(await serveFolderCall({ root, op: 'list', entry: [] }, plugins), [{ name: 'a.csv', isDirectory: false, isFile: true }])
  assert.deepEqual(await serveFolderCall({ root, op: 'stat', entry: ['a.csv'] }, plugins), { isFile: true, isDirectory: false, size: 3, mtime: 1700000000000 })
  const bytes = new Uint8Array([1, 2])
  const into = new ArrayBuffer(16) // the worker's buffer for the bytes, passed on to the read
  const part = await serveFolderCall({ root, op: 'read', entry: ['d'], offset: 8388608, length: 4, into }, plugins)
  assert.equal(new TextDecoder().decode(part), '/srv/granted/d@8388608+4')
  // A file of one range goes in one write, a longer one a range at a time.
  await serveFolderCall({ root, op: 'write', entry: ['d'], bytes, offset: 0, last: true }, plugins)
  for (const [offset, last] of [[0, false], [2, true]]) await serveFolderCall({ root, op: 'write', entry: ['e'], bytes, offset, last }, plugins)
  for (const op of ['mkdir', 'remove']) await serveFolderCall({ root, op, entry: ['d'] }, plugins)
  assert.deepEqual(plugins.calls.slice(-6), [
    ['readFileRange', '/srv/granted/d', 8388608, 4, into],
    ['writeFile', '/srv/granted/d', bytes],
    ['writeFileRange', '/srv/granted/e', bytes, 0, false],
    ['writeFileRange', '/srv/granted/e', bytes, 2, true],
    ['mkdir', '/srv/granted/d', { recursive: true }],
    ['remove', '/srv/granted/d'],
  ])
  await assert.rejects(serveFolderCall({ root, op: 'chmod', entry: [] }, plugins), /unknown folder operation/)
})

test('the bridge answers the worker\'s file operations by their call number', async () => {
  const posted = []
  const worker = { postMessage: (m) => posted.push(m) }
  const served = []
  const bridge = createPythonBridge(() => worker, async (operation) => {
    served.push(operation)
    if (operation.op === 'remove') throw new Error('failed to remove')
    return 'listed'
  }, { interruptBuffer: () => null })
  bridge.start()
  worker.onmessage({ data: { path: 'fs', call: 1, root: '/r', op: 'list', entry: [] } })
  worker.onmessage({ data: { path: 'fs', call: 2, root: '/r', op: 'remove', entry: ['x'] } })
  await new Promise((resolve) => setTimeout(resolve, 0))
  assert.deepEqual(served, [{ root: '/r', op: 'list', entry: [] }, { root: '/r', op: 'remove', entry: ['x'] }])
  assert.deepEqual(posted, [{ fsReply: 1, value: 'listed' }, { fsReply: 2, error: 'failed to remove' }])
})

// Quasar's dialogs as the interpreter uses them: the folder dialog is accepted at once; a
// progress dialog records its messages and whether it is still shown, and `cancel()` presses its
// cancel button.
function fakeDialogs() {
  const shown = []
  const dialog = (options) => {
    const handlers = { ok: [], cancel: [] }
    const chain = {
      options,
      messages: [],
      open: true,
      onOk: (fn) => (options.progress ? handlers.ok.push(fn) : fn(), chain),
      onCancel: (fn) => (handlers.cancel.push(fn), chain),
      update: ({ message }) => (chain.gone ? assert.fail('updated when gone') : chain.messages.push(message)),
      hide: () => (chain.gone ? assert.fail('hidden when gone') : (chain.open = false)),
      // Quasar hides a cancelled dialog itself; hiding or updating it afterwards fails.
      cancel: () => {
        chain.open = false
        chain.gone = true
        handlers.cancel.forEach((fn) => fn())
      },
    }
    shown.push(chain)
    return chain
  }
  return { shown, dialog }
}

// The worker's side of Add File: reads the picked file through `readRange` as the worker does,
// a range of `range` bytes at a time, then writes it to the folder in two halves, telling how
// far it is (`onWrite(name)` after each half), and answers as it does: {cancelled: true} when
// `signal` aborted before the second half.
const copyingBridge = (range, copied = [], onWrite = () => {}) => ({
  setOutputHandlers() {},
  start() {},
  hasFolder: () => true,
  async addFile(name, readRange, folder, { signal, onProgress }) {
    let bytes
    try {
      const first = await readRange(0, range)
      const parts = [first.bytes]
      for (let at = first.bytes.length; at < first.size; at += parts.at(-1).length) parts.push((await readRange(at, range)).bytes)
      bytes = Buffer.concat(parts)
    } catch (err) {
      return signal.aborted ? { cancelled: true } : { error: err.message }
    }
    const half = Math.ceil(bytes.length / 2)
    onProgress({ done: 0, total: bytes.length })
    for (const done of [half, bytes.length]) {
      if (signal.aborted) return { cancelled: true }
      onProgress({ done, total: bytes.length })
      onWrite(name)
    }
    copied.push([name, bytes.toString()])
    return { results: undefined }
  },
})

test('an added file crosses a range at a time, shows how far its reading and writing are, and can be cancelled in either', async () => {
  const { shown, dialog } = fakeDialogs()
  const added = []
  const copied = []
  let onRead = () => {}
  let onWrite = () => {}
  const file = (name, text) => ({
    name,
    readRange: async (offset, length) => {
      onRead(name, offset)
      return { bytes: new TextEncoder().encode(text.slice(offset, offset + length)), size: text.length }
    },
  })
  let picked = []
  const interpreter = createCodeInterpreter({
    active: () => true,
    shownChat: () => 'chat',
    lastMessage: () => null,
    runs: createChatRuns(),
    appendMessage: (message) => added.push(message.content),
    dialog,
    text: (key) => key,
    tell: () => assert.fail('nothing to tell'),
    bridge: copyingBridge(4, copied, (name) => onWrite(name)),
    access: { pickFiles: async () => picked },
  })
  picked = [file('a.txt', 'abcdefghij'), file('b.txt', '')]
  await interpreter.addFile()
  assert.deepEqual(copied, [['a.txt', 'abcdefghij'], ['b.txt', '']])
  assert.deepEqual(added, ['"a.txt"', '"b.txt"'])
  const [progress] = shown
  assert.equal(progress.options.title, 'chat.code.add.title')
  assert.equal(progress.options.cancel.label, 'chat.code.add.cancel')
  assert.equal(progress.options.focus, 'cancel')
  const [reading, writing] = ['chat.code.add.reading', 'chat.code.add.writing']
  assert.deepEqual(progress.messages, [
    `a.txt: ${reading} 40 %`,
    `a.txt: ${reading} 80 %`,
    `a.txt: ${reading} 100 %`,
    `a.txt: ${writing} 0 %`,
    `a.txt: ${writing} 50 %`,
    `a.txt: ${writing} 100 %`,
    `b.txt: ${reading} 100 %`,
    `b.txt: ${writing} 100 %`,
    `b.txt: ${writing} 100 %`,
    `b.txt: ${writing} 100 %`,
  ])
  assert.equal(progress.open, false)

  // Cancelled during its second range: neither it nor the file after it is added.
  picked = [file('c.txt', 'abcdefghij'), file('d.txt', 'xyz')]
  onRead = (name, offset) => offset === 4 && shown.at(-1).cancel()
  await interpreter.addFile()
  assert.deepEqual(copied.length, 2)
  assert.deepEqual(added, ['"a.txt"', '"b.txt"'])
  assert.equal(shown.at(-1).open, false)

  // Cancelled once read in, while it is written to the folder: neither it nor the file after it.
  onRead = () => {}
  onWrite = (name) => name === 'c.txt' && shown.at(-1).cancel()
  await interpreter.addFile()
  assert.deepEqual(copied.length, 2)
  assert.deepEqual(added, ['"a.txt"', '"b.txt"'])
  assert.equal(shown.at(-1).messages.at(-1), `c.txt: ${writing} 50 %`)
})

test('without a way to a folder or files, or when using them fails, the user is told', async () => {
  const told = []
  const interpreter = (access) =>
    createCodeInterpreter({
      active: () => true,
      shownChat: () => 'chat',
      lastMessage: () => null,
      runs: createChatRuns(),
      appendMessage: () => assert.fail('nothing is added'),
      dialog: fakeDialogs().dialog,
      text: (key) => key,
      tell: (key, detail) => told.push(detail === undefined ? [key] : [key, detail]),
      bridge: copyingBridge(8),
      access,
    })
  const none = interpreter(null)
  await none.permitFolder()
  await none.addFile()
  const broken = interpreter({
    pickFolder: async () => Promise.reject(new Error('dialog gone')),
    pickFiles: async () => [{ name: 'a.csv', readRange: async () => Promise.reject(new Error('failed to read /a.csv')) }],
  })
  await assert.rejects(broken.permitFolder(), /dialog gone/)
  await assert.rejects(broken.addFile(), /failed to read/)
  assert.deepEqual(told, [
    ['chat.code.access.unavailable'],
    ['chat.code.access.unavailable'],
    ['chat.code.access.failed', 'dialog gone'],
    ['chat.code.access.failed', 'failed to read /a.csv'],
  ])
})
