#!/usr/bin/env node
// Code interpreter benchmark in the desktop window: a trivial run with 0, 30 and 90 MB in the
// granted folder, and a run that prints 20,000 lines.
//
//   node bench/page/code_interpreter_window.mjs [path/to/karvelo]
//
// The executable is the argument, else $KARVELO_EXE, else build/release/bin/karvelo. It needs
// Debian's Xvfb. The window starts on its own virtual display with the code interpreter mode,
// and the folder dialog grants a fresh folder outside every fs scope.
//
// 1. A trivial run: an answer whose block adds two numbers, after a first run that waits for
//    the runtime's start, run KARVELO_BENCH_RUNS times (default 3) with the folder empty, then with 30 MB in it (30 files of 1 MB), then with 90 MB (60 more
//    files); the first run after files arrive reads them in, the later ones find nothing new.
//    Measured in the page from the click on the run button to the answer in the output (the
//    page's own 3 s pause before a run included).
// 2. Printed output: a block writing 20,000 numbered lines to a string (the loop alone), then
//    KARVELO_BENCH_RUNS times a block printing them, from the click to the last line in the
//    output (which keeps the runs before).
// Each time is printed with what is left of it after the page's pause.
// For each step, the peak resident memory of the window's web process (which hosts the
// worker), sampled every 50 ms, next to its size before the step.
//
// Figures are printed as text; nothing is asserted.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { rssMB, samplePeak, sleep, startWindow } from './windowBench.mjs'

const root = fileURLToPath(new URL('../..', import.meta.url))
const exe = process.argv[2] ?? process.env.KARVELO_EXE ?? join(root, 'build/release/bin/karvelo')
const runs = Number(process.env.KARVELO_BENCH_RUNS ?? 3)
const LINES = 20000
const MB = 1024 * 1024
const RUN_DELAY_MS = 3000 // the pause of the page's run button (RUN_DELAY_MS of codeInterpreter.js)

const box = mkdtempSync(join(tmpdir(), 'karvelo-bench-code-'))
const granted = join(box, 'outside', 'work')
for (const dir of [join(box, 'home'), join(box, 'tmp'), granted]) mkdirSync(dir, { recursive: true })

// The page side: the mode from local storage (one reload), the folder dialog, then steps on
// the test's cue: the file ".go-N" in the folder asks for step N ({code, expect}); the page
// answers with ".done-N" holding the time in ms. It starts with the desktop tests' prelude.
const prelude = readFileSync(join(root, 'tests/desktop/page_prelude.js'), 'utf8')
const pageScript = `${prelude}
const FOLDER = ${JSON.stringify(granted)};
(async () => {
  if (localStorage.getItem('currentModel') !== 'Code Interpreter') {
    localStorage.setItem('currentModel', 'Code Interpreter');
    location.reload();
    return;
  }
  const write = (name, text) => writeText(FOLDER + '/' + name, text);
  const output = () => document.querySelector('.chat-code-output')?.textContent ?? '';
  try {
    (await until('folder dialog', () => [...document.querySelectorAll('.q-btn')].find((b) => b.textContent.includes('选择目录')), 60000)).click();
    for (let step = 0; ; step++) {
      const cue = { path: FOLDER + '/.go-' + step };
      // The folder is granted once the dialog has answered.
      while (!(await call('plugin:fs|exists', cue).catch(() => false))) await sleep(100);
      const { code, expect, title } = JSON.parse(new TextDecoder().decode(Uint8Array.from(await call('plugin:fs|read_file', cue))));
      await call('create_chat', { form: {
        id: 0, model: 'Code Interpreter', shared: false, marked: false, title,
        messages: JSON.stringify([{ role: 'user', content: title }, { role: 'assistant', content: '\`\`\`python\\n' + code + '\\n\`\`\`' }]),
        create_time: 1, update_time: Date.now(), status: 1 } });
      document.querySelector('.chat-history-button').click();
      (await until('history row', () => [...document.querySelectorAll('.chat-history-row')].find((row) => row.textContent.includes(title))?.querySelector('.q-item__section--main'), 20000)).click();
      await until('question', () => document.querySelector('.chat-entry-user')?.textContent.includes(title), 20000);
      document.querySelector('.chat-history-button').click();
      await sleep(500);
      const button = await until('run button', () => document.querySelector('.chat-run-code:not(.q-btn--disabled)'), 600000);
      const start = performance.now();
      button.click();
      await until('output', () => output().endsWith(expect), 600000);
      const ms = performance.now() - start;
      await until('run button', () => document.querySelector('.chat-run-code:not(.q-btn--disabled)'), 600000);
      await write('.done-' + step, String(ms));
    }
  } catch (err) {
    await write('.failed', String(err) + ' ' + (err && err.stack));
  }
})();
`
const window = await startWindow(exe, box, granted + '\n', pageScript)

