#!/usr/bin/env node
// Page start-up benchmark: how long Karvelo takes to show its page, and how large the page is.
//
//   node bench/page/startup.mjs [path/to/karvelo]
//
// The executable is the argument, else $KARVELO_EXE, else build/release/bin/karvelo. It needs
// the npm packages of ui/ (playwright-core) and Debian's chromium, and for the sizes the page
// that the executable's build folder built (<build>/ui/dist/spa, beside <build>/bin).
//
// 1. Start-up, median of 10 runs (KARVELO_BENCH_RUNS to change): the time from spawning
//    `karvelo --headless` (fresh data and configuration folders each run) until the page,
//    loaded in headless Chromium from the address the process prints, sends its one
//    "plugin:window|show" frame, that is until the layout is mounted with the chat page.
//    The browser and a blank tab in a fresh context are ready before the process starts,
//    as the desktop window's web view would be; each run has an empty cache and storage.
//    Also shown: the two parts, spawn to the "listening" line and page load to "show".
// 2. Size of the page: every file of that folder, raw and compressed with Brotli as the
//    executable embeds them (quality 11, window 22, generic mode; Node's zlib), and the
//    files the first load fetches (from the requests of the first run).
//
// Figures are printed as text; nothing is asserted.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, relative, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { brotliCompressSync, constants } from 'node:zlib'
import { launchBrowser, startKarvelo } from '../../ui/tests/browser/harness.js'

const root = fileURLToPath(new URL('../..', import.meta.url))
process.env.KARVELO_EXE = process.argv[2] ?? process.env.KARVELO_EXE ?? join(root, 'build/release/bin/karvelo')
const dist = join(dirname(dirname(resolve(process.env.KARVELO_EXE))), 'ui/dist/spa')
const runs = Number(process.env.KARVELO_BENCH_RUNS ?? 10)

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const mid = sorted.length >> 1
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2
}
const ms = (value) => `${value.toFixed(1)} ms`
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`

// Resolves when the page sends the invoke frame of `cmd` over its IPC socket.
const invokeSent = (page, cmd) =>
  new Promise((resolve) => {
    page.on('websocket', (ws) =>
      ws.on('framesent', ({ payload }) => {
        const frame = JSON.parse(payload)
        if (frame.kind === 'invoke' && frame.cmd === cmd) resolve()
      }),
    )
  })

async function timeStartups(browser) {
  const totals = []
  const toListening = []
  const toShow = []
  let firstLoad = null
  for (let run = 0; run < runs; run++) {
    // The tab is ready before the process starts.
    const context = await browser.newContext()
    const page = await context.newPage()
    const requested = []
    context.on('request', (request) => requested.push(new URL(request.url()).pathname))
    const show = invokeSent(page, 'plugin:window|show')
    const start = performance.now()
    const server = await startKarvelo()
    const listening = performance.now()
    await page.goto(server.url, { waitUntil: 'commit' })
    await show
    const shown = performance.now()
    totals.push(shown - start)
    toListening.push(listening - start)
    toShow.push(shown - listening)
    firstLoad ??= requested
    await context.close()
    const exit = await server.stop()
    if (exit.code !== 0) throw new Error(`karvelo exited with ${JSON.stringify(exit)}`)
  }
  return { totals, toListening, toShow, firstLoad }
}

function filesOf(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesOf(join(dir, entry.name)) : [join(dir, entry.name)],
  )
}

const brotliSize = (bytes) =>
  brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_LGWIN]: 22,
      [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_GENERIC,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }).length

function sizes(paths) {
  let raw = 0
  let brotli = 0
  for (const path of paths) {
    const bytes = readFileSync(path)
    raw += bytes.length
    brotli += brotliSize(bytes)
  }
  return { files: paths.length, raw, brotli }
}

const browser = await launchBrowser()
let timing
try {
  timing = await timeStartups(browser)
} finally {
  await browser.close()
}

console.log(`karvelo: ${process.env.KARVELO_EXE}`)
console.log(`start-up to "plugin:window|show", ${runs} runs:`)
console.log(`  median ${ms(median(timing.totals))} (min ${ms(Math.min(...timing.totals))}, max ${ms(Math.max(...timing.totals))})`)
console.log(`  of which spawn to "listening" ${ms(median(timing.toListening))}, page load to show ${ms(median(timing.toShow))} (medians)`)

const all = sizes(filesOf(dist))
console.log(`page files in ${relative(root, dist)}:`)
console.log(`  all:        ${all.files} files, ${kib(all.raw)} raw, ${kib(all.brotli)} Brotli (${((100 * all.brotli) / all.raw).toFixed(1)} %)`)
const firstPaths = [...new Set(timing.firstLoad)].map((path) => join(dist, path === '/' ? 'index.html' : path))
const present = firstPaths.filter((path) => statSync(path, { throwIfNoEntry: false })?.isFile())
const first = sizes(present)
const missing = firstPaths.length - present.length
console.log(
  `  first load: ${first.files} files, ${kib(first.raw)} raw, ${kib(first.brotli)} Brotli` +
    (missing ? ` (${missing} fetched files not in ${relative(root, dist)}: the executable embeds another build)` : ''),
)
