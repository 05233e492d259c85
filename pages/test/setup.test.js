import { describe, expect, it } from 'vitest'
import { bindOutcome, bindableStores, intervalForm, intervalRefusal, intervalRequest } from '../src/setup/system.js'
import {
  addPeriod, buildChargeInsert, buildChargeUpdate, chargeFormFromSetting, checkChargeForm, newChargeForm, removePeriod,
  setMode,
} from '../src/setup/chargeForm.js'
import { buildSetMealUpdate, setMealFormFromRow } from '../src/setup/setMeal.js'
import { buildLevelRequest, levelFormFromRow } from '../src/setup/assistantLevel.js'
import { memberLevelsFromCharges } from '../src/stores/setup.js'

const LEVELS = [{ id: 3, name: '金卡' }, { id: 5, name: '银卡' }]

// A time-segment setting of three periods, 8-12, 12-18 and 18 to 8 the next day.
function timeSegmentForm() {
  const form = newChargeForm(LEVELS)
  form.name = '分时段'
  setMode(form, 4)
  form.section_type = 3
  form.section_charge_type = 2
  form.periods[0].start_time = 8
  form.periods[0].end_time = 32
  expect(addPeriod(form, LEVELS)).toBe(true)
  expect(addPeriod(form, LEVELS)).toBe(true)
  form.periods[0].end_time = 12
  form.periods[1].end_time = 18
  form.periods[1].start_time = 12
  form.periods[2].start_time = 18
  form.periods.forEach((p, i) => { p.price = [10, 20.555, 30][i]; p.section_time = 30 })
  form.periods[1].vipRuleType = 1
  form.periods[1].memberPrices[0].price = 15
  form.periods[1].memberPrices[1].price = 18
  form.periods[2].prices[0].Saturday = 40
  form.periods[2].prices[0].festival2 = 50
  form.holidays = [{ date: '2025-10-01', festivalType: 1 }, { date: '2025-10-02', festivalType: 2 }]
  form.member_card_deduct = 0
  form.member_card_discount = 1
  return form
}

