import { describe, expect, it } from 'vitest'
import { bars, commodityRequest, feeTables, goodsLine, paymentGrid, salesPeriod } from '../src/statements/sales.js'

describe('payment grid', () => {
  it('sums every purpose per channel in cents, and the pie only shows channels that took money', () => {
    const { grid, pie } = paymentGrid({
      pool: { poolPayWx: '60.00', poolPayCash: '0.10' },
      commidity: { commidityPayWx: '40.00', commidityPayCash: '12345.57' },
      cardReturn: { cardRetuenPayCash: '-30.00' },
    })
    expect(grid.map((r) => r.purpose)).toEqual(['台费', '商品', '助教', '租赁', '服务费', '开卡', '续卡', '退卡'])
    expect(grid[0]).toMatchObject({ Wx: '60.00', Cash: '0.10', Ali: '0.00', total: '60.10' })
    expect(grid[1].total).toBe('12385.57')
    expect(grid[7].Cash).toBe('-30.00')
    expect(pie).toEqual([{ name: '微信', value: '100.00' }, { name: '现金', value: '12315.67' }])
  })
})

describe('requests', () => {
  it('takes the period of the business statement without its ranking length', () => {
    expect(salesPeriod(7)).toEqual({ request: { type: 7, startTime: '', endTime: '' } })
    expect(salesPeriod(0, '2026-10-01', '2026-10-31').request).toEqual(
      { type: 0, startTime: '2026-10-01', endTime: '2026-10-31' })
    expect(salesPeriod(0, '2026-10-1', '2026-10-31').problem).toBeTruthy()
  })

  it('sends a name only when one was typed', () => {
    const period = { type: 1, startTime: '', endTime: '' }
    expect(commodityRequest(period, { page: 2, name: '  ' })).toEqual(
      { ...period, page: { page: 2, limit: 10 }, number: 10, payType: 0 })
    expect(commodityRequest(period, { name: " 红'牛 ", payType: '3' })).toMatchObject({ name: "红'牛", payType: 3 })
  })
})

describe('shapes', () => {
  it('lists the tables of every type and the bars of a ranking', () => {
    const types = { 0: { name: '中式', data: { 0: { number: 3, site_use_fee: '80.00', duration: 7200 } } }, 1: { name: '美式', data: {} } }
    expect(feeTables(types)).toEqual([{ typeName: '中式', number: 3, fee: '80.00', duration: 7200 }])
    expect(bars({ 0: { name: '百威', number: 4 }, 1: { name: '红牛', number: '2' } }, 'number'))
      .toEqual([{ name: '百威', value: 4 }, { name: '红牛', value: 2 }])
  })
})

describe('goods lines', () => {
  it.each([
    [{ commodity_name: '可乐', total_price: 12 }, 'total_price', '12.00'],
    [{ commodity_name: '可乐', total_price: '0' }, 'total_price', '0.00'],
    [{ commodity_name: '可乐', price: 7.5 }, 'price', '7.50'],
    [{ commodity_name: '可乐', total_price: '12345.67' }, 'total_price', '12345.67'],
  ])('%j shows its %s as %s', (row, key, shown) => {
    expect(goodsLine(row, key)[key]).toBe(shown)
    expect(goodsLine(row, key).commodity_name).toBe('可乐')
  })

  it('reads the statement figures as money, leaving out those not sent', () => {
    expect(goodsLine({ count: 3, total_price: 36, profit: '0', payComm: 35.5 }, ['total_price', 'profit', 'payComm', 'eraseComm']))
      .toEqual({ count: 3, total_price: '36.00', profit: '0.00', payComm: '35.50' })
  })
})
