import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  boardCards, boardRequest, cardFigures, cardMarks, cardState, endRunOutDelays, figuresRun, readBoard, runOutDelays,
  timedEndMessages,
} from '../src/trade/board.js'
import { setBridge } from '../src/bridge/index.js'
import { boundCard, isOpenSession, sameTableFee, sessionCosts } from '../src/trade/costs.js'
import { createRelayBroadcast } from '../src/relay/broadcast.js'
import { startTimer, stopTimer } from '../src/timers.js'
import { LONG_TERM, expiredLights, lightOn, switchOffExpired } from '../src/trade/lights.js'
import { heardVenueTime } from '../src/trade/venueClock.js'

vi.mock('view-ui-plus', () => ({ Message: { success: vi.fn(), error: vi.fn() }, Notice: { warning: vi.fn() } }))

// Tables as the compact board sends them (numbers as the native side writes them).
const idle = { id: 1, number: 1, status: 1, use_type: 0, pool_table_type_name: '中式' }
const disabledInUse = { id: 2, number: 2, status: 0, use_type: 1 }
const light = { id: 3, number: 3, status: 1, use_type: 1, way_second: 1800 }
const playing = { id: 4, number: 4, status: 1, use_type: 1, billing_record_id: 40, billing_type: 0, price: '111.60',
  use_second: 5400, is_way: 0, way_second: 0, is_user: 1, is_assistant: 2, pool_table_type_name: '中式' }
const paused = { id: 5, number: 5, status: 1, use_type: 1, billing_record_id: 50, billing_type: 4, price: '0.00',
  use_second: 600, stop_billing_second: 120, is_way: 1, way_second: 300, pool_table_type_name: '斯诺克' }
const timed = { ...playing, id: 6, number: 6, billing_record_id: 60, is_way: 1, way_second: 30 }

describe('table cards', () => {
  it.each([
    [idle, 'idle', {}],
    // A disabled table shows as disabled even while it is lit.
    [disabledInUse, 'disabled', {}],
    [light, 'light', { lightSecond: 1790 }],
    [playing, 'playing', { price: '111.60', useSecond: 5410 }],
    // A pause counts up; played time and a timed end stand still.
    [paused, 'paused', { price: '0.00', useSecond: 600, stopSecond: 130, waySecond: 300 }],
    [timed, 'playing', { price: '111.60', useSecond: 5410, waySecond: 20 }],
  ])('state and figures ten seconds after the read (%#)', (table, key, figures) => {
    expect(cardState(table).key).toBe(key)
    expect(cardFigures(table, 10)).toEqual(figures)
  })

  // The board draws a card again each second only when its figures move with time.
  it.each([
    [idle, false], [disabledInUse, false], [light, true], [playing, true], [paused, true], [timed, true],
    [{ ...playing, billing_type: 7 }, false],
    [{ ...playing, billing_type: 7, fee_second: 60 }, true],
    [{ ...light, way_second: undefined }, false],
  ])('figures that run with the clock (%#)', (table, runs) => {
    expect(figuresRun(table)).toBe(runs)
  })

  it('keeps the card of a table whose row is read again unchanged', () => {
    const before = boardCards([idle, playing, light])
    expect(before[1]).toEqual({ table: playing, state: { key: 'playing', label: '计费中' }, marks: ['会员', '助教'],
      runs: true })
    const after = boardCards([{ ...light }, { ...playing, use_second: 5430 }, { ...idle }, paused], before)
    expect(after.map((c) => c.table.id)).toEqual([3, 4, 1, 5])
    expect(after[0]).toBe(before[2])
    expect(after[2]).toBe(before[0])
    expect(after[1]).not.toBe(before[1])
    expect(after[1].table.use_second).toBe(5430)
    expect(boardCards([{ ...idle, alias: 'A' }], before)[0]).not.toBe(before[0])
  })

  it('marks only a session', () => {
    expect(cardMarks(playing)).toEqual(['会员', '助教'])
    expect(cardMarks({ ...light, is_user: 1 })).toEqual([])
  })

  it('asks for every type and reads a failed board as empty', () => {
    expect(boardRequest('2', 1)).toEqual({ type: '', status: 2, serial: 1 })
    expect(readBoard({ status: 400, message: 'x' })).toEqual({ tables: [], pending: { pool: 0, comm: 0, assistant: 0 } })
    const board = readBoard({ status: 200, data: { 1: paused, 0: idle }, poolPendingOrder: 3, commPendingOrder: 2,
      assistantPendingOrder: 1 })
    expect(board.tables.map((t) => t.id)).toEqual([1, 5])
    expect(board.pending).toEqual({ pool: 3, comm: 2, assistant: 1 })
  })

  it('tells a timed end once, when it falls due', () => {
    const told = new Set()
    expect(timedEndMessages([timed, paused, playing], 29, told)).toEqual([])
    expect(timedEndMessages([timed], 30, told)).toEqual(['[中式-6号桌台]定时已结束！请注意结账'])
    expect(timedEndMessages([timed], 40, told)).toEqual([])
    const stopped = { ...paused, way_second: 0 }
    expect(timedEndMessages([stopped], 0, told))
      .toEqual(['[斯诺克-5号桌台]已自动暂停关灯，请在[营业-桌台挂单]中进行结账或在[订单]中查看详情'])
  })
})

