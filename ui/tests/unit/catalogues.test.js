// The four text catalogues, the choice of the start locale and the catalogue lookup.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { CATALOGUES, createPageI18n } from '../../src/i18n/index.js'
import { chooseLocale } from '../../src/i18n/locale.js'
import { PRODUCT_INTRODUCTION } from '../../src/product.js'

const CODES = ['en-US', 'zh-CN', 'zh-TW', 'ja']

test('the four catalogues hold the same 83 keys in the same order, every text plain', () => {
  assert.deepEqual(Object.keys(CATALOGUES), CODES)
  const keys = Object.keys(CATALOGUES['en-US'])
  assert.equal(keys.length, 83)
  assert.equal(new Set(keys).size, 83)
  assert.equal(keys[0], 'menu.settings')
  assert.equal(keys.at(-1), 'models.delete')
  for (const code of CODES) {
    const catalogue = CATALOGUES[code]
    assert.deepEqual(Object.keys(catalogue), keys, code)
    for (const [key, text] of Object.entries(catalogue)) {
      assert.equal(typeof text, 'string', `${code} ${key}`)
      assert.notEqual(text, '', `${code} ${key}`)
      assert.doesNotMatch(text, /[{}@|]/, `${code} ${key}`)
    }
    assert.equal(catalogue['settings.menu.about.introduction'], PRODUCT_INTRODUCTION)
  }
})

test('texts as the catalogues give them', () => {
  const rows = [
    ['menu.settings', 'Settings', '设置', '設定', '設定'],
    ['models.title', 'Local Models', '模型管理', '模型管理', 'ローカルモデル'],
    ['chat.input.tip', 'Please input your question here...', '在这里输入你要问的问题...', '在這裡輸入你要問的問題...', 'こちらに質問を入力してください...'],
    ['chat.msg.tool.downloaded.notify.caption', 'Location: ', '位置：', '位置：', '場所：'],
    ['settings.menu.feedback.submit', 'Send', '发送', '发送', '送信'],
    ['settings.menu.feedback.online', 'Online Help', 'Online Help', '線上幫助', 'オンラインヘルプ'],
    ['chat.code.run.run', 'Run the code', '运行代码', '執行程式碼', 'コードを実行'],
    ['page.access.refused', 'This address has no valid access token. Open the address that karvelo printed when it started.', '此地址没有有效的访问令牌。请打开 karvelo 启动时打印的地址。', '此位址沒有有效的存取權杖。請開啟 karvelo 啟動時印出的位址。', 'このアドレスには有効なアクセストークンがありません。karvelo の起動時に表示されたアドレスを開いてください。'],
  ]
  for (const [key, ...texts] of rows) {
    assert.deepEqual(CODES.map((code) => CATALOGUES[code][key]), texts, key)
  }
})

test('the start locale: a stored code as it is, else an exact system code, else en-US', () => {
  const cases = [
    [null, 'zh-CN', 'zh-CN'],
    [null, 'zh-TW', 'zh-TW'],
    [null, 'ja', 'ja'],
    [null, 'zh-Hans-CN', 'en-US'],
    [null, 'ja-JP', 'en-US'],
    [null, 'en-GB', 'en-US'],
    [null, undefined, 'en-US'],
    ['', 'zh-CN', 'zh-CN'],
    ['ja', 'zh-CN', 'ja'],
    ['fr', 'zh-CN', 'fr'],
  ]
  for (const [stored, detected, locale] of cases) assert.equal(chooseLocale(stored, detected), locale, `${stored} ${detected}`)
})

test('a lookup finds the key in its own catalogue only, else shows the key', () => {
  const cases = [
    ['en-US', 'Settings'],
    ['zh-CN', '设置'],
    ['ja', '設定'],
    ['ja-JP', 'menu.settings'],
    ['fr', 'menu.settings'],
  ]
  for (const [locale, text] of cases) {
    const { global } = createPageI18n(locale)
    assert.equal(global.t('menu.settings'), text, locale)
    assert.equal(global.t('no.such.key'), 'no.such.key')
  }
  // A key that extends another key is a key of its own.
  const { global: zh } = createPageI18n('zh-CN')
  assert.deepEqual([zh.t('chat.input.save'), zh.t('chat.input.save.format')], ['保存', '格式'])
  const i18n = createPageI18n('en-US')
  assert.equal(i18n.mode, 'composition')
  i18n.global.locale.value = 'zh-TW'
  assert.equal(i18n.global.t('models.delete'), '刪除')
})
