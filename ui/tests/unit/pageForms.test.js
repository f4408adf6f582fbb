// The forms of the models, prompts and settings pages: the tag of an imported model, the
// checks before an import, the import commands' arguments and download addresses, the
// folding of prompt titles, the icon list and its filter, the search over prompts, and the
// feedback mail link.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { isUsableTag, sanitizeModelTag } from '../../src/models/modelTag.js'
import { importFormProblem } from '../../src/models/importForm.js'
import { copyArgs, downloadArgs } from '../../src/models/importArgs.js'
import { hubFileAddress } from '../../src/models/hubAddress.js'
import { createLatestAnswer } from '../../src/models/latestAnswer.js'
import { foldTitle, getFoldCount } from '../../src/prompts/foldTitle.js'
import { DEFAULT_ICON, ICONS, filterIcons, iconsOf } from '../../src/prompts/iconList.js'
import { searchPrompts } from '../../src/prompts/promptSearch.js'
import { feedbackMailto } from '../../src/settings/feedbackMail.js'
import { userThemeOf } from '../../src/settings/userTheme.js'

test('sanitizeModelTag: the nine characters, device names, 255 UTF-16 units without splitting a pair', () => {
  const cases = [
    ['a/b:c*d', 'a_b_c_d'],
    ['/?<>\\:*|"', '_________'],
    ['con', 'con__'],
    ['CON', 'CON__'],
    ['Aux', 'Aux__'],
    ['nul', 'nul__'],
    ['LPT9', 'LPT9__'],
    ['com1', 'com1__'],
    ['COM0', 'COM0'],
    ['LPT0', 'LPT0'],
    ['CON.txt', 'CON.txt'],
    ['con ', 'con '],
    ['my model', 'my model'],
    [' . \t', ' . \t'],
    ['模型 ü', '模型 ü'],
    ['model-q4_k_m.gguf', 'model-q4_k_m.gguf'],
    ['', ''],
  ]
  for (const [name, tag] of cases) assert.equal(sanitizeModelTag(name), tag, name)
  assert.equal(sanitizeModelTag('x'.repeat(300)), 'x'.repeat(255))
  assert.equal(sanitizeModelTag('x'.repeat(255)), 'x'.repeat(255))
  // A pair across the cut is left out whole; one that ends at the cut stays.
  assert.equal(sanitizeModelTag('x'.repeat(254) + '😀y'), 'x'.repeat(254))
  assert.equal(sanitizeModelTag('x'.repeat(253) + '😀y'), 'x'.repeat(253) + '😀')
})

test('a tag must name a folder', () => {
  for (const tag of ['', '.', '..', 'a/b', 'a\\b']) assert.equal(isUsableTag(tag), false, tag)
  for (const tag of ['...', '.a', ' ', 'a..b', 'con__']) assert.equal(isUsableTag(tag), true, tag)
})

test('the "New Model" checks, in order, before any command', () => {
  const repo = { repo_id: 'owner/repo' }
  const file = { name: 'm.gguf', path: 'q/m.gguf', size: 0 }
  const base = { addType: 'HuggingFace', addModelId: 'm', ggufURL: '', addFilename: '', modelRepo: repo, modelRepoFiles: file }
  const cases = [
    [{ addModelId: '' }, 'Please Input Display Name'],
    [{ addModelId: '', addType: 'GGUF URL' }, 'Please Input Display Name'],
    [{ addModelId: '.' }, 'Display Name cannot be "." or ".."'],
    [{ addModelId: '..', addType: 'GGUF File', addFilename: '/m.gguf' }, 'Display Name cannot be "." or ".."'],
    [{ addModelId: '   ' }, null],
    [{ addModelId: 'a/..' }, null], // the tag is a_..
    [{ addType: 'GGUF URL' }, 'Please Input GGUF URL'],
    [{ addType: 'GGUF URL', ggufURL: 'http://x/m.gguf' }, null],
    [{ addType: 'GGUF File' }, 'Please Select GGUF File'],
    [{ addType: 'GGUF File', addFilename: '/m.gguf' }, null],
    [{ modelRepoFiles: null }, 'Please Select HuggingFace Model'],
    [{ modelRepo: null }, 'Please Select HuggingFace Model'],
    [{ addType: 'ModelScope', modelRepoFiles: null }, 'Please Select ModelScope Model'],
    [{ addType: 'ModelScope' }, null],
    [{}, null],
  ]
  for (const [change, notice] of cases) assert.equal(importFormProblem({ ...base, ...change }), notice, JSON.stringify(change))
})

test('import arguments: the download under the sanitised tag with the name as stream id; the copy with an empty stop', () => {
  const form = { addModelId: 'my/model', ggufURL: 'http://h/a b.gguf', addFilename: '/home/u/x.gguf', chatTemplate: 'T', stopWord: '' }
  assert.deepEqual(downloadArgs(form), {
    id: 'my/model',
    args: { model: 'custom', tag: 'my_model', messages: [] },
    param: { url: 'http://h/a b.gguf', url_cn: 'http://h/a b.gguf', filename: 'model.gguf', license: [], template: 'T', params: { stop: [''] } },
  })
  assert.deepEqual(copyArgs({ ...form, stopWord: '</s>' }), {
    args: { model: 'custom', tag: 'my_model', messages: [] },
    param: { url: '', url_cn: '', filename: '/home/u/x.gguf', license: [], template: 'T', params: { stop: [''] } },
  })
  assert.deepEqual(downloadArgs({ ...form, stopWord: '</s>' }).param.params, { stop: ['</s>'] })
})

