// The prompts page in Chromium against `karvelo --headless` and its prompt store: adding with
// the checks, six cards a page, the search over title, role and content 300 ms after typing,
// the folded titles, deletion, the cards' layout at the window's narrowest, and screenshots.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { screenshotPath, useKarveloAndBrowser } from './harness.js'
import { notice, screenshots, sent, waitSent, withPage } from './pagesView.js'

const session = useKarveloAndBrowser()
const openPrompts = (options, body) => withPage(session, '#/prompts', { ready: '.prompts-grid', ...options }, body)
const titles = async (page) => (await page.locator('.prompts-card-title').allInnerTexts()).map((t) => t.trim())

// Stores prompts beside the page, oldest first, so the newest is listed first.
async function storePrompts(page, prompts) {
  await page.evaluate(async (list) => {
    let time = 1_000
    for (const p of list) {
      time += 1
      await window.__ipc.call('create_prompt', {
        form: { id: 0, title: p.title, role: p.role, content: p.content, order: 0, icon: 'star', top: false, enable: true, create_time: time, update_time: time },
      })
    }
  }, prompts)
}

const SAMPLES = [
  { title: 'Translate everything into French please', role: 'System', content: 'Answer in French.' },
  { title: '这是一个很长的中文标题示例', role: 'User', content: '请用中文回答。' },
  { title: 'Exactly twenty-five chars', role: 'User', content: 'Keep the system short.' },
  { title: '2024 yearly summary notes', role: 'User', content: 'Summarise the year.' },
  { title: 'Poem', role: 'User', content: 'Write a poem.' },
  { title: 'Haiku', role: 'User', content: 'Write a haiku.' },
]

test('adding with its checks, six cards a page, the 300 ms search, folded titles and deletion', async () => {
  await openPrompts({}, async ({ page }) => {
    assert.equal(await page.locator('.prompts-card').count(), 0)
    await storePrompts(page, SAMPLES)

    await page.locator('.prompts-new').click()
    const add = () => page.locator('.prompts-add').click()
    await add()
    await notice(page, 'Please Input Display Name')
    await page.locator('.prompts-title input').fill('Newest prompt')
    await add()
    await notice(page, 'Please Input Content')
    assert.equal((await sent(page, 'create_prompt')).length, 0)
    assert.equal(await page.locator('.prompts-icon-chosen').innerText(), 'translate\ntranslate')
    await page.locator('.prompts-content textarea').fill('Be brief in a System way.')
    const before = Date.now()
    await add()
    await page.locator('.prompts-new-dialog').waitFor({ state: 'detached' })
    await waitSent(page, 'list_prompts', 2)
    const { form } = (await sent(page, 'create_prompt'))[0].args
    assert.ok(form.create_time >= before && form.create_time === form.update_time)
    assert.deepEqual(
      { ...form, create_time: 0, update_time: 0 },
      { id: 0, title: 'Newest prompt', role: 'System', content: 'Be brief in a System way.', order: 0, icon: 'translate', top: false, enable: true, create_time: 0, update_time: 0 },
    )
    assert.deepEqual((await sent(page, 'list_prompts'))[0].args, { params: { page: 1, size: 99999 } })

    // Seven prompts: six on page 1, the oldest on page 2.
    await page.locator('.prompts-card-title', { hasText: 'Newest prompt' }).waitFor()
    assert.deepEqual(await titles(page), ['Newest prompt', 'Haiku', 'Poem', '2024 yearl...', 'Exactly twenty-five chars', '这是一个很长的中文标...'])
    await page.locator('.q-table__bottom .q-btn').last().click()
    assert.deepEqual(await titles(page), ['Translate everything into...'])

    // The search: over title, role and content, any case, back to page 1, 300 ms after typing.
    await page.locator('.prompts-search input').fill('SYSTEM')
    assert.deepEqual(await titles(page), ['Translate everything into...']) // not yet
    await page.waitForFunction(() => document.querySelectorAll('.prompts-card').length === 3)
    assert.deepEqual(await titles(page), ['Newest prompt', 'Exactly twenty-five chars', 'Translate everything into...'])
    await page.locator('.prompts-search input').fill('')
    await page.waitForFunction(() => document.querySelectorAll('.prompts-card').length === 6)

    // Cancel sends nothing; Delete removes the prompt.
    const id = (await page.evaluate(() => window.__ipc.call('list_prompts', { params: { page: 1, size: 1 } })))[0].id
    await page.locator('.prompts-card-delete').first().click()
    await page.locator('.prompts-delete-cancel').click()
    await page.locator('.prompts-delete-cancel').waitFor({ state: 'hidden' })
    assert.equal((await sent(page, 'delete_prompt')).length, 0)
    await page.locator('.prompts-card-delete').first().click()
    await page.locator('.prompts-delete-confirm').click()
    await page.locator('.prompts-card-title', { hasText: 'Newest prompt' }).waitFor({ state: 'detached' })
    assert.deepEqual((await sent(page, 'delete_prompt'))[0].args, { id })
    assert.equal(await page.locator('.prompts-card').count(), 6)
  })
})

