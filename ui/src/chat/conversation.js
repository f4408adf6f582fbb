// The conversation of the chat page: the open chat and its messages, sending a question,
// streaming the local model's answer from "fetch-stream-chunk", stopping, retrying, editing
// and starting afresh. Runs on the page's one script thread.
//
// Each turn (one send or one retry) belongs to the conversation that was open when it
// started: its pieces go into its own answer and its saves store its own chat, so a stream
// that was stopped and then left behind by a new chat, an opened stored chat, a new question,
// a retry or an edit never writes into, or saves over, what the user has moved on to. Only the latest turn
// of the open conversation drives `typing` and `receiving`. A generation that fails leaves
// its reason as the conversation's `notice` (turnNotice.js), shown beside the turn and never
// stored; the next turn or an edit clears it. A question left without its answer can be asked
// again or taken back like the last answered one. When the store does not keep the chat, its
// reason is handed to the page (`storeFailed`); once the open chat has been deleted, the
// conversation on screen is a new, unsaved one, stored afresh by its next turn.
import { markRaw, reactive } from 'vue'
import { splitModelId } from '../shared/modelId.js'
import { requestMessages, sendsFetchedPage } from './requestMessages.js'
import { fenceThinking } from './thinking.js'
import { failureText } from '../shared/failureText.js'
import { turnNotice } from './turnNotice.js'
import { expandWebAddress } from './webAddress.js'

export const STREAM_EVENT = 'fetch-stream-chunk'
export const ABORT_EVENT = 'abort-fetch-stream'
export const DEFAULT_MODEL = 'qwen:7b'

const logFailure = (what) => (err) => console.error(`${what} failed:`, err)

