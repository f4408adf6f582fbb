// The code interpreter mode: the Python blocks of a stored answer run in the page's worker on
// the embedded runtime, the micropip block first; files added through the file picker land in
// the granted folder under /mount. The folder and file pickers are stubbed with the browser's
// origin-private file system.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync, readdirSync } from 'node:fs'
import { STALL_MS, bootPage, openPage, screenshotPath, useKarveloAndBrowser } from './harness.js'
import { NOT_YET_IN_THIS_BUILD, openFromHistory, questions, storeChat } from './chatPage.js'
import { ipcShim } from './ipcShim.js'

const session = useKarveloAndBrowser()
const MODEL = 'Code Interpreter'
const fence = (code) => '```python\n' + code + '\n```'

// The pickers: the folder "granted" of the private file system, and the files of "picked".
function stubPickers() {
  const folder = (name) => navigator.storage.getDirectory().then((root) => root.getDirectoryHandle(name, { create: true }))
  window.showDirectoryPicker = () => folder('granted')
  window.showOpenFilePicker = async (options) => {
    window.__pickerOptions = options
    const picked = await folder('picked')
    const handles = []
    for await (const handle of picked.values()) handles.push(handle)
    return handles.sort((a, b) => a.name.localeCompare(b.name))
  }
}

// A page without the file-system access interface and outside the desktop window.
function removePickers() {
  delete window.showDirectoryPicker
  delete window.showOpenFilePicker
  delete Window.prototype.showDirectoryPicker
  delete Window.prototype.showOpenFilePicker
}

async function interpreterPage(pickers = stubPickers, startModel = MODEL) {
  const view = await openPage(session.browser, session.server, {
    storage: { currentModel: startModel },
    ipc: { script: ipcShim, arg: NOT_YET_IN_THIS_BUILD },
  })
  await view.context.addInitScript(pickers)
  view.workerConsole = []
  view.page.on('worker', (worker) => worker.on('console', (message) => view.workerConsole.push(message.text())))
  await bootPage(view, session.server)
  await view.page.locator('.chat-page').waitFor()
  return view
}

const output = (page) => page.locator('.chat-code-output').innerText()

async function runAndWait(page, expected) {
  await page.locator('.chat-run-code').click()
  try {
    await page.waitForFunction((text) => document.querySelector('.chat-code-output')?.textContent.includes(text), expected)
  } catch (err) {
    const shown = await page.locator('.chat-code-output').allInnerTexts()
    throw new Error(`no "${expected}" in the output ${JSON.stringify(shown)}: ${err.message}`)
  }
  await page.locator('.chat-run-code:not([disabled])').waitFor()
  // The output shows what arrived at its next animation frame: the run's last lines are in it
  // once that frame has passed.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
}

