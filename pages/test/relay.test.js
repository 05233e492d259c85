import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { handleSendData, handleTransmit, remoteAllowed } from '../src/relay/transmit.js'
import { buildEntries } from '../src/bridge/entries.js'
import { createRelayBroadcast } from '../src/relay/broadcast.js'

const entries = buildEntries()

function deps(overrides = {}) {
  return {
    venueId: () => '12',
    has: (name) => entries.has(name),
    call: vi.fn(async (name, body) => ({ status: 200, message: 'ok', echo: body })),
    announce: vi.fn(),
    refreshBoard: vi.fn(),
    leaveFeeChanged: vi.fn(),
    ...overrides,
  }
}

describe('relay requests', () => {
  it('a request for another room names that room', async () => {
    const d = deps()
    const reply = await handleTransmit({ method: 'poolTableStopBillings', body: {}, extra: { room: '99' } }, d)
    expect(reply).toEqual({ data: null, status: 401, message: '房间99未匹配' })
    expect(d.call).not.toHaveBeenCalled()
  })

  it('the cloud\'s pushed statements have no page entry at all', () => {
    expect(entries.has('stadiumSyncSqlExecs')).toBe(false)
  })

  it('a method without a bridge entry is not found', async () => {
    const reply = await handleTransmit({ method: 'poolTableNoSuchThings', body: {}, extra: { room: 12 } }, deps())
    expect(reply).toEqual({ data: null, status: 404, message: 'poolTableNoSuchThings请求不存在' })
  })

  it.each([
    'cashierUpdatePwds', 'cashierCreateAdmins', 'initializeClearDatas', 'initializeClearDataByTimes',
    'initializeOpenBrowsers', 'initializeOpenSunLogins', 'excelOpenExcels',
    'stadiumRenewSyncSqliteDataDeleteOnlineDatas', 'initializeReturnAllDBs', 'initializeUpdownloadDBs',
    'stadiumMakeOverConfirms', 'stadiumSyncSqlLists',
  ])('%s is refused to a remote terminal', async (method) => {
    expect(entries.has(method)).toBe(true)
    const d = deps()
    const reply = await handleTransmit({ method, body: {}, extra: { room: '12' } }, d)
    expect(reply.status).toBe(403)
    expect(reply.message).toMatch(/不允许远程调用$/)
    expect(d.call).not.toHaveBeenCalled()
  })

  // Through the native relay as the sending terminal, with the data the websocket would carry.
  it.each([
    ['poolTableStopBillings', { id: 12 }, 'poolTable,stopBillings', { id: 12 }, true],
    ['poolTableAddAssistants', { id: 1 }, 'poolTable,addAssistants', { id: 1, server: 3 }, true],
    ['commodityRefunds', [8, 2, 1], 'commodity,refunds', { 0: 8, 1: 2, 2: 1, 3: 3 }, true],
    ['poolTableSelectPoolTables', { status: 0 }, 'poolTable,selectPoolTables', { status: 0 }, false],
    ['commodityListAreas', '', 'commodity,listAreas', { 0: '' }, false],
    ['serialportswitchlights', { id: 3, type: 1 }, 'serialPort,switchLights', { id: 3, type: 1, server: 3 }, false],
  ])('%s runs as the terminal that sent it', async (method, body, command, data, refresh) => {
    const extra = { room: '12', deviceType: 'app', id: 'dev-1' }
    const d = deps({ has: () => true })
    const reply = await handleTransmit({ method, body, extra }, d)
    expect(reply.status).toBe(200)
    expect(d.call).toHaveBeenCalledTimes(1)
    expect(d.call).toHaveBeenCalledWith('poolTableSyncDatas', { method: command, body: data, extra })
    expect(d.announce).toHaveBeenCalledWith(method, reply)
    expect(d.refreshBoard).toHaveBeenCalledTimes(refresh ? 1 : 0)
  })

  it('the allowed set comes from the remote-command tables', () => {
    expect(remoteAllowed('serialPortSwitchLights')).toBe(true)
    expect(remoteAllowed('serialportswitchlights')).toBe(true)
    expect(remoteAllowed('initializeExecuteSqls')).toBe(false)
  })
})

describe('sendData', () => {
  it.each([
    ['passes the request on', { channel: 'stadium', signal: 'messageExchanges', data: {} },
      async () => ({ status: 200, signal: 'messageExchanges' }), 200, 1],
    ['refuses a forbidden command', { channel: 'initialize', signal: 'executeSql', data: { sql: 'drop table a' } },
      null, 403, 0],
    ['answers 405 on an exception', { channel: 'stadium', signal: 'messageExchanges' },
      async () => { throw new Error('x') }, 405, 0],
    ['refuses a request without a channel', { signal: 'executeSql', data: { sql: 'drop table a' } }, null, 400, 0],
    ['refuses a request without a signal', { channel: 'initialize', data: {} }, null, 400, 0],
    ['refuses an empty request', null, null, 400, 0],
    ['passes on a request that names its method', { method: 'poolTable,selectPoolTableCloud', body: {}, extra: {} },
      null, 200, 0],
    ['refuses a forbidden method', { method: 'initialize,executeSql', body: { sql: 'drop table a' } }, null, 403, 0],
  ])('%s', async (_, request, impl, status, leaveFee) => {
    const d = deps(impl ? { call: vi.fn(impl) } : {})
    const reply = await handleSendData(request, d)
    expect(reply.status).toBe(status)
    expect(d.leaveFeeChanged).toHaveBeenCalledTimes(leaveFee)
    if (status === 405)
      expect(reply).toEqual({ data: null, status: 405, message: '请求异常' })
    if (status === 400 || status === 403)
      expect(d.call).not.toHaveBeenCalled()
    // The native relay dispatches "method".
    if (status === 200)
      expect(d.call.mock.calls[0][1].method).toBe(request.method || `${request.channel},${request.signal}`)
  })
})

