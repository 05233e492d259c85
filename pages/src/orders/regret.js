// Reversing a paid order (反结账) from the order journal: whether the venue still allows it, and
// the request the reversal takes. The native side decides and writes everything.
import Decimal from 'decimal.js'
import { api } from '../bridge/index.js'
import { rows, whole } from '../setup/rowset.js'
import { overpays, payObject } from '../trade/checkout.js'
import { dayText } from './orderJournal.js'
import { venueDate } from '../trade/venueClock.js'

// Only a paid order can be reversed.
export const PAID = 1

// The venue reverses orders paid at most `days` calendar days before today (0: today's only).
export function withinRegretDays(payTime, days, today = dayText(venueDate())) {
  const paid = String(payTime || '').slice(0, 10)
  if (!/^\d{4}-\d{2}-\d{2}$/.test(paid))
    return false
  const day = (text) => Date.UTC(Number(text.slice(0, 4)), Number(text.slice(5, 7)) - 1, Number(text.slice(8, 10)))
  const elapsed = Math.round((day(today) - day(paid)) / 86400000)
  return elapsed >= 0 && elapsed <= Math.max(0, whole(days))
}

// What the cashier chose: give the money back (online payments through the payment service, the
// typed lines as refunds) or only undo the order. A refusal text when the lines come to more
// than the order was paid.
export function regretRequest(id, giveBack, lines, paid) {
  if (!giveBack)
    return { request: { id: whole(id), is_return: 0, pay: {} } }
  if (overpays(lines, paid))
    return { refusal: '退款金额不能超过实收金额' }
  return { request: { id: whole(id), is_return: 1, pay: payObject(lines) } }
}

// The ways a reversal gives money back at the counter, by hand (the fixed code's too); online
// payments go back through the payment service by themselves.
export const REFUND_PAY_TYPES = [3, 1, 2, 4, 6]

// What the order took at the counter per way of payment (its payments as the order detail lists
// them, refunds booked against it counted off), in the order the refund offers them: the lines a
// reversal starts from. Ways that hold nothing are left out.
export function takenByChannel(paid) {
  const sums = new Map(REFUND_PAY_TYPES.map((t) => [t, new Decimal(0)]))
  for (const p of paid) {
    if (p.online || !sums.has(whole(p.payType)))
      continue
    sums.set(whole(p.payType), sums.get(whole(p.payType)).plus(new Decimal(p.money || 0)))
  }
  return REFUND_PAY_TYPES.filter((t) => sums.get(t).gt(0)).map((t) => ({ type: t, money: sums.get(t).toNumber() }))
}

// What the order's member cards paid (their uses on it): money, counts and hours, as the reversal
// dialog names it beside the money taken; empty when no card paid. The reversal gives it back to
// the cards by itself.
export function cardPart(order, listed) {
  const uses = rows((order && order.memberCardUseRecord) || (listed && listed.memberCardUseRecord))
  const sum = (type) => uses.filter((u) => whole(u.type) === type)
    .reduce((total, u) => total.plus(new Decimal(Number(u.value) || 0)), new Decimal(0))
  const parts = []
  if (sum(1).gt(0))
    parts.push(`¥${sum(1).toFixed(2)}`)
  if (sum(2).gt(0))
    parts.push(`${sum(2).toString()}次`)
  if (sum(3).gt(0))
    parts.push(`${sum(3).toString()}小时`)
  return parts.join('、')
}

export function regretOrder(request) {
  return api('ordersRegrets', request)
}
