// The trade screen's table board: the request of its filters, the state of a table card, its
// countdowns, the timed-end messages and the end of a run-out delay light.
import { api } from '../bridge/index.js'
import { num, rows, whole } from '../setup/rowset.js'

export const STATUS_FILTERS = [
  { value: 0, label: '全部' }, { value: 1, label: '使用中' }, { value: 2, label: '空闲' }, { value: 3, label: '禁用' },
]
export const ARRANGEMENTS = [{ value: 0, label: '按桌台类别' }, { value: 1, label: '按桌台编号' }]

// "type" goes as the empty text: the board lists every type.
export function boardRequest(status, serial) {
  return { type: '', status: whole(status), serial: whole(serial) }
}

// The board's tables and counters; a failed or empty reply gives an empty board.
export function readBoard(reply) {
  const ok = reply && reply.status === 200
  return {
    tables: ok ? rows(reply.data) : [],
    pending: {
      pool: ok ? whole(reply.poolPendingOrder) : 0,
      comm: ok ? whole(reply.commPendingOrder) : 0,
      assistant: ok ? whole(reply.assistantPendingOrder) : 0,
    },
  }
}

const SESSION_STATES = { 0: ['playing', '计费中'], 4: ['paused', '已暂停'], 7: ['ended', '待结账'] }

// What a card shows: disabled, idle, a session (in play, paused, ended) or a temporary light.
export function cardState(table) {
  if (whole(table.status) === 0)
    return { key: 'disabled', label: '禁用' }
  if (whole(table.use_type) === 0)
    return { key: 'idle', label: '空闲' }
  if (table.billing_record_id !== undefined) {
    const [key, label] = SESSION_STATES[whole(table.billing_type)] || ['playing', '使用中']
    return { key, label }
  }
  return { key: 'light', label: '临时开灯' }
}

export function hasSession(table) {
  return whole(table.use_type) !== 0 && table.billing_record_id !== undefined
}

// Seconds as "h小时m分s秒" (hours only when there are any); below zero shows as "已超时".
export function duration(seconds) {
  const s = Math.trunc(num(seconds))
  if (s < 0)
    return '已超时'
  const h = Math.floor(s / 3600)
  const m = Math.floor((s % 3600) / 60)
  const rest = s % 60
  return `${h ? `${h}小时` : ''}${m}分${rest}秒`
}

// The card's figures at `elapsed` seconds after the board was read: played time runs while the
// session is in play, the pause while it is paused; countdowns run down.
export function cardFigures(table, elapsed = 0) {
  const state = cardState(table)
  const out = {}
  if (hasSession(table)) {
    const running = state.key === 'playing'
    out.price = String(table.price ?? '0.00')
    out.useSecond = whole(table.use_second) + (running ? elapsed : 0)
    if (state.key === 'paused')
      out.stopSecond = whole(table.stop_billing_second) + elapsed
    if (whole(table.is_way) === 1)
      out.waySecond = whole(table.way_second) - (running ? elapsed : 0)
  } else if (state.key === 'light' && table.way_second !== undefined) {
    out.lightSecond = whole(table.way_second) - elapsed
  }
  if (table.fee_second !== undefined)
    out.feeSecond = whole(table.fee_second) - elapsed
  return out
}

// The board's cards after a read: what each shows that stands till the next read. A table whose
// row is the same as in `before` keeps its card, so that it is not drawn again.
export function boardCards(tables, before = []) {
  const kept = new Map(before.map((card) => [card.table.id, card]))
  return tables.map((table) => {
    const card = kept.get(table.id)
    if (card && sameRow(card.table, table))
      return card
    return { table, state: cardState(table), marks: cardMarks(table), runs: figuresRun(table) }
  })
}

function sameRow(a, b) {
  const keys = Object.keys(a)
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key])
}

// Whether the card's figures move with time (a session in play or paused, a countdown); the others
// are drawn once per board read, not every second.
export function figuresRun(table) {
  const before = cardFigures(table, 0)
  const after = cardFigures(table, 1)
  return Object.keys(before).some((key) => before[key] !== after[key])
}

// Marks on a card: a member bound, coupons, merged or exchanged tables, commodities, assistants,
// leases, a set meal.
export function cardMarks(table) {
  if (!hasSession(table))
    return []
  const marks = []
  if (whole(table.is_user)) marks.push('会员')
  if (whole(table.is_coupon)) marks.push('券')
  if (whole(table.is_merge)) marks.push('并台')
  if (whole(table.is_exchange)) marks.push('换台')
  if (whole(table.is_comm)) marks.push('商品')
  if (whole(table.is_assistant)) marks.push('助教')
  if (whole(table.is_lease)) marks.push('租赁')
  if (whole(table.is_set_meal)) marks.push('套餐')
  return marks
}

function tablePrefix(table) {
  return `[${table.pool_table_type_name || ''}-${whole(table.number)}`
}

// Timed ends that fell due: one message per session and kind. `told` keeps what was shown.
export function timedEndMessages(tables, elapsed, told) {
  const out = []
  for (const table of tables) {
    if (!hasSession(table) || whole(table.is_way) !== 1)
      continue
    const figures = cardFigures(table, elapsed)
    if (figures.waySecond > 0)
      continue
    const paused = cardState(table).key === 'paused'
    const key = `${whole(table.billing_record_id)}:${paused ? 'paused' : 'ended'}`
    if (told.has(key))
      continue
    told.add(key)
    out.push(paused
      ? `${tablePrefix(table)}号桌台]已自动暂停关灯，请在[营业-桌台挂单]中进行结账或在[订单]中查看详情`
      : `${tablePrefix(table)}号桌台]定时已结束！请注意结账`)
  }
  return out
}

// A paused or ended session's delay light, known by its table and end time.
function delayKey(table) {
  return `${whole(table.id)}|${String(table.fee_time ?? '')}`
}

// The tables whose delay light has counted down to 0 `elapsed` seconds after the board was read,
// leaving out those `ended` already holds.
export function runOutDelays(tables, elapsed, ended) {
  return tables.filter((t) => {
    const figures = cardFigures(t, elapsed)
    return figures.feeSecond !== undefined && figures.feeSecond <= 0 && !ended.has(delayKey(t))
  })
}

// Ends each run-out delay light once, without a message: the light goes off and its end time is
// cleared. `ended` keeps every light asked for, so that neither a call still on its way nor a
// refusal asks again while the board shows the same end time. The ids of the tables asked for, so
// that an open panel of one of them is read again.
export async function endRunOutDelays(tables, elapsed, ended) {
  const due = runOutDelays(tables, elapsed, ended)
  due.forEach((t) => ended.add(delayKey(t)))
  await Promise.all(due.map((t) => api('poolTableCloseBillingRecordFeeTimes', { id: whole(t.id) })))
  return due.map((t) => whole(t.id))
}
