// The instruction sent in front of every request of the code interpreter mode: answer with
// one complete Python block, files relative to /mount/, and micropip for modules outside the
// standard library. Sent only; never part of the conversation.
export const CODE_INTERPRETER_MODEL = 'Code Interpreter'

export const SYSTEM_MESSAGE = {
  role: 'system',
  content: [
    '后续对话遵循如下要求：1. 按照要求写出python代码，python代码必须使用markdown格式，不要为自己不能做的事情道歉；2. 首先输出逻辑代码，输出一个完整的代码块，不要分步输出，不要有过多的文字描述，代码中涉及文件读写操作时，相对于/mount/目录操作；3. 如果逻辑代码包括除标准库之外的模块，输出所需的模块的安装代码，使用如下python代码安装所需模块：',
    'import micropip',
    "await micropip.install('模块名')",
    '，如果是标准库模块则不输出；',
  ].join('\n'),
}

export const systemMessagesFor = (model) => (model === CODE_INTERPRETER_MODEL ? [{ ...SYSTEM_MESSAGE }] : [])
