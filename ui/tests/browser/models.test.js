// The models page in Chromium against `karvelo --headless`: the cards of tiny generated
// models, their details and deletion, and "New Model" with each source: the checks before
// any command, Hugging Face and ModelScope searches against a loopback hub, a download by
// address that installs a "custom:" model, a local import through the scripted dialog, and
// the reasons shown when a download or an import fails.
import { test, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { shootBothThemes, useKarveloAndBrowser } from './harness.js'
import { SHORT_ANSWER, installModel, writeModel } from './fixtureModels.js'
import { SLOW_MS, startHubServer } from './hubServer.js'
import { notice, screenshots, sent, waitSent, withPage } from './pagesView.js'
import { formatBytes } from '../../src/shared/formatBytes.js'

const scratch = mkdtempSync(join(tmpdir(), 'karvelo-models-'))
const LOCAL_FILE = join(scratch, 'local tiny.gguf')
let hub
const session = useKarveloAndBrowser(
  ({ server }) => {
    for (const tag of ['alpha', 'beta', 'gamma', 'delta']) installModel(server, tag, SHORT_ANSWER)
  },
  async () => {
    writeModel(LOCAL_FILE, SHORT_ANSWER)
    const tiny = readFileSync(LOCAL_FILE)
    hub = await startHubServer({ 'tiny.gguf': tiny, 'tiny-llama-q8_0.GGUF': tiny })
    // The file dialog: cancelled once, then the local model, twice.
    const script = join(scratch, 'dialog-answers')
    writeFileSync(script, `\n${LOCAL_FILE}\n${LOCAL_FILE}\n`)
    return { args: ['--test-dialog-script', script], env: { HF_ENDPOINT: hub.base, MODELSCOPE_ENDPOINT: hub.base, NO_PROXY: '127.0.0.1' } }
  },
)
after(async () => {
  await hub?.close()
  rmSync(scratch, { recursive: true, force: true })
})

const CARDS = '.models-card'
const cardIds = (page) => page.locator('.models-card-id').allInnerTexts()
const openModels = (options, body) => withPage(session, '#/models', { ready: '.models-grid', ...options }, body)
// A download held by the shim, for journeys that look at what the page asks for.
const HELD_DOWNLOAD = { download_custom_model: { defer: true } }

async function openNewModel(page, type) {
  await page.locator('.models-new').click()
  await page.locator('.models-new-dialog').waitFor()
  if (type === undefined) return
  await page.locator('.models-type').click()
  await page.getByRole('option', { name: type, exact: true }).click()
}

async function pickOption(page, selector, text, option) {
  await page.locator(`${selector} input`).fill(text)
  await page.getByRole('option', { name: option, exact: true }).click()
}

const options = async (page) => (await page.locator('.q-menu .q-item').allInnerTexts()).map((t) => t.trim())

test('one card per model, three a page, with the formatted size, Info and delete behind Cancel/Confirm', async () => {
  await openModels({}, async ({ page, frames }) => {
    await page.locator(CARDS).first().waitFor()
    const list = (await frames.waitReply((await frames.waitInvoke('model_list')).id)).value
    assert.equal(list.length, 4)
    assert.deepEqual(await cardIds(page), list.slice(0, 3).map((m) => m.name))
    const first = page.locator(CARDS).first()
    assert.equal(await first.locator('.models-card-size').innerText(), formatBytes(list[0].gguf.size))
    assert.equal(await first.locator('.models-card-model').innerText(), 'custom')
    await page.locator('.q-table__bottom .q-btn').last().click()
    assert.deepEqual(await cardIds(page), [list[3].name])
    await page.locator('.q-table__bottom .q-btn').first().click()

    await first.locator('.models-card-info').click()
    const info = page.locator('.models-info-dialog')
    await info.getByText('Quantization Level').waitFor()
    const values = await info.locator('.models-info-value').allInnerTexts()
    const g = list[0].gguf
    assert.deepEqual(values, [list[0].name, formatBytes(g.size), g.family, g.format, g.parameter_size, g.quantization_level].map(String))
    await info.locator('.models-info-close').click()
    await info.waitFor({ state: 'detached' })

    // Cancel sends nothing; Delete removes the model and reloads the list.
    const victim = list[1].name
    await page.locator(CARDS).nth(1).locator('.models-card-delete').click()
    await page.locator('.models-delete-cancel').click()
    await page.locator('.models-delete-cancel').waitFor({ state: 'hidden' })
    assert.equal((await sent(page, 'delete_model')).length, 0)
    await page.locator(CARDS).nth(1).locator('.models-card-delete').click()
    await page.locator('.models-delete-confirm').click()
    await waitSent(page, 'model_list', 2)
    assert.deepEqual((await sent(page, 'delete_model'))[0].args, { model: 'custom', tag: victim.slice('custom:'.length) })
    await page.waitForFunction((id) => ![...document.querySelectorAll('.models-card-id')].some((e) => e.textContent.trim() === id), victim)
    assert.equal((await cardIds(page)).length, 3)
  })
})

test('"New Model" refuses each empty field, and a name that cannot be a folder, before any command', async () => {
  await openModels({}, async ({ page }) => {
    await openNewModel(page)
    const add = () => page.locator('.models-add').click()
    const cases = [
      ['HuggingFace', '', 'Please Input Display Name'],
      ['HuggingFace', 'x', 'Please Select HuggingFace Model'],
      ['ModelScope', 'x', 'Please Select ModelScope Model'],
      ['GGUF URL', 'x', 'Please Input GGUF URL'],
      ['GGUF File', 'x', 'Please Select GGUF File'],
      ['GGUF URL', '..', 'Display Name cannot be "." or ".."'],
      ['GGUF File', '.', 'Display Name cannot be "." or ".."'],
    ]
    for (const [type, name, text] of cases) {
      await page.locator('.models-type').click()
      await page.getByRole('option', { name: type, exact: true }).click()
      await page.locator('.models-name input').fill(name)
      if (type === 'GGUF URL' && name === '..') await page.locator('.models-url input').fill('http://127.0.0.1:1/m.gguf')
      if (type === 'GGUF URL' && name !== '..') await page.locator('.models-url input').fill('')
      await add()
      await notice(page, text)
      assert.equal(await page.locator('.q-notification', { hasText: text }).last().locator('.q-icon').first().innerText(), 'announcement')
    }
    await page.locator('.models-new-dialog').waitFor() // still open, values kept
    assert.equal(await page.locator('.models-name input').inputValue(), '.')
    for (const cmd of ['download_custom_model', 'copy_custom_model', 'search_model_files']) assert.equal((await sent(page, cmd)).length, 0, cmd)
  })
})

test('a Hugging Face search and file listing; the address is the site, the repository and the file path, fetched through HF_ENDPOINT', async () => {
  await openModels({}, async ({ page }) => {
    await openNewModel(page, 'HuggingFace')
    await pickOption(page, '.models-repo', 'tiny', 'tiny-org/tiny-llama-GGUF')
    const searches = await sent(page, 'search_model_repo')
    assert.deepEqual(searches.at(-1).args, { keyword: 'tiny', from: 'huggingface' })
    await page.locator('.models-repo-files').click()
    await page.getByRole('option', { name: 'tiny-llama-q4_k_m.gguf' }).waitFor()
    assert.deepEqual(await options(page), ['tiny-llama-q4_k_m.gguf', 'tiny-llama-q8_0.GGUF'])
    assert.deepEqual((await sent(page, 'search_model_files')).at(-1).args, { repoId: 'tiny-org/tiny-llama-GGUF', from: 'huggingface' })
    await page.getByRole('option', { name: 'tiny-llama-q8_0.GGUF' }).click()
    assert.equal(await page.locator('.models-name input').inputValue(), 'tiny-llama-q8_0.GGUF')
    await page.locator('.models-stop input').fill('</s>')
    await page.locator('.models-add').click()
    await waitSent(page, 'download_custom_model')
    const url = 'https://huggingface.co/tiny-org/tiny-llama-GGUF/resolve/main/sub/tiny-llama-q8_0.GGUF'
    assert.deepEqual((await sent(page, 'download_custom_model'))[0].args, {
      id: 'tiny-llama-q8_0.GGUF',
      args: { model: 'custom', tag: 'tiny-llama-q8_0.GGUF', messages: [] },
      param: { url, url_cn: url, filename: 'model.gguf', license: [], template: '', params: { stop: ['</s>'] } },
    })
    // The back end fetches the huggingface.co address from HF_ENDPOINT, the loopback hub; the
    // new card sorts onto the last page.
    await page.locator('.models-new-dialog').waitFor({ state: 'detached' })
    await page.locator('.chat-download-dialog').waitFor({ state: 'detached' })
    assert.ok(hub.requests.some((r) => r.method === 'GET' && r.path === '/tiny-org/tiny-llama-GGUF/resolve/main/sub/tiny-llama-q8_0.GGUF'))
    await page.locator('.q-table__bottom .q-btn').last().click()
    await page.locator('.models-card-id', { hasText: 'custom:tiny-llama-q8_0.GGUF' }).waitFor()
    await shootBothThemes(page, 'models-hub-pick-installed')
  })
})

test('a ModelScope search; an older answer that comes after a newer search is dropped; a failed search says so', async () => {
  await openModels({ scripted: HELD_DOWNLOAD, allowErrors: /^search_model_repo failed/ }, async ({ page, logs }) => {
    await openNewModel(page, 'ModelScope')
    // "slow…" is answered late with every repository; "qwen" at once with one.
    await page.locator('.models-repo input').fill('slow')
    await page.locator('.models-repo input').fill('qwen')
    await page.getByRole('option', { name: 'tinyorg/TinyQwen-GGUF' }).waitFor()
    // The late answer arrives SLOW_MS after it was asked for, and is dropped.
    const deadline = Date.now() + SLOW_MS + 2000
    while (!logs.includes('delayed filter aborted') && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50))
    assert.ok(logs.includes('delayed filter aborted'), logs.join('\n'))
    assert.deepEqual(await options(page), ['tinyorg/TinyQwen-GGUF'])
    assert.deepEqual((await sent(page, 'search_model_repo')).map((f) => f.args.keyword).filter((k) => k !== ''), ['slow', 'qwen'])
    await page.getByRole('option', { name: 'tinyorg/TinyQwen-GGUF' }).click()
    await page.locator('.models-repo-files').click()
    await page.getByRole('option', { name: 'tinyqwen-q4_k_m.gguf' }).waitFor()
    assert.deepEqual(await options(page), ['tinyqwen-q4_k_m.gguf'])
    await page.getByRole('option', { name: 'tinyqwen-q4_k_m.gguf' }).click()

    // A failed search: a notice that gives the back end's reason, and the chosen repository and file stay.
    await page.locator('.models-repo input').fill('fail')
    await notice(page, 'ModelScope search failed')
    const caption = await page.locator('.models-search-failure .q-notification__caption').innerText()
    assert.match(caption, /^500 Internal Server Error from url \(http:\/\/127\.0\.0\.1:\d+\/api\/v1\/dolphin\/models\)$/)
    // A click on the dialog's title closes the options, open or opening; Escape would close the
    // dialog itself once they are gone.
    await page.locator('.q-dialog .q-toolbar__title', { hasText: 'New Model' }).click()
    await page.locator('.q-menu').waitFor({ state: 'detached' })

    await page.locator('.models-add').click()
    await waitSent(page, 'download_custom_model')
    const url = 'https://modelscope.cn/models/tinyorg/TinyQwen-GGUF/resolve/master/gguf/tinyqwen-q4_k_m.gguf'
    const { args } = (await sent(page, 'download_custom_model'))[0]
    assert.deepEqual([args.id, args.args.tag, args.param.url, args.param.url_cn, args.param.params], ['tinyqwen-q4_k_m.gguf', 'tinyqwen-q4_k_m.gguf', url, url, { stop: [''] }])
    assert.ok(hub.requests.some((r) => r.method === 'PUT' && JSON.parse(r.body).Name === 'qwen'))
  })
})

