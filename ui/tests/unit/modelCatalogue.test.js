// The built-in model catalogue and the splitting of model ids at ":".
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { MODEL_INFO_LIST } from '../../src/shared/modelCatalogue.js'
import { modelArgsOf, splitModelId } from '../../src/shared/modelId.js'

const ids = MODEL_INFO_LIST.flatMap((entry) => entry.tags.map((tag) => `${entry.model}:${tag.name}`))

test('the catalogue has 18 entries and 24 distinct model ids in menu order', () => {
  assert.equal(MODEL_INFO_LIST.length, 18)
  assert.equal(ids.length, 24)
  assert.equal(new Set(ids).size, 24)
  assert.equal(ids[0], 'deepseek-r1:distill-qwen-7b')
  assert.equal(ids.at(-1), 'codeqwen:7b')
  assert.ok(ids.includes('qwen:7b'))
  assert.deepEqual(MODEL_INFO_LIST[8].tags, [
    { name: '4b', size: '1.51GB', description: '' },
    { name: '7b', size: '2.89GB', description: '' },
  ])
})

test('each entry has its fields; seven have neither title nor description', () => {
  const untitled = MODEL_INFO_LIST.filter((entry) => entry.title === '').map((entry) => entry.model)
  assert.deepEqual(untitled, ['deepseek-r1', 'llama3.1', 'llama3.2', 'qwen2', 'qwen2.5', 'phi3.5', 'phi4'])
  for (const entry of MODEL_INFO_LIST) {
    assert.deepEqual(Object.keys(entry), ['model', 'name', 'title', 'description', 'logo', 'tags'])
    assert.notEqual(entry.name, '')
    assert.equal(entry.logo, '')
    assert.equal(entry.description === '', entry.title === '', entry.model)
    for (const tag of entry.tags) assert.match(tag.size, /^\d+(\.\d+)?(MB|GB)$/, `${entry.model}:${tag.name}`)
  }
})

test('every catalogue id splits into its entry model and tag', () => {
  for (const entry of MODEL_INFO_LIST) {
    for (const tag of entry.tags) {
      assert.deepEqual(splitModelId(`${entry.model}:${tag.name}`), { model: entry.model, tag: tag.name })
    }
  }
})

test('ids split at ":" keep the first two pieces; without ":" there is no tag', () => {
  const cases = [
    ['qwen2.5:1.5b', { model: 'qwen2.5', tag: '1.5b', messages: [] }],
    ['a:b:c', { model: 'a', tag: 'b', messages: [] }],
    ['custom:My Model', { model: 'custom', tag: 'My Model', messages: [] }],
    ['custom:', { model: 'custom', tag: '', messages: [] }],
    ['nocolon', { model: 'nocolon', messages: [] }],
  ]
  for (const [id, args] of cases) assert.deepEqual(modelArgsOf(id), args, id)
})
