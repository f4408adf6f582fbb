// What the user does with the chat page beyond asking, in Chromium against `karvelo
// --headless`: a streamed flowchart that stays drawn (after the next piece, reopened, in
// another chat with the same source) and a wheel over it that scrolls, a failed turn asked
// again or taken back, the open chat deleted and then continued, a store that keeps nothing,
// the history and the model menu by keyboard, CJK answers that fill their lines, the saved
// notice beside the question field, the field's hint at 460 px, and every icon-only button of
// every page named in each language. Screenshots of each state go under KARVELO_SCREENSHOT_DIR.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { rmSync } from 'node:fs'
import { join } from 'node:path'
import { bootPage, shootBothThemes, useKarveloAndBrowser } from './harness.js'
import { SHORT_ANSWER, installModel } from './fixtureModels.js'
import { ask, openFromHistory, questions, script, sentOf, storeChat, waitAnswered, withChat as withChatOf } from './chatPage.js'
import { MODEL_INFO_LIST } from '../../src/shared/modelCatalogue.js'

let SHORT
let OTHER
let GONE // installed, then its model file taken away
const session = useKarveloAndBrowser(({ server }) => {
  SHORT = installModel(server, 'short', SHORT_ANSWER)
  OTHER = installModel(server, 'other', SHORT_ANSWER)
  GONE = installModel(server, 'gone', SHORT_ANSWER)
  rmSync(join(server.dataDir, 'models', 'custom', 'gone', 'model.gguf'))
})
const withChat = (options, body) => withChatOf(session, { model: SHORT, ...options }, body)

const FLOWCHART = '```mermaid\ngraph TD;\nA[Start here] --> B{Decide};\nB --> C[Bold label];\n```'
const LABELS = ['Bold label', 'Decide', 'Start here']
// Raw HTML in an answer that would smuggle HTML into an SVG, or pass for a kept drawing.
const FORGED =
  '<svg><foreignObject><div class="forged">raw</div></foreignObject></svg>\n\n' +
  '<p class="md-editor-mermaid" data-processed data-kept-drawing="guessed-1">forged</p>'
// The label texts of the first diagram in `answer`, once it is drawn.
async function labelsOf(answer) {
  await answer.locator('.md-editor-mermaid svg').first().waitFor()
  const texts = await answer.locator('.md-editor-mermaid svg').first().locator('foreignObject').evaluateAll((objects) => objects.map((o) => o.textContent.trim()))
  return texts.filter(Boolean).sort()
}

test('a streamed flowchart keeps its labels after the next piece, when reopened, and in another chat with the same source', async () => {
  await withChat({}, async ({ page, frames }) => {
    await script(page, 'llama_stream', { defer: true })
    await ask(page, 'Draw the flowchart')
    // Answered by the shim, so only the page's own log has it.
    await page.waitForFunction(() => window.__ipc.sent.some((frame) => frame.cmd === 'llama_stream'))
    const [stream] = await sentOf(page, 'llama_stream')
    const piece = (data, done = false) => page.evaluate((payload) => window.__ipc.inject(payload), { id: stream.args.id, data, done, status: 200 })
    const answer = page.locator('.chat-entry-assistant .chat-answer').last()
    await piece(`Here it is:\n\n${FLOWCHART}\n`)
    assert.deepEqual(await labelsOf(answer), LABELS, 'drawn at its closing fence')
    await piece('\nAnd a line after it.')
    await answer.getByText('And a line after it.').waitFor()
    assert.deepEqual(await labelsOf(answer), LABELS, 'after the next piece')
    const saved = frames.invokes('update_chat').length
    await piece('', true)
    await page.evaluate(() => window.__ipc.answer('llama_stream', true, ''))
    await waitAnswered(page)
    await frames.waitReply((await frames.waitInvoke('update_chat', saved + 1)).id)

    await page.locator('.chat-new').click()
    await openFromHistory(page, 'Draw the flowchart')
    assert.deepEqual(await labelsOf(page.locator('.chat-entry-assistant .chat-answer')), LABELS, 'reopened')
    await storeChat(page, SHORT, [
      { role: 'user', content: 'Another chat, the same source' },
      { role: 'assistant', content: `The same:\n\n${FLOWCHART}\n\n${FORGED}` },
    ])
    await page.locator('.chat-history-button').click()
    await page.locator('.chat-history-search').waitFor({ state: 'hidden' })
    await openFromHistory(page, 'Another chat, the same')
    await page.locator('.chat-entry-assistant', { hasText: 'The same:' }).waitFor()
    assert.deepEqual(await labelsOf(page.locator('.chat-entry-assistant .chat-answer')), LABELS, 'in another chat')
    assert.equal(await page.locator('.chat-scroll script, [onmouseover], [onerror], [onload]').count(), 0)
    // The answer's own HTML gets no <foreignObject>, nor a drawing by a marker of its own.
    assert.equal(await page.locator('.chat-answer foreignObject').count(), await page.locator('.chat-answer .md-editor-mermaid svg foreignObject').count())
    assert.equal(await page.locator('.chat-answer [data-kept-drawing]').count(), 0)
    assert.equal(await page.locator('.chat-answer .md-editor-mermaid svg').count(), 1)
    await page.locator('.chat-history-button').click()
    await page.mouse.move(0, 400)
    await shootBothThemes(page, 'chat-flowchart-kept')
  })
})

