// A model download shown in the download dialog: a download command (the chat page's
// `download_model` of a missing catalogue model, the models page's `download_custom_model`)
// with the model id or display name as its stream id, its progress followed from
// "fetch-stream-chunk". The dialog closes when a progress report reaches the total; a
// download that ends short, is refused or settles without its last chunk leaves the dialog
// open with the reason (`failure`) and a way out (`ended`).
import { reactive } from 'vue'
import { failureText } from '../shared/failureText.js'
import { modelArgsOf } from '../shared/modelId.js'
import { STREAM_EVENT } from './conversation.js'

// The reason shown when a download ends without its file complete and its command gives no
// reason of its own (the back end rejects with the failed transfer's reason, which replaces
// this one as soon as the answer arrives).
export const DOWNLOAD_INCOMPLETE = 'The download ended before the model file was complete.'

// The byte counts of a progress chunk's data, or null when it is not such a report.
export function readProgress(data) {
  let value
  try {
    value = JSON.parse(data)
  } catch {
    return null
  }
  if (value === null || typeof value !== 'object') return null
  const { total, completed } = value
  if (!Number.isFinite(total) || !Number.isFinite(completed)) return null
  return { total, completed }
}

// The share of the bar (0 to 1) and its badge text ("12.34%").
export function progressShare({ completed, total }) {
  const share = total > 0 ? completed / total : 0
  return { value: share, label: `${(share * 100).toFixed(2)}%` }
}

const catalogueArgs = (id) => ({ id, args: modelArgsOf(id) })

// `deps`: listen(event, handler) → promise of the unlisten function, invoke(cmd, args),
// command: the download command's name, argsOf(id): its arguments (default: the catalogue
// model `id`, for `download_model`).
export function createModelDownload({ listen, invoke, command, argsOf = catalogueArgs }) {
  const state = reactive({
    modelDownloadDlg: false,
    modelDownloading: false,
    downloadStatus: { completed: 0, total: 0 },
    ended: false, // the last download ended short, was refused or never reported its end
    failure: '', // why it did, as the dialog shows it
    model: '',
  })

  function fail(reason) {
    if (!state.modelDownloadDlg) return
    state.ended = true
    state.failure = reason
  }

  function receive(id, run, payload) {
    if (payload === null || typeof payload !== 'object' || payload.id !== id) return
    if (payload.done === true) {
      run.done = true
      state.modelDownloading = false
      const { completed, total } = state.downloadStatus
      if (!(total > 0 && completed === total)) fail(DOWNLOAD_INCOMPLETE)
      return
    }
    if (payload.status !== 200) {
      console.error('download chunk with status', payload.status, payload)
      return
    }
    const progress = readProgress(payload.data)
    if (progress === null) {
      console.error('download chunk is not a progress report:', payload.data)
      return
    }
    state.downloadStatus = progress
    if (progress.total === progress.completed) state.modelDownloadDlg = false
  }

  // Each attempt starts from nothing, a retry too.
  function doDownloadModel(id) {
    state.model = id
    state.downloadStatus = { completed: 0, total: 0 }
    state.modelDownloading = true
    state.ended = false
    state.failure = ''
    const run = { done: false, settled: false, unlisten: null }
    listen(STREAM_EVENT, (event) => receive(id, run, event?.payload)).then(
      (unlisten) => {
        if (run.settled) unlisten()?.catch?.(() => {})
        else run.unlisten = unlisten
      },
      (err) => console.error('listen failed:', err),
    )
    invoke(command, argsOf(id))
      .catch((err) => {
        console.error(`${command} failed:`, err)
        fail(failureText(err) || DOWNLOAD_INCOMPLETE)
      })
      .finally(() => {
        run.settled = true
        run.unlisten?.()?.catch?.(() => {})
        run.unlisten = null
        if (!run.done) {
          state.modelDownloading = false
          if (!state.ended) fail(DOWNLOAD_INCOMPLETE)
        }
      })
  }

  function openDownloadDialog(id) {
    state.modelDownloadDlg = true
    doDownloadModel(id)
  }

  const closeDialog = () => {
    state.modelDownloadDlg = false
  }

  return { state, openDownloadDialog, doDownloadModel, closeDialog }
}