test('hub download addresses take the repository and path as they are', () => {
  assert.equal(hubFileAddress('HuggingFace', 'o/r', 'd/m q.gguf'), 'https://huggingface.co/o/r/resolve/main/d/m q.gguf')
  assert.equal(hubFileAddress('ModelScope', 'o/r', 'm.gguf'), 'https://modelscope.cn/models/o/r/resolve/master/m.gguf')
  assert.throws(() => hubFileAddress('GGUF URL', 'o/r', 'm.gguf'))
})

test('only the newest request is answered; an older one is stale, its refusal too', async () => {
  const latest = createLatestAnswer()
  const pending = []
  const request = () => new Promise((resolve, reject) => pending.push({ resolve, reject }))
  const first = latest(request)
  const second = latest(request)
  pending[1].resolve(['new'])
  pending[0].resolve(['old'])
  assert.deepEqual(await second, { stale: false, value: ['new'] })
  assert.deepEqual(await first, { stale: true, value: ['old'] })
  const third = latest(request)
  const fourth = latest(request)
  pending[2].reject(null)
  assert.deepEqual(await third, { stale: true, value: undefined })
  pending[3].reject(null)
  await assert.rejects(fourth, (err) => err === null)
})

test('getFoldCount and the folded titles', () => {
  const cases = [
    ['Translate everything into French please', 25, 'Translate everything into...'],
    ['Translate everything into', 25, 'Translate everything into'],
    ['z', 25, 'z'],
    ['这是一个很长的中文标题示例', 10, '这是一个很长的中文标...'],
    ['这是十个字的中文标题', 10, '这是十个字的中文标题'],
    ['1234567890abc', 10, '1234567890...'],
    ['Éclair recipe', 10, 'Éclair rec...'],
    ['', 10, ''],
  ]
  for (const [title, count, shown] of cases) {
    assert.equal(getFoldCount(title), count, title)
    assert.equal(foldTitle(title), shown, title)
  }
})

test('the icon list: Material Icons entries only, one per name, sorted, "translate" by default', () => {
  const names = ICONS.map((entry) => entry.name)
  assert.equal(new Set(names).size, names.length)
  assert.deepEqual(names, [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)))
  assert.deepEqual(names.slice(0, 5), ['123', '18_up_rating', '360', '3d_rotation', '5g'])
  assert.deepEqual(names.slice(-3), ['wysiwyg', 'zoom_in_map', 'zoom_out_map'])
  assert.ok(ICONS.every((entry) => ![226, 12, 9, 10, 11].includes(entry.version)))
  assert.deepEqual(DEFAULT_ICON, { name: 'translate', version: 16, categories: [], tags: [] })
  const table = { b: 1, a: 226, c: 12, d: 9, e: 10, f: 11, g: 13, h: 8, '10k': 2, '123': 1 }
  assert.deepEqual(iconsOf(table).map((entry) => entry.name), ['10k', '123', 'b', 'g', 'h'])
})

test('the icon filter: name, categories or tags joined by ",", in any case', () => {
  const icons = [
    { name: 'arrow_back', categories: ['navigation'], tags: [] },
    { name: 'translate', categories: ['action'], tags: ['language', 'speech', 'translate'] },
    { name: 'home', categories: ['Action'], tags: ['house'] },
  ]
  const names = (text) => filterIcons(icons, text).map((entry) => entry.name)
  assert.deepEqual(names(''), ['arrow_back', 'translate', 'home'])
  assert.deepEqual(names('ARROW'), ['arrow_back'])
  assert.deepEqual(names('action'), ['translate', 'home'])
  assert.deepEqual(names('speech,translate'), ['translate'])
  assert.deepEqual(names('e,s'), ['translate']) // language,speech
  assert.deepEqual(names('zzz'), [])
  assert.ok(filterIcons(ICONS, 'arrow').length > 10)
})

test('the prompt search: title, role and content in any case', () => {
  const rows = [
    { id: 1, title: 'Translate', role: 'System', content: 'To French' },
    { id: 2, title: 'Poem', role: 'User', content: 'a SYSTEM of rhymes' },
    { id: 3, title: 'Summary', role: 'User', content: 'Shorten it' },
  ]
  const ids = (text) => searchPrompts(rows, text).map((row) => row.id)
  assert.deepEqual(ids(''), [1, 2, 3])
  assert.deepEqual(ids('system'), [1, 2])
  assert.deepEqual(ids('SYSTEM'), [1, 2])
  assert.deepEqual(ids('french'), [1])
  assert.deepEqual(ids('user'), [2, 3])
  assert.deepEqual(ids('%'), [])
})

test('the feedback mail link: subject and body percent-encoded, line breaks as CR LF', () => {
  const cases = [
    ['', 'mailto:support@karvelo.app?subject=Karvelo%20issues&body='],
    ['a & b # c % d', 'mailto:support@karvelo.app?subject=Karvelo%20issues&body=a%20%26%20b%20%23%20c%20%25%20d'],
    ['line 1\nline 2\r\nline 3\r', 'mailto:support@karvelo.app?subject=Karvelo%20issues&body=line%201%0D%0Aline%202%0D%0Aline%203%0D%0A'],
    ['日本語 ü?=+', 'mailto:support@karvelo.app?subject=Karvelo%20issues&body=%E6%97%A5%E6%9C%AC%E8%AA%9E%20%C3%BC%3F%3D%2B'],
  ]
  for (const [text, link] of cases) assert.equal(feedbackMailto(text), link, text)
  const body = new URL(feedbackMailto('x&y#z%\n😀')).searchParams.get('body')
  assert.equal(body, 'x&y#z%\r\n😀')
})

test('the theme selected on the settings page', () => {
  const cases = [[null, 'auto'], ['', 'auto'], ['[]', 'auto'], ['light', 'light'], ['dark', 'dark'], ['auto', 'auto'], ['true', 'true']]
  for (const [stored, shown] of cases) assert.equal(userThemeOf(stored), shown, String(stored))
})