let step = 0
async function measure(title, code, expect) {
  const before = rssMB(window.webProcess())
  const sampler = samplePeak(window.webProcess)
  const cue = join(box, 'cue.json') // renamed into place, so the page never reads half of it
  writeFileSync(cue, JSON.stringify({ code, expect, title: `${title} #${step}` }))
  renameSync(cue, join(granted, `.go-${step}`))
  const done = join(granted, `.done-${step}`)
  for (const end = Date.now() + Number(process.env.KARVELO_BENCH_STEP_S ?? 900) * 1000; !existsSync(done); await sleep(50)) {
    if (existsSync(join(granted, '.failed'))) throw new Error(readFileSync(join(granted, '.failed'), 'utf8'))
    if (Date.now() > end) throw new Error(`step ${step} (${title}) did not end; the application said:\n${window.log.join('').slice(-4000)}`)
  }
  await sleep(100)
  const peak = sampler.stop()
  const ms = Number(readFileSync(done, 'utf8'))
  step++
  const seconds = (value) => (value / 1000).toFixed(2).padStart(6)
  console.log(`${title.padEnd(34)} ${seconds(ms)} s (${seconds(ms - RUN_DELAY_MS)} s after the pause)   web process ${before.toFixed(0)} → peak ${peak.toFixed(0)} MB`)
  return ms
}

const addFiles = (from, count) => {
  for (let n = from; n < from + count; n++) {
    const bytes = Buffer.alloc(MB)
    for (let i = 0; i < MB; i += 4) bytes.writeUInt32LE((n * 2654435761 + i) >>> 0, i)
    writeFileSync(join(granted, `file-${String(n).padStart(3, '0')}.bin`), bytes)
  }
}

// A trivial run whose answer differs from the step before's, as the output is kept across runs.
const trivial = (title) => measure(title, `${1000 + step} + 1`, String(1001 + step))

try {
  console.log(`executable: ${exe}`)
  await trivial('first run (the runtime starts)')
  for (let run = 0; run < runs; run++) await trivial(`trivial run, empty folder (${run + 1})`)
  addFiles(0, 30)
  for (let run = 0; run < runs; run++) await trivial(`trivial run, 30 MB (${run + 1})`)
  addFiles(30, 60)
  for (let run = 0; run < runs; run++) await trivial(`trivial run, 90 MB (${run + 1})`)
  // The same lines written to a string first: what the loop costs without the output's way.
  const text = Array.from({ length: LINES }, (_, n) => `line ${n}\n`).join('')
  await measure(`${LINES} lines into a string, 90 MB`, `import io\nkept = io.StringIO()\nfor n in range(${LINES}):\n    print('line', n, file=kept)\nlen(kept.getvalue())`, String(text.length))
  for (let run = 0; run < runs; run++) {
    await measure(`${LINES} printed lines, 90 MB (${run + 1})`, `for n in range(${LINES}):\n    print('line', n, ${run})`, `line ${LINES - 1} ${run}`)
  }
} finally {
  await window.stop()
  rmSync(box, { recursive: true, force: true })
}
