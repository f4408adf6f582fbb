// The mail link of a feedback text: the support address, the subject and the text as the
// body, each percent-encoded as a mail link requires (RFC 6068), so "&", "#", "%" and
// line breaks arrive as written; a line break is sent as CR LF.
import { FEEDBACK_SUBJECT, SUPPORT_EMAIL } from './makerLinks.js'

export function feedbackMailto(text, address = SUPPORT_EMAIL) {
  const body = text.replace(/\r\n|\r|\n/g, '\r\n')
  return `mailto:${address}?subject=${encodeURIComponent(FEEDBACK_SUBJECT)}&body=${encodeURIComponent(body)}`
}