test('a plain wheel over a diagram scrolls the conversation; with Ctrl it zooms the diagram', async () => {
  await withChat({ viewport: { width: 900, height: 700 } }, async ({ page }) => {
    const filler = 'A line of the answer.\n\n'.repeat(12)
    await storeChat(page, SHORT, [
      { role: 'user', content: 'Wheel over a diagram' },
      { role: 'assistant', content: `${filler}${FLOWCHART}\n\n${filler}` },
    ])
    await openFromHistory(page, 'Wheel over a diagram')
    await page.locator('.chat-history-button').click()
    await page.locator('.chat-history-search').waitFor({ state: 'hidden' })
    const diagram = page.locator('.chat-answer .md-editor-mermaid').first()
    await diagram.locator('svg').waitFor()
    await diagram.scrollIntoViewIfNeeded()
    const state = () =>
      page.evaluate(() => ({
        top: document.querySelector('.chat-scroll .q-scrollarea__container').scrollTop,
        transform: document.querySelector('.chat-answer .md-editor-mermaid > svg').style.transform,
      }))
    // A point of the diagram inside the conversation's visible part, wherever it is now: the
    // conversation may still settle (the drawer gone, the answer drawn again) under the wheel.
    const overDiagram = () =>
      page.evaluate(() => {
        const drawn = document.querySelector('.chat-answer .md-editor-mermaid').getBoundingClientRect()
        const shown = document.querySelector('.chat-scroll .q-scrollarea__container').getBoundingClientRect()
        const top = Math.max(drawn.top, shown.top)
        const bottom = Math.min(drawn.bottom, shown.bottom)
        return bottom - top < 10 ? null : { x: drawn.left + drawn.width / 2, y: top + Math.min((bottom - top) / 2, 40) }
      })
    // Wheels over the diagram (with `keys` held) until `done(state before, state now)`.
    const wheelUntil = async (keys, deltaY, done) => {
      for (let tries = 0; tries < 20; tries++) {
        const point = await overDiagram()
        assert.ok(point, 'the diagram is out of view')
        await page.mouse.move(point.x, point.y)
        const before = await state()
        for (const key of keys) await page.keyboard.down(key)
        await page.mouse.wheel(0, deltaY)
        for (const key of keys) await page.keyboard.up(key)
        const met = await page
          .waitForFunction(done, before, { timeout: 1000 })
          .then(() => true)
          .catch(() => false)
        if (met) return before
      }
      assert.fail(`the wheel with [${keys}] never took effect`)
    }
    const scrolled = await wheelUntil([], -200, (before) => document.querySelector('.chat-scroll .q-scrollarea__container').scrollTop < before.top)
    const now = await state()
    assert.equal(now.transform, scrolled.transform, 'a plain wheel zoomed the diagram')
    await wheelUntil(['Control'], -100, () => document.querySelector('.chat-answer .md-editor-mermaid > svg').style.transform.includes('scale'))
    assert.ok(await page.locator('.chat-scroll .q-scrollarea__container').isVisible())
  })
})

