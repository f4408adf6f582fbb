// Tiny generated models installed into a running karvelo's data folder as imported models
// ("custom:" + tag) or served for download, made by the karvelo-gguf tool beside the karvelo
// executable (or named by KARVELO_GGUF). Their chat template joins the messages' contents;
// the greedy answer follows the successors given, token by token.
import { execFileSync } from 'node:child_process'
import { chmodSync, copyFileSync, mkdirSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs'
import { basename, dirname, join } from 'node:path'
import { karveloExecutable } from './harness.js'

export const HELLO = '\u2581Hello'
export const WORLD = '\u2581world'

// " Hello world!" then the end.
export const SHORT_ANSWER = { defaultNext: HELLO, next: { [HELLO]: WORLD, [WORLD]: '!', '!': '</s>' } }
// " Hello world!" over and over until the context is full.
export const ENDLESS_ANSWER = { defaultNext: HELLO, next: { [HELLO]: WORLD, [WORLD]: '!', '!': HELLO } }

const ggufTool = () => process.env.KARVELO_GGUF || join(dirname(karveloExecutable()), 'karvelo-gguf')

// Writes the GGUF file `path` of a model that answers `answer`.
export function writeModel(path, { defaultNext, next }) {
  const pairs = Object.entries(next).map(([token, successor]) => `${token}=${successor}`)
  execFileSync(ggufTool(), ['script', path, defaultNext, ...pairs])
}

// A MODEL.json record whose model file is `filename`, downloaded from `url`; the model's own
// chat template and no stop text.
export const modelRecord = (filename, url = '') => ({ url, url_cn: url, filename, license: [], template: '', params: { stop: [''] } })

export function installModel(server, tag, answer) {
  const folder = join(server.dataDir, 'models', 'custom', tag)
  mkdirSync(folder, { recursive: true })
  writeModel(join(folder, 'model.gguf'), answer)
  writeFileSync(join(folder, 'MODEL.json'), JSON.stringify(modelRecord('model.gguf')))
  return `custom:${tag}`
}

// A copy of the karvelo executable in `folder` (its libraries and its model-check helper linked
// beside it) whose catalogue of downloadable models holds only `records` ({"model:tag":
// MODEL.json record}): the catalogue is read from beside the executable. Answers the copy's path.
export function karveloWithCatalogue(folder, records) {
  const exe = karveloExecutable()
  mkdirSync(folder, { recursive: true })
  const copy = join(folder, basename(exe))
  copyFileSync(exe, copy)
  chmodSync(copy, 0o755)
  const beside = (entry) => /\.so(\.|$)/.test(entry) || entry === 'karvelo-model-check'
  for (const name of readdirSync(dirname(exe)).filter(beside)) {
    symlinkSync(join(dirname(exe), name), join(folder, name))
  }
  for (const [id, record] of Object.entries(records)) {
    const [model, tag] = id.split(':')
    const entry = join(folder, 'models', model, tag)
    mkdirSync(entry, { recursive: true })
    writeFileSync(join(entry, 'MODEL.json'), JSON.stringify(record))
  }
  return copy
}
