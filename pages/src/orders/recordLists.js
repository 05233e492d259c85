// The record lists on the page: the table sessions of a period with their fees and pay state,
// the goods charged to one session, and the goods sold over the counter (walk-in purchases).
// They only read; amounts are shown as the native side stored them.
import { api } from '../bridge/index.js'
import { rows, whole } from '../setup/rowset.js'
import { yuan } from '../setup/money.js'
import { PERIODS, dayText } from './orderJournal.js'

// The statements' periods, and 9 for every record whenever it began.
export const RECORD_PERIODS = [...PERIODS.filter((p) => p.value !== 0), { value: 9, label: '全部' },
  ...PERIODS.filter((p) => p.value === 0)]

// The three arguments of both period lists; null while the picked days are incomplete.
export function periodArguments(period, days = []) {
  const type = whole(period)
  if (type !== 0)
    return [type, '', '']
  const [from, to] = (days || []).map(dayText)
  return from && to ? [0, from, to] : null
}

function listOf(reply) {
  if (!reply || reply.status !== 200)
    return { ok: false, message: (reply && reply.message) || '查询失败', list: [] }
  return { ok: true, list: rows(reply.data) }
}

export async function readSessions(args) {
  const { ok, message, list } = listOf(await api('billingRecordBillingRecordLists', args))
  return { ok, message, list: list.map(sessionRow) }
}

export async function readPurchases(recordId) {
  const { ok, message, list } = listOf(await api('billingRecordUserBuyRecords', whole(recordId)))
  return { ok, message, list: list.map(purchaseRow) }
}

export async function readWalkIns(args) {
  const { ok, message, list } = listOf(await api('billingRecordVisitorBuyRecords', args))
  return { ok, message, list: list.map(purchaseRow) }
}

export function sessionRow(r) {
  return {
    id: whole(r.id), table: String(r.number ?? ''), start: String(r.start || ''), end: String(r.end || ''),
    state: String(r.type || ''), siteFee: yuan(r.site_use_fee), goodsFee: yuan(r.buy_fee), price: yuan(r.price),
    paid: yuan(r.already_pay_price),
  }
}

export function purchaseRow(r) {
  return {
    id: whole(r.id), name: String(r.commodity_name || ''), number: String(r.number ?? ''),
    unitPrice: yuan(r.unit_price), total: yuan(r.total_price), state: String(r.is_pay || ''),
    time: String(r.buy_time || ''),
  }
}
