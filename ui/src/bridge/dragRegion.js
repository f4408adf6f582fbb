// The window shell's drag-region handling on the page side. A press of the primary button
// counts only when the element right under the pointer carries DRAG_REGION_ATTRIBUTE itself;
// it is then kept from the page's own handlers and moves or maximises the window by its
// click count: 1 starts dragging, 2 toggles maximise (on macOS on the release of that click,
// and only when the pointer has not moved), higher counts do nothing.
import { mainWindow } from './window.js'

export const DRAG_REGION_ATTRIBUTE = 'data-karvelo-drag-region'

const PRIMARY_BUTTON = 0

function logFailure(err) {
  console.error('window command failed:', err)
}

export function installDragRegion(doc, { isMac = false } = {}) {
  let pressAt = null // where the second press of a double click happened, on macOS

  const inDragRegion = (event) =>
    event.button === PRIMARY_BUTTON && event.target?.hasAttribute?.(DRAG_REGION_ATTRIBUTE) === true

  doc.addEventListener(
    'mousedown',
    (event) => {
      if (!inDragRegion(event)) return
      event.preventDefault()
      event.stopImmediatePropagation()
      if (event.detail === 1) {
        mainWindow.startDragging().catch(logFailure)
      } else if (event.detail === 2) {
        if (isMac) pressAt = { x: event.clientX, y: event.clientY }
        else mainWindow.internalToggleMaximize().catch(logFailure)
      }
    },
    true,
  )

  if (isMac) {
    doc.addEventListener(
      'mouseup',
      (event) => {
        const press = pressAt
        pressAt = null
        if (press === null || !inDragRegion(event) || event.detail !== 2) return
        if (event.clientX === press.x && event.clientY === press.y) {
          mainWindow.internalToggleMaximize().catch(logFailure)
        }
      },
      true,
    )
  }
}