test('the blocks of an answer run, micropip first, and files go to the granted folder', async () => {
  const view = await interpreterPage()
  const { page } = view
  try {
    // The page asks for a folder at mount.
    await page.getByRole('button', { name: '选择目录' }).click()
    await page.locator('.chat-add-file').waitFor()

    await storeChat(page, MODEL, [
      { role: 'user', content: 'Say hello and compute.' },
      { role: 'assistant', content: `${fence("print('hello from python')\n6 * 7")}\n\n${fence("import micropip\nawait micropip.install('pandas')")}` },
    ])
    await openFromHistory(page, 'Say hello')
    await page.locator('.chat-history-button').click() // the drawer closes
    await runAndWait(page, '42')
    const text = await output(page)
    const missing = text.indexOf("No module named 'micropip'")
    assert.ok(missing >= 0, text)
    assert.ok(missing < text.indexOf('hello from python'), text)
    assert.ok(text.trimEnd().endsWith('hello from python\n42'), text)
    // The runtime ships without its optional packages: the worker named them as it started.
    assert.ok(view.workerConsole.some((line) => line.includes('skipped: numpy, pytz, micropip')), view.workerConsole.join('\n'))

    // Two files picked at once: each written under /mount and noted as a question.
    await page.evaluate(async () => {
      const picked = await navigator.storage.getDirectory().then((root) => root.getDirectoryHandle('picked', { create: true }))
      for (const [name, body] of [['a.csv', 'x,y\n1,2\n'], ['b.txt', 'second file']]) {
        const writable = await (await picked.getFileHandle(name, { create: true })).createWritable()
        await writable.write(body)
        await writable.close()
      }
    })
    await page.locator('.chat-add-file').click()
    await page.waitForFunction(() => document.querySelectorAll('.chat-entry-user').length === 3)
    // The question shows the quotes typeset.
    const noted = (await questions(page)).slice(1).map((text) => text.trim().replace(/[“”]/g, '"'))
    assert.deepEqual(noted, ['"a.csv"', '"b.txt"'])
    const pickerOptions = await page.evaluate(() => window.__pickerOptions)
    assert.equal(pickerOptions.multiple, true)
    assert.equal(pickerOptions.excludeAcceptAllOption, true)
    const written = await page.evaluate(async () => {
      const granted = await navigator.storage.getDirectory().then((root) => root.getDirectoryHandle('granted'))
      return (await (await granted.getFileHandle('a.csv')).getFile()).text()
    })
    assert.equal(written, 'x,y\n1,2\n')

    // Another program puts a file into the folder between runs: the next run reads it, and its
    // write-back keeps it.
    const inGranted = (name, body) =>
      page.evaluate(
        async ([name, body]) => {
          const granted = await navigator.storage.getDirectory().then((root) => root.getDirectoryHandle('granted'))
          if (body !== undefined) {
            const writable = await (await granted.getFileHandle(name, { create: true })).createWritable()
            await writable.write(body)
            await writable.close()
          }
          return (await (await granted.getFileHandle(name)).getFile()).text()
        },
        [name, body],
      )
    await inGranted('outside.txt', 'from outside')

    // A later answer reads the files back from /mount.
    await storeChat(page, MODEL, [
      { role: 'user', content: 'Read the files back.' },
      { role: 'assistant', content: fence("print(open('/mount/b.txt').read().upper())\nprint(open('/mount/outside.txt').read())\nlen(open('/mount/a.csv').read())") },
    ])
    await openFromHistory(page, 'Read the files')
    await page.locator('.chat-history-button').click() // the drawer closes
    // The chat opened after the run shows none of the run's output.
    await page.locator('.chat-entry-assistant .chat-run-code').waitFor()
    assert.equal(await page.locator('.chat-code-output').count(), 0)
    await runAndWait(page, 'SECOND FILE')
    assert.equal((await output(page)).trim(), 'SECOND FILE\nfrom outside\n8')
    assert.equal(await inGranted('outside.txt'), 'from outside')

    // A last value the runtime keeps on its side (here a list) answers as Python prints it.
    await storeChat(page, MODEL, [
      { role: 'user', content: 'Values of Python.' },
      { role: 'assistant', content: fence('[x * 2 for x in range(3)]') },
    ])
    await openFromHistory(page, 'Values of Python')
    await page.locator('.chat-history-button').click() // the drawer closes
    await runAndWait(page, '[0, 2, 4]')
    assert.equal((await output(page)).trim(), '[0, 2, 4]')
    assert.equal(await inGranted('outside.txt'), 'from outside')

    // Many printed lines: the conversation follows the output to its last line.
    await storeChat(page, MODEL, [
      { role: 'user', content: 'Print many lines.' },
      { role: 'assistant', content: fence("for i in range(3000):\n    print('line', i)") },
    ])
    await openFromHistory(page, 'Print many lines')
    await page.locator('.chat-history-button').click() // the drawer closes
    await runAndWait(page, 'line 2999')
    const printed = await page.locator('.chat-code-output').textContent()
    assert.ok(printed.startsWith('\nline 0\nline 1\n'), printed.slice(0, 200))
    assert.ok(printed.endsWith('line 2998\nline 2999'), printed.slice(-100))
    const fromEnd = await page.evaluate(() => {
      const area = document.querySelector('.chat-scroll .q-scrollarea__container')
      return area.scrollHeight - area.scrollTop - area.clientHeight
    })
    assert.ok(fromEnd <= 48, `the conversation stands ${fromEnd} px above its end`)

    assert.deepEqual(view.consoleErrors, [])
    assert.deepEqual(view.problems, [])
  } finally {
    await view.close()
  }
})

