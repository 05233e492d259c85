import { describe, expect, it } from 'vitest'
import { addToCart, cartFigures, saleRequest, specificationsOf } from '../src/commodity/counterSale.js'

// Cola 5 (member 4.5, staff 4, no card), crisps 8 (member 0: none, staff 6, card pays).
const cola = { id: 1, name: '可乐', price: 5, member_price: 4.5, interior_price: 4, allow_mumber_card_pay: 0, repertory: 9 }
const crisps = { id: 2, name: '薯片', price: 8, member_price: 0, interior_price: 6, allow_mumber_card_pay: 1, repertory: 9 }

function cart(colas, crispsCount) {
  const c = []
  for (let i = 0; i < colas; ++i) addToCart(c, cola, 1)
  for (let i = 0; i < crispsCount; ++i) addToCart(c, crisps, 1)
  return c
}

const level = { id: 1, comm_status: 1, comm_discount: 0.9, zero_comm_status: 1, zero_comm_discount: 0.8 }
const card = (balance, type = 1) => ({ id: 3, user_id: 4, type, balance, level_id: 1 })

describe('counter sale figures', () => {
  // Each must match what the native sale charges, or it refuses the payment.
  it.each([
    ['no buyer', {}, 0, { total: '31.00', cardPays: '0.00', stillPay: '31.00' }],
    ['erase', {}, 1, { total: '31.00', cardPays: '0.00', stillPay: '30.00' }],
    ['card at its level, cola in cash', { card: card(50), level }, 0, { total: '29.40', cardPays: '14.40', stillPay: '15.00' }],
    ['card short of its part', { card: card(10), level }, 0, { total: '29.40', cardPays: '10.00', stillPay: '19.40' }],
    ['member prices at the level discount; none of 0', { card: card(50), level, memberPrices: true }, 0,
      { total: '26.55', cardPays: '14.40', stillPay: '12.15' }],
    ['an empty card has the zero-balance discount', { card: card(0), level, memberPrices: true }, 0,
      { total: '25.20', cardPays: '0.00', stillPay: '25.20' }],
    ['table-fee card pays no goods', { card: card(50, 5), level }, 0, { total: '29.40', cardPays: '0.00', stillPay: '29.40' }],
    ['staff prices', { staff: true, staffPrices: true }, 0, { total: '24.00', cardPays: '0.00', stillPay: '24.00' }],
    ['staff price asked but switched off', { staff: true, staffPrices: false }, 0,
      { total: '31.00', cardPays: '0.00', stillPay: '31.00' }],
  ])('%s', (_, buyer, erase, expected) => {
    expect(cartFigures(cart(3, 2), buyer, erase)).toMatchObject(expected)
  })

  it('counts a quantity being typed as nothing', () => {
    const c = cart(1, 0)
    c[0].number = null
    expect(cartFigures(c, {}, 0).total).toBe('0.00')
  })
})

describe('counter sale request', () => {
  const withSpec = { ...cola, commoditySpecification: { 0: { id: 1, name: '温度',
    Attribute: { 0: { id: 1, name: '常温', is_default: 1 }, 1: { id: 2, name: '冰', is_default: 0 } } } } }

  it('keeps lines of other attributes apart and sends them by id, showing their names', () => {
    const c = []
    const specs = specificationsOf(withSpec)
    expect(specs[0].chosen).toBe('常温')
    addToCart(c, withSpec, 1, specs)
    addToCart(c, withSpec, 1, [{ ...specs[0], chosen: '冰' }])
    addToCart(c, withSpec, 1, [{ ...specs[0], chosen: '冰' }])
    expect(c.map((l) => [l.attribute, l.label, l.number])).toEqual([['1', '常温', 1], ['2', '冰', 2]])
    const r = saleRequest(c, {}, 'pay', { lines: [{ type: 3, money: 15 }], erase: 0 })
    expect(r.data['1']).toMatchObject({ commodity_id: 1, area_id: 1, number: 2, specification: '1', attribute: '2' })
    expect(r).toMatchObject({ is_alone: 1, billing_record_id: 0, is_pay: 1, is_free: 0, erase_price: 0 })
    expect(r.pay).toEqual({ 0: { type: 3, money: 15, is_online_pay: 0, online_id: 0 } })
  })

  it.each([
    ['gift', { temporary: false }, { is_pay: 1, is_free: 1, is_temporary: 0, remark: '赠送商品', interior_id: 0 }],
    ['park', { temporary: false }, { is_pay: 0, is_free: 0, is_temporary: 0, remark: '留给张三', member_id: 3, user_id: 4,
      interior_id: 9 }],
    ['park', { temporary: true }, { is_pay: 0, is_free: 0, is_temporary: 1, remark: '' }],
  ])('%s %o carries no money', (how, options, flags) => {
    const r = saleRequest(cart(1, 0), { card: card(50), staff: true, staffId: 9 }, how,
      { lines: [{ type: 3, money: 5 }], erase: 1 }, { ...options, remark: '留给张三' })
    expect(r).toMatchObject(flags)
    if (flags.member_id === undefined)
      expect(r.member_id).toBeUndefined()
    expect(r.pay).toBeUndefined()
    expect(r.erase_price).toBeUndefined()
  })
})
