// Who and what a running session is billed with, from the table panel: a member found by
// telephone number, name or member number; one of the member's cards, or several stored-value
// and table-fee cards at once; the member as the session's customer without card rules; venue
// coupons by the piece; and the end of a temporary light. The native side checks every rule and
// asks the cashier what must be confirmed; the page shows its answer, refusals included.
import { api } from '../bridge/index.js'
import { announce } from '../setup/replies.js'
import { num, rows, whole } from '../setup/rowset.js'

export const CARD_TYPES = { 1: '储值卡', 2: '次卡', 3: '小时卡', 4: '期限卡', 5: '台费卡', 6: '折扣卡' }
const TIMES = 2
const HOURS = 3
const TERM = 4
// The kinds several cards may be bound as at once.
const SEVERAL_KINDS = [1, 5]

// Session types the panel binds to: in play, paused, parked, ended awaiting checkout.
const BINDABLE = [0, 4, 5, 7]
// A temporary light runs only on a paused or ended session.
const TEMPORARY_LIGHT = [4, 7]

// The native answer shown, and kept so that the panel can show a refusal beside the form.
async function answered(pending, failure) {
  const reply = await pending
  const ok = announce(reply, failure)
  return { ok, message: (reply && reply.message) || failure }
}

export function cardTypeName(type) {
  return CARD_TYPES[whole(type)] || '会员卡'
}

// The table's own record, as the board names it.
export function bindable(table, entry) {
  return !!table && !!entry && String(table.billing_record_id) === String(entry.id)
    && BINDABLE.includes(whole(entry.type))
}

// Members whose telephone number, name or member number holds the text, with their active cards.
export async function searchMembers(text) {
  const reply = await api('userSelects', { tel: String(text || '').trim(), page: { page: 1, limit: 20 } })
  if (!reply || reply.status !== 200)
    return { members: [], message: (reply && reply.message) || '查询失败' }
  return {
    members: rows(reply.data).map((m) => ({ ...m, cards: rows(m.member) })),
    message: '',
  }
}

// What a card has left, as the cashier weighs it before binding.
export function cardRemaining(card) {
  const type = whole(card.type)
  if (type === TIMES)
    return `剩余${whole(card.times)}次，每次${num(card.hour)}分钟`
  if (type === HOURS)
    return `剩余${whole(card.times)}小时`
  if (type === TERM)
    return card.end_time ? `有效期至${card.end_time}` : '长期有效'
  return `余额¥${num(card.balance).toFixed(2)}`
}

// Times and hours cards spend units the cashier chooses; the other kinds none.
export function spendsUnits(card) {
  return !!card && [TIMES, HOURS].includes(whole(card.type))
}

export function unitName(card) {
  return whole(card && card.type) === HOURS ? '小时' : '次'
}

// Why the units typed cannot be sent, or '' when they can.
export function unitsRefusal(card, units) {
  if (!spendsUnits(card))
    return ''
  const n = Number(units)
  if (!Number.isInteger(n) || n < 1)
    return `请输入使用${unitName(card)}数`
  return ''
}

// One card to the session; a times card spends `units` uses, an hours card `units` hours.
export function oneCardRequest(entry, member, card, units) {
  return {
    id: whole(entry.id),
    user_id: whole(member.id),
    member_id: whole(card.id),
    member_type: whole(card.type),
    member_time: spendsUnits(card) ? whole(units) : 0,
    user_cloud_id: 0,
  }
}

export async function bindOneCard(request) {
  return answered(api('poolTableBindingMembers', request), '添加会员卡失败')
}

// Several cards of one member to the session's order (stored-value and table-fee cards only,
// which the native side checks as well).
export function severalCardsRequest(entry, member, cards) {
  return {
    order_type: 1,
    order_id: whole(entry.order_id),
    user_id: whole(member.id),
    member_id: cards.map((c) => String(whole(c.id))).join(','),
    member_time: 0,
    origin_stadium: 0,
  }
}