test("a failed turn's question gets Retry, which asks it again, and Edit, which takes it back", async () => {
  await withChat({ model: GONE }, async ({ page, frames }) => {
    await ask(page, 'Will this work?')
    await frames.waitReply((await frames.waitInvoke('llama_stream')).id)
    await page.locator('.chat-turn-notice').waitFor()
    const question = page.locator('.chat-entry-user').last()
    await question.locator('.chat-retry').waitFor()
    await question.locator('.chat-edit').waitFor()
    await page.mouse.move(0, 400)
    await shootBothThemes(page, 'chat-failed-turn-tools')

    await question.locator('.chat-retry').click()
    const retry = await frames.waitInvoke('llama_stream', 2)
    assert.deepEqual(retry.args.args.messages, [{ role: 'user', content: 'Will this work?' }])
    await frames.waitReply(retry.id)
    await page.locator('.chat-turn-notice').waitFor()
    assert.deepEqual(await questions(page), ['Will this work?'])

    await question.locator('.chat-edit').click()
    assert.equal(await page.locator('.chat-input textarea').inputValue(), 'Will this work?')
    await page.locator('.chat-prompts').waitFor()
    assert.equal(await page.locator('.chat-turn-notice').count(), 0)
    // The field has the focus, the caret after the text: what is typed next goes on with it.
    await page.locator('.chat-input textarea:focus').waitFor()
    await page.keyboard.type(' Now?')
    assert.equal(await page.locator('.chat-input textarea').inputValue(), 'Will this work? Now?')
  })
})

test('the open chat deleted from the history: its words stay, the next turn stores them as a new chat; a store that keeps nothing says so', async () => {
  await withChat({ allowConsoleErrors: /^the store kept nothing/ }, async ({ page, frames }) => {
    await ask(page, 'Kept after its deletion')
    await waitAnswered(page)
    const first = await frames.waitReply((await frames.waitInvoke('create_chat')).id)
    await page.locator('.chat-history-button').click()
    const row = page.locator('.chat-history-row', { hasText: 'Kept after its deletion' })
    await row.locator('.chat-history-delete').click()
    await page.locator('.chat-history-confirm-delete').click()
    await row.waitFor({ state: 'detached' })
    assert.deepEqual(await questions(page), ['Kept after its deletion'])

    const saves = frames.invokes('update_chat').length
    await ask(page, 'And after that?')
    const second = await frames.waitReply((await frames.waitInvoke('create_chat', 2)).id)
    assert.notEqual(second.value.data.id, first.value.data.id)
    await waitAnswered(page, 2)
    await frames.waitReply((await frames.waitInvoke('update_chat', saves + 1)).id)
    const stored = await page.evaluate((id) => window.__ipc.call('get_chat', { id }), second.value.data.id)
    assert.deepEqual(JSON.parse(stored.messages).map((m) => m.content), ['Kept after its deletion', ' Hello world!', 'And after that?', ' Hello world!'])
    await page.locator('.chat-history-row', { hasText: 'Kept after its deletion' }).waitFor({ state: 'detached' })
    await page.locator('.chat-history-button').click()
    await page.locator('.chat-history-search').waitFor({ state: 'hidden' })
    await page.locator('.chat-history-button').click()
    await page.locator('.chat-history-row', { hasText: 'Kept after its deletion' }).waitFor()

    await script(page, 'update_chat', { ok: true, value: { code: 'error', msg: 'Failed to update: Custom Error: Cannot find chat', data: null } })
    await ask(page, 'Not kept')
    const notice = page.locator('.chat-not-saved')
    await notice.waitFor()
    assert.match(await notice.innerText(), /This chat could not be saved\.\s*Failed to update: Custom Error: Cannot find chat/)
    await shootBothThemes(page, 'chat-not-saved')
  })
})

// What has the keyboard's focus: a menu row's first line, or the element's classes.
const focused = (page) =>
  page.evaluate(() => {
    const active = document.activeElement
    if (active.closest('.q-menu') && active.classList.contains('q-item')) return active.innerText.trim().split('\n')[0].trim()
    return active.className
  })

