// One export of a report as the page follows it: the reply of the export operation starts it
// (or says it was cancelled or refused), the shell's pushes on the excel channel move it on.
export const PROGRESS_ENTRY = 'excelExportProgresss'

const STARTED = '正在导出:'

// The state an export reply leaves: null when the cashier cancelled the file dialog.
export function exportStarted(reply) {
  const message = (reply && reply.message) || ''
  if (reply && reply.status === 200 && message.startsWith(STARTED))
    return { path: message.slice(STARTED.length), state: 'writing', written: 0, total: 0, message }
  if (reply && reply.status === 200)
    return null
  return { path: '', state: 'failed', written: 0, total: 0, message: message || '导出失败' }
}

// The state after a push of the excel channel; pushes of other files leave it as it is.
export function exportMoved(current, push) {
  if (!current || !push || push.filePath !== current.path)
    return current
  return {
    path: current.path,
    state: push.state,
    written: Number(push.written) || 0,
    total: Number(push.total) || 0,
    message: push.message || current.message,
  }
}

// Percent of rows written, whole: a finished export is full, an empty one too.
export function exportPercent(current) {
  if (!current)
    return 0
  if (current.state === 'saved')
    return 100
  return current.total > 0 ? Math.floor((current.written * 100) / current.total) : 0
}
