import { describe, expect, it } from 'vitest'
import {
  assistantKind, assistantKindTitle, kindLabel, listRequest, listRow, onlinePayments, orderParts, receiptTexts, refundText,
  returnable, shownLines, totalsOf, withChange,
} from '../src/orders/orderJournal.js'
import { periodArguments, purchaseRow, sessionRow } from '../src/orders/recordLists.js'

describe('order journal requests', () => {
  it('asks for a period of business days, every kind, the first page of fifteen', () => {
    expect(listRequest({ status: 1, period: 1 })).toEqual({
      status: 1, pending: 0, is_free: 0, is_discount: 0, timeType: 1, between: '', page: { page: 1, limit: 15 },
    })
  })

  it('asks for picked days with a kind and a search', () => {
    expect(listRequest({ kind: 2, status: 0, period: 0, days: ['2026-12-01', '2026-12-14'], name: ' 张 ', searchType: 2, page: 3 }))
      .toEqual({
        status: 0, pending: 0, is_free: 0, is_discount: 0, type: 2,
        between: { start_time: '2026-12-01 00:00:00', end_time: '2026-12-14 23:59:59', column: 'order_time' },
        name: '张', sreachType: 2, page: { page: 3, limit: 15 },
      })
  })

  it('leaves the span out without two days and the search out without a name', () => {
    const request = listRequest({ period: 0, days: ['2026-12-01'], name: '  ' })
    expect(request.between).toBe('')
    expect(request.name).toBeUndefined()
    expect(request.timeType).toBeUndefined()
  })
})

describe('order journal rows', () => {
  it('shows kinds by their labels, the assistant kind by the venue\'s', () => {
    expect([1, 2, 5, 6, 9, 11].map((t) => kindLabel(t, '助教'))).toEqual(['桌台订单', '商品订单', '会员退费', '助教', '离店续费', '未知'])
  })

  it('shows amounts with two decimals and the totals as counted natively', () => {
    const row = listRow({ id: 3, type: 3, status: 1, order_price: 200, pay_price: 12345.67, pay_time: '2026-12-15 00:30:00' })
    expect(row).toMatchObject({ id: 3, kind: '会员开卡', status: '已支付', price: '200.00', paid: '12345.67' })
    expect(totalsOf({ total: 9, orderTotalPrice: '506.00', freePrice: '12345.67' })).toEqual({ count: 9, paid: '506.00', free: '12345.67' })
    expect(totalsOf({ total: 2, orderTotalPrice: '506', freePrice: '0' })).toEqual({ count: 2, paid: '506.00', free: '0.00' })
    expect(totalsOf({ total: 1, orderTotalPrice: 12, freePrice: '12' })).toEqual({ count: 1, paid: '12.00', free: '12.00' })
  })

  it('tells how the payments go back', () => {
    expect(refundText({ can_direct_refund: 1 })).toBe('可直接退款')
    expect(refundText({ can_direct_refund: 0, return_pay_id: 7 })).toBe('需反结账退款')
    expect(returnable({ canReturnPay: { 0: { name: '现金', money: '50.00' } } })).toEqual([{ name: '现金', money: '50.00' }])
  })
})

