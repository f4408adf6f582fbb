// Deterministic mixed text for the tokenizer's benchmark and oracle test: English prose, code
// and CJK (Chinese and Japanese) paragraphs drawn by a seeded generator, so every run and
// every machine sees the same bytes.

const kWords = `the of and to in is was that for on with as by at from his her which or be are
an have not this but they were had their one all we can will there would been if more when
who so what up out about into than them its only other new some time could these two may
first then do any like my now over such our man me even most made after also did many before
must through years where much your way well down should because each just those people how too
little state good very make world still own see men work long get here between both life being
under never day same another know while last might us great old year off come since against go
came right used take three model token encoder merge window memory thread stream request answer
chat prompt download library engine value table index query record error result number text`
  .split(/\s+/);

const kCode = [
  'int main(int argc, char** argv) {',
  '  for (std::size_t i = 0; i < items.size(); ++i) total += items[i].weight * 0.5;',
  '  if (!result.ok()) return Status::Error("cannot open " + path);',
  'const tokens = encoder.encode(text, "all"); // count them',
  'export async function load(url) { const res = await fetch(url); return res.json(); }',
  'def merge(parts, ranks):\n    while len(parts) > 1:\n        best = min(range(len(parts) - 1))',
  '    return {"id": id, "data": data, "done": false, "status": 200};',
  'SELECT id, title, created_at FROM chat WHERE title LIKE ?1 ORDER BY id DESC LIMIT 5;',
  '#include <vector>\n#include <string_view>\n',
  '  std::unique_ptr<pcre2_code, CodeFree> code_{nullptr};',
  '}\n',
  '<div class="q-pa-md"><q-btn @click="send" :disable="busy">{{ $t("send") }}</q-btn></div>',
  '    x = (a ** 2 + b ** 2) ** 0.5  # hypotenuse',
  'let mask = 0xFFFF_0000u32 >> 3; // 0b1010',
];

const kChinese = `我们今天讨论的是本地运行的大语言模型以及如何在自己的电脑上下载和管理这些模型
用户可以从内置目录中选择一个模型也可以在模型库中搜索然后应用程序会把它下载到本地文件夹
聊天记录和提示词保存在本地数据库中回复会随着模型的生成一段一段地显示出来`
  .replace(/\s+/g, '');
const kJapanese = `今日はローカルで大規模言語モデルを動かす方法について話しますモデルを選んで
ダウンロードするとチャットの返事が少しずつ表示されます設定はいつでも変更できます`
  .replace(/\s+/g, '');
const kCjkPunctuation = ['，', '。', '、', '！', '？', '「', '」', '（', '）'];

// mulberry32: small, fast and the same in every JavaScript engine.
export function make_random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const pick = (random, list) => list[Math.floor(random() * list.length)];

function english_paragraph(random) {
  const sentences = [];
  const count = 2 + Math.floor(random() * 5);
  for (let s = 0; s < count; ++s) {
    const words = [];
    const length = 5 + Math.floor(random() * 15);
    for (let w = 0; w < length; ++w) {
      let word = pick(random, kWords);
      if (random() < 0.04) word = String(Math.floor(random() * 10000));
      if (random() < 0.05) word += ',';
      words.push(word);
    }
    words[0] = words[0][0].toUpperCase() + words[0].slice(1);
    const end = pick(random, ['.', '.', '.', '?', '!', "'s.", ':']);
    sentences.push(words.join(' ') + end);
  }
  return sentences.join(' ');
}

function code_block(random) {
  const lines = [];
  const count = 3 + Math.floor(random() * 10);
  for (let l = 0; l < count; ++l) lines.push(pick(random, kCode));
  return lines.join('\n');
}

function cjk_paragraph(random) {
  const source = random() < 0.6 ? kChinese : kJapanese;
  let text = '';
  const clauses = 2 + Math.floor(random() * 6);
  for (let c = 0; c < clauses; ++c) {
    const start = Math.floor(random() * source.length);
    const length = 4 + Math.floor(random() * 20);
    text += [...source].slice(start, start + length).join('') + pick(random, kCjkPunctuation);
  }
  return text;
}

// Answers a text of at most `bytes` UTF-8 bytes, cut at a character boundary: paragraphs of
// English (about half), code and CJK, separated by blank lines.
export function mixed_text(bytes, seed = 1) {
  const random = make_random(seed);
  const paragraphs = [];
  let size = 0;
  while (size < bytes) {
    const roll = random();
    const paragraph =
      roll < 0.5 ? english_paragraph(random) : roll < 0.8 ? code_block(random) : cjk_paragraph(random);
    paragraphs.push(paragraph);
    size += Buffer.byteLength(paragraph) + 2;
  }
  const text = Buffer.from(paragraphs.join('\n\n'));
  let end = Math.min(bytes, text.length);
  while (end > 0 && (text[end] & 0xc0) === 0x80) --end;
  return text.subarray(0, end).toString();
}
