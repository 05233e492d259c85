import { describe, expect, it, vi } from 'vitest'
import { handleSendData, handleTransmit, remoteAllowed } from '../src/relay/transmit.js'
import { buildEntries } from '../src/bridge/entries.js'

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

  it('a method without a bridge entry is not found', async () => {
    const reply = await handleTransmit({ method: 'poolTableNoSuchThings', body: {}, extra: { room: 12 } }, deps())
    expect(reply).toEqual({ data: null, status: 404, message: 'poolTableNoSuchThings请求不存在' })
  })

  it.each([
    'initializeLogins', 'cashierUpdatePwds', 'cashierCreateAdmins', 'initializeClearDatas', 'initializeClearDataByTimes',
    'initializeOpenBrowsers', 'initializeOpenSunLogins', 'stadiumSyncSqlExecs', 'excelOpenExcels',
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

  it.each([
    ['poolTableStopBillings', { id: 12 }, { id: 12 }, true],
    ['poolTableAddAssistants', { id: 1 }, { id: 1, server: 3 }, true],
    ['commodityRefunds', [8, 2, 1], [8, 2, 1, 3], true],
    ['poolTableSelectPoolTables', { status: 0 }, { status: 0 }, false],
  ])('%s runs with the terminal code where needed', async (method, body, sent, refresh) => {
    const d = deps()
    const reply = await handleTransmit({ method, body, extra: { room: '12', deviceType: 'app' } }, d)
    expect(reply.status).toBe(200)
    expect(d.call).toHaveBeenCalledWith(method, sent)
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
