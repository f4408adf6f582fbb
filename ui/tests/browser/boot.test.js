// Start-up of the page in Chromium against `karvelo --headless`: the first route inside the
// layout, the not-found page, the stored theme, start-up steps that fail to load or throw,
// and a page that fetches nothing it cannot get and nothing from elsewhere. Screenshots of
// the chat page in both themes are written for review.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { bootPage, openPage, pageAddress, screenshotPath, titleBarButton, useKarveloAndBrowser } from './harness.js'

const session = useKarveloAndBrowser()

// Opens a page, runs `body` on it, then checks that it went without a fault of its own:
// no console error (unless `expectErrors`), and no failed or outside request.
async function withPage({ expectErrors = false, ...options }, body) {
  const view = await openPage(session.browser, session.server, options)
  try {
    await body(view)
    if (!expectErrors) assert.deepEqual(view.consoleErrors, [])
    assert.deepEqual(view.problems, [])
  } finally {
    await view.close()
  }
}

const hashOf = (page) => page.evaluate(() => location.hash)

test('the first load shows the chat page inside the layout, which stays while the routes change', async () => {
  await withPage({}, async (view) => {
    const { page, frames } = view
    await bootPage(view, session.server)
    assert.equal(await hashOf(page), '#/')
    await page.locator('.q-header .q-bar').waitFor()
    assert.equal(await page.locator('.q-page-container .q-page').count(), 1)
    // A browser of the headless front end has no window: the bar carries the navigation only
    // (the window buttons of the desktop window: window.test.js).
    assert.deepEqual(await page.locator('.q-header .q-bar .q-btn i.q-icon').allTextContents(), ['dashboard', 'settings'])
    const [show] = frames.invokes('plugin:window|show')
    assert.deepEqual(show.args, { label: 'main' })
    assert.deepEqual(await frames.waitReply(show.id), { kind: 'reply', id: show.id, ok: true, value: null })

    await page.evaluate(() => (document.querySelector('.q-header').dataset.mark = 'first'))
    for (const [icon, hash] of [['dashboard', '#/models'], ['settings', '#/settings']]) {
      await titleBarButton(page, icon).click()
      await page.waitForFunction((h) => location.hash === h, hash)
      await page.locator('.q-page-sticky .q-btn').click() // the "reply" button leads home
      await page.waitForFunction(() => location.hash === '#/')
    }
    assert.equal(await page.locator('.q-header').getAttribute('data-mark'), 'first')
    assert.equal(frames.invokes('plugin:window|show').length, 1)
  })
})

test('a path that no route matches shows the 404 page without the layout; "Go Home" leads to the chat page', async () => {
  for (const hash of ['#/nope', '#/models/extra']) {
    await withPage({}, async ({ page, frames }) => {
      await page.goto(pageAddress(session.server, hash))
      await page.getByText('Oops. Nothing here...').waitFor()
      assert.equal((await page.locator('.fullscreen.bg-blue').textContent()).replace(/\s+/g, ' ').trim(), '404 Oops. Nothing here... Go Home')
      assert.equal(await page.locator('.q-header').count(), 0)
      // Without the layout the window is never shown.
      assert.equal(frames.invokes('plugin:window|show').length, 0)

      await page.getByRole('link', { name: 'Go Home' }).click()
      await frames.waitInvoke('plugin:window|show')
      assert.equal(await hashOf(page), '#/')
      await page.locator('.q-header .q-bar').waitFor()
      assert.equal(await page.locator('.fullscreen.bg-blue').count(), 0)
    })
  }
})

// What the theme shows: the body class of dark mode and the bar's class and colour.
const DARK = { dark: true, bar: 'bg-dart-bar', background: 'rgb(32, 33, 36)' }
const LIGHT = { dark: false, bar: 'bg-light-bar', background: 'rgb(222, 225, 230)' }

const themeOf = (page) =>
  page.evaluate(() => {
    const bar = document.querySelector('.q-header .q-bar')
    return {
      dark: document.body.classList.contains('body--dark'),
      bar: ['bg-dart-bar', 'bg-light-bar'].find((c) => bar.classList.contains(c) && document.querySelector('.q-header').classList.contains(c)),
      background: getComputedStyle(bar).backgroundColor,
    }
  })

