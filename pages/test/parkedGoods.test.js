import { describe, expect, it } from 'vitest'
import { goodsText, keepRequest, mergedFrom, parkedOrders } from '../src/orders/parkedGoods.js'

const reply = {
  status: 200,
  data: {
    0: {
      id: 13, trade_no: 'T13', order_price: 0.1, comm: 0.2, order_time: '2026-12-14 20:00:00',
      commodity: {
        0: { id: 101, commodity_name: '可乐', number: 2, unit_price: 10, total_price: 20, beforOrderId: 12 },
        1: { id: 105, commodity_name: '薯片', number: 1, unit_price: 5, total_price: 5, beforOrderId: 0 },
        2: { id: 104, commodity_name: '可乐', number: 1, unit_price: 10, total_price: 10, beforOrderId: 12 },
      },
    },
    1: { id: 14, trade_no: 'T14', order_price: 12345.67, comm: 0 },
  },
}

describe('parked goods', () => {
  it('reads the orders with their goods and amounts to the cent', () => {
    const orders = parkedOrders(reply)
    expect(orders.map((o) => o.amount)).toEqual(['0.30', '12345.67'])
    expect(goodsText(orders[0])).toBe('可乐x2，薯片x1，可乐x1')
    expect(orders[1].goods).toEqual([])
    expect(parkedOrders({ status: 400 })).toEqual([])
  })

  it('reads assistant orders by their records', () => {
    const orders = parkedOrders({
      status: 200,
      data: { 0: { id: 21, trade_no: 'A21', assistant: {
        0: { id: 201, assistant_user_name: '小兰', assistant_money: 60, beforOrderId: 22 },
        1: { id: 202, assistant_user_name: '小红', assistant_money: 0.1, beforOrderId: 0 },
      } } },
    }, 'assistant')
    expect(orders[0].amount).toBe('60.10')
    expect(goodsText(orders[0])).toBe('小兰x1，小红x1')
    expect(mergedFrom(orders[0])).toEqual([22])
  })

  it('offers each earlier order once', () => {
    expect(mergedFrom(parkedOrders(reply)[0])).toEqual([12])
  })

  it('builds the keep request or refuses the count', () => {
    const cola = { id: 5, name: '可乐', price: '10.00' }
    expect(keepRequest(12, '1', cola, '3').request).toEqual({
      id: 12, data: { 0: { area_id: 1, commodity_id: 5, commodity_name: '可乐', number: 3, unit_price: 10 } },
    })
    expect(keepRequest(12, 1, cola, '0').refusal).toBe('请输入正确的数量')
    expect(keepRequest(12, 1, cola, '1.5').refusal).toBe('请输入正确的数量')
    expect(keepRequest(12, 1, null, '1').refusal).toBe('请选择商品')
  })
})
