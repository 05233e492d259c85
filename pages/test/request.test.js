import { describe, expect, it, vi } from 'vitest'
import { createBridge } from '../src/bridge/request.js'
import { buildEntries } from '../src/bridge/entries.js'
import { PUSH_ENTRIES } from '../src/bridge/operations.js'

// A channel object as QWebChannel presents it: functions, and signals with connect().
function channelObject(replies) {
  const object = {}
  for (const [fn, reply] of Object.entries(replies)) {
    const signal = fn.slice(0, -1)
    const handlers = []
    object[signal] = { connect: (h) => handlers.push(h), fire: (v) => handlers.forEach((h) => h(v)) }
    object[fn] = vi.fn((...args) => setTimeout(() => object[signal].fire(reply(...args)), 0))
  }
  return object
}

describe('request layer', () => {
  it('the table covers every channel the page uses, the lights and the nine pushes', () => {
    const entries = buildEntries()
    expect(entries.get('stadiumSyncSqlLists')).toMatchObject({ channel: 'stadium', fn: 'syncSqlLists', signal: 'syncSqlList' })
    expect(entries.get('initializeReturnZKFingerss')).toMatchObject({ signal: 'returnZKFingers', push: true })
    expect(entries.has('serialPortSwitchAloneLights')).toBe(true)
    expect(entries.has('cashierStadiumLists')).toBe(true)
    expect(PUSH_ENTRIES.every((p) => entries.get(p) && entries.get(p).push)).toBe(true)
  })

  it.each([
    ['one value', { a: 1 }, [{ a: 1 }]],
    ['an array spread into arguments', ['admin', 'pw', 1], ['admin', 'pw', 1]],
    ['no value', undefined, []],
  ])('passes %s', async (_, value, args) => {
    const initialize = channelObject({ logins: () => ({ status: 200, message: '登录成功' }) })
    const bridge = createBridge({ initialize })
    const reply = await bridge.call('initializeLogins', value)
    expect(reply.status).toBe(200)
    expect(initialize.logins).toHaveBeenCalledWith(...args)
  })

  it.each([
    ['a shorter call padded with null', [{ day: 1 }], [{ day: 1 }, null]],
    ['one value padded', { day: 1 }, [{ day: 1 }, null]],
    ['a full call kept', [{ day: 1 }, 0], [{ day: 1 }, 0]],
    ['no value padded', undefined, [null, null]],
  ])('a function of overloads of several lengths: %s', async (_, value, args) => {
    const statement = channelObject({ assistantViewAllStatements: () => ({ status: 200 }) })
    statement.requestArities = '{"assistantViewAllStatements": 2}'
    const bridge = createBridge({ statement })
    expect((await bridge.call('statementAssistantViewAllStatements', value)).status).toBe(200)
    expect(statement.assistantViewAllStatements).toHaveBeenCalledWith(...args)
  })

  it('a failure resolves with the reply; an entry not landed answers not open', async () => {
    const stadium = channelObject({ syncSqlLists: () => ({ status: 400, message: '暂无需要同步的数据' }) })
    const bridge = createBridge({ stadium })
    expect(await bridge.call('stadiumSyncSqlLists', {})).toEqual({ status: 400, message: '暂无需要同步的数据' })
    expect(await bridge.call('stadiumSyncSqlBacks', {})).toEqual({ status: 400, message: 'stadiumSyncSqlBacks功能暂未开放' })
    expect((await bridge.call('nothing', {})).status).toBe(404)
  })

  it('a smart-screen success is announced, not taken as the answer; pushes are announced', async () => {
    const emit = vi.fn()
    const poolTable = channelObject({ selectPoolTables: () => ({ status: 200, mine: true }) })
    const initialize = channelObject({ mespops: () => null })
    const bridge = createBridge({ poolTable, initialize }, { emit })
    expect(initialize.mespops).toHaveBeenCalled() // listening on the push
    const pending = bridge.call('poolTableSelectPoolTables', {})
    poolTable.selectPoolTable.fire({ status: 200, server: 4 })
    expect(emit).toHaveBeenCalledWith('onSlotChannel', { name: 'poolTableSelectPoolTables', data: { status: 200, server: 4 } })
    expect(await pending).toEqual({ status: 200, mine: true })
    expect(emit).toHaveBeenCalledWith('broadcast', expect.objectContaining({ name: 'poolTableSelectPoolTables' }))
    initialize.mespop.fire({ pop: 1, mestotal: 3 })
    expect(emit).toHaveBeenCalledWith('onSlotChannel', { name: 'initializeMespops', data: { pop: 1, mestotal: 3 } })
  })

  const board = { status: 200, message: '查询成功', server: 4, data: [{ id: 3, number: '3', name: '台球"3"' }] }
  it.each([
    ['as its text, a call waiting', JSON.stringify(board), true],
    ['as its text, no call waiting', JSON.stringify(board), false],
    ['as an object, a call waiting', board, true],
  ])('a pushed table board %s is announced as the board object', async (_, pushed, waiting) => {
    const emit = vi.fn()
    const poolTable = channelObject({ selectPoolTables: () => ({ status: 200, data: [] }) })
    const bridge = createBridge({ poolTable }, { emit })
    const pending = waiting ? bridge.call('poolTableSelectPoolTables', {}) : null
    poolTable.selectPoolTable.fire(pushed)
    expect(emit).toHaveBeenCalledWith('onSlotChannel', { name: 'poolTableSelectPoolTables', data: board })
    if (pending)
      expect(await pending).toEqual({ status: 200, data: [] })
  })

  // A long board comes as "<k>/<n>:<part>" pieces, each crossing the channel on its own.
  const piecesOf = (text, n) => {
    const size = Math.ceil(text.length / n)
    return Array.from({ length: n }, (_, i) => `${i + 1}/${n}:${text.slice(i * size, (i + 1) * size)}`)
  }
  const other = { ...board, data: [{ id: 4, number: '4', name: '台球4' }] }
  it.each([
    ['three pieces', () => piecesOf(JSON.stringify(board), 3), [board]],
    ['one piece', () => piecesOf(JSON.stringify(board), 1), [board]],
    ['a newer board starting before the last piece', () => [...piecesOf(JSON.stringify(other), 3).slice(0, 2),
      ...piecesOf(JSON.stringify(board), 3)], [board]],
    ['a piece missing, then a whole board', () => {
      const lost = piecesOf(JSON.stringify(other), 3)
      return [lost[0], lost[2], ...piecesOf(JSON.stringify(board), 2)]
    }, [board]],
    ['two boards one after the other', () => [...piecesOf(JSON.stringify(other), 2),
      ...piecesOf(JSON.stringify(board), 4)], [other, board]],
  ])('a board in pieces (%s) is announced once it is whole, never as a call\'s answer', async (_, sent, announced) => {
    const emit = vi.fn()
    const poolTable = channelObject({ selectPoolTables: () => ({ status: 200, data: [] }) })
    const bridge = createBridge({ poolTable }, { emit })
    let answered = null
    bridge.call('poolTableSelectPoolTables', {}).then((r) => { answered = r })
    // The page's call is answered after the pieces: every piece went past it.
    const pieces = sent()
    const answer = poolTable.selectPoolTable.fire
    pieces.forEach((p) => answer(p))
    const boards = emit.mock.calls.filter(([type, e]) => type === 'onSlotChannel' && e.name === 'poolTableSelectPoolTables')
    expect(boards.map(([, e]) => e.data)).toEqual(announced)
    await Promise.resolve()
    expect(answered).toBe(null)
  })

  it('a pushed board\'s text is read back only when a listener reads it, and once', () => {
    const emit = vi.fn()
    const poolTable = channelObject({ selectPoolTables: () => ({ status: 200, data: [] }) })
    createBridge({ poolTable }, { emit })
    const parse = vi.spyOn(JSON, 'parse')
    piecesOf(JSON.stringify(board), 3).forEach((p) => poolTable.selectPoolTable.fire(p))
    const [[type, slot]] = emit.mock.calls
    expect([type, slot.name]).toEqual(['onSlotChannel', 'poolTableSelectPoolTables'])
    expect(parse).not.toHaveBeenCalled()
    expect(slot.data).toEqual(board)
    expect(slot.data).toBe(slot.data)
    expect(parse).toHaveBeenCalledTimes(1)
    parse.mockRestore()
  })

  it('only the table board is read back from text: another signal\'s text stays text', () => {
    const emit = vi.fn()
    const initialize = channelObject({ returnZKFingerss: () => null })
    createBridge({ initialize }, { emit })
    initialize.returnZKFingers.fire('{"finger":1}')
    expect(emit).toHaveBeenCalledWith('onSlotChannel', { name: 'initializeReturnZKFingerss', data: '{"finger":1}' })
  })

  it('a relayed request answered later gets its own reply; the calls after it are answered meanwhile', async () => {
    const handlers = []
    const poolTable = {
      syncData: { connect: (h) => handlers.push(h) },
      syncDatas: vi.fn(),
    }
    const fire = (v) => handlers.forEach((h) => h(v))
    const bridge = createBridge({ poolTable })
    const login = bridge.call('poolTableSyncDatas', { method: 'initialize,logins' })
    const board = bridge.call('poolTableSyncDatas', { method: 'poolTable,selectPoolTableCloud' })
    fire({ answerLater: 7 })
    fire({ status: 200, signal: 'selectPoolTableCloud' })
    expect((await board).signal).toBe('selectPoolTableCloud')
    fire({ status: 200, signal: 'logins', answerOf: 7 })
    expect(await login).toEqual({ status: 200, signal: 'logins' })
  })

  // A channel object as the program's are: a function takes the request's number after its
  // arguments, and its signal carries the number beside the reply.
  function numberedRelay(positions = '{"syncDatas": 1}') {
    const handlers = []
    const poolTable = { syncData: { connect: (h) => handlers.push(h) }, syncDatas: vi.fn(), requestNumbers: positions }
    const fire = (reply, number) => handlers.forEach((h) => h(reply, number))
    const numberOf = (i) => poolTable.syncDatas.mock.calls[i][poolTable.syncDatas.mock.calls[i].length - 1]
    return { poolTable, fire, numberOf }
  }

  it.each([
    ['in order', [0, 1]],
    ['the later call first', [1, 0]],
  ])('replies are paired by their number, whatever order they come in (%s)', async (_, order) => {
    const { poolTable, fire, numberOf } = numberedRelay()
    const bridge = createBridge({ poolTable })
    const calls = [
      bridge.call('poolTableSyncDatas', { method: 'orders,payTheBills' }),
      bridge.call('poolTableSyncDatas', { method: 'poolTable,selectPoolTables' }),
    ]
    const signals = ['payTheBills', 'selectPoolTables']
    expect(numberOf(0)).not.toBe(numberOf(1))
    expect(poolTable.syncDatas.mock.calls[0]).toEqual([{ method: 'orders,payTheBills' }, numberOf(0)])
    order.forEach((i) => fire({ status: 200, signal: signals[i] }, numberOf(i)))
    expect((await calls[0]).signal).toBe('payTheBills')
    expect((await calls[1]).signal).toBe('selectPoolTables')
  })

  it('a numbered call answered later gets its own reply; replies of no call or another number are announced', async () => {
    const emit = vi.fn()
    const { poolTable, fire, numberOf } = numberedRelay()
    const bridge = createBridge({ poolTable }, { emit })
    let paid = null
    bridge.call('poolTableSyncDatas', { method: 'orders,payTheBills' }).then((r) => { paid = r })
    const board = bridge.call('poolTableSyncDatas', { method: 'poolTable,selectPoolTables' })
    fire({ answerLater: 3 }, numberOf(0))
    // Neither a reply without a number (another terminal's, a push) nor one of a number not asked
    // for is taken as an answer.
    fire({ status: 200, signal: 'stranger' }, null)
    fire({ status: 200, signal: 'other client' }, 999)
    fire({ status: 200, signal: 'selectPoolTables' }, numberOf(1))
    expect((await board).signal).toBe('selectPoolTables')
    await Promise.resolve()
    expect(paid).toBe(null)
    expect(emit).toHaveBeenCalledWith('onSlotChannel', { name: 'poolTableSyncDatas', data: { status: 200, signal: 'stranger' } })
    expect(emit).toHaveBeenCalledWith('onSlotChannel', { name: 'poolTableSyncDatas', data: { status: 200, signal: 'other client' } })
    fire({ status: 400, message: '支付服务未响应，请稍后查询', answerOf: 3 }, null)
    await Promise.resolve()
    expect(paid).toEqual({ status: 400, message: '支付服务未响应，请稍后查询' })
  })

  // The view's functions written by hand (goods, areas, lights …) take the number as the derived
  // ones do: a reply that comes late, while another call of the same function was answered, still
  // reaches its own call.
  it('two calls of a hand-written function answered out of order each get their own reply', async () => {
    const handlers = { commodityList: [], listArea: [] }
    const commodity = {
      requestNumbers: '{"commodityLists": 1, "listAreas": 1}',
      commodityList: { connect: (h) => handlers.commodityList.push(h) },
      listArea: { connect: (h) => handlers.listArea.push(h) },
      commodityLists: vi.fn(),
      listAreas: vi.fn(),
    }
    const fire = (signal, reply, number) => handlers[signal].forEach((h) => h(reply, number))
    const bridge = createBridge({ commodity })
    const drinks = bridge.call('commodityCommodityLists', { area_id: '1', name: '', type: 0 })
    const snacks = bridge.call('commodityCommodityLists', { area_id: '2', name: '', type: 0 })
    const areas = bridge.call('commodityListAreas', '')
    const [first, second] = commodity.commodityLists.mock.calls.map((c) => c[1])
    expect(commodity.commodityLists.mock.calls[0][0]).toEqual({ area_id: '1', name: '', type: 0 })
    expect(first).not.toBe(second)
    fire('listArea', { status: 200, data: ['吧台'] }, commodity.listAreas.mock.calls[0][1])
    fire('commodityList', { status: 200, area: 2 }, second)
    fire('commodityList', { status: 200, area: 1 }, first)
    expect(await drinks).toEqual({ status: 200, area: 1 })
    expect(await snacks).toEqual({ status: 200, area: 2 })
    expect(await areas).toEqual({ status: 200, data: ['吧台'] })
  })

  it('a push on a signal that also answers calls carries no number: announced, never a call\'s answer', async () => {
    const emit = vi.fn()
    const handlers = []
    const poolTable = {
      requestNumbers: '{"selectPoolTables": 1}',
      selectPoolTable: { connect: (h) => handlers.push(h) },
      selectPoolTables: vi.fn(),
    }
    const fire = (reply, number) => handlers.forEach((h) => h(reply, number))
    const bridge = createBridge({ poolTable }, { emit })
    let answered = null
    const pending = bridge.call('poolTableSelectPoolTables', { type: 0 })
    pending.then((r) => { answered = r })
    fire(JSON.stringify({ status: 400, message: '推送' }), null)
    await Promise.resolve()
    expect(answered).toBe(null)
    expect(emit).toHaveBeenCalledWith('onSlotChannel', { name: 'poolTableSelectPoolTables', data: { status: 400, message: '推送' } })
    fire({ status: 200, data: [] }, poolTable.selectPoolTables.mock.calls[0][1])
    expect(await pending).toEqual({ status: 200, data: [] })
  })

  it.each([
    ['one value padded to the number', '{"syncDatas": 2}', { a: 1 }, [{ a: 1 }, null]],
    ['no value', '{"syncDatas": 1}', undefined, [null]],
    ['no argument at all', '{"syncDatas": 0}', undefined, []],
  ])('a numbered function is called with %s', async (_, positions, value, args) => {
    const { poolTable, fire, numberOf } = numberedRelay(positions)
    const bridge = createBridge({ poolTable })
    const pending = bridge.call('poolTableSyncDatas', value)
    expect(poolTable.syncDatas).toHaveBeenCalledWith(...args, numberOf(0))
    expect(typeof numberOf(0)).toBe('number')
    fire({ status: 200 }, numberOf(0))
    expect(await pending).toEqual({ status: 200 })
  })
})
