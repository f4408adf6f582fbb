#!/usr/bin/env node
// Chat page benchmark: opening a long stored chat, and the cost of each streamed piece.
//
//   node bench/page/chat.mjs [path/to/karvelo]
//
// The executable is the argument, else $KARVELO_EXE, else build/release/bin/karvelo. It needs
// the npm packages of ui/ (playwright-core) and Debian's chromium.
//
// 1. Opening a chat: two stored chats of 500 messages each (questions, and answers with a
//    thinking block, a code block and a table) are opened from the history drawer one after
//    the other, KARVELO_BENCH_RUNS times (default 6). Measured in the page from the click on
//    the history row to the second animation frame after all 500 messages are in the page
//    (get_chat over the IPC socket included).
// 2. Streaming: an answer of 2,000 pieces (about one token each: thinking, prose, code,
//    a table) delivered to a running turn at 100 pieces per second as "fetch-stream-chunk"
//    events. For each piece, the main-thread time from its delivery to the end of the task
//    and its microtasks (the handler, Vue's patch of the answer, its Markdown render and
//    the scroll to the end), measured with a MessageChannel message posted after it.
//    The generation itself is not run: llama_stream is answered by the page's IPC shim, so
//    the figure is the page's own cost.
//
// Figures are printed as text; nothing is asserted.
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { bootPage, launchBrowser, openPage, startKarvelo } from '../../ui/tests/browser/harness.js'
import { ipcShim } from '../../ui/tests/browser/ipcShim.js'
import { NOT_YET_IN_THIS_BUILD, openFromHistory, storeChat } from '../../ui/tests/browser/chatPage.js'
import { SHORT_ANSWER, installModel } from '../../ui/tests/browser/fixtureModels.js'

const root = fileURLToPath(new URL('../..', import.meta.url))
process.env.KARVELO_EXE = process.argv[2] ?? process.env.KARVELO_EXE ?? join(root, 'build/release/bin/karvelo')
const runs = Number(process.env.KARVELO_BENCH_RUNS ?? 6)
const MESSAGES = 500
const PIECES = 2000
const PIECE_INTERVAL_MS = 10

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
}
const ms = (value) => `${value.toFixed(2)} ms`

function answerText(n) {
  return [
    '```R1-Thinking-Process',
    `Thinking about question ${n}: the user wants an example with code and a small table.`,
    '```',
    `Here is answer **${n}** with some prose, a list and code:`,
    '',
    '- first point with `inline code`',
    '- second point with a [link](https://example.com)',
    '',
    '```python',
    `def answer_${n}(values):`,
    '    total = 0',
    '    for value in values:',
    '        total += value * value',
    '    return total',
    '```',
    '',
    '| name | value |',
    '| --- | --- |',
    `| n | ${n} |`,
    `| square | ${n * n} |`,
  ].join('\n')
}

function longChat(tag) {
  const messages = []
  for (let n = 0; messages.length < MESSAGES; n++) {
    messages.push({ role: 'user', content: `Question ${tag} ${n}: how would you sum the squares of a list?` })
    messages.push({ role: 'assistant', content: answerText(n) })
  }
  return messages
}

// About one token per piece: the answer text cut into runs of up to four characters.
function streamedPieces() {
  const text = ['<think>', 'Let me think about this. '.repeat(20), '</think>', ...Array.from({ length: 12 }, (_, n) => answerText(n) + '\n\n')].join('')
  const pieces = []
  for (let at = 0; pieces.length < PIECES; at = (at + 4) % text.length) pieces.push(text.slice(at, at + 4))
  return pieces
}

async function timeOpening(page, model) {
  await storeChat(page, model, longChat('A'))
  await storeChat(page, model, longChat('B'))
  await openFromHistory(page, 'Question B') // both are in the drawer now
  const times = []
  for (let run = 0; run < runs; run++) {
    const title = run % 2 === 0 ? 'Question A' : 'Question B'
    times.push(
      await page.evaluate(
        ([wanted, count]) =>
          new Promise((resolve) => {
            const row = [...document.querySelectorAll('.chat-history-row')].find((r) => r.innerText.includes(wanted))
            const start = performance.now()
            row.querySelector('.q-item__section--main').click()
            const check = () => {
              const entries = document.querySelectorAll('.chat-entry')
              const first = [...document.querySelectorAll(".chat-entry-user")].at(-1)
              if (entries.length === count && first?.innerText.includes(wanted)) {
                requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)))
              } else requestAnimationFrame(check)
            }
            check()
          }),
        [title, MESSAGES],
      ),
    )
  }
  return times
}

async function timeStreaming(page) {
  await page.locator('.chat-history-button').click()
  await page.locator('.chat-new').click()
  await page.locator('.chat-prompts').waitFor()
  await page.evaluate(() => (window.__ipc.scripted.llama_stream = { defer: true }))
  await page.locator('.chat-input textarea').fill('Explain with code')
  await page.locator('.chat-input textarea').press('Enter')
  await page.waitForFunction(() => window.__ipc.sent.some((f) => f.cmd === 'llama_stream'))
  const id = await page.evaluate(() => window.__ipc.sent.find((f) => f.cmd === 'llama_stream').args.id)
  return page.evaluate(
    ([streamId, pieces, interval]) =>
      new Promise((resolve) => {
        const costs = []
        const channel = new MessageChannel()
        let started = 0
        let n = 0
        channel.port1.onmessage = () => {
          costs.push(performance.now() - started)
          if (n === pieces.length) {
            window.__ipc.inject({ id: streamId, data: '', done: true, status: 200 })
            resolve(costs)
          }
        }
        const timer = setInterval(() => {
          if (n === pieces.length) return clearInterval(timer)
          started = performance.now()
          window.__ipc.inject({ id: streamId, data: pieces[n++], done: false, status: 200 })
          channel.port2.postMessage(0)
        }, interval)
      }),
    [id, streamedPieces(), PIECE_INTERVAL_MS],
  )
}

const browser = await launchBrowser()
const server = await startKarvelo()
try {
  const model = installModel(server, 'bench', SHORT_ANSWER) // installed, so a turn may start
  const view = await openPage(browser, server, {
    viewport: { width: 1280, height: 800 },
    storage: { currentModel: model },
    ipc: { script: ipcShim, arg: NOT_YET_IN_THIS_BUILD },
  })
  await bootPage(view, server)
  await view.page.locator('.chat-page').waitFor()
  view.page.setDefaultTimeout(60_000)

  const opening = await timeOpening(view.page, model)
  console.log(`Opening a stored chat of ${MESSAGES} messages from the history, ${runs} runs:`)
  console.log(`  median ${ms(quantile(opening, 0.5))}, min ${ms(Math.min(...opening))}, max ${ms(Math.max(...opening))}`)

  const costs = await timeStreaming(view.page)
  console.log(`Streaming ${costs.length} pieces at ${1000 / PIECE_INTERVAL_MS} per second, main-thread time per piece:`)
  console.log(`  median ${ms(quantile(costs, 0.5))}, p95 ${ms(quantile(costs, 0.95))}, max ${ms(Math.max(...costs))}`)
  const last = costs.slice(-200)
  console.log(`  last 200 pieces (answer near its full length): median ${ms(quantile(last, 0.5))}`)
  if (view.problems.length > 0 || view.consoleErrors.length > 0) console.log('page problems:', view.problems, view.consoleErrors)
  await view.close()
} finally {
  await browser.close()
  await server.stop()
}