test('without the pickers or the window\'s dialogs, choosing a folder or adding a file says so', async () => {
  const view = await interpreterPage(removePickers)
  const { page } = view
  try {
    const notice = page.locator('.q-notification', { hasText: 'This window offers no way to choose a folder or files for the code interpreter.' })
    await page.getByRole('button', { name: '选择目录' }).click()
    await notice.waitFor()
    // The same notice again counts on the one shown.
    await page.locator('.chat-add-file').click()
    await notice.locator('.q-notification__badge', { hasText: '2' }).waitFor()
    assert.deepEqual(view.problems, [])
  } finally {
    await view.close()
  }
})

// Writes `body` into the file `name` of the granted folder, after what it holds when `append`;
// answers the file's text, or null when there is no such file.
const granted = (page, name, body, append = false) =>
  page.evaluate(
    async ([name, body, append]) => {
      const folder = await navigator.storage.getDirectory().then((root) => root.getDirectoryHandle('granted', { create: true }))
      let handle
      try {
        handle = await folder.getFileHandle(name, { create: body !== undefined })
      } catch {
        return null
      }
      if (body !== undefined) {
        const writable = await handle.createWritable({ keepExistingData: append })
        if (append) await writable.seek((await handle.getFile()).size)
        await writable.write(body)
        await writable.close()
      }
      return (await handle.getFile()).text()
    },
    [name, body, append],
  )

// Opens a stored answer holding `code` and runs it; answers once `shown` is in the output.
async function runAnswer(page, title, code, shown) {
  await storeChat(page, MODEL, [
    { role: 'user', content: title },
    { role: 'assistant', content: fence(code) },
  ])
  await openFromHistory(page, title)
  await page.locator('.chat-history-button').click() // the drawer closes
  if (shown !== undefined) await runAndWait(page, shown)
}

// The run says "waiting" and awaits (so the worker lets the folder be touched meanwhile) a
// message on the broadcast channel "go", which `go` sends.
const WAITING_RUN = `import asyncio
from js import BroadcastChannel
from pyodide.ffi import create_proxy
go = asyncio.get_event_loop().create_future()
channel = BroadcastChannel.new('go')
channel.onmessage = create_proxy(lambda event: go.done() or go.set_result(True))
print('waiting')
await go
channel.close()
`
const go = (page) => page.evaluate(() => new BroadcastChannel('go').postMessage('go'))
const waiting = (page) =>
  page.waitForFunction(() => document.querySelector('.chat-code-output')?.textContent.endsWith('waiting'))

