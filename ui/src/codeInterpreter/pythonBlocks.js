// The Python code of an answer: its fenced blocks marked "python" or "Python", split into the
// install blocks (those that import micropip), which run first, and the others.
const PYTHON_BLOCK = /```[pP]ython\n([\s\S]*?)\n```/g
const INSTALLER = 'import micropip'

export const pythonBlocks = (content) => [...String(content ?? '').matchAll(PYTHON_BLOCK)].map((match) => match[1])

// Answers [install code, main code], each the blocks joined by line feeds, or '' for none.
export function codeToRun(content) {
  const blocks = pythonBlocks(content)
  const join = (list) => list.join('\n')
  return [join(blocks.filter((code) => code.includes(INSTALLER))), join(blocks.filter((code) => !code.includes(INSTALLER)))]
}
