// The member, card, commission, chain-store and attendance statements' shapes as their screens
// draw them, kept apart from the views.
import { num, rows } from '../setup/rowset.js'
import { salesPeriod } from './sales.js'

// Card kinds as the native side numbers them; 0 asks for every card.
export const CARD_KINDS = [
  [0, '全部'], [1, '储值卡'], [2, '次卡'], [3, '小时卡'], [4, '期限卡'], [5, '台费卡'], [6, '折扣卡'],
]

// The statement's request for a period and the keys of a tab: the period of the sales statements.
export function memberRequest(type, startDay, endDay, extra = {}) {
  const { request, problem } = salesPeriod(type, startDay, endDay)
  return problem ? { problem } : { request: { ...request, ...extra } }
}

// Who an entry of the member rankings is: the holder's name on its first card, else the number.
function holder(entry) {
  const card = rows(entry.member)[0]
  return (card && card.userName) || `会员${entry.user_id}`
}

// Bars of a member ranking: by spending (yuan) or by play time (hours, two decimals).
export function memberBars(ranking, by) {
  return rows(ranking).map((entry) => ({
    name: holder(entry),
    value: by === 'duration' ? +(num(entry.duration) / 3600).toFixed(2) : num(entry.expense),
  }))
}

// The rows of a member ranking as its table shows them.
export function rankingRows(ranking) {
  return rows(ranking).map((entry) => {
    const card = rows(entry.member)[0] || {}
    return {
      name: holder(entry),
      tel: card.tel || '',
      expense: entry.expense,
      balance: entry.balance,
      times: num(entry.times),
      hours: (num(entry.duration) / 3600).toFixed(2),
      card: num(entry.member_id) || num(card.id),
    }
  })
}

// One row of the chain-store traffic: the venue, the card, its holder, the amount and the time.
export function chainRows(data) {
  return rows(data).map((row) => ({
    stadium: (rows(row.stadium)[0] || {}).name || '未知门店',
    card: (rows(row.userMember)[0] || {}).name || '',
    holder: (rows(row.user)[0] || {}).name || '',
    value: num(row.value).toFixed(2),
    date: row.date,
  }))
}

// A clock-in or clock-out as the attendance list names it.
export function attendanceKind(type) {
  return num(type) === 1 ? '上班' : '下班'
}

// The unit price of an assistant's commission row as the list shows it: "35.00/小时".
export function unitPrice(row) {
  if (row.ass_price === undefined)
    return '—'
  return row.charge_type ? `${row.ass_price}/${row.charge_type}` : row.ass_price
}
