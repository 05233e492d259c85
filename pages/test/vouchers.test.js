import { describe, expect, it } from 'vitest'
import { bindingOfUses, standingUses, unitsRefusal, useRequest } from '../src/trade/vouchers.js'

const entry = { id: 40, order_id: 400 }
const table = { id: 3 }
const meituan = { id: 9, ticket_id: 1000, deal_id: 11, dealgroup_id: 12, price: 60, ticketName: '线上美团' }
const douyin = { id: 8, ticket_id: 1001, sku_id: '7001', price: 50, ticketName: '线上抖音' }

describe('vouchers at a table', () => {
  it.each([
    [[], 1, '请先查询券码'],
    [[meituan, meituan], 0, '张数必须是1到2之间的整数'],
    [[meituan, meituan], 3, '张数必须是1到2之间的整数'],
    [[meituan, meituan], 1.5, '张数必须是1到2之间的整数'],
    [[meituan, meituan], 2, ''],
  ])('units %#', (offered, units, refusal) => {
    expect(unitsRefusal(offered, units)).toBe(refusal)
  })

  it('asks Meituan by deal and Douyin by sku', () => {
    expect(useRequest(' M1 ', [meituan], 2, table, entry)).toEqual({
      type: 0, receipt_code: 'M1', count: 2, id: 3, billing_id: 40, order_id: 400, deal_id: 11, dealgroup_id: 12,
    })
    expect(useRequest('D1', [douyin], 1, table, entry)).toMatchObject({ sku_id: '7001', count: 1 })
    expect(useRequest('D1', [douyin], 1, table, entry)).not.toHaveProperty('deal_id')
  })

  it('binds each unit with its own verification and leaves out units without a coupon', () => {
    const used = [{ id: 9, price: 59.9, antiVerifyCouponId: 5 }, { id: 0, antiVerifyCouponId: 6 }, { id: 9, price: 59.9, antiVerifyCouponId: 7 }]
    expect(bindingOfUses(used, entry)).toEqual({
      coupon: {
        0: { id: 9, page: 1, coupon_price: 59.9, antiVerifyCouponId: 5 },
        1: { id: 9, page: 1, coupon_price: 59.9, antiVerifyCouponId: 7 },
      },
      billing_record_id: 40,
      order_id: 400,
    })
  })

  it('lists the session\'s uses still standing, newest first', () => {
    const all = { 0: { id: 1, billing_id: 40, isAntiVerify: 1 }, 1: { id: 2, billing_id: 41, isAntiVerify: 1 },
      2: { id: 3, billing_id: 40, isAntiVerify: 0 }, 3: { id: 4, billing_id: 40, isAntiVerify: 1 } }
    expect(standingUses(all, entry).map((u) => u.id)).toEqual([4, 1])
  })
})
