// Corrections the cashier makes from an order's detail: its remark, the pay type of a payment
// taken at the counter, and a temporary order kept as a parked one. The native side checks each
// request again and answers what it stored.
import { api } from '../bridge/index.js'
import { whole } from '../setup/rowset.js'
import { PAY_TYPES } from '../trade/checkout.js'

// The ways a counter payment can be booked as; online payments keep the service's own.
export const EDITABLE_PAY_TYPES = PAY_TYPES

// The aggregate online payment: booked by the payment service, never by hand.
const ONLINE_PAY_TYPE = 5

// A payment taken at the counter (not through the online payment service) can be rebooked.
export function canChangePayType(payment) {
  return !!payment && whole(payment.id) > 0 && whole(payment.online) !== 1
    && whole(payment.payType) !== ONLINE_PAY_TYPE
}

// An order written by a pending-then-pay step and not yet paid: it is deleted as abandoned
// unless it is kept.
export function isTemporary(order) {
  return !!order && whole(order.is_temporary) === 1 && whole(order.status) === 0
}

export function remarkRequest(id, text) {
  return { id: whole(id), remark: String(text ?? '').trim() }
}

export function payTypeRequest(id, type) {
  return { id: whole(id), pay_type: whole(type) }
}

export function updateRemark(id, text) {
  return api('ordersUpdateOrders', remarkRequest(id, text))
}

export function changePayType(id, type) {
  return api('ordersUpdatePayRecords', payTypeRequest(id, type))
}

export function keepAsParked(id) {
  return api('ordersTemporaryOrderPendings', { id: whole(id) })
}
