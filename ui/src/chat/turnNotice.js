// Why a turn's generation could not run to its end, as the notice beside the turn shows it:
// the back end's reason, whether the chat has outgrown the model's context, so that the page
// can say to start a new chat or shorten this one, and whether a fetched web page is what made
// the prompt too long, so that it can say so. Never stored with the chat.
import { failureText } from '../shared/failureText.js'

// The back end's reasons for a chat that no longer fits the context.
const PROMPT_TOO_LONG = /^the prompt is too long/
const CONTEXT_REASONS = [PROMPT_TOO_LONG, /^the reply filled the context/]

// `pageMadeItLong`: the request's fetched page holds more of its text than the rest of it.
export function turnNotice(err, pageMadeItLong = false) {
  const reason = failureText(err)
  const tooLong = CONTEXT_REASONS.some((pattern) => pattern.test(reason))
  return { reason, tooLong, webPage: pageMadeItLong && PROMPT_TOO_LONG.test(reason) }
}
