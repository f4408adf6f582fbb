// The application's name and version, as the window shell's app plugin reports them.
import { invoke } from './core.js'

export const getName = () => invoke('plugin:app|name', {})
export const getVersion = () => invoke('plugin:app|version', {})
