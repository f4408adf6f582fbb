// Control of the application's one window "main" through the window shell's window plugin.
import { invoke } from './core.js'

const windowCommand = (name) => () => invoke(`plugin:window|${name}`, { label: 'main' })

export const mainWindow = {
  show: windowCommand('show'),
  minimize: windowCommand('minimize'),
  toggleMaximize: windowCommand('toggle_maximize'),
  close: windowCommand('close'),
  startDragging: windowCommand('start_dragging'),
  internalToggleMaximize: windowCommand('internal_toggle_maximize'),
}
