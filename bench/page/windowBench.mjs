// What the window benchmarks share: the application on its own virtual display (Debian's
// Xvfb) with a dialog script and a page script, its web process, and that process's resident
// memory from /proc.
import { spawn } from 'node:child_process'
import { readFileSync, readdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// Xvfb on a display number it picks itself, answered once it listens (written to its fd 3).
function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] })
  return new Promise((resolve, reject) => {
    let text = ''
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk
      if (text.includes('\n')) resolve({ xvfb, name: `:${text.trim()}` })
    })
    xvfb.on('error', reject)
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it listened`)))
  })
}

const children = (pid) => {
  const found = []
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8')
      if (new RegExp(`^PPid:\\s+${pid}$`, 'm').test(status)) found.push({ pid: Number(entry), name: status.match(/^Name:\s+(.*)$/m)[1] })
    } catch {
      // gone meanwhile
    }
  }
  return found
}

// The resident memory of `pid` in MB, 0 once it is gone.
export const rssMB = (pid) => {
  try {
    return Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)[1]) / 1024
  } catch {
    return 0
  }
}

// Starts `exe` in a window on a fresh display, its folders under `box` (which holds "home" and
// "tmp"), answering its dialogs from the text `dialogs` and running `pageScript` in the page.
// Answers {log (what it printed so far), webProcess() (its web process, 0 before it has one),
// stop()}.
export async function startWindow(exe, box, dialogs, pageScript) {
  writeFileSync(join(box, 'page.js'), pageScript)
  writeFileSync(join(box, 'dialogs.txt'), dialogs)
  const display = await startDisplay()
  const app = spawn(exe, ['--test-dialog-script', join(box, 'dialogs.txt'), '--test-page-script', join(box, 'page.js')], {
    env: {
      ...process.env,
      DISPLAY: display.name,
      GSETTINGS_BACKEND: 'memory',
      HOME: join(box, 'home'),
      TMPDIR: join(box, 'tmp'),
      XDG_DATA_HOME: join(box, 'data-home'),
      XDG_CONFIG_HOME: join(box, 'config-home'),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  const log = []
  for (const stream of [app.stdout, app.stderr]) stream.on('data', (chunk) => log.push(chunk.toString()))
  let web = 0
  return {
    log,
    webProcess: () => (web ||= children(app.pid).find(({ name }) => name.startsWith('WebKitWebProces'))?.pid ?? 0),
    async stop() {
      app.kill('SIGTERM')
      await sleep(1000)
      app.kill('SIGKILL')
      display.xvfb.kill('SIGKILL')
    },
  }
}

// Samples the resident memory of `pid()` every 50 ms until `stop()` of the answer, which
// answers the peak in MB.
export function samplePeak(pid) {
  let peak = rssMB(pid())
  const sampler = setInterval(() => (peak = Math.max(peak, rssMB(pid()))), 50)
  return {
    stop() {
      clearInterval(sampler)
      return peak
    },
  }
}