describe('lists sent to the relay', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  const lists = { status: 200, data: { 0: { id: 3, name: '饮料' } } }
  const areaOnly = { status: 200, data: { 0: { id: 4, name: '二楼饮料' } } }

  // operation, its reply, quiet time, the re-read, what goes out at once
  it.each([
    ['commodityCommodityLists', lists, 2000, ['commodityCommodityLists', { area_id: '0', name: '', type: 0 }], []],
    ['commodityListTypes', areaOnly, 3000, ['commodityListTypes', { area_id: 0 }], [['commodityListType', areaOnly]]],
    ['commodityListAreas', areaOnly, 3000, ['commodityListAreas', ''], [['commodityListArea', areaOnly]]],
    ['chargeAssistantLists', areaOnly, 1000, ['chargeAssistantLists', { type: 0 }], []],
  ])('%s', async (name, reply, quiet, read, atOnce) => {
    let current = lists
    const call = vi.fn(async () => current)
    const dispatch = vi.fn(async () => null)
    const b = createRelayBroadcast({ call, dispatch, arrangeType: () => 0 })
    expect(entries.has(name)).toBe(true)

    b.onReply(name, reply)
    await vi.advanceTimersByTimeAsync(0)
    expect(dispatch.mock.calls).toEqual(atOnce)
    // Replies in a row wait for one quiet time, then one re-read.
    await vi.advanceTimersByTimeAsync(quiet - 1)
    b.onReply(name, reply)
    await vi.advanceTimersByTimeAsync(quiet - 1)
    expect(call).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(call.mock.calls).toEqual([read])
    expect(dispatch.mock.calls).toEqual([...atOnce, [name, lists]])

    // The same list is not sent again under either name; a changed one is; a failure never goes.
    b.onReply(name, reply)
    await vi.advanceTimersByTimeAsync(quiet)
    expect(dispatch).toHaveBeenCalledTimes(atOnce.length + 1)
    current = { status: 200, data: {} }
    b.onReply(name, { status: 400, message: '查询失败' })
    await vi.advanceTimersByTimeAsync(quiet)
    expect(dispatch.mock.calls.slice(-1)).toEqual([[name, current]])
    expect(dispatch).toHaveBeenCalledTimes(atOnce.length + 2)
    current = { status: 400, message: '查询失败' }
    b.onReply(name, lists)
    await vi.advanceTimersByTimeAsync(quiet)
    expect(dispatch).toHaveBeenCalledTimes(atOnce.length * 2 + 2)
    b.stop()
  })
})

describe('replies and notices sent to the relay as they are', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it.each(['cashierStadiumLists', 'chargeAssistantLevelLists', 'poolTablePoolTableTypeLists'])(
    '%s goes out at once, once per change, never re-read', async (name) => {
      const call = vi.fn(async () => ({ status: 200 }))
      const dispatch = vi.fn(async () => null)
      const b = createRelayBroadcast({ call, dispatch, arrangeType: () => 0 })
      expect(entries.has(name)).toBe(true)
      const first = { status: 200, data: { 0: { id: 1, name: '初级' } } }
      const second = { status: 200, data: { 0: { id: 1, name: '高级' } } }

      b.onReply(name, first)
      await vi.advanceTimersByTimeAsync(0)
      expect(dispatch.mock.calls).toEqual([[name, first]])
      b.onReply(name, first)
      b.onReply(name, { status: 400, message: '查询失败' })
      await vi.advanceTimersByTimeAsync(0)
      b.onReply(name, second)
      await vi.advanceTimersByTimeAsync(10000)
      expect(dispatch.mock.calls).toEqual([[name, first], [name, second]])
      expect(call).not.toHaveBeenCalled()
      b.stop()
    })

  it('a venue settings change is announced after 500 ms, every time, never after a refusal', async () => {
    const call = vi.fn()
    const dispatch = vi.fn(async () => null)
    const b = createRelayBroadcast({ call, dispatch, arrangeType: () => 0 })
    const name = 'stadiumUpdataStadiumSetings'
    expect(entries.has(name)).toBe(true)
    const saved = { status: 200, message: '修改成功' }

    b.onReply(name, saved)
    await vi.advanceTimersByTimeAsync(300)
    b.onReply(name, saved)
    await vi.advanceTimersByTimeAsync(499)
    expect(dispatch).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(dispatch.mock.calls).toEqual([[name, { data: {} }]])
    // The same notice again: it is no list, so it is not held back.
    b.onReply(name, saved)
    await vi.advanceTimersByTimeAsync(500)
    expect(dispatch).toHaveBeenCalledTimes(2)
    b.onReply(name, { status: 400, message: '修改失败' })
    await vi.advanceTimersByTimeAsync(1000)
    expect(dispatch).toHaveBeenCalledTimes(2)
    expect(call).not.toHaveBeenCalled()
    b.stop()
  })
})
