// The page's way to the back end: command calls, events, the window and the app plugin.
export { invoke, listen, unlisten, emit } from './core.js'
export { mainWindow } from './window.js'
export { getName, getVersion } from './app.js'
export { abortFileRange, checkUpdate, downloadAndInstall, mkdir, openDialog, readDir, readFileRange, remove, restartApp, saveDialog, shellOpen, stat, writeFile, writeFileRange, writeTextFile } from './plugins.js'
export { DRAG_REGION_ATTRIBUTE, installDragRegion } from './dragRegion.js'
export { CHANNEL_REFUSED, inDesktopWindow } from './transports.js'
