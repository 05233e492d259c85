import { Message, Modal } from 'view-ui-plus'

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

// Asks before a delete, runs it, shows the answer and calls done() after a success.
export function confirmDelete(title, content, run, done) {
  Modal.confirm({
    title,
    content,
    onOk: async () => {
      if (announce(await run(), '删除失败'))
        done()
    },
  })
}
