import { createRouter, createWebHashHistory } from 'vue-router'
import { Message } from 'view-ui-plus'
import { screenAllowed, screenRefusal } from './permission.js'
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
          // The release note: no permission of its own, reached from the overview.
          { path: '/article', name: 'article', component: () => import('./views/ArticleView.vue') },
          ...Object.entries(SCREENS).map(([url, component]) => ({ path: `/${url}`, name: url, component })),
        ],
      },
      { path: '/:rest(.*)*', redirect: '/login' },
    ],
  })
  router.beforeEach((to) => {
    const login = useLoginStore()
    if (to.name !== 'login' && !login.loggedIn)
      return { name: 'login' }
    // A screen the login does not hold is not reached by its address either.
    if (SCREENS[to.name] && !screenAllowed(login.permission, to.name, login.administrator)) {
      Message.warning(screenRefusal(login.permission, to.name))
      return { name: 'home' }
    }
    return true
  })
  return router
}
