// The argument objects of the two import commands. Every import is stored under the model
// name "custom" with a tag made from the display name.
import { sanitizeModelTag } from './modelTag.js'

// `download_custom_model`: the stream id is the display name as typed.
export function downloadArgs({ addModelId, ggufURL, chatTemplate, stopWord }) {
  return {
    id: addModelId,
    args: { model: 'custom', tag: sanitizeModelTag(addModelId), messages: [] },
    param: {
      url: ggufURL,
      url_cn: ggufURL,
      filename: 'model.gguf',
      license: [],
      template: chatTemplate,
      params: { stop: [stopWord] },
    },
  }
}

// `copy_custom_model`: the chosen file is copied in; its stop list holds one empty text.
export function copyArgs({ addModelId, addFilename, chatTemplate }) {
  return {
    args: { model: 'custom', tag: sanitizeModelTag(addModelId), messages: [] },
    param: { url: '', url_cn: '', filename: addFilename, license: [], template: chatTemplate, params: { stop: [''] } },
  }
}
