// The download address of a hub repository's file, built from the hub site's public address,
// the repository id and the file's path inside it, both put in as they are. The back end
// fetches an address on a hub's public origin from the endpoint configured for that hub
// (HF_ENDPOINT, MODELSCOPE_ENDPOINT), so the page needs to know none.
export const HUB_SITES = {
  HuggingFace: 'https://huggingface.co',
  ModelScope: 'https://modelscope.cn',
}

export const GGUF_URL_SAMPLE = `${HUB_SITES.HuggingFace}/xx/xxx/resolve/main/xxx.gguf`

export function hubFileAddress(type, repoId, path) {
  if (type === 'HuggingFace') return `${HUB_SITES.HuggingFace}/${repoId}/resolve/main/${path}`
  if (type === 'ModelScope') return `${HUB_SITES.ModelScope}/models/${repoId}/resolve/master/${path}`
  throw new Error(`no hub named ${type}`)
}
