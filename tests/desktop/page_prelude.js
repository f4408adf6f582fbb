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
// Answers what `find` answers once it is something, looking every 50 ms; throws after budgetMs.
const until = async (what, find, budgetMs = 30000) => {
  for (const deadline = Date.now() + budgetMs; ; await sleep(50)) {
    const found = find();
    if (found) return found;
    if (Date.now() > deadline) throw new Error('no ' + what + ' in ' + budgetMs + ' ms');
  }
};
