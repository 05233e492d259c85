// The set-meal editor ("套餐"): table time, commodities, assistant and lease services and the
// prices per member level.
import { rows, toRowSet, num, whole } from './rowset.js'
import { toMoney } from './money.js'

export const WEEK_DAYS = [
  { day: 1, label: '周一' }, { day: 2, label: '周二' }, { day: 3, label: '周三' }, { day: 4, label: '周四' },
  { day: 5, label: '周五' }, { day: 6, label: '周六' }, { day: 7, label: '周日' },
]

const CLOCK = /^(([01]\d|2[0-3]):[0-5]\d|24:00)$/

function memberRow(level, row = {}) {
  return {
    id: whole(row.id),
    member_level_id: level.id,
    name: level.name,
    status: whole(row.status),
    price: num(row.price),
  }
}

export function newSetMealForm(levels) {
  return {
    id: 0,
    name: '',
    price: 0,
    minutes: 60,
    tableTypeIds: [],
    time_limit_use: 0,
    week: [1, 2, 3, 4, 5, 6, 7],
    time_section_start: '00:00',
    time_section_end: '24:00',
    allow_mumber_card_pay: 1,
    member_card_discount: 0,
    commodities: [],
    assistants: [],
    leases: [],
    memberPrices: levels.map((l) => memberRow(l)),
  }
}

export function idList(text) {
  return String(text || '').split(/[,，\s]+/).filter((s) => s !== '')
}

// The form of a stored set meal from the detail reply. The member-level rows of the reply name
// every level, deleted ones too; only the live levels are edited.
export function setMealFormFromRow(row, levels) {
  const form = newSetMealForm(levels)
  form.id = whole(row.id)
  form.name = String(row.name || '')
  form.price = num(row.price)
  form.minutes = Math.round(num(row.second) / 60)
  form.tableTypeIds = idList(row.poolTable_type_id).map(Number).filter((n) => Number.isInteger(n))
  form.time_limit_use = whole(row.time_limit_use)
  form.week = idList(row.week).map(Number).filter((d) => d >= 1 && d <= 7)
  form.time_section_start = String(row.time_section_start || '00:00')
  form.time_section_end = String(row.time_section_end || '24:00')
  form.allow_mumber_card_pay = whole(row.allow_mumber_card_pay)
  form.member_card_discount = whole(row.member_card_discount)
  form.commodities = rows(row.setMealCommodity).map((c) => ({
    commodity_id: whole(c.commodity_id),
    commodity_name: String(c.commodity_name || ''),
    unit_price: num(c.unit_price),
    number: whole(c.number),
    area_id: whole(c.area_id),
  }))
  const serve = (r) => ({ assistant_type_id: whole(r.assistant_type_id), name: String(r.name || ''), number: whole(r.number) })
  form.assistants = rows(row.setMealServeAssistant).map(serve)
  form.leases = rows(row.setMealServeLease).map(serve)
  const stored = rows(row.setMealMemberLevel)
  form.memberPrices = levels.map((l) => memberRow(l, stored.find((m) => whole(m.member_level_id) === l.id && whole(m.id))))
  return form
}

export function checkSetMealForm(form) {
  if (!String(form.name || '').trim())
    return '请输入套餐名称'
  if (!(num(form.minutes) > 0) || !Number.isInteger(num(form.minutes)))
    return '请输入套餐时长（分钟）'
  if (!form.tableTypeIds.length)
    return '请选择适用桌台类型'
  if (!form.week.length)
    return '请选择可用日期'
  if (!CLOCK.test(form.time_section_start) || !CLOCK.test(form.time_section_end) || form.time_section_start === '24:00')
    return '可用时段格式应为 hh:mm'
  for (const c of form.commodities)
    if (!whole(c.commodity_id) || whole(c.number) < 1)
      return '请选择商品并填写数量'
  for (const s of [...form.assistants, ...form.leases])
    if (!whole(s.assistant_type_id))
      return '请选择助教或器材级别'
  return ''
}

function setMealRow(form) {
  return {
    name: String(form.name).trim(),
    price: toMoney(form.price),
    second: whole(form.minutes) * 60,
    poolTable_type_id: [...new Set(form.tableTypeIds.map(Number))].join(','),
    time_limit_use: form.time_limit_use ? 1 : 0,
    week: [...form.week].map(Number).sort((a, b) => a - b).join(','),
    time_section_start: form.time_section_start,
    time_section_end: form.time_section_end,
    allow_mumber_card_pay: form.allow_mumber_card_pay ? 1 : 0,
    member_card_discount: form.member_card_discount ? 1 : 0,
  }
}

function parts(form) {
  return {
    setMealCommodity: toRowSet(form.commodities.map((c) => ({
      commodity_id: whole(c.commodity_id),
      number: whole(c.number),
      commodity_name: String(c.commodity_name || ''),
      unit_price: toMoney(c.unit_price),
      area_id: whole(c.area_id),
    }))),
    setMealServeLease: toRowSet(form.leases.map((s) => ({
      assistant_type_id: whole(s.assistant_type_id), name: String(s.name || ''), number: whole(s.number),
    }))),
    setMealServeAssistant: toRowSet(form.assistants.map((s) => ({
      assistant_type_id: whole(s.assistant_type_id), name: String(s.name || ''), number: whole(s.number),
    }))),
  }
}

export function buildSetMealInsert(form) {
  const request = { setMeal: setMealRow(form), ...parts(form) }
  if (form.memberPrices.length)
    request.setMealMemberLevel = toRowSet(form.memberPrices.map((m) => ({
      member_level_id: m.member_level_id, status: m.status ? 1 : 0, price: toMoney(m.price),
    })))
  return request
}

// A change writes every key of "setMeal" and of a stored member-level row to its column, so
// these carry columns only.
export function buildSetMealUpdate(form) {
  const request = { setMeal: { id: whole(form.id), ...setMealRow(form) }, ...parts(form) }
  if (form.memberPrices.length)
    request.setMealMemberLevel = toRowSet(form.memberPrices.map((m) => ({
      id: whole(m.id), member_level_id: m.member_level_id, status: m.status ? 1 : 0, price: toMoney(m.price),
    })))
  return request
}
