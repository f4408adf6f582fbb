// A loopback stand-in for the Hugging Face and ModelScope APIs and for a file host, for the
// models page's journeys: karvelo is pointed at it by HF_ENDPOINT and MODELSCOPE_ENDPOINT.
// Searches answer the repositories of `REPOS` whose id holds the keyword; a keyword starting
// with "slow" is answered late (after `SLOW_MS`) with every repository, one starting with
// "fail" with a server error.
// Files under "/files/" are served from `files` (name → bytes), and so is a listed Hugging Face
// repository file at its hub address ("/<repo>/resolve/main/<path>", by the path's last name).
// Every request is recorded.
import { createServer } from 'node:http'

export const SLOW_MS = 600
export const REPOS = {
  huggingface: {
    'tiny-org/tiny-llama-GGUF': ['README.md', 'tiny-llama-q4_k_m.gguf', 'sub/tiny-llama-q8_0.GGUF'],
    'other-org/big-model-GGUF': ['big.gguf'],
  },
  modelscope: {
    'tinyorg/TinyQwen-GGUF': [['tinyqwen-q4_k_m.gguf', 'gguf/tinyqwen-q4_k_m.gguf', 1234], ['notes.txt', 'notes.txt', 5]],
    // A model split into three files, as the hubs store every model larger than one file may be.
    'hugeorg/Huge-GGUF': [
      ['Huge-Q5_K_M-00001-of-00003.gguf', 'Q5_K_M/Huge-Q5_K_M-00001-of-00003.gguf', 48 * 1024 ** 3],
      ['Huge-Q5_K_M-00002-of-00003.gguf', 'Q5_K_M/Huge-Q5_K_M-00002-of-00003.gguf', 48 * 1024 ** 3],
      ['Huge-Q5_K_M-00003-of-00003.gguf', 'Q5_K_M/Huge-Q5_K_M-00003-of-00003.gguf', 24 * 1024 ** 3],
      ['Huge-Q2_K.gguf', 'Huge-Q2_K.gguf', 40 * 1024 ** 3],
    ],
  },
}

const hfModel = (id, siblings) => ({
  _id: '1',
  id,
  gated: false,
  likes: 1,
  trendingScore: 0,
  private: false,
  downloads: 2,
  tags: ['gguf'],
  modelId: id,
  siblings: siblings.map((rfilename) => ({ rfilename })),
})

const hfDetails = (id, files) => ({ ...hfModel(id, files), disabled: false, gguf: { total: 1, context_length: 2 }, spaces: [], usedStorage: 0 })

const msModel = (path, name, id) => ({
  AlreadyStar: false, ApprovalMode: 1, Backbone: [], BaseModel: [], CardReady: 1, CertificationCreatedTime: 0,
  CoverImages: [], CreatedTime: 0, DemoAvailable: 0, Domain: [], Downloads: 0, ExampleCodeAvailable: 0,
  Frameworks: [], Id: id, Integrating: 0, IsAccessible: 1, IsCertification: 0, IsHot: 0, IsNewModel: false,
  IsOnline: 1, IsPreTrain: 0, IsPublished: 1, IsTop: 0, Language: [], LastUpdatedTime: 0, Libraries: ['gguf'],
  Metrics: [], ModelType: [], Name: name, OpenAiSwingDeployInfo: { Order: 0 },
  Organization: { CreateCompetition: false, Id: 1, IsApply: false, Status: 0, Type: 1 }, Path: path,
  ProtectedMode: 0, Revision: 'master', Stars: 0, Studios: [], SupportApiInference: false,
  SupportDashDeployment: 0, SupportDashInference: 0, SupportDashTraining: 0, SupportExperience: 0,
  SupportFinetuning: 0, SupportFlexTrain: 0, SupportPaiSdk: 0, Tags: [], Tasks: [], Tools: [], Visibility: 5, widgets: [],
})

const msFiles = (files) => ({
  Code: 200,
  Data: {
    Files: files.map(([Name, Path, Size]) => ({ CommittedDate: 0, InCheck: false, IsLFS: true, Mode: '33188', Name, Path, Revision: 'r', Sha256: '0', Size, Type: 'blob' })),
    IsVisual: 0,
    LatestCommitter: { AuthoredDate: 0, CommittedDate: 0, CreatedAt: 0, ParentIds: [] },
  },
  Success: true,
})

const matching = (hub, keyword) =>
  Object.entries(REPOS[hub]).filter(([id]) => keyword.startsWith('slow') || id.toLowerCase().includes(keyword.toLowerCase()))

export async function startHubServer(files = {}) {
  const requests = []
  const server = createServer((request, response) => {
    let body = ''
    request.setEncoding('utf8')
    request.on('data', (piece) => (body += piece))
    request.on('end', () => {
      const url = new URL(request.url, 'http://127.0.0.1')
      requests.push({ method: request.method, path: url.pathname, query: url.search, body })
      const json = (value, delay = 0) =>
        setTimeout(() => {
          response.writeHead(200, { 'Content-Type': 'application/json' })
          response.end(JSON.stringify(value))
        }, delay)
      const refuse = () => {
        response.writeHead(500)
        response.end('failed')
      }
      const timing = (keyword) => (keyword.startsWith('slow') ? SLOW_MS : 0)
      if (request.method === 'GET' && url.pathname === '/api/models') {
        const keyword = url.searchParams.get('search') ?? ''
        if (keyword.startsWith('fail')) return refuse()
        return json(matching('huggingface', keyword).map(([id, list]) => hfModel(id, list)), timing(keyword))
      }
      if (request.method === 'GET' && url.pathname.startsWith('/api/models/')) {
        const id = url.pathname.slice('/api/models/'.length)
        return json(hfDetails(id, REPOS.huggingface[id] ?? []))
      }
      if (request.method === 'PUT' && url.pathname === '/api/v1/dolphin/models') {
        const keyword = JSON.parse(body).Name
        if (keyword.startsWith('fail')) return refuse()
        const models = matching('modelscope', keyword).map(([id], i) => msModel(...id.split('/'), i + 1))
        return json({ Code: 200, Data: { Model: { Models: models, TotalCount: models.length } }, Success: true }, timing(keyword))
      }
      const filesPath = /^\/api\/v1\/models\/(.+)\/repo\/files$/.exec(url.pathname)
      if (request.method === 'GET' && filesPath) return json(msFiles(REPOS.modelscope[filesPath[1]] ?? []))
      const hubFile = /^\/(.+?\/.+?)\/resolve\/main\/(.+)$/.exec(url.pathname)
      const served = url.pathname.startsWith('/files/')
        ? files[url.pathname.slice(7)]
        : hubFile && REPOS.huggingface[hubFile[1]]?.includes(hubFile[2]) && files[hubFile[2].split('/').at(-1)]
      if (request.method === 'GET' && served) {
        const bytes = served
        response.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': bytes.length })
        return response.end(bytes)
      }
      response.writeHead(404)
      response.end('not here')
    })
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const base = `http://127.0.0.1:${server.address().port}`
  return { base, requests, close: () => new Promise((resolve) => server.close(resolve)) }
}
