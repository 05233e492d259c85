import { describe, expect, it } from 'vitest'
import { exchangeCost, exchangeProblem, exchangeRequest, newExchangeForm, rateForm, remarkProblem }
  from '../src/setup/vipPoints.js'

const cola = { id: 7, area_id: 2, name: '可乐', exchange_integral: 20 }

describe('points exchange', () => {
  it('costs yuan × rate, units × the goods points, or the typed points', () => {
    expect(exchangeCost({ ...newExchangeForm(), price: 10 }, 10, null)).toBe(100)
    expect(exchangeCost({ ...newExchangeForm(), price: 10 }, 0, null)).toBe(0)
    expect(exchangeCost({ ...newExchangeForm(), type: 2, number: 3 }, 10, cola)).toBe(60)
    expect(exchangeCost({ ...newExchangeForm(), type: 3, integral: 35 }, 10, null)).toBe(35)
  })

  it('is refused on the page before it is sent', () => {
    expect(exchangeProblem({ ...newExchangeForm(), price: 10 }, 0, null, 500)).toBe('未设置兑换比例，不能兑换余额')
    expect(exchangeProblem({ ...newExchangeForm(), price: 16 }, 10, null, 150)).toBe('会员卡积分不足')
    expect(exchangeProblem({ ...newExchangeForm(), type: 2, number: 1 }, 10, null, 150)).toBe('请选择兑换商品')
    expect(exchangeProblem({ ...newExchangeForm(), type: 3, integral: 5 }, 10, null, 150)).toBe('请输入兑换物品名称')
    expect(exchangeProblem({ ...newExchangeForm(), price: 15 }, 10, null, 150)).toBe('')
  })

  it('sends whole numbers and the goods with their area', () => {
    expect(exchangeRequest({ ...newExchangeForm(), price: 10.7 }, 10, null, '3'))
      .toEqual({ type: 1, member_id: 3, integral: 100, price: 10 })
    expect(exchangeRequest({ ...newExchangeForm(), type: 2, number: 2 }, 10, cola, 3))
      .toEqual({ type: 2, member_id: 3, integral: 40, commodity_id: 7, area_id: 2, number: 2, name: '可乐' })
  })
})

describe('points setting and gifts', () => {
  it('holds every rate as a whole number', () => {
    expect(rateForm({ id: 1, top_up: '30', exchange: 10.0 })).toMatchObject({ id: 1, top_up: 30, exchange: 10, serve: 0 })
  })

  it('refuses quotes and backslashes in a remark', () => {
    expect(remarkProblem("老顾客's")).toBe('备注信息不能包含特殊字符')
    expect(remarkProblem('老顾客')).toBe('')
  })
})
