// The built-in catalogue of downloadable models that the chat page's model menu offers, in
// menu order. Each tag's "size" is a display text of its download size.
const tag = (name, size) => ({ name, size, description: '' })
const entry = (model, name, tags, title = '', description = '') => ({ model, name, title, description, logo: '', tags })

const GEMMA_TITLE = 'Gemma is a family of lightweight, state-of-the-art open models built by Google DeepMind.'
const GEMMA_DESCRIPTION = 'Gemma is a new open model developed by Google and its DeepMind team.'
const CODEGEMMA_TEXT =
  'CodeGemma is a collection of lightweight models that perform coding tasks such as fill-in-the-middle code completion, code generation, natural language understanding, mathematical reasoning and instruction following.'

export const MODEL_INFO_LIST = [
  entry('deepseek-r1', 'DeepSeek R1', [tag('distill-qwen-7b', '4.68GB')]),
  entry(
    'llama2',
    'Llama 2',
    [tag('7b-chat', '3.8GB')],
    'Llama 2 is a collection of foundation language models ranging from 7B to 70B parameters.',
    'Llama 2 is released by Meta Platforms, Inc.',
  ),
  entry(
    'llama3',
    'Llama 3',
    [tag('8b-instruct', '4.69GB')],
    'Meta Llama 3: The most capable openly available LLM to date',
    'Meta Llama 3, a family of models developed by Meta Inc.',
  ),
  entry('llama3.1', 'Llama 3.1', [tag('8b', '4.92GB')]),
  entry('llama3.2', 'Llama 3.2', [tag('1b', '808MB'), tag('3b', '2.02GB')]),
  entry(
    'mistral',
    'Mistral',
    [tag('7b-instruct', '2.87GB')],
    'The 7B model released by Mistral AI, updated to version 0.2.',
    'Mistral is a 7.3B parameter model, distributed with the Apache license.',
  ),
  entry('gemma', 'Gemma', [tag('2b', '1.36GB'), tag('7b', '3.24GB')], GEMMA_TITLE, GEMMA_DESCRIPTION),
  entry('gemma2', 'Gemma 2', [tag('2b', '1.71GB'), tag('9b', '4.76GB')], GEMMA_TITLE, GEMMA_DESCRIPTION),
  entry(
    'qwen',
    'Qwen',
    [tag('4b', '1.51GB'), tag('7b', '2.89GB')],
    'Qwen 1.5 is a series of large language models by Alibaba Cloud spanning from 0.5B to 72B parameters',
    'Qwen is a series of transformer-based large language models by Alibaba Cloud, pre-trained on a large volume of data, including web texts, books, code, etc.',
  ),
  entry('qwen2', 'Qwen 2', [tag('7b-instruct', '4.68GB')]),
  entry('qwen2.5', 'Qwen 2.5', [tag('1.5b', '1.12GB'), tag('3b', '2.10GB'), tag('7b', '4.68GB')]),
  entry(
    'phi3',
    'Phi-3 Mini',
    [tag('3.8b', '2.32GB')],
    'Phi-3 Mini is a 3.8B parameters, lightweight, state-of-the-art open model by Microsoft.',
    'Phi-3 Mini is a 3.8B parameters, lightweight, state-of-the-art open model trained with the Phi-3 datasets',
  ),
  entry('phi3.5', 'Phi-3.5 Mini', [tag('3.8b', '2.39GB')]),
  entry('phi4', 'Phi-4', [tag('14b', '5.73GB')]),
  entry(
    'yi',
    'Yi',
    [tag('6b', '2.44GB')],
    'A high-performing, bilingual language model.',
    'Yi is a series of large language models trained on a high-quality corpus of 3 trillion tokens that support both the English and Chinese languages.',
  ),
  entry(
    'codellama',
    'Code Llama',
    [tag('7b-instruct', '4.08GB')],
    'A large language model that can use text prompts to generate and discuss code.',
    'Code Llama is a model for generating and discussing code, built on top of Llama 2.',
  ),
  entry('codegemma', 'Code Gemma', [tag('7b-instruct', '5.33GB')], CODEGEMMA_TEXT, CODEGEMMA_TEXT),
  entry(
    'codeqwen',
    'Code Qwen',
    [tag('7b', '4.74GB')],
    'CodeQwen1.5 is the Code-Specific version of Qwen1.5.',
    'CodeQwen1.5 is the Code-Specific version of Qwen1.5.',
  ),
]
