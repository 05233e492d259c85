import md5 from 'js-md5'

function hasData(data) {
  if (data === undefined || data === null)
    return false
  if (typeof data === 'string' || Array.isArray(data))
    return data.length > 0
  if (typeof data === 'object')
    return Object.keys(data).length > 0
  return true
}

function dateText(d) {
  const p = (n) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`
}

// Uploads the local queue of cloud statements in batches. One cycle at a time: a 10 s one-shot
// timer starts a cycle and the cycle re-arms it when it ends. Failures are reported to the native
// log and never stop the drain. A statement the cloud refuses by name goes back with the report;
// the native side counts it and, once it sets it aside, answers the cashier's notice.
//   call(name, value) -> Promise<reply>      bridge entries
//   post(url, body, timeoutMs) -> Promise<reply>   the cloud upload
//   baseUrl() -> the cloud's base address ending in "/", or "" while unknown
//   notify(text) -> shows the cashier a notice
export function createDrain({ call, post, baseUrl, now = () => new Date(), notify = () => {} }) {
  const state = { interval: 30, batch: 100, cycle: 0 }
  let timer = null
  let running = false

  const log = (type, error) => call('stadiumSyncSqlLogs', { type, error }, { silent: true })
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

  async function upload() {
    let list = null
    let cloud = null
    try {
      list = await call('stadiumSyncSqlLists', { limit: state.batch }, { silent: true })
      if (list && list.status === 200 && hasData(list.data)) {
        const text = typeof list.data === 'string' ? list.data : JSON.stringify(list.data)
        // The queue ids and the queue's key let the cloud run a batch sent twice only once.
        const body = { querysql: list.data, stadium_id: list.stadium_id, sqlHash: md5(text) }
        if (Array.isArray(list.sqlIds) && list.queueKey) {
          body.sqlIds = list.sqlIds
          body.queueKey = list.queueKey
        }
        cloud = await post(`${baseUrl()}api/single/sync_new_data`, body, 60000)
        if (cloud && cloud.status === 200) {
          // A reply without usable figures keeps the current ones.
          const syncTime = Number(cloud.data && cloud.data.syncTime)
          const syncNum = Number(cloud.data && cloud.data.syncNum)
          if (Number.isFinite(syncTime) && syncTime > 0)
            state.interval = syncTime
          if (Number.isFinite(syncNum) && syncNum > 0)
            state.batch = syncNum
        } else {
          await log('php', JSON.stringify(cloud))
        }
      } else {
        await log('qt', `${list ? list.message : ''}stadiumSyncSqlLists`)
      }
    } catch (e) {
      await log('qt', `${JSON.stringify(e instanceof Error ? e.message : e)} catch`)
    }
    const report = {
      sqlLastId: (list && list.sqlLastId) || 0,
      status: cloud && typeof cloud.status === 'number' ? cloud.status : 400,
    }
    if (cloud && cloud.status !== 200 && typeof cloud.errorSql === 'string' && cloud.errorSql) {
      report.errorSql = cloud.errorSql
      report.msg = typeof cloud.msg === 'string' ? cloud.msg : ''
    }
    const back = await call('stadiumSyncSqlBacks', report, { silent: true })
    if (back && back.notice)
      notify(back.notice)
    if (!back || back.status !== 200)
      await log('qt', `${back ? back.message : ''}stadiumSyncSqlBacks`)
  }

  async function cycle() {
    state.cycle += 1
    try {
      if (state.cycle >= 7 && (state.cycle - 7) % 6 === 0)
        await log('ping', dateText(now()))
      if (state.interval > 10)
        await wait((state.interval - 10) * 1000)
      // Without a known cloud address there is nowhere to upload; the queue waits.
      if (baseUrl())
        await upload()
    } catch (e) {
      // a failing log call must not end the drain
    } finally {
      if (running)
        arm()
    }
  }

  function arm() {
    timer = setTimeout(cycle, 10000)
  }

  return {
    start() {
      if (running)
        return
      running = true
      arm()
    },
    stop() {
      running = false
      clearTimeout(timer)
    },
    state,
  }
}
