// Runs the page's start-up steps. Every step module is fetched at once; a module that fails
// to load is reported and skipped, and the default export of each other module that is a
// function becomes a step. The steps then run one after another, each awaited; a step that
// throws is reported and ends the start-up there.
export const BOOT_ERROR = '[Quasar] boot error:'

// Answers true when every step has run, false when one of them threw.
export async function runStartup(stepLoaders, context) {
  const modules = await Promise.allSettled(stepLoaders.map((load) => load()))
  const steps = []
  for (const module of modules) {
    if (module.status === 'rejected') console.error(BOOT_ERROR, module.reason)
    else if (typeof module.value?.default === 'function') steps.push(module.value.default)
  }
  for (const step of steps) {
    try {
      await step(context)
    } catch (err) {
      console.error(BOOT_ERROR, err)
      return false
    }
  }
  return true
}
