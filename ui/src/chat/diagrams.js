// Mermaid, the markdown-it plugin for diagrams in user messages and the frame diagrams are laid
// out in, a chunk of their own. The plugin's package bundle carries its own module loader; its
// source uses the page's Mermaid.
export { default as mermaid } from 'mermaid'
export { default as markdownItMermaid } from 'markdown-it-mermaid/src/index.js'
export { drawingBox, drawingLeaves } from './drawingRoom.js'