test('the theme stored under "dark_theme"', async () => {
  const cases = [
    { stored: null, want: DARK, screenshot: 'chat-dark.png' },
    { stored: '', want: DARK },
    { stored: 'dark', want: DARK },
    { stored: 'light', want: LIGHT, screenshot: 'chat-light.png' },
    { stored: 'Light', want: DARK },
    { stored: 'sepia', want: DARK },
  ]
  // The emulated system is light, so only "auto" could make the page light by mistake.
  await withPage({ colorScheme: 'light' }, async (view) => {
    await bootPage(view, session.server)
    // Each case starts the page afresh: a reload runs the whole start-up again.
    for (const [n, { stored, want, screenshot }] of cases.entries()) {
      await view.page.evaluate((value) => {
        localStorage.clear()
        if (value !== null) localStorage.setItem('dark_theme', value)
      }, stored)
      await view.page.reload()
      await view.frames.waitInvoke('plugin:window|show', n + 2)
      assert.deepEqual(await themeOf(view.page), want, `dark_theme = ${JSON.stringify(stored)}`)
      if (screenshot) {
        await view.page.evaluate(() => document.fonts.ready)
        await view.page.screenshot({ path: screenshotPath(screenshot), type: 'png' })
      }
    }
  })
})

test('"auto" follows the system colour scheme while the page runs', async () => {
  await withPage({ storage: { dark_theme: 'auto' }, colorScheme: 'light' }, async (view) => {
    await bootPage(view, session.server)
    assert.deepEqual(await themeOf(view.page), LIGHT)
    for (const [scheme, want] of [['dark', DARK], ['light', LIGHT]]) {
      await view.page.emulateMedia({ colorScheme: scheme })
      await view.page.waitForFunction((dark) => document.body.classList.contains('body--dark') === dark, want.dark)
      assert.deepEqual(await themeOf(view.page), want, `system ${scheme}`)
    }
  })
})

test('a start-up step whose chunk fails to load is logged and skipped; the others run', async () => {
  const chunk = /\/assets\/axios\.[0-9a-f]{8}\.js$/
  await withPage({ expectFailed: chunk, expectErrors: true }, async (view) => {
    let aborted = 0
    await view.page.route(chunk, (route) => {
      aborted++
      return route.abort()
    })
    await bootPage(view, session.server)
    assert.equal(aborted, 1)
    // Chromium reports the aborted load itself too.
    const errors = view.consoleErrors.filter((text) => !text.startsWith('Failed to load resource:'))
    assert.equal(errors.length, 1, errors.join('\n'))
    assert.match(errors[0], /^\[Quasar\] boot error: .*axios\.[0-9a-f]{8}\.js/)
    const app = await view.page.evaluate(() => {
      const { config, _context } = document.querySelector('#q-app').__vue_app__
      return {
        axios: typeof config.globalProperties.$axios,
        i18n: typeof config.globalProperties.$t, // step 1, before the one that failed
        markdown: typeof _context.components.QMarkdown, // step 6, after it
      }
    })
    assert.deepEqual(app, { axios: 'undefined', i18n: 'function', markdown: 'object' })
    assert.equal(await hashOf(view.page), '#/')
    assert.deepEqual(await themeOf(view.page), DARK)
  })
})

test('a start-up step that throws ends the start-up: nothing is mounted and the window stays hidden', async () => {
  await withPage({ expectErrors: true }, async (view) => {
    await view.page.route(/\/assets\/dark\.[0-9a-f]{8}\.js$/, (route) =>
      route.fulfill({ contentType: 'text/javascript', body: "export default () => { throw new Error('theme step failed') }" }),
    )
    const bootError = view.page.waitForEvent('console', (message) => message.text().startsWith('[Quasar] boot error:'))
    await view.page.goto(session.server.url)
    assert.match((await bootError).text(), /theme step failed/)
    assert.equal(await view.page.evaluate(() => document.querySelector('#q-app').childElementCount), 0)
    assert.equal(view.frames.invokes('plugin:window|show').length, 0)
    assert.equal(view.consoleErrors.length, 1)
  })
})
