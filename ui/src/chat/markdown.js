// What the chat page's Markdown renderers need from the page's own build, so nothing is
// fetched from elsewhere at run time: highlight.js and its two code styles, KaTeX and
// Mermaid (strict security level) for md-editor-v3's preview, DOMPurify for everything a
// preview renders, and the markdown-it plugins of user messages. Importing the module sets
// md-editor-v3 up once.
import { config } from 'md-editor-v3'
import 'md-editor-v3/lib/preview.css'
import hljs from 'highlight.js/lib/common'
import katex from 'katex'
import 'katex/dist/katex.min.css'
import mermaid from 'mermaid'
import DOMPurify from 'dompurify'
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
// The package's own bundle carries a copy of its module loader; its source uses the page's Mermaid.
import markdownItMermaid from 'markdown-it-mermaid/src/index.js'

const strict = (options) => ({ ...options, securityLevel: 'strict' })
mermaid.initialize(strict({ startOnLoad: false }))

// Mermaid 8 renders synchronously, its third argument a callback; the preview expects the
// later promise form.
const mermaidForPreview = {
  initialize: (options) => mermaid.initialize(strict(options)),
  render: async (id, text, container) => ({ svg: mermaid.render(id, text, undefined, container) }),
}

config({
  editorExtensions: {
    highlight: { instance: hljs },
    katex: { instance: katex },
    mermaid: { instance: mermaidForPreview },
  },
  mermaidConfig: strict,
})

export const sanitizeHtml = (html) => DOMPurify.sanitize(html)
export const sanitizeSvg = async (svg) => DOMPurify.sanitize(svg, { USE_PROFILES: { svg: true, svgFilters: true } })

// The code icon of the preview from the page's own icon font.
export const PREVIEW_ICONS = { copy: '<i class="material-icons">content_copy</i>' }

let codeStyle = null
// Shows code in the style of the page's theme.
export function applyCodeStyle(dark) {
  if (codeStyle === null) {
    codeStyle = document.createElement('style')
    codeStyle.id = 'chat-code-style'
    document.head.append(codeStyle)
  }
  codeStyle.textContent = dark ? darkCodeStyle : lightCodeStyle
}

// The mermaid plugin writes a diagram's source into the page as it stands; its output is
// sanitised like everything else, so user text never brings HTML of its own.
function safeMermaid(md) {
  markdownItMermaid(md)
  const fence = md.renderer.rules.fence
  md.renderer.rules.fence = (...args) => DOMPurify.sanitize(fence(...args))
}

// The markdown-it plugins of user messages, in order.
export const markdownPlugins = [abbr, deflist, emoji, footnote, ins, mark, sub, sup, taskLists, safeMermaid]

// Draws the diagrams of a rendered user message.
export function drawDiagrams(root) {
  const pending = root?.querySelectorAll('div.mermaid:not([data-processed])')
  if (!pending || pending.length === 0) return
  try {
    mermaid.init(undefined, pending)
  } catch (err) {
    console.error('diagram not drawn:', err)
  }
}

// Web addresses the page hands to the system: http, https and mailto only.
export function isOpenableAddress(href) {
  if (typeof href !== 'string') return false
  try {
    return ['http:', 'https:', 'mailto:'].includes(new URL(href).protocol)
  } catch {
    return false
  }
}
