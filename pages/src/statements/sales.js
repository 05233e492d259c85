// The sales statements' requests and the shapes their screens draw, kept apart from the views.
import { num, rows } from '../setup/rowset.js'
import { yuan } from '../setup/money.js'
import { businessRequest } from './reports.js'

// The period of a sales statement: that of the business statement, without its ranking length.
export function salesPeriod(type, startDay = '', endDay = '') {
  const { request, problem } = businessRequest(type, startDay, endDay)
  if (problem)
    return { problem }
  const { number, ...period } = request
  return { request: period }
}

// Payment channels as the payment statement suffixes its keys.
export const CHANNELS = [
  ['Wx', '微信'], ['Ali', '支付宝'], ['Cash', '现金'], ['Unionpay', '银联'],
  ['Polymerization', '聚合'], ['PolymerizationImmobilization', '聚合固码'],
]

// What the money paid for: [group of the reply, key prefix, label].
export const PURPOSES = [
  ['pool', 'poolPay', '台费'], ['commidity', 'commidityPay', '商品'], ['assistant', 'assistant', '助教'],
  ['lease', 'lease', '租赁'], ['serve', 'serve', '服务费'], ['newCardPay', 'newCardPay', '开卡'],
  ['continuePay', 'continuePay', '续卡'], ['cardReturn', 'cardRetuenPay', '退卡'],
]

// Adds amounts given as two-decimal texts in cents, so the sums stay exact.
function cents(value) {
  return Math.round(num(value) * 100)
}
function text(c) {
  return (c / 100).toFixed(2)
}

// The payment grid: one row per purpose with its amount per channel and in all, and the
// channels' totals (the pie), every amount a two-decimal text.
export function paymentGrid(data = {}) {
  const totals = Object.fromEntries(CHANNELS.map(([suffix]) => [suffix, 0]))
  const grid = PURPOSES.map(([group, prefix, label]) => {
    const values = data[group] || {}
    const row = { purpose: label, key: group }
    let all = 0
    for (const [suffix] of CHANNELS) {
      const c = cents(values[prefix + suffix])
      row[suffix] = text(c)
      totals[suffix] += c
      all += c
    }
    row.total = text(all)
    return row
  })
  const pie = CHANNELS.map(([suffix, name]) => ({ name, value: text(totals[suffix]) })).filter((s) => Number(s.value) !== 0)
  return { grid, pie }
}

// The table-fee statement's tables, each with its type's name, in the order sent.
export function feeTables(types) {
  const list = []
  for (const type of rows(types)) {
    for (const table of rows(type.data))
      list.push({ typeName: type.name, number: table.number, fee: table.site_use_fee, duration: table.duration })
  }
  return list
}

// A ranking's bars: its rows' names and the figure under `key`.
export function bars(ranking, key, nameKey = 'name') {
  return rows(ranking).map((r) => ({ name: r[nameKey], value: num(r[key]) }))
}

// The commodity sales request: the period, a page of `limit` lines, the top ten, the pay
// filter and the name searched for (left out when blank).
export function commodityRequest(period, { page = 1, limit = 10, payType = 0, name = '' } = {}) {
  const request = { ...period, page: { page, limit }, number: 10, payType: Math.trunc(num(payType)) }
  const search = String(name).trim()
  if (search)
    request.name = search
  return request
}

// A goods line (or the figures) of a statement with its amounts as money: "12" sent for a whole
// amount reads 12.00. `keys` is one key or a list; a figure not sent stays absent.
export function goodsLine(row, keys = 'total_price') {
  const out = { ...row }
  for (const key of [].concat(keys))
    if (row && key in row)
      out[key] = yuan(row[key])
  return out
}
