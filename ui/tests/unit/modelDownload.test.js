// The download dialog's state as the progress chunks of a download command arrive, and
// the reason it shows when the download fails.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { DOWNLOAD_INCOMPLETE, createModelDownload, progressShare, readProgress } from '../../src/chat/modelDownload.js'
import { tick } from './fakes.js'

function scripted() {
  const handlers = new Set()
  const calls = []
  const download = createModelDownload({
    listen: async (event, handler) => {
      handlers.add(handler)
      return async () => handlers.delete(handler)
    },
    invoke: (cmd, args) => new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject })),
    command: 'download_model',
  })
  const chunk = (payload) => {
    for (const handler of [...handlers]) handler({ payload: { status: 200, done: false, ...payload } })
  }
  const progress = (completed, total, id = 'qwen:7b') => chunk({ id, data: JSON.stringify({ total, completed }) })
  return { download, calls, chunk, progress, handlers }
}

test('the bar and its badge', () => {
  const cases = [
    [{ completed: 1234, total: 10000 }, 0.1234, '12.34%'],
    [{ completed: 0, total: 0 }, 0, '0.00%'],
    [{ completed: 10000, total: 10000 }, 1, '100.00%'],
    [{ completed: 1, total: 3 }, 1 / 3, '33.33%'],
  ]
  for (const [status, value, label] of cases) assert.deepEqual(progressShare(status), { value, label })
  assert.deepEqual(readProgress('{"total": 10, "completed": 2}'), { total: 10, completed: 2 })
  for (const bad of ['', 'null', '{"total": "10", "completed": 2}', '[1,2]']) assert.equal(readProgress(bad), null, bad)
})

test('a download to its end: progress of its own id only, closed when complete', async (t) => {
  t.mock.method(console, 'error', () => {})
  const { download, calls, chunk, progress, handlers } = scripted()
  download.openDownloadDialog('qwen:7b')
  await tick()
  assert.equal(calls[0].cmd, 'download_model')
  assert.deepEqual(calls[0].args, { id: 'qwen:7b', args: { model: 'qwen', tag: '7b', messages: [] } })
  assert.deepEqual([download.state.modelDownloadDlg, download.state.modelDownloading], [true, true])
  progress(500, 10000, 'other:model')
  chunk({ id: 'qwen:7b', data: 'not json' })
  chunk({ id: 'qwen:7b', data: '{"total": 1, "completed": 1}', status: 500 })
  assert.deepEqual(download.state.downloadStatus, { completed: 0, total: 0 })
  progress(1234, 10000)
  assert.deepEqual(download.state.downloadStatus, { total: 10000, completed: 1234 })
  progress(10000, 10000)
  assert.equal(download.state.modelDownloadDlg, false)
  chunk({ id: 'qwen:7b', data: '', done: true })
  calls[0].resolve('')
  await tick()
  assert.deepEqual([download.state.modelDownloading, download.state.ended, download.state.failure, handlers.size], [false, false, '', 0])
})

test('a download that ends short, is refused or never reports its end gives the dialog its reason and a way out', async (t) => {
  const logged = t.mock.method(console, 'error', () => {})
  const cases = [
    ['short', ({ chunk, progress, calls }) => (progress(10, 10000), chunk({ id: 'qwen:7b', data: '', done: true }), calls[0].resolve('')), DOWNLOAD_INCOMPLETE],
    ['refused', ({ calls }) => calls[0].reject('model already exists'), 'model already exists'],
    ['refused without a text', ({ calls }) => calls[0].reject(null), DOWNLOAD_INCOMPLETE],
    ['no last chunk', ({ calls }) => calls[0].resolve(''), DOWNLOAD_INCOMPLETE],
  ]
  for (const [what, end, failure] of cases) {
    const back = scripted()
    back.download.openDownloadDialog('qwen:7b')
    await tick()
    assert.equal(back.download.state.ended, false, what)
    end(back)
    await tick()
    const { modelDownloadDlg, modelDownloading, ended } = back.download.state
    assert.deepEqual({ modelDownloadDlg, modelDownloading, ended }, { modelDownloadDlg: true, modelDownloading: false, ended: true }, what)
    assert.equal(back.download.state.failure, failure, what)
    back.download.closeDialog()
    assert.equal(back.download.state.modelDownloadDlg, false, what)
    // Starting again clears the reason and the last attempt's progress.
    back.download.doDownloadModel('qwen:7b')
    assert.deepEqual([back.download.state.ended, back.download.state.failure], [false, ''], what)
    assert.deepEqual(back.download.state.downloadStatus, { completed: 0, total: 0 }, what)
  }
  assert.deepEqual(logged.mock.calls.find((call) => call.arguments[1] === 'model already exists')?.arguments[0], 'download_model failed:')
})
