// An address without the page's token, or with a wrong one, as a user may type it from memory,
// or the page address of an earlier run (a bookmark, a tab reloaded after a restart): the back
// end refuses the page its channel, and the page says so in place of the application, in the
// interface language, with nothing of the application behind it. Screenshots under
// KARVELO_SCREENSHOT_DIR.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { openPage, screenshotPath, useKarveloAndBrowser } from './harness.js'

const session = useKarveloAndBrowser()

const REFUSED = {
  'en-US': 'This address has no valid access token. Open the address that karvelo printed when it started.',
  ja: 'このアドレスには有効なアクセストークンがありません。karvelo の起動時に表示されたアドレスを開いてください。',
}

// An earlier run's page address: its token's path, its channel key in the fragment, a route.
const EARLIER = `/token=${'0'.repeat(32)}/`
const EARLIER_KEY = `#key=${'1'.repeat(32)}`

test('an address without its token, with a wrong one or of an earlier run, shows what is wrong in place of the application', async () => {
  const { origin } = session.server
  const cases = [
    ['tokenless', `${origin}/`, 'en-US'],
    ['wrong-token', `${origin}/?token=0000`, 'en-US'],
    ['wrong-token', `${origin}/?token=0000`, 'ja'],
    ['earlier-run', `${origin}${EARLIER}${EARLIER_KEY}`, 'en-US'],
    ['earlier-run', `${origin}${EARLIER}${EARLIER_KEY}`, 'ja'],
    ['earlier-run-bookmark', `${origin}${EARLIER}#/chat`, 'en-US'],
  ]
  for (const [name, address, lang] of cases) {
    const view = await openPage(session.browser, session.server, { storage: { lang }, viewport: { width: 800, height: 600 } })
    try {
      await view.page.goto(address)
      const message = view.page.locator('.access-refused')
      await message.waitFor()
      assert.equal((await message.innerText()).trim().split('\n').at(-1), REFUSED[lang], `${name} ${lang}`)
      assert.equal(await view.page.locator('.chat-page, .q-layout').count(), 0, `${name} ${lang}: the application is gone`)
      await view.page.screenshot({ path: screenshotPath(`refused-address-${name}-${lang}.png`) })
      // The socket was refused, nothing else.
      assert.deepEqual(
        view.problems.filter((text) => !/^request answered 403: ws:\/\/127\.0\.0\.1:\d+\/ipc\?token=(0000|0{32})?(&key=1{32})?$/.test(text)),
        [],
        `${name} ${lang}`,
      )
    } finally {
      await view.close()
    }
  }
})
