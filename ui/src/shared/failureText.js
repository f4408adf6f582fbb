// The text of a command's failure value as the page shows it: the back end's own text, an
// error's message, or any other value written as JSON.
export function failureText(err) {
  if (typeof err === 'string') return err
  if (err instanceof Error) return err.message
  if (err === null || err === undefined) return ''
  try {
    return JSON.stringify(err)
  } catch {
    return String(err)
  }
}
