import { describe, expect, it, vi } from 'vitest'

vi.mock('../src/bridge/index.js', () => ({ api: vi.fn() }))

import { api } from '../src/bridge/index.js'
import { figuresOf, payRequest, returnRequest, returnableGoods, scanPayRequest, waitForDeduction } from '../src/orders/orderPay.js'

describe('order payment', () => {
  it('sends the typed lines and the remark', () => {
    expect(payRequest('7', [{ type: 3, money: '12.5' }, { type: 1, money: null }], '备注')).toEqual({
      id: 7, pay: { 0: { type: 3, money: 12.5, is_online_pay: 0, online_id: 0 } }, message: '备注',
    })
  })

  it('pays by payment code what the order owes, online', () => {
    expect(scanPayRequest(7, '10.00')).toEqual({ id: 7, pay: { 0: { type: 5, money: 10, is_online_pay: 1, online_id: 0 } } })
  })

  it('shows the price as two-decimal text', () => {
    expect(figuresOf({ data: { payable: '3.1', deduction: 20 } })).toEqual({ payable: '3.10', cards: '20.00' })
  })

  it('asks for the deduction until it is no longer waiting', async () => {
    api.mockReset()
    api.mockResolvedValueOnce({ status: 301 }).mockResolvedValueOnce({ status: 200, message: '卡扣成功' })
    const answer = await waitForDeduction(5, { sleep: () => Promise.resolve() })
    expect(answer.message).toBe('卡扣成功')
    expect(api).toHaveBeenCalledWith('ordersMultipleShopMemberDeductInfos', { order_id: 5 })
    expect(api).toHaveBeenCalledTimes(2)
  })
})

describe('sales return', () => {
  const order = {
    commodity: {
      0: { commodity_id: 5, commodity_name: '可乐', attribute: '冰', specification: '大', number: 2, total_price: 20, is_pay: 1, is_refund: 0 },
      1: { commodity_id: 5, commodity_name: '可乐', attribute: '冰', specification: '大', number: 1, total_price: 10.1, is_pay: 1, is_refund: 0 },
      2: { commodity_id: 6, commodity_name: '薯片', attribute: '', specification: '', number: 1, total_price: 5, is_pay: 1, is_refund: 1 },
    },
  }

  it('groups what can still be returned by commodity and options', () => {
    const goods = returnableGoods(order)
    expect(goods).toHaveLength(1)
    expect(goods[0]).toMatchObject({ commodityId: 5, number: 3, total: '30.10', attribute: '冰' })
  })

  it('gives the money back by the chosen way, or to the card with no line', () => {
    const [entry] = returnableGoods(order)
    expect(returnRequest(9, entry, { type: 5, money: '30.1' }).pay).toEqual({ 0: { money: 30.1, type: 5, is_online_pay: 1 } })
    expect(returnRequest(9, entry, { toCard: true })).toEqual({ order_id: 9, commodity_id: 5, attribute: '冰', specification: '大' })
  })
})
