// The message list a turn sends to the model: a user message's fetched text when it has
// one, else its text as typed; an answer without its thinking blocks.
import { stripThinking } from './thinking.js'

// Whether `message` goes to the model with the text of a fetched web page in it.
export const sendsFetchedPage = ({ role, parsedContent }) =>
  role !== 'assistant' && typeof parsedContent === 'string' && parsedContent !== ''

export function requestMessages(messageList) {
  return messageList.map((message) => {
    const { role, content, parsedContent } = message
    if (role === 'assistant') return { role, content: stripThinking(content) }
    return { role, content: sendsFetchedPage(message) ? parsedContent : content }
  })
}