test('a model split into several files: its parts are listed as parts with their total size, and a pick of one says why it cannot be installed', async () => {
  await openModels({}, async ({ page }) => {
    await openNewModel(page, 'ModelScope')
    await pickOption(page, '.models-repo', 'huge', 'hugeorg/Huge-GGUF')
    await page.locator('.models-repo-files').click()
    await page.locator('.models-file-part').first().waitFor()
    assert.deepEqual(await page.locator('.models-repo-file').allInnerTexts(), [
      'Huge-Q5_K_M-00001-of-00003.gguf\npart 1 of 3 · 120 GB in all',
      'Huge-Q5_K_M-00002-of-00003.gguf\npart 2 of 3 · 120 GB in all',
      'Huge-Q5_K_M-00003-of-00003.gguf\npart 3 of 3 · 120 GB in all',
      'Huge-Q2_K.gguf',
    ])
    await shootBothThemes(page, 'models-split-parts')
    await page.getByRole('option', { name: /^Huge-Q5_K_M-00002-of-00003\.gguf/ }).click()
    const reason = 'Huge-Q5_K_M-00002-of-00003.gguf is part 2 of 3 of a model split into several files; only models stored as one file can be installed'
    await notice(page, reason)
    await shootBothThemes(page, 'models-split-part-refused')
    assert.equal(await page.locator('.models-repo-files input').inputValue(), '')
    assert.equal(await page.locator('.models-name input').inputValue(), '')
    await page.locator('.models-name input').fill('huge')
    await page.locator('.models-add').click()
    await notice(page, 'Please Select ModelScope Model')
    assert.equal((await sent(page, 'download_custom_model')).length, 0)
  })
})

