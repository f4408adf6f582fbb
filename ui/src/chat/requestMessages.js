// The message list a turn sends to the model: a user message's fetched text when it has
// one, else its text as typed; an answer without its thinking blocks.
import { stripThinking } from './thinking.js'

export function requestMessages(messageList) {
  return messageList.map(({ role, content, parsedContent }) => {
    if (role === 'assistant') return { role, content: stripThinking(content) }
    const sent = typeof parsedContent === 'string' && parsedContent !== '' ? parsedContent : content
    return { role, content: sent }
  })
}
