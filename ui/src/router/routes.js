// The page's routes: four pages inside the main layout, and the not-found page without it.
const MainLayout = () => import('../layouts/MainLayout.vue')

const inLayout = (path, page) => ({ path, component: MainLayout, children: [{ path: '', component: page }] })

export const routes = [
  inLayout('/', () => import('../pages/ChatPage.vue')),
  inLayout('/models', () => import('../pages/ModelsPage.vue')),
  inLayout('/prompts', () => import('../pages/PromptsPage.vue')),
  inLayout('/settings', () => import('../pages/SettingsPage.vue')),
  { path: '/:catchAll(.*)*', component: () => import('../pages/ErrorNotFound.vue') },
]