export function severalRefusal(cards) {
  if (cards.length < 2)
    return '请至少选择两张会员卡'
  if (cards.some((c) => !SEVERAL_KINDS.includes(whole(c.type))))
    return '多卡只能绑定储值卡和台费卡'
  return ''
}

export async function bindSeveralCards(request) {
  return answered(api('poolTableBindingMoreMembers', request), '添加会员卡失败')
}

// The member as the session's customer, without the card rules; with a card picked, that card
// becomes the record's member card as well (更换会员).
export function customerRequest(entry, member) {
  return { id: whole(entry.id), user_id: whole(member.id), user_cloud_id: 0 }
}

export function changeMemberRequest(entry, member, card) {
  return {
    id: whole(entry.id),
    user_id: whole(member.id),
    member_id: card ? whole(card.id) : 0,
    member_type: card ? whole(card.type) : 0,
    user_cloud_id: 0,
  }
}

export function customerRefusal(entry, member) {
  if (!member)
    return '请先选择一个会员'
  if (!entry || whole(entry.id) < 1)
    return '无可用计费账单'
  return ''
}

// 更换会员 writes the card without its kind's rules, so it takes no card or one stored-value or
// table-fee card; times, hours, term and discount cards go through 绑定所选卡.
export function changeMemberRefusal(entry, member, cards) {
  const why = customerRefusal(entry, member)
  if (why)
    return why
  if (cards.length > 1)
    return '更换会员只能选择一张会员卡'
  if (cards.length === 1 && !SEVERAL_KINDS.includes(whole(cards[0].type)))
    return '更换会员只能选择储值卡或台费卡，其他会员卡请用“绑定所选卡”'
  return ''
}

// The card bound to the session's record, which setting only the customer leaves in place.
export function boundCardStays(entry) {
  return !!entry && (whole(entry.member_id) > 0 || rows(entry.member).length > 0)
}

export async function setCustomer(request) {
  return answered(api('poolTableBindUsers', request), '球桌添加用户失败')
}

export async function changeMember(request) {
  return answered(api('poolTableBindingMemberOnes', request), '更换会员失败')
}

// The venue's own coupons in stock that the table's type may use.
export async function couponsFor(table) {
  const reply = await api('couponIndexCoupons', { type: 1, table_type_id: whole(table && table.pool_table_type_id) })
  if (!reply || reply.status !== 200)
    return { coupons: [], message: (reply && reply.message) || '查询失败' }
  return { coupons: handBound(rows(reply.data)), message: '' }
}

// Platform coupons (is_online 1) are paid by the platform only for a verified voucher, so they are
// never bound here by hand.
export function handBound(coupons) {
  return coupons.filter((c) => whole(c.is_online) === 0)
}

export function couponLabel(coupon) {
  return `${coupon.name}（¥${num(coupon.price).toFixed(2)}，${coupon.ticketName}，余${whole(coupon.page)}张）`
}

// Why the pieces typed cannot be sent, or '' when they can; the stock itself is checked natively.
export function piecesRefusal(coupon, pieces) {
  if (!coupon)
    return '请选择优惠券'
  const n = Number(pieces)
  if (pieces === null || pieces === undefined || String(pieces).trim() === '' || !Number.isInteger(n) || n < 1)
    return '张数必须是大于0的整数'
  return ''
}

export function couponRequest(entry, coupon, pieces) {
  return {
    coupon: { 0: { id: whole(coupon.id), page: whole(pieces), coupon_price: num(coupon.price) } },
    billing_record_id: whole(entry.id),
    order_id: whole(entry.order_id),
  }
}

export async function bindCoupon(request) {
  return answered(api('poolTableBindingCoupons', request), '添加失败')
}

// The temporary light still running on the table of a paused or ended session.
export function hasTemporaryLight(panel, entry) {
  return !!panel && !!entry && !!String(panel.fee_time || '').trim() && TEMPORARY_LIGHT.includes(whole(entry.type))
}

export async function endTemporaryLight(table) {
  return answered(api('poolTableCloseBillingRecordFeeTimes', { id: whole(table.id) }), '临时关灯错误')
}
