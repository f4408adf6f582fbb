#!/usr/bin/env node
// Add File benchmark in the desktop window: the code interpreter's Add File of one large file,
// for each size of KARVELO_BENCH_SIZES_MB (default "200,1024"), into a granted folder.
//
//   node bench/page/add_file_window.mjs [path/to/karvelo]
//
// The executable is the argument, else $KARVELO_EXE, else build/release/bin/karvelo. It needs
// Debian's Xvfb. The window starts on its own virtual display with the code interpreter mode;
// the folder dialog grants a fresh folder outside every fs scope, and each later open dialog
// picks the next file (made of varied bytes, outside the folder). A file of 1 MB goes first, so
// that the runtime has started (its start takes some 600 MB) before anything is measured.
// Measured for each file: the
// time from the click on the add-file button to the file's note in the conversation, the peak
// resident memory of the window's web process (which hosts the worker) next to its size before,
// and whether the folder then holds the file whole.
//
// Figures are printed as text; nothing is asserted.
import { spawnSync } from 'node:child_process'
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, renameSync, rmSync, statSync, writeSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { rssMB, samplePeak, sleep, startWindow } from './windowBench.mjs'

const root = fileURLToPath(new URL('../..', import.meta.url))
const exe = process.argv[2] ?? process.env.KARVELO_EXE ?? join(root, 'build/release/bin/karvelo')
const sizes = (process.env.KARVELO_BENCH_SIZES_MB ?? '200,1024').split(',').map(Number)
const MB = 1024 * 1024

const box = mkdtempSync(join(tmpdir(), 'karvelo-bench-add-'))
const granted = join(box, 'outside', 'work')
const picked = join(box, 'outside', 'picked')
for (const dir of [join(box, 'home'), join(box, 'tmp'), granted, picked]) mkdirSync(dir, { recursive: true })

// A file of `mb` MB of varied bytes, written a megabyte at a time.
function makeFile(path, mb) {
  const block = Buffer.alloc(MB)
  const fd = openSync(path, 'w')
  try {
    for (let n = 0; n < mb; n++) {
      for (let i = 0; i < MB; i += 4) block.writeUInt32LE((n * 2654435761 + i * 40503) >>> 0, i)
      writeSync(fd, block)
    }
  } finally {
    closeSync(fd)
  }
}

const files = [1, ...sizes].map((mb, step) => ({ mb, name: `added-${step}-${mb}.bin` }))
for (const { mb, name } of files) makeFile(join(picked, name), mb)

// The page side: the mode from local storage (one reload), the folder dialog, then on the cue
// ".go-N" in the folder a click on the add-file button, and ".done-N" with the time in ms once
// the conversation notes the file.
const prelude = readFileSync(join(root, 'tests/desktop/page_prelude.js'), 'utf8')
const pageScript = `${prelude}
const FOLDER = ${JSON.stringify(granted)};
(async () => {
  if (localStorage.getItem('currentModel') !== 'Code Interpreter') {
    localStorage.setItem('currentModel', 'Code Interpreter');
    location.reload();
    return;
  }
  const notes = () => document.querySelectorAll('.chat-entry-user').length;
  try {
    (await until('folder dialog', () => [...document.querySelectorAll('.q-btn')].find((b) => b.textContent.includes('选择目录')), 60000)).click();
    for (let step = 0; ; step++) {
      const cue = { path: FOLDER + '/.go-' + step };
      while (!(await call('plugin:fs|exists', cue).catch(() => false))) await sleep(100);
      const before = notes();
      const start = performance.now();
      (await until('add-file button', () => document.querySelector('.chat-add-file'), 600000)).click();
      await until('the note of the file', () => notes() > before, 3600000);
      const ms = performance.now() - start;
      await writeText(FOLDER + '/.done-' + step, String(ms));
    }
  } catch (err) {
    await writeText(FOLDER + '/.failed', String(err) + ' ' + (err && err.stack));
  }
})();
`
const dialogs = [granted, ...files.map(({ name }) => join(picked, name))].join('\n') + '\n'
const window = await startWindow(exe, box, dialogs, pageScript)

try {
  console.log(`executable: ${exe}`)
  for (const [step, { mb, name }] of files.entries()) {
    for (const end = Date.now() + 600_000; window.webProcess() === 0; await sleep(100)) {
      if (Date.now() > end) throw new Error('no web process')
    }
    const before = rssMB(window.webProcess())
    const sampler = samplePeak(window.webProcess)
    const cue = join(box, 'cue')
    closeSync(openSync(cue, 'w'))
    renameSync(cue, join(granted, `.go-${step}`))
    const done = join(granted, `.done-${step}`)
    for (const end = Date.now() + 3600_000; !existsSync(done); await sleep(50)) {
      if (existsSync(join(granted, '.failed'))) throw new Error(readFileSync(join(granted, '.failed'), 'utf8'))
      if (Date.now() > end) throw new Error(`adding ${name} did not end; the application said:\n${window.log.join('').slice(-4000)}`)
    }
    await sleep(100)
    const peak = sampler.stop()
    if (step === 0) continue // the runtime's start
    const ms = Number(readFileSync(done, 'utf8'))
    const copy = join(granted, name)
    const whole = existsSync(copy) && statSync(copy).size === mb * MB && spawnSync('cmp', ['-s', copy, join(picked, name)]).status === 0
    console.log(
      `Add File ${String(mb).padStart(5)} MB   ${(ms / 1000).toFixed(1).padStart(6)} s   web process ${before.toFixed(0)} → peak ${peak.toFixed(0)} MB ` +
        `(${(peak / mb).toFixed(2)}× the file; ${((peak - before) / mb).toFixed(2)}× above the start)   in the folder whole: ${whole}`,
    )
  }
} finally {
  await window.stop()
  rmSync(box, { recursive: true, force: true })
}
