// Keeps only the answer of the newest request: a request started after another makes the
// older one's answer stale, and a stale answer is dropped when it arrives.
export function createLatestAnswer() {
  let newest = 0
  // Runs `request()`; answers {stale, value} once it has settled (a refusal is rethrown
  // when it is the newest request's).
  return async function latest(request) {
    const ticket = ++newest
    try {
      const value = await request()
      return { stale: ticket !== newest, value }
    } catch (err) {
      if (ticket !== newest) return { stale: true, value: undefined }
      throw err
    }
  }
}
