// The assistants' money on the page: in-site rests booked to a running table for whole hours,
// their changes and moves, and the bills of assistants booked alone (paid at once or parked).
// Only requests and figures are made here; every amount is stored and checked natively.
import Decimal from 'decimal.js'
import { rows, whole } from '../setup/rowset.js'
import { payObject } from './checkout.js'
import { toMoney } from '../setup/money.js'

// A rest is booked for 1 to 596 whole hours (the longest a rest timer can wait).
export const MOST_HOURS = 596

// The ways a booked assistant goes along with a move to another table. Keeping the state comes
// first and is the default: a paused assistant must not start billing again by a slip.
export const MOVE_MODES = [
  { value: 2, label: '保持当前状态' }, { value: 0, label: '继续计费' }, { value: 1, label: '暂停计费' },
]
export const DEFAULT_MOVE_MODE = 2

export function moveModeLabel(mode) {
  const m = MOVE_MODES.find((x) => x.value === whole(mode))
  return m ? m.label : ''
}

// The counter takes a single-assistant bill in cash or by bank card.
export const BILL_PAY_TYPES = [{ value: 3, label: '现金' }, { value: 4, label: '银联' }]

const RECORD_STATES = { 0: '服务中', 1: '已结账', 2: '待结账', 3: '已暂停', 4: '已移除' }

export function recordState(record) {
  return RECORD_STATES[whole(record.status)] || String(record.status)
}

// A new line of a booking or a bill: no assistant yet, one hour, nobody sharing.
export function newPick() {
  return { assistantId: null, assistant: null, hours: 1, workers: [] }
}

function hoursRefusal(hours) {
  const n = Number(hours)
  if (!Number.isInteger(n) || n < 1 || n > MOST_HOURS)
    return `时长须为1到${MOST_HOURS}的整数小时`
  return ''
}

// One entry of an "assistant" object: the assistant as the assistant list shows it, the hours,
// and the staff sharing its commission.
function entry(pick) {
  const a = pick.assistant
  return {
    assistant_user_id: whole(a.id), assistant_user_name: String(a.name || ''),
    assistant_level_id: whole(a.assistant_level_id), assistant_level_name: String(a.levelName || ''),
    coach_id: 0, number: whole(pick.hours), single_assistant_price: toMoney(a.single_assistant_price),
    divedePerson: (pick.workers || []).map((w) => whole(w)).join(','),
  }
}

// The "assistant" object of the picks, or the refusal of the first pick that cannot go.
function entries(picks) {
  if (!picks.length)
    return { refusal: '请选择助教' }
  const assistant = {}
  for (const [i, pick] of picks.entries()) {
    if (!pick.assistant)
      return { refusal: '请选择助教' }
    const refusal = hoursRefusal(pick.hours)
    if (refusal)
      return { refusal }
    assistant[String(i)] = entry(pick)
  }
  return { assistant }
}

// The rest booking of the picks on a running session.
export function restRequest(billingId, picks) {
  if (!whole(billingId))
    return { refusal: '请选择桌台' }
  const made = entries(picks)
  return made.refusal ? made : { request: { billing_record_id: whole(billingId), assistant: made.assistant } }
}

// A rest set to `hours` in all: the change is sent as the difference to the booked hours, longer
// (type 1) or shorter (type 0). `removes` is true when nothing is left of the rest: the native
// side then deletes it with its commission.
export function restChangeRequest(record, hours) {
  const n = hours === null || hours === '' ? NaN : Number(hours)
  if (!Number.isInteger(n) || n < 0 || n > MOST_HOURS)
    return { refusal: `时长须为0到${MOST_HOURS}的整数小时` }
  const booked = whole(record.number)
  if (n === booked)
    return { refusal: '时长未改变' }
  return {
    request: { id: whole(record.id), number: Math.abs(n - booked), type: n > booked ? 1 : 0 },
    removes: n === 0,
  }
}

// Moving a booked record to another running session.
export function moveRequest(record, targetBillingId, mode) {
  if (!whole(targetBillingId))
    return { refusal: '请选择目标桌台' }
  if (whole(targetBillingId) === whole(record.billing_record_id))
    return { refusal: '请选择其他桌台' }
  return { request: { id: whole(record.id), after: whole(targetBillingId), type: whole(mode) } }
}

// The running sessions of the full board (each table's "data" holds its sessions), each with its
// table number.
export function boardSessions(tables) {
  return rows(tables).flatMap((t) =>
    rows(t && t.data)
      .filter((entry) => whole(entry && entry.id) > 0)
      .map((entry) => ({ billingId: whole(entry.id), number: whole(t.number), entry })))
}

export function restsOf(sessions) {
  return sessions.flatMap((s) => rows(s.entry.tableInsiteSuperRest).map((r) => ({ ...r, tableNumber: s.number })))
}

// Records that may be moved: assistants and lease items on a table, not yet paid or removed.
export function movableOf(sessions) {
  return sessions.flatMap((s) =>
    [...rows(s.entry.assistantRecord), ...rows(s.entry.leaseRecord)]
      .filter((r) => [0, 2, 3].includes(whole(r.status)))
      .map((r) => ({ ...r, tableNumber: s.number })))
}

// What a bill of the picks comes to: (price + the venue's surcharge) × hours, two decimals.
export function billTotal(picks, surcharge) {
  let sum = new Decimal(0)
  for (const p of picks) {
    if (!p.assistant)
      continue
    const price = new Decimal(toMoney(p.assistant.single_assistant_price)).plus(toMoney(surcharge))
    sum = sum.plus(price.times(Math.max(0, whole(p.hours))))
  }
  return sum.toFixed(2)
}

// Parking a bill: `now` parks it as a temporary order to be paid at once on its checkout, so
// the bill is settled (commission included) the same way as one parked for later.
export function parkRequest(picks, remark = '', now = false) {
  const made = entries(picks)
  return made.refusal
    ? made
    : { request: { assistant: made.assistant, remark: String(remark || ''), is_temporary: now ? 1 : 0 } }
}

// Paying a parked bill with the figures read for the erase it is paid with: the payment covers
// what is still due after the erase and the member cards' part.
export function parkedPayRequest(orderId, payType, figures) {
  if (!whole(orderId))
    return { refusal: '未查到订单' }
  if (!figures)
    return { refusal: '请等待金额计算完成' }
  const erase = new Decimal(toMoney(figures.erase))
  if (erase.lt(0))
    return { refusal: '抹零金额不能小于0' }
  if (erase.gt(toMoney(figures.maxErase)))
    return { refusal: '抹零金额超出最大抹零额度' }
  return {
    request: {
      id: whole(orderId), pay: payObject([{ type: payType, money: figures.stillPay }]), erase_price: erase.toNumber(),
    },
  }
}

// The figures of a parked bill as the checkout counts them for `erase`.
export function parkedFigures(reply, erase = 0) {
  if (!reply || reply.status !== 200)
    return null
  return {
    total: String(reply.orderTotal ?? '0.00'), stillPay: String(reply.stillPay ?? '0.00'),
    maxErase: String(reply.maxErase ?? '0.00'), original: String(reply.originalPrice ?? '0.00'),
    card: new Decimal(toMoney(reply.cardCounteractTotal)).toFixed(2), erase: toMoney(erase),
  }
}
