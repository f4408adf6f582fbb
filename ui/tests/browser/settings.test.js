// The settings page in Chromium against `karvelo --headless`: the theme and the language apply
// at once and survive a reload, the About section shows the application's name and version,
// and a feedback text becomes the exact mail link the shell is asked to open.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { useKarveloAndBrowser } from './harness.js'
import { screenshots, sent, waitSent, withPage } from './pagesView.js'

const session = useKarveloAndBrowser()
// The shell's open is answered by the shim: nothing is handed to the system's programs.
const SHELL = { 'plugin:shell|open': { ok: true, value: null } }
const openSettings = (options, body) => withPage(session, '#/settings', { ready: '.settings-tabs', scripted: SHELL, ...options }, body)
const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key)
const isDark = (page) => page.evaluate(() => document.body.classList.contains('body--dark'))

test('the theme applies at once, is stored and survives a reload; "System" is shown with nothing stored', async () => {
  await openSettings({}, async ({ page }) => {
    assert.equal(await page.locator('.settings-theme-auto[aria-checked="true"]').count(), 1)
    assert.equal(await isDark(page), true) // nothing stored: dark
    await page.locator('.settings-theme-light').click()
    await page.waitForFunction(() => document.body.classList.contains('body--light'))
    assert.equal(await stored(page, 'dark_theme'), 'light')
    assert.ok((await page.locator('.q-header .bg-light-bar').count()) > 0)
    await page.reload()
    await page.locator('.settings-theme-light[aria-checked="true"]').waitFor()
    assert.equal(await isDark(page), false)
    await page.locator('.settings-theme-dark').click()
    await page.waitForFunction(() => document.body.classList.contains('body--dark'))
    assert.equal(await stored(page, 'dark_theme'), 'dark')
  })
})

test('the language applies at once to the tabs and headers, is stored and survives a reload', async () => {
  await openSettings({}, async ({ page }) => {
    await page.locator('.settings-tab-language').click()
    await page.locator('.settings-lang').click()
    await page.getByRole('option', { name: '日本語 (にほんご)' }).click()
    await page.locator('.settings-tab-about', { hasText: '約' }).waitFor()
    assert.equal(await stored(page, 'lang'), 'ja')
    assert.match(await page.locator('.q-tab-panel').innerText(), /UI言語/)
    await page.reload()
    await page.locator('.settings-tab-language', { hasText: '言語' }).waitFor()
    assert.equal(await page.locator('.settings-tab-alarms').innerText(), 'テーマ')
  })
})

test('About shows "Karvelo 1.0.13"; the links and the feedback mail go to the shell', async () => {
  await openSettings({}, async ({ page }) => {
    await page.locator('.settings-tab-about').click()
    await page.locator('.settings-version', { hasText: 'Karvelo 1.0.13' }).waitFor()
    await page.locator('.settings-version').click()
    await page.locator('.settings-website').click()
    await waitSent(page, 'plugin:shell|open', 2)
    assert.deepEqual((await sent(page, 'plugin:shell|open')).map((f) => f.args), [{ path: 'https://karvelo.app' }, { path: 'https://karvelo.app' }])
    assert.equal(new URL(page.url()).hash, '#/settings')

    await page.locator('.settings-tab-feedback').click()
    await page.locator('.settings-feedback textarea').fill('Fish & chips #1 100%\nsecond line: 日本語 ü')
    await page.locator('.settings-feedback-send').click()
    await waitSent(page, 'plugin:shell|open', 3)
    const mail = (await sent(page, 'plugin:shell|open'))[2].args.path
    assert.equal(
      mail,
      'mailto:support@karvelo.app?subject=Karvelo%20issues&body=Fish%20%26%20chips%20%231%20100%25%0D%0Asecond%20line%3A%20%E6%97%A5%E6%9C%AC%E8%AA%9E%20%C3%BC',
    )
    assert.equal(await page.locator('.settings-feedback textarea').inputValue(), 'Fish & chips #1 100%\nsecond line: 日本語 ü')
    await page.locator('.settings-telegram').click()
    await waitSent(page, 'plugin:shell|open', 4)
  })
})

test('screenshots of the settings page, its first section and the feedback written', async () => {
  await screenshots(session, '#/settings', 'settings', 'empty', { ready: '.settings-tabs', scripted: SHELL })
  await screenshots(session, '#/settings', 'settings', 'filled', {
    ready: '.settings-tabs',
    scripted: SHELL,
    prepare: async (page) => {
      await page.locator('.settings-tab-feedback').click()
      await page.locator('.settings-feedback textarea').fill('The download dialog could say how long is left.')
    },
  })
})
