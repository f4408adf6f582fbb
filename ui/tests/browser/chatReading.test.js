// The chat page as a reader meets it, in Chromium against `karvelo --headless`, in both
// themes: answers break lines between words and read white on the dark bubble, links keep
// their contrast, diagrams keep their labels (sanitised), a stored chat opens at its very end
// after its diagrams and formulas have grown it, the history drawer follows its button, long
// model ids keep the layout, the model menu shows that it scrolls, and the icon-only buttons
// have names in each language and show the keyboard's focus. Screenshots of each state go
// under KARVELO_SCREENSHOT_DIR.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { screenshotPath, setDark, shootBothThemes, useKarveloAndBrowser } from './harness.js'
import { SHORT_ANSWER, installModel } from './fixtureModels.js'
import { openFromHistory, storeChat, withChat as withChatOf } from './chatPage.js'

let SHORT
const session = useKarveloAndBrowser(({ server }) => {
  SHORT = installModel(server, 'short', SHORT_ANSWER)
})
const withChat = (options, body) => withChatOf(session, { model: SHORT, ...options }, body)
const THEMES = [true, false]
const themeName = (dark) => (dark ? 'dark' : 'light')

// Opens a stored chat of `messages` and closes the drawer again, so the conversation has the
// page's whole width.
async function openChat(page, messages) {
  await storeChat(page, SHORT, messages)
  await openFromHistory(page, messages[0].content.slice(0, 20))
  await page.locator('.chat-history-button').click()
  await page.locator('.chat-history-search').waitFor({ state: 'hidden' })
}

// In the page: the WCAG contrast of two computed colours ("rgb(…)"/"rgba(…)", opaque).
const CONTRAST = `
  (a, b) => {
    const channels = (text) => text.match(/[\\d.]+/g).slice(0, 3).map(Number)
    const lum = (text) => {
      const [r, g, b] = channels(text).map((v) => v / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
      return 0.2126 * r + 0.7152 * g + 0.0722 * b
    }
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x)
    return (hi + 0.05) / (lo + 0.05)
  }`

const PROSE =
  'A paragraph of plain prose that runs over several lines of the answer bubble, so that every line ends somewhere. ' +
  'Reading it should never meet a word cut in two at the end of a line: text, paragraph, conversation, understanding, ' +
  'interpretation and responsibility all stay whole, and the lines break at the spaces between them. '.repeat(3)
const LONG_WORD = 'Supercalifragilistic'.repeat(12)

test('answers break between words only, read white in the dark, and links keep 4.5:1 on both bubbles', async () => {
  await withChat({ viewport: { width: 900, height: 800 } }, async ({ page }) => {
    await openChat(page, [
      { role: 'user', content: 'Words and links: see [the question link](https://example.com/q) here.' },
      { role: 'assistant', content: `${PROSE}\n\nA [link in the answer](https://example.com/a) and one word longer than the line: ${LONG_WORD}\n\n## A heading that is long enough to wrap over the line in the bubble at this width` },
    ])
    const answer = page.locator('.chat-entry-assistant .chat-answer')
    await answer.getByText('link in the answer').waitFor()
    for (const dark of THEMES) {
      await setDark(page, dark)
      const layout = await answer.evaluate((root) => {
        // A word cut at a line's end has two boxes.
        const cut = []
        for (const block of root.querySelectorAll('.md-editor-preview p, .md-editor-preview h2')) {
          const text = block.firstChild
          const words = [...text.textContent.matchAll(/\S+/g)]
          for (const word of words) {
            const range = document.createRange()
            range.setStart(text, word.index)
            range.setEnd(text, word.index + word[0].length)
            if (range.getClientRects().length > 1 && word[0].length < 40) cut.push(word[0])
          }
        }
        const long = root.querySelectorAll('.md-editor-preview p')[1]
        const preview = root.querySelector('.md-editor-preview')
        return { cut, lines: preview.querySelector('p').getClientRects().length, wraps: long.scrollWidth <= long.clientWidth, colour: getComputedStyle(preview.querySelector('p')).color }
      })
      assert.deepEqual(layout.cut, [], themeName(dark))
      assert.ok(layout.wraps, `${themeName(dark)}: the long word overflows its paragraph`)
      if (dark) assert.equal(layout.colour, 'rgb(255, 255, 255)')
      else assert.notEqual(layout.colour, 'rgb(153, 153, 153)')

      // Each link against the background of its own bubble.
      for (const [entry, link] of [
        ['.chat-entry-user', 'the question link'],
        ['.chat-entry-assistant', 'link in the answer'],
      ]) {
        const ratio = await page.locator(entry).getByText(link).evaluate(
          (a, contrast) => {
            const bubble = a.closest('.q-message-text')
            return eval(contrast)(getComputedStyle(a).color, getComputedStyle(bubble).backgroundColor)
          },
          CONTRAST,
        )
        assert.ok(ratio >= 4.5, `${themeName(dark)} ${link}: ${ratio.toFixed(2)}:1`)
      }
    }
    await page.mouse.move(0, 400)
    await shootBothThemes(page, 'chat-answer-words-links')
  })
})

