// The card desk of the "会员" screen: selling a card of a plan, refilling a card by amount and
// taking value off a card with money paid back. Amounts are the cashier's typed amounts at cents;
// the native side checks every one of them again.
import Decimal from 'decimal.js'
import { num, whole } from './rowset.js'
import { toMoney, yuan } from './money.js'
import { PAY_TYPES, cashChange } from '../trade/checkout.js'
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

// Cash received above a price is change (cashChange): 0 when nothing is over, null when it is
// over and not paid in cash (nothing to give back).
export function paidChange(price, paid, payType) {
  return cashChange([{ type: whole(payType), money: paid }], price)
}

export function newSaleForm(plan = {}) {
  return { planId: whole(plan.id), levelId: whole(plan.level_id), name: String(plan.name || ''), paid: null,
    payType: 3, remark: '', gift: false }
}

// What a plan gives in all: money to the cent for money cards, a whole quantity for the others.
export function planQuantity(plan) {
  if (MONEY_CARD_KINDS.includes(whole(plan.type)))
    return new Decimal(toMoney(plan.key)).plus(toMoney(plan.value)).toNumber()
  return whole(plan.key) + whole(plan.value)
}

// The sale of a plan to a member: the plan's quantities, what was received and what is waived.
// A card given away is all gift: nothing received, the whole price waived.
// Cash above the price is given back: the sale books the price.
export function saleRequest(plan, form, userId) {
  const paid = form.gift ? 0
    : new Decimal(toMoney(form.paid)).minus(paidChange(plan.price, form.paid, form.payType) || 0).toNumber()
  return {
    user_id: whole(userId), level_id: whole(form.levelId), id: whole(plan.id), type: whole(plan.type),
    key: form.gift ? 0 : num(plan.key), value: form.gift ? planQuantity(plan) : num(plan.value), price: paid,
    erase_price: form.gift ? toMoney(plan.price) : eraseOf(plan.price, paid),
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
  if (form.gift)
    return ''
  if (form.paid === null || form.paid === '' || toMoney(form.paid) < 0)
    return '请输入实收金额'
  if (paidChange(plan.price, form.paid, form.payType) === null)
    return '实收金额不能大于售价'
  return ''
}

// How a card is refilled: by an amount typed, by a plan of its kind (the plan's quantities for its
// price), or as a gift without money.
export const REFILL_MODES = { amount: '按金额', plan: '按卡类型', gift: '赠送' }

export function newRefillForm() {
  return { mode: 'amount', amount: null, gift: null, paid: null, payType: 3, planId: 0 }
}

// The plans a card can be refilled by: those of its own kind.
export function refillPlans(card, plans) {
  return plans.filter((p) => whole(p.type) === whole(card.type))
}

// The terms of a refill by plan: a money card is refilled on the terms it was sold on, the other
// kinds on the plan's current ones; null until a plan is chosen.
export function planTerms(card, plan) {
  if (!card || !plan)
    return null
  return MONEY_CARD_KINDS.includes(whole(card.type)) ? card : plan
}

const payLine = (money, form) => ({ 0: { money, type: whole(form.payType), is_online_pay: 0, online_id: 0 } })

// A refill by amount: money cards are credited what was received (and a gift on top); the other
// kinds get the quantity typed against the money received. By plan the native side takes the
// quantities from the plan; a gift carries one line of no money.
// By plan, cash above the price (`terms`, planTerms()) is given back: the refill books the price.
export function refillRequest(card, form, terms = null) {
  const kind = whole(card.type)
  const money = MONEY_CARD_KINDS.includes(kind)
  if (form.mode === 'plan') {
    const change = terms ? paidChange(terms.price, form.paid, form.payType) || 0 : 0
    return { id: whole(card.id), type: kind, status: 0, card_id: whole(form.planId), balance: 0,
      presenter_balance: 0, data: payLine(new Decimal(toMoney(form.paid)).minus(change).toNumber(), form) }
  }
  if (form.mode === 'gift') {
    return { id: whole(card.id), type: kind, status: 1, card_id: 0, balance: 0,
      presenter_balance: money ? toMoney(form.gift) : whole(form.gift), data: payLine(0, form) }
  }
  const paid = toMoney(money ? form.amount : form.paid)
  return {
    id: whole(card.id), type: kind, status: 1, balance: money ? paid : whole(form.amount),
    presenter_balance: money ? toMoney(form.gift) : 0, data: payLine(paid, form),
  }
}

export function refillRefusal(card, form, plan = null) {
  const money = MONEY_CARD_KINDS.includes(whole(card.type))
  if (form.mode === 'plan') {
    if (!plan)
      return '请选择会员卡类型'
    if (new Decimal(toMoney(form.paid)).lessThan(toMoney(plan.price)))
      return '实收金额不能小于售价'
    if (paidChange(plan.price, form.paid, form.payType) === null)
      return '实收金额不能大于售价'
    return ''
  }
  if (form.mode === 'gift') {
    if (!(toMoney(form.gift) > 0))
      return money ? '请输入赠送金额' : '请输入赠送数量'
    if (!money && !Number.isInteger(num(form.gift)))
      return '赠送数量须为整数'
    return ''
  }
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

// The span of a list: the days picked, or today's business day when none are.
export function spanRequest(span) {
  const [from, to] = span || []
  if (!from || !to)
    return { type: 1 }
  const day = (d) => {
    const pad = (n) => String(n).padStart(2, '0')
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
  }
  return { type: 0, startTime: day(new Date(from)), endTime: day(new Date(to)) }
}

// The name of a pay type.
export const payName = (id) => (PAY_TYPES.find((t) => t.value === whole(id)) || { label: String(id ?? '') }).label
const money = (key) => (h, { row }) => h('span', yuan(row[key]))

// The four histories of a member's card, as the native history answers them.
export const HISTORY_PARTS = [
  { key: 'rechargeRecord', label: '办卡收款', columns: [
    { title: '时间', key: 'date', width: 170 },
    { title: '金额', width: 110, render: money('money') },
    { title: '支付方式', width: 110, render: (h, { row }) => h('span', payName(row.pay_type)) },
  ] },
  { key: 'useRecord', label: '消费', columns: [
    { title: '时间', key: 'date', width: 170 },
    { title: '扣除', key: 'value', width: 100 },
    { title: '扣后余额', width: 110, render: money('balance') },
    { title: '剩余次数/时长', key: 'times', width: 120 },
  ] },
  { key: 'integralExchangeRecord', label: '积分兑换', columns: [
    { title: '时间', key: 'time', width: 170 },
    { title: '内容', key: 'message', minWidth: 140 },
    { title: '积分', key: 'subtract_integral', width: 90 },
  ] },
  { key: 'userBuyRecord', label: '购买商品', columns: [
    { title: '时间', key: 'buy_time', width: 170 },
    { title: '商品', key: 'commodity_name', minWidth: 120 },
    { title: '数量', key: 'number', width: 80 },
    { title: '金额', width: 110, render: money('total_price') },
  ] },
]

// ---- Taken or paid back through the aggregate online payment ----
// A sale, refill or refund through the online payment goes in two steps: a pending order first,
// then its payment once the money moved (the customer paid by payment code, or the refund went
// back); an order whose money never moved is removed again.
export const ONLINE_PAY_TYPE = 5
// What the payment step of an order already booked (by the program, from the same payment) says.
export const ALREADY_PAID = '数据异常，已经支付'

// A sale given away or a refill given as a gift moves no money.
export const isOnline = (form, given = false) => whole(form.payType) === ONLINE_PAY_TYPE && !given

// The pending sale of a plan: the program takes the card's terms from the plan itself.
export function salePendingRequest(plan, form, userId) {
  return { user_id: whole(userId), card_id: whole(plan.id), level_id: whole(form.levelId),
    remark: String(form.remark || '') }
}

// The pending refill of a card and what the customer pays for it. By plan a money card repeats
// its own terms (the program reads them), the other kinds take the plan's; by amount, what was
// typed.
export function refillPendingRequest(card, form, terms, userId) {
  const kind = whole(card.type)
  const money = MONEY_CARD_KINDS.includes(kind)
  const base = { user_id: whole(userId), member_id: whole(card.id) }
  if (form.mode === 'plan') {
    if (money)
      return { ...base, status: 1, order_price: toMoney(terms.price), balance: 0, presenter_balance: 0 }
    return { ...base, status: 0, order_price: toMoney(terms.price), balance: whole(terms.key),
      presenter_balance: whole(terms.value) }
  }
  const price = toMoney(money ? form.amount : form.paid)
  return { ...base, status: 0, order_price: price, balance: money ? price : whole(form.amount),
    presenter_balance: money ? toMoney(form.gift) : 0 }
}

// The payment step of an order paid by payment code: one online line of the money taken.
export function onlinePayRequest(orderId, money, { erase = 0, remark = '', transactionId = 0 } = {}) {
  return { id: whole(orderId), erase_price: toMoney(erase), is_free: 0, remark: String(remark || ''),
    data: { 0: { money: toMoney(money), type: ONLINE_PAY_TYPE, is_online_pay: 1, online_id: whole(transactionId) } } }
}

// The pending refund of a card through its online payment: what is taken off and what goes back.
export function refundPendingRequest(card, form, userId) {
  return { user_id: whole(userId), member_id: whole(card.id), balance: toMoney(form.amount),
    order_price: toMoney(form.refund), is_return: 1, remark: String(form.remark || '') }
}

export function onlineRefundRefusal(form) {
  return toMoney(form.refund) > 0 ? '' : '请输入退款金额'
}

// ---- The card sold with a new member ----
// The plan, the card's level, the staff earning the sale's commission and up to four payment
// lines of the counter's ways; what the lines leave of the price is waived.
export const MAX_SALE_LINES = 4

export function newMemberSaleForm() {
  return { on: false, planId: 0, levelId: 0, workers: [], lines: [{ type: 3, money: null }] }
}

export function saleLinesTotal(lines) {
  return lines.reduce((sum, l) => sum.plus(toMoney(l.money)), new Decimal(0)).toNumber()
}

// What the lines leave of the plan's price: nothing until the cashier types an amount.
export function memberSaleErase(plan, lines) {
  const typed = lines.some((l) => l.money !== null && l.money !== undefined && String(l.money).trim() !== '')
  return plan && typed ? eraseOf(plan.price, saleLinesTotal(lines)) : 0
}

// `eraseLimit`: the login's erase limit, checked before the member is added, so that a sale the
// program would refuse for its erase adds no member either.
export function memberSaleRefusal(plan, form, eraseLimit = null) {
  if (!plan)
    return '请选择会员卡类型'
  if (!whole(form.levelId))
    return '请选择会员卡等级'
  if (form.lines.some((l) => toMoney(l.money) < 0))
    return '请输入实收金额'
  const total = saleLinesTotal(form.lines)
  if (!(total > 0))
    return '请输入实收金额'
  if (new Decimal(total).greaterThan(toMoney(plan.price)))
    return '实收金额不能大于售价'
  if (eraseLimit !== null && new Decimal(eraseOf(plan.price, total)).greaterThan(toMoney(eraseLimit))) {
    const limit = new Decimal(toMoney(eraseLimit))
    return `抹零最多 ¥${limit.toFixed(2)}，实收不能少于 ¥${new Decimal(toMoney(plan.price)).minus(limit).toFixed(2)}`
  }
  return ''
}

export function memberSalePending(plan, form, userId) {
  return { user_id: whole(userId), card_id: whole(plan.id), level_id: whole(form.levelId), remark: '',
    divedePerson: form.workers.map(whole).join(',') }
}

export function memberSalePay(orderId, plan, form) {
  const data = {}
  form.lines.filter((l) => toMoney(l.money) > 0).slice(0, MAX_SALE_LINES).forEach((l, i) => {
    data[String(i)] = { money: toMoney(l.money), type: whole(l.type), is_online_pay: 0, online_id: 0 }
  })
  return { id: whole(orderId), data, erase_price: eraseOf(plan.price, saleLinesTotal(form.lines)), is_free: 0,
    remark: '' }
}
