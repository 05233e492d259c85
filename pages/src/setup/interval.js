// The hourly prices of a table type ("时段价格"): bands of hours with their own price. The list
// answers every value as text; a change goes back with numbers.
import { num, rows, toRowSet, whole } from './rowset.js'
import { toMoney } from './money.js'

export function bandsFromList(data) {
  return rows(data).map((r) => ({
    id: whole(r.id),
    pool_table_type_id: whole(r.pool_table_type_id),
    start_time: whole(r.start_time),
    end_time: whole(r.end_time),
    price: num(r.price),
    name: String(r.name || ''),
  }))
}

export function newBand(typeId, bands) {
  const last = bands.length ? whole(bands[bands.length - 1].end_time) : 0
  const start = Math.min(last, 23)
  return { id: 0, pool_table_type_id: whole(typeId), start_time: start, end_time: Math.min(start + 1, 24), price: 0, name: '' }
}

// A band covers start ≤ hour < end within one day; the billing side takes the first band of an
// hour, so two that share an hour would leave one of the prices unused.
export function checkBands(bands) {
  for (const b of bands) {
    const label = b.name ? `“${b.name}”` : '时段'
    if (!String(b.name || '').trim())
      return '请输入时段名称'
    const start = num(b.start_time, -1)
    const end = num(b.end_time, -1)
    if (!Number.isInteger(start) || !Number.isInteger(end) || start < 0 || end > 24)
      return `${label}的时间应为0至24点的整点`
    if (start >= end)
      return `${label}的开始时间须早于结束时间`
    if (!(num(b.price, -1) >= 0))
      return `${label}的价格不能为负数`
  }
  const sorted = bands.slice().sort((a, b) => num(a.start_time) - num(b.start_time))
  for (let i = 1; i < sorted.length; ++i)
    if (num(sorted[i].start_time) < num(sorted[i - 1].end_time))
      return `“${sorted[i - 1].name}”与“${sorted[i].name}”的时间重叠`
  return ''
}

// Every band of the table type, stored ones with their id as a number, new ones without.
export function buildBandsRequest(bands) {
  return toRowSet(bands.map((b) => {
    const row = {
      pool_table_type_id: whole(b.pool_table_type_id),
      start_time: whole(b.start_time),
      end_time: whole(b.end_time),
      price: toMoney(b.price),
      name: String(b.name).trim(),
    }
    return b.id ? { id: whole(b.id), ...row } : row
  }))
}
