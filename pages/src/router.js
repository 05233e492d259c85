import { createRouter, createWebHashHistory } from 'vue-router'
import { SCREENS } from './screens.js'
import { useLoginStore } from './stores/login.js'

export function makeRouter() {
  const router = createRouter({
    history: createWebHashHistory(),
    routes: [
      { path: '/', redirect: '/login' },
      { path: '/login', name: 'login', component: () => import('./views/LoginView.vue') },
      {
        path: '/home',
        component: () => import('./views/FrameView.vue'),
        children: [
          { path: '', name: 'home', component: () => import('./views/WelcomeView.vue') },
          ...Object.entries(SCREENS).map(([url, component]) => ({ path: `/${url}`, name: url, component })),
        ],
      },
      { path: '/:rest(.*)*', redirect: '/login' },
    ],
  })
  router.beforeEach((to) => {
    if (to.name !== 'login' && !useLoginStore().loggedIn)
      return { name: 'login' }
    return true
  })
  return router
}
