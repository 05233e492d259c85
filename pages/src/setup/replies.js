import { Message, Modal } from 'view-ui-plus'
import { api } from '../bridge/index.js'

// Shows how a write went: the native side's message either way. Every reply whose status is
// not 200 is a refusal, also one that carries no status at all.
export function announce(reply, failure = '操作失败') {
  if (!reply || reply.status !== 200) {
    Message.error({ content: (reply && reply.message) || failure, duration: 5 })
    return false
  }
  Message.success(reply.message || '操作成功')
  return true
}

// The change to hand back once a payment is booked: it stays long enough to be counted out.
export function tellChange(change) {
  if (Number(change) > 0)
    Message.info({ content: `找零 ¥${Number(change).toFixed(2)}`, duration: 10 })
}

// A closed confirmation stays in the page for 300 ms while it fades, and a Modal.confirm made in
// that time reuses it: the new question shows, but its buttons are ignored and it is torn down
// with the old one, so the cashier's answer is lost. Each question therefore waits until the one
// before it has gone.
const CONFIRM_GONE_MS = 350
let confirmGone = Promise.resolve()

// Modal.confirm, opened once the confirmation before it has left the page.
export function ask(options) {
  confirmGone = confirmGone.then(() => new Promise((gone) => {
    const closing = (handler) => (...args) => {
      setTimeout(gone, CONFIRM_GONE_MS)
      return handler ? handler(...args) : undefined
    }
    Modal.confirm({ ...options, onOk: closing(options.onOk), onCancel: closing(options.onCancel) })
  }))
}

// ask() for a button that books money or moves records: while its question is open or its answer
// is being carried out, `pending` (a ref) is set and further clicks are ignored, so a double click
// cannot ask, and book, twice. False when the click was ignored.
export function askOnce(pending, options) {
  if (pending.value)
    return false
  pending.value = true
  ask({
    ...options,
    onOk: async (...args) => {
      try {
        return options.onOk ? await options.onOk(...args) : undefined
      } finally {
        pending.value = false
      }
    },
    onCancel: (...args) => {
      pending.value = false
      return options.onCancel ? options.onCancel(...args) : undefined
    },
  })
  return true
}

// Asks before a delete, runs it, shows the answer and calls done() after a success.
export function confirmDelete(title, content, run, done) {
  ask({
    title,
    content,
    onOk: async () => {
      if (announce(await run(), '删除失败'))
        done()
    },
  })
}

// Saves a form through a native operation: the form shows it is busy, the answer is shown, and
// after a success the form closes and the list is read again. The reply when saved, else null.
export async function submitForm({ saving, shown }, operation, request, reload) {
  saving.value = true
  const reply = await api(operation, request)
  saving.value = false
  if (!announce(reply, '保存失败'))
    return null
  shown.value = false
  reload()
  return reply
}
