import { describe, expect, it } from 'vitest'
import {
  aaChoices, aaIdsOf, billReader, discountBefore, groupPrice, listRow, listRequest, mergeRequest, orderOfRecord, payRecordOf,
  payRequest, splitRequest, stillPlays,
} from '../src/orders/pendingBills.js'

describe('paying a parked bill', () => {
  it.each([
    // The shared money of the payment follows the bill's own keys; a listed discount keeps its id.
    ['a listed discount is paid with its id', { lines: [], erase: 0, discount: 0.8, entireId: 5 },
      { id: 7, is_free: 0, pay: {}, erase_price: 0, coupon: {}, entire_id: 5, entire_discount: 0.8 }],
    ['parts paid alone name their ids', { free: true, aaIds: [3, '4'], message: '老板请客' },
      { id: 7, is_free: 1, aaId: '3,4', message: '老板请客' }],
  ])('%s', (_, bill, expected) => {
    expect(payRequest('7', bill)).toEqual(expected)
  })

  it('keeps aaId from the route only as whole numbers', () => {
    expect(aaIdsOf('3,4')).toEqual([3, 4])
    expect(aaIdsOf('3) or (1=1')).toEqual([])
    expect(aaIdsOf('')).toEqual([])
  })

  it('pays the bill by the order of the record it is settled by', () => {
    const children = [{ id: 61, type: 5, order_id: '612' }, { id: 62, type: 6, order_id: 0 }]
    expect(orderOfRecord(children, 61)).toBe(612)
    expect(orderOfRecord(children, '62')).toBe(0)
    expect(orderOfRecord(children, 99)).toBe(0)
  })

  it('shows only the reply for the bill the address still names', async () => {
    const waiting = {}
    const read = (id) => new Promise((resolve) => { waiting[id] = resolve })
    let current = '1'
    const reader = billReader(() => current, read)
    const first = reader(1)
    current = '2'
    const second = reader(2)
    waiting[2]({ status: 200, id: 2 })
    waiting[1]({ status: 200, id: 1 })
    expect(await first).toBeNull()
    expect(await second).toEqual({ status: 200, id: 2 })
    // The address moved on while the latest bill was read.
    const third = reader(2)
    current = '3'
    waiting[2]({ status: 200, id: 2 })
    expect(await third).toBeNull()
  })
})

describe('lists, merges and AA parts', () => {
  it('asks a page of at least one row from page 1', () => {
    expect(listRequest('2', 0, 10)).toEqual({ type: 2, page: { page: 1, limit: 10 } })
    expect(listRequest(0, 2, 0)).toEqual({ type: 0, page: { page: 2, limit: 1 } })
  })

  it('adds the records of a bill in cents', () => {
    expect(groupPrice([{ price: 0.1 }, { price: 0.2 }, { price: '60' }])).toBe('60.30')
  })

  it('offers payment only while the group has an unpaid parked or ended head', () => {
    const part = { id: 21, type: 6, is_pay: 0 }
    expect(listRow({ ...part, child: { 0: { id: 20, type: 5, is_pay: 0 }, 1: part } }).payable).toBe(true)
    const paid = listRow({ ...part, is_pay: 1, child: { 0: { id: 20, type: 1, is_pay: 1 }, 1: { ...part, is_pay: 1 } } })
    expect([paid.payable, paid.paid]).toEqual([false, true])
  })

  it.each([
    ['none given', undefined, '', ''],
    ['8折', '0.8', '', '上次结账整单折扣 8折'],
    ['8.5折 beside a remark', 0.85, '老板朋友', '老板朋友；上次结账整单折扣 8.5折'],
    ['no discount', '1', '老板朋友', '老板朋友'],
  ])('says which whole-bill discount a reversed bill was given: %s', (_, rate, remark, message) => {
    expect(listRow({ id: 20, type: 5, remark, entire_discount_before: rate, child: {} }).message).toBe(message)
  })

  it('merges only into another chosen bill', () => {
    expect(mergeRequest(5, null).refusal).toBe('请选择要并入的账单')
    expect(mergeRequest(5, 5).refusal).toBe('请选择其他账单')
    expect(mergeRequest('5', '9').request).toEqual({ before: 5, after: 9 })
  })

  it('splits the chosen parts, marking a chain still at a table', () => {
    const ended = [{ id: 1, type: 6, user_id: 3, end: 'x' }, { id: 2, type: 6, user_id: 4, end: 'x' },
      { id: 3, type: 5, user_id: 4, end: 'x' }, { id: 4, type: 6, is_pay: 1, end: 'x' }]
    expect(aaChoices(ended).map((c) => c.id)).toEqual([1, 2, 3])
    expect(splitRequest([ended[1], ended[2]], ended).request).toEqual({ id: '2,3', type: 1, user_id: 4 })
    const running = [...ended.slice(0, 2), { id: 3, type: 0, end: '' }]
    expect(stillPlays(running)).toBe(true)
    expect(aaChoices(running).map((c) => c.id)).toEqual([1, 2])
    expect(splitRequest([running[0]], running).request).toEqual({ id: '1', type: 0, user_id: 3 })
    expect(splitRequest([], running).refusal).toBe('请选择AA账单')
    // A part opened from the AA list is paid by its bill's head.
    expect(payRecordOf(ended, 2)).toBe(3)
    expect(payRecordOf(running, 2)).toBe(2)
  })
})
