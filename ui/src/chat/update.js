// The update offer of the chat page: asks the updater at every visit and, when the user
// accepts, downloads and installs the update with its progress, then restarts.
import { reactive } from 'vue'

// `deps`: checkUpdate(), downloadAndInstall(rid, onEvent), restartApp().
export function createUpdater(deps) {
  const state = reactive({ updaterDlg: false, updaterMessage: '', updating: false, updaterProgress: 0 })

  async function checkForUpdate() {
    try {
      const update = await deps.checkUpdate()
      if (update === null || update === undefined) return
      state.updaterMessage = update.body ?? ''
      state.updaterDlg = true
    } catch (err) {
      // No updater, or no network: a normal state, so nothing is shown.
      console.warn('update check failed:', err)
    }
  }

  async function doDownloadAndInstall() {
    state.updaterDlg = false
    state.updating = true
    try {
      const update = await deps.checkUpdate()
      if (update === null || update === undefined) return
      console.log('update', update.version, update.date, update.body)
      let downloaded = 0
      let length = 0
      await deps.downloadAndInstall(update.rid, (event) => {
        if (event?.event === 'Started') length = event.data?.contentLength ?? 0
        else if (event?.event === 'Progress') {
          downloaded += event.data?.chunkLength ?? 0
          if (length > 0) state.updaterProgress = Math.trunc((downloaded / length) * 100)
        } else if (event?.event === 'Finished') console.log('update downloaded')
      })
      state.updating = false
      await deps.restartApp()
    } catch (err) {
      console.error('update failed:', err)
    } finally {
      state.updating = false
    }
  }

  return { state, checkForUpdate, doDownloadAndInstall }
}
