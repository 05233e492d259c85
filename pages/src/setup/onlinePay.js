// The venue's online payment as the set-up screen shows it.

// The states of an applied service, as the payment client reports them.
export const SERVICE_STATES = { 1: '未申请', 2: '待审核', 8: '已通过', 9: '已拒绝' }

export function stateLabel(status) {
  return SERVICE_STATES[Number(status)] || SERVICE_STATES[1]
}

// Applying is offered before any application and after a refusal.
export function canApply(status) {
  const s = Number(status) || 1
  return s === 1 || s === 9
}

// The static pay code picture, a file of the program's directory; the stamp makes a redrawn
// picture load afresh.
export function payCodeUrl(path, stamp) {
  if (!path)
    return ''
  return 'file://' + encodeURI(String(path)) + (stamp ? `?t=${stamp}` : '')
}

// The pay configuration as label and value rows, the code's content first.
export function configRows(config) {
  if (!config || typeof config !== 'object')
    return []
  const keys = Object.keys(config).sort((a, b) => (a === 'pay_qr_raw' ? -1 : b === 'pay_qr_raw' ? 1 : a.localeCompare(b)))
  return keys.map((key) => ({
    key,
    value: typeof config[key] === 'object' ? JSON.stringify(config[key]) : String(config[key]),
  }))
}
