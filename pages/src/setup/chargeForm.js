// The charge-setting editor's form and the requests built from it ("计费方式").
//
// The form keeps what the cashier edits; the native side takes two request shapes: a nested
// one for a new setting and a flat one, with the ids of the stored rows, for a change.
import { rows, toRowSet, num, whole } from './rowset.js'
import { toMoney } from './money.js'

export const CHARGE_MODES = [
  { id: 1, label: '按小时计费' },
  { id: 2, label: '按包段计费' },
  { id: 4, label: '分时段计费' },
  { id: 5, label: '按次计费' },
]

export const MODE_LABELS = { 1: '按小时计费', 2: '按包段计费', 4: '分时段计费', 5: '按次计费' }

// How time past the first unit is charged, by mode.
export const EXCEED_TYPES = {
  1: [
    { id: 1, label: '超出部分按分钟计费' },
    { id: 2, label: '超出部分按区间计费' },
  ],
  2: [
    { id: 3, label: '超出部分按分钟计费' },
    { id: 4, label: '超出部分按时长段计费' },
    { id: 5, label: '超出部分按小时计费' },
  ],
}

export const SECTION_TYPES = [
  { id: 1, label: '分时段按小时计费' },
  { id: 2, label: '分时段按包段计费' },
  { id: 3, label: '分时段按分钟计费' },
]

// The exceed type a time-segment setting is written with, by its section type.
const SECTION_EXCEED_TYPE = { 1: 9, 2: 11, 3: 13 }

export const SECTION_CHARGE_TYPES = [
  { id: 1, label: '免费' },
  { id: 2, label: '按分钟收取' },
  { id: 3, label: '按一个时间段收取' },
]

export const SERVE_TYPES = [
  { id: 1, label: '每满' },
  { id: 2, label: '每小时' },
]

export const WEEKDAYS = [
  { key: 'Monday', label: '周一' },
  { key: 'Tuesday', label: '周二' },
  { key: 'Wednesday', label: '周三' },
  { key: 'Thursday', label: '周四' },
  { key: 'Friday', label: '周五' },
  { key: 'Saturday', label: '周六' },
  { key: 'Sunday', label: '周日' },
]
export const FESTIVALS = [
  { key: 'festival1', type: 1, label: '节假日1' },
  { key: 'festival2', type: 2, label: '节假日2' },
  { key: 'festival3', type: 3, label: '节假日3' },
]
const PRICE_KEYS = [...WEEKDAYS.map((d) => d.key), ...FESTIVALS.map((f) => f.key)]

export const WALK_IN = '散客'

// A clock hour of a period as the cashier reads it: hours past 24 are on the next day.
export function hourLabel(hour) {
  const h = whole(hour)
  return h > 24 ? `次日${h - 24}:00` : `${h}:00`
}

function memberPrice(level, entry = {}) {
  return {
    id: whole(entry.id),
    member_level_id: level.id,
    name: level.name,
    price: num(entry.price),
    rule_id: whole(entry.rule_id),
    status: whole(entry.status),
  }
}

function zeroPrices() {
  return Object.fromEntries(PRICE_KEYS.map((k) => [k, 0]))
}

// The weekday and holiday prices of one period: walk-in customers first, then every member level.
function priceGrid(levels, festivalRows = []) {
  const kinds = [{ id: 0, name: WALK_IN }, ...levels]
  return kinds.map((kind) => {
    const stored = festivalRows.find((r) => whole(r.cardtype) === kind.id)
    const prices = zeroPrices()
    if (stored)
      PRICE_KEYS.forEach((k) => { prices[k] = num(stored[k]) })
    return { cardtype: kind.id, name: kind.name, ...prices }
  })
}

export function newPeriod(start, end, levels) {
  return {
    id: 0,
    start_time: start,
    end_time: end,
    price: 0,
    section_time: 60,
    vipRuleType: 0,
    memberPrices: levels.map((l) => memberPrice(l)),
    prices: priceGrid(levels),
  }
}

