// The page's entry: creates the application with the component framework and the router,
// runs the start-up steps, then installs the router and mounts the application on "#q-app".
import { createApp } from 'vue'
import { Dark, Dialog, Loading, Notify, Platform, Quasar } from 'quasar'
import '@quasar/extras/roboto-font/roboto-font.css'
import '@quasar/extras/material-icons/material-icons.css'
import 'quasar/dist/quasar.prod.css'
import './css/app.css'
import App from './App.vue'
import { installDragRegion } from './bridge/dragRegion.js'
import { createPageRouter } from './router/index.js'
import { runStartup } from './startup/runStartup.js'
import { STARTUP_STEPS } from './startup/steps.js'

const app = createApp(App)
app.use(Quasar, { config: { dark: 'auto' }, plugins: { Notify, Dialog, Loading, Dark } })
const router = createPageRouter()
installDragRegion(document, { isMac: Platform.is.mac === true })

runStartup(STARTUP_STEPS, { app, router }).then((started) => {
  if (!started) return
  app.use(router)
  app.mount('#q-app')
})
