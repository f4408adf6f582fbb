// The check of the "New Model" form before an import starts: answers the notice to show, or
// null when the import may start. Only empty texts are refused, and a display name whose tag
// could not name a folder.
import { isUsableTag, sanitizeModelTag } from './modelTag.js'

const HUB_NOTICES = { HuggingFace: 'Please Select HuggingFace Model', ModelScope: 'Please Select ModelScope Model' }

export function importFormProblem({ addType, addModelId, ggufURL, addFilename, modelRepo, modelRepoFiles }) {
  if (addModelId === '') return 'Please Input Display Name'
  if (!isUsableTag(sanitizeModelTag(addModelId))) return 'Display Name cannot be "." or ".."'
  if (addType === 'GGUF URL') return ggufURL === '' ? 'Please Input GGUF URL' : null
  if (addType === 'GGUF File') return addFilename === '' ? 'Please Select GGUF File' : null
  if (!modelRepo || !modelRepoFiles) return HUB_NOTICES[addType]
  return null
}
