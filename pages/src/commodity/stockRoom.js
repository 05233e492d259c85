// The stock room on the page: requests of the stock-out, cost, transfer and list operations
// from the screen's filters and forms, and the rows as the screen shows them. Counts go to the
// native side as whole numbers; it refuses what it cannot store.
import Decimal from 'decimal.js'
import { rows, whole } from '../setup/rowset.js'
import { toMoney, yuan } from '../setup/money.js'

export const PAGE_LIMIT = 10

// Report periods of the movement list; 9 is every time, -1 the days the keeper picks.
export const PERIODS = [
  { value: 9, label: '全部' }, { value: 1, label: '今日' }, { value: 2, label: '昨日' }, { value: 3, label: '本周' },
  { value: 5, label: '本月' }, { value: -1, label: '自选' },
]

// Movement kinds by their code on the native side; 0 lists every kind.
export const KINDS = [
  { value: 0, label: '全部类型' }, { value: 1, label: '调出' }, { value: 2, label: '调入' }, { value: 3, label: '入库' },
  { value: 4, label: '出库' },
]

// Directions: -1 both, 1 units that came in, 0 units that left.
export const DIRECTIONS = [{ value: -1, label: '全部方向' }, { value: 1, label: '增加' }, { value: 0, label: '减少' }]

// Kinds of a commodity's journal: 0 every line, 1 sales, 2 stock movements, 3 points exchanges.
export const JOURNAL_KINDS = [
  { value: 0, label: '全部' }, { value: 1, label: '销售' }, { value: 2, label: '库存变动' }, { value: 3, label: '积分兑换' },
]

export const EXCHANGE_KINDS = [
  { value: 0, label: '全部' }, { value: 1, label: '储值' }, { value: 2, label: '商品' }, { value: 3, label: '其他' },
]

