import Decimal from 'decimal.js'
import { describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import {
  bookedLines, cashChange, cashHanded, closeRequest, latestOnly, overpays, payDifference, payObject, payTotal, settleState,
} from '../src/trade/checkout.js'
import { useMoneyStore } from '../src/stores/money.js'

const table = { id: '3', number: 8 }
const entry = { id: 40, order_id: '400', type: 0 }
const lines = [
  { type: 3, money: 40.005 }, { type: 1, money: 0 }, { type: '4', money: '12.3' }, { type: 2, money: -5 },
  { type: 6, money: 1 }, { type: 3, money: 2 },
]

describe('the payment of a bill', () => {
  it('sends positive amounts only, in cents, numbered from 0, at most four', () => {
    expect(payObject(lines)).toEqual({
      0: { type: 3, money: 40.01, is_online_pay: 0, online_id: 0 },
      1: { type: 4, money: 12.3, is_online_pay: 0, online_id: 0 },
      2: { type: 6, money: 1, is_online_pay: 0, online_id: 0 },
      3: { type: 3, money: 2, is_online_pay: 0, online_id: 0 },
    })
    expect(payTotal(lines)).toBe('55.31')
    expect(payTotal([{ type: 3, money: 0.1 }, { type: 1, money: 0.2 }])).toBe('0.30')
    expect(payObject([{ type: 3, money: '' }])).toEqual({})
  })

  it.each([
    // Paid: payments, erase and a typed rate (no list id); the bound coupons are never sent again.
    [{ credit: 0, lines, erase: 1.5, discount: 0.9, entireId: 0, coupon: { 0: { id: 2 } }, message: '' },
      { id: 3, number: 8, type: 0, credit: 0, order_id: '400', is_free: 0, pay: payObject(lines), erase_price: 1.5,
        coupon: {}, entire_id: 0, entire_discount: 0.9 }],
    // Without a discount no rate is sent, so the close writes no discount log.
    [{ credit: 0, lines: [], erase: 0, discount: 1, entireId: 0, message: '老客户' },
      { id: 3, number: 8, type: 0, credit: 0, order_id: '400', message: '老客户', is_free: 0, pay: {}, erase_price: 0,
        coupon: {}, entire_id: 0 }],
    // Free: nothing of the payment goes.
    [{ credit: 0, free: true, lines, erase: 3, discount: 0.8, entireId: 5 },
      { id: 3, number: 8, type: 0, credit: 0, order_id: '400', is_free: 1 }],
    // Parked: the table and the remark only.
    [{ credit: 1, lines, erase: 3, discount: 0.8, entireId: 5, message: '明天付' },
      { id: 3, number: 8, type: 0, credit: 1, order_id: '400', message: '明天付' }],
  ])('closing request (%#)', (bill, request) => {
    expect(closeRequest(table, entry, bill)).toEqual(request)
  })

  it.each([
    // More than is due, by a cent or spread over lines, cannot pay the bill.
    [[{ type: 3, money: '40.01' }], '40.00', true],
    [[{ type: 3, money: 30 }, { type: 1, money: 10.01 }], '40.00', true],
    [[{ type: 3, money: 0.1 }, { type: 1, money: 0.2 }], '0.30', false],
    [[{ type: 3, money: 40 }], '40.00', false],
    [[{ type: 3, money: 39.99 }], '40.00', false],
    // Nothing due (or less than nothing): any money is too much, none is fine.
    [[{ type: 3, money: 0.01 }], '0.00', true],
    [[{ type: 3, money: 0.01 }], '-5.00', true],
    [[{ type: 3, money: 0 }, { type: 2, money: -3 }], '-5.00', false],
  ])('lines %j against %s due overpay: %s', (payLines, due, over) => {
    expect(overpays(payLines, due)).toBe(over)
  })
  it.each([
    // A refused figures request leaves no figures: 200 on a 150 bill must not go out as takings.
    [false, null, [{ type: 3, money: 200 }], 'no-figures'],
    [false, null, [{ type: 3, money: 0 }], 'no-figures'],
    // Cash above what is due is change; money by other ways above it cannot be given back.
    [false, { stillPay: '150.00' }, [{ type: 3, money: 200 }], 'ready'],
    [false, { stillPay: '150.00' }, [{ type: 1, money: 200 }], 'overpaid'],
    [false, { stillPay: '150.00' }, [{ type: 1, money: 145 }, { type: 3, money: 10 }], 'ready'],
    [false, { stillPay: '150.00' }, [{ type: 1, money: 160 }, { type: 3, money: 5 }], 'overpaid'],
    [false, { stillPay: '150.00' }, [{ type: 3, money: 150 }], 'ready'],
    // A free bill takes no money: it is settled without figures or lines.
    [true, null, [{ type: 3, money: 200 }], 'ready'],
  ])('free %s with figures %j and lines %j: %s', (free, figures, payLines, state) => {
    expect(settleState(free, figures, payLines)).toBe(state)
  })
})

describe('change on cash', () => {
  // The change given back and the lines as booked: takings are what was due, to the cent.
  it.each([
    [[{ type: 3, money: 10 }], '8.00', 2, [8]],
    [[{ type: 3, money: 8 }], '8.00', 0, [8]],
    [[{ type: 3, money: 5 }], '8.00', 0, [5]],
    [[{ type: 1, money: 5 }, { type: 3, money: 10 }], '8.00', 7, [5, 3]],
    [[{ type: 3, money: 1 }, { type: 3, money: 10 }], '8.00', 3, [0, 8]],
    [[{ type: 3, money: 100 }], '0.00', 100, [0]],
    [[{ type: 3, money: '50.01' }], '12.30', 37.71, [12.3]],
    [[{ type: 2, money: 10 }], '8.00', null, [10]],
  ])('lines %j against %s due: change %s', (payLines, due, change, booked) => {
    expect(cashChange(payLines, due)).toBe(change)
    expect(bookedLines(payLines, change).map((l) => l.money)).toEqual(booked)
    if (change === null)
      return
    expect(payTotal(bookedLines(payLines, change))).toBe(new Decimal(payTotal(payLines)).minus(change).toFixed(2))
    // The receipt's cash handed over: what the cash lines were typed with, read back from the booking.
    const typedCash = payTotal(payLines.filter((l) => l.type === 3))
    expect(cashHanded({ lines: bookedLines(payLines, change), change }).toFixed(2)).toBe(typedCash)
  })
})

describe('what a payment screen tells beside the lines', () => {
  it.each([
    [[{ type: 3, money: 10 }], '8.00', { kind: 'change', label: '找零', amount: '2.00' }],
    [[{ type: 3, money: 5 }], '8.00', { kind: 'short', label: '还差', amount: '3.00' }],
    [[{ type: 1, money: 10 }], '8.00', { kind: 'over', label: '超出', amount: '2.00' }],
    [[{ type: 3, money: 8 }], '8.00', null],
    [[{ type: 3, money: 8 }], '--', null],
  ])('lines %j against %s due', (payLines, due, told) => {
    expect(payDifference(payLines, due, due === '--' ? 0 : cashChange(payLines, due))).toEqual(told)
  })
})

describe('money taken at the table', () => {
  it('lets one side at a time have a request out', () => {
    setActivePinia(createPinia())
    const money = useMoneyStore()
    expect(money.take('prepay')).toBe(true)
    // The checkout waits for the prepayment, and a second prepayment for the first.
    expect(money.take('checkout')).toBe(false)
    expect(money.take('prepay')).toBe(false)
    // Only the side holding it lets go.
    money.release('checkout')
    expect(money.holder).toBe('prepay')
    money.release('prepay')
    expect(money.take('checkout')).toBe(true)
    expect(money.take('prepay')).toBe(false)
  })
})

describe('the figures of a bill', () => {
  it('hands back only the reply to the latest request', async () => {
    const latest = latestOnly()
    const answers = []
    const pending = (value) => {
      let resolve
      const promise = new Promise((r) => { resolve = () => r(value) })
      return { promise, resolve }
    }
    const first = pending('old')
    const second = pending('new')
    const a = latest(first.promise)
    const b = latest(second.promise)
    second.resolve()
    answers.push(await b)
    first.resolve()
    answers.push(await a)
    expect(answers).toEqual([{ reply: 'new' }, null])
    // Once answered, a later request counts again on its own.
    expect(await latest(Promise.resolve('again'))).toEqual({ reply: 'again' })
  })
})
