// The parts of a split model in a hub listing: the line under a part's name and the reason a
// pick of one is refused, in each interface language.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { splitCaption, splitRefusal } from '../../src/models/splitPart.js'

const PART = { name: 'M-00002-of-00003.gguf', path: 'q/M-00002-of-00003.gguf', size: 5, split: { part: 2, parts: 3, total_size: 3 * 1024 ** 3 } }
const WHOLE = { name: 'm.gguf', path: 'm.gguf', size: 5, split: null }

test('a part shows its place and the total size; a model in one file shows nothing and may be picked', () => {
  const rows = [
    ['en-US', 'part 2 of 3 · 3 GB in all', 'M-00002-of-00003.gguf is part 2 of 3 of a model split into several files; only models stored as one file can be installed'],
    ['zh-CN', '第 2 部分，共 3 部分 · 共 3 GB', 'M-00002-of-00003.gguf 是拆分为多个文件的模型的第 2 部分（共 3 部分）；只能安装以单个文件存储的模型'],
    ['zh-TW', '第 2 部分，共 3 部分 · 共 3 GB', 'M-00002-of-00003.gguf 是拆分為多個檔案的模型的第 2 部分（共 3 部分）；只能安裝以單一檔案儲存的模型'],
    ['ja', '3 個中 2 番目の部分 · 合計 3 GB', 'M-00002-of-00003.gguf は複数のファイルに分割されたモデルの 3 個中 2 番目の部分です。1 つのファイルとして保存されたモデルだけをインストールできます'],
    ['fr', 'part 2 of 3 · 3 GB in all', 'M-00002-of-00003.gguf is part 2 of 3 of a model split into several files; only models stored as one file can be installed'],
  ]
  for (const [locale, caption, refusal] of rows) {
    assert.equal(splitCaption(PART, locale), caption, locale)
    assert.equal(splitRefusal(PART, locale), refusal, locale)
    assert.equal(splitCaption(WHOLE, locale), '', locale)
    assert.equal(splitRefusal(WHOLE, locale), null, locale)
  }
  // A hub that gives no sizes: the place alone.
  assert.equal(splitCaption({ ...PART, split: { ...PART.split, total_size: 0 } }, 'en-US'), 'part 2 of 3')
  assert.equal(splitRefusal(null, 'en-US'), null)
})
