// Payment by the customer's payment code: the request, the scanner's keystrokes, and what each
// refresh of the transaction says. Shared by every screen that takes such a payment.
import { api } from '../bridge/index.js'
import { whole } from '../setup/rowset.js'
import { toMoney } from '../setup/money.js'

// PayType of money taken by the customer's payment code.
export const SCAN_PAY_TYPE = 5
export const SCAN_POLL_MS = 1000
// The transaction is followed this long; after it the payment is given up on the page (the
// program keeps following it and completes the sale if it is paid after all).
export const SCAN_LIMIT_MS = 60000
// The dialog can be closed only once a payment under way has had this long.
export const SCAN_CLOSABLE_MS = 15000

// What a payment by payment code sends: the order paid, how much, the scanned code and the request
// that completes the sale (`data`). A prepayment names its bill and is marked as one.
export function scanRequest({ ordersId, orderType, amount, code, data, billingId }) {
  const request = {
    orders_id: whole(ordersId), platform: 'huifu', order_type: whole(orderType), amount: toMoney(amount),
    auth_code: code, desc: '', data: data || {},
  }
  if (billingId) {
    request.ready_pay = 1
    request.billing_id = whole(billingId)
  }
  return request
}

// What a refresh of the transaction says: 'paid', 'failed', 'unbooked' (paid, but its order was
// settled otherwise: the money is to be given back) or, for anything else, 'waiting'.
export function scanOutcome(reply) {
  const status = reply && reply.status === 200 && reply.data ? Number(reply.data.status) : 0
  if (status === 8)
    return Number(reply.data.unbooked) === 1 ? 'unbooked' : 'paid'
  return status === 9 ? 'failed' : 'waiting'
}

// A barcode scanner types its code and Enter: the keys are collected and the code handed back on
// Enter when at least two characters came; anything shorter is dropped.
export function scanCollector() {
  let text = ''
  return (key) => {
    if (key === 'Enter') {
      const code = text.trim()
      text = ''
      return code.length >= 2 ? code : null
    }
    if (key && key.length === 1)
      text += key
    return null
  }
}

// The payment lines of a request paid by payment code, marked as online with the transaction.
export function markOnline(pay, transactionId) {
  const out = {}
  Object.entries(pay || {}).forEach(([k, line]) => {
    out[k] = whole(line.type) === SCAN_PAY_TYPE
      ? { ...line, is_online_pay: 1, online_id: transactionId } : line
  })
  return out
}

// The close of a bill whose payment code was charged, asked again: the request as the panel holds it
// now, its payment-code lines replaced by the lines charged, so that money the cashier adds for a
// bill that grew meanwhile goes with them.
export function withPaidLines(request, paidPay) {
  const lines = Object.values(request.pay || {}).filter((l) => whole(l.type) !== SCAN_PAY_TYPE)
    .concat(Object.values(paidPay || {}).filter((l) => whole(l.type) === SCAN_PAY_TYPE))
  const pay = {}
  lines.forEach((l, i) => { pay[String(i)] = l })
  return { ...request, pay }
}

// Payments by payment code of bills not closed yet, by the order they pay: under way when the page
// stopped waiting (the dialog timed out or was closed), or paid while the close was refused. The
// customer may pay yet, or has paid, so the order's next payment follows that transaction instead
// of asking for another code (which the program refuses while it is open or paid). Kept until the
// bill closes or the payment fails, whichever panel shows the order.
const openScans = new Map()

// `paidClose`: once paid, the close request carrying the charged lines.
export function rememberScan(ordersId, transactionId, payment, paidClose = null) {
  openScans.set(whole(ordersId), { id: transactionId, payment, paidClose })
}

// The open payment of an order: {id, payment, paidClose}, or null.
export function openScan(ordersId) {
  return openScans.get(whole(ordersId)) || null
}

export function forgetScan(ordersId) {
  openScans.delete(whole(ordersId))
}

export function startScanPay(request) {
  return api('ordersReverseScanPays', request)
}

export function refreshScanPay(id) {
  return api('ordersRefreshTransactions', { id })
}

// The service asked about the order's payments by code still open once the page stopped waiting;
// with `cancel`, one it reports unpaid (or cannot report) is given up. "data.status": 8 paid (the
// program has completed the sale), 9 none open, 1 still unconfirmed.
export function recheckScanPay(ordersId, cancel) {
  return api('ordersRefreshTransactions', { orders_id: whole(ordersId), cancel: cancel ? 1 : 0 })
}
