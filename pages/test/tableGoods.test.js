import { describe, expect, it } from 'vitest'
import { cartItem, changeArguments, defaultChoices, earnersRequest, saleRequest, unitCount }
  from '../src/trade/tableGoods.js'

describe('commodities of a table', () => {
  const cola = {
    id: '1', area_id: 1, name: '可乐', price: 8, member_price: 7, interior_price: 6,
    commoditySpecification: {
      0: { id: 1, name: '温度', Attribute: { 0: { id: 11, name: '常温', is_default: 0 }, 1: { id: 12, name: '冰', is_default: 1 } } },
      1: { id: 2, name: '杯型', Attribute: { 0: { id: 21, name: '大杯' }, 1: { id: 22, name: '小杯' } } },
    },
  }

  // A fraction would reach the native side cut to a whole number: 1.5 typed would sell one.
  it.each([['3', 3], [' 12 ', 12], ['0', null], ['1.5', null], ['-1', null], ['', null], ['2a', null]])(
    'reads the typed count %j as %j', (typed, count) => {
      expect(unitCount(typed)).toBe(count)
    })

  it('starts each specification on its default attribute, else its first', () => {
    expect(defaultChoices(cola)).toEqual({ 1: 12, 2: 21 })
  })

  it('sells the cart to the session from the cashier\'s terminal, the labels left behind', () => {
    const item = cartItem(cola, { 1: 11, 2: 22 }, 3, [31, '33'])
    expect(item.label).toBe('温度:常温 杯型:小杯')
    expect(saleRequest('40', [item])).toEqual({
      billing_record_id: 40,
      server: 0,
      data: {
        0: {
          commodity_id: 1, area_id: 1, commodity_name: '可乐', unit_price: 8, member_price: 7, interior_price: 6,
          number: 3, specification: '1,2', attribute: '11,22', divedePerson: '31,33',
        },
      },
    })
  })

  it('carries the line, the count and the kind of a change, and the earners of a line', () => {
    const line = { id: '72', number: '4', is_pay: '未支付' }
    expect(changeArguments(line, 0, 2)).toEqual([72, 2, 0, 0])
    expect(changeArguments(line, 1, 2)).toEqual([72, 2, 1, 0])
    expect(earnersRequest({ id: 40, order_id: 400 }, { ...line, is_pay: '已支付' }, [31])).toEqual({
      id: 72, order_id: 400, is_pay: 1, is_free: 0, number: 4, divedePerson: '31',
    })
  })
})
