// The parts of a model split into several files, as the back end marks them in a hub listing
// ("split": part, parts and the parts' total size, null for a model stored as one file). Only a
// model stored as one file can be installed: a part is shown as a part, and its pick is refused
// with the reason. The texts take numbers and names, so they live here in the four interface
// languages rather than in the plain-text catalogues; another locale reads them in en-US.
import { modelSize } from './modelSize.js'

const TEXTS = {
  'en-US': {
    part: (part, parts) => `part ${part} of ${parts}`,
    total: (size) => `${size} in all`,
    refused: (name, part, parts) =>
      `${name} is part ${part} of ${parts} of a model split into several files; only models stored as one file can be installed`,
  },
  'zh-CN': {
    part: (part, parts) => `第 ${part} 部分，共 ${parts} 部分`,
    total: (size) => `共 ${size}`,
    refused: (name, part, parts) => `${name} 是拆分为多个文件的模型的第 ${part} 部分（共 ${parts} 部分）；只能安装以单个文件存储的模型`,
  },
  'zh-TW': {
    part: (part, parts) => `第 ${part} 部分，共 ${parts} 部分`,
    total: (size) => `共 ${size}`,
    refused: (name, part, parts) => `${name} 是拆分為多個檔案的模型的第 ${part} 部分（共 ${parts} 部分）；只能安裝以單一檔案儲存的模型`,
  },
  ja: {
    part: (part, parts) => `${parts} 個中 ${part} 番目の部分`,
    total: (size) => `合計 ${size}`,
    refused: (name, part, parts) =>
      `${name} は複数のファイルに分割されたモデルの ${parts} 個中 ${part} 番目の部分です。1 つのファイルとして保存されたモデルだけをインストールできます`,
  },
}

const textsOf = (locale) => TEXTS[locale] ?? TEXTS['en-US']

// The line shown under a part's name ("part 1 of 3 · 42.0 GB in all"), or '' for a model
// stored as one file. A total of 0 (a hub that gives no sizes) is left out.
export function splitCaption(file, locale) {
  if (!file?.split) return ''
  const texts = textsOf(locale)
  const { part, parts, total_size: total } = file.split
  return total > 0 ? `${texts.part(part, parts)} · ${texts.total(modelSize(total))}` : texts.part(part, parts)
}

// Why a part cannot be picked, or null for a model stored as one file.
export function splitRefusal(file, locale) {
  if (!file?.split) return null
  return textsOf(locale).refused(file.name, file.split.part, file.split.parts)
}
