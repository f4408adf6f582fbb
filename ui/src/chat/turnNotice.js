// Why a turn's generation could not run to its end, as the notice beside the turn shows it:
// the back end's reason, and whether the chat has outgrown the model's context, so that the
// page can say to start a new chat or shorten this one. Never stored with the chat.
import { failureText } from '../shared/failureText.js'

// The back end's reasons for a chat that no longer fits the context.
const CONTEXT_REASONS = [/^the prompt is too long/, /^the reply filled the context/]

export function turnNotice(err) {
  const reason = failureText(err)
  return { reason, tooLong: CONTEXT_REASONS.some((pattern) => pattern.test(reason)) }
}
