import { describe, expect, it } from 'vitest'
import { debitRefusal, debitRequest, eraseOf, isOnline, paidChange, memberSaleErase, memberSalePay, memberSalePending, memberSaleRefusal,
  newMemberSaleForm, onlinePayRequest, onlineRefundRefusal, planTerms,
  refillPendingRequest, refundPendingRequest, salePendingRequest, refillPlans, refillRefusal, refillRequest, saleRefusal,
  saleRequest } from '../src/setup/cardDesk.js'
import { listRequest, listSums, paymentsText } from '../src/setup/cardLists.js'

describe('card desk requests', () => {
  const plan = { id: 1, type: 1, price: '500.00', key: 500, value: 50, level_id: 2, name: '储值500' }

  it('sells at the plan price with the rest waived, to the cent', () => {
    const request = saleRequest(plan, { levelId: 2, name: '储值500', paid: 499.9, payType: 3, remark: '' }, 12)
    expect(request).toMatchObject({ user_id: 12, id: 1, type: 1, key: 500, value: 50, price: 499.9, pay_type: 3 })
    expect(request.erase_price).toBe(0.1)
    expect(eraseOf('0.3', 0.1)).toBe(0.2)
    expect(saleRefusal(plan, { levelId: 2, name: 'x', paid: 500.01 })).toBe('实收金额不能大于售价')
  })

  it('gives cash above the price back as change and books the price; other ways above it are refused', () => {
    const form = { levelId: 2, name: '储值500', paid: '520', payType: 3, remark: '' }
    expect(paidChange(plan.price, form.paid, form.payType)).toBe(20)
    expect(saleRefusal(plan, form)).toBe('')
    expect(saleRequest(plan, form, 12)).toMatchObject({ price: 500, erase_price: 0, pay_type: 3 })
    expect(saleRefusal(plan, { ...form, payType: 1 })).toBe('实收金额不能大于售价')
    expect(paidChange(plan.price, 499.9, 3)).toBe(0)
    const times = { price: '300.00' }
    const byPlan = { mode: 'plan', planId: 4, paid: '300.5', payType: 3 }
    expect(refillRefusal({ type: 2 }, byPlan, times)).toBe('')
    expect(refillRequest({ id: 8, type: 2 }, byPlan, times).data[0].money).toBe(300)
    expect(refillRefusal({ type: 2 }, { ...byPlan, payType: 2 }, times)).toBe('实收金额不能大于售价')
  })

  it('refills a money card with what was received and a times card with its quantity', () => {
    expect(refillRequest({ id: 7, type: 1 }, { amount: 200, gift: 20, payType: 1 })).toEqual({
      id: 7, type: 1, status: 1, balance: 200, presenter_balance: 20,
      data: { 0: { money: 200, type: 1, is_online_pay: 0, online_id: 0 } },
    })
    expect(refillRequest({ id: 8, type: 2 }, { amount: 10, paid: 99.5, payType: 3 })).toMatchObject({
      balance: 10, presenter_balance: 0, data: { 0: { money: 99.5 } } })
  })

  it('pays a refund back on one line, none without a refund', () => {
    const withRefund = debitRequest({ id: 7, type: 1 }, { amount: 100, refund: 80.5, payType: 3 }, 12)
    expect(withRefund).toMatchObject({ balance: 100, price: -80.5, is_return: 1, pay: { 0: { money: 80.5, type: 3 } } })
    const without = debitRequest({ id: 7, type: 2 }, { amount: 2, refund: null, payType: 3 }, 12)
    expect(without).toMatchObject({ price: 0, is_return: 0 })
    expect(without.pay).toBeUndefined()
    expect(debitRefusal({ type: 2 }, { amount: 1.5 })).toBe('扣除数量须为整数')
  })
})

