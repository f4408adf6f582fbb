// The chat page's one way to the back end: the chat store, web-page and generation commands,
// and the model commands it shares with the models page (modelCommands.js). The page owns
// the time stamps (milliseconds since the Unix epoch) and keeps a chat's messages as a list,
// stored as its JSON text.
import { invoke } from '../bridge/core.js'

export { getModelInfo, listCustomModelNames, writeClipboardText } from './modelCommands.js'

const TITLE_LENGTH = 25

// A new chat's title: the first message's content, cut after 25 UTF-16 code units (before
// a surrogate pair that the cut would split) and followed by "..." when it is longer.
export function chatTitle(messages) {
  const content = messages[0]?.content ?? ''
  if (content.length <= TITLE_LENGTH) return content
  const high = content.charCodeAt(TITLE_LENGTH - 1)
  const cut = high >= 0xd800 && high <= 0xdbff ? TITLE_LENGTH - 1 : TITLE_LENGTH
  return `${content.slice(0, cut)}...`
}

// Stores a new chat {model, messages, plugin?}; answers the `CommandResponse`.
export function createChat(chat) {
  const now = Date.now()
  const form = { id: 0, model: chat.model }
  if (chat.plugin !== undefined && chat.plugin !== null) form.plugin = chat.plugin
  Object.assign(form, {
    shared: false,
    marked: false,
    messages: JSON.stringify(chat.messages),
    title: chatTitle(chat.messages),
    create_time: now,
    update_time: now,
    status: 1,
  })
  return invoke('create_chat', { form })
}

// Stores the open chat record, its "messages" given as a list.
export function updateChat(chat) {
  const form = { ...chat, messages: JSON.stringify(chat.messages), update_time: Date.now() }
  return invoke('update_chat', { id: chat.id, form })
}

export const deleteChat = (chat) => invoke('delete_chat', { id: chat.id })

export const getChat = (chat) => invoke('get_chat', { id: chat.id })

// A page of stored chats without their messages, for the query {current, pageSize, keyword}.
export const listChats = ({ current, pageSize, keyword }) =>
  invoke('list_chats', { params: { page: current, size: pageSize, keyword } })

// The web page's HTML, or an empty text when it could not be fetched.
export const crawlUrl = (url) => invoke('crawl_url', { url })

// Starts the generation of a reply for the stream `args.id`; settles when the stream has ended.
export const llamaStream = (args) => invoke('llama_stream', args)
