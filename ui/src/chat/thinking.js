// A leading thinking section of an answer ("<think>" … "</think>") shown as a fenced block
// labelled "R1-Thinking-Process", and removed again from answers sent back to the model.
export const THINKING_LABEL = 'R1-Thinking-Process'
const OPEN_TAG = '<think>'
const CLOSE_TAG = '</think>'
const OPENING_FENCE = `\`\`\`${THINKING_LABEL}\n`
const CLOSING_FENCE = '\n```\n'
// Each fenced thinking block, label compared without regard to case, up to the next fence.
const THINKING_BLOCK = new RegExp(`\`\`\`${THINKING_LABEL}[\\s\\S]*?\`\`\``, 'gi')

// Fences the thinking section of `content`, the whole answer so far; `thinking` says whether
// a section opened by an earlier piece is still open. Both tests run on the whole content,
// so a tag split over pieces is still found. Answers { content, thinking }.
export function fenceThinking(content, thinking) {
  let text = content
  let open = thinking
  if (text.startsWith(OPEN_TAG)) {
    text = OPENING_FENCE + text.slice(OPEN_TAG.length)
    open = true
  }
  if (open && text.includes(CLOSE_TAG)) {
    text = text.replace(CLOSE_TAG, () => CLOSING_FENCE)
    console.log('replace think')
    open = false
  }
  return { content: text, thinking: open }
}

// The answer without its fenced thinking blocks (an unclosed one stays).
export const stripThinking = (content) => content.replace(THINKING_BLOCK, '')
