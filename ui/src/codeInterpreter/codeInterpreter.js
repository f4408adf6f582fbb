// The code interpreter mode of one chat page instance: the worker started when the mode is
// first on, the granted folder (asked for whenever the mode is entered without one), running
// the Python blocks of the last answer and copying files into the folder, and the output of
// the runs, each chat's its own (chatRuns.js).
//
// The worker starts once a chat page in the mode has been mounted, or when the open chat
// turns to the mode, rather than at every page load: the runtime is some 20 MB to fetch and
// compile, and most sessions never use the mode.
import { reactive, watch } from 'vue'
import { codeToRun } from './pythonBlocks.js'
import { pythonBridge } from './pythonBridge.js'
import { NO_ACCESS, folderAccessFor } from './folderAccess.js'
import { pageRuns } from './chatRuns.js'

export const RUN_DELAY_MS = 3000
const CONSOLE_BATCH_MS = 100

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// `part` of `whole` in whole percent, rounded down (100 for an empty whole).
const percentOf = (part, whole) => (whole > 0 ? Math.floor((100 * Math.min(part, whole)) / whole) : 100)

// `deps`: active() (the mode is on), shownChat() (the key of the chat shown, chatRuns.js),
// lastMessage(), appendMessage(message), dialog(options) (Quasar's), text(key) (the catalogue
// text `key`), tell(key, detail) (shows the catalogue text `key` and an optional detail to the
// user), bridge, access and runs (optional: the page's own by default; access null: no way to
// a folder or files, see folderAccess.js).
export function createCodeInterpreter(deps) {
  const bridge = deps.bridge ?? pythonBridge
  const access = 'access' in deps ? deps.access : folderAccessFor(window)
  const runs = deps.runs ?? pageRuns
  const shownLog = () => runs.logOf(deps.shownChat())
  // `codeRunning`: the shown chat's run is under way; `runningElsewhere`: another chat's is.
  const state = reactive({
    codeRunResult: null,
    get codeRunning() {
      return runs.state.running !== null && runs.state.running === deps.shownChat()
    },
    get runningElsewhere() {
      return runs.state.running !== null && runs.state.running !== deps.shownChat()
    },
    get output() {
      return shownLog()
    },
    get stdout() {
      const log = shownLog()
      return log.state.count === 0 ? '' : log.text()
    },
  })
  let folder = null

  // The output goes to the console too, gathered for a moment: one console line per output
  // line would cost far more than showing it.
  const toConsole = { onStdout: [], onStderr: [] }
  let consoleTimer = null
  function flushConsole() {
    consoleTimer = null
    for (const [label, lines] of Object.entries(toConsole)) if (lines.length > 0) console.log(label, { msg: lines.splice(0).join('\n') })
  }
  // What the worker prints goes to the chat of the run under way (to the shown chat's when
  // none is, as while a file is added).
  const output = (label) => (message) => {
    toConsole[label].push(message.msg)
    consoleTimer ??= setTimeout(flushConsole, CONSOLE_BATCH_MS)
    runs.logOf(runs.state.running ?? deps.shownChat()).append('\n' + message.msg)
  }
  bridge.setOutputHandlers(output('onStdout'), output('onStderr'))

  // Entering the mode (a chat of it opened from the history) starts the worker and, while the
  // instance has no folder, asks for one as the mount does.
  watch(deps.active, (on) => {
    if (!on) return
    bridge.start()
    askForFolderOnce()
  })

  // Without a folder, neither this instance's nor one the worker mounted before, what a run
  // or an added file writes stays in the worker's memory: the chat's output says so once.
  function tellWhereFilesGo(chat) {
    if (folder === null && !bridge.hasFolder()) runs.tellNoFolder(chat, deps.text('chat.code.folder.none'))
  }

  const FOLDER_FAILURES = { read: 'chat.code.run.read_failed', write: 'chat.code.run.write_failed' }

  // Runs `code` for the chat `chat`; answers whether the run went to its end (it was not
  // stopped). Its answer goes to that chat's output.
  async function execCode(code, chat) {
    let answer
    try {
      answer = await bridge.runPython(code, {}, folder)
    } catch (err) {
      console.error(`Error in pyodideWorker at ${err?.filename}, Line: ${err?.lineno}, ${err?.message}`)
      return true
    }
    return showAnswer(answer, runs.logOf(chat))
  }

  // Shows a request's answer in the output `log`; answers whether it went to its end (it was
  // not stopped).
  function showAnswer({ results, error, folderError, stopped }, log) {
    if (stopped) {
      log.append('\n' + deps.text('chat.code.run.stopped'))
      return false
    }
    if (folderError?.stage === 'read') {
      log.append(`\n${deps.text(FOLDER_FAILURES.read)}\n${folderError.reason}`)
      return true
    }
    if (error !== undefined) log.append('\n' + error)
    else if (results && folderError === undefined) {
      state.codeRunResult = results
      log.append('\n' + results)
    }
    if (folderError !== undefined) log.append(`\n${deps.text(FOLDER_FAILURES.write)}\n${folderError.reason}`)
    return true
  }

  // Runs the blocks of the last answer for the shown chat. The worker runs one run at a time:
  // while another chat's goes on, the user is told so and nothing starts.
  async function runCode() {
    if (!deps.active()) return
    if (runs.state.running !== null) return deps.tell('chat.code.run.busy')
    const [install, main] = codeToRun(deps.lastMessage()?.content)
    const chat = deps.shownChat()
    const log = runs.logOf(chat)
    runs.state.running = chat
    const stopsBefore = runs.state.stops
    tellWhereFilesGo(chat)
    try {
      await sleep(RUN_DELAY_MS)
      for (const code of [install, main]) {
        if (code === '') continue
        if (runs.state.stops !== stopsBefore) {
          log.append('\n' + deps.text('chat.code.run.stopped'))
          break
        }
        console.log(code)
        if (!(await execCode(code, chat))) break
      }
    } finally {
      runs.state.running = null
    }
  }

  const askForFolder = () =>
    new Promise((resolve) => {
      deps
        .dialog({
          title: '权限申请',
          message: 'Code Interpreter本地化代码解释器功能需要申请使用本地目录，用于读取和存放代码运行所需的文件。<br><strong>说明：本地化代码解释器不会将您的文件上传到云端。</strong>',
          html: true,
          noBackdropDismiss: true,
          ok: { label: '选择目录', icon: 'folder_open', flat: true },
          cancel: { label: '取消', flat: true },
        })
        .onOk(() => resolve(true))
        .onCancel(() => resolve(false))
    })

  // Where the page has no way to a folder or files, or using them failed, the user is told.
  function unavailable() {
    deps.tell('chat.code.access.unavailable')
  }
  const failed = (err) => deps.tell('chat.code.access.failed', err?.message ?? String(err))

  // Asks for the folder the runs may read and write; the refused permission is an error.
  async function permitFolder() {
    if (!(await askForFolder())) return
    if (access === null) return unavailable()
    try {
      await access.pickFolder((picked) => (folder = picked))
    } catch (err) {
      if (err?.message !== NO_ACCESS) failed(err)
      throw err
    }
  }

  // Asks for the folder unless the instance has one or the question stands already.
  let asking = false
  function askForFolderOnce() {
    if (folder !== null || asking) return
    asking = true
    permitFolder()
      .catch((err) => console.warn('permitFolder:', err?.message ?? err))
      .finally(() => (asking = false))
  }

  // The step of the page's mount: start the worker, ask for the folder once per instance.
  function onPageMounted() {
    if (!deps.active()) return
    setTimeout(bridge.start, 0) // after the page's first paint
    askForFolderOnce()
  }

  // Copies the chosen files, one at a time, into /mount (and so into the folder) and notes each
  // in the conversation. A dialog shows how far each file is, read in and then written to the
  // folder, and lets the user cancel: the file under way does not reach the folder (unless its
  // last range already had) and is not noted, nor are the ones after it.
  async function addFile() {
    if (access === null) return unavailable()
    let files
    try {
      files = await access.pickFiles()
    } catch (err) {
      failed(err)
      throw err
    }
    if (files === null) return
    const chat = deps.shownChat()
    const log = runs.logOf(chat)
    tellWhereFilesGo(chat)
    const cancel = new AbortController()
    const progress = deps.dialog({
      title: deps.text('chat.code.add.title'),
      message: '',
      progress: true,
      noBackdropDismiss: true,
      ok: false,
      cancel: { label: deps.text('chat.code.add.cancel'), flat: true },
      focus: 'cancel',
    })
    // A cancelled dialog is gone: nothing more is shown in it.
    progress.onCancel(() => cancel.abort())
    const show = (stage, name, done, total) => cancel.signal.aborted || progress.update({ message: `${name}: ${deps.text(stage)} ${percentOf(done, total)} %` })
    let readFailure = null
    try {
      for (const file of files) {
        const readRange = async (offset, length, into) => {
          if (cancel.signal.aborted) throw new Error('cancelled')
          try {
            const range = await file.readRange(offset, length, into)
            show('chat.code.add.reading', file.name, offset + range.bytes.length, range.size)
            return range
          } catch (err) {
            readFailure = err
            throw err
          }
        }
        const onProgress = ({ done, total }) => show('chat.code.add.writing', file.name, done, total)
        const answer = await bridge.addFile(file.name, readRange, folder, { signal: cancel.signal, onProgress })
        if (readFailure !== null) throw readFailure
        if (answer.cancelled || !showAnswer(answer, log)) break
        if (answer.error === undefined) deps.appendMessage({ role: 'user', content: `"${file.name}"`, parsedContent: '' })
        // A cancel that came after the file's last range: it is in the folder, and noted.
        if (cancel.signal.aborted) break
      }
    } catch (err) {
      failed(err)
      throw err
    } finally {
      if (!cancel.signal.aborted) progress.hide()
    }
    console.log('File written successfully.')
  }

  // Stops the runs under way (a run still in its pause does not start): see pythonBridge.js for
  // how the Python code is ended.
  function stopRun() {
    runs.state.stops++
    bridge.stop()
  }

  // Empties the shown chat's output.
  const clearOutput = () => runs.clear(deps.shownChat())

  return { state, runCode, stopRun, addFile, permitFolder, onPageMounted, clearOutput }
}
