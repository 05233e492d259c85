// The coupon settings ("优惠券"): the venue's coupons with their conditions and time windows,
// the ticket kinds and the whole-bill discounts of the table fee.
import Decimal from 'decimal.js'
import { num, rows, whole } from './rowset.js'
import { moneyText } from '../trade/prepayments.js'

// The kinds of charge a coupon may cover, in the order the editor shows them. `unit` names what
// mode 2 takes: minutes of time, a count, or (commodities) money over types.
export const CONDITION_KINDS = [
  { key: 'table', label: '桌台', unit: 'minute' },
  { key: 'assistant', label: '助教', unit: 'minute' },
  { key: 'leave', label: '事假', unit: 'count' },
  { key: 'rant', label: '租赁', unit: 'minute' },
  { key: 'commodity', label: '商品', unit: 'types' },
  { key: 'card', label: '办卡', unit: 'items' },
  { key: 'renew', label: '续卡', unit: 'items' },
]

export const STOCK_FILTERS = [
  { type: 0, label: '全部' },
  { type: 1, label: '有库存' },
  { type: 2, label: '无库存' },
]

export const PLATFORM_KINDS = [1000, 1001]

const TIME = /^([01]\d|2[0-3]):[0-5]\d$/

// ---- Money and counts as the cashier types them ----

// '' when the text is an amount of at most two decimals, not below 0 (a coupon may be given
// away); the refusal otherwise. moneyText() makes the two-decimal text sent.
export function amountRefusal(text, label) {
  const t = String(text === null || text === undefined ? '' : text).trim()
  if (t === '')
    return `请输入${label}`
  if (!/^\d+(\.\d{1,2})?$/.test(t))
    return `${label}须为数字，最多两位小数`
  return ''
}

function countRefusal(text, label) {
  return /^\d+$/.test(String(text === null || text === undefined ? '' : text).trim()) ? '' : `${label}须为整数`
}

function shown(value) {
  return value === null || value === undefined ? '' : String(value)
}

// ---- Time windows ----

export const WHOLE_DAY = { start_time: '00:00', end_time: '24:00' }

// A window's ends are "HH:mm" of a day; the end may be "24:00", the end of the day.
export function windowRefusal(windows, label) {
  for (const w of windows) {
    if (!TIME.test(String(w.start_time || '').trim()))
      return `${label}的开始时间须为 HH:mm`
    const end = String(w.end_time || '').trim()
    if (end !== '24:00' && !TIME.test(end))
      return `${label}的结束时间须为 HH:mm（可为 24:00）`
  }
  return ''
}

export function windowsText(windows) {
  const list = Array.isArray(windows) ? windows : []
  return list.length ? list.map((w) => `${w.start_time}-${w.end_time}`).join('，') : '不限'
}

// ---- Conditions ----

function newCondition(kind) {
  if (kind.unit === 'items')
    return { state: 0, items: [] }
  const c = { state: 0, deduct: 1, whole: 1, types: [], deduct_price: '' }
  if (kind.unit === 'minute')
    c.deduct_minute = '0'
  if (kind.unit === 'count')
    c.deduct_count = '0'
  if (kind.unit === 'types')
    c.items = []
  return c
}

export function newCouponForm() {
  const conditions = {}
  for (const k of CONDITION_KINDS)
    conditions[k.key] = newCondition(k)
  return {
    id: 0,
    name: '',
    price: '',
    pay_price: '',
    page: '',
    ticket_id: 0,
    conditions,
    deduct_times: [{ ...WHOLE_DAY }],
    verify_times: [{ ...WHOLE_DAY }],
  }
}

