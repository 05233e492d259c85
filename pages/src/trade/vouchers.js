import { api } from '../bridge/index.js'
import { num, rows, whole } from '../setup/rowset.js'

// Platform vouchers at a running table: what a scanned code is worth there, the units used, each
// bound to the bill by its own verification row, and the reversal of a use.

// What the code is worth at the table: the offered rows (one per unit) or the refusal.
export async function lookUp(code, table) {
  const reply = await api('ordersAntiVerifyCouponPrepares', { code: String(code).trim(), table_id: whole(table && table.id) })
  if (!reply || reply.status !== 200)
    return { offered: [], message: (reply && reply.message) || '查询失败' }
  return { offered: Array.isArray(reply.data) ? reply.data : [], message: '' }
}

// Why the units typed cannot be used, or '' when they can.
export function unitsRefusal(offered, units) {
  const n = Number(units)
  if (!offered.length)
    return '请先查询券码'
  if (!Number.isInteger(n) || n < 1 || n > offered.length)
    return `张数必须是1到${offered.length}之间的整数`
  return ''
}

// The use request of `units` units of the code for the session.
export function useRequest(code, offered, units, table, entry) {
  const first = offered[0] || {}
  const request = {
    type: 0, receipt_code: String(code).trim(), count: whole(units), id: whole(table && table.id),
    billing_id: whole(entry && entry.id), order_id: whole(entry && entry.order_id),
  }
  if (whole(first.ticket_id) === 1001)
    request.sku_id = String(first.sku_id || '')
  else {
    request.deal_id = whole(first.deal_id)
    request.dealgroup_id = whole(first.dealgroup_id)
  }
  return request
}

// The binding of every unit used that stands for a venue coupon: one piece each, with its own
// verification row.
export function bindingOfUses(used, entry) {
  const coupon = {}
  rows(used).filter((u) => whole(u.id) > 0).forEach((u, i) => {
    coupon[i] = { id: whole(u.id), page: 1, coupon_price: num(u.price), antiVerifyCouponId: whole(u.antiVerifyCouponId) }
  })
  return { coupon, billing_record_id: whole(entry.id), order_id: whole(entry.order_id) }
}

// The session's uses still standing, newest first.
export function standingUses(all, entry) {
  return rows(all).filter((u) => whole(u.billing_id) === whole(entry.id) && whole(u.isAntiVerify) === 1)
    .sort((a, b) => whole(b.id) - whole(a.id))
}

export function platformName(use) {
  return whole(use.ticket_id) === 1001 ? '抖音' : '美团'
}