test('a run writes back only its own changes: what another program saved meanwhile stays, and a failed write-back fails the run', async () => {
  const view = await interpreterPage()
  const { page } = view
  try {
    await granted(page, 'data.csv', 'x\n1\n')
    await granted(page, 'old.txt', 'remove me')
    await page.getByRole('button', { name: '选择目录' }).click()
    await page.locator('.chat-add-file').waitFor()

    // The run deletes one file and writes another, while a file arrives and a row is added.
    await runAnswer(page, 'During the run', `import os\nos.remove('/mount/old.txt')\n${WAITING_RUN}open('/mount/mine.txt', 'w').write('mine')\n'done'`)
    await page.locator('.chat-run-code').click()
    await waiting(page)
    await granted(page, 'during.txt', 'saved meanwhile')
    await granted(page, 'data.csv', '2\n', true)
    await go(page)
    await page.waitForFunction(() => document.querySelector('.chat-code-output')?.textContent.includes('done'))
    assert.equal(await granted(page, 'during.txt'), 'saved meanwhile')
    assert.equal(await granted(page, 'data.csv'), 'x\n1\n2\n')
    assert.equal(await granted(page, 'mine.txt'), 'mine')
    assert.equal(await granted(page, 'old.txt'), null)

    // The run makes the folder "blocked"; meanwhile another program saves a file of that name.
    await runAnswer(page, 'Blocked write', `import os\nos.makedirs('/mount/blocked')\nopen('/mount/blocked/x.txt', 'w').write('x')\n${WAITING_RUN}'written'`)
    await page.locator('.chat-run-code').click()
    await waiting(page)
    await granted(page, 'blocked', 'a file')
    await go(page)
    await runAndWait(page, 'could not be written back')
    const text = await output(page)
    assert.match(text, /The run's changes could not be written back to the folder\.\nblocked: /, text)
    assert.ok(!text.includes('written\n'), text)
    assert.equal(await granted(page, 'blocked'), 'a file')
    assert.deepEqual(view.problems, [])
  } finally {
    await view.close()
  }
})

const WORKER_THREAD = 'DedicatedWorker' // the worker's thread: "DedicatedWorker thread", shortened by the kernel

// The threads WORKER_THREAD of this test's browser's renderers, as their folders under /proc: the
// processes below this one whose command line names them renderers (the worker runs on the page
// renderer's thread WORKER_THREAD).
function workerThreads() {
  const stat = (path) => {
    const text = readFileSync(path, 'utf8')
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ')
    return { name: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')), parent: Number(fields[1]) }
  }
  const processes = new Map()
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      processes.set(Number(pid), { ...stat(`/proc/${pid}/stat`), renderer: readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer') })
    } catch {
      // gone meanwhile
    }
  }
  const ours = (pid) => pid === process.pid || (processes.has(pid) && pid > 1 && ours(processes.get(pid).parent))
  const threads = []
  for (const [pid, { renderer }] of processes) {
    if (!renderer || !ours(pid)) continue
    for (const tid of readdirSync(`/proc/${pid}/task`, { throwIfNoEntry: false }) ?? []) {
      try {
        if (stat(`/proc/${pid}/task/${tid}/stat`).name.startsWith(WORKER_THREAD)) threads.push(`/proc/${pid}/task/${tid}`)
      } catch {
        // gone meanwhile
      }
    }
  }
  return threads
}

// Whether the thread of the folder `task` runs or is ready to run now, as the kernel keeps its
// state ("R"); false once it waits or has ended.
function threadRuns(task) {
  try {
    const text = readFileSync(`${task}/stat`, 'utf8')
    return text.slice(text.lastIndexOf(')') + 2).split(' ')[0] === 'R'
  } catch {
    return false
  }
}

test('a runaway run is stopped: the loop ends, the worker stays, and the next run answers', async () => {
  const view = await interpreterPage()
  const { page } = view
  try {
    // Isolated from other origins, the page may share memory with its worker.
    assert.equal(await page.evaluate(() => crossOriginIsolated), true)
    await granted(page, 'kept.txt', 'still here')
    await page.getByRole('button', { name: '选择目录' }).click()
    await page.locator('.chat-add-file').waitFor()
    // The runtime has started (its start keeps a core busy too): what the stop ends is the loop.
    for (const end = Date.now() + STALL_MS; !view.workerConsole.some((line) => line.includes('skipped:')); ) {
      assert.ok(Date.now() < end, 'the runtime did not start')
      await page.waitForTimeout(100)
    }
    await runAnswer(page, 'Runaway', "print('looping')\nwhile True: pass")
    await page.locator('.chat-run-code').click()
    await page.locator('.chat-stop-code').waitFor()
    // The loop runs from the line it printed first until the stop, on one of the worker threads
    // there are now.
    await page.waitForFunction(() => document.querySelector('.chat-code-output')?.textContent.includes('looping'))
    const workers = workerThreads()
    assert.ok(workers.length > 0, 'no worker thread in the renderers')
    await page.locator('.chat-stop-code').click()
    await page.waitForFunction(() => document.querySelector('.chat-code-output')?.textContent.includes('The run was stopped.'))
    await page.locator('.chat-run-code:not([disabled])').waitFor()
    assert.equal(await page.locator('.chat-stop-code').count(), 0)

    // Another chat runs in the same worker, the folder still mounted.
    await runAnswer(page, 'After the stop', "print(1 + 1)\nopen('/mount/kept.txt').read()", 'still here')
    assert.equal((await output(page)).trim(), '2\nstill here')
    // The loop itself ended: each thread that ran a worker during the loop is seen waiting, or has
    // ended, where the loop would keep it running, or ready to run, at every look.
    let running = workers
    for (const end = Date.now() + STALL_MS; running.length > 0 && Date.now() < end; ) {
      running = running.filter(threadRuns)
      if (running.length > 0) await new Promise((resolve) => setTimeout(resolve, 50))
    }
    assert.deepEqual(running, [], 'worker threads that never waited after the stop')
    // The runtime started once: the stop kept the worker.
    assert.equal(view.workerConsole.filter((line) => line.includes('skipped:')).length, 1, view.workerConsole.join('\n'))
    assert.deepEqual(view.problems, [])
  } finally {
    await view.close()
  }
})

// The names of the entries of the folder `name` of the private file system.
const entriesOf = (page, name) =>
  page.evaluate(async (folderName) => {
    const folder = await navigator.storage.getDirectory().then((root) => root.getDirectoryHandle(folderName, { create: true }))
    const names = []
    for await (const handle of folder.values()) names.push(handle.name)
    return names.sort()
  }, name)

test('Cancel while an added file is written to the folder leaves nothing there; the dialog names each phase with its percentage', async () => {
  const view = await interpreterPage()
  const { page } = view
  try {
    await page.getByRole('button', { name: '选择目录' }).click()
    await page.locator('.chat-add-file').waitFor()
    // A file of twenty ranges, made in the picker's folder a range at a time.
    await page.evaluate(async () => {
      const picked = await navigator.storage.getDirectory().then((root) => root.getDirectoryHandle('picked', { create: true }))
      const writable = await (await picked.getFileHandle('big.bin', { create: true })).createWritable()
      const range = new Uint8Array(8 << 20)
      for (let i = 0; i < 20; i++) await writable.write(range.fill(i))
      await writable.close()
    })
    // The dialog's messages as they come; its Cancel is pressed in the page as soon as the
    // write to the folder has moved past 0 %, long before its last range.
    await page.evaluate(() => {
      window.__addMessages = []
      new MutationObserver(() => {
        const dialog = document.querySelector('.q-dialog')
        if (!dialog) return
        const message = dialog.querySelector('.q-dialog__message')?.textContent.trim()
        if (message && message !== window.__addMessages.at(-1)) window.__addMessages.push(message)
        if (/writing to the folder [1-9]\d* %/.test(message ?? '') && !window.__cancelled) {
          window.__cancelled = message
          window.__cancelFocused = document.activeElement?.textContent.trim()
          ;[...dialog.querySelectorAll('.q-btn')].find((button) => button.textContent.includes('Cancel')).click()
        }
      }).observe(document.body, { subtree: true, childList: true, characterData: true })
    })
    const added = new Promise((resolve) => page.on('console', (message) => message.text() === 'File written successfully.' && resolve()))
    await page.locator('.chat-add-file').click()
    await added
    const { messages, cancelled, focused } = await page.evaluate(() => ({ messages: window.__addMessages, cancelled: window.__cancelled, focused: window.__cancelFocused }))
    assert.equal(focused, 'Cancel', 'the dialog opens with the focus on Cancel')
    assert.ok(cancelled, `never cancelled while writing; the dialog said ${JSON.stringify(messages)}`)
    assert.match(messages[0], /^big\.bin: reading \d+ %$/)
    assert.ok(messages.includes('big.bin: reading 100 %'), JSON.stringify(messages))
    assert.ok(messages.includes('big.bin: writing to the folder 0 %'), JSON.stringify(messages))
    await page.locator('.q-dialog').waitFor({ state: 'detached' })
    // Nothing in the folder, no note in the conversation.
    assert.deepEqual(await entriesOf(page, 'granted'), [])
    assert.equal(await page.locator('.chat-entry-user').count(), 0)

    // The worker goes on: a small file added next lands, and only it.
    await page.evaluate(async () => {
      const picked = await navigator.storage.getDirectory().then((root) => root.getDirectoryHandle('picked'))
      await picked.removeEntry('big.bin')
      const writable = await (await picked.getFileHandle('small.txt', { create: true })).createWritable()
      await writable.write('small')
      await writable.close()
    })
    await page.locator('.chat-add-file').click()
    await page.locator('.chat-entry-user').waitFor()
    assert.deepEqual(await entriesOf(page, 'granted'), ['small.txt'])
    assert.equal(await granted(page, 'small.txt'), 'small')
    assert.deepEqual(view.problems, [])
  } finally {
    await view.close()
  }
})

test('in the Code Interpreter mode Enter and Retry send nothing and say what the mode does', async () => {
  const view = await interpreterPage()
  const { page } = view
  try {
    await page.getByRole('button', { name: '取消' }).click()
    const field = page.locator('.chat-input textarea')
    await field.fill('What does this mode do?')
    await field.press('Enter')
    const about = page.locator('.chat-code-mode-notice', { hasText: 'In the Code Interpreter mode no model answers' })
    await about.waitFor()
    assert.equal(await field.inputValue(), 'What does this mode do?')
    await storeChat(page, MODEL, [{ role: 'user', content: 'Retry here' }, { role: 'assistant', content: 'An answer.' }])
    await openFromHistory(page, 'Retry here')
    await page.locator('.chat-history-button').click()
    // The notice of the Enter is gone first: a second one while it stands only adds to its
    // count, and how long the steps above take decides whether it still stands.
    await about.waitFor({ state: 'detached' })
    await page.locator('.chat-code-tools .chat-retry').click()
    await about.waitFor()
    assert.deepEqual(await page.evaluate(() => window.__ipc.sent.filter((f) => f.cmd === 'model_info' || f.cmd === 'llama_stream')), [])
    assert.deepEqual(view.consoleErrors, [])
    assert.deepEqual(view.problems, [])
  } finally {
    await view.close()
  }
})

// Opens the stored chat whose title holds `title` and closes the drawer.
async function showChat(page, title) {
  await openChat(page, title)
  await closeHistory(page)
}
const drawerClosed = () => document.querySelector('.chat-history').getBoundingClientRect().left >= window.innerWidth - 10
// Opens the drawer and in it the stored chat whose title holds `title`; the drawer stays open.
async function openChat(page, title) {
  if (await page.evaluate(drawerClosed)) await page.locator('.chat-history-button').click()
  await page.locator('.chat-history-row', { hasText: title }).locator('.q-item__section--main').click()
  await page.locator('.chat-entry-user', { hasText: title }).waitFor()
}
async function closeHistory(page) {
  await page.locator('.chat-history-button').click()
  await page.waitForFunction(drawerClosed)
}
const outputIs = (page, text) =>
  page.waitForFunction((want) => (document.querySelector('.chat-code-output')?.textContent ?? '') === want, text)

test("a run's output, its answer and its stop belong to the chat it started in; the spinner and Stop show only there", async () => {
  const view = await interpreterPage()
  const { page } = view
  try {
    await page.getByRole('button', { name: '选择目录' }).click()
    await page.locator('.chat-add-file').waitFor()
    await storeChat(page, MODEL, [
      { role: 'user', content: 'Running chat' },
      { role: 'assistant', content: fence(`print('started')\n${WAITING_RUN}'the result'`) },
    ])
    await storeChat(page, MODEL, [
      { role: 'user', content: 'Other chat' },
      { role: 'assistant', content: fence("print('other')") },
    ])
    await showChat(page, 'Running chat')
    await page.locator('.chat-run-code').click()
    await waiting(page)

    // Another chat: its own (empty) output, no spinner, no Stop, a word that a run goes on
    // elsewhere, and its run button says why it starts nothing.
    await showChat(page, 'Other chat')
    await page.locator('.chat-code-elsewhere', { hasText: 'Code of another chat is running.' }).waitFor()
    assert.equal(await page.locator('.chat-code-output').count(), 0)
    assert.equal(await page.locator('.chat-stop-code').count(), 0)
    // (The run button's spinner fades out as the chat changes.)
    await page.locator('.chat-run-code .q-spinner').waitFor({ state: 'detached' })
    await page.screenshot({ path: screenshotPath('code-run-elsewhere.png') })
    await page.locator('.chat-run-code').click()
    await page.locator('.q-notification', { hasText: 'Code of another chat is still running' }).waitFor()

    // Back in the running chat: the output so far, the spinner and Stop; the result arrives
    // while the other chat is shown and is there on the way back.
    await showChat(page, 'Running chat')
    await outputIs(page, '\nstarted\nwaiting')
    await page.locator('.chat-stop-code').waitFor()
    await page.screenshot({ path: screenshotPath('code-run-back-while-running.png') })
    await showChat(page, 'Other chat')
    await go(page)
    await page.locator('.chat-code-elsewhere').waitFor({ state: 'detached' })
    assert.equal(await page.locator('.chat-code-output').count(), 0)
    await showChat(page, 'Running chat')
    await outputIs(page, '\nstarted\nwaiting\nthe result')
    assert.equal(await page.locator('.chat-stop-code').count(), 0)
    await page.screenshot({ path: screenshotPath('code-run-back-after-result.png') })

    // Stopped, left and opened again: the stop notice stays with what came before it.
    await page.locator('.chat-run-code').click()
    await outputIs(page, '\nstarted\nwaiting\nthe result\nstarted\nwaiting')
    await page.locator('.chat-stop-code').click()
    await outputIs(page, '\nstarted\nwaiting\nthe result\nstarted\nwaiting\nThe run was stopped.')
    await showChat(page, 'Other chat')
    assert.equal(await page.locator('.chat-code-output').count(), 0)
    await showChat(page, 'Running chat')
    await outputIs(page, '\nstarted\nwaiting\nthe result\nstarted\nwaiting\nThe run was stopped.')
    // The other chat runs its own once the worker is free.
    await showChat(page, 'Other chat')
    await runAndWait(page, 'other')
    assert.equal(await page.textContent('.chat-code-output'), '\nother')
    assert.deepEqual(view.problems, [])
  } finally {
    await view.close()
  }
})

test('a Code Interpreter chat opened from the history asks for its folder; without one the output says once that files are not saved', async () => {
  const view = await interpreterPage(stubPickers, 'qwen:7b')
  const { page } = view
  try {
    await storeChat(page, MODEL, [
      { role: 'user', content: 'Write a file' },
      { role: 'assistant', content: fence("open('/mount/result.txt', 'w').write('x')\nprint('wrote result.txt')") },
    ])
    assert.equal(await page.getByRole('button', { name: '选择目录' }).count(), 0)
    await openChat(page, 'Write a file')
    await page.getByRole('button', { name: '选择目录' }).waitFor()
    await page.screenshot({ path: screenshotPath('code-folder-asked-from-history.png') })
    await page.getByRole('button', { name: '取消' }).click()
    await page.locator('.q-dialog').waitFor({ state: 'detached' })
    await closeHistory(page)
    const NONE = "\nNo folder is chosen: the files of the runs stay in the page's memory and are not saved."
    await runAndWait(page, 'wrote result.txt')
    await runAndWait(page, 'wrote result.txt\nwrote result.txt')
    assert.equal(await page.textContent('.chat-code-output'), `${NONE}\nwrote result.txt\nwrote result.txt`)
    await page.screenshot({ path: screenshotPath('code-no-folder-note.png') })
    assert.deepEqual(view.problems, [])
  } finally {
    await view.close()
  }
})