describe('charge-setting requests', () => {
  it('a new time-segment setting: periods round the clock, one member block per period, prices per customer kind', () => {
    const form = timeSegmentForm()
    expect(checkChargeForm(form)).toBe('')
    const r = buildChargeInsert(form)

    expect(r.set).toMatchObject({ name: '分时段', mode_id: 4, exceed_type: 13, section_charge_type: 2,
      member_card_deduct: 0, member_card_discount: 0 })
    expect(r).toMatchObject({ serve: 0, section_type: 3, within_hour: 0 })
    expect(r.serves).toBeUndefined()
    expect(Object.keys(r.rule)).toEqual(['0', '1', '2'])
    expect(r.rule[2]).toMatchObject({ start_time: 18, end_time: 32, price: 30, section_time: 30 })
    expect(r.rule[1].price).toBe(20.56)

    // Entry i belongs to period i ÷ (number of levels), levels in their order.
    const entries = Object.values(r.chargeMemberLevel)
    expect(entries.map((e) => [e.member_level_id, e.status, e.price])).toEqual([
      [3, 0, 0], [5, 0, 0], [3, 1, 15], [5, 1, 18], [3, 0, 0], [5, 0, 0],
    ])

    const kinds = Object.values(r.rule[2].weekendsholidays)
    expect(kinds.map((k) => k.cardtype)).toEqual([0, 3, 5])
    expect(kinds[0]).toMatchObject({ Saturday: 40, festival2: 50, Monday: 0 })
    expect(kinds[1].festivalList).toEqual({ 0: { date: '2025-10-01', festivalType: 1 }, 1: { date: '2025-10-02', festivalType: 2 } })
  })

  it.each([
    ['a gap between periods', (f) => { f.periods[1].start_time = 13 }, '时段2的起止时间有误'],
    ['a day shorter than 24 hours', (f) => { f.periods[2].end_time = 31 }, '时段需覆盖全天24小时'],
    ['a section longer than an hour', (f) => { f.periods[0].section_time = 61 }, '时段1的计费分钟数应为1至60'],
    ['no name', (f) => { f.name = '  ' }, '请输入计费名称'],
  ])('refuses %s', (_, spoil, message) => {
    const form = timeSegmentForm()
    spoil(form)
    expect(checkChargeForm(form)).toBe(message)
  })

  // The detail reply of a stored time-segment setting: hours of the next day stored less 24.
  const stored = {
    id: 7, name: '夜场', mode_id: 4, section_type: 1, exceed_type: 9, serve: 1, member_card_deduct: 1, member_card_discount: 1,
    rule: {
      0: { id: 11, set_id: 7, start_time: 8, end_time: 12, price: 10, section_time: 1, festivalList: {} },
      1: { id: 12, set_id: 7, start_time: 12, end_time: 18, price: 20, section_time: 1, festivalList: {} },
      2: {
        id: 13, set_id: 7, start_time: 18, end_time: 8, price: 30, section_time: 1,
        festivalList: {
          0: { ruleId: 13, cardtype: 0, Saturday: 45, festival1: 60, date: '2025-10-01', festivalType: 1 },
          1: { ruleId: 13, cardtype: 3, Saturday: 40, festival1: 55, date: '2025-10-01', festivalType: 1 },
        },
      },
    },
    serves: { 0: { id: 4, set_id: 7, type: 2, start: 0, end: 23, price: 5, min_1: 5, min_2: 30, min_3: 30,
      is_allow_balance_deduct: 1, is_allow_discount: 0 } },
    chargeMemberLevel: {
      0: { id: 21, member_level_id: 3, set_id: 7, status: 0, rule_id: 11, price: 0, name: '金卡' },
      1: { id: 0, member_level_id: 5, set_id: 7, status: 0, rule_id: 11, price: 0, name: '银卡' },
      2: { id: 22, member_level_id: 3, set_id: 7, status: 1, rule_id: 12, price: 16, name: '金卡' },
      3: { id: 23, member_level_id: 5, set_id: 7, status: 1, rule_id: 12, price: 17, name: '银卡' },
      4: { id: 24, member_level_id: 3, set_id: 7, status: 1, rule_id: 13, price: 25, name: '金卡' },
      5: { id: 25, member_level_id: 5, set_id: 7, status: 1, rule_id: 13, price: 26, name: '银卡' },
    },
  }

  it('a change of a stored time-segment setting writes stored hours, the columns of each row and the removed rules', () => {
    const form = chargeFormFromSetting(stored, LEVELS)
    expect(form.periods.map((p) => [p.start_time, p.end_time])).toEqual([[8, 12], [12, 18], [18, 32]])
    expect(form.periods.map((p) => p.vipRuleType)).toEqual([0, 1, 1])
    expect(form.holidays).toEqual([{ date: '2025-10-01', festivalType: 1 }])
    expect(form.periods[2].prices[1]).toMatchObject({ cardtype: 3, Saturday: 40, festival1: 55 })
    expect(checkChargeForm(form)).toBe('')

    removePeriod(form, 1)
    const r = buildChargeUpdate(form)
    expect(r).toMatchObject({ id: 7, mode_id: 4, exceed_type: 9, serve: 1, deleteRule: '12' })
    expect(r.rule[0]).toMatchObject({ id: 11, start_time: 8, end_time: 12 })
    expect(r.rule[1]).toMatchObject({ id: 13, start_time: 12, end_time: 8, price: 30 })
    expect(r.rule[1].festivalList).toBeUndefined()
    // One row per customer kind and holiday date, each naming its stored rule.
    const festival = Object.values(r.rule[1].weekendsholidays)
    expect(festival).toHaveLength(3)
    expect(festival.every((f) => f.rule_id === 13 && f.date === '2025-10-01' && f.festivalType === 1)).toBe(true)
    expect(festival[0]).toMatchObject({ cardtype: 0, Saturday: 45, festival1: 60 })

    // A change writes every key of a stored member-price row to its column: no names.
    expect(Object.values(r.chargeMemberLevel)).toEqual([
      { id: 21, member_level_id: 3, status: 0, price: 0, rule_id: 11 },
      { id: 0, member_level_id: 5, status: 0, price: 0, rule_id: 11 },
      { id: 24, member_level_id: 3, status: 1, price: 25, rule_id: 13 },
      { id: 25, member_level_id: 5, status: 1, price: 26, rule_id: 13 },
    ])
    expect(r.serves).toEqual({ id: 4, type: 2, start: 0, end: 23, price: 5, min_1: 5, min_2: 30, min_3: 30,
      is_allow_balance_deduct: 1, is_allow_discount: 0 })
  })

  it('an hourly setting: one rule, member prices per level tied to it, the card discount cleared with the card', () => {
    const form = newChargeForm(LEVELS)
    form.name = '标准'
    form.rule.price = 30
    form.vipRuleType = 1
    form.memberPrices[0].price = 25
    form.serve = 1
    form.serves.min_1 = 60
    form.serves.price = 5
    const insert = buildChargeInsert(form)
    expect(insert.rule).toEqual({ 0: { start_time: 0, end_time: 0, price: 30, section_time: 1 } })
    expect(Object.values(insert.chargeMemberLevel)).toEqual([
      { member_level_id: 3, price: 25, status: 1 }, { member_level_id: 5, price: 0, status: 1 },
    ])
    expect(insert.serves[0]).toMatchObject({ type: 1, min_1: 60, price: 5 })

    const storedHourly = { id: 2, name: '标准', mode_id: 1, exceed_type: 1, member_card_deduct: 1, member_card_discount: 1,
      rule: { 0: { id: 9, start_time: 0, end_time: 0, price: 30, section_time: 1 } },
      chargeMemberLevel: { 0: { id: 31, member_level_id: 3, set_id: 2, status: 0, rule_id: 9, price: 0, name: '金卡', ids: 3 },
        1: { id: 0, member_level_id: 5, set_id: 2, status: 0, price: 0, name: '银卡', ids: 5 } } }
    const edited = chargeFormFromSetting(storedHourly, LEVELS)
    edited.member_card_deduct = 0
    const update = buildChargeUpdate(edited)
    expect(update.rule[0]).toMatchObject({ id: 9, price: 30 })
    expect(update.member_card_discount).toBe(0)
    expect(update.serves).toBeUndefined()
    expect(Object.values(update.chargeMemberLevel)).toEqual([
      { id: 31, member_level_id: 3, status: 0, price: 0, rule_id: 9 },
      { id: 0, member_level_id: 5, status: 0, price: 0, rule_id: 9 },
    ])
  })

  it('takes the member levels from the settings\' entries once each, in order', () => {
    const settings = [stored, { chargeMemberLevel: { 0: { ids: 8, member_level_id: 8, name: '钻石' } } }]
    expect(memberLevelsFromCharges(settings)).toEqual([...LEVELS, { id: 8, name: '钻石' }])
  })
})

