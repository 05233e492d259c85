// The payment panel's requests: closing a table with its bill paid or parked, ending, continuing
// and quick-settling a session.
import Decimal from 'decimal.js'
import { api } from '../bridge/index.js'
import { whole } from '../setup/rowset.js'
import { toMoney } from '../setup/money.js'

// Ways the cashier takes money at the counter (PayType); the customer's payment code (5) only
// where a screen takes it through the scan dialog. The venue's fixed code (6) is named as every
// statement names it.
export const PAY_TYPES = [
  { value: 3, label: '现金' }, { value: 1, label: '微信' }, { value: 2, label: '支付宝' },
  { value: 4, label: '银联' }, { value: 6, label: '聚合固码' }, { value: 5, label: '聚合支付' },
]
// What the counter may take, by the pay type the payment client answers (getPayType): 1 the
// venue's own ways; 2 online payment in use (the customer's payment code, where the screen can
// scan it, and cash); 3 online payment approved but switched off or offline (cash first after the
// fixed code). The fixed code is money the cashier books by hand, as 微信 by hand: it is offered
// whatever the service's state. An unknown answer offers the venue's own ways.
export const OFFERED_PAY_TYPES = { 1: [3, 1, 2, 4, 6], 2: [3, 6], 3: [6, 3] }
export function offeredPayTypes(kind, scan = false) {
  const values = kind === 2 && scan ? [5, 3, 6] : (OFFERED_PAY_TYPES[kind] || OFFERED_PAY_TYPES[1])
  return values.map((v) => PAY_TYPES.find((t) => t.value === v))
}

// What the lines taken by payment code come to, as a number of cents-exact yuan.
export function scanAmount(lines) {
  return lines.filter((l) => whole(l.type) === 5)
    .reduce((sum, l) => sum.plus(toMoney(l.money)), new Decimal(0))
    .toNumber()
}

// The checkout reads at most four payments of a bill.
export const MAX_PAY_LINES = 4

// Only lines with a positive amount go out, numbered from "0".
export function payObject(lines) {
  const pay = {}
  lines.filter((l) => toMoney(l.money) > 0).slice(0, MAX_PAY_LINES).forEach((l, i) => {
    pay[String(i)] = { type: whole(l.type), money: toMoney(l.money), is_online_pay: 0, online_id: 0 }
  })
  return pay
}

// What the lines come to, as the checkout will count it: two-decimal text.
export function payTotal(lines) {
  return Object.values(payObject(lines))
    .reduce((sum, p) => sum.plus(p.money), new Decimal(0))
    .toFixed(2)
}

// Whether the lines come to more than is still due: the checkout books every pay line as takings,
// so the bill is not paid with more than it asks for. Nothing due counts as 0.
export function overpays(lines, stillPay) {
  return new Decimal(payTotal(lines)).gt(Decimal.max(0, toMoney(stillPay)))
}

// The change a customer gets back when the lines come to more than is still due: only cash is
// given back, so the excess is change while the cash lines cover it, and null when they do not (a
// card or transfer line cannot be paid out). 0 when nothing is over.
export function cashChange(lines, stillPay) {
  const excess = new Decimal(payTotal(lines)).minus(Decimal.max(0, toMoney(stillPay)))
  if (excess.lte(0))
    return 0
  const cash = Object.values(payObject(lines)).filter((p) => p.type === 3)
    .reduce((sum, p) => sum.plus(p.money), new Decimal(0))
  return excess.gt(cash) ? null : excess.toNumber()
}

// What the lines come to against what is due, as a payment screen shows it: null when they match
// (or nothing is known to be due), else 还差, 找零 (cash above what is due, `change` from
// cashChange) or 超出 (more than the cash lines can give back).
export function payDifference(lines, stillPay, change) {
  if (stillPay === null || stillPay === undefined || stillPay === '--')
    return null
  const d = new Decimal(payTotal(lines)).minus(toMoney(stillPay))
  if (d.isZero())
    return null
  if (d.isNegative())
    return { kind: 'short', label: '还差', amount: d.abs().toFixed(2) }
  return change === null ? { kind: 'over', label: '超出', amount: d.toFixed(2) }
    : { kind: 'change', label: '找零', amount: d.toFixed(2) }
}

