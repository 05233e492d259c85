import { createApp } from 'vue'
import { createPinia } from 'pinia'
import ViewUIPlus, { Notice } from 'view-ui-plus'
import App from './App.vue'
import MoneyField from './components/MoneyField.vue'
import { makeRouter } from './router.js'
import { createBridge } from './bridge/request.js'
import { api, setBridge } from './bridge/index.js'
import { emitWindowEvent } from './bridge/events.js'
import { createDrain } from './sync/drain.js'
import { postJson } from './http.js'
import { useLoginStore } from './stores/login.js'
import { watchZoom } from './zoom.js'
import './style.css'

function mount(withChannel) {
  const app = createApp(App)
  const pinia = createPinia()
  app.use(pinia)
  app.use(makeRouter())
  app.use(ViewUIPlus)
  // Every amount of money the page takes is typed into this field.
  app.component('MoneyField', MoneyField)
  if (withChannel) {
    const login = useLoginStore(pinia)
    // A statement set aside stays on screen until the cashier closes its notice.
    const notify = (text) => Notice.warning({ title: '数据同步异常', desc: text, duration: 0 })
    createDrain({ call: api, post: postJson, baseUrl: () => login.httpUrl, notify }).start()
  }
  app.mount('#app')
  watchZoom()
}

if (typeof window.qt !== 'undefined' && window.qt.webChannelTransport) {
  // eslint-disable-next-line no-undef
  new QWebChannel(window.qt.webChannelTransport, (channel) => {
    setBridge(createBridge(channel.objects, { emit: emitWindowEvent }))
    mount(true)
    document.body.classList.add('qt-mode')
  })
} else {
  mount(false)
}
