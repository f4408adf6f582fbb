// A model file's size for its card and its "Info" dialog; a size the formatter cannot take
// (none, or not a byte count) is shown as "-".
import { formatBytes } from '../shared/formatBytes.js'

export function modelSize(bytes) {
  try {
    return formatBytes(bytes)
  } catch {
    return '-'
  }
}
