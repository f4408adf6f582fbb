// The collected output of the runs, kept as the pieces it came in: appending is cheap however
// long it grows, and a view shows it by adding the new pieces (see CodeOutput.vue) instead of
// rendering the whole text again.
import { markRaw, reactive } from 'vue'

export function createOutputLog() {
  const pieces = markRaw([])
  // `empty` changes only at the first piece and at a clear, so what shows the block or not
  // renders again only then; `count` and `epoch` (one more at every clear) drive the view.
  const state = reactive({ empty: true, count: 0, epoch: 0 })
  return {
    state,
    pieces,
    append(text) {
      pieces.push(text)
      state.count = pieces.length
      if (state.empty) state.empty = false
    },
    clear() {
      pieces.length = 0
      Object.assign(state, { empty: true, count: 0, epoch: state.epoch + 1 })
    },
    text: () => pieces.join(''),
  }
}
