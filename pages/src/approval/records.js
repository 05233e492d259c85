// The approval-record screen: the list request and how its rows read.

export const STATES = { 1: '待审核', 2: '通过', 3: '拒绝', 4: '已取消' }
export const STATE_COLORS = { 1: 'warning', 2: 'success', 3: 'error', 4: 'default' }

export const typeName = (type) => (String(type) === '1' ? '订单' : String(type ?? ''))
export const authTypeName = (authType) => (String(authType) === '1' ? '授权码' : '申请')

const two = (n) => String(n).padStart(2, '0')
export const dayText = (d) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`

// Filters as the native list reads them: numbers at the top level, the state as a text and the
// days as [first, last] ("yyyy-MM-dd"), empty for all days.
export function listRequest({ type = 0, days = [], staffId = 0, status = '0', page = 1, limit = 10 }) {
  const chosen = (days || []).filter(Boolean)
  return {
    type: Number(type) || 0,
    date: chosen.length === 2 ? chosen.map((d) => (d instanceof Date ? dayText(d) : String(d))) : [],
    staffId: Number(staffId) || 0,
    status: String(status || '0'),
    page: Number(page) || 1,
    limit: Number(limit) || 10,
  }
}

// A static code is six digits.
export const isStaticCode = (code) => /^\d{6}$/.test(String(code ?? ''))
