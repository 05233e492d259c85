// Paying an unpaid order of any kind from the order journal, with the wait while a card of
// another chain venue is charged at its home venue, and returning one commodity of a settled
// order. The native side checks and writes everything; these only shape the requests.
import { api } from '../bridge/index.js'
import { rows, whole } from '../setup/rowset.js'
import { toMoney } from '../setup/money.js'
import { payObject } from '../trade/checkout.js'

// Unpaid orders are paid here; paid goods and table orders can give one commodity back.
export const UNPAID = 0
export const RETURNABLE_KINDS = [1, 2]

// A chain-store deduction under way answers 301; the journal asks again every two seconds.
export const WAITING = 301
export const POLL_MS = 2000

export function priceOrder(id) {
  return api('ordersCalculateOrderPrices', { id: whole(id) })
}

// What the price reply says is still to pay and what the cards take, as two-decimal text.
export function figuresOf(reply) {
  const d = (reply && reply.data) || {}
  return { payable: toMoney(d.payable).toFixed(2), cards: toMoney(d.deduction).toFixed(2) }
}

export function payRequest(id, lines, remark) {
  const request = { id: whole(id), pay: payObject(lines) }
  if (remark)
    request.message = String(remark)
  return request
}

// The request an order paid by the customer's payment code is completed with: one online line
// of what the order owes.
export function scanPayRequest(id, payable, remark) {
  const request = { id: whole(id), pay: { 0: { type: 5, money: toMoney(payable), is_online_pay: 1, online_id: 0 } } }
  if (remark)
    request.message = String(remark)
  return request
}

export function payOrder(request) {
  return api('ordersNewOrderPays', request)
}

export function deductionState(orderId) {
  return api('ordersMultipleShopMemberDeductInfos', { order_id: whole(orderId) })
}

// Asks for the deduction's state every `every` ms until it is no longer waiting (or `tries` ran
// out): the last answer.
export async function waitForDeduction(orderId, { every = POLL_MS, tries = 90, sleep } = {}) {
  const pause = sleep || ((ms) => new Promise((resolve) => setTimeout(resolve, ms)))
  let answer = null
  for (let i = 0; i < tries; ++i) {
    await pause(every)
    answer = await deductionState(orderId)
    if (!answer || answer.status !== WAITING)
      return answer
  }
  return answer
}

// The goods of an order that can still be given back: paid, not returned, one entry per
// commodity and option pair, their units and amounts summed.
export function returnableGoods(order) {
  const groups = new Map()
  for (const g of rows(order && order.commodity)) {
    if (whole(g.is_pay) !== 1 || whole(g.is_refund) !== 0)
      continue
    const attribute = String(g.attribute ?? '')
    const specification = String(g.specification ?? '')
    const key = `${whole(g.commodity_id)}|${attribute}|${specification}`
    const entry = groups.get(key) || { key, commodityId: whole(g.commodity_id), name: String(g.commodity_name || ''),
      attribute, specification, number: 0, cents: 0 }
    entry.number += whole(g.number)
    entry.cents += Math.round(toMoney(g.total_price) * 100)
    groups.set(key, entry)
  }
  return [...groups.values()].map((e) => ({ ...e, total: (e.cents / 100).toFixed(2) }))
}

// The return of one entry: its money back by the pay type chosen, or to the member card that
// paid (no refund line then).
export function returnRequest(orderId, entry, { toCard = false, type = 3, money = null } = {}) {
  const request = { order_id: whole(orderId), commodity_id: entry.commodityId, attribute: entry.attribute,
    specification: entry.specification }
  if (!toCard)
    request.pay = { 0: { money: toMoney(money), type: whole(type), is_online_pay: whole(type) === 5 ? 1 : 0 } }
  return request
}

export function returnGoods(request) {
  return api('ordersCommoditySalesReturns', request)
}