export function newChargeForm(levels) {
  return {
    id: 0,
    name: '',
    mode_id: 1,
    starting_time: 0,
    starting_fare: 0,
    the_highest: 0,
    the_highest_price: 0,
    exceed_type: 1,
    exceed_min_1: 0,
    exceed_min_2: 0,
    exceed_min_3: 0,
    exceed_price: 0,
    member_card_deduct: 1,
    member_card_discount: 1,
    section_type: 1,
    section_charge_type: 1,
    within_hour: 0,
    within_price: 0,
    serve: 0,
    serves: {
      id: 0, type: 1, start: 0, end: 0, price: 0, min_1: 0, min_2: 0, min_3: 0,
      is_allow_balance_deduct: 1, is_allow_discount: 1,
    },
    // Modes 1, 2 and 5: one rule, member prices per level.
    rule: { id: 0, start_time: 1, price: 0, section_time: 1 },
    vipRuleType: 0,
    memberPrices: levels.map((l) => memberPrice(l)),
    // Mode 4: periods round the clock from the first period's start.
    periods: [newPeriod(0, 24, levels)],
    holidays: [],
    // Stored rules the cashier removed while editing.
    deletedRuleIds: [],
  }
}

// A mode change on a new setting picks the exceed type that belongs to the mode.
export function setMode(form, mode) {
  form.mode_id = mode
  if (EXCEED_TYPES[mode] && !EXCEED_TYPES[mode].some((t) => t.id === form.exceed_type))
    form.exceed_type = EXCEED_TYPES[mode][0].id
  if (mode === 2 && whole(form.rule.start_time) < 1)
    form.rule.start_time = 1
}

// Periods follow each other: each starts where the previous one ends, the last ends where the
// first started, a day later.
export function chainPeriods(form) {
  const periods = form.periods
  if (!periods.length)
    return
  const first = whole(periods[0].start_time)
  for (let i = 1; i < periods.length; ++i)
    periods[i].start_time = periods[i - 1].end_time
  periods[periods.length - 1].end_time = first + 24
}

// Splits the last period in two at one hour past its start (or as late as fits).
export function addPeriod(form, levels) {
  const last = form.periods[form.periods.length - 1]
  const end = whole(last.end_time)
  const start = whole(last.start_time)
  if (end - start < 2)
    return false
  last.end_time = start + Math.max(1, Math.floor((end - start) / 2))
  form.periods.push(newPeriod(last.end_time, end, levels))
  chainPeriods(form)
  return true
}

export function removePeriod(form, index) {
  if (form.periods.length < 2)
    return
  const [gone] = form.periods.splice(index, 1)
  if (gone.id)
    form.deletedRuleIds.push(gone.id)
  chainPeriods(form)
}

// The hours a period may end at: after its start, before the next period's end.
export function endChoices(form, index) {
  const periods = form.periods
  const start = whole(periods[index].start_time)
  const limit = index + 1 < periods.length ? whole(periods[index + 1].end_time) : whole(periods[0].start_time) + 24
  const hours = []
  for (let h = start + 1; h < limit; ++h)
    hours.push(h)
  return hours
}

// The mode-4 rules as stored (hours of the next day kept as the hour less 24) back on one
// increasing line from the first period's start.
function unwrapPeriods(ruleRows) {
  let previous = null
  return ruleRows.map((r, i) => {
    let start = whole(r.start_time)
    if (i > 0)
      while (start < previous)
        start += 24
    let end = whole(r.end_time)
    while (end <= start)
      end += 24
    previous = end
    return { rule: r, start, end }
  })
}

function holidaysOf(ruleRows) {
  const seen = new Map()
  for (const r of ruleRows)
    for (const f of rows(r.festivalList)) {
      const date = String(f.date || '')
      const type = whole(f.festivalType)
      if (date && type >= 1 && type <= 3 && !seen.has(date))
        seen.set(date, { date, festivalType: type })
    }
  return [...seen.values()].sort((a, b) => a.date.localeCompare(b.date))
}