// The lines as they are booked: the change comes off the cash lines, so takings are what was due.
export function bookedLines(lines, change) {
  let left = new Decimal(change || 0)
  return lines.map((l) => {
    if (left.lte(0) || whole(l.type) !== 3)
      return l
    const money = new Decimal(toMoney(l.money))
    const taken = Decimal.min(money, left)
    left = left.minus(taken)
    return { ...l, money: money.minus(taken).toNumber() }
  })
}

// The cash the customer handed over for a payment (money() of a payment form): what its cash lines
// booked and the change given back off them.
export function cashHanded(money) {
  return (money.lines || []).filter((l) => whole(l.type) === 3)
    .reduce((sum, l) => sum.plus(toMoney(l.money)), new Decimal(toMoney(money.change)))
    .toNumber()
}

// Whether a bill can be paid with the lines entered: 'ready' (cash above what is due is given back
// as change); 'no-figures' while a bill that is not free has no figures (nothing then says what is
// due, and the overpay check would not hold); or 'overpaid' when the lines come to more than is
// still due by more than their cash.
export function settleState(free, figures, lines) {
  if (free)
    return 'ready'
  if (!figures)
    return 'no-figures'
  return cashChange(lines, figures.stillPay) === null ? 'overpaid' : 'ready'
}

// An erase no larger than `most` (the bill's and the cashier's limit): what is applied, and the
// warning that names the limit when the typed one was over it.
export function eraseWithin(typed, most) {
  const limit = toMoney(most)
  if (toMoney(typed) <= limit)
    return { erase: typed, warning: '' }
  return { erase: limit, warning: `抹零最多 ¥${limit.toFixed(2)}，已按 ¥${limit.toFixed(2)} 抹零` }
}

// Numbers the requests passed through it: a reply is handed back only while no newer request was
// made, otherwise null.
export function latestOnly() {
  let last = 0
  return async (request) => {
    const mine = ++last
    const reply = await request
    return mine === last ? { reply } : null
  }
}

// The money of a bill paid with what the payment form holds: a free bill carries no payment, erase,
// coupon or discount; otherwise the payment lines, the erase and the whole-bill discount the shown
// figures were counted with, with the id of the listed discount chosen (0 for a rate typed in).
export function moneyFields(bill) {
  if (bill.free)
    return { is_free: 1 }
  const fields = {
    is_free: 0, pay: payObject(bill.lines), erase_price: toMoney(bill.erase), coupon: {},
    entire_id: whole(bill.entireId),
  }
  if (Number(bill.discount) !== 1)
    fields.entire_discount = Number(bill.discount)
  return fields
}

// Closing the table: `credit` 1 parks the bill, 0 pays it with what the panel holds. A free bill
// carries no payment, erase, coupon or discount; a remark left empty keeps the session's own. The
// coupons already bound to the sessions are settled from the bill itself, so none are sent again.
export function closeRequest(table, entry, bill) {
  const request = {
    id: whole(table.id), number: whole(table.number), type: 0, credit: bill.credit ? 1 : 0,
    order_id: String(whole(entry.order_id)),
  }
  if (bill.message)
    request.message = bill.message
  if (bill.credit)
    return request
  return { ...request, ...moneyFields(bill) }
}

export function closeTable(request) {
  return api('serialPortSwitchLights', request)
}

export function finishSession(entry) {
  return api('billingRecordPoolBillingFinishs', { id: whole(entry.id) })
}

export function continueSession(entry) {
  return api('billingRecordPoolBillingContinues', { id: whole(entry.id) })
}

// Ends the session and prices its order: the order's price object, or the refusal of either step.
export async function quickSettle(entry) {
  const reply = await api('billingRecordQuickSettleAccountss', { id: whole(entry.order_id) })
  if (reply.status !== 200)
    return { ok: false, message: reply.message || '结算失败' }
  const price = reply.data || {}
  if (price.status !== undefined && price.status !== 200)
    return { ok: false, message: price.message || '结算失败' }
  return { ok: true, price }
}
