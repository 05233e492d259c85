// Receipts and dockets on the counter's printer. The native side paints them from ready-made
// lines ("0", "1", …) and says whether the printer took them; its answer is what the cashier sees.
import { h, ref } from 'vue'
import { Button, Message, Modal, Notice } from 'view-ui-plus'
import { api } from '../bridge/index.js'
import { announce } from '../setup/replies.js'
import { rows } from '../setup/rowset.js'
import { orderParts, readOrder, receiptTexts, withChange } from '../orders/orderJournal.js'

// Texts as a receipt's or docket's numbered lines.
export function numbered(texts) {
  const lines = {}
  texts.forEach((t, i) => { lines[String(i)] = String(t ?? '') })
  return lines
}

export async function printReceipt(lines) {
  return announce(await api('xprinterAlonePrints', lines), '打印失败')
}

// Whether the venue has named a printer this machine has: its receipts are printed, otherwise
// shown as the printer would have them. The shell's function takes one argument: called without
// one, the channel finds no function to call and the answer never comes.
export async function venuePrinter() {
  const reply = await api('xprinterPrinterNames', {})
  return !!reply && reply.status === 200 && rows(reply.data).some((p) => p.check === true)
}

// The receipt of a paid order, as its detail screen prints it; null when the order cannot be read.
// `change` and `cash`: the cash handed back and handed over when it was paid, when known.
export async function orderReceipt(orderId, assistantLabel, change = 0, cash = 0) {
  const found = await readOrder(orderId)
  if (found.refusal) {
    Message.error(found.refusal)
    return null
  }
  return numbered(withChange(receiptTexts({ ...orderParts(found.order), lines: found.lines, assistantLabel }), change, cash))
}

// The PDF of a receipt shown in a window of its own, which stays when the screen under it closes.
async function showReceipt(lines) {
  const url = await previewPdf(lines)
  if (!url)
    return
  Modal.info({
    title: '小票预览', width: 520, okText: '关闭', closable: true,
    render: () => h('iframe', { src: url, class: 'receipt-pdf checkout-receipt-pdf', title: '小票预览',
      style: 'width: 100%; height: 70vh; border: 0' }),
    onOk: () => URL.revokeObjectURL(url),
  })
}

// Once a bill is paid the cashier is offered its receipt, in a corner notice that keeps nothing
// else from the keys: printed when the venue has a printer, shown as a preview otherwise.
export async function offerReceipt(orderId, assistantLabel, change = 0, cash = 0) {
  if (!orderId)
    return
  const printer = await venuePrinter()
  const name = `receipt-offer-${orderId}`
  const take = async () => {
    Notice.close(name)
    const lines = await orderReceipt(orderId, assistantLabel, change, cash)
    if (!lines)
      return
    if (printer)
      await printReceipt(lines)
    else
      await showReceipt(lines)
  }
  Notice.open({
    name, title: '小票', duration: 15,
    render: () => h('div', { class: 'receipt-offer' }, [
      h('span', printer ? '本单已结账。' : '本单已结账，未设置打印机。'),
      h(Button, { size: 'small', type: 'primary', class: 'receipt-offer-take', onClick: take },
        () => (printer ? '打印小票' : '预览小票')),
    ]),
  })
}

export async function printStockInDocket(cells) {
  return announce(await api('xprinterInventoryReceiptPrintings', cells), '打印失败')
}

// The receipt as the printer would get it: a blob address of its PDF, or null after saying why not.
async function previewPdf(lines) {
  const reply = await api('xprinterPrintWithPreviews', lines)
  if (!reply || reply.status !== 200 || !reply.data || !reply.data.pdf) {
    Message.error((reply && reply.message) || '预览失败')
    return null
  }
  const bytes = Uint8Array.from(atob(reply.data.pdf), (c) => c.charCodeAt(0))
  return URL.createObjectURL(new Blob([bytes], { type: 'application/pdf' }))
}

// The receipt as the printer would get it, shown as a PDF in the page: `previewUrl` is a blob
// address for an iframe, `previewShown` opens the screen's modal.
export function useReceiptPreview() {
  const previewing = ref(false)
  const previewShown = ref(false)
  const previewUrl = ref('')

  async function preview(lines) {
    previewing.value = true
    const url = await previewPdf(lines)
    previewing.value = false
    if (!url)
      return false
    if (previewUrl.value)
      URL.revokeObjectURL(previewUrl.value)
    previewUrl.value = url
    previewShown.value = true
    return true
  }

  return { previewing, previewShown, previewUrl, preview }
}
