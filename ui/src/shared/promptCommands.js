// Wrappers of the prompt library's store commands. The page owns the time stamps
// (milliseconds since the Unix epoch).
import { invoke } from '../bridge/core.js'

// The whole library in one page, most recently updated first.
export const listPrompts = () => invoke('list_prompts', { params: { page: 1, size: 99999 } })

// Stores a new prompt {title, role, content, icon}; answers the `CommandResponse`.
export function createPrompt({ title, role, content, icon }) {
  const now = Date.now()
  const form = { id: 0, title, role, content, order: 0, icon, top: false, enable: true, create_time: now, update_time: now }
  return invoke('create_prompt', { form })
}

export const deletePrompt = (id) => invoke('delete_prompt', { id })
