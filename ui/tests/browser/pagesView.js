// What the browser tests of the models, prompts and settings pages share: a page opened at
// its route with the IPC shim, its notices, and screenshots in both themes and languages.
import assert from 'node:assert/strict'
import { bootPage, openPage, screenshotPath } from './harness.js'
import { ipcShim } from './ipcShim.js'

// Opens the page at `hash` with local storage `storage` and the commands of `scripted`
// answered by the shim; answers the view once `ready` (a selector) is shown. `logs` collects
// the page's console lines that are not errors.
export async function openAt(session, hash, { storage, scripted = {}, ready, ...options } = {}) {
  const view = await openPage(session.browser, session.server, { storage, ipc: { script: ipcShim, arg: scripted }, ...options })
  view.logs = []
  view.page.on('console', (message) => {
    if (message.type() !== 'error') view.logs.push(message.text())
  })
  await bootPage(view, session.server, hash)
  if (ready) await view.page.locator(ready).first().waitFor()
  return view
}

// Runs `body` on a fresh page and checks that it went without a fault; console errors
// matching `allowErrors` are expected.
export async function withPage(session, hash, options, body) {
  const view = await openAt(session, hash, options)
  try {
    await body(view)
    assert.deepEqual(view.consoleErrors.filter((text) => !options.allowErrors?.test(text)), [])
    assert.deepEqual(view.problems, [])
  } finally {
    await view.close()
  }
}

export const sent = (page, cmd) => page.evaluate((name) => window.__ipc.sent.filter((f) => f.cmd === name), cmd)
export const waitSent = (page, cmd, n = 1) =>
  page.waitForFunction(([name, count]) => window.__ipc.sent.filter((f) => f.cmd === name).length >= count, [cmd, n])

// Waits for the transient notice `text` and answers once it is shown.
export const notice = (page, text) => page.locator('.q-notification', { hasText: text }).last().waitFor()

export const THEMES_AND_LANGUAGES = [
  { theme: 'light', lang: 'en-US' },
  { theme: 'dark', lang: 'en-US' },
  { theme: 'light', lang: 'ja' },
  { theme: 'dark', lang: 'ja' },
]

// Screenshots of the page at `hash` as `name`-<state>-<theme>-<lang>.png, in each theme and
// language; `prepare(page)` runs before each shot.
export async function screenshots(session, hash, name, state, { ready, scripted, prepare } = {}) {
  for (const { theme, lang } of THEMES_AND_LANGUAGES) {
    await withPage(session, hash, { storage: { dark_theme: theme, lang }, scripted, ready, viewport: { width: 1100, height: 720 } }, async ({ page }) => {
      await prepare?.(page)
      await page.waitForTimeout(300) // transitions of the grid and the tabs
      await page.screenshot({ path: screenshotPath(`${name}-${state}-${theme}-${lang}.png`) })
    })
  }
}