// The form of a stored setting, from the detail reply's "data" row.
export function chargeFormFromSetting(setting, levels) {
  const form = newChargeForm(levels)
  const keys = ['id', 'name', 'mode_id', 'starting_time', 'starting_fare', 'the_highest', 'the_highest_price',
    'exceed_type', 'exceed_min_1', 'exceed_min_2', 'exceed_min_3', 'exceed_price', 'member_card_deduct',
    'member_card_discount', 'section_type', 'section_charge_type', 'within_hour', 'within_price', 'serve']
  for (const k of keys)
    form[k] = k === 'name' ? String(setting.name || '') : num(setting[k])
  if (form.mode_id === 4 && !form.section_type)
    form.section_type = 1
  if (form.mode_id === 4 && !form.section_charge_type)
    form.section_charge_type = 1

  const serves = rows(setting.serves)
  if (serves.length) {
    const s = serves[0]
    form.serves = {
      id: whole(s.id), type: whole(s.type) || 1, start: whole(s.start), end: whole(s.end), price: num(s.price),
      min_1: whole(s.min_1), min_2: whole(s.min_2), min_3: whole(s.min_3),
      is_allow_balance_deduct: whole(s.is_allow_balance_deduct), is_allow_discount: whole(s.is_allow_discount),
    }
  }

  const ruleRows = rows(setting.rule)
  const entries = rows(setting.chargeMemberLevel)
  const levelEntry = (levelId, ruleId) => entries.find((e) => whole(e.member_level_id) === levelId
    && (ruleId === undefined || whole(e.rule_id) === ruleId)) || {}

  if (form.mode_id === 4) {
    form.periods = unwrapPeriods(ruleRows).map(({ rule, start, end }) => {
      const id = whole(rule.id)
      const memberPrices = levels.map((l) => memberPrice(l, levelEntry(l.id, id)))
      return {
        id,
        start_time: start,
        end_time: end,
        price: num(rule.price),
        section_time: whole(rule.section_time) || 60,
        vipRuleType: memberPrices.some((m) => m.status === 1) ? 1 : 0,
        memberPrices,
        prices: priceGrid(levels, rows(rule.festivalList)),
      }
    })
    if (!form.periods.length)
      form.periods = [newPeriod(0, 24, levels)]
    form.holidays = holidaysOf(ruleRows)
  } else {
    const r = ruleRows[0] || {}
    form.rule = { id: whole(r.id), start_time: whole(r.start_time), price: num(r.price), section_time: whole(r.section_time) }
    form.memberPrices = levels.map((l) => memberPrice(l, levelEntry(l.id)))
    form.vipRuleType = form.memberPrices.some((m) => m.status === 1) ? 1 : 0
    // Further rules of a one-rule mode are left as they are.
  }
  return form
}

// What the page refuses before it asks the native side; '' when the form may be sent.
export function checkChargeForm(form) {
  if (!String(form.name || '').trim())
    return '请输入计费名称'
  if (!MODE_LABELS[form.mode_id])
    return '请选择计费模式'
  if (form.mode_id === 2 && whole(form.rule.start_time) < 1)
    return '包段时长至少1小时'
  if (form.mode_id === 4) {
    const periods = form.periods
    if (!periods.length)
      return '请添加时段'
    const first = whole(periods[0].start_time)
    for (let i = 0; i < periods.length; ++i) {
      const p = periods[i]
      const start = whole(p.start_time)
      const end = whole(p.end_time)
      if (end <= start || (i > 0 && start !== whole(periods[i - 1].end_time)))
        return `时段${i + 1}的起止时间有误`
      if (form.section_type === 3 && (whole(p.section_time) < 1 || whole(p.section_time) > 60))
        return `时段${i + 1}的计费分钟数应为1至60`
    }
    if (whole(periods[periods.length - 1].end_time) !== first + 24)
      return '时段需覆盖全天24小时'
  }
  if (form.serve && whole(form.serves.type) === 1 && whole(form.serves.min_1) < 1)
    return '请输入服务费的计费分钟数'
  return ''
}

