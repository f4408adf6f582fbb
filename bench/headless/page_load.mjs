#!/usr/bin/env node
// One Chromium page against a running `karvelo --headless`, for flood_bench: loads the page at
// the address given (with its token), then reloads it, each time until the layout asks for the
// window to be shown, within 30 s; every file must come. Prints one line of JSON:
//   {"loads":N,"loaded":K,"reloaded":R,"ms":[...],"problems":[...]}
//
//   node bench/headless/page_load.mjs URL [LOADS]
//
// Each load is a fresh browser context (empty cache and cookies) followed by one reload in it.
// Needs the npm packages of ui/ (playwright-core) and Debian's chromium.
import { bootPage, launchBrowser, openPage } from '../../ui/tests/browser/harness.js'

const url = process.argv[2]
const loads = Number(process.argv[3] ?? 3)
const server = { url, origin: new URL(url).origin }
const browser = await launchBrowser()
const result = { loads, loaded: 0, reloaded: 0, ms: [], problems: [] }
for (let i = 0; i < loads; ++i) {
  const view = await openPage(browser, server)
  view.context.setDefaultTimeout(30_000)
  const started = performance.now()
  try {
    await bootPage(view, server)
    result.loaded += 1
    result.ms.push(Math.round(performance.now() - started))
    await view.page.reload()
    await view.frames.waitInvoke('plugin:window|show', 2)
    result.reloaded += 1
  } catch (err) {
    result.problems.push(err.message.split('\n')[0])
  }
  result.problems.push(...view.problems)
  await view.close()
}
await browser.close()
console.log(JSON.stringify(result))