describe('board broadcast and refresh', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('re-reads after a quiet time and sends a changed board only', async () => {
    let board = { status: 200, data: { 0: idle } }
    const call = vi.fn(async () => board)
    const dispatch = vi.fn(async () => null)
    const b = createRelayBroadcast({ call, dispatch, arrangeType: () => 1 })
    b.onReply('poolTableSelectPoolTableTidys')
    await vi.advanceTimersByTimeAsync(300)
    b.onReply('poolTableSelectPoolTableTidys')
    b.onReply('commodityCommodityLists')
    await vi.advanceTimersByTimeAsync(499)
    expect(call).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(call).toHaveBeenCalledTimes(1)
    expect(call).toHaveBeenCalledWith('poolTableSelectPoolTables', { serial: 1, status: 0, type: '' })
    expect(dispatch).toHaveBeenCalledWith('poolTableSelectPoolTableTidys', board)

    b.onReply('poolTableSelectPoolTableTidys')
    await vi.advanceTimersByTimeAsync(500)
    expect(call).toHaveBeenCalledTimes(2)
    expect(dispatch).toHaveBeenCalledTimes(1) // the same board is not sent again
    board = { status: 200, data: { 0: playing } }
    b.onReply('poolTableSelectPoolTableTidys')
    b.onReply('poolTableSelectPoolTables') // remembered apart
    await vi.advanceTimersByTimeAsync(500)
    expect(dispatch).toHaveBeenCalledTimes(3)
    b.stop()
  })

  it('refreshes the board every 55 seconds', () => {
    const load = vi.fn()
    startTimer('tableBoard', load)
    vi.advanceTimersByTime(54999)
    expect(load).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(load).toHaveBeenCalledTimes(1)
    stopTimer('tableBoard')
  })
})

describe('session costs', () => {
  // Amounts as the table detail sends them: numbers for the table fee and the commodities, text
  // for the service fee; "buy_fee" already holds "comm".
  const entry = { id: 40, type: 0, site_use_fee: 45.6, serve_price: '3', buy_fee: 15, comm: 5, price: 63.6 }

  it('shows each fee and the total with two decimals', () => {
    expect(sessionCosts(entry)).toEqual({ site: '45.60', serve: '3.00', goods: '15.00', total: '63.60', card: null })
    expect(sessionCosts({}).total).toBe('0.00')
  })

  it.each([
    [{ 0: { type: 1, typeName: '储值卡', balance: 12345.67 } }, '储值卡 余额¥12345.67'],
    [{ 0: { type: 5, typeName: '台费卡', balance: '80' } }, '台费卡 余额¥80.00'],
    [{ 0: { type: 2, typeName: '次卡', times: 7 } }, '次卡 剩余7次'],
    [{ 0: { type: 3, typeName: '小时卡', times: 1.5 } }, '小时卡 剩余1.5小时'],
    // A term card past its end has no days left.
    [{ 0: { type: 4, typeName: '期限卡', times: -3 } }, '期限卡 剩余0天'],
    [{ 0: { type: 9 } }, '会员卡'],
    [{}, null],
  ])('the bound card and what is left on it (%#)', (member, text) => {
    expect(boundCard({ ...entry, member })).toBe(text)
  })

  // The panel as read before the checkout priced the session up to now (7.92 at the top, 8.64 in
  // the checkout's figures): read again; a session joined to the head counts with it.
  it.each([
    [[{ site_use_fee: 7.92 }], '8.64', false],
    [[{ site_use_fee: 8.64 }], '8.64', true],
    [[{ site_use_fee: '5.10' }, { site_use_fee: 3.54 }], '8.64', true],
    [[{ site_use_fee: 0.1 }, { site_use_fee: 0.2 }], '0.30', true],
  ])('tells a panel whose table fee the checkout charges otherwise (%#)', (entries, poolTable, same) => {
    expect(sameTableFee(entries, { poolTable })).toBe(same)
  })

  it('offers the refresh only for sessions the cost pass prices', () => {
    expect([0, 4, '4', 1, 2, 3, 5, 7].map((type) => isOpenSession({ type }))).toEqual(
      [true, true, true, false, false, false, false, false])
  })
})

