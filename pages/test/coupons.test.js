import { describe, expect, it } from 'vitest'
import {
  buildCouponRequest, buildDiscountRequest, checkCouponForm, checkDiscountForm, conditionLines, couponFormFromRow,
  newCouponForm, windowRefusal,
} from '../src/setup/coupons.js'

function filledForm() {
  const form = newCouponForm()
  Object.assign(form, { name: ' 夜场券 ', price: '12345.67', pay_price: '0', page: '20' })
  return form
}

describe('coupon editor', () => {
  it.each([
    [[{ start_time: '00:00', end_time: '24:00' }], ''],
    [[{ start_time: '22:00', end_time: '02:00' }], ''],
    [[{ start_time: '8:00', end_time: '12:00' }], '可用时段的开始时间须为 HH:mm'],
    [[{ start_time: '24:00', end_time: '06:00' }], '可用时段的开始时间须为 HH:mm'],
    [[{ start_time: '08:00', end_time: '25:00' }], '可用时段的结束时间须为 HH:mm（可为 24:00）'],
    [[{ start_time: '08:00', end_time: '20:00:00' }], '可用时段的结束时间须为 HH:mm（可为 24:00）'],
  ])('windows %j: %j', (windows, refusal) => {
    expect(windowRefusal(windows, '可用时段')).toBe(refusal)
  })

  it('refuses amounts the cashier mistyped before sending', () => {
    expect(checkCouponForm(filledForm())).toBe('')
    expect(checkCouponForm({ ...filledForm(), price: '12345.678' })).toBe('面值须为数字，最多两位小数')
    expect(checkCouponForm({ ...filledForm(), page: '2.5' })).toBe('库存须为整数')
    const form = filledForm()
    form.conditions.table.state = 1
    form.conditions.table.whole = 0
    expect(checkCouponForm(form)).toBe('桌台：请选择适用的类型')
    form.conditions.table.state = 0
    form.conditions.table.deduct_price = 'abc'
    expect(buildCouponRequest(form).conditions.table.deduct_price).toBe(0)
  })

  it.each([
    ['left empty', '', '请输入助教抵扣金额'],
    ['0', '0', '助教最多抵扣金额须大于0'],
    ['0.00', '0.00', '助教最多抵扣金额须大于0'],
    ['a cent', '0.01', ''],
  ])('asks for the most a rule takes off, never saving 0: %s', (_, typed, refusal) => {
    const form = filledForm()
    form.conditions.assistant.state = 1
    expect(form.conditions.assistant.deduct_price).toBe('')
    form.conditions.assistant.deduct_price = typed
    expect(checkCouponForm(form)).toBe(refusal)
  })

  it('sends amounts as typed, two decimals, and keeps a platform coupon on its kind', () => {
    const request = buildCouponRequest(filledForm())
    expect(request).toMatchObject({ name: '夜场券', price: '12345.67', pay_price: '0.00', page: 20, ticket_id: 0 })
    expect(request.conditions.table).toEqual({ state: 0, deduct: 1, whole: 1, types: [], deduct_price: 0, deduct_minute: 0 })
    const platform = couponFormFromRow({ id: 4, name: '美团券', price: 50, ticket_id: 1000, conditions: {} })
    expect(buildCouponRequest(platform)).not.toHaveProperty('ticket_id')
    expect(buildCouponRequest(platform).id).toBe(4)
  })

  it.each([
    ['a change that leaves the stock as listed', { id: 3, page: 18 }, '18', undefined],
    ['a change of the stock', { id: 3, page: 18 }, '30', 30],
    ['a stock typed back to the listed one with blanks', { id: 3, page: 18 }, ' 18 ', undefined],
    ['a new coupon', null, '20', 20],
  ])('sends the stock only when typed: %s', (_, row, typed, page) => {
    const form = row ? couponFormFromRow({ name: '夜场券', price: 5, conditions: {}, ...row }) : filledForm()
    form.page = typed
    expect(buildCouponRequest(form).page).toBe(page)
  })

  it('describes what a coupon covers with the venue names', () => {
    const conditions = {
      table: { state: 1, deduct: 2, whole: 0, types: [2, 9], deduct_minute: 60 },
      leave: { state: 1, deduct: 2, whole: 1, deduct_count: 2 },
      rant: { state: 0, deduct: 1, whole: 1, deduct_price: 10 },
      commodity: { state: 1, deduct: 1, items: [{ id: 7, name: '可乐', deduct_price: 5, number: 2 }] },
    }
    expect(conditionLines(conditions, { table: [{ id: 2, name: '斯诺克' }] }))
      .toEqual(['桌台：斯诺克、#9 抵扣60分钟', '事假：全部类型 抵扣2次', '商品：可乐每件抵5.00元×2'])
  })
})

describe('whole-bill discount form', () => {
  it.each([
    [{ type: 2, time: '6', discount: '0.85' }, ''],
    [{ type: 2, time: '6', discount: '1' }, ''],
    [{ type: 2, time: '6', discount: '0' }, ''],
    [{ type: 2, time: '6', discount: '1.2' }, '折扣为0~1之间，最多两位小数'],
    [{ type: 2, time: '6', discount: '-0.1' }, '折扣为0~1之间，最多两位小数'],
    [{ type: 2, time: '', discount: '0.8' }, '请选择星期'],
    [{ type: 1, time: '', discount: '0.8' }, '请选择日期'],
  ])('%j: %j', (form, refusal) => {
    expect(checkDiscountForm(form)).toBe(refusal)
  })

  it('sends the factor as typed', () => {
    expect(buildDiscountRequest({ id: 0, type: 1, time: '2026-12-24', discount: '0.8', is_auto: 1, next_day: 0 }))
      .toEqual({ type: 1, time: '2026-12-24', discount: '0.80', is_auto: 1, next_day: 0 })
  })
})
