// The shared page module of the chat and models pages: the model command wrappers, the
// built-in model catalogue, the size formatter and the chat export builders.
export * from './modelCommands.js'
export { MODEL_INFO_LIST } from './modelCatalogue.js'
export { formatBytes } from './formatBytes.js'
export { chatToHtml, chatToMarkdown } from './chatExport.js'
