// The purge requests as the native side reads them: every flag a whole number, 1 for yes.

// The categories of the purge by category, with the labels the cashier ticks.
export const CATEGORIES = [
  { key: 'isDeleteAllUserExceptAdmin', label: '是否删除管理员以外的所有人员及其权限' },
  { key: 'poolTable', label: '是否删除球桌及类型信息' },
  { key: 'commodity', label: '删除所有商品及购买信息' },
  { key: 'member', label: '删除所有会员信息' },
  { key: 'record', label: '删除所有记录信息' },
  { key: 'statements', label: '删除所有财务汇总信息' },
  { key: 'assistant', label: '删除所有助教、租赁信息' },
  { key: 'setMeal', label: '删除所有套餐信息' },
]

// The categories of the purge up to a day.
export const DATED = [
  { key: 'pool', label: '桌台开关台数据，含挂单' },
  { key: 'comm', label: '商品销售及库存历史数据，含挂单' },
  { key: 'member', label: '会员及会员卡数据，含消费记录' },
  { key: 'renew', label: '会员卡续费数据' },
  { key: 'order', label: '订单数据' },
  { key: 'statement', label: '营业报表数据' },
]

// mode 0 erases every category; mode 1 the ticked ones.
export function byCategoryRequest(mode, ticked, withCloud) {
  const mode0 = { mode: mode === 0 ? 0 : 1, isDeleteSynToServer: withCloud ? 1 : 0 }
  for (const c of CATEGORIES)
    mode0[c.key] = mode === 0 || ticked.includes(c.key) ? 1 : 0
  return { mode0 }
}

function dayText(day) {
  if (typeof day === 'string')
    return day.slice(0, 10)
  const pad = (n) => String(n).padStart(2, '0')
  return `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`
}

export function byDateRequest(day, ticked, withCloud) {
  const request = { time: day ? dayText(day) : '', synchronization: withCloud ? 1 : 0 }
  for (const c of DATED)
    request[c.key] = ticked.includes(c.key) ? 1 : 0
  return request
}
