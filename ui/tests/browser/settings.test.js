// The settings page in Chromium against `karvelo --headless`: the theme and the language apply
// at once and survive a reload, the About section shows the application's name and version in
// links that read on both themes, and a feedback text becomes the exact mail link the shell is
// asked to open.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { karveloVersion, screenshotPath, useKarveloAndBrowser } from './harness.js'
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

test('About shows "Karvelo" and the version; the links and the feedback mail go to the shell', async () => {
  await openSettings({}, async ({ page }) => {
    await page.locator('.settings-tab-about').click()
    await page.locator('.settings-version', { hasText: `Karvelo ${karveloVersion()}` }).waitFor()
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

// The WCAG contrast ratio of each About link's text against the background it is drawn on
// (the first ancestor with an opaque background).
const linkContrasts = (page) =>
  page.evaluate(() => {
    const rgb = (colour) => colour.match(/[\d.]+/g).map(Number)
    const luminance = ([r, g, b]) => {
      const channel = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4)
      return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)
    }
    const backgroundOf = (element) => {
      for (let e = element; e; e = e.parentElement) {
        const colour = rgb(getComputedStyle(e).backgroundColor)
        if (colour.length === 3 || colour[3] === 1) return colour.slice(0, 3)
      }
      return [255, 255, 255]
    }
    return [...document.querySelectorAll('.settings-version, .settings-website')].map((link) => {
      const [a, b] = [luminance(rgb(getComputedStyle(link).color)), luminance(backgroundOf(link))]
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)
    })
  })

test('the About links read at 4.5:1 or better on both themes', async () => {
  for (const theme of ['dark', 'light']) {
    await openSettings({ storage: { dark_theme: theme } }, async ({ page }) => {
      await page.locator('.settings-tab-about').click()
      await page.locator('.settings-version', { hasText: 'Karvelo' }).waitFor()
      await page.waitForFunction(() => !document.querySelector('[class*="q-transition--"]')) // the panel has moved in
      const ratios = await linkContrasts(page)
      assert.equal(ratios.length, 2)
      for (const ratio of ratios) assert.ok(ratio >= 4.5, `${theme}: ${ratios.map((r) => r.toFixed(2)).join(', ')}`)
      await page.screenshot({ path: screenshotPath(`settings-about-${theme}-en-US.png`) })
    })
  }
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
