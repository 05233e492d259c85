// The order journal on the page: the list's request from the screen's filters, its rows and
// totals as shown, and one order in detail. Amounts are shown as the native side counted them.
import { api } from '../bridge/index.js'
import { rows, whole } from '../setup/rowset.js'
import { toMoney, yuan } from '../setup/money.js'

export const PAGE_LIMIT = 15

// Order kinds by `orders.type`; the assistant kind carries the venue's own label.
export function kindLabel(type, assistantLabel = '事假') {
  const labels = {
    1: '桌台订单', 2: '商品订单', 3: '会员开卡', 4: '会员续费', 5: '会员退费', 6: assistantLabel, 7: '赠扣积分',
    8: '来店续费', 9: '离店续费',
  }
  return labels[whole(type)] || '未知'
}

export function kindChoices(assistantLabel) {
  return [{ value: 0, label: '全部' }, ...[1, 2, 3, 4, 5, 6, 7, 8, 9].map((t) => ({ value: t, label: kindLabel(t, assistantLabel) }))]
}

const STATUS_LABELS = { 0: '待支付', 1: '已支付', 4: '已取消', 5: '已反结账', 6: '进行中', 7: '已并单' }

export function statusLabel(status) {
  return STATUS_LABELS[whole(status)] || '未知'
}

export const STATUS_CHOICES = [1, 0, 5, 4].map((s) => ({ value: s, label: statusLabel(s) }))

// Business-day periods of the statements; 0 stands for the days the cashier picks.
export const PERIODS = [
  { value: 1, label: '今日' }, { value: 2, label: '昨日' }, { value: 3, label: '本周' }, { value: 5, label: '本月' },
  { value: 0, label: '自选' },
]

export const SEARCH_TYPES = [{ value: 1, label: '会员姓名/手机号' }, { value: 2, label: '桌台号' }]