function settingValues(form) {
  const mode = form.mode_id
  let exceedType = whole(form.exceed_type)
  if (mode === 4)
    exceedType = SECTION_EXCEED_TYPE[form.section_type] || 9
  else if (mode === 5)
    exceedType = 0
  const set = {
    name: String(form.name).trim(),
    mode_id: mode,
    starting_time: whole(form.starting_time),
    starting_fare: toMoney(form.starting_fare),
    the_highest: form.the_highest ? 1 : 0,
    the_highest_price: form.the_highest ? toMoney(form.the_highest_price) : 0,
    exceed_type: exceedType,
    exceed_min_1: whole(form.exceed_min_1),
    exceed_min_2: whole(form.exceed_min_2),
    exceed_min_3: whole(form.exceed_min_3),
    exceed_price: toMoney(form.exceed_price),
    member_card_deduct: form.member_card_deduct ? 1 : 0,
    // A card that may not pay earns no discount either.
    member_card_discount: form.member_card_deduct && form.member_card_discount ? 1 : 0,
  }
  const top = {
    serve: form.serve ? 1 : 0,
    section_type: mode === 4 ? whole(form.section_type) : 0,
    within_hour: mode === 4 && form.section_type === 2 ? whole(form.within_hour) : 0,
    within_price: mode === 4 && form.section_type === 2 ? toMoney(form.within_price) : 0,
    section_charge_type: mode === 4 && form.section_type === 3 ? whole(form.section_charge_type) : 0,
  }
  return { set, top }
}

function servesValues(form) {
  const s = form.serves
  return {
    type: whole(s.type),
    start: whole(s.start),
    end: whole(s.end),
    price: toMoney(s.price),
    min_1: whole(s.min_1),
    min_2: whole(s.min_2),
    min_3: whole(s.min_3),
    is_allow_balance_deduct: s.is_allow_balance_deduct ? 1 : 0,
    is_allow_discount: s.is_allow_discount ? 1 : 0,
  }
}

// The one rule of modes 1, 2 and 5.
function singleRule(form) {
  const mode = form.mode_id
  return {
    start_time: mode === 2 ? whole(form.rule.start_time) : 0,
    end_time: 0,
    price: toMoney(form.rule.price),
    section_time: mode === 1 ? (form.rule.section_time ? 1 : 0) : 1,
  }
}

function periodSectionTime(form, period) {
  return form.section_type === 3 ? whole(period.section_time) : 1
}

function gridRow(row) {
  const prices = Object.fromEntries(PRICE_KEYS.map((k) => [k, toMoney(row[k])]))
  return { cardtype: row.cardtype, ...prices }
}

function holidayList(form) {
  return form.holidays.map((h) => ({ date: h.date, festivalType: whole(h.festivalType) }))
}

function memberEntries(memberPrices, status) {
  return memberPrices.map((m) => ({ member_level_id: m.member_level_id, price: toMoney(m.price), status }))
}

// The request of a new setting.
export function buildChargeInsert(form) {
  const { set, top } = settingValues(form)
  if (top.section_charge_type)
    set.section_charge_type = top.section_charge_type
  const request = { set, serve: top.serve, section_type: top.section_type, within_hour: top.within_hour,
    within_price: top.within_price, vipRuleType: whole(form.vipRuleType), section_charge_type: top.section_charge_type }

  let memberList = []
  if (form.mode_id === 4) {
    const dates = holidayList(form)
    request.rule = toRowSet(form.periods.map((p) => ({
      start_time: whole(p.start_time),
      end_time: whole(p.end_time),
      price: toMoney(p.price),
      section_time: periodSectionTime(form, p),
      weekendsholidays: toRowSet(p.prices.map((row) => ({ ...gridRow(row), festivalList: toRowSet(dates) }))),
    })))
    // One block of every member level per period, in period order.
    for (const p of form.periods)
      memberList = memberList.concat(memberEntries(p.memberPrices, p.vipRuleType ? 1 : 0))
  } else {
    request.rule = { 0: singleRule(form) }
    memberList = memberEntries(form.memberPrices, form.vipRuleType ? 1 : 0)
  }
  if (memberList.length)
    request.chargeMemberLevel = toRowSet(memberList)
  if (top.serve)
    request.serves = { 0: servesValues(form) }
  return request
}

