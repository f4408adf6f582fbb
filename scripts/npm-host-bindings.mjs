// Installs the native bindings that `npm ci --omit=optional` leaves out: the optional packages
// of a lock file that are built for this machine's platform, processor and C library (the
// page build's bundler and CSS compiler each have one per host), at the version and with the
// integrity that the lock file records. Usage: node npm-host-bindings.mjs [--print] <folder>;
// --print lists them (name@version) and installs nothing.
import { execFileSync } from 'node:child_process'
import { createHash } from 'node:crypto'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

const args = process.argv.slice(2)
const print = args[0] === '--print'
const folder = args.at(-1)
const lock = JSON.parse(readFileSync(join(folder, 'package-lock.json'), 'utf8'))
const libc = process.report?.getReport().header.glibcVersionRuntime ? 'glibc' : 'musl'
const fits = (list, value) => list === undefined || list.includes(value)

const bindings = Object.entries(lock.packages).filter(
  ([path, entry]) =>
    path !== '' &&
    entry.optional === true &&
    (entry.os !== undefined || entry.cpu !== undefined) &&
    fits(entry.os, process.platform) &&
    fits(entry.cpu, process.arch) &&
    fits(entry.libc, libc),
)

for (const [path, entry] of bindings) {
  const name = entry.name ?? path.slice(path.lastIndexOf('node_modules/') + 'node_modules/'.length)
  const spec = `${name}@${entry.version}`
  if (print) {
    console.log(spec)
    continue
  }
  const target = join(folder, path)
  const manifest = join(target, 'package.json')
  if (existsSync(manifest) && JSON.parse(readFileSync(manifest, 'utf8')).version === entry.version) continue
  const work = mkdtempSync(join(tmpdir(), 'karvelo-binding-'))
  try {
    const file = execFileSync('npm', ['pack', '--silent', '--pack-destination', work, spec], { encoding: 'utf8' }).trim().split('\n').at(-1)
    const tarball = join(work, file)
    const integrity = `sha512-${createHash('sha512').update(readFileSync(tarball)).digest('base64')}`
    if (integrity !== entry.integrity) throw new Error(`integrity mismatch for ${spec}: ${integrity}`)
    rmSync(target, { recursive: true, force: true })
    mkdirSync(target, { recursive: true })
    execFileSync('tar', ['-xzf', tarball, '-C', target, '--strip-components=1'])
    console.error(`karvelo-setup: installed ${spec}`)
  } finally {
    rmSync(work, { recursive: true, force: true })
  }
}
