// What the chat page's Markdown renderers need from the page's own build, so nothing is
// fetched from elsewhere at run time: highlight.js and its two code styles, KaTeX and
// Mermaid (strict security level) for md-editor-v3's preview, DOMPurify for everything a
// preview or a question renders, and the markdown-it plugins of user messages. Importing the
// module sets md-editor-v3 up once. Mermaid, the largest part, is a chunk of its own, loaded
// after the page is shown (`loadDiagrams`) or by the first diagram of an answer. Every diagram,
// of an answer or of a question, is laid out in the drawing room (drawingRoom.js), where no
// script runs, and only its sanitised drawing enters the page.
import { shallowRef } from 'vue'
import { config } from 'md-editor-v3/lib/es/config.mjs'
import 'md-editor-v3/lib/preview.css'
import hljs from 'highlight.js/lib/common'
import katex from 'katex'
import 'katex/dist/katex.min.css'
import DOMPurify from 'dompurify'
import { v4 as uuidv4 } from 'uuid'
import { THINKING_LABEL } from './thinking.js'
import darkCodeStyle from 'highlight.js/styles/atom-one-dark.css?inline'
import lightCodeStyle from 'highlight.js/styles/atom-one-light.css?inline'
import abbr from 'markdown-it-abbr'
import deflist from 'markdown-it-deflist'
import emoji from 'markdown-it-emoji'
import footnote from 'markdown-it-footnote'
import ins from 'markdown-it-ins'
import mark from 'markdown-it-mark'
import sub from 'markdown-it-sub'
import sup from 'markdown-it-sup'
import taskLists from 'markdown-it-task-lists'

const strict = (options) => ({ ...options, securityLevel: 'strict' })

let diagrams = null // the promise of { mermaid, markdownItMermaid }
// The preview sets Mermaid up, with its theme, only when its theme changes; diagrams take the
// page's theme (`applyPreviewTheme`) instead, from the first one on.
let previewOptions = { startOnLoad: false }
let pageTheme = 'default'
const withTheme = (options) => strict({ ...options, theme: pageTheme })


// Loads Mermaid and the user messages' diagram plugin once.
export function loadDiagrams() {
  diagrams ??= import('./diagrams.js').then((module) => {
    module.mermaid.initialize(withTheme(previewOptions))
    userPlugins.value = [...BASE_PLUGINS, module.markdownItMermaid, diagramSourcesAsText, ...SAFE_OUTPUT]
    return module
  })
  return diagrams
}

// Whether a diagram's text holds a statement after the one that names its type (directives and
// comments aside). A streamed answer has the type alone for a moment, and Mermaid would draw a
// sequence diagram without a statement with no size ("NaN").
function hasStatements(text) {
  const lines = text.split('\n').filter((line) => !line.trim().startsWith('%%'))
  return lines.join('\n').split(/[\n;]/).filter((statement) => statement.trim() !== '').length > 1
}

// Draws the diagram `text` in a box of the drawing room `width` pixels wide whose text looks
// like `like`'s (an element of the page), and answers the drawing, sanitised. Throws what
// Mermaid throws for a text it cannot draw, and for one that has nothing to draw yet.
async function drawDiagram(id, text, like, width) {
  if (!hasStatements(text)) throw new Error('the diagram has nothing to draw yet')
  const { mermaid, drawingBox, drawingLeaves } = await loadDiagrams()
  return drawingLeaves(mermaid.render(id, text, undefined, drawingBox(like, width)), DIAGRAM_PURIFY)
}

// Mermaid 8 renders synchronously, its third argument a callback; the preview expects the
// later promise form. An answer's diagram is drawn as wide as the preview draws it, in a box
// of the page's body (at least 1366 pixels).
const mermaidForPreview = {
  initialize(options) {
    previewOptions = options
    diagrams?.then(({ mermaid }) => mermaid.initialize(withTheme(options)))
  },
  async render(id, text) {
    return { svg: await drawDiagram(id, text, document.body, Math.max(1366, document.body.offsetWidth)) }
  },
}

// A diagram keeps its labels: Mermaid writes them as HTML inside <foreignObject>, so that
// element is let through as the one way from the drawing into HTML, and the HTML inside it is
// sanitised like any other (no scripts, handlers or script addresses). The answer's own HTML
// never gets <foreignObject>.
const DIAGRAM_PURIFY = {
  USE_PROFILES: { svg: true, svgFilters: true, html: true },
  ADD_TAGS: ['foreignObject'],
  HTML_INTEGRATION_POINTS: { foreignobject: true },
}
export const sanitizeSvg = async (svg) => DOMPurify.sanitize(svg, DIAGRAM_PURIFY)

