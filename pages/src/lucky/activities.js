import { num, rows, toRowSet, whole } from '../setup/rowset.js'

// Lucky-draw activities as the screen shows and edits them.
export const STATUS_FILTERS = [
  { value: 1, label: '全部' }, { value: 2, label: '未开始' }, { value: 3, label: '进行中' }, { value: 4, label: '已结束' },
]
export const STATUS_NAMES = { 2: '未开始', 3: '进行中', 4: '已结束' }
export const RANGES = [
  { value: 1, label: '单人匿名' }, { value: 2, label: '本店所有会员' }, { value: 3, label: '本店已开台桌台' },
]
export const PRIZE_TYPES = [
  { value: 1, label: '自定义奖品' }, { value: 2, label: '会员卡' }, { value: 3, label: '优惠券' },
  { value: 4, label: '积分' }, { value: 5, label: '商品' },
]
export const NO_PRIZE = '谢谢参与'

export function rangeName(range) {
  return RANGES.find((r) => r.value === whole(range))?.label || ''
}

export function prizeTypeName(type) {
  return PRIZE_TYPES.find((t) => t.value === whole(type))?.label || ''
}

export function newPrize() {
  return { name: '', img: '', amount: 1, probability: 0, prizeType: 1, integral: 0, prizeID: 0, commodityAmount: 1 }
}

export function newActivityForm(today) {
  return {
    id: 0, name: '', startTime: today, endTime: today, raffleStart: '09:00', raffleEnd: '22:00', range: 1,
    explain: '', checkPerson: '', prizes: [newPrize()],
  }
}

export function formOf(row) {
  return {
    id: whole(row.id), name: row.name || '', startTime: row.startTime || '', endTime: row.endTime || '',
    raffleStart: row.raffleStart || '', raffleEnd: row.raffleEnd || '', range: whole(row.range) || 1,
    explain: row.explain || '', checkPerson: row.checkPerson || '',
    prizes: rows(row.prize).map((p) => ({
      name: p.name || '', img: p.img || '', amount: whole(p.amount), probability: whole(p.probability),
      prizeType: whole(p.prizeType) || 1, integral: whole(p.integral), prizeID: whole(p.prizeID),
      commodityAmount: whole(p.commodityAmount),
    })),
  }
}

// What is wrong with the form, or an empty text.
export function checkActivityForm(form) {
  if (!form.name.trim()) return '请输入活动名称'
  if (!/^\d{4}-\d{2}-\d{2}$/.test(form.startTime) || !/^\d{4}-\d{2}-\d{2}$/.test(form.endTime)) return '请选择活动日期'
  if (!/^\d{2}:\d{2}$/.test(form.raffleStart) || !/^\d{2}:\d{2}$/.test(form.raffleEnd)) return '请选择抽奖时间'
  if (`${form.endTime} ${form.raffleEnd}` <= `${form.startTime} ${form.raffleStart}`) return '结束时间须晚于开始时间'
  if (form.prizes.some((p) => !p.name.trim())) return '请输入奖品名称'
  const sum = form.prizes.reduce((s, p) => s + whole(p.probability), 0)
  if (sum > 100) return '奖品中奖概率之和不能超过100%'
  return ''
}

// The request of a new activity or of a full edit; a running activity changes its end day only.
export function activityRequest(form, running) {
  if (running)
    return { id: form.id, endTime: form.endTime }
  const request = {
    name: form.name.trim(), startTime: form.startTime, endTime: form.endTime, range: whole(form.range),
    raffleStart: form.raffleStart, raffleEnd: form.raffleEnd, explain: form.explain, checkPerson: form.checkPerson,
    prize: toRowSet(form.prizes.map((p) => ({
      name: p.name.trim(), img: p.img, amount: whole(p.amount), probability: whole(p.probability),
      prizeType: whole(p.prizeType), integral: whole(p.integral), prizeID: whole(p.prizeID),
      commodityAmount: whole(p.commodityAmount),
    }))),
  }
  if (form.id) request.id = form.id
  return request
}

// The wheel: the prizes still available, each with its chance in percent, and the rest of the
// hundred as "谢谢参与".
export function wheelSlots(activity) {
  const prizes = rows(activity.prize).filter((p) => whole(p.amount) > 0)
  const slots = prizes.map((p) => ({ prize: p, label: p.name, chance: Math.max(0, whole(p.probability)) }))
  const used = slots.reduce((s, x) => s + x.chance, 0)
  if (used < 100) slots.push({ prize: null, label: NO_PRIZE, chance: 100 - used })
  return slots
}

// The slot where the wheel stops for a random value in [0, 1).
export function spin(slots, random) {
  const total = slots.reduce((s, x) => s + x.chance, 0)
  let at = random * total
  for (const slot of slots) {
    if (at < slot.chance) return slot
    at -= slot.chance
  }
  return slots[slots.length - 1] || null
}

export function drawRequest(activity, prize) {
  return {
    id: whole(prize.id), activityID: whole(activity.id), type: whole(prize.prizeType), prize: prize.name || '',
    prizeID: whole(prize.prizeID), integral: whole(prize.integral),
  }
}

export function percent(value) {
  return `${num(value)}%`
}