export function dayText(value) {
  if (!value)
    return ''
  if (typeof value === 'string')
    return value.slice(0, 10)
  const d = new Date(value)
  const two = (n) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`
}

// The request of the journal: a kind (none for every kind), a status, a period or two picked
// days, a search, and the page.
export function listRequest({ kind = 0, status = 1, period = 1, days = [], name = '', searchType = 1, page = 1,
  limit = PAGE_LIMIT }) {
  const request = { status: whole(status), pending: 0, is_free: 0, is_discount: 0 }
  if (whole(kind))
    request.type = whole(kind)
  const [from, to] = days.map(dayText)
  if (whole(period) > 0) {
    request.timeType = whole(period)
    request.between = ''
  } else {
    request.between = from && to
      ? { start_time: `${from} 00:00:00`, end_time: `${to} 23:59:59`, column: 'order_time' }
      : ''
  }
  const text = String(name || '').trim()
  if (text) {
    request.name = text
    request.sreachType = whole(searchType)
  }
  request.page = { page: Math.max(1, whole(page)), limit: Math.max(1, whole(limit)) }
  return request
}

export function readList(request) {
  return api('ordersOrderLists', request)
}

// A row of the list as the screen shows it.
export function listRow(row, assistantLabel) {
  return {
    id: whole(row.id), tradeNo: String(row.trade_no || ''), kind: kindLabel(row.type, assistantLabel),
    type: whole(row.type), status: statusLabel(row.status), statusCode: whole(row.status), price: yuan(row.order_price),
    paid: yuan(row.pay_price), time: String(row.pay_time || row.update_time || ''),
    detail: String(row.orderDetail || ''), free: !!whole(row.is_free), operator: String(row.admin_name || ''),
  }
}

// The totals line of a list reply: what the listed kinds were paid and what was given away.
export function totalsOf(reply) {
  return {
    count: whole(reply && reply.total),
    // The program sends whole amounts without decimals ("0", "12"): shown as money, two decimals.
    paid: yuan(reply && reply.orderTotalPrice),
    free: yuan(reply && reply.freePrice),
  }
}

// One order: the detail reply and the order's list row, whose printable lines cover every kind.
export async function readOrder(id) {
  const [shown, listed] = await Promise.all([
    api('ordersOrderShows', { id: whole(id) }),
    api('ordersOrderLists', { id: whole(id) }),
  ])
  if (!shown || shown.status !== 200)
    return { refusal: (shown && shown.message) || '查询失败' }
  const order = rows(shown.data)[0]
  if (!order)
    return { refusal: '订单不存在' }
  const row = listed && listed.status === 200 ? rows(listed.data)[0] || {} : {}
  return { order, lines: shownLines(row.stringData), listed: row }
}

// What the order's payments allow: a payment taken on a smart screen goes back directly; one
// taken at the counter only through a reversal.
export function refundText(info) {
  if (!info)
    return ''
  return whole(info.can_direct_refund) ? '可直接退款' : '需反结账退款'
}

// The payments that can still be given back, per bill and pay type.
export function returnable(order) {
  return rows(order && order.canReturnPay).map((g) => ({ name: String(g.name || ''), money: String(g.money || '') }))
}

const PAYMENT_STATES = { 1: '支付中', 8: '已支付', 9: '支付失败', 1017: '已退款' }
const REFUND_STATES = { 1: '退款中', 8: '退款成功', 9: '退款失败' }

// The order's online payments with what each took, what went back and each refund's outcome.
export function onlinePayments(order) {
  return rows(order && order.onlinePayments).map((p) => ({
    id: String(p.id || ''), paid: yuan(p.pay_amt), refunded: yuan(p.refund_amt),
    state: PAYMENT_STATES[whole(p.status)] || String(p.status || ''),
    smartScreen: whole(p.source) > 0,
    // Why it is not booked, or failed, as the program recorded it.
    note: String(p.resp_desc || ''),
    refunds: rows(p.refunds).map((r) => ({
      money: yuan(r.refund_amt), state: REFUND_STATES[whole(r.status)] || '状态未知',
      note: whole(r.status) === 9 ? String(r.resp_desc || '') : '', at: String(r.created_at || ''),
    })),
  }))
}

export function payments(order, listed) {
  return rows((order && order.payRecord) || (listed && listed.payRecord))
    .map((p) => ({ id: whole(p.id), name: String(p.name || ''), money: yuan(p.money), date: String(p.date || ''),
      payType: whole(p.pay_type), online: whole(p.is_online_pay) }))
}

// The member cards bound to the order (or found through its refill or refund record), with
// their level, and the customer.
export function members(order, listed) {
  const cards = rows((order && order.member) || (listed && listed.member))
  return cards.map((m) => ({
    name: String(m.name || ''), level: String((m.leveInfo && m.leveInfo.level_name) || m.levelName || ''),
    balance: yuan(m.balance), times: m.times === undefined ? '' : String(whole(m.times)),
  }))
}

export function customer(order, listed) {
  const u = rows((order && order.user) || (listed && listed.user))[0]
  return u ? [u.name, u.tel].filter(Boolean).join(' ') : ''
}

// One printable line of the order as a receipt line: label, middle value and amount, a blank
// between them except after a label's colon.
export function lineText(l) {
  return [l.v1, l.v2, l.v3].map((p) => String(p ?? '')).filter((p) => p !== '')
    .reduce((text, p) => (text === '' || text.endsWith('：') ? text + p : `${text} ${p}`), '')
}

// What an assistant row of an order is: a lease, a timed assistant service (助教), or a booking of
// hours of the venue's own kind (its number of hours above 0), which carries the venue's label.
export function assistantKind(row, lease = false) {
  if (lease || whole(row && row.type) === 1)
    return 'lease'
  return whole(row && row.number) > 0 ? 'super' : 'assistant'
}

// The title of an assistant row's kind; `assistantLabel` is the venue's label of its own kind.
export function assistantKindTitle(kind, assistantLabel = '事假') {
  return kind === 'lease' ? '租赁' : kind === 'assistant' ? '助教' : assistantLabel
}

// What an order held, by kind, as its detail and its receipt show it.
export function orderParts(order) {
  const sessions = rows(order && order.poolTable).map((r) => ({
    table: whole(r.is_alias) && r.alias ? r.alias : `${whole(r.poolTableNumber)}号台`, start: r.start, end: r.end,
    fee: yuan(r.site_use_fee), price: yuan(r.price),
  }))
  const goods = rows(order && order.commodity).map((g) => ({
    name: g.commodity_name, number: whole(g.number), total: yuan(g.total_price), earner: g.divideName || '',
    merged: whole(g.beforOrderId) ? String(whole(g.beforOrderId)) : '',
  }))
  const leases = !(order && order.assistantRecord) && !!(order && order.leaseRecord)
  const assistants = rows(order && (order.assistantRecord || order.leaseRecord))
    .map((a) => ({ name: a.assistant_user_name, number: whole(a.number), money: yuan(a.assistant_money),
      coach: a.coachName || '', kind: assistantKind(a, leases) }))
  return { sessions, goods, assistants }
}

// The receipt of a paid order as the detail screen shows it: an empty first line, what the
// order held (tables with their times, goods, assistants) and then its printable lines.
export function receiptTexts({ sessions = [], goods = [], assistants = [], lines = [], assistantLabel = '事假' }) {
  const texts = ['']
  for (const s of sessions)
    texts.push(`桌台：${s.table}  ¥${s.price}`, `开始：${s.start}`, `结束：${s.end}`)
  for (const g of goods)
    texts.push(`${g.name} x${g.number}  ¥${g.total}`)
  for (const a of assistants) {
    const title = a.kind ? assistantKindTitle(a.kind, assistantLabel) : assistantLabel
    texts.push(`${title}：${a.name} x${a.number}  ¥${a.money}`)
  }
  for (const l of lines)
    texts.push(lineText(receiptAmount(l)))
  return texts.filter((t, i) => i === 0 || t !== '')
}

// A line's amount as the receipt's other amounts are printed, with two decimals: the order's total
// comes in its shortest form ("¥8" for 8.00).
function receiptAmount(l) {
  const v3 = String(l.v3 ?? '')
  return /^¥-?\d+(\.\d+)?$/.test(v3) ? { ...l, v3: `¥${yuan(v3.slice(1))}` } : l
}

// The order's printable lines as its detail shows them: every amount with two decimals.
export function shownLines(stringData) {
  return rows(stringData).map(receiptAmount)
}

// The cash handed over and handed back at the payment, after the payment lines (before the
// operator's line): the order keeps only what it took, so only the receipt offered at the payment
// can tell them. The change alone when the cash handed over is not known.
export function withChange(texts, change, cash = 0) {
  const added = []
  if (toMoney(cash) > 0)
    added.push(`收取现金：¥${yuan(cash)}`)
  if (toMoney(change) > 0 || added.length)
    added.push(`找零：¥${yuan(change)}`)
  if (!added.length)
    return texts
  const at = texts.findIndex((t) => String(t).startsWith('操作人：'))
  return at < 0 ? [...texts, ...added] : [...texts.slice(0, at), ...added, ...texts.slice(at)]
}