describe('a paid order\'s receipt', () => {
  it('prints what the order held, then its printable lines, from an empty first line', () => {
    const texts = receiptTexts({
      sessions: [{ table: '3号台', start: '2026-12-14 20:00:00', end: '2026-12-14 21:30:00', price: '45.00' }],
      goods: [{ name: '可乐', number: 2, total: '10.00' }],
      assistants: [{ name: '小美', number: 1, money: '38.00' }],
      lines: [{ v1: '订单编号：', v2: 'T001', v3: '' }, { v1: '订单总额：', v2: '', v3: '¥93' },
        { v1: '优惠-美团', v2: '双人套餐', v3: '¥10.00' }, { v1: '', v2: '', v3: '' },
        { v1: '抹零', v2: '', v3: '¥0.50' }, { v1: '操作人：', v2: '老板', v3: '' }],
      assistantLabel: '助教',
    })
    expect(texts).toEqual(['', '桌台：3号台  ¥45.00', '开始：2026-12-14 20:00:00', '结束：2026-12-14 21:30:00',
      '可乐 x2  ¥10.00', '助教：小美 x1  ¥38.00', '订单编号：T001', '订单总额：¥93.00', '优惠-美团 双人套餐 ¥10.00', '抹零 ¥0.50', '操作人：老板'])
  })

  it('titles each assistant row by its kind: timed service 助教, hours of the venue\'s own kind its label', () => {
    const order = {
      type: 1,
      assistantRecord: { 0: { assistant_user_name: '小美', number: 0, assistant_money: '38' },
        1: { assistant_user_name: '小丽', number: 2, assistant_money: '70' } },
    }
    const { assistants } = orderParts(order)
    expect(assistants.map((a) => assistantKindTitle(a.kind, '陪练'))).toEqual(['助教', '陪练'])
    expect(receiptTexts({ assistants, assistantLabel: '陪练' })).toEqual(['', '助教：小美 x0  ¥38.00',
      '陪练：小丽 x2  ¥70.00'])
    expect(assistantKind({ type: 1, number: 0 })).toBe('lease')
    expect(orderParts({ leaseRecord: { 0: { number: 1 } } }).assistants[0].kind).toBe('lease')
  })

  it('tells the cash handed over and the change handed back after the payment lines, when the payment knew them', () => {
    const texts = ['', '订单总额：¥8.00', '线下支付（现金）：¥8.00', '支付单号：7', '操作人：老板']
    expect(withChange(texts, 2)).toEqual(['', '订单总额：¥8.00', '线下支付（现金）：¥8.00', '支付单号：7', '找零：¥2.00',
      '操作人：老板'])
    expect(withChange(texts, 0)).toEqual(texts)
    expect(withChange(['', '全场免单'], '0.5')).toEqual(['', '全场免单', '找零：¥0.50'])
    // The cash handed over before the change, also when nothing went back.
    expect(withChange(texts, 2, 10)).toEqual(['', '订单总额：¥8.00', '线下支付（现金）：¥8.00', '支付单号：7',
      '收取现金：¥10.00', '找零：¥2.00', '操作人：老板'])
    expect(withChange(texts, 0, '8')).toEqual(['', '订单总额：¥8.00', '线下支付（现金）：¥8.00', '支付单号：7',
      '收取现金：¥8.00', '找零：¥0.00', '操作人：老板'])
  })

  it('shows the detail\'s lines with every amount in two decimals, the rest as they came', () => {
    expect(shownLines({ 0: { v1: '订单总额：', v2: '', v3: '¥8' }, 1: { v1: '抹零', v2: '', v3: '¥0.5' },
      2: { v1: '优惠-会员卡：', v2: '储值卡', v3: '2小时（¥30.00)' }, 3: { v1: '操作人：', v2: '老板', v3: '' } }))
      .toEqual([{ v1: '订单总额：', v2: '', v3: '¥8.00' }, { v1: '抹零', v2: '', v3: '¥0.50' },
        { v1: '优惠-会员卡：', v2: '储值卡', v3: '2小时（¥30.00)' }, { v1: '操作人：', v2: '老板', v3: '' }])
  })

  it('is the printable lines alone for an order of no table, goods or assistants', () => {
    expect(receiptTexts({ lines: [{ v1: '全场免单', v2: '', v3: '' }] })).toEqual(['', '全场免单'])
  })
})

describe('online payments of an order', () => {
  it('lists each payment with its refunds and their outcomes', () => {
    const order = { onlinePayments: { 0: {
      id: 7002, status: 8, pay_amt: '36.00', refund_amt: '25.00', source: 0, resp_desc: '',
      refunds: { 0: { refund_amt: '20.00', status: 8, resp_desc: '', created_at: 'a' },
        1: { refund_amt: '10.00', status: 9, resp_desc: '余额不足', created_at: 'b' },
        2: { refund_amt: '5.00', status: 1, resp_desc: 'x', created_at: 'c' } } },
    1: { id: 1, status: 1017, pay_amt: '120.00', refund_amt: '120.00', source: 1, refunds: {} } } }
    expect(onlinePayments(order)).toEqual([
      { id: '7002', paid: '36.00', refunded: '25.00', state: '已支付', smartScreen: false, note: '', refunds: [
        { money: '20.00', state: '退款成功', note: '', at: 'a' },
        { money: '10.00', state: '退款失败', note: '余额不足', at: 'b' },
        { money: '5.00', state: '退款中', note: '', at: 'c' }] },
      { id: '1', paid: '120.00', refunded: '120.00', state: '已退款', smartScreen: true, note: '', refunds: [] },
    ])
    expect(onlinePayments({})).toEqual([])
  })
})

describe('record lists', () => {
  it('asks for a period, every record, or two picked days, and waits for the second day', () => {
    expect(periodArguments(1)).toEqual([1, '', ''])
    expect(periodArguments(9)).toEqual([9, '', ''])
    expect(periodArguments(0, ['2026-12-01', new Date(2026, 11, 14)])).toEqual([0, '2026-12-01', '2026-12-14'])
    expect(periodArguments(0, ['2026-12-01'])).toBeNull()
  })

  it('shows the stored amounts with two decimals, as numbers or texts', () => {
    expect(sessionRow({ id: 11, number: 3, start: 's', end: 'e', type: '已支付', site_use_fee: 60, buy_fee: 8,
      price: 60.3, already_pay_price: 70 })).toMatchObject({ table: '3', siteFee: '60.00', goodsFee: '8.00',
      price: '60.30', paid: '70.00', state: '已支付' })
    expect(purchaseRow({ id: '1', commodity_name: '可乐', number: '2', unit_price: '12.5', total_price: '25',
      is_pay: '未支付', buy_time: 't' })).toEqual({ id: 1, name: '可乐', number: '2', unitPrice: '12.50', total: '25.00',
      state: '未支付', time: 't' })
  })
})
