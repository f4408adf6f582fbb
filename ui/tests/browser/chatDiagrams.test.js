// Diagrams on the chat page, in Chromium against `karvelo --headless`: a diagram's text that
// carries markup meant to run (event handlers in labels, a theme directive whose CSS closes its
// style) runs nothing in the page, neither in an answer nor in a question, and a rich answer
// streamed piece by piece draws its diagrams without a size of "NaN". Screenshots under
// KARVELO_SCREENSHOT_DIR.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { screenshotPath, useKarveloAndBrowser } from './harness.js'
import { SHORT_ANSWER, installModel } from './fixtureModels.js'
import { ask, openFromHistory, script, sentOf, storeChat, waitAnswered, withChat as withChatOf } from './chatPage.js'

let SHORT
const session = useKarveloAndBrowser(({ server }) => {
  SHORT = installModel(server, 'short', SHORT_ANSWER)
})
const withChat = (options, body) => withChatOf(session, { model: SHORT, ...options }, body)

const fence = (text) => `\`\`\`mermaid\n${text}\n\`\`\``
// Each would set window.__pwned if a handler of its text ran.
const BATTERY = [
  'graph TD;\nA[Start] --> B["<img src=x onerror=window.__pwned=1>"];',
  '%%{init: {"themeCSS": "</style><img src=x onerror=window.__pwned=2>"}}%%\ngraph TD;\nA-->B;',
  'sequenceDiagram\nAlice->>Bob: <img src=x onerror=window.__pwned=3>\nBob-->>Alice: <svg onload=window.__pwned=4>',
  'graph LR;\nA["<svg onload=window.__pwned=5>"] --> B["<details open ontoggle=window.__pwned=6>x</details>"];',
]
// The drawings' sanitised <img src=x> may still ask the page's origin for "x"; the frame the
// diagrams are laid out in says that it runs none of their handlers.
const ASKS_FOR_X = /request answered 404: http:\/\/127\.0\.0\.1:\d+\/(token=[^/]+\/)?x$/
const FRAME_RUNS_NOTHING = /^Blocked script execution in 'about:blank' because the document's frame is sandboxed/

// Counts, from the page's first script on, every content-security-policy violation in it.
const countViolations = () => {
  window.__violations = []
  document.addEventListener('securitypolicyviolation', (event) => window.__violations.push(`${event.violatedDirective} ${event.sample}`))
}

test('no diagram text runs anything in the page, in an answer or in a question', async () => {
  await withChat({ allowProblems: ASKS_FOR_X, allowConsoleErrors: FRAME_RUNS_NOTHING }, async ({ page, context }) => {
    await context.addInitScript(countViolations)
    await page.reload()
    await page.locator('.chat-page').waitFor()
    const diagrams = BATTERY.map(fence).join('\n\n')
    await storeChat(page, SHORT, [
      { role: 'user', content: `Hostile question\n\n${diagrams}` },
      { role: 'assistant', content: `Hostile answer\n\n${diagrams}` },
    ])
    await openFromHistory(page, 'Hostile question')
    const answer = page.locator('.chat-entry-assistant .chat-answer')
    const question = page.locator('.chat-entry-user .chat-question')
    // Every diagram drawn in both, unless a violation comes first.
    const drawn = (count) =>
      document.querySelectorAll('.chat-answer .md-editor-mermaid > svg').length === count &&
      document.querySelectorAll('.chat-question .mermaid[data-processed] > svg').length === count
    await page.waitForFunction(([test, count]) => eval(test)(count) || window.__violations.length > 0, [drawn.toString(), BATTERY.length])
    // A violation of a drawing comes as it is made, before it is shown.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
    assert.deepEqual(await page.evaluate(() => window.__violations), [])
    assert.ok(await page.evaluate(([test, count]) => eval(test)(count), [drawn.toString(), BATTERY.length]), 'every diagram drawn')
    assert.equal(await page.evaluate(() => window.__pwned), undefined)
    for (const [name, where] of [['answer', answer], ['question', question]]) {
      assert.equal(await where.locator('script, [onerror], [onload], [ontoggle], iframe').count(), 0, name)
      // The labels are still there, as text.
      assert.ok((await where.locator('svg').first().locator('foreignObject').count()) > 0, name)
    }
    await page.locator('.chat-history-button').click()
    await page.screenshot({ path: screenshotPath('chat-hostile-diagrams-en-US.png'), fullPage: true })
  })
})

// An answer with math, a table, two code blocks, a sequence diagram and a flowchart.
const RICH = [
  'Here is everything at once.',
  '$$\n\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}\n$$',
  '| Name | Value |\n| --- | --- |\n| alpha | 1 |\n| beta | 2 |',
  '```js\nconst answer = 42\nconsole.log(answer)\n```',
  '```python\ndef square(x):\n    return x * x\n```',
  fence('sequenceDiagram\nAlice->>Bob: Hello Bob\nBob-->>Alice: Fine, thanks'),
  fence('graph TD;\nA[Start here] --> B{Decide};\nB --> C[Bold label];'),
  'The end.',
].join('\n\n')
const NAN_SIZE = /attribute \w+: Expected (length|number), ".*NaN/

test('a rich answer streamed in small pieces draws its diagrams with no size of NaN', async () => {
  await withChat({}, async ({ page, consoleErrors }) => {
    await script(page, 'llama_stream', { defer: true })
    await ask(page, 'Show me everything')
    await page.waitForFunction(() => window.__ipc.sent.some((frame) => frame.cmd === 'llama_stream'))
    const [stream] = await sentOf(page, 'llama_stream')
    const piece = (data, done = false) => page.evaluate((payload) => window.__ipc.inject(payload), { id: stream.args.id, data, done, status: 200 })
    const answer = page.locator('.chat-entry-assistant .chat-answer').last()
    // A few words a piece, each given the page's next two frames to be rendered in.
    const words = RICH.split(/(?<=\s)/)
    for (let at = 0; at < words.length; at += 3) {
      await piece(words.slice(at, at + 3).join(''))
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
    }
    await piece('', true)
    await page.evaluate(() => window.__ipc.answer('llama_stream', true, ''))
    await waitAnswered(page)
    await answer.getByText('The end.').waitFor()
    await page.waitForFunction(() => document.querySelectorAll('.chat-answer .md-editor-mermaid svg').length === 2)
    assert.deepEqual(consoleErrors.filter((text) => NAN_SIZE.test(text)), [])
    await page.screenshot({ path: screenshotPath('chat-rich-answer-streamed-en-US.png'), fullPage: true })
  })
})
