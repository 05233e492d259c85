import { describe, expect, it } from 'vitest'
import { debitRefusal, debitRequest, eraseOf, refillRequest, saleRefusal, saleRequest } from '../src/setup/cardDesk.js'

describe('card desk requests', () => {
  const plan = { id: 1, type: 1, price: '500.00', key: 500, value: 50, level_id: 2, name: '储值500' }

  it('sells at the plan price with the rest waived, to the cent', () => {
    const request = saleRequest(plan, { levelId: 2, name: '储值500', paid: 499.9, payType: 3, remark: '' }, 12)
    expect(request).toMatchObject({ user_id: 12, id: 1, type: 1, key: 500, value: 50, price: 499.9, pay_type: 3 })
    expect(request.erase_price).toBe(0.1)
    expect(eraseOf('0.3', 0.1)).toBe(0.2)
    expect(saleRefusal(plan, { levelId: 2, name: 'x', paid: 500.01 })).toBe('实收金额不能大于售价')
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