const FLOWCHART = '```mermaid\ngraph TD;\nA[Start here] --> B{Decide};\nB --> C[Bold label];\n```'
const HOSTILE_FLOWCHART = FLOWCHART.replace('C[Bold label]', 'C["<b onmouseover=window.__pwned=1>Bold</b> label"]')
// The diagram is laid out in a frame where no script runs; the browser says so of the handler it
// meets there.
const INERT_HANDLER = /^Blocked script execution in 'about:blank' because the document's frame is sandboxed/
const SEQUENCE = '```mermaid\nsequenceDiagram\nAlice->>Bob: Hello Bob\nBob-->>Alice: Fine, thanks\n```'

test('diagrams in answers keep their labels, sanitised, and sequence diagrams read in both themes', async () => {
  await withChat({ allowConsoleErrors: INERT_HANDLER }, async ({ page }) => {
    for (const dark of THEMES) {
      await setDark(page, dark)
      await openChat(page, [
        { role: 'user', content: `Draw them ${themeName(dark)}` },
        { role: 'assistant', content: `${HOSTILE_FLOWCHART}\n\n${SEQUENCE}` },
      ])
      const answer = page.locator('.chat-entry-assistant .chat-answer')
      await answer.locator('svg').nth(1).waitFor()
      // The labels' text, their handler dropped.
      const flowchart = answer.locator('svg').first()
      const labels = await flowchart.locator('foreignObject').evaluateAll((objects) => objects.map((object) => object.textContent.trim()).filter(Boolean))
      assert.deepEqual(labels.sort(), ['Bold label', 'Decide', 'Start here'])
      assert.equal(await page.locator('.chat-scroll script, [onmouseover], [onerror], [onload]').count(), 0)
      await flowchart.getByText('Bold label').hover()
      assert.equal(await page.evaluate(() => window.__pwned), undefined)

      // The messages and their arrows against the bubble.
      const contrasts = await answer.locator('svg').nth(1).evaluate((svg, contrast) => {
        const ratio = eval(contrast)
        const bubble = getComputedStyle(svg.closest('.q-message-text')).backgroundColor
        const text = svg.querySelector('.messageText')
        const line = svg.querySelector('[class^="messageLine"]')
        return { text: ratio(getComputedStyle(text).fill, bubble), line: ratio(getComputedStyle(line).stroke, bubble) }
      }, CONTRAST)
      assert.ok(contrasts.text >= 4.5, `${themeName(dark)} message text ${contrasts.text.toFixed(2)}:1`)
      assert.ok(contrasts.line >= 3, `${themeName(dark)} message arrow ${contrasts.line.toFixed(2)}:1`)
      await page.mouse.move(0, 400)
      await page.screenshot({ path: screenshotPath(`chat-answer-diagrams-${themeName(dark)}-en-US.png`) })
    }
  })
})

// The contrast of a drawn sequence diagram's message text against its bubble, and whether the
// text is the light one of the dark theme.
const messageText = (answer) =>
  answer.locator('svg').first().evaluate((svg, contrast) => {
    const ratio = eval(contrast)
    const fill = getComputedStyle(svg.querySelector('.messageText')).fill
    const [r, g, b] = fill.match(/[\d.]+/g).map(Number)
    return { contrast: ratio(fill, getComputedStyle(svg.closest('.q-message-text')).backgroundColor), light: (r + g + b) / 3 > 128 }
  }, CONTRAST)

