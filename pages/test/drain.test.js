import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import md5 from 'js-md5'
import { createDrain } from '../src/sync/drain.js'

// A native side that records the drain's calls and answers from a script.
function nativeSide({ lists = [] } = {}) {
  const calls = []
  const queue = [...lists]
  const call = vi.fn(async (name, value) => {
    calls.push({ name, value, at: Date.now() })
    if (name === 'stadiumSyncSqlLists')
      return queue.length ? queue.shift() : { status: 400, message: '暂无需要同步的数据', total: 0 }
    return { status: 200, message: '执行成功' }
  })
  return { call, calls, named: (n) => calls.filter((c) => c.name === n) }
}

const batch = (id) => ({ status: 200, message: '查询成功', data: `insert into t values(${id});`, stadium_id: '12', sqlLastId: id })

describe('sync-queue drain', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2024, 0, 1, 8, 0, 0))
  })
  afterEach(() => vi.useRealTimers())

  it('uploads first 30 s after start, then follows the cloud\'s syncTime and syncNum', async () => {
    const native = nativeSide({ lists: [batch(5), batch(9), batch(11)] })
    const post = vi.fn(async () => ({ status: 200, data: { syncTime: 60, syncNum: 200 } }))
    const start = Date.now()
    const drain = createDrain({ call: native.call, post, baseUrl: () => 'http://127.0.0.1:1/' })
    drain.start()

    await vi.advanceTimersByTimeAsync(29999)
    expect(native.named('stadiumSyncSqlLists')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    const lists = native.named('stadiumSyncSqlLists')
    expect(lists).toHaveLength(1)
    expect(lists[0].at - start).toBe(30000)
    expect(lists[0].value).toEqual({ limit: 100 })
    expect(post).toHaveBeenCalledWith('http://127.0.0.1:1/api/single/sync_new_data',
      { querysql: 'insert into t values(5);', stadium_id: '12', sqlHash: md5('insert into t values(5);') }, 60000)
    expect(native.named('stadiumSyncSqlBacks')[0].value).toEqual({ sqlLastId: 5, status: 200 })

    await vi.advanceTimersByTimeAsync(120000)
    const later = native.named('stadiumSyncSqlLists')
    expect(later.length).toBeGreaterThanOrEqual(3)
    expect(later[1].value).toEqual({ limit: 200 })
    expect(later[1].at - later[0].at).toBe(60000)
    expect(later[2].at - later[1].at).toBe(60000)
    drain.stop()
  })

  it.each([
    ['an empty queue', { status: 400, message: '暂无需要同步的数据', total: 0 }, 'qt', '暂无需要同步的数据stadiumSyncSqlLists'],
    ['a batch still in flight', { status: 400, message: '上次同步还未返回', limit: 100 }, 'qt', '上次同步还未返回stadiumSyncSqlLists'],
    ['a reply without data', { status: 200, message: '查询成功', data: '' }, 'qt', '查询成功stadiumSyncSqlLists'],
  ])('%s ends with stadiumSyncSqlBacks {sqlLastId 0, status 400}', async (_, reply, type, error) => {
    const native = nativeSide({ lists: [reply] })
    const post = vi.fn()
    const drain = createDrain({ call: native.call, post, baseUrl: () => 'http://127.0.0.1:1/' })
    drain.start()
    await vi.advanceTimersByTimeAsync(30000)
    expect(post).not.toHaveBeenCalled()
    expect(native.named('stadiumSyncSqlLogs').map((c) => c.value)).toContainEqual({ type, error })
    expect(native.named('stadiumSyncSqlBacks').map((c) => c.value)).toEqual([{ sqlLastId: 0, status: 400 }])
    drain.stop()
  })

  it.each([
    ['a refused upload', async () => ({ status: 500, msg: 'boom' }), 'php', JSON.stringify({ status: 500, msg: 'boom' }), 500],
    ['a thrown upload', async () => { throw new Error('net down') }, 'qt', `${JSON.stringify('net down')} catch`, 400],
  ])('%s is logged and acknowledged with the cloud status', async (_, post, type, error, status) => {
    const native = nativeSide({ lists: [batch(7)] })
    const drain = createDrain({ call: native.call, post, baseUrl: () => 'http://127.0.0.1:1/' })
    drain.start()
    await vi.advanceTimersByTimeAsync(30000)
    expect(native.named('stadiumSyncSqlLogs').map((c) => c.value)).toContainEqual({ type, error })
    expect(native.named('stadiumSyncSqlBacks').map((c) => c.value)).toEqual([{ sqlLastId: 7, status }])
    // the drain goes on
    await vi.advanceTimersByTimeAsync(30000)
    expect(native.named('stadiumSyncSqlLists')).toHaveLength(2)
    drain.stop()
  })

  it('pings on cycles 7, 13 and 19 only', async () => {
    const native = nativeSide()
    const drain = createDrain({ call: native.call, post: vi.fn(), baseUrl: () => 'http://127.0.0.1:1/' })
    drain.start()
    const pingCycles = []
    for (let cycle = 1; cycle <= 20; ++cycle) {
      const before = native.named('stadiumSyncSqlLogs').filter((c) => c.value.type === 'ping').length
      await vi.advanceTimersByTimeAsync(30000)
      const after = native.named('stadiumSyncSqlLogs').filter((c) => c.value.type === 'ping')
      if (after.length > before)
        pingCycles.push(cycle)
    }
    expect(pingCycles).toEqual([7, 13, 19])
    expect(native.named('stadiumSyncSqlLogs').find((c) => c.value.type === 'ping').value.error)
      .toMatch(/^2024-01-01 08:\d\d:\d\d$/)
    drain.stop()
  })

  it('a failed acknowledgement is logged', async () => {
    const native = nativeSide({ lists: [batch(3)] })
    native.call.mockImplementation(async (name, value) => {
      native.calls.push({ name, value })
      if (name === 'stadiumSyncSqlLists')
        return batch(3)
      if (name === 'stadiumSyncSqlBacks')
        return { status: 400, message: '执行失败' }
      return { status: 200 }
    })
    const drain = createDrain({ call: native.call, post: async () => ({ status: 200, data: {} }), baseUrl: () => 'http://x/' })
    drain.start()
    await vi.advanceTimersByTimeAsync(30000)
    expect(native.named('stadiumSyncSqlLogs').map((c) => c.value)).toContainEqual({ type: 'qt', error: '执行失败stadiumSyncSqlBacks' })
    // a cloud reply without figures keeps 30 s and 100
    expect(drain.state.interval).toBe(30)
    expect(drain.state.batch).toBe(100)
    drain.stop()
  })

  // The replies exactly as Stadium::syncSqlList / syncSqlBack give them: the batch is one JSON
  // text of statements, the venue id a text, the last queue id a number.
  it('drives the native replies as they are shaped', async () => {
    const statements = ['insert into mirt_sync_stadium(id) values(3)', "update admin set name = 'a' where id = 1"]
    const data = JSON.stringify(statements)
    const native = nativeSide()
    native.call.mockImplementation(async (name, value) => {
      native.calls.push({ name, value })
      if (name === 'stadiumSyncSqlLists')
        return native.calls.filter((c) => c.name === name).length === 1
          ? { message: '查询成功', status: 200, data, stadium_id: '1008', sqlLastId: 42, sqlIds: [41, 42], queueKey: 'k-1', total: 2 }
          : { message: '暂无需要同步的数据', status: 400, total: 0 }
      if (name === 'stadiumSyncSqlBacks')
        return value.status === 200 ? { message: '执行成功', status: 200 } : { message: '执行失败', status: 400 }
      return { message: '执行成功', status: 200 }
    })
    // The cloud's answer to an upload, as the stand-in cloud gives it.
    const post = vi.fn(async () => ({ status: 200, msg: '同步成功', data: { syncTime: 30, syncNum: 100 } }))
    const drain = createDrain({ call: native.call, post, baseUrl: () => 'http://127.0.0.1:1/' })
    drain.start()
    await vi.advanceTimersByTimeAsync(30000)
    expect(post).toHaveBeenCalledWith('http://127.0.0.1:1/api/single/sync_new_data',
      { querysql: data, stadium_id: '1008', sqlHash: md5(data), sqlIds: [41, 42], queueKey: 'k-1' }, 60000)
    expect(native.named('stadiumSyncSqlBacks').map((c) => c.value)).toEqual([{ sqlLastId: 42, status: 200 }])
    expect(native.named('stadiumSyncSqlLogs')).toHaveLength(0)

    // The empty queue next: acknowledged with 0 and 400, which the native side answers 执行失败.
    await vi.advanceTimersByTimeAsync(30000)
    expect(native.named('stadiumSyncSqlBacks').map((c) => c.value)).toEqual([
      { sqlLastId: 42, status: 200 }, { sqlLastId: 0, status: 400 }])
    expect(native.named('stadiumSyncSqlLogs').map((c) => c.value)).toEqual([
      { type: 'qt', error: '暂无需要同步的数据stadiumSyncSqlLists' },
      { type: 'qt', error: '执行失败stadiumSyncSqlBacks' }])
    drain.stop()
  })

  // A refusal that names a statement goes back with the report, so that the native side can count
  // it; the notice it answers once the statement is set aside is shown, and the drain goes on.
  it('reports the statement the cloud refused and shows the notice it answers', async () => {
    const native = nativeSide()
    native.call.mockImplementation(async (name, value) => {
      native.calls.push({ name, value })
      if (name === 'stadiumSyncSqlLists')
        return batch(8)
      if (name === 'stadiumSyncSqlBacks')
        return native.calls.filter((c) => c.name === name).length === 2
          ? { status: 400, message: '执行失败', notice: '云端拒绝了mirt_sync_coach的一条数据，已记录并跳过，其余数据继续同步' }
          : { status: 400, message: '执行失败' }
      return { status: 200 }
    })
    const refusal = { status: 400, msg: "Unknown column 'x'", errorSql: 'insert into t values(8);' }
    const post = vi.fn(async () => refusal)
    const notify = vi.fn()
    const drain = createDrain({ call: native.call, post, baseUrl: () => 'http://127.0.0.1:1/', notify })
    drain.start()
    await vi.advanceTimersByTimeAsync(30000)
    expect(native.named('stadiumSyncSqlBacks').map((c) => c.value)).toEqual([
      { sqlLastId: 8, status: 400, errorSql: 'insert into t values(8);', msg: "Unknown column 'x'" }])
    expect(notify).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(30000)
    expect(notify).toHaveBeenCalledTimes(1)
    expect(notify).toHaveBeenCalledWith('云端拒绝了mirt_sync_coach的一条数据，已记录并跳过，其余数据继续同步')
    await vi.advanceTimersByTimeAsync(30000)
    expect(native.named('stadiumSyncSqlBacks')).toHaveLength(3)
    drain.stop()
  })
})
