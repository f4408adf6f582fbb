// The keyboard everywhere, in Chromium against `karvelo --headless`: the history drawer takes
// the focus as it opens; Escape closes the drawer and the dialogs (the New Prompt dialog among them), the focus going back to what opened
// them; after a model is picked from the menu, or a sample prompt used, the next key lands in
// the question field; the model button's focus ring shows on the light theme; a code block's
// copy control is a tab stop that Enter presses.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { useKarveloAndBrowser } from './harness.js'
import { SHORT_ANSWER, installModel } from './fixtureModels.js'
import { openFromHistory, storeChat, withChat as withChatOf } from './chatPage.js'
import { withPage } from './pagesView.js'

let SHORT
let OTHER
const session = useKarveloAndBrowser(({ server }) => {
  SHORT = installModel(server, 'short', SHORT_ANSWER)
  OTHER = installModel(server, 'other', SHORT_ANSWER)
})
const withChat = (options, body) => withChatOf(session, { model: SHORT, ...options }, body)
const focusedClass = (page) => page.evaluate(() => document.activeElement?.className ?? '')
const drawerOpen = (page) => page.evaluate(() => document.querySelector('.chat-history').getBoundingClientRect().left < window.innerWidth - 10)

test('Escape closes the history drawer, the delete confirmation and the export dialog, the focus going back to their buttons', async () => {
  await withChat({}, async ({ page }) => {
    await storeChat(page, SHORT, [{ role: 'user', content: 'Kept for Escape' }, { role: 'assistant', content: 'Answered.' }])
    await page.locator('.chat-history-button').focus()
    await page.keyboard.press('Enter')
    await page.locator('.chat-history-row', { hasText: 'Kept for Escape' }).waitFor()
    // The keyboard is in the drawer: in its search field.
    await page.waitForFunction(() => Boolean(document.activeElement?.closest('.chat-history-search')))
    // A dialog over the drawer closes first, the drawer staying open.
    await page.locator('.chat-history-delete').focus()
    await page.keyboard.press('Enter')
    await page.locator('.chat-history-confirm').waitFor()
    await page.keyboard.press('Escape')
    await page.locator('.chat-history-confirm').waitFor({ state: 'detached' })
    assert.equal(await drawerOpen(page), true)
    assert.match(await focusedClass(page), /chat-history-delete/)
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => document.querySelector('.chat-history').getBoundingClientRect().left >= window.innerWidth - 10)
    assert.match(await focusedClass(page), /chat-history-button/)
    // The row was kept: Escape is no confirmation.
    await page.locator('.chat-history-button').click()
    await page.locator('.chat-history-row', { hasText: 'Kept for Escape' }).waitFor()
    await page.locator('.chat-history-button').click()
    await page.waitForFunction(() => document.querySelector('.chat-history').getBoundingClientRect().left >= window.innerWidth - 10)

    await page.locator('.chat-share').focus()
    await page.keyboard.press('Enter')
    await page.locator('.chat-export-dialog .chat-export-save').waitFor()
    await page.keyboard.press('Escape')
    await page.locator('.chat-export-save').waitFor({ state: 'detached' })
    await page.waitForFunction(() => document.activeElement?.classList.contains('chat-share'))
  })
})

test('Escape closes the New Prompt dialog, the focus going back to its button', async () => {
  await withPage(session, '#/prompts', { ready: '.prompts-grid' }, async ({ page }) => {
    await page.locator('.prompts-new').focus()
    await page.keyboard.press('Enter')
    await page.locator('.prompts-new-dialog .prompts-title').waitFor()
    await page.keyboard.press('Escape')
    await page.locator('.prompts-new-dialog .prompts-title').waitFor({ state: 'detached' })
    await page.waitForFunction(() => document.activeElement?.classList.contains('prompts-new'))
  })
})

test('after a model pick, or a sample prompt used, the next key lands in the question field', async () => {
  await withChat({}, async ({ page }) => {
    const field = page.locator('.chat-input textarea')
    await page.locator('.chat-model-button').click()
    await page.locator('.chat-model-custom').click()
    await page.locator('.chat-model-tag', { hasText: OTHER }).click()
    await page.locator('.chat-model-button', { hasText: OTHER }).waitFor()
    await page.waitForFunction(() => document.querySelectorAll('.q-menu').length === 0)
    await page.keyboard.type('next')
    assert.equal(await field.inputValue(), 'next')

    await field.fill('')
    await page.getByRole('button', { name: 'Use this Prompt' }).first().click()
    await page.keyboard.type('!')
    assert.match(await field.inputValue(), /^Compose a blog post .*!$/s)
  })
})

test("the model button's focus ring shows on the light theme; a code block's copy control is a tab stop that Enter presses", async () => {
  await withChat({ storage: { dark_theme: 'light' } }, async ({ page }) => {
    await page.locator('.chat-input textarea').focus()
    await page.locator('.chat-model-button').focus()
    // Focused by the keyboard: Shift+Tab from the control after it.
    await page.keyboard.press('Tab')
    await page.keyboard.press('Shift+Tab')
    const ring = await page.evaluate(() => {
      const button = document.activeElement
      const style = getComputedStyle(button)
      return { button: button.classList.contains('chat-model-button'), color: style.outlineColor, page: getComputedStyle(document.querySelector('.chat-page')).backgroundColor }
    })
    assert.equal(ring.button, true)
    assert.notEqual(ring.color, 'rgb(255, 255, 255)', JSON.stringify(ring))

    await storeChat(page, SHORT, [{ role: 'user', content: 'Code to copy' }, { role: 'assistant', content: '```js\nconst copied = 1\n```' }])
    await openFromHistory(page, 'Code to copy')
    await page.locator('.chat-history-button').click()
    const copy = page.locator('.chat-answer .md-editor-copy-button')
    await copy.waitFor()
    // Tab from the answer's copy button of the message tools reaches it.
    let reached = false
    await page.locator('.chat-model-button').focus()
    for (let i = 0; i < 20 && !reached; i++) {
      await page.keyboard.press('Tab')
      reached = await copy.evaluate((element) => element === document.activeElement)
    }
    assert.ok(reached, 'Tab never reached the copy control')
    const before = await copy.getAttribute('data-tips')
    await page.keyboard.press('Enter')
    await page.waitForFunction((tips) => document.querySelector('.chat-answer .md-editor-copy-button').dataset.tips !== tips, before)
  })
})
