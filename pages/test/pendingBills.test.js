import { describe, expect, it } from 'vitest'
import {
  aaChoices, aaIdsOf, groupPrice, listRequest, mergeRequest, payRecordOf, payRequest, splitRequest, stillPlays,
} from '../src/orders/pendingBills.js'

const lines = [{ type: 3, money: 40.005 }, { type: 1, money: 0 }, { type: 4, money: '12.3' }]

describe('paying a parked bill', () => {
  it.each([
    ['cash lines in cents', { lines, erase: '1.005', discount: 1, entireId: 0 },
      { id: 7, is_free: 0, pay: { 0: { type: 3, money: 40.01, is_online_pay: 0, online_id: 0 },
        1: { type: 4, money: 12.3, is_online_pay: 0, online_id: 0 } }, erase_price: 1.01, coupon: {}, entire_id: 0 }],
    ['a discount other than 1 is sent', { lines: [], erase: 0, discount: 0.8, entireId: 0 },
      { id: 7, is_free: 0, pay: {}, erase_price: 0, coupon: {}, entire_id: 0, entire_discount: 0.8 }],
    ['a free bill carries no money', { free: true, lines, erase: 5, discount: 0.5, message: '老板请客' },
      { id: 7, is_free: 1, message: '老板请客' }],
    ['parts paid alone name their ids', { free: true, aaIds: [3, '4'] }, { id: 7, is_free: 1, aaId: '3,4' }],
  ])('%s', (_, bill, expected) => {
    expect(payRequest('7', bill)).toEqual(expected)
  })

  it('keeps aaId from the route only as whole numbers', () => {
    expect(aaIdsOf('3,4')).toEqual([3, 4])
    expect(aaIdsOf('3) or (1=1')).toEqual([])
    expect(aaIdsOf('')).toEqual([])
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
