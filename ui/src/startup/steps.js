// The start-up steps in the order they run, each a chunk of its own.
export const STARTUP_STEPS = [
  () => import('../boot/i18n.js'),
  () => import('../boot/axios.js'),
  () => import('../boot/dark.js'),
  () => import('../boot/quasar-lang-pack.js'),
  () => import('../boot/arco-design.js'),
  () => import('../boot/register.js'),
]
