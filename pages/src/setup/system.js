import { whole } from './rowset.js'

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