test('a download by address: the progress closes the dialog and adds the "custom:" model', async () => {
  await openModels({}, async ({ page }) => {
    const before = await sent(page, 'model_list')
    await openNewModel(page, 'GGUF URL')
    await page.locator('.models-url input').fill(`${hub.base}/files/tiny.gguf`)
    await page.locator('.models-name input').fill('by url: one')
    await page.locator('.models-add').click()
    await waitSent(page, 'download_custom_model')
    assert.deepEqual((await sent(page, 'download_custom_model'))[0].args.args, { model: 'custom', tag: 'by url_ one', messages: [] })
    await page.locator('.chat-download-dialog').waitFor({ state: 'detached' })
    await page.locator('.models-card-id', { hasText: 'custom:by url_ one' }).waitFor()
    assert.ok((await sent(page, 'model_list')).length > before.length)
  })
})

test('a local import through the file dialog, the tag sanitised', async () => {
  await openModels({}, async ({ page }) => {
    await openNewModel(page, 'GGUF File')
    await page.locator('.models-file-pick').click() // cancelled: nothing changes
    await waitSent(page, 'plugin:dialog|open')
    assert.deepEqual((await sent(page, 'plugin:dialog|open'))[0].args, { options: { filters: [{ name: 'GGUF', extensions: ['gguf'] }] } })
    await page.locator('.models-file-pick').click()
    await page.waitForFunction((path) => document.querySelector('.models-file input').value === path, LOCAL_FILE)
    await page.locator('.models-name input').fill('local/one')
    await page.locator('.models-add').click()
    await page.locator('.models-card-id', { hasText: 'custom:local_one' }).waitFor()
    assert.deepEqual((await sent(page, 'copy_custom_model'))[0].args, {
      args: { model: 'custom', tag: 'local_one', messages: [] },
      param: { url: '', url_cn: '', filename: LOCAL_FILE, license: [], template: '', params: { stop: [''] } },
    })
  })
})

