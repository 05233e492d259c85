// The card desk of the "会员" screen: selling a card of a plan, refilling a card by amount and
// taking value off a card with money paid back. Amounts are the cashier's typed amounts at cents;
// the native side checks every one of them again.
import Decimal from 'decimal.js'
import { num, whole } from './rowset.js'
import { toMoney } from './money.js'
import { MONEY_CARD_KINDS } from './vipCards.js'

// The unit of a card's value by its kind.
export function unitOf(kind) {
  return { 1: '元', 2: '次', 3: '小时', 4: '天', 5: '元', 6: '天' }[whole(kind)] || ''
}

// What the cashier waives of a plan's price: the price less what was received, never below 0.
export function eraseOf(price, paid) {
  const left = new Decimal(toMoney(price)).minus(toMoney(paid))
  return left.isNegative() ? 0 : left.toNumber()
}

export function newSaleForm(plan = {}) {
  return { planId: whole(plan.id), levelId: whole(plan.level_id), name: String(plan.name || ''), paid: null,
    payType: 3, remark: '' }
}

// The sale of a plan to a member: the plan's quantities, what was received and what is waived.
export function saleRequest(plan, form, userId) {
  const paid = toMoney(form.paid)
  return {
    user_id: whole(userId), level_id: whole(form.levelId), id: whole(plan.id), type: whole(plan.type),
    key: num(plan.key), value: num(plan.value), price: paid, erase_price: eraseOf(plan.price, paid),
    pay_type: whole(form.payType), name: String(form.name || '').trim(), remark: String(form.remark || ''),
  }
}

// Why a sale cannot go yet, or ''.
export function saleRefusal(plan, form) {
  if (!plan)
    return '请选择会员卡类型'
  if (!whole(form.levelId))
    return '请选择会员卡等级'
  if (!String(form.name || '').trim())
    return '请输入卡名称'
  if (form.paid === null || form.paid === '' || toMoney(form.paid) < 0)
    return '请输入实收金额'
  if (new Decimal(toMoney(form.paid)).greaterThan(toMoney(plan.price)))
    return '实收金额不能大于售价'
  return ''
}

export function newRefillForm() {
  return { amount: null, gift: null, paid: null, payType: 3 }
}

// A refill by amount: money cards are credited what was received (and a gift on top); the other
// kinds get the quantity typed against the money received.
export function refillRequest(card, form) {
  const kind = whole(card.type)
  const money = MONEY_CARD_KINDS.includes(kind)
  const paid = toMoney(money ? form.amount : form.paid)
  return {
    id: whole(card.id), type: kind, status: 1, balance: money ? paid : whole(form.amount),
    presenter_balance: money ? toMoney(form.gift) : 0,
    data: { 0: { money: paid, type: whole(form.payType), is_online_pay: 0, online_id: 0 } },
  }
}

export function refillRefusal(card, form) {
  const money = MONEY_CARD_KINDS.includes(whole(card.type))
  if (!(toMoney(form.amount) > 0))
    return money ? '请输入充值金额' : '请输入充值数量'
  if (!money && !Number.isInteger(num(form.amount)))
    return '充值数量须为整数'
  if (!money && !(toMoney(form.paid) > 0))
    return '请输入实收金额'
  return ''
}

export function newDebitForm() {
  return { amount: null, refund: null, payType: 3, remark: '' }
}

// Value taken off a card in its unit, with the money paid back on one line (or none).
export function debitRequest(card, form, userId) {
  const refund = toMoney(form.refund)
  const request = {
    id: whole(card.id), user_id: whole(userId), type: whole(card.type), balance: toMoney(form.amount),
    price: refund > 0 ? -refund : 0, is_return: refund > 0 ? 1 : 0, remark: String(form.remark || ''),
  }
  if (refund > 0)
    request.pay = { 0: { money: refund, type: whole(form.payType), is_online_pay: 0, online_id: 0 } }
  return request
}

export function debitRefusal(card, form) {
  const amount = toMoney(form.amount)
  const refund = toMoney(form.refund)
  if (!(amount > 0) && !(refund > 0))
    return '请输入扣除数量或退款金额'
  if (!MONEY_CARD_KINDS.includes(whole(card.type)) && whole(card.type) !== 3 && !Number.isInteger(num(form.amount)))
    return '扣除数量须为整数'
  return ''
}