describe('set-meal and level requests', () => {
  it('a set-meal change carries only the columns of the rows it writes', () => {
    const row = {
      id: 4, name: '畅玩', price: 88, second: 7200, poolTable_type_id: '1,3', time_limit_use: 0, week: '6,7',
      time_section_start: '10:00', time_section_end: '24:00', allow_mumber_card_pay: 1, member_card_discount: 0, is_del: 0,
      poolTableType: { 0: { id: 1, name: '中式' } },
      setMealCommodity: { 0: { id: 50, set_meal_id: 4, commodity_id: 6, number: 2, commodity_name: '可乐', unit_price: 5, area_id: 0 } },
      setMealServeAssistant: {}, setMealServeLease: {},
      setMealMemberLevel: { 0: { ids: 3, name: '金卡', id: 70, member_level_id: 3, set_meal_id: 4, status: 1, price: 80 },
        1: { ids: 9, name: '已删', id: 0, member_level_id: 9, set_meal_id: 4, status: 0, price: 0 } },
    }
    const form = setMealFormFromRow(row, LEVELS)
    form.minutes = 150
    form.week = [7, 1]
    const r = buildSetMealUpdate(form)
    expect(r.setMeal).toEqual({ id: 4, name: '畅玩', price: 88, second: 9000, poolTable_type_id: '1,3', time_limit_use: 0,
      week: '1,7', time_section_start: '10:00', time_section_end: '24:00', allow_mumber_card_pay: 1, member_card_discount: 0 })
    expect(r.setMealCommodity).toEqual({ 0: { commodity_id: 6, number: 2, commodity_name: '可乐', unit_price: 5, area_id: 0 } })
    expect(r.setMealMemberLevel).toEqual({
      0: { id: 70, member_level_id: 3, status: 1, price: 80 },
      1: { id: 0, member_level_id: 5, status: 0, price: 0 },
    })
  })

  it('a level change carries the level\'s columns and the two whole rates, not the list\'s counts', () => {
    const form = levelFormFromRow({ id: 2, name: '初级', type: 0, charge_id: 7, single_assistant_price: 50, award_type: 3,
      award_value: 10, award_total: 0, super_award_type: 2, super_award_value: 5, super_award_total: 100, class_rate: 30,
      rest_rate: 20, count: 4, is_del: 0 })
    expect(buildLevelRequest(form)).toEqual({ id: 2, name: '初级', type: 0, charge_id: 7, single_assistant_price: 50,
      award_type: 3, award_value: 10, award_total: 0, super_award_type: 2, super_award_value: 5, super_award_total: 100,
      class_rate: 30, rest_rate: 20 })
  })
})

