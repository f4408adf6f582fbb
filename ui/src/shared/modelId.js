// Model ids on the page: a model name and a tag joined by ":" ("qwen:7b", "custom:" + name).

// Splits an id at every ":": the first piece is the model name, the second the tag, and any
// further pieces are dropped. An id without ":" has no tag (undefined).
export function splitModelId(id) {
  const [model, tag] = id.split(':')
  return { model, tag }
}

// The "args" object of the model commands for an id, with an empty message list. An id
// without a tag gives an object without "tag", which the back end refuses.
export function modelArgsOf(id) {
  const { model, tag } = splitModelId(id)
  return tag === undefined ? { model, messages: [] } : { model, tag, messages: [] }
}