describe('gift issue, refill by plan or as a gift, and the lists', () => {
  const plan = { id: 1, type: 1, price: '500.00', key: '500.00', value: '50.50', level_id: 2, name: '储值500' }
  const times = { id: 4, type: 2, price: '300.00', key: 10, value: 2 }

  it('gives a card away: nothing received, the whole price waived, all of it as gift', () => {
    const form = { levelId: 2, name: '储值500', paid: 123, payType: 3, remark: '', gift: true }
    expect(saleRefusal(plan, { ...form, paid: null })).toBe('')
    expect(saleRequest(plan, form, 12)).toMatchObject({ price: 0, erase_price: 500, key: 0, value: 550.5 })
    expect(saleRequest(times, form, 12)).toMatchObject({ price: 0, erase_price: 300, key: 0, value: 12 })
  })

  it('refills by a plan of the card kind against what was received, or as a gift without money', () => {
    expect(refillPlans({ type: 2 }, [plan, times])).toEqual([times])
    // A money card is refilled on the terms it was sold on, whatever the plan says now.
    const sold = { type: 1, price: '450.00', key: 450, value: 30 }
    expect(planTerms(sold, plan)).toBe(sold)
    expect(planTerms({ type: 2 }, times)).toBe(times)
    expect(planTerms({ type: 2 }, null)).toBeNull()
    const byPlan = { mode: 'plan', planId: 4, paid: 299.99, payType: 1 }
    expect(refillRefusal({ type: 2 }, byPlan, times)).toBe('实收金额不能小于售价')
    expect(refillRefusal({ type: 2 }, { ...byPlan, paid: 300 }, times)).toBe('')
    expect(refillRequest({ id: 8, type: 2 }, { ...byPlan, paid: 300 })).toEqual({ id: 8, type: 2, status: 0,
      card_id: 4, balance: 0, presenter_balance: 0, data: { 0: { money: 300, type: 1, is_online_pay: 0, online_id: 0 } } })
    const gift = { mode: 'gift', gift: 3, payType: 3 }
    expect(refillRequest({ id: 8, type: 2 }, gift)).toMatchObject({ status: 1, balance: 0, presenter_balance: 3,
      data: { 0: { money: 0 } } })
    expect(refillRefusal({ type: 2 }, { ...gift, gift: 1.5 })).toBe('赠送数量须为整数')
    expect(refillRefusal({ type: 1 }, { ...gift, gift: 0 })).toBe('请输入赠送金额')
  })

  it('asks a list for a page of the span and shows the sums of the whole span', () => {
    expect(listRequest('refills', { span: [], kind: 2, admin: '小王', page: 3, limit: 10 })).toEqual({
      type: 1, page: { page: 3, limit: 10 }, membercardType: 2, cardType: 2, name: '小王' })
    expect(listRequest('returns', { span: [new Date(2026, 11, 1), new Date(2026, 11, 14)], kind: 0, admin: 'x',
      page: 1, limit: 10 })).toEqual({ type: 0, startTime: '2026-12-01', endTime: '2026-12-14',
      page: { page: 1, limit: 10 } })
    const sums = listSums('returns', { status: 200, wx: '-40.00', cash: '-0.10', balance: '100.5', times: '3' })
    expect(sums.find((s) => s.label === '微信退款').text).toBe('40.00')
    expect(sums.find((s) => s.label === '现金退款').text).toBe('0.10')
    expect(sums.find((s) => s.label === '扣除次数').text).toBe('3')
    expect(paymentsText({ 0: { pay_type: 1, money: 100 }, 1: { pay_type: 3, money: '20.5' } }))
      .toBe('微信 100.00，现金 20.50')
    expect(listSums('refills', { status: 400 })).toEqual([])
  })
})

