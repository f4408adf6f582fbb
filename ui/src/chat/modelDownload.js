// The download of a missing catalogue model from the chat page: `download_model` with the
// model id as its stream id, its progress followed from "fetch-stream-chunk". The dialog
// closes when a progress report reaches the total; a download that ends short, is refused
// or settles without its last chunk leaves the dialog open with a way out (`ended`).
import { reactive } from 'vue'
import { modelArgsOf } from '../shared/modelId.js'
import { STREAM_EVENT } from './conversation.js'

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

// `deps`: listen(event, handler) → promise of the unlisten function, downloadModel(args).
export function createModelDownload(deps) {
  const state = reactive({
    modelDownloadDlg: false,
    modelDownloading: false,
    downloadStatus: { completed: 0, total: 0 },
    ended: false, // the last download ended short, was refused or never reported its end
    model: '',
  })

  function receive(id, run, payload) {
    if (payload === null || typeof payload !== 'object' || payload.id !== id) return
    if (payload.done === true) {
      run.done = true
      state.modelDownloading = false
      const { completed, total } = state.downloadStatus
      if (state.modelDownloadDlg && !(total > 0 && completed === total)) state.ended = true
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

  function doDownloadModel(id) {
    state.model = id
    state.modelDownloading = true
    state.ended = false
    const run = { done: false, settled: false, unlisten: null }
    deps.listen(STREAM_EVENT, (event) => receive(id, run, event?.payload)).then(
      (unlisten) => {
        if (run.settled) unlisten()?.catch?.(() => {})
        else run.unlisten = unlisten
      },
      (err) => console.error('listen failed:', err),
    )
    deps
      .downloadModel({ id, args: modelArgsOf(id) })
      .catch((err) => console.error('download_model failed:', err))
      .finally(() => {
        run.settled = true
        run.unlisten?.()?.catch?.(() => {})
        run.unlisten = null
        if (!run.done) {
          state.modelDownloading = false
          if (state.modelDownloadDlg) state.ended = true
        }
      })
  }

  function openDownloadDialog(id) {
    state.downloadStatus = { completed: 0, total: 0 }
    state.modelDownloadDlg = true
    doDownloadModel(id)
  }

  const closeDialog = () => {
    state.modelDownloadDlg = false
  }

  return { state, openDownloadDialog, doDownloadModel, closeDialog }
}