test('the icon selector offers the icons whose name holds the typed text', async () => {
  await openPrompts({}, async ({ page }) => {
    await page.locator('.prompts-new').click()
    await page.locator('.prompts-icon input').fill('zoom_')
    await page.getByRole('option', { name: 'zoom_out_map' }).waitFor()
    const names = (await page.locator('.q-menu .q-item').allInnerTexts()).map((t) => t.split('\n').at(-1).trim())
    assert.ok(names.length >= 2 && names.every((n) => n.includes('zoom_')), names.join())
    await page.getByRole('option', { name: 'zoom_out_map' }).click()
    assert.match(await page.locator('.prompts-icon-chosen').innerText(), /zoom_out_map$/)
  })
})

// Six prompts as list_prompts answers them; the wide capitals of two titles wrap in a card.
const LISTED = ['WORKSHOP MEMO WITH MANY WIDE WORDS', 'Poem', 'MEASURE MAXIMUM WOMBAT HOWLS', 'Haiku', '这是一个很长的中文标题示例', 'Notes'].map((title, i) => ({
  id: i + 1, title, role: i % 2 ? 'User' : 'System', content: `Content of ${title}.`, order: 0, icon: 'star', top: false, enable: true, create_time: 1, update_time: 1,
}))

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height

test('at 700 px the cards have room, one height per row, and the grid controls clear the reply button', async () => {
  for (const theme of ['dark', 'light']) {
    const options = { scripted: { list_prompts: { ok: true, value: LISTED } }, storage: { dark_theme: theme }, viewport: { width: 700, height: 700 } }
    await openPrompts(options, async ({ page }) => {
      await page.locator('.prompts-card').nth(5).waitFor()
      const cards = await page.locator('.prompts-card').evaluateAll((list) =>
        list.map((card) => {
          const box = card.getBoundingClientRect()
          return { top: Math.round(box.top), height: box.height, width: box.width, title: card.querySelector('.prompts-card-title').getBoundingClientRect().height }
        }),
      )
      const rows = [...new Set(cards.map((card) => card.top))].map((top) => cards.filter((card) => card.top === top))
      assert.equal(rows.length, 3, JSON.stringify(cards))
      for (const row of rows) assert.ok(row.every((card) => Math.abs(card.height - row[0].height) < 1), JSON.stringify(row))
      assert.ok(rows.some((row) => row.some((card) => card.title !== row[0].title)), 'a title wraps beside one that does not')
      for (const card of cards) assert.ok(card.width >= 300, JSON.stringify(card))
      const reply = await page.locator('.q-page-sticky .q-btn').boundingBox()
      for (const control of ['.prompts-new', '.prompts-search']) assert.ok(!overlaps(await page.locator(control).boundingBox(), reply), control)
      await page.screenshot({ path: screenshotPath(`prompts-700px-${theme}-en-US.png`) })
    })
  }
})

test('screenshots of the prompts page, empty and filled', async () => {
  const empty = { list_prompts: { ok: true, value: [] } }
  await screenshots(session, '#/prompts', 'prompts', 'empty', { ready: '.prompts-grid', scripted: empty })
  await screenshots(session, '#/prompts', 'prompts', 'filled', { ready: '.prompts-card' })
})
