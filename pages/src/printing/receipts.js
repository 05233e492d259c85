// Receipts and dockets on the counter's printer. The native side paints them from ready-made
// lines ("0", "1", …) and says whether the printer took them; its answer is what the cashier sees.
import { ref } from 'vue'
import { Message } from 'view-ui-plus'
import { api } from '../bridge/index.js'
import { announce } from '../setup/replies.js'

// Texts as a receipt's or docket's numbered lines.
export function numbered(texts) {
  const lines = {}
  texts.forEach((t, i) => { lines[String(i)] = String(t ?? '') })
  return lines
}

export async function printReceipt(lines) {
  return announce(await api('xprinterAlonePrints', lines), '打印失败')
}

export async function printStockInDocket(cells) {
  return announce(await api('xprinterInventoryReceiptPrintings', cells), '打印失败')
}

// The receipt as the printer would get it, shown as a PDF in the page: `previewUrl` is a blob
// address for an iframe, `previewShown` opens the screen's modal.
export function useReceiptPreview() {
  const previewing = ref(false)
  const previewShown = ref(false)
  const previewUrl = ref('')

  async function preview(lines) {
    previewing.value = true
    const reply = await api('xprinterPrintWithPreviews', lines)
    previewing.value = false
    if (!reply || reply.status !== 200 || !reply.data || !reply.data.pdf) {
      Message.error((reply && reply.message) || '预览失败')
      return false
    }
    const bytes = Uint8Array.from(atob(reply.data.pdf), (c) => c.charCodeAt(0))
    if (previewUrl.value)
      URL.revokeObjectURL(previewUrl.value)
    previewUrl.value = URL.createObjectURL(new Blob([bytes], { type: 'application/pdf' }))
    previewShown.value = true
    return true
  }

  return { previewing, previewShown, previewUrl, preview }
}