// md-editor keeps each drawing it has made and writes it straight into the HTML of every later
// render of the same source (the next piece of a streamed answer, a reopened chat, another
// chat), where `sanitizeHtml` would take its labels away with the <foreignObject> the answer's
// own HTML may not have. So the fence rule leaves an empty marker in a kept drawing's place,
// and once the rest is sanitised each marker gets its drawing back through the diagram profile.
// A render and its sanitising follow each other at once, so the drawings of one render wait
// here only until the next `sanitizeHtml`. The marker's value cannot be guessed by the text.
const DRAWING_MARKER = 'data-kept-drawing'
const MARKER_PREFIX = uuidv4()
const keptDrawings = new Map() // marker value → the drawing's HTML, of the render under way
let markerCount = 0

// A diagram still to be drawn holds its source as text: md-editor writes it there as HTML, and
// HTML parsed in the page's window, even to be sanitised, has its handlers checked against the
// page's policy.
function keptDrawingMarkers(md) {
  const fence = md.renderer.rules.fence
  md.renderer.rules.fence = (tokens, idx, ...rest) => {
    const html = fence(tokens, idx, ...rest)
    if (tokens[idx].info !== 'mermaid') return html
    if (html.startsWith('<div ')) return `${html.slice(0, html.indexOf('>') + 1)}${md.utils.escapeHtml(tokens[idx].content.trim())}</div>`
    if (!html.startsWith('<p ')) return html
    const parsed = document.createElement('template')
    parsed.innerHTML = html
    const drawing = parsed.content.firstElementChild
    if (drawing?.hasAttribute('data-processed') !== true) return html
    const marker = `${MARKER_PREFIX}-${++markerCount}`
    keptDrawings.set(marker, drawing.innerHTML)
    drawing.replaceChildren()
    drawing.setAttribute(DRAWING_MARKER, marker)
    return drawing.outerHTML
  }
}

// The names of the boxes a wide table or formula scrolls sideways in, in the page's language
// (AssistantText.vue).
let scrollBoxNames = { table: 'Table', formula: 'Formula' }
export function nameScrollBoxes(names) {
  scrollBoxNames = names
}

// The copy control of each code block is a span that md-editor gives a click handler: it is a
// button for the keyboard too, a tab stop that Enter and Space press (SafeMarkdown.vue). A
// table and a display formula, which scroll sideways when wider than the answer, are named tab
// stops, so the arrow keys scroll them (WebKitGTK makes no tab stop of a scrolling box).
const previewPurify = DOMPurify(window)
previewPurify.addHook('afterSanitizeAttributes', (node) => {
  if (node.nodeName === 'TABLE') {
    node.setAttribute('tabindex', '0')
    node.setAttribute('aria-label', scrollBoxNames.table)
  } else if (node.classList?.contains('katex-display')) {
    node.setAttribute('tabindex', '0')
    node.setAttribute('role', 'group')
    node.setAttribute('aria-label', scrollBoxNames.formula)
  }
  if (!node.classList?.contains('md-editor-copy-button')) return
  node.setAttribute('tabindex', '0')
  node.setAttribute('role', 'button')
  node.setAttribute('aria-label', node.getAttribute('data-tips') || 'Copy')
})

export function sanitizeHtml(html) {
  const clean = previewPurify.sanitize(html)
  if (keptDrawings.size === 0) return clean
  const drawings = new Map(keptDrawings)
  keptDrawings.clear()
  const page = document.createElement('template')
  page.innerHTML = clean
  for (const marker of page.content.querySelectorAll(`[${DRAWING_MARKER}]`)) {
    const drawing = drawings.get(marker.getAttribute(DRAWING_MARKER))
    marker.removeAttribute(DRAWING_MARKER)
    if (drawing !== undefined) marker.innerHTML = DOMPurify.sanitize(drawing, DIAGRAM_PURIFY)
  }
  return page.innerHTML
}

// A kept drawing is used only in the theme it was drawn in. md-editor keeps drawings by their
// source for ten minutes whatever theme they were drawn in, and forgets them only when a shown
// preview changes its theme, which the Settings page, where the theme is chosen, shows none of.
// So each diagram's source starts with Mermaid's directive of the page's theme: it draws the
// diagram in that theme and keeps its drawing apart from the other theme's (a gitGraph's grammar
// skips the directive as a comment, and takes its theme all the same).
function themedDiagrams(md) {
  md.core.ruler.push('diagram_theme', (state) => {
    for (const token of state.tokens) {
      if (token.type === 'fence' && token.info === 'mermaid') token.content = `%%{init: {"theme": "${pageTheme}"}}%%\n${token.content}`
    }
  })
}

