// Vite plugin: Mermaid's module takes the document and the window of the page's drawing room
// (src/chat/drawingRoom.js) for `document` and `window`, so it builds, measures and sanitises
// every drawing in a frame where no script runs, never in the page. Every `document` and
// `window` of its bundle is the global one (it declares neither), so one import binding in
// front of it stands for each.
import { fileURLToPath } from 'node:url'

const MERMAID = /\/node_modules\/mermaid\/dist\/mermaid\.esm\.min\.mjs$/
const ROOM = fileURLToPath(new URL('../src/chat/drawingRoom.js', import.meta.url))
const DECLARED = /\b(?:var|let|const|function|class)\s+(?:document|window)\b/

export function drawingDocument() {
  return {
    name: 'drawing-document',
    transform(code, id) {
      if (!MERMAID.test(id.split('?')[0])) return null
      if (DECLARED.test(code)) this.error(`${id}: declares a "document" or "window" of its own`)
      const room = `import { drawingDocument as document, drawingWindow as window } from ${JSON.stringify(ROOM)};\n`
      return { code: room + code, map: null }
    },
  }
}
