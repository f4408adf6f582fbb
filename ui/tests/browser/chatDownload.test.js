// A catalogue model downloaded for real: the chat page against a karvelo whose catalogue
// entry for qwen2.5:1.5b points at a loopback hub (a Node HTTP server on 127.0.0.1 serving a
// generated GGUF), the download dialog following the real progress, then a turn with the
// downloaded model.
import { after, test } from 'node:test'
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { useKarveloAndBrowser } from './harness.js'
import { SHORT_ANSWER, karveloWithCatalogue, modelRecord, writeModel } from './fixtureModels.js'
import { answers, ask, sentOf, waitAnswered, withChat } from './chatPage.js'

// The hub: answers the model file's first half at once and the rest once `releaseRest` runs.
const hub = { server: null, model: null, requests: [], releaseRest: () => {} }
const rest = new Promise((resolve) => (hub.releaseRest = resolve))

function startHub(model) {
  hub.model = model
  hub.server = createServer((request, response) => {
    hub.requests.push(`${request.method} ${request.url}`)
    if (request.url !== '/Qwen/resolve/main/qwen.gguf') {
      response.writeHead(404).end()
      return
    }
    const half = Math.floor(model.length / 2)
    response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': model.length })
    response.write(model.subarray(0, half))
    rest.then(() => response.end(model.subarray(half)))
  })
  return new Promise((resolve) => hub.server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${hub.server.address().port}`)))
}

const session = useKarveloAndBrowser(undefined, async (home) => {
  const file = join(home, 'hub-model.gguf')
  writeModel(file, SHORT_ANSWER)
  const address = await startHub(readFileSync(file))
  const record = modelRecord('qwen.gguf', `${address}/Qwen/resolve/main/qwen.gguf`)
  const missing = modelRecord('qwen.gguf', `${address}/Qwen/resolve/main/missing.gguf`)
  return { executable: karveloWithCatalogue(join(home, 'app'), { 'qwen2.5:1.5b': record, 'qwen2.5:3b': missing }) }
})
after(() => {
  hub.releaseRest()
  hub.server?.closeAllConnections()
  hub.server?.close()
})

test('a missing catalogue model downloads from the hub with its progress, then answers', async () => {
  await withChat(session, {}, async ({ page, frames }) => {
    await page.locator('.chat-model-button').click()
    await page.locator('.chat-model-entry', { hasText: 'Qwen 2.5' }).click()
    await page.locator('.chat-model-tag', { hasText: 'qwen2.5:1.5b' }).click()
    await page.locator('.chat-download-dialog').waitFor()
    const [download] = await sentOf(page, 'download_model')
    assert.deepEqual(download.args, { id: 'qwen2.5:1.5b', args: { model: 'qwen2.5', tag: '1.5b', messages: [] } })

    // Half the file has come: the bar shows the part received.
    await page.locator('.chat-download-bar').waitFor()
    const shown = Number(await page.locator('.chat-download-bar').getAttribute('aria-valuenow'))
    assert.ok(shown > 0 && shown < 1, `progress ${shown}`)
    assert.match(await page.locator('.chat-download-percent').innerText(), /^\d{1,2}\.\d\d%$/)
    hub.releaseRest()
    await page.locator('.chat-download-dialog').waitFor({ state: 'detached' })
    assert.deepEqual(hub.requests, ['GET /Qwen/resolve/main/qwen.gguf'])

    // The command answers once the model is in place.
    assert.equal((await frames.waitReply(download.id)).value, '')
    const installed = join(session.server.dataDir, 'models', 'qwen2.5', '1.5b', 'qwen.gguf')
    assert.ok(readFileSync(installed).equals(hub.model), 'the installed file is the served one')

    await ask(page, 'hello')
    await waitAnswered(page)
    assert.deepEqual(await answers(page), ['Hello world!'])
  })
})

test("a download the hub refuses shows the transfer's reason in the dialog", async () => {
  await withChat(session, { allowConsoleErrors: /^download_model failed: Download error: 404 Not Found$/ }, async ({ page, frames, consoleErrors }) => {
    await page.locator('.chat-model-button').click()
    await page.locator('.chat-model-entry', { hasText: 'Qwen 2.5' }).click()
    await page.locator('.chat-model-tag', { hasText: 'qwen2.5:3b' }).click()
    await page.locator('.chat-download-dialog').waitFor()
    const [download] = await sentOf(page, 'download_model')
    const reply = await frames.waitReply(download.id)
    assert.deepEqual([reply.ok, reply.error], [false, 'Download error: 404 Not Found'])
    await page.locator('.chat-download-failure', { hasText: 'Download error: 404 Not Found' }).waitFor()
    assert.equal(await page.locator('.chat-download-failure').innerText(), 'Download error: 404 Not Found')
    assert.ok(hub.requests.includes('GET /Qwen/resolve/main/missing.gguf'))
    assert.deepEqual(consoleErrors, ['download_model failed: Download error: 404 Not Found'])
    await page.locator('.chat-download-close').click()
    await page.locator('.chat-download-dialog').waitFor({ state: 'detached' })
  })
})