describe('delay lights that run out', () => {
  // Table 7 paused with 5 seconds of delay light left, table 8 ended with its delay light past.
  const delayed = { ...paused, id: 7, number: 7, billing_record_id: 70, fee_time: '2024-05-22 15:20:05', fee_second: 5 }
  const past = { ...paused, id: 8, number: 8, billing_record_id: 80, billing_type: 7, fee_time: '2024-05-22 15:19:00',
    fee_second: -60 }

  afterEach(() => setBridge(null))

  it.each([
    [0, [8]],
    [4, [8]],
    [5, [7, 8]],
  ])('due once the countdown reaches 0 (%#)', (elapsed, ids) => {
    expect(runOutDelays([idle, playing, delayed, past], elapsed, new Set()).map((t) => t.id)).toEqual(ids)
  })

  it('ends each one once, quietly, also while the call is out and after a refusal', async () => {
    const calls = []
    const answers = []
    setBridge({ call: (name, value) => { calls.push([name, value]); return new Promise((r) => answers.push(r)) } })
    const ended = new Set()
    const first = endRunOutDelays([delayed, past], 5, ended)
    // A second sweep while both calls are out asks nothing.
    expect(await endRunOutDelays([delayed, past], 6, ended)).toEqual([])
    answers[0]({ status: 200, message: '临时关灯请求成功' })
    answers[1]({ status: 400, message: '临时关灯错误' })
    expect(await first).toEqual([7, 8])
    expect(calls).toEqual([['poolTableCloseBillingRecordFeeTimes', { id: 7 }], ['poolTableCloseBillingRecordFeeTimes', { id: 8 }]])
    // The board read again with the refused light unchanged asks no more.
    expect(await endRunOutDelays([{ ...past, fee_second: -70 }], 0, ended)).toEqual([])
    // A new delay light on the same table is ended in its turn.
    expect(runOutDelays([{ ...delayed, fee_time: '2024-05-22 16:00:00', fee_second: 0 }], 0, ended).map((t) => t.id))
      .toEqual([7])
    expect(calls).toHaveLength(2)
  })
})

describe('temporary lights that run out', () => {
  // The end texts lie far from what the board counts: only the program's seconds left decide.
  const lit = (id, waySecond, end = '2000-01-01 00:00:00') =>
    ({ id, number: id, status: 1, use_type: 1, temporary_light_switch: end, way_second: waySecond })
  const longTerm = { ...lit(11, 5000000), temporary_light_switch: LONG_TERM }
  const endless = { ...lit(12, 0), temporary_light_switch: null }
  // A session's countdown is no light's end.
  const session = { ...timed, id: 13, temporary_light_switch: '2000-01-01 00:00:00', way_second: 0 }

  afterEach(() => setBridge(null))

  it.each([
    // Ended by the program's clock although this PC's clock puts the end a century ahead.
    [[lit(1, 5, '2199-12-31 00:00:00')], 4, []],
    [[lit(1, 5, '2199-12-31 00:00:00')], 5, [1]],
    // Far from its end although the PC's clock has passed it.
    [[lit(2, 600)], 30, []],
    [[lit(3, -20), longTerm, endless, session], 0, [3]],
    // Two at a time.
    [[lit(4, 0), lit(5, -1), lit(6, -2)], 0, [4, 5]],
  ])('due once the board\'s seconds left run down (%#)', (tables, elapsed, ids) => {
    expect(expiredLights(tables, elapsed, new Set()).map((t) => t.id)).toEqual(ids)
  })

  it('switches each one off once until the board is read again', async () => {
    const calls = []
    setBridge({ call: (name, value) => { calls.push([name, value]); return Promise.resolve({ status: 200 }) } })
    const pending = new Set()
    const tables = [lit(7, 0), lit(8, 60)]
    expect(await switchOffExpired(tables, 1, pending)).toBe(true)
    expect(await switchOffExpired(tables, 2, pending)).toBe(false)
    expect(calls).toEqual([['serialPortOnOffs', { pool_id: 7, temporary_light_switch: '', type: 0 }]])
  })
})

describe('a temporary light switched on', () => {
  // This PC's clock runs a day and a half behind the venue's.
  beforeEach(() => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2026, 11, 13, 8, 0, 0))
  })
  afterEach(() => {
    setBridge(null)
    vi.useRealTimers()
  })

  it.each([
    // Ends the chosen minutes after the venue's moment the table view told, counted on since.
    [30, 0, '2026-12-14 23:50:00'],
    [30, 90000, '2026-12-14 23:51:30'],
    [1440, 0, '2026-12-15 23:20:00'],
    [null, 0, LONG_TERM],
  ])('ends by the venue\'s clock (%#)', async (minutes, later, end) => {
    const calls = []
    setBridge({ call: (name, value) => { calls.push([name, value]); return Promise.resolve({ status: 200 }) } })
    heardVenueTime('2026-12-14 23:20:00')
    vi.advanceTimersByTime(later)
    expect(await lightOn({ id: 2 }, minutes, '朋友局')).toBe(true)
    expect(calls).toEqual([['serialPortOnOffs', { pool_id: 2, type: 1, temporary_light_switch: end, remark: '朋友局' }]])
  })
})