// A thinking block (the fence labelled THINKING_LABEL, any case) is the model's own text, not
// code: it renders as wrapped plain text, not as a highlighted code block.
function plainThinking(md) {
  const fence = md.renderer.rules.fence
  const label = THINKING_LABEL.toLowerCase()
  md.renderer.rules.fence = (tokens, idx, ...rest) => {
    const token = tokens[idx]
    if (token.info.trim().toLowerCase() !== label) return fence(tokens, idx, ...rest)
    return `<div class="chat-thinking">${md.utils.escapeHtml(token.content)}</div>\n`
  }
}

config({
  editorExtensions: {
    highlight: { instance: hljs },
    katex: { instance: katex },
    mermaid: { instance: mermaidForPreview },
  },
  mermaidConfig: strict,
  // After md-editor's own diagram rule, whose output it looks at.
  markdownItPlugins: (plugins) => [
    ...plugins,
    { type: 'keptDrawings', plugin: keptDrawingMarkers, options: {} },
    { type: 'diagramTheme', plugin: themedDiagrams, options: {} },
    { type: 'plainThinking', plugin: plainThinking, options: {} },
  ],
})

// The code icon of the preview from the page's own icon font.
export const PREVIEW_ICONS = { copy: '<i class="material-icons">content_copy</i>' }

let codeStyle = null
// Shows code, and draws the diagrams that come after this, in the page's theme.
export function applyPreviewTheme(dark) {
  pageTheme = dark ? 'dark' : 'default'
  diagrams?.then(({ mermaid }) => mermaid.initialize(withTheme(previewOptions)))
  if (codeStyle === null) {
    codeStyle = document.createElement('style')
    codeStyle.id = 'chat-code-style'
    document.head.append(codeStyle)
  }
  codeStyle.textContent = dark ? darkCodeStyle : lightCodeStyle
}

// The Markdown component's heading anchors put the heading's text back in as HTML; the anchor
// keeps the heading's own inline tokens instead, so a heading renders like any other line.
export function headingText(md) {
  const open = md.renderer.rules.heading_open
  if (!open) return
  md.renderer.rules.heading_open = (tokens, idx, ...rest) => {
    const inline = tokens[idx + 1]
    const own = [...inline.children]
    const rendered = open(tokens, idx, ...rest)
    const anchor = inline.children
    if (anchor.length === 3 && !own.includes(anchor[1]) && anchor[1].type === 'html_inline') anchor.splice(1, 1, ...own)
    return rendered
  }
}

// The mermaid plugin writes a diagram's source, and the error of one it cannot read, as HTML:
// they are text instead (see keptDrawingMarkers).
function diagramSourcesAsText(md) {
  const fence = md.renderer.rules.fence
  md.renderer.rules.fence = (tokens, idx, ...rest) => {
    const html = fence(tokens, idx, ...rest)
    const source = tokens[idx].content.trim()
    if (html === `<div class="mermaid">${source}</div>`) return `<div class="mermaid">${md.utils.escapeHtml(source)}</div>`
    if (html.startsWith('<pre>') && !html.startsWith('<pre><code') && html.endsWith('</pre>')) return `<pre>${md.utils.escapeHtml(html.slice(5, -6))}</pre>`
    return html
  }
}

// Whatever a question renders to passes DOMPurify (links keep their target), so no path of a
// plugin brings HTML of its own.
export function sanitisedOutput(md) {
  const render = md.render.bind(md)
  md.render = (src, env) => DOMPurify.sanitize(render(src, env), { ADD_ATTR: ['target'] })
}

const BASE_PLUGINS = [abbr, deflist, emoji, footnote, ins, mark, sub, sup, taskLists]
const SAFE_OUTPUT = [headingText, sanitisedOutput]
// The markdown-it plugins of user messages, in order (mermaid, its sources kept as text, joins
// them once loaded), then the two that keep raw HTML out.
export const userPlugins = shallowRef([...BASE_PLUGINS, ...SAFE_OUTPUT])

let questionDiagrams = 0

// Draws the diagrams of a rendered user message, each in the width of its own box; one that
// cannot be drawn keeps its source, and the console says why.
export function drawDiagrams(root) {
  const pending = root?.querySelectorAll('div.mermaid:not([data-processed])')
  if (!pending || pending.length === 0 || diagrams === null) return
  for (const element of pending) {
    element.setAttribute('data-processed', 'true')
    const text = element.textContent.trim().replace(/<br\s*\/?>/gi, '<br/>')
    drawDiagram(`mermaid-${++questionDiagrams}`, text, element, element.clientWidth).then(
      (drawing) => {
        element.innerHTML = drawing
      },
      (err) => console.warn('diagram not drawn:', err),
    )
  }
}