// `deps`: the back end and the page around the conversation:
//   getModelInfo(id), crawlUrl(url), createChat({model, messages}), updateChat(chat),
//   llamaStream(args), listen(event, handler) → promise of the unlisten function,
//   emit(event, payload), newStreamId(), htmlToText(html) (optional),
//   modelMissing(id): the download dialog takes over,
//   afterRender(fn): runs fn after the next render, scrollToBottom(),
//   extraRequestMessages(model) (optional): messages put in front of the request,
//   clearCodeOutput() (optional), storeFailed(reason) (optional): the store kept nothing.
export function createConversation(deps, startModel) {
  const newConversation = (model) => reactive({ chat: { id: null, title: null, model }, messages: [], lastTurn: null, notice: null })

  const state = reactive({
    conversation: newConversation(startModel || DEFAULT_MODEL),
    inputMessage: null,
    typing: false,
    receiving: false,
    keepBottom: true,
  })
  let activeTurn = null // the turn that drives `typing` and `receiving`
  let preparing = false // a send or retry is between its model check and its generation

  const isActive = (turn) => turn === activeTurn && turn.conversation === state.conversation

  function startTurn(conversation) {
    const turn = markRaw({ conversation, id: null, stopped: false, done: false, thinking: false, answer: null, unlisten: null, settled: false })
    conversation.lastTurn = turn
    conversation.notice = null
    activeTurn = turn
    state.typing = true
    state.receiving = true
    return turn
  }

  // The turn has ended (its last chunk, or its call settled without one).
  function endTurn(turn) {
    if (!isActive(turn)) return
    state.typing = false
    state.receiving = false
    activeTurn = null
  }

  // Stores a conversation that has been stored once, unless a newer turn owns its saves.
  function save(turn) {
    const { conversation } = turn
    if (conversation.chat.id === null || conversation.chat.id === undefined) return
    if (conversation.lastTurn !== turn) return
    deps
      .updateChat({ ...conversation.chat, messages: conversation.messages })
      .then((answer) => answer?.code === 'error' && storeFailed(answer.msg), storeFailed)
  }

  function storeFailed(err) {
    console.error('the store kept nothing:', err)
    deps.storeFailed?.(failureText(err))
  }

  function endSubscription(turn) {
    const unlisten = turn.unlisten
    turn.unlisten = null
    unlisten?.()?.catch?.(logFailure('unlisten'))
  }

  function receive(turn, payload) {
    if (payload === null || typeof payload !== 'object' || payload.id !== turn.id) return
    try {
      if (payload.done === true) {
        turn.done = true
        endTurn(turn)
        save(turn)
        return
      }
      if (turn.stopped) {
        endSubscription(turn)
        deps.emit(ABORT_EVENT, { id: turn.id }).catch(logFailure('abort'))
        save(turn)
      }
      // A newer turn or an edit has taken the conversation on: this stream's pieces belong to
      // an answer that is no longer asked for.
      if (turn.conversation.lastTurn !== turn) return
      if (turn.answer === null) {
        turn.conversation.messages.push({ role: 'assistant', content: '' })
        turn.answer = turn.conversation.messages.at(-1)
        if (isActive(turn)) state.receiving = false
      }
      if (payload.status !== 200) {
        console.error('chunk with status', payload.status, payload)
        return
      }
      const fenced = fenceThinking(turn.answer.content + payload.data, turn.thinking)
      turn.answer.content = fenced.content
      turn.thinking = fenced.thinking
      if (state.keepBottom && turn.conversation === state.conversation) deps.afterRender(deps.scrollToBottom)
    } catch (err) {
      console.error('chunk dropped:', err)
    }
  }

  // Starts the generation of a turn whose conversation ends with its question.
  function streamChat(turn) {
    deps.clearCodeOutput?.()
    const { model, tag } = splitModelId(turn.conversation.chat.model)
    const messages = [
      ...(deps.extraRequestMessages?.(turn.conversation.chat.model) ?? []),
      ...requestMessages(turn.conversation.messages),
    ]
    // What the fetched pages add to the request against the rest of it.
    const pageLength = turn.conversation.messages
      .filter(sendsFetchedPage)
      .reduce((sum, m) => sum + Math.max(0, m.parsedContent.length - (m.content?.length ?? 0)), 0)
    const requestLength = messages.reduce((sum, m) => sum + (m.content?.length ?? 0), 0)
    const pageMadeItLong = pageLength > requestLength - pageLength
    turn.id = deps.newStreamId()
    turn.thinking = false
    deps.listen(STREAM_EVENT, (event) => receive(turn, event?.payload)).then(
      (unlisten) => {
        if (turn.settled) unlisten()?.catch?.(logFailure('unlisten'))
        else turn.unlisten = unlisten
      },
      logFailure('listen'),
    )
    deps
      .llamaStream({ id: turn.id, args: { model, tag, messages } })
      .catch((err) => {
        // The generation could not run: its reason goes beside the turn, not into the answer.
        if (turn.conversation.lastTurn === turn) turn.conversation.notice = turnNotice(err, pageMadeItLong)
      })
      .finally(() => {
        turn.settled = true
        endSubscription(turn)
        // A generation that settles without its last chunk still ends the turn.
        if (!turn.done) {
          turn.done = true
          endTurn(turn)
          save(turn)
        }
      })
    deps.afterRender(deps.scrollToBottom)
  }

  // Answers true when the model is installed; otherwise the download dialog takes over.
  async function modelReady(model) {
    let info
    try {
      info = await deps.getModelInfo(model)
    } catch (err) {
      console.error('model_info failed:', err)
      return false
    }
    if (info === null || info === undefined) {
      deps.modelMissing(model)
      return false
    }
    return true
  }

  async function sendMessage(event) {
    event?.preventDefault?.()
    const text = state.inputMessage
    if (typeof text !== 'string' || text.trim() === '') {
      state.inputMessage = null
      return
    }
    if (state.typing || preparing) return
    preparing = true
    try {
      if (!(await modelReady(state.conversation.chat.model))) return
      const conversation = state.conversation
      conversation.messages.push({ role: 'user', content: text, parsedContent: '' })
      const question = conversation.messages.at(-1)
      state.inputMessage = null
      const turn = startTurn(conversation)
      const parsed = await expandWebAddress(text, deps.crawlUrl, deps.htmlToText)
      if (parsed === undefined) delete question.parsedContent
      else question.parsedContent = parsed
      if (conversation.chat.id === null || conversation.chat.id === undefined) {
        let answer
        try {
          answer = await deps.createChat({ model: conversation.chat.model, messages: conversation.messages })
        } catch (err) {
          storeFailed(err)
        }
        if (answer?.data === null || typeof answer?.data !== 'object') {
          // The question stays on screen, unsaved; the turn ends so the input comes back.
          if (answer !== undefined) storeFailed(answer?.msg || answer)
          turn.done = true
          endTurn(turn)
          return
        }
        conversation.chat = answer.data
      }
      deps.afterRender(deps.scrollToBottom)
      streamChat(turn)
    } finally {
      preparing = false
    }
  }

  function stopChat() {
    state.typing = false
    if (activeTurn !== null) activeTurn.stopped = true
  }

  async function reChat() {
    if (state.typing || preparing) return
    preparing = true
    try {
      const conversation = state.conversation
      if (!(await modelReady(conversation.chat.model))) return
      const last = conversation.messages.at(-1)?.role
      if (conversation !== state.conversation || state.typing || (last !== 'assistant' && last !== 'user')) return
      const turn = startTurn(conversation)
      // The last answer gives way to a new one; a question left without one is asked again.
      if (last === 'assistant') conversation.messages.pop()
      streamChat(turn)
    } finally {
      preparing = false
    }
  }

  // Takes the last question, and its answer when it has one, back into the input field.
  function editMessage() {
    if (state.typing) return
    const { messages } = state.conversation
    const at = messages.at(-1)?.role === 'user' ? messages.length - 1 : messages.length - 2
    if (at < 0 || messages[at].role !== 'user') return
    const [question] = messages.splice(at)
    state.conversation.lastTurn = null
    state.conversation.notice = null
    state.inputMessage = question.content
  }

  // Leaves the open conversation for `conversation`; a running turn is stopped and keeps
  // its own chat, and its waiting bubble goes with it.
  function replaceConversation(conversation) {
    stopChat()
    activeTurn = null
    state.receiving = false
    state.conversation = conversation
  }

  const clearHistory = () => replaceConversation(newConversation(state.conversation.chat.model))

  // Opens a stored chat record (with its "messages" JSON text).
  function openStoredChat(record) {
    let messages = []
    try {
      const parsed = JSON.parse(record.messages ?? '[]')
      if (Array.isArray(parsed)) messages = parsed.filter((m) => m !== null && typeof m === 'object')
    } catch (err) {
      console.error('stored chat has unreadable messages:', err)
    }
    const conversation = reactive({ chat: record, messages, lastTurn: null, notice: null })
    replaceConversation(conversation)
  }

  // The stored chat `id` is gone: when it is the open one, what is on screen stays and becomes a
  // new chat, which its next turn stores; a turn still running on it saves nothing.
  function chatDeleted(id) {
    const { chat } = state.conversation
    // eslint-disable-next-line eqeqeq
    if (chat.id === null || chat.id === undefined || chat.id != id) return
    state.conversation.chat = { id: null, title: null, model: chat.model }
  }

  // A new model for the open chat (the model menu starts a new chat first).
  function setModel(model) {
    state.conversation.chat.model = model
  }

  return { state, sendMessage, stopChat, reChat, editMessage, clearHistory, openStoredChat, chatDeleted, setModel, streamChat }
}