// A clock hour written back to a stored rule: the next day's hours as the hour less 24.
function storedHour(hour) {
  const h = whole(hour)
  return h > 24 ? h - 24 : h
}

// The weekday and holiday rows of one period in the change's flat form: one row per customer
// kind, or one per customer kind and holiday date.
function flatFestivalRows(form, period) {
  const dates = holidayList(form)
  const out = []
  for (const row of period.prices) {
    const base = gridRow(row)
    const withRule = (extra) => (period.id ? { ...extra, rule_id: period.id } : extra)
    if (!dates.length)
      out.push(withRule({ date: '', festivalType: 0, ...base }))
    else
      dates.forEach((d) => out.push(withRule({ date: d.date, festivalType: d.festivalType, ...base })))
  }
  return out
}

// A member-price entry of a change: only the columns of the stored row.
function memberChange(m, status, ruleId) {
  const entry = { id: m.id, member_level_id: m.member_level_id, status, price: toMoney(m.price) }
  if (ruleId)
    entry.rule_id = ruleId
  return entry
}

// The request of a change to a stored setting.
export function buildChargeUpdate(form) {
  const { set, top } = settingValues(form)
  const request = { id: whole(form.id), ...set, serve: top.serve, section_type: top.section_type,
    within_hour: top.within_hour, within_price: top.within_price, section_charge_type: top.section_charge_type }

  const members = []
  if (form.mode_id === 4) {
    request.rule = toRowSet(form.periods.map((p) => {
      const rule = {
        start_time: storedHour(p.start_time),
        end_time: storedHour(p.end_time),
        price: toMoney(p.price),
        section_time: periodSectionTime(form, p),
        weekendsholidays: toRowSet(flatFestivalRows(form, p)),
      }
      return p.id ? { id: p.id, ...rule } : rule
    }))
    for (const p of form.periods)
      p.memberPrices.forEach((m) => members.push(memberChange(m, p.vipRuleType ? 1 : 0, p.id || m.rule_id)))
  } else {
    const rule = singleRule(form)
    request.rule = { 0: form.rule.id ? { id: form.rule.id, ...rule } : rule }
    form.memberPrices.forEach((m) => members.push(memberChange(m, form.vipRuleType ? 1 : 0, m.rule_id || form.rule.id)))
  }
  if (form.deletedRuleIds.length)
    request.deleteRule = form.deletedRuleIds.join(',')
  if (members.length)
    request.chargeMemberLevel = toRowSet(members)
  if (top.serve) {
    const serves = servesValues(form)
    request.serves = form.serves.id ? { id: form.serves.id, ...serves } : serves
  }
  return request
}

// One line on the price of a setting or snapshot, for lists and the detail.
export function priceSummary(setting) {
  const mode = whole(setting.mode_id)
  const ruleRows = rows(setting.rule)
  const r = ruleRows[0] || {}
  const price = num(r.price).toFixed(2)
  if (mode === 1)
    return `${price}元/小时`
  if (mode === 2)
    return `${whole(r.start_time)}小时${price}元`
  if (mode === 5)
    return `${price}元/次`
  if (mode === 4 || mode === 3) {
    const section = mode === 4 ? whole(setting.section_type) : 0
    return ruleRows.map((p) => {
      const unit = section === 3 ? `元/${whole(p.section_time)}分钟` : section === 1 ? '元/小时' : '元'
      return `${whole(p.start_time)}-${whole(p.end_time)}点 ${num(p.price).toFixed(2)}${unit}`
    }).join('；')
  }
  return '—'
}

export function modeLabel(setting) {
  const model = rows(setting.model)[0]
  return (model && model.name) || MODE_LABELS[whole(setting.mode_id)] || `模式${whole(setting.mode_id)}`
}
