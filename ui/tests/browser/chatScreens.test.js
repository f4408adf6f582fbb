// Screenshots of the chat page for review, in the dark and light themes and in English and
// Chinese: empty, mid-stream, a finished answer with a thinking block and code, the history
// drawer open and the download dialog. Written under KARVELO_SCREENSHOT_DIR. Each state is
// shot in the four variants by switching the theme and the language at run time, as the
// settings page does.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { screenshotPath, useKarveloAndBrowser } from './harness.js'
import { ENDLESS_ANSWER, installModel } from './fixtureModels.js'
import { ask, openFromHistory, script, storeChat, withChat } from './chatPage.js'

let ENDLESS
const session = useKarveloAndBrowser(({ server }) => {
  ENDLESS = installModel(server, 'endless', ENDLESS_ANSWER)
})

const FINISHED = [
  { role: 'user', content: 'How do I reverse a list in Python?' },
  {
    role: 'assistant',
    content:
      '```R1-Thinking-Process\nThe user wants the idiomatic ways; slicing and reversed() both work.\n```\n' +
      'Use slicing for a new list, or `reverse()` in place:\n\n```python\nnumbers = [1, 2, 3]\nprint(numbers[::-1])  # [3, 2, 1]\nnumbers.reverse()\n```\n\n| way | copies |\n| --- | --- |\n| `[::-1]` | yes |\n| `reverse()` | no |',
  },
]

const VARIANTS = [
  { dark: true, lang: 'en-US', placeholder: 'Please input your question here...' },
  { dark: false, lang: 'en-US', placeholder: 'Please input your question here...' },
  { dark: true, lang: 'zh-CN', placeholder: '在这里输入你要问的问题...' },
  { dark: false, lang: 'zh-CN', placeholder: '在这里输入你要问的问题...' },
]

async function shootVariants(page, state) {
  await page.mouse.move(640, 300) // no tooltip in the picture
  for (const { dark, lang, placeholder } of VARIANTS) {
    await page.evaluate(
      ([isDark, code]) => {
        const { $q, $i18n } = document.querySelector('#q-app').__vue_app__.config.globalProperties
        $q.dark.set(isDark)
        $i18n.locale = code
        return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
      },
      [dark, lang],
    )
    assert.equal(await page.locator('.chat-input textarea').getAttribute('placeholder'), placeholder)
    await page.screenshot({ path: screenshotPath(`chat-${state}-${dark ? 'dark' : 'light'}-${lang}.png`) })
  }
}

test('screenshots of the chat page in both themes and two languages', async () => {
  await withChat(session, { model: ENDLESS }, async ({ page, frames }) => {
    await page.evaluate(() => document.fonts.ready)
    await shootVariants(page, 'empty')

    await page.evaluate(() => window.__ipc.hold())
    await ask(page, 'Say hello')
    const stream = await frames.waitInvoke('llama_stream')
    await page.waitForFunction(() => window.__ipc.held.length >= 12)
    await page.evaluate(() => window.__ipc.release(9))
    await page.locator('.chat-entry-assistant .chat-answer', { hasText: 'Hello world! Hello world! Hello world!' }).waitFor()
    await shootVariants(page, 'mid-stream')
    await page.locator('.chat-stop').click()
    await page.evaluate(() => window.__ipc.release())
    await frames.waitReply(stream.id)

    await storeChat(page, 'qwen:7b', FINISHED)
    await openFromHistory(page, 'How do I reverse a list')
    await page.locator('.chat-answer .md-editor-code').first().waitFor()
    await shootVariants(page, 'history')
    await page.locator('.chat-history-button').click()
    await page.locator('.chat-history-search').waitFor({ state: 'hidden' })
    await shootVariants(page, 'finished')

    await script(page, 'download_model', { defer: true })
    await page.locator('.chat-model-button').click()
    await page.locator('.chat-model-entry', { hasText: 'Llama 3.2' }).click()
    await page.locator('.chat-model-tag', { hasText: 'llama3.2:1b' }).click()
    await page.evaluate(() => window.__ipc.inject({ id: 'llama3.2:1b', data: '{"total": 847249408, "completed": 321321321}', done: false, status: 200 }))
    await page.locator('.chat-download-bar').waitFor()
    await shootVariants(page, 'download')
  })
})
