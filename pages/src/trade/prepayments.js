// Money taken in advance on a running table: the bill's payment view, prepayments, payouts (a
// prepayment of a negative amount, asked about by the program) and the refund of one prepayment
// row. Amounts go out as two-decimal text made from what the cashier typed, never as a float;
// every amount is checked again natively.
import Decimal from 'decimal.js'
import { api } from '../bridge/index.js'
import { rows, whole } from '../setup/rowset.js'

// The aggregate online payment (5) needs the online payment service; the counter takes the others.
const ONLINE_PAY_TYPE = 5

// The pay types the counter books a prepayment with, from the venue's list.
export function counterPayTypes(list) {
  return rows(list).filter((t) => whole(t.id) !== ONLINE_PAY_TYPE)
    .map((t) => ({ value: whole(t.id), label: String(t.name || t.id) }))
}

export function payTypeName(types, id) {
  const t = types.find((x) => x.value === whole(id))
  return t ? t.label : String(id)
}

// Why a typed amount cannot go, or '' when it can: a positive amount with at most two decimals.
export function amountRefusal(text) {
  const t = String(text === null || text === undefined ? '' : text).trim()
  if (t === '')
    return '请输入金额'
  if (!/^\d+(\.\d{1,2})?$/.test(t))
    return '金额须为数字，最多两位小数'
  if (new Decimal(t).lte(0))
    return '金额必须大于0'
  return ''
}

// A typed amount (amountRefusal() accepted it) as the two-decimal text sent.
export function moneyText(text) {
  return new Decimal(String(text).trim()).toFixed(2)
}

// What the bill holds in advance: the prepaid totals of its records.
export function heldOn(entries) {
  return (entries || []).reduce((sum, e) => sum.plus(new Decimal(Number(e.already_pay_price) || 0)), new Decimal(0))
    .toDecimalPlaces(2)
}

// A payout is refused on the page when it is above what the bill holds in advance.
export function payoutRefusal(text, entries) {
  const refusal = amountRefusal(text)
  if (refusal)
    return refusal
  return new Decimal(moneyText(text)).gt(heldOn(entries)) ? '退费金额不能大于预付金额' : ''
}

export function prepayRequest(entry, text, type) {
  return { id: whole(entry.id), price: moneyText(text), type: whole(type) }
}

// A payout goes as a prepayment of the negative amount, booked with the way it is paid out.
export function payoutRequest(entry, text, type) {
  return { id: whole(entry.id), price: '-' + moneyText(text), type: whole(type) }
}

export function pay(request) {
  return api('billingRecordPayBalances', request)
}

function cents(value) {
  return new Decimal(Number(value) || 0).toDecimalPlaces(2)
}

// The prepayment rows of the bill that can still be refunded, each with what is left of it
// ("left", two-decimal text): received rows less the refunds made against them, and never more
// than the bill still holds in advance (a payout lowers that without touching the rows).
export function refundableRows(entries) {
  const all = (entries || []).flatMap((e) => rows(e.payRecrd))
  const held = heldOn(entries)
  return all
    .filter((r) => whole(r.type) === 1 && whole(r.status) === 0 && cents(r.money).gt(0))
    .map((r) => {
      const back = all.filter((x) => whole(x.return_pay_id) === whole(r.id) && whole(r.id) > 0)
        .reduce((sum, x) => sum.plus(cents(x.money)), new Decimal(0))
      return { ...r, left: Decimal.min(cents(r.money).plus(back), held).toFixed(2) }
    })
    .filter((r) => new Decimal(r.left).gt(0))
}

// The refund of a row, from the record that received it.
export function refundRequest(row, text, name) {
  return {
    id: whole(row.billing_record_id), price: moneyText(text), type: whole(row.pay_type),
    return_pay_id: whole(row.id), name: String(name || ''),
  }
}

// How a booking went: 'done', 'refused', or 'cancelled' when the cashier declined the program's
// question (a 200 reply "已取消" that booked nothing).
export function outcome(reply) {
  if (!reply || reply.status !== 200)
    return 'refused'
  return reply.message === '已取消' ? 'cancelled' : 'done'
}

export function refund(request) {
  return api('billingRecordReturnPayBalances', request)
}

// The payment view of a bill, without a discount chosen.
export function payView(entry) {
  return api('billingRecordBillingRecordPayShows', { id: whole(entry.id), discount_id: 0, discount: 1 })
}

// Every purchase of one record, refunded ones included.
export function purchases(entry) {
  return api('billingRecordUserBuyRecords', [whole(entry.id)])
}

export function payTypes() {
  return api('billingRecordPayTypes')
}

// The figures of the payment view as two-decimal text; "deduction" only for a member's bill.
export function viewFigures(data) {
  const d = data || {}
  const text = (v) => new Decimal(Number(v) || 0).toFixed(2)
  const figures = {
    total: text(d.total), site: text(d.site), serve: text(d.serve), buy: text(d.buy_fee),
    paid: text(d.already_pay_price), stillPay: text(d.stillPay),
  }
  if (d.deduction !== undefined)
    figures.deduction = text(d.deduction)
  return figures
}
