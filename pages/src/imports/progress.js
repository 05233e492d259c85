// One import as the page follows it: the shell pushes its progress (rows read, checked, written of
// all rows) while the import runs, and the import's reply ends it with the message and, for a
// refusal, the rows' messages.
export const IMPORT_PROGRESS = 'excelImportProgresss'

const STAGES = { reading: '读取', checking: '检查', writing: '写入' }

// The state after a push; pushes of the other import leave it as it is.
export function importMoved(current, push, operation) {
  if (!push || push.operation !== operation)
    return current
  return {
    state: push.state,
    read: Number(push.read) || 0,
    checked: Number(push.checked) || 0,
    written: Number(push.written) || 0,
    total: Number(push.total) || 0,
  }
}

// Percent of the work done: the reading up to 5, the check up to 20, the writing the rest.
export function importPercent(current) {
  if (!current)
    return 0
  if (current.state === 'done')
    return 100
  const part = (n) => (current.total > 0 ? Math.min(1, n / current.total) : 0)
  if (current.state === 'reading')
    return 5
  if (current.state === 'checking')
    return Math.floor(5 + 15 * part(current.checked))
  return Math.floor(20 + 80 * part(current.written))
}

// "已读取 12 行" while reading, then "检查 3 / 12", "写入 5 / 12".
export function importCounts(current) {
  if (!current)
    return ''
  if (current.state === 'reading')
    return `已读取 ${current.read} 行`
  const stage = STAGES[current.state]
  if (!stage)
    return `共 ${current.total} 行`
  const n = current.state === 'checking' ? current.checked : current.written
  return `${stage} ${n} / ${current.total}`
}

// The outcome of the reply: its message and the rows' messages in order ("0", "1", …).
export function importOutcome(reply) {
  const data = reply && reply.data && typeof reply.data === 'object' ? reply.data : {}
  const rows = Object.keys(data)
    .filter((k) => /^\d+$/.test(k))
    .sort((a, b) => Number(a) - Number(b))
    .map((k) => String(data[k]))
  return { ok: !!reply && reply.status === 200, message: (reply && reply.message) || '导入失败', rows }
}
