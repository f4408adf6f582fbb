// Where diagrams are laid out: a frame of the page's own origin, hidden, in which no script runs
// (sandboxed without scripts), so that nothing a diagram's text brings (a label's event handler,
// a style that closes early and opens HTML) is compiled or run while Mermaid builds, measures
// and sanitises its drawing. HTML parsed anywhere in the page's own window, even in a document
// of its own where nothing runs, has its handlers checked against the page's policy; parsed in
// the frame's window, nothing of it reaches the page. The page's build gives Mermaid
// `drawingDocument` and `drawingWindow` in place of `document` and `window`
// (vite/drawingDocument.js). Only a drawing's text leaves the frame, sanitised here too.
import DOMPurify from 'dompurify'

let frame = null
let purify = null

// The frame's document and window, for Mermaid's `document` and `window`. The frame is made
// once, as Mermaid keeps what it made of the window at its start.
export let drawingDocument = null
export let drawingWindow = null

// The text properties a drawing's box inherits where it is shown, which decide the size of its
// labels (and the line height, below).
const INHERITED = [
  'color',
  'direction',
  'font-family',
  'font-feature-settings',
  'font-kerning',
  'font-size',
  'font-stretch',
  'font-style',
  'font-variant',
  'font-weight',
  'letter-spacing',
  'overflow-wrap',
  'text-rendering',
  'text-transform',
  'white-space',
  'word-break',
  'word-spacing',
]

function openFrame() {
  frame = document.createElement('iframe')
  // The flags are set before the frame has a document, so its first one already runs nothing.
  frame.setAttribute('sandbox', 'allow-same-origin')
  frame.setAttribute('aria-hidden', 'true')
  frame.tabIndex = -1
  frame.style.cssText = 'position:fixed;left:0;top:0;width:100px;height:100px;border:0;visibility:hidden;z-index:-10000;pointer-events:none'
  document.body.append(frame)
  drawingDocument = frame.contentDocument
  drawingWindow = frame.contentWindow
  drawingDocument.body.style.margin = '0'
  purify = DOMPurify(drawingWindow)
}

openFrame()

// An empty box in the frame, `width` pixels wide, with the text properties of `like` (an
// element of the page), for a drawing to be made in.
export function drawingBox(like, width) {
  const box = drawingDocument.createElement('div')
  const look = getComputedStyle(like)
  for (const name of INHERITED) box.style.setProperty(name, look.getPropertyValue(name))
  // A line height is given as a factor of the font size, as pages give it, so that it follows
  // the labels' own font size; the computed style has only its pixels.
  const lineHeight = parseFloat(look.lineHeight)
  box.style.lineHeight = Number.isFinite(lineHeight) ? String(lineHeight / parseFloat(look.fontSize)) : look.lineHeight
  box.style.width = `${width}px`
  drawingDocument.body.replaceChildren(box)
  return box
}

// The drawing's text, sanitised in the frame with `options` (DOMPurify's), and the frame emptied.
export function drawingLeaves(svg, options) {
  drawingDocument.body.replaceChildren()
  return purify.sanitize(svg, options)
}