describe('through the online payment', () => {
  const money = { id: 31, type: 1, key: 500, value: 50, price: 500 }
  const times = { id: 32, type: 2 }

  it('takes the online way only for money that moves', () => {
    expect(isOnline({ payType: 5 })).toBe(true)
    expect(isOnline({ payType: '5', gift: 20.5 })).toBe(true)
    expect(isOnline({ payType: 5 }, true)).toBe(false)
    expect(isOnline({ payType: 3 })).toBe(false)
  })

  it('asks for the refill the customer pays for', () => {
    const plan = { price: 300, key: 20, value: 2 }
    expect(refillPendingRequest(money, { mode: 'amount', amount: '200', gift: '20.5' }, null, 9)).toEqual(
      { user_id: 9, member_id: 31, status: 0, order_price: 200, balance: 200, presenter_balance: 20.5 })
    // A money card by plan repeats its own terms, read by the program.
    expect(refillPendingRequest(money, { mode: 'plan' }, money, 9)).toEqual(
      { user_id: 9, member_id: 31, status: 1, order_price: 500, balance: 0, presenter_balance: 0 })
    expect(refillPendingRequest(times, { mode: 'plan' }, plan, 9)).toEqual(
      { user_id: 9, member_id: 32, status: 0, order_price: 300, balance: 20, presenter_balance: 2 })
    expect(refillPendingRequest(times, { mode: 'amount', amount: 10, paid: '99.9' }, null, 9)).toEqual(
      { user_id: 9, member_id: 32, status: 0, order_price: 99.9, balance: 10, presenter_balance: 0 })
  })

  it('pays an order with one online line, and refunds with the money going back', () => {
    expect(onlinePayRequest('41', 0.1 + 0.2, { erase: 0.7, remark: 'x' })).toEqual({ id: 41, erase_price: 0.7,
      is_free: 0, remark: 'x', data: { 0: { money: 0.3, type: 5, is_online_pay: 1, online_id: 0 } } })
    expect(refundPendingRequest(money, { amount: '100', refund: '88.8', remark: '' }, 9)).toEqual(
      { user_id: 9, member_id: 31, balance: 100, order_price: 88.8, is_return: 1, remark: '' })
    expect(onlineRefundRefusal({ refund: 0 })).toBe('请输入退款金额')
    expect(salePendingRequest(money, { levelId: '2', remark: 'r' }, 9)).toEqual(
      { user_id: 9, card_id: 31, level_id: 2, remark: 'r' })
  })
})

describe('the card sold with a new member', () => {
  const plan = { id: 3, price: 500 }
  const form = (lines, extra = {}) => ({ ...newMemberSaleForm(), on: true, planId: 3, levelId: 1, lines, ...extra })

  it('pays in up to four lines at cents, waiving what they leave', () => {
    const f = form([{ type: 3, money: '0.1' }, { type: 1, money: '0.2' }, { type: 2, money: '' }], { workers: [4, '7'] })
    expect(memberSaleRefusal(plan, f)).toBe('')
    expect(memberSalePending(plan, f, '12')).toEqual({ user_id: 12, card_id: 3, level_id: 1, remark: '',
      divedePerson: '4,7' })
    expect(memberSalePay(41, plan, f)).toEqual({ id: 41, erase_price: 499.7, is_free: 0, remark: '', data: {
      0: { money: 0.1, type: 3, is_online_pay: 0, online_id: 0 }, 1: { money: 0.2, type: 1, is_online_pay: 0,
        online_id: 0 } } })
  })

  it('refuses what cannot be sold', () => {
    expect(memberSaleRefusal(null, form([]))).toBe('请选择会员卡类型')
    expect(memberSaleRefusal(plan, form([{ type: 3, money: 1 }], { levelId: 0 }))).toBe('请选择会员卡等级')
    expect(memberSaleRefusal(plan, form([{ type: 3, money: '' }]))).toBe('请输入实收金额')
    expect(memberSaleRefusal(plan, form([{ type: 3, money: 300 }, { type: 1, money: '200.01' }])))
      .toBe('实收金额不能大于售价')
  })

  it('waives no more than the login may, and nothing before an amount is typed', () => {
    expect(memberSaleRefusal(plan, form([{ type: 3, money: '498.99' }]), 1)).toBe('抹零最多 ¥1.00，实收不能少于 ¥499.00')
    expect(memberSaleRefusal(plan, form([{ type: 3, money: '499' }]), '1')).toBe('')
    expect(memberSaleRefusal(plan, form([{ type: 3, money: '400' }, { type: 1, money: 100 }]), 0)).toBe('')
    expect(memberSaleErase(plan, form([{ type: 3, money: null }, { type: 1, money: '' }]).lines)).toBe(0)
    expect(memberSaleErase(plan, form([{ type: 3, money: '0' }]).lines)).toBe(500)
    expect(memberSaleErase(plan, form([{ type: 3, money: '499.9' }]).lines)).toBe(0.1)
  })
})
