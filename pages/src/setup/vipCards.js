// The members-and-cards tab of the "会员" screen: the card search, a card's edit and the member form.
import { num, whole } from './rowset.js'
import { yuan } from './money.js'

export const CARD_KINDS = { 1: '储值卡', 2: '次卡', 3: '小时卡', 4: '期限卡', 5: '台费卡', 6: '折扣卡' }
// Stored value and table fee are one kind of money held two ways: a card may move between them.
export const MONEY_CARD_KINDS = [1, 5]
export const TERM_KIND = 4

export const ORDER_KINDS = { 1: '台费', 2: '商品', 3: '办卡', 4: '续卡', 5: '退卡', 6: '助教', 7: '积分', 8: '充值',
  9: '连锁充值' }
export const USE_KINDS = { 1: '台费', 2: '商品', 3: '退卡', 4: '助教' }
export const PAY_KINDS = { 3: '办卡', 4: '续卡', 5: '退卡' }

// What the card list shows in place of the money left: uses, hours or days by the card's kind. A
// money card sold or refilled here holds its gift in the balance itself: the list says how much was
// given in all; a gift balance kept apart (a card from elsewhere) is said as such.
export function cardValueText(card) {
  const kind = whole(card.type)
  if (MONEY_CARD_KINDS.includes(kind)) {
    if (num(card.give_balance) > 0)
      return `${yuan(card.balance)} 元（赠 ${yuan(card.give_balance)}）`
    if (num(card.gift_given) > 0)
      return `${yuan(card.balance)} 元（含累计赠送 ${yuan(card.gift_given)}）`
    return `${yuan(card.balance)} 元`
  }
  if (kind === 2)
    return `${num(card.times)} 次`
  if (kind === 3)
    return `${num(card.times)} 小时`
  return `剩余 ${whole(card.times)} 天`
}

// The member a card row carries (the native side sends it as a one-row set).
export function holderOf(card) {
  const set = card && card.data
  if (!set || typeof set !== 'object')
    return {}
  return set['0'] || {}
}

// The card search: the text is a phone, name or member number, or with searchType 1 a card name.
export function cardSearchRequest({ text, searchType, type, levelId, page, limit }) {
  const request = { page: { page, limit } }
  const t = String(text || '').trim()
  if (t) {
    request.tel = t
    request.search_type = whole(searchType)
  }
  if (whole(type))
    request.type = whole(type)
  if (whole(levelId))
    request.level_id = whole(levelId)
  return request
}

export function cardForm(card) {
  return {
    id: whole(card.id),
    type: whole(card.type),
    name: String(card.name || ''),
    level_id: whole(card.level_id),
    remark: String(card.remark || ''),
    start: whole(card.start),
    end: whole(card.end),
  }
}

// The edit sends the card's id and only the fields the cashier changed; money, points, uses and
// validity are never part of it.
export function cardEditRequest(before, form) {
  const request = { id: whole(before.id) }
  for (const key of ['name', 'remark']) {
    const value = String(form[key] || '').trim()
    if (value !== before[key])
      request[key] = value
  }
  for (const key of ['level_id', 'start', 'end']) {
    if (key !== 'level_id' && before.type !== TERM_KIND)
      continue
    if (whole(form[key]) !== before[key])
      request[key] = whole(form[key])
  }
  if (MONEY_CARD_KINDS.includes(before.type) && MONEY_CARD_KINDS.includes(whole(form.type))
      && whole(form.type) !== before.type)
    request.type = whole(form.type)
  return request
}

export function checkCardForm(form) {
  if (!String(form.name || '').trim())
    return '请输入卡名称'
  if (form.type === TERM_KIND && !(whole(form.start) >= 0 && whole(form.end) <= 24 && whole(form.start) < whole(form.end)))
    return '可用时段不正确'
  return ''
}

export function newMemberForm() {
  return { name: '', tel: '', serialNumber: '', birthday: '', remark: '', pay_pwd: '' }
}

export function checkMemberForm(form) {
  if (!String(form.name || '').trim())
    return '请输入会员姓名'
  if (!String(form.tel || '').trim())
    return '请输入手机号'
  return ''
}

export function memberRequest(form) {
  const request = {
    name: String(form.name).trim(),
    tel: String(form.tel).trim(),
    serialNumber: String(form.serialNumber || '').trim(),
    birthday: String(form.birthday || ''),
    remark: String(form.remark || '').trim(),
  }
  if (form.pay_pwd)
    request.pay_pwd = form.pay_pwd
  if (form.keys)
    request.keys = form.keys
  return request
}

// A listed member in the member form; the payment password starts empty (the stored one is kept
// unless a new one is typed).
export function memberForm(row) {
  const text = (key) => String(row[key] ?? '')
  return { name: text('name'), tel: text('tel'), serialNumber: text('serialNumber'), birthday: text('birthday'),
    remark: text('remark'), pay_pwd: '' }
}

// The edit of a member: the member form's fields and the member's id, with a payment password
// only when a new one was typed.
export function memberEditRequest(id, form) {
  return { id: whole(id), ...memberRequest(form) }
}

// What the member screen provides its tabs to ask the member tab for a new member
// ({ asked: { tel, times }, ask(tel) }).
export const NEW_MEMBER_ASKED = Symbol('newMemberAsked')
// The "会员" screen's tab now shown: a tab kept open reads its lists again when shown anew.
export const VIP_TAB_SHOWN = Symbol('vipTabShown')
