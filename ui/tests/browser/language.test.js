// The interface language in Chromium: the stored "lang", else the system's first preferred
// language when it is exactly one of the four catalogue codes (after the framework's
// normalisation), else en-US. Shown by the title-bar tooltips; the framework's own language
// pack shows in the document's "lang" attribute.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { bootPage, openPage, tooltipsOf, useKarveloAndBrowser } from './harness.js'

const session = useKarveloAndBrowser()

// The tooltips of the "settings" and "dashboard" buttons in each catalogue.
const TEXTS = {
  'en-US': ['Settings', 'Local Models'],
  'zh-CN': ['设置', '模型管理'],
  'zh-TW': ['設定', '模型管理'],
  ja: ['設定', 'ローカルモデル'],
}

// `system`: the browser's locale, or `languages`: its list of preferred languages as the
// page reads it; `stored`: "lang" in local storage; `pack`: the framework pack in force.
const CASES = [
  { system: 'zh-CN', texts: TEXTS['zh-CN'], pack: 'zh-CN' },
  { languages: ['zh_tw', 'en-US'], texts: TEXTS['zh-TW'], pack: 'zh-TW' },
  { languages: ['JA'], texts: TEXTS.ja, pack: 'ja' },
  { system: 'ja-JP', texts: TEXTS['en-US'], pack: 'en-US' },
  { languages: ['zh-Hans-CN'], texts: TEXTS['en-US'], pack: 'en-US' },
  { system: 'en-GB', texts: TEXTS['en-US'], pack: 'en-US' },
  { system: 'zh-CN', stored: 'ja', texts: TEXTS.ja, pack: 'ja' },
  // A stored code outside the four: the catalogue texts show as their keys, and the
  // framework still takes its own pack for the code.
  { system: 'en-US', stored: 'de', texts: ['menu.settings', 'models.title'], pack: 'de' },
]

// Each case in a fresh browser context of its own.
test('the interface language at start', async (t) => {
  for (const { system, languages, stored, texts, pack } of CASES) {
    const what = `system ${system ?? JSON.stringify(languages)}, lang ${JSON.stringify(stored ?? null)}`
    await t.test(what, async () => {
      const view = await openPage(session.browser, session.server, {
        locale: system,
        languages,
        storage: stored === undefined ? undefined : { lang: stored },
      })
      try {
        await bootPage(view, session.server)
        const { page } = view
        assert.equal(await page.evaluate(() => navigator.languages[0]), system ?? languages[0], 'the emulated system')
        assert.deepEqual(await tooltipsOf(page, ['settings', 'dashboard']), texts)
        // The pack arrives after the start.
        await page.waitForFunction((code) => document.documentElement.lang === code, pack).catch(() => {})
        assert.equal(await page.evaluate(() => document.documentElement.lang), pack)
        // Only the settings page writes "lang".
        assert.equal(await page.evaluate(() => localStorage.getItem('lang')), stored ?? null)
        assert.deepEqual(view.consoleErrors, [])
        assert.deepEqual(view.problems, [])
      } finally {
        await view.close()
      }
    })
  }
})
