// Copying a message's text: to the back end's clipboard first (the desktop window's, or the
// headless front end's where its machine has a display); where the back end has none, to the
// browser's own, by its asynchronous clipboard or, where that refuses, by the copy command on a
// hidden field holding the text.

// Answers once a clipboard took `text`; rejects with NoClipboardError when none could.
// `deps`: writeClipboardText(text) → promise (the back end's), clipboard (the browser's
// `navigator.clipboard`, may be missing) and the page's document.
export async function copyText(text, { writeClipboardText, clipboard, document }) {
  try {
    await writeClipboardText(text)
    return
  } catch (systemFailure) {
    console.info('the system clipboard took no text, the browser is asked:', systemFailure)
  }
  try {
    await clipboard.writeText(text)
    return
  } catch (browserFailure) {
    console.info("the browser's clipboard took no text:", browserFailure)
  }
  if (!copiedByCommand(text, document)) throw new NoClipboardError()
}

export class NoClipboardError extends Error {
  constructor() {
    super('no clipboard could take the text')
    this.name = 'NoClipboardError'
  }
}

// The copy command on a selected field out of sight; the focus goes back where it was.
function copiedByCommand(text, document) {
  const field = document.createElement('textarea')
  field.value = text
  field.setAttribute('readonly', '')
  field.setAttribute('aria-hidden', 'true')
  field.style.cssText = 'position: fixed; top: 0; left: 0; opacity: 0; pointer-events: none'
  const focused = document.activeElement
  document.body.append(field)
  try {
    field.select()
    return document.execCommand('copy') === true
  } catch {
    return false
  } finally {
    field.remove()
    focused?.focus?.()
  }
}