describe('the voice reminder intervals', () => {
  const stored = {
    0: { id: 1, custom_interval: 30, custom_type: 0, is_select: 0 },
    1: { id: 2, custom_interval: 1, custom_type: 1, is_select: 1 },
  }

  it('edits the stored rows, one chosen, and sends every row whole', () => {
    const form = intervalForm(stored)
    expect(form).toEqual({ lines: [{ id: 1, interval: 30, unit: 0 }, { id: 2, interval: 1, unit: 1 }], chosen: 2 })
    form.chosen = 1
    form.lines[0].interval = 45
    expect(intervalRefusal(form)).toBe('')
    expect(intervalRequest(form)).toEqual({ data: [
      { id: 1, is_select: 1, custom_interval: 45, custom_type: 0 },
      { id: 2, is_select: 0, custom_interval: 1, custom_type: 1 },
    ] })
  })

  it.each([
    [{ chosen: 0 }, '请选择一个提醒间隔'],
    [{ interval: 0 }, '提醒间隔须为不小于1的整数'],
    [{ interval: 1.5 }, '提醒间隔须为不小于1的整数'],
    [{ interval: null }, '提醒间隔须为不小于1的整数'],
  ])('refuses %j', (change, refusal) => {
    const form = intervalForm(stored)
    if ('chosen' in change)
      form.chosen = change.chosen
    else
      form.lines[1].interval = change.interval
    expect(intervalRefusal(form)).toBe(refusal)
  })

  it('has nothing to edit without rows', () => {
    expect(intervalForm(null)).toEqual({ lines: [], chosen: 0 })
  })
})

describe('store binding', () => {
  it('lists the stores the service names, by either key, leaving out those without an id', () => {
    expect(bindableStores([{ stadium_id: 10001, name: '一号馆' }, { id: '7', stadium_name: '二号馆' }, { name: '无号' }]))
      .toEqual([{ id: 10001, name: '一号馆' }, { id: 7, name: '二号馆' }])
    expect(bindableStores(null)).toEqual([])
  })

  it("reads the service's answer and the native refusals alike", () => {
    expect(bindOutcome({ code: 200, msg: '绑定门店成功' })).toEqual({ ok: true, message: '绑定门店成功' })
    expect(bindOutcome({ code: 400, msg: '门店不存在' })).toEqual({ ok: false, message: '门店不存在' })
    expect(bindOutcome({ status: 400, message: '已经绑定门店' })).toEqual({ ok: false, message: '已经绑定门店' })
    expect(bindOutcome({ code: 400, msg: null })).toEqual({ ok: false, message: '绑定门店失败' })
  })
})