// The form of a listed coupon: its stored conditions over the editor's defaults, every amount
// and count as the text the cashier edits.
export function couponFormFromRow(row) {
  const form = newCouponForm()
  form.id = whole(row.id)
  form.name = String(row.name || '')
  form.price = num(row.price).toFixed(2)
  form.pay_price = num(row.pay_price).toFixed(2)
  form.page = String(whole(row.page))
  // The stock as the list read it: tables and terminals take coupons from it meanwhile.
  form.listedPage = form.page
  form.ticket_id = whole(row.ticket_id)
  const stored = row.conditions && typeof row.conditions === 'object' ? row.conditions : {}
  for (const k of CONDITION_KINDS) {
    const s = stored[k.key]
    if (!s || typeof s !== 'object')
      continue
    const c = form.conditions[k.key]
    c.state = whole(s.state) === 1 ? 1 : 0
    if (k.unit === 'items') {
      c.items = (Array.isArray(s.items) ? s.items : []).map((i) => ({ name: String(i.name || ''),
        deduct_price: num(i.deduct_price).toFixed(2) }))
      continue
    }
    c.deduct = whole(s.deduct) === 2 ? 2 : 1
    c.whole = whole(s.whole) === 1 ? 1 : 0
    c.types = (Array.isArray(s.types) ? s.types : []).map(whole)
    c.deduct_price = num(s.deduct_price).toFixed(2)
    if ('deduct_minute' in c)
      c.deduct_minute = String(whole(s.deduct_minute))
    if ('deduct_count' in c)
      c.deduct_count = String(whole(s.deduct_count))
    if (k.unit === 'types')
      c.items = (Array.isArray(s.items) ? s.items : []).map((i) => ({ id: whole(i.id), name: String(i.name || ''),
        deduct_price: num(i.deduct_price).toFixed(2), number: String(whole(i.number)) }))
  }
  for (const key of ['deduct_times', 'verify_times'])
    form[key] = (Array.isArray(row[key]) ? row[key] : []).map((w) => ({ start_time: String(w.start_time || ''),
      end_time: String(w.end_time || '') }))
  return form
}

function conditionRefusal(kind, c) {
  if (c.state !== 1)
    return ''
  const label = kind.label
  if (kind.unit === 'items') {
    for (const i of c.items) {
      if (!String(i.name || '').trim())
        return `${label}：请填写卡名`
      const r = amountRefusal(i.deduct_price, `${label}抵扣金额`)
      if (r)
        return r
    }
    return ''
  }
  if (kind.unit === 'types' && c.deduct === 1) {
    if (!c.items.length)
      return '商品：请添加抵扣的商品'
    for (const i of c.items) {
      if (!whole(i.id))
        return '商品：请选择商品'
      const r = amountRefusal(i.deduct_price, '商品单件抵扣金额') || countRefusal(i.number, '商品数量')
      if (r)
        return r
    }
    return ''
  }
  if (c.whole !== 1 && !c.types.length)
    return `${label}：请选择适用的类型`
  // A most of 0 would cover nothing: the rule is asked for, never saved as 0.
  if (c.deduct === 1 || kind.unit === 'types')
    return amountRefusal(c.deduct_price, `${label}抵扣金额`)
      || (Number(c.deduct_price) > 0 ? '' : `${label}最多抵扣金额须大于0`)
  if (kind.unit === 'minute')
    return countRefusal(c.deduct_minute, `${label}抵扣分钟`)
  return countRefusal(c.deduct_count, `${label}抵扣次数`)
}

export function checkCouponForm(form) {
  if (!String(form.name || '').trim())
    return '请输入优惠券名称'
  const r = amountRefusal(form.price, '面值') || amountRefusal(form.pay_price, '售价') || countRefusal(form.page, '库存')
  if (r)
    return r
  for (const k of CONDITION_KINDS) {
    const c = conditionRefusal(k, form.conditions[k.key])
    if (c)
      return c
  }
  return windowRefusal(form.deduct_times, '抵扣时段') || windowRefusal(form.verify_times, '可用时段')
}

// An amount of a rule as a number; one the form did not check (its kind or mode is off) is 0.
function ruleAmount(text) {
  return amountRefusal(text, '') ? 0 : Number(moneyText(text))
}

function conditionRequest(kind, c) {
  if (kind.unit === 'items')
    return { state: c.state, items: c.items.map((i) => ({ name: String(i.name).trim(),
      deduct_price: ruleAmount(i.deduct_price) })) }
  const out = { state: c.state, deduct: c.deduct, whole: c.whole, types: c.whole === 1 ? [] : c.types.map(whole),
    deduct_price: ruleAmount(c.deduct_price) }
  if ('deduct_minute' in c)
    out.deduct_minute = whole(c.deduct_minute)
  if ('deduct_count' in c)
    out.deduct_count = whole(c.deduct_count)
  if (kind.unit === 'types')
    out.items = c.items.map((i) => ({ id: whole(i.id), name: i.name, deduct_price: ruleAmount(i.deduct_price),
      number: whole(i.number) }))
  return out
}

// The request of a new coupon, or of a change when the form carries the coupon's id. Amounts go
// as two-decimal text, so that 12345.67 arrives as typed.
export function buildCouponRequest(form) {
  const conditions = {}
  for (const k of CONDITION_KINDS)
    conditions[k.key] = conditionRequest(k, form.conditions[k.key])
  const request = {
    name: String(form.name).trim(),
    price: moneyText(form.price),
    pay_price: moneyText(form.pay_price),
    conditions,
    deduct_times: form.deduct_times.map((w) => ({ start_time: w.start_time.trim(), end_time: w.end_time.trim() })),
    verify_times: form.verify_times.map((w) => ({ start_time: w.start_time.trim(), end_time: w.end_time.trim() })),
  }
  // A change sends the stock only when the owner typed another one, so that coupons bound since
  // the list was read are not put back.
  if (!form.id || String(form.page).trim() !== form.listedPage)
    request.page = whole(form.page)
  // A platform coupon keeps its kind; a venue coupon takes the chosen one.
  if (!PLATFORM_KINDS.includes(whole(form.ticket_id)))
    request.ticket_id = whole(form.ticket_id)
  return form.id ? { id: whole(form.id), ...request } : request
}