test('a diagram drawn in one theme is drawn again in the other when the Settings page changes the theme', async () => {
  for (const drawnDark of THEMES) {
    const [before, after] = [themeName(drawnDark), themeName(!drawnDark)]
    await withChat({ storage: { dark_theme: before } }, async ({ page }) => {
      const title = `Drawn in ${before} first`
      await openChat(page, [
        { role: 'user', content: title },
        { role: 'assistant', content: SEQUENCE },
      ])
      const answer = page.locator('.chat-entry-assistant .chat-answer')
      await answer.locator('svg .messageText').first().waitFor()
      const drawn = await messageText(answer)
      assert.equal(drawn.light, drawnDark, `drawn in ${before}`)
      await page.mouse.move(0, 400)
      await page.screenshot({ path: screenshotPath(`chat-diagram-drawn-${before}-en-US.png`) })

      // The theme changed where users change it, the chat opened again.
      await page.getByRole('link', { name: 'Settings', exact: true }).click()
      await page.locator(`.settings-theme-${after}`).click()
      await page.waitForFunction((dark) => document.body.classList.contains(dark ? 'body--dark' : 'body--light'), !drawnDark)
      await page.locator('.back-home').click()
      await page.locator('.chat-page').waitFor()
      await openFromHistory(page, title)
      await page.locator('.chat-history-button').click()
      await page.locator('.chat-history-search').waitFor({ state: 'hidden' })
      await answer.locator('svg .messageText').first().waitFor()
      const shown = await messageText(answer)
      assert.equal(shown.light, !drawnDark, `shown in ${after} after it was drawn in ${before}`)
      assert.ok(shown.contrast >= 4.5, `${after} message text ${shown.contrast.toFixed(2)}:1`)
      await page.mouse.move(0, 400)
      await page.screenshot({ path: screenshotPath(`chat-diagram-drawn-${before}-shown-${after}-en-US.png`) })
    })
  }
})

test('a stored chat whose last answer holds a diagram and a formula opens at its end', async () => {
  await withChat({}, async ({ page }) => {
    const earlier = Array.from({ length: 6 }, (_, i) => [
      { role: 'user', content: `Question ${i + 1} of a long chat` },
      { role: 'assistant', content: `Answer ${i + 1}.\n\n${'A line of the answer.\n\n'.repeat(4)}` },
    ]).flat()
    earlier[0].content = 'Opens at its end: a long chat'
    await storeChat(page, SHORT, [
      ...earlier,
      { role: 'user', content: 'And the last one?' },
      { role: 'assistant', content: `The diagram and the formula:\n\n${FLOWCHART}\n\n$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$\n\n${SEQUENCE}\n\nThe end of the chat.` },
    ])
    await openFromHistory(page, 'Opens at its end')
    const last = page.locator('.chat-entry-assistant').last()
    await last.locator('svg').nth(1).waitFor()
    await last.locator('.katex').first().waitFor()
    // Once the content has grown, the view is at its end.
    await page.waitForFunction(() => {
      const box = document.querySelector('.chat-scroll .q-scrollarea__container')
      return box.scrollHeight - box.scrollTop - box.clientHeight <= 2
    })
    await shootBothThemes(page, 'chat-opened-at-end')
  })
})

const LONG_ID = 'custom:averylongmodelidentifierwithoutanybreakpoints' + 'x'.repeat(40)

test('the history drawer follows its button at 460 px; long model ids keep the button and the rows in place', async () => {
  await withChat({ viewport: { width: 460, height: 800 } }, async ({ page }) => {
    const search = page.locator('.chat-history-search')
    await page.locator('.chat-history-button').click()
    await search.waitFor()
    // A click beside the overlay closes it; one click on History opens it again.
    await page.mouse.click(100, 400)
    await search.waitFor({ state: 'hidden' })
    await page.locator('.chat-history-button').click()
    await search.waitFor()
    await page.locator('.chat-history-row').first().waitFor()
    await shootBothThemes(page, 'chat-history-narrow')
  })

  await withChat({ model: LONG_ID, viewport: { width: 1280, height: 800 } }, async ({ page }) => {
    await storeChat(page, LONG_ID, [
      { role: 'user', content: `Long ids: ${'a question as wide as the bubble allows, '.repeat(6)}` },
      { role: 'assistant', content: 'Noted.' },
    ])
    await openFromHistory(page, 'Long ids')
    const button = await page.locator('.chat-model-button').boundingBox()
    const question = await page.locator('.chat-entry-user .q-message-text').first().boundingBox()
    const apart = button.y + button.height <= question.y || button.x + button.width <= question.x
    assert.ok(apart, `the model button ${JSON.stringify(button)} covers the question ${JSON.stringify(question)}`)
    assert.ok(button.x + button.width <= (await page.locator('.chat-page').boundingBox()).width, JSON.stringify(button))
    assert.equal(await page.locator('.chat-model-button').getAttribute('title'), LONG_ID)
    const drawer = await page.locator('.chat-history').boundingBox()
    const row = page.locator('.chat-history-row', { hasText: 'Long ids' })
    for (const part of [row, row.locator('.chat-history-delete')]) {
      const box = await part.boundingBox()
      assert.ok(box.x >= drawer.x && box.x + box.width <= drawer.x + drawer.width, `${JSON.stringify(box)} outside the drawer ${JSON.stringify(drawer)}`)
    }
    await page.mouse.move(640, 500)
    await shootBothThemes(page, 'chat-long-model-id')
  })
})