export function dayText(value) {
  if (!value)
    return ''
  if (typeof value === 'string')
    return value.slice(0, 10)
  const d = new Date(value)
  const two = (n) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`
}

function pageOf(page, limit) {
  return { page: Math.max(1, whole(page)), limit: Math.max(1, whole(limit)) }
}

// The movement list: a period (or two picked days), a kind, a direction, an area ('all' for
// every one), a commodity search and the page.
export function movementRequest({ period = 9, days = [], kind = 0, direction = -1, area = 'all', name = '', page = 1,
  limit = PAGE_LIMIT }) {
  const request = { timeType: whole(period) }
  if (whole(period) === -1) {
    const [from, to] = days.map(dayText)
    request.startTime = from ? `${from} 00:00:00` : ''
    request.endTime = to ? `${to} 23:59:59` : ''
  }
  if (whole(kind) > 0)
    request.allot = whole(kind)
  if (whole(direction) >= 0)
    request.type = whole(direction)
  if (area !== 'all' && area !== '' && area !== null && area !== undefined)
    request.area_id = whole(area)
  const text = String(name || '').trim()
  if (text)
    request.name = text
  request.page = pageOf(page, limit)
  return request
}

// What a movement row was, from its transfer flag and the sign of its count.
export function movementKind(row) {
  const moved = whole(row.allot) === 1
  const inward = whole(row.number) > 0
  if (moved)
    return inward ? '调入' : '调出'
  return inward ? '入库' : '出库'
}

// The batches of one area that still hold units, oldest first.
export function batchesOfArea(reply, area) {
  return rows(reply && reply.data)
    .filter((b) => whole(b.area_id) === whole(area) && whole(b.surplus) > 0)
    .sort((a, b) => whole(a.id) - whole(b.id))
}

export function stockOutRequest(batch, number) {
  return { id: whole(batch.id), number: whole(number) }
}

export function costRequest(batch, cost) {
  return { id: whole(batch.id), cost_price: toMoney(cost) }
}

// One commodity moved from one area to another.
export function transferRequest({ commodity, from, to, number, remark = '' }) {
  return {
    remark: String(remark || '').trim(),
    commodity: { 0: { id: whole(commodity.id), name: String(commodity.name || ''), befor: whole(from), after: whole(to),
      number: whole(number) } },
  }
}

// A transfer form the page can send: another area and at least one unit.
export function checkTransfer({ from, to, number }) {
  if (to === null || to === undefined || to === '')
    return '请选择调入区域'
  if (whole(from) === whole(to))
    return '调入区域不能与调出区域相同'
  if (!(whole(number) >= 1))
    return '调拨数量必须大于0'
  return ''
}

// The transfer list: a commodity name, two picked days and the page.
export function transferListRequest({ name = '', days = [], page = 1, limit = PAGE_LIMIT }) {
  const request = { page: pageOf(page, limit) }
  const [from, to] = days.map(dayText)
  if (from && to) {
    request.sqlStartTime = from
    request.sqlEndTime = to
  }
  const text = String(name || '').trim()
  if (text)
    request.name = text
  return request
}

// A commodity's journal, in one area or every one ('all').
export function journalRequest({ id, area = 'all', kind = 0, page = 1, limit = PAGE_LIMIT }) {
  const request = { id: whole(id), page: pageOf(page, limit) }
  if (area !== 'all' && area !== '' && area !== null && area !== undefined)
    request.area_id = whole(area)
  if (whole(kind) > 0)
    request.type = whole(kind)
  return request
}

export function journalKind(type) {
  const k = JOURNAL_KINDS.find((x) => x.value === whole(type))
  return k && k.value ? k.label : ''
}

// A sales line as the list shows it.
export function saleRow(line) {
  const order = line.order || {}
  return {
    id: whole(line.id), name: String(line.commodity_name || ''), number: whole(line.number),
    price: yuan(line.buy_unit_price), amount: yuan(whole(line.number) * toMoney(line.buy_unit_price)),
    time: String(line.pay_time || line.buy_time || ''), tradeNo: String(order.trade_no || ''),
    operator: String(order.admin_name || line.admin_name || ''), area: whole(line.area_id),
  }
}

export function exchangeRequest({ kind = 0, page = 1, limit = PAGE_LIMIT }) {
  const request = { page: pageOf(page, limit) }
  if (whole(kind) > 0)
    request.type = whole(kind)
  return request
}

// A points exchange as the list shows it, with its member's name and number.
export function exchangeRow(record) {
  const member = rows(record.userMember)[0] || {}
  const user = rows(record.user)[0] || {}
  const kind = EXCHANGE_KINDS.find((x) => x.value === whole(record.type))
  return {
    id: whole(record.id), time: String(record.time || ''), kind: kind && kind.value ? kind.label : '',
    member: String(user.name || member.name || ''), tel: String(user.tel || member.tel || ''),
    message: String(record.message || ''), points: whole(record.subtract_integral), number: whole(record.number),
    operator: String(record.admin_name || ''),
  }
}

// The stock list is read whole, at a limit the native list still counts as paged (so every row
// carries its stock-in, sales and cost figures), and paged here by commodity: the native rows are
// one per commodity and area, sorted by area before commodity where sort orders tie.
export const STOCK_READ_LIMIT = 99999

// Whether a row holds anything in its area: the commodity's own area is listed even where it never
// held a batch.
function holds(row) {
  return whole(row.repertory) !== 0 || whole(row.unsettledAccount) !== 0 || whole(row.godownEntryTotal) !== 0
    || rows(row.cost).length > 0
}

// One row per commodity, in the native order of first appearance. A commodity held in one area is
// that area's row; one held in several is a row of their sums with the areas under it (the batch,
// transfer and journal actions act on an area). The default area (0) of a commodity kept in
// other areas is left out while it holds nothing: it has no stock room of its own. Every row has a unique "key"; an area row has "areaRow", and
// "under" when it is listed under its commodity's row (in the row's "areas").
export function groupStock(list) {
  const byId = new Map()
  for (const r of rows(list)) {
    const id = whole(r.id)
    if (!byId.has(id))
      byId.set(id, [])
    const areas = byId.get(id)
    if (!areas.some((a) => whole(a.area_id) === whole(r.area_id)))
      areas.push(r)
  }
  return [...byId.values()].map((all) => {
    const kept = all.filter((r) => whole(r.area_id) !== 0 || holds(r))
    const areas = kept.length ? kept : all.slice(0, 1)
    const areaRows = areas.map((a) => ({ ...a, key: `${whole(a.id)}:${whole(a.area_id)}`, areaRow: true }))
    if (areaRows.length === 1)
      return areaRows[0]
    const sum = (k) => areas.reduce((s, a) => s + whole(a[k]), 0)
    return {
      ...areas[0], key: `${whole(areas[0].id)}`, areaRow: false, area_id: undefined, cost: [],
      areaCount: areas.length, repertory: sum('repertory'), unsettledAccount: sum('unsettledAccount'),
      godownEntryTotal: sum('godownEntryTotal'), saleTotal: sum('saleTotal'),
      inventoryCost: areas.reduce((s, a) => s.plus(toMoney(a.inventoryCost)), new Decimal(0)).toFixed(2),
      areas: areaRows.map((a) => ({ ...a, under: true })),
    }
  })
}

// The rows a page of commodities shows: each commodity's row, with its areas' rows under it.
export function stockLines(commodities) {
  return commodities.flatMap((c) => (c.areas ? [c, ...c.areas] : [c]))
}
