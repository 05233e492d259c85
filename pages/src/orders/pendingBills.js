// Parked table bills on the page: their lists, one bill in detail, paying it, merging it into
// another bill and taking it out again, and AA parts split off and paid alone. Only requests and
// shown texts are made here; every amount is counted and checked natively.
import Decimal from 'decimal.js'
import { api } from '../bridge/index.js'
import { rows, whole } from '../setup/rowset.js'
import { toMoney } from '../setup/money.js'
import { latestOnly, moneyFields } from '../trade/checkout.js'

// The lists of the screen: the native list takes "type" 0 for parked bills and 2 for AA parts.
export const LIST_KINDS = [{ type: 0, label: '台费挂单' }, { type: 2, label: 'AA账单' }]
export const PAGE_SIZES = [10, 20, 50]
// The lists open twenty rows a page.
export const FIRST_LIMIT = 20

const RECORD_TYPES = {
  0: '计费中', 1: '已结账', 2: '已转台', 3: '已并单', 4: '暂停中', 5: '挂单', 6: 'AA', 7: '待结账',
}

export function recordType(record) {
  return RECORD_TYPES[whole(record && record.type)] || String(record && record.type)
}

export function listRequest(type, page, limit) {
  return { type: whole(type), page: { page: Math.max(1, whole(page)), limit: Math.max(1, whole(limit)) } }
}

export function readList(type, page, limit) {
  return api('billingRecordPendingOrders', listRequest(type, page, limit))
}

// The table of a list row or a record: "3号台（一号）" with the table's alias when it shows one.
export function tableLabel(row) {
  const number = row.poolTableNumber ?? row.poolNumber ?? row.number
  const alias = whole(row.is_alias) && row.alias ? `（${row.alias}）` : ''
  return `${whole(number)}号台${alias}`
}

// The member or user a bill is booked to, from the "user" rows of its records.
export function userLabel(record) {
  const u = rows(record && record.user)[0]
  if (!u)
    return ''
  return [u.name || u.nickname, u.tel].filter(Boolean).join(' ')
}

// What the records of a bill come to as the list shows them (each record's price with its
// assistants and leases), two decimals.
export function groupPrice(children) {
  return children.reduce((sum, c) => sum.plus(toMoney(c.price)), new Decimal(0)).toFixed(2)
}

// A list row as the screen shows it.
// What a bill reversed after a whole-bill discount says of it: it is asked again at its full price,
// the discount is the checkout's to give again. Empty for a bill given none.
export function discountBefore(rate) {
  const r = Number(rate)
  if (!(r > 0 && r < 1))
    return ''
  return `上次结账整单折扣 ${Number((r * 10).toFixed(2))}折`
}

export function listRow(row) {
  const children = rows(row.child)
  const notes = [String(row.message || row.remark || ''), discountBefore(row.entire_discount_before)]
  return {
    id: whole(row.id), table: tableLabel(row), typeName: String(row.poolTableTypeName || ''),
    start: String(row.start || ''), end: String(row.end || ''), message: notes.filter((n) => n).join('；'),
    price: groupPrice(children), records: children.length,
    user: userLabel(children[0]), kind: recordType(row), type: whole(row.type),
    // A group paid already (an AA part of a bill settled since) offers no payment.
    payable: hasParkedHead(children), paid: !!whole(row.is_pay),
  }
}

// The bills a parked bill can join: every bill in play, paused, parked or awaiting checkout but
// the bill itself, newest first.
export async function mergeTargets(id) {
  const reply = await api('billingRecordPendingOrders', { type: 1, id: whole(id) })
  if (reply.status !== 200)
    return { refusal: reply.message || '查询失败' }
  return {
    targets: rows(reply.data).map((r) => ({
      id: whole(r.id), label: `${tableLabel(r)} ${recordType(r)}${r.end ? ` ${r.end}` : ''}`,
    })),
  }
}

export function mergeRequest(before, after) {
  if (!whole(after))
    return { refusal: '请选择要并入的账单' }
  if (whole(after) === whole(before))
    return { refusal: '请选择其他账单' }
  return { request: { before: whole(before), after: whole(after) } }
}

export function readBill(id) {
  return api('billingRecordPendingOrderShows', { id: whole(id) })
}

// Reads bills for the detail: a reply is handed back only for the latest bill asked and only while
// `current()` still names that bill, otherwise null, so a slow answer for a bill left since is
// never shown or paid.
export function billReader(current, read = readBill) {
  const latest = latestOnly()
  return async (id) => {
    const answer = await latest(read(id))
    return answer && whole(current()) === whole(id) ? answer.reply : null
  }
}

// The bill of a detail reply: its first row with the records of its group, or null.
export function billOf(reply) {
  if (!reply || reply.status !== 200)
    return null
  const row = rows(reply.data)[0]
  return row ? { ...row, children: rows(row.child) } : null
}

// AA parts of a bill: the records of its chain, each booked to a member.
export function isAaBill(children) {
  return children.some((c) => whole(c.type) === 6)
}

// Parts that may be split off: the chain's records not yet paid, the running one left out.
export function aaChoices(children) {
  return children.filter((c) => [5, 6].includes(whole(c.type)) && !whole(c.is_pay))
}

function parkedHead(children) {
  return children.find((c) => [5, 7].includes(whole(c.type)) && !whole(c.is_pay))
}

// Whether the group has a parked or ended head still unpaid: the bill can be paid.
export function hasParkedHead(children) {
  return !!parkedHead(children)
}

// The record a bill is paid by: the group's parked or ended head when it has one, else `id`.
export function payRecordOf(children, id) {
  const head = parkedHead(children)
  return head ? whole(head.id) : whole(id)
}

// Whether a record of the bill still plays at a table (the split then keeps the play going).
export function stillPlays(children) {
  return children.some((c) => [0, 4].includes(whole(c.type)) || !c.end)
}

// The split of the chosen parts into a bill of their own, booked to the member of the first.
export function splitRequest(chosen, children) {
  if (!chosen.length)
    return { refusal: '请选择AA账单' }
  const ids = chosen.map((c) => whole(c.id))
  return {
    request: { id: ids.join(','), type: stillPlays(children) ? 0 : 1, user_id: whole(chosen[0].user_id) },
    ids,
  }
}

// Paying the bill with what the form holds. A free bill carries no payment, erase or discount;
// parts paid alone name their ids in "aaId" so the parked head among them is settled.
export function payRequest(id, bill) {
  const request = { id: whole(id) }
  if (bill.aaIds && bill.aaIds.length)
    request.aaId = bill.aaIds.map((x) => whole(x)).join(',')
  if (bill.message)
    request.message = bill.message
  return { ...request, ...moneyFields(bill) }
}

// The order a bill is paid by: that of the record the checkout settles it by (an AA part paid
// alone has an order of its own, so a wait for a chain-store card covers that part only); 0 when
// the record carries none.
export function orderOfRecord(children, recordId) {
  const record = children.find((c) => whole(c.id) === whole(recordId))
  return record ? whole(record.order_id) : 0
}

// The ids of "aaId" in a route query, kept only when every one is a whole number.
export function aaIdsOf(text) {
  const parts = String(text || '').split(',').filter((x) => x !== '')
  return parts.length && parts.every((x) => /^\d+$/.test(x)) ? parts.map(Number) : []
}