test('the model menu keeps "Custom" in view above its scrolling catalogue; a wheel over it moves neither the page nor the title bar', async () => {
  await withChat({ viewport: { width: 1280, height: 800 } }, async ({ page }) => {
    await page.locator('.chat-model-button').click()
    const catalogue = page.locator('.chat-model-catalogue')
    const custom = page.locator('.chat-model-custom')
    await custom.waitFor()
    assert.ok(await catalogue.evaluate((list) => list.scrollHeight > list.clientHeight), 'the whole catalogue fits at this height; the test shows nothing')
    const inView = async () => {
      const box = await custom.boundingBox()
      const menu = await page.locator('.chat-model-menu').first().boundingBox()
      return box.y >= menu.y && box.y + box.height <= Math.min(menu.y + menu.height, 800)
    }
    assert.ok(await inView(), 'Custom is below the fold')
    const box = await catalogue.boundingBox()
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
    for (let i = 0; i < 12; i++) await page.mouse.wheel(0, 400)
    await page.waitForFunction(() => {
      const list = document.querySelector('.chat-model-catalogue')
      return list.scrollTop + list.clientHeight >= list.scrollHeight - 1
    })
    assert.ok(await inView(), 'Custom left the view')
    assert.deepEqual(
      await page.evaluate(() => ({ page: document.scrollingElement.scrollTop, header: document.querySelector('.q-header').getBoundingClientRect().top })),
      { page: 0, header: 0 },
    )
    await shootBothThemes(page, 'chat-model-menu')
  })
})

// The icon-only buttons of the title bar (in the window), the footer and the message tools.
const NAMES = {
  'en-US': { history: 'History', send: 'Send', copy: 'Copy', close: 'Close', minimize: 'Minimize' },
  'zh-CN': { history: '历史记录', send: '发送', copy: '复制', close: '关闭', minimize: '最小化' },
  'zh-TW': { history: '歷史記錄', send: '發送', copy: '複製', close: '關閉', minimize: '最小化' },
  ja: { history: '履歴', send: '送信', copy: 'コピー', close: '閉じる', minimize: '最小化' },
}

test('icon-only buttons are named in each language, and the keyboard focus shows', async () => {
  await withChat({ desktopWindow: true }, async ({ page }) => {
    await openChat(page, [
      { role: 'user', content: 'Named buttons' },
      { role: 'assistant', content: 'Each one.' },
    ])
    for (const [lang, names] of Object.entries(NAMES)) {
      await page.evaluate((code) => (document.querySelector('#q-app').__vue_app__.config.globalProperties.$i18n.locale = code), lang)
      // Every visible button has a name: its label, or its aria-label.
      const unnamed = await page.evaluate(() =>
        [...document.querySelectorAll('.q-btn')]
          .filter((button) => button.offsetParent !== null)
          .filter((button) => {
            const label = button.getAttribute('aria-label')?.trim()
            const text = [...button.querySelectorAll('.q-btn__content > :not(.q-icon)')].map((part) => part.textContent.trim()).join('')
            return !label && !text
          })
          .map((button) => button.querySelector('.q-icon')?.textContent ?? button.className),
      )
      assert.deepEqual(unnamed, [], lang)
      for (const [icon, name] of Object.entries(names)) {
        const count = await page.getByRole('button', { name, exact: true }).count()
        assert.ok(count >= 1, `${lang}: no button "${name}" (${icon})`)
      }
    }
    await page.evaluate(() => (document.querySelector('#q-app').__vue_app__.config.globalProperties.$i18n.locale = 'en-US'))

    // Tab onto a footer button: an outline of at least 2 px.
    await page.locator('.chat-input textarea').focus()
    await page.keyboard.press('Shift+Tab')
    const outline = await page.evaluate(() => {
      const style = getComputedStyle(document.activeElement)
      return { button: document.activeElement.classList.contains('q-btn'), style: style.outlineStyle, width: parseFloat(style.outlineWidth) }
    })
    assert.equal(outline.button, true)
    assert.notEqual(outline.style, 'none')
    assert.ok(outline.width >= 2, JSON.stringify(outline))
    await shootBothThemes(page, 'chat-keyboard-focus')
  })
})

