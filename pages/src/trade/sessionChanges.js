// Changing a running session from the table panel: pause and continue, the sheets of a bound
// coupon, unbinding cards, the record's own columns, merging into another table's bill and
// undoing it, moving to another table. Each call answers true once the native side stored it;
// every refusal shows the native side's own message.
import { api } from '../bridge/index.js'
import { announce } from '../setup/replies.js'
import { rows, whole } from '../setup/rowset.js'
import { cardState, hasSession } from './board.js'

// Session types the panel pauses, continues, edits, merges and moves.
const PLAYING = 0
const PAUSED = 4
const MERGED = 3

export function isPlaying(entry) {
  return whole(entry && entry.type) === PLAYING
}

export function isPaused(entry) {
  return whole(entry && entry.type) === PAUSED
}

export function isMerged(entry) {
  return whole(entry && entry.type) === MERGED
}

// The table's own session among the panel's entries (the others are merged or moved into it).
export function ownSession(table, entry) {
  return !!table && !!entry && String(table.billing_record_id) === String(entry.id)
    && (isPlaying(entry) || isPaused(entry))
}

// Pause (type 0) or continue (type 1) the session, switching its light and, when asked, pausing
// or resuming its assistants with it. Counted as the cashier's request.
export function pauseRequest(entry, { light = true, assistants = true } = {}) {
  return {
    billing_id: whole(entry.id),
    type: isPaused(entry) ? 1 : 0,
    light: light ? 0 : 1,
    is_assistant_stop: assistants ? 1 : 0,
    stopRecordStatus: 0,
  }
}

export async function togglePause(entry, options) {
  const request = pauseRequest(entry, options)
  return announce(await api('poolTableStopBillings', request), request.type ? '继续计费失败' : '暂停计费失败')
}

// Why a typed sheet count cannot be stored, or '' when it can. A count of 0 would remove the
// binding natively, so a binding leaves only through its remove button, after a question.
export function sheetsRefusal(value) {
  if (value === null || value === undefined || String(value).trim() === '')
    return '请输入张数'
  const count = Number(value)
  if (!Number.isInteger(count))
    return '张数必须是整数'
  if (count < 1)
    return '张数不能小于1，移除请点击移除'
  return ''
}

// A coupon bound to the session: its sheets changed (a count sheetsRefusal() accepts) or the
// binding removed.
export async function changeSheets(coupon, page) {
  return announce(await api('poolTableUpBindingCoupons', { id: whole(coupon.id), page: Number(page) }), '修改失败')
}

export function removeQuestion(coupon) {
  return `确定移除${coupon.name || '优惠券'}（${whole(coupon.page)}张）吗？`
}

export async function removeCoupon(coupon) {
  return announce(await api('poolTableUnBindingCoupons', { id: whole(coupon.id) }), '删除失败')
}

// The cards bound to the table's order, one row per binding (its id is "bingding_id").
export function boundCards(panel) {
  return rows(panel && panel.member).filter((c) => whole(c.bingding_id) > 0)
}

// A bound card as the panel names it.
export function cardLabel(card) {
  return `${card.typeName || card.name || '会员卡'} ${card.card_number || card.number || ''}`.trim()
}

export function unbindQuestion(cards) {
  return cards.length === 1
    ? `确定解绑${cardLabel(cards[0])}吗？`
    : `确定解绑全部${cards.length}张会员卡（${cards.map(cardLabel).join('、')}）吗？`
}

// Unbinds the given bindings; the ids go as one comma-separated text.
export async function unbindCards(bindingIds) {
  const id = bindingIds.map((b) => String(whole(b))).join(',')
  return announce(await api('poolTableUnBindingMoreMembers', { id }), '请求错误')
}

// The columns of a record the edit form may change, as the form holds them.
export function editForm(entry) {
  return {
    message: String((entry && entry.message) || ''),
    charge_id: currentCharge(entry),
    clearWay: false,
  }
}

// The charge setting the record runs on, as the panel gives it (0 when it does not say).
export function currentCharge(entry) {
  return whole(entry && entry.charge && entry.charge.id)
}

// The request of an edit: the record's id and only what differs from the record as it stands.
// Switching the timed end off clears its kind and action with it. Null when nothing changed.
export function editRequest(entry, form) {
  const request = { id: whole(entry.id) }
  if (form.message !== String(entry.message || ''))
    request.message = form.message
  if (whole(form.charge_id) > 0 && whole(form.charge_id) !== currentCharge(entry))
    request.charge_id = whole(form.charge_id)
  if (form.clearWay && whole(entry.way) !== 0) {
    request.way = 0
    request.way_second = 0
    request.way_type = 0
  }
  return Object.keys(request).length > 1 ? request : null
}

export async function editRecord(request) {
  return announce(await api('billingRecordUpdatebillingRecords', request), '修改失败')
}

// Tables whose session this one can join: every other table with a session in play, paused or
// ended and waiting for its checkout.
export function mergeTargets(tables, own) {
  return tables.filter((t) => hasSession(t) && String(t.id) !== String(own.id)
    && ['playing', 'paused', 'ended'].includes(cardState(t).key))
}

// Tables a session can move to: enabled and free.
export function moveTargets(tables, own) {
  return tables.filter((t) => cardState(t).key === 'idle' && String(t.id) !== String(own.id))
}

export function mergeQuestion(target) {
  return `并台后当前桌台的助教、租赁将结束计费，确定并到${target.number}号台吗？`
}

export async function merge(entry, target) {
  return announce(await api('serialPortMerges',
    { before: whole(entry.id), after: whole(target.billing_record_id) }), '并台错误')
}

// Undoing a merge: parked as a pending bill (0) or back in play on its own table (1).
export const UNDO_PARK = 0
export const UNDO_RESTORE = 1

export function undoQuestion(type) {
  return type === UNDO_PARK
    ? '确定将当前桌台挂单？点击确定后在【桌台挂单】中查看'
    : '确定将当前桌台撤销？点击确定后在【营业】中查看'
}

export async function cancelMerge(entry, type) {
  return announce(await api('serialPortCancelMerges', { id: whole(entry.id), type }), '取消并台失败')
}

// A paused session is asked about first: its assistants and leases go on billing at the new table.
export function moveQuestion(entry, target) {
  if (!isPaused(entry))
    return null
  return `<p>更换桌台后助教、租赁等将继续计费</p><p>确定将当前桌台换到${target.number}号台吗？</p>`
}

export async function move(entry, target) {
  return announce(await api('serialPortExchanges',
    { id: whole(entry.id), number: whole(target.number), pool_id: whole(target.id) }), '关台错误')
}
