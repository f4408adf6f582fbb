// The start-up sequence and the stored theme.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { BOOT_ERROR, runStartup } from '../../src/startup/runStartup.js'
import { darkModeFor } from '../../src/theme/storedTheme.js'

const step = (log, name, action) => () => Promise.resolve({ default: async () => { log.push(`${name} start`); await action?.(); log.push(`${name} end`) } })

test('steps run one after another in table order; modules that fail to load are skipped', async (t) => {
  const errors = t.mock.method(console, 'error', () => {})
  const log = []
  const missing = new Error('Failed to fetch dynamically imported module')
  const started = await runStartup(
    [
      step(log, 'one', () => new Promise((resolve) => setTimeout(resolve, 5))),
      () => Promise.reject(missing),
      () => Promise.resolve({}), // a module without a step
      step(log, 'three'),
    ],
    {},
  )
  assert.equal(started, true)
  assert.deepEqual(log, ['one start', 'one end', 'three start', 'three end'])
  assert.deepEqual(errors.mock.calls.map((call) => call.arguments), [[BOOT_ERROR, missing]])
  assert.equal(BOOT_ERROR, '[Quasar] boot error:')
})

test('a step that throws ends the start-up there', async (t) => {
  const errors = t.mock.method(console, 'error', () => {})
  const log = []
  const failure = new Error('step failed')
  const context = { app: {}, router: {} }
  const seen = []
  const started = await runStartup(
    [
      () => Promise.resolve({ default: (ctx) => seen.push(ctx) }),
      step(log, 'two', () => {
        throw failure
      }),
      step(log, 'three'),
    ],
    context,
  )
  assert.equal(started, false)
  assert.deepEqual(seen, [context])
  assert.deepEqual(log, ['two start'])
  assert.deepEqual(errors.mock.calls.map((call) => call.arguments), [[BOOT_ERROR, failure]])
})

test('the stored theme: auto follows the system, light is light, anything else is dark', () => {
  const cases = [
    ['auto', 'auto'],
    ['dark', true],
    ['light', false],
    [null, true],
    ['', true],
    ['Light', true],
    ['system', true],
  ]
  for (const [stored, mode] of cases) assert.equal(darkModeFor(stored), mode, String(stored))
})
