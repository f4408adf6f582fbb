// The start of every desktop test's page script (page_script.h writes it before the test's own
// text): the window's own transport and the waits the scripts share.
const ipc = window.webkit.messageHandlers.ipc;
let invokeId = 1000000; // far above the ids of the page's own calls
const send = async (message) => {
  const frame = JSON.parse(await ipc.postMessage({ kind: 'invoke', id: ++invokeId, ...message }));
  if (!frame.ok) throw new Error(message.cmd + ': ' + JSON.stringify(frame.error));
  return frame.value;
};
const call = (cmd, args) => send({ cmd, args });
// As the page writes a file: the binary invoke, its header with the bytes' Base64 as "body".
const writeText = (path, text) =>
  send({
    cmd: 'plugin:fs|write_text_file',
    headers: { path: encodeURIComponent(path), options: '{}' },
    body: btoa(String.fromCharCode(...new TextEncoder().encode(text))),
  });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// How long a wait gives what only a stall would keep from coming: generous, so that a loaded
// machine only makes a script slower, never wrong; ctest's timeout bounds the whole run.
const STALL_MS = 120000;
// Answers what `find` answers (or the promise it answers settles to) once it is something,
// looking every 50 ms; throws after budgetMs.
const until = async (what, find, budgetMs = STALL_MS) => {
  for (const deadline = Date.now() + budgetMs; ; await sleep(50)) {
    const found = await find();
    if (found) return found;
    if (Date.now() > deadline) throw new Error('no ' + what + ' in ' + budgetMs + ' ms');
  }
};
// Answers once the page has come to rest and is painted: over two looks in a row nothing in the
// document changed, scrolled or resized and no transition or finite animation ran (a spinner's
// endless one does not count); throws after budgetMs.
const settled = async (what = 'the page at rest', budgetMs = STALL_MS) => {
  let changed = true;
  const mark = () => (changed = true);
  const observer = new MutationObserver(mark);
  observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
  document.addEventListener('scroll', mark, true);
  window.addEventListener('resize', mark);
  const moving = () =>
    document.getAnimations().some((animation) => animation.playState === 'running' && animation.effect?.getComputedTiming().iterations !== Infinity);
  let quiet = 0;
  try {
    await until(what, () => {
      quiet = changed || moving() ? 0 : quiet + 1;
      changed = false;
      return quiet >= 2;
    }, budgetMs);
  } finally {
    observer.disconnect();
    document.removeEventListener('scroll', mark, true);
    window.removeEventListener('resize', mark);
  }
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
};
// Answers once the test has left "<base>.taken-<name>", the mark that it took its picture of the
// window for `name`.
const pictureTaken = (base, name) =>
  until('the picture ' + name, () => call('plugin:fs|exists', { path: base + '.taken-' + name }));
// The reports of a probe whose acts the test follows (chat_window_test.cpp): `report(step,
// value)` leaves "<path>.<step>.json" beside the path the save dialog answers; `act(value)` asks
// the test for its next act ("act-1", "act-2", ...); `press(key, what, done)` has the test press
// a real key and answers once `done` holds and the page is at rest; `shoot(name)` has the test
// take a picture of the window and answers once it has.
const probeReports = async () => {
  const base = await call('plugin:dialog|save', { options: {} });
  const report = (step, value) => writeText(base + '.' + step + '.json', JSON.stringify(value));
  let acts = 0;
  const act = (value) => report('act-' + ++acts, value);
  const press = async (key, what, done) => {
    await act({ key });
    await until(what + ' after ' + key, done);
    await settled(what + ' at rest');
  };
  const shoot = async (name) => {
    await act({ shot: name });
    await pictureTaken(base, name);
  };
  return { report, act, press, shoot };
};
