// Wrappers of the model, hub and clipboard commands. Each builds the argument object of its
// command and answers the back end's answer, or its failure value, unchanged.
import { invoke } from '../bridge/core.js'
import { modelArgsOf, splitModelId } from './modelId.js'

// Writes text to the clipboard; options may name the "label" of the clipboard entry.
export async function writeClipboardText(text, options) {
  const args = options === undefined ? { text } : { label: options.label, text }
  await invoke('plugin:clipboard-manager|write_text', args)
}

// The installed model's record (`Info`), or null when it is not installed.
export const getModelInfo = (id) => invoke('model_info', { args: modelArgsOf(id) })

export function deleteLocalModel(id) {
  const { model, tag } = splitModelId(id)
  return invoke('delete_model', tag === undefined ? { model } : { model, tag })
}

export const listLocalModels = () => invoke('model_list', {})

export const listCustomModelNames = () => invoke('list_custom_model_info', {})

// `from` is the hub key, "huggingface" or "modelscope".
export const searchModelRepo = (keyword, from) => invoke('search_model_repo', { keyword, from })

export const searchModelFiles = (repoId, from) => invoke('search_model_files', { repoId, from })