test('a refused or failed download and a refused import say why; the console names the command', async () => {
  const failed = /^(download_custom_model|copy_custom_model) failed: (model already exists|Download error: 404 Not Found)$/
  installModel(session.server, 'taken', SHORT_ANSWER)
  await openModels({ allowErrors: failed }, async ({ page, consoleErrors }) => {
    const dialog = page.locator('.chat-download-dialog')
    const download = async (url, name) => {
      await openNewModel(page, 'GGUF URL')
      await page.locator('.models-url input').fill(url)
      await page.locator('.models-name input').fill(name)
      await page.locator('.models-add').click()
      await dialog.locator('.chat-download-close').waitFor()
    }
    // One import that completes, so the dialog has shown a full bar before.
    await openNewModel(page, 'GGUF URL')
    await page.locator('.models-url input').fill(`${hub.base}/files/tiny.gguf`)
    await page.locator('.models-name input').fill('before the failures')
    await page.locator('.models-add').click()
    await waitSent(page, 'download_custom_model')
    await dialog.waitFor({ state: 'detached' })

    // The name is taken: the back end's own text, and no bar of the import before.
    await download(`${hub.base}/files/tiny.gguf`, 'taken')
    assert.equal(await dialog.locator('.chat-download-failure').innerText(), 'model already exists')
    assert.equal(await dialog.getByText('Loading model files...').count(), 0)
    assert.equal(await dialog.locator('.chat-download-bar').count(), 0)
    assert.deepEqual(consoleErrors.filter((text) => failed.test(text)), ['download_custom_model failed: model already exists'])
    await dialog.locator('.chat-download-close').click()
    await dialog.waitFor({ state: 'detached' })

    // The address answers 404: the transfer's reason. A long name wraps beside the dialog's
    // buttons.
    await download(`${hub.base}/files/missing.gguf`, 'never-there-with-a-display-name-long-enough-to-reach-under-the-buttons')
    await dialog.locator('.chat-download-failure', { hasText: 'Download error: 404 Not Found' }).waitFor()
    assert.equal(await dialog.locator('.chat-download-failure').innerText(), 'Download error: 404 Not Found')
    const name = await dialog.locator('.chat-download-model').boundingBox()
    assert.ok(name.x + name.width <= (await dialog.locator('.chat-download-start').boundingBox()).x, JSON.stringify(name))
    await shootBothThemes(page, 'models-download-failed')
    await dialog.locator('.chat-download-close').click()

    // A local import under a taken name.
    await openNewModel(page, 'GGUF File')
    await page.locator('.models-file-pick').click()
    await page.waitForFunction((path) => document.querySelector('.models-file input').value === path, LOCAL_FILE)
    await page.locator('.models-name input').fill('taken')
    await page.locator('.models-add').click()
    await notice(page, 'The model was not imported')
    assert.equal(await page.locator('.models-import-failure .q-notification__caption').innerText(), 'model already exists')
    assert.ok(consoleErrors.includes('copy_custom_model failed: model already exists'))
  })
})

test('screenshots of the models page, empty and filled', async () => {
  await screenshots(session, '#/models', 'models', 'filled', { ready: CARDS })
  await screenshots(session, '#/models', 'models', 'empty', { ready: '.models-grid', scripted: { model_list: { ok: true, value: [] } } })
})