test('by keyboard: a history row opens with Enter or Space; the model menu moves with the arrows, opens a submenu with Right, Enter or Space, and lets Tab go', async () => {
  await withChat({}, async ({ page }) => {
    for (const content of ['Opened by Enter', 'Opened by Space']) {
      await storeChat(page, SHORT, [{ role: 'user', content }, { role: 'assistant', content: `${content}, answered.` }])
    }
    await page.locator('.chat-history-button').click()
    for (const [title, key] of [['Opened by Enter', 'Enter'], ['Opened by Space', 'Space']]) {
      await page.locator('.chat-history-row', { hasText: title }).focus()
      await page.keyboard.press(key)
      await page.locator('.chat-entry-assistant', { hasText: `${title}, answered.` }).waitFor()
    }
    await page.locator('.chat-history-button').click()
    await page.locator('.chat-history-search').waitFor({ state: 'hidden' })

    const first = MODEL_INFO_LIST[0]
    const second = MODEL_INFO_LIST[1]
    const firstTag = `${first.model}:${first.tags[0].name} ${first.tags[0].size}`
    await page.locator('.chat-model-button').focus()
    await page.keyboard.press('Enter')
    await page.waitForFunction((name) => document.activeElement.innerText?.trim().startsWith(name), first.name)
    const steps = [
      // key, what has the focus afterwards, how many menus are open
      ['ArrowDown', second.name, 1],
      ['ArrowUp', first.name, 1],
      ['ArrowUp', 'Custom', 1],
      ['ArrowDown', first.name, 1],
      ['ArrowRight', firstTag, 2],
      ['ArrowLeft', first.name, 1],
      ['Enter', firstTag, 2],
      ['Escape', first.name, 1],
      ['Space', firstTag, 2],
      ['ArrowLeft', first.name, 1],
    ]
    for (const [key, expected, menus] of steps) {
      await page.keyboard.press(key)
      await page.waitForFunction(
        ([text, count]) => document.activeElement.innerText?.trim().split('\n')[0].trim() === text && document.querySelectorAll('.q-menu').length === count,
        [expected, menus],
      ).catch(async () => assert.fail(`${key}: the focus is on "${await focused(page)}", ${await page.locator('.q-menu').count()} menus open`))
    }
    await page.keyboard.press('ArrowUp')
    await page.keyboard.press('ArrowRight')
    await page.waitForFunction(() => document.activeElement.classList.contains('chat-model-tag'))
    for (let i = 0; i < 5 && (await focused(page)) !== OTHER; i++) await page.keyboard.press('ArrowDown')
    assert.equal(await focused(page), OTHER)
    await shootBothThemes(page, 'chat-model-menu-keyboard')
    await page.keyboard.press('Enter')
    await page.locator('.chat-model-button', { hasText: OTHER }).waitFor()
    await page.waitForFunction(() => document.querySelectorAll('.q-menu').length === 0)

    // Tab and Shift+Tab close the menus and move on from the button, as from the button itself.
    for (const key of ['Tab', 'Shift+Tab']) {
      await page.locator('.chat-model-button').focus()
      await page.keyboard.press(key)
      const beside = await page.evaluate(() => document.activeElement.outerHTML)
      await page.locator('.chat-model-button').focus()
      await page.keyboard.press('Enter')
      await page.locator('.chat-model-catalogue').waitFor()
      await page.waitForFunction(() => document.activeElement.classList.contains('chat-model-entry'))
      await page.keyboard.press(key)
      await page.waitForFunction(() => document.querySelectorAll('.q-menu').length === 0)
      assert.equal(await page.evaluate(() => document.activeElement.outerHTML), beside, key)
    }
  })
})

test('Chinese and Japanese answers fill their lines; Latin words stay whole', async () => {
  const rows = [
    ['zh-CN', '这是一个很长的中文回答，用来检查每一行是否都被填满而不是只在标点符号处换行。'.repeat(6)],
    ['ja', 'これは長い日本語の回答で、各行が句読点だけで折り返されずに最後まで埋まるかどうかを確かめるためのものです。'.repeat(5)],
  ]
  await withChat({ viewport: { width: 900, height: 800 } }, async ({ page }) => {
    for (const [lang, text] of rows) {
      await storeChat(page, SHORT, [
        { role: 'user', content: `CJK lines ${lang}` },
        { role: 'assistant', content: `${text} Latin words like understanding and responsibility stay whole.` },
      ])
      await openFromHistory(page, `CJK lines ${lang}`)
      const answer = page.locator('.chat-entry-assistant .chat-answer')
      await answer.getByText('stay whole').waitFor()
      const lines = await answer.evaluate((root) => {
        const p = root.querySelector('.md-editor-preview p')
        const range = document.createRange()
        range.selectNodeContents(p)
        const width = p.getBoundingClientRect().width
        const rects = [...range.getClientRects()]
        const words = []
        for (const word of ['understanding', 'responsibility']) {
          const at = p.textContent.indexOf(word)
          const part = document.createRange()
          part.setStart(p.firstChild, at)
          part.setEnd(p.firstChild, at + word.length)
          words.push(part.getClientRects().length)
        }
        return { width, gaps: rects.slice(0, -1).map((r) => width - r.width), words }
      })
      assert.ok(lines.gaps.length >= 2, `${lang}: ${JSON.stringify(lines)}`)
      // A line ends at most about two characters short of the bubble's edge.
      for (const gap of lines.gaps) assert.ok(gap < 40, `${lang}: a line ends ${gap.toFixed(0)} px short`)
      assert.deepEqual(lines.words, [1, 1], lang)
      await page.locator('.chat-history-button').click()
      await page.locator('.chat-history-search').waitFor({ state: 'hidden' })
    }
    await page.mouse.move(0, 400)
    await shootBothThemes(page, 'chat-cjk-lines')
  })
})

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height

