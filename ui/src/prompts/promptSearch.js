// The prompts grid's search over the rows already loaded: a prompt is shown when the search
// text occurs, in any case, in its title, role or content.
export function searchPrompts(rows, text) {
  const needle = (text ?? '').toLowerCase()
  if (needle === '') return rows
  return rows.filter((row) => [row.title, row.role, row.content].some((value) => String(value ?? '').toLowerCase().includes(needle)))
}
