// Tiny generated models installed into a running karvelo's data folder as imported models
// ("custom:" + tag), made by the karvelo-gguf tool beside the karvelo executable (or named
// by KARVELO_GGUF). Their chat template joins the messages' contents; the greedy answer
// follows the successors given, token by token.
import { execFileSync } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { karveloExecutable } from './harness.js'

export const HELLO = '\u2581Hello'
export const WORLD = '\u2581world'

// " Hello world!" then the end.
export const SHORT_ANSWER = { defaultNext: HELLO, next: { [HELLO]: WORLD, [WORLD]: '!', '!': '</s>' } }
// " Hello world!" over and over until the context is full.
export const ENDLESS_ANSWER = { defaultNext: HELLO, next: { [HELLO]: WORLD, [WORLD]: '!', '!': HELLO } }

const ggufTool = () => process.env.KARVELO_GGUF || join(dirname(karveloExecutable()), 'karvelo-gguf')

export function installModel(server, tag, { defaultNext, next }) {
  const folder = join(server.dataDir, 'models', 'custom', tag)
  mkdirSync(folder, { recursive: true })
  const pairs = Object.entries(next).map(([token, successor]) => `${token}=${successor}`)
  execFileSync(ggufTool(), ['script', join(folder, 'model.gguf'), defaultNext, ...pairs])
  const info = { url: '', url_cn: '', filename: 'model.gguf', license: [], template: '', params: { stop: [''] } }
  writeFileSync(join(folder, 'MODEL.json'), JSON.stringify(info))
  return `custom:${tag}`
}