test('the saved notice leaves the question field and the send button free; the hint stays on one line at 460 px', async () => {
  for (const width of [460, 1024]) {
    await withChat({ viewport: { width, height: 700 }, scripted: { 'plugin:dialog|save': { ok: true, value: '/tmp/saved-answer.md' }, 'plugin:fs|write_text_file': { ok: true, value: null } } }, async ({ page }) => {
      const field = page.locator('.chat-input textarea')
      const height = (await field.boundingBox()).height
      // A hint wider than the one-line field stays on its line.
      const hint = await field.evaluate((area) => {
        const style = getComputedStyle(area)
        const measure = document.createElement('canvas').getContext('2d')
        measure.font = style.font
        const room = area.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
        return { wider: measure.measureText(area.placeholder).width > room, whiteSpace: getComputedStyle(area, '::placeholder').whiteSpace }
      })
      if (width === 460) assert.ok(hint.wider, 'the hint fits at 460 px; the test shows nothing')
      if (hint.wider) assert.equal(hint.whiteSpace, 'nowrap', `${width} px: the hint wraps`)
      await ask(page, 'Save the answer')
      await waitAnswered(page)
      await page.locator('.chat-entry-assistant .chat-download').click()
      const notice = page.locator('.q-notification', { hasText: 'Save Success!' })
      await notice.waitFor()
      // Where its entering transition (Vue's "-enter-…" classes) has brought it.
      await page.waitForFunction(() => {
        const shown = document.querySelector('.chat-saved-notice')
        return shown !== null && !/-(enter|move)/.test(shown.className) && shown.getAnimations().length === 0
      })
      const box = await notice.boundingBox()
      for (const part of ['.chat-input', '.chat-send']) {
        const covered = await page.locator(part).boundingBox()
        assert.ok(!overlaps(box, covered), `${width} px: the notice ${JSON.stringify(box)} covers ${part} ${JSON.stringify(covered)}`)
      }
      assert.equal((await field.boundingBox()).height, height)
      await shootBothThemes(page, `chat-saved-notice-${width}`)
    })
  }
})

// Every visible button has a name: its label, or its aria-label.
const unnamedButtons = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.q-btn')]
      .filter((button) => button.offsetParent !== null || getComputedStyle(button).position === 'fixed')
      .filter((button) => {
        const label = button.getAttribute('aria-label')?.trim()
        const text = [...button.querySelectorAll('.q-btn__content > :not(.q-icon)')].map((part) => part.textContent.trim()).join('')
        return !label && !text
      })
      .map((button) => `${button.querySelector('.q-icon')?.textContent ?? ''} ${button.className}`),
  )

test('every icon-only button of the chat, models and prompts pages has a name in each language', async () => {
  await withChatOf(session, { model: SHORT }, async (chat) => {
    const { page } = chat
    const setLanguage = (code) => page.evaluate((c) => (document.querySelector('#q-app').__vue_app__.config.globalProperties.$i18n.locale = c), code)
    await page.evaluate(() =>
      window.__ipc.call('create_prompt', {
        form: { id: 0, title: 'A named card', role: 'User', content: 'Its buttons have names.', order: 0, icon: 'star', top: false, enable: true, create_time: 1, update_time: 1 },
      }),
    )
    const pages = [
      ['#/', '.chat-prompts'],
      ['#/models', '.models-card'],
      ['#/prompts', '.prompts-card'],
    ]
    for (const [hash, ready] of pages) {
      await bootPage(chat, session.server, hash)
      await page.locator(ready).first().waitFor()
      for (const code of ['en-US', 'zh-CN', 'zh-TW', 'ja']) {
        await setLanguage(code)
        assert.deepEqual(await unnamedButtons(page), [], `${hash} ${code}`)
      }
      await setLanguage('en-US')
    }
    await bootPage(chat, session.server, '#/')
    await page.locator('.chat-prompt-next').click()
    await page.getByRole('button', { name: 'Previous prompt' }).waitFor()
    assert.equal(await page.getByRole('button', { name: 'Show prompt 2' }).getAttribute('aria-current'), 'true')
  })
})
