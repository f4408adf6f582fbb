// The router: hash history with the base "/", every navigation starting at the top left.
import { createRouter, createWebHashHistory } from 'vue-router'
import { routes } from './routes.js'

export function createPageRouter() {
  return createRouter({
    history: createWebHashHistory('/'),
    routes,
    scrollBehavior: () => ({ left: 0, top: 0 }),
  })
}