function namesOf(list, ids) {
  const names = ids.map((id) => {
    const t = (list || []).find((x) => whole(x.id) === whole(id))
    return t ? t.name : `#${id}`
  })
  return names.join('、')
}

// One line per covered kind, as the list shows a coupon: "桌台：中式 抵扣60分钟".
export function conditionLines(conditions, lists) {
  const lines = []
  const stored = conditions && typeof conditions === 'object' ? conditions : {}
  for (const k of CONDITION_KINDS) {
    const c = stored[k.key]
    if (!c || whole(c.state) !== 1)
      continue
    if (k.unit === 'items') {
      lines.push(`${k.label}：${(c.items || []).map((i) => `${i.name}抵${num(i.deduct_price).toFixed(2)}元`).join('、') || '—'}`)
      continue
    }
    if (k.unit === 'types' && whole(c.deduct) !== 2) {
      lines.push(`${k.label}：${(c.items || []).map((i) => `${i.name || '#' + i.id}每件抵${num(i.deduct_price).toFixed(2)}元×${whole(i.number)}`).join('、')}`)
      continue
    }
    const scope = whole(c.whole) === 1 ? '全部类型' : namesOf(lists && lists[k.key], c.types || [])
    const amount = whole(c.deduct) === 2 && k.unit === 'minute' ? `抵扣${whole(c.deduct_minute)}分钟`
      : whole(c.deduct) === 2 && k.unit === 'count' ? `抵扣${whole(c.deduct_count)}次`
        : `抵扣${num(c.deduct_price).toFixed(2)}元`
    lines.push(`${k.label}：${scope} ${amount}`)
  }
  return lines
}

// ---- Ticket kinds ----

export function ticketKindFormFromRow(row) {
  return row ? { id: whole(row.id), name: String(row.name || ''), is_record_cost: whole(row.is_record_cost) === 1 ? 1 : 0 }
    : { id: 0, name: '', is_record_cost: 1 }
}

export function isPlatformKind(row) {
  return whole(row.type) !== 0 || PLATFORM_KINDS.includes(whole(row.id))
}

export function buildTicketKindRequest(form) {
  const request = { name: String(form.name).trim(), is_record_cost: form.is_record_cost ? 1 : 0 }
  return form.id ? { id: whole(form.id), ...request } : request
}

// ---- Whole-bill discounts ----

export const DISCOUNT_TYPES = [
  { type: 1, label: '指定日期' },
  { type: 2, label: '指定星期' },
]

export const WEEKDAYS = ['星期一', '星期二', '星期三', '星期四', '星期五', '星期六', '星期日']

export function newDiscountForm() {
  return { id: 0, type: 1, time: '', discount: '1', is_auto: 0, next_day: 0 }
}

export function discountFormFromRow(row) {
  return { id: whole(row.id), type: whole(row.type) === 2 ? 2 : 1, time: shown(row.time),
    discount: String(num(row.discount)), is_auto: whole(row.is_auto) === 1 ? 1 : 0,
    next_day: whole(row.next_day) === 1 ? 1 : 0 }
}

export function checkDiscountForm(form) {
  if (form.type === 1 && !/^\d{4}-\d{2}-\d{2}$/.test(form.time))
    return '请选择日期'
  if (form.type === 2 && !/^[1-7]$/.test(form.time))
    return '请选择星期'
  const t = String(form.discount === null || form.discount === undefined ? '' : form.discount).trim()
  if (!/^\d+(\.\d{1,2})?$/.test(t) || new Decimal(t).gt(1))
    return '折扣为0~1之间，最多两位小数'
  return ''
}

export function buildDiscountRequest(form) {
  const request = { type: form.type, time: form.time, discount: moneyText(form.discount),
    is_auto: form.is_auto ? 1 : 0, next_day: form.next_day ? 1 : 0 }
  return form.id ? { id: whole(form.id), ...request } : request
}

export function dayText(row) {
  return whole(row.type) === 2 ? WEEKDAYS[whole(row.time) - 1] || shown(row.time) : shown(row.time)
}

export { rows }