const WIDE_TABLE = [
  `| ${Array.from({ length: 8 }, (_, i) => `Column number ${i + 1}`).join(' | ')} |`,
  `|${' --- |'.repeat(8)}`,
  `| ${Array.from({ length: 8 }, (_, i) => `a value of column ${i + 1}`).join(' | ')} |`,
].join('\n')
const WIDE_FORMULA = `$$\n${Array.from({ length: 30 }, (_, i) => `x_{${i}}^{2}`).join(' + ')} = y_{last}\n$$`

test('at 800×600 a table wider than the answer scrolls sideways inside it to its last column, as a formula does', async () => {
  await withChat({ viewport: { width: 800, height: 600 } }, async ({ page }) => {
    await openChat(page, [
      { role: 'user', content: 'Wide table and formula' },
      { role: 'assistant', content: `${WIDE_TABLE}\n\n${WIDE_FORMULA}` },
    ])
    const answer = page.locator('.chat-entry-assistant .chat-answer')
    const last = answer.locator('th', { hasText: 'Column number 8' })
    await last.waitFor()
    const within = (locator) =>
      locator.evaluate((element) => {
        const box = element.getBoundingClientRect()
        const bubble = element.closest('.md-editor-preview').getBoundingClientRect()
        return box.right <= bubble.right + 1 && box.left >= bubble.left - 1
      })
    assert.equal(await within(last), false, 'the last column starts out of view')
    // Shift and the wheel over the table, as a mouse without a sideways wheel does.
    await answer.locator('table').hover()
    await page.keyboard.down('Shift')
    for (let i = 0; i < 20 && !(await within(last)); i++) await page.mouse.wheel(0, 200)
    await page.keyboard.up('Shift')
    assert.equal(await within(last), true, 'Shift and the wheel bring the last column into view')
    await page.screenshot({ path: screenshotPath('chat-answer-wide-table-800x600-en-US.png') })
    // The page itself did not widen: the conversation does not scroll sideways.
    assert.equal(await page.evaluate(() => document.scrollingElement.scrollWidth <= window.innerWidth), true)

    const formula = answer.locator('.katex-display')
    const end = formula.locator('.katex-html > .base').last()
    assert.equal(await within(end), false, 'the end of the formula starts out of view')
    await formula.evaluate((element) => (element.scrollLeft = element.scrollWidth))
    assert.equal(await within(end), true, 'the formula scrolls to its end')
  })
})

test('a thinking block shows as wrapped plain text, not as highlighted code', async () => {
  await withChat({ viewport: { width: 800, height: 600 } }, async ({ page }) => {
    const thought = 'First I consider the question: function return class import while; then the answer follows from it. '.repeat(4)
    await openChat(page, [
      { role: 'user', content: 'Think first' },
      { role: 'assistant', content: `\`\`\`R1-Thinking-Process\n${thought}\n\`\`\`\nThe answer.` },
    ])
    const thinking = page.locator('.chat-answer .chat-thinking')
    await thinking.waitFor()
    const shown = await thinking.evaluate((element) => ({
      text: element.textContent.trim(),
      coloured: element.querySelectorAll('span').length,
      code: element.closest('pre, code') !== null || element.querySelector('pre, code') !== null,
      wraps: element.scrollWidth <= element.clientWidth && element.getBoundingClientRect().height > 40,
    }))
    assert.deepEqual(shown, { text: thought.trim(), coloured: 0, code: false, wraps: true })
    assert.equal(await page.locator('.chat-answer .md-editor-code').count(), 0)
  })
})
