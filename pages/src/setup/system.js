import { rows, whole } from './rowset.js'

// The display and behaviour switches of the venue's settings row, in the order shown.
export const SWITCHES = [
  { key: 'isShowCommodityAll', label: '商品列表显示全部' },
  { key: 'unsettledAccountList', label: '显示未结账单列表' },
  { key: 'checkCouponType', label: '核验券时校验券类型' },
  { key: 'memberListDataCover', label: '会员列表隐藏手机号' },
  { key: 'out_tip', label: '结账时提示' },
  { key: 'out_table', label: '结账后关台' },
  { key: 'power_state', label: '网络灯控（联网控制器）' },
]

// Assistant statuses as the board knows them.
export const ASSISTANT_STATUSES = [
  { value: '0', label: '空闲' }, { value: '1', label: '上钟' }, { value: '2', label: '请假' },
  { value: '3', label: '禁用' }, { value: '4', label: '下班' },
]

export function shownStatuses(text) {
  return String(text || '').split(',').filter((s) => ASSISTANT_STATUSES.some((a) => a.value === s))
}

// The update of the one settings row: its id, every switch as a whole number, the statuses shown
// and the ones hidden.
export function settingsRequest(row, shown) {
  const request = { id: whole(row.id) }
  for (const s of SWITCHES)
    request[s.key] = whole(row[s.key])
  const sorted = ASSISTANT_STATUSES.map((a) => a.value).filter((v) => shown.includes(v))
  request.isShowAssistantUser = sorted.join(',')
  request.notShowAssistantUser = ASSISTANT_STATUSES.map((a) => a.value).filter((v) => !shown.includes(v)).join(',')
  return request
}

// The voice reminder of service requests: one interval of the list is chosen, each typed in
// seconds (custom_type 0) or minutes (1).
export const INTERVAL_UNITS = [{ value: 0, label: '秒' }, { value: 1, label: '分钟' }]

// The rows as the editor holds them, and the id of the one chosen (0 when none is).
export function intervalForm(list) {
  const lines = rows(list).map((r) => ({
    id: whole(r.id), interval: whole(r.custom_interval), unit: whole(r.custom_type) === 1 ? 1 : 0,
  }))
  const chosen = rows(list).find((r) => whole(r.is_select) === 1)
  return { lines, chosen: chosen ? whole(chosen.id) : 0 }
}

// Why the intervals cannot be saved, or ''.
export function intervalRefusal(form) {
  if (!form.chosen || !form.lines.some((l) => l.id === form.chosen))
    return '请选择一个提醒间隔'
  if (form.lines.some((l) => !Number.isInteger(Number(l.interval)) || Number(l.interval) < 1))
    return '提醒间隔须为不小于1的整数'
  return ''
}

export function intervalRequest(form) {
  return {
    data: form.lines.map((l) => ({
      id: l.id, is_select: l.id === form.chosen ? 1 : 0, custom_interval: whole(l.interval), custom_type: whole(l.unit),
    })),
  }
}

// The stores the approval service lets this PC be bound to, as {id, name}; the service names a
// store by "stadium_id" (or "id") and "name" (or "stadium_name").
export function bindableStores(data) {
  return rows(data).map((s) => ({
    id: whole(s && (s.stadium_id ?? s.id)), name: String((s && (s.name ?? s.stadium_name)) || ''),
  })).filter((s) => s.id > 0)
}

// The binding's answer: the service's own "code"/"msg", or the refusal's "status"/"message".
export function bindOutcome(reply) {
  const r = reply || {}
  const ok = whole(r.code) === 200
  return { ok, message: String(r.msg || r.message || (ok ? '绑定门店成功' : '绑定门店失败')) }
}
