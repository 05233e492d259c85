import { describe, expect, it } from 'vitest'
import {
  amountRefusal, outcome, payoutRefusal, payoutRequest, prepayRequest, refundRequest, refundableRows,
} from '../src/trade/prepayments.js'
import { chosenMember, foundMembers } from '../src/trade/aa.js'

describe('money taken in advance', () => {
  it.each([
    ['50', ''], ['50.00', ''], [' 0.1 ', ''], ['12.3', ''],
    ['', '请输入金额'], ['abc', '金额须为数字，最多两位小数'], ['1.005', '金额须为数字，最多两位小数'],
    ['-5', '金额须为数字，最多两位小数'], ['1e3', '金额须为数字，最多两位小数'], ['0', '金额必须大于0'],
    ['0.00', '金额必须大于0'],
  ])('typed %j is refused with %j', (typed, refusal) => {
    expect(amountRefusal(typed)).toBe(refusal)
  })

  it('sends the typed amount as two-decimal text, negative for a payout', () => {
    expect(prepayRequest({ id: '40' }, '0.1', '3')).toEqual({ id: 40, price: '0.10', type: 3 })
    expect(prepayRequest({ id: 40 }, '19.99', 1).price).toBe('19.99')
    expect(payoutRequest({ id: 40 }, '20', 3)).toEqual({ id: 40, price: '-20.00', type: 3 })
  })

  it('refuses a payout above what the bill holds, over all its records', () => {
    const entries = [{ already_pay_price: 30.1 }, { already_pay_price: '0.2' }]
    expect(payoutRefusal('30.30', entries)).toBe('')
    expect(payoutRefusal('30.31', entries)).toBe('退费金额不能大于预付金额')
    expect(payoutRefusal('', entries)).toBe('请输入金额')
  })

  it('lists received rows with what is left after their refunds', () => {
    const entries = [
      { already_pay_price: 40, payRecrd: { 0: { id: 7, billing_record_id: 40, type: 1, status: 0, money: 50, pay_type: 3 },
        1: { id: 8, billing_record_id: 40, type: 1, status: 1, money: -20, return_pay_id: 0 },
        2: { id: 9, billing_record_id: 40, type: 1, status: 1, money: -10.1, return_pay_id: 7 } } },
      { payRecrd: { 0: { id: 10, billing_record_id: 41, type: 1, status: 0, money: 5, pay_type: 1 },
        1: { id: 11, billing_record_id: 41, type: 1, status: 1, money: -5, return_pay_id: 10 },
        2: { id: 12, billing_record_id: 41, type: 1, status: 0, money: 0, pay_type: 1 } } },
    ]
    const listed = refundableRows(entries)
    expect(listed.map((r) => [r.id, r.left])).toEqual([[7, '39.90']])
    // Only the keys of a refund, whatever else the row carries.
    expect(refundRequest({ ...listed[0], is_online_pay: 1, online_id: 33 }, '39.9', '现金')).toEqual({
      id: 40, price: '39.90', type: 3, return_pay_id: 7, name: '现金',
    })
  })

  it('offers no more of a row than the bill still holds', () => {
    const received = { id: 7, billing_record_id: 40, type: 1, status: 0, money: 50, pay_type: 3 }
    const payout = { id: 8, billing_record_id: 40, type: 1, status: 1, money: -20, return_pay_id: 0 }
    const left = (held) => refundableRows([{ already_pay_price: held, payRecrd: { 0: received, 1: payout } }])
      .map((r) => r.left)
    expect(left(30)).toEqual(['30.00'])
    expect(left('50.00')).toEqual(['50.00'])
    expect(left(0)).toEqual([])
  })

  it.each([
    [{ status: 200, message: '请求成功！' }, 'done'], [{ status: 200, message: '已取消' }, 'cancelled'],
    [{ status: 400, message: '已取消' }, 'refused'], [undefined, 'refused'],
  ])('a reply %j is %s', (reply, result) => {
    expect(outcome(reply)).toBe(result)
  })

  it('books an AA stretch only to a member the panel knows', () => {
    const known = [{ user_id: 5, label: '张三' }, { user_id: 9, label: '李四' }]
    expect(chosenMember(5, known)).toBe(5)
    expect(chosenMember('9', known)).toBe(9)
    expect(chosenMember(7, known)).toBe(0)
    expect(chosenMember(null, known)).toBe(0)
    expect(chosenMember(5, [])).toBe(0)
  })

  it('also books it to a member a search found, never to a number typed in', () => {
    const known = [{ user_id: 5, label: '张三 13800000005' }]
    const found = foundMembers([
      { id: 5, name: '张三', tel: '13800000005' }, { id: '12', name: '王五', tel: '13900000012', serialNumber: 'A7' },
      { id: 0, name: '无效' },
    ], known)
    expect(found).toEqual([{ user_id: 12, label: '王五 13900000012 No.A7' }])
    const listed = [...known, ...found]
    expect(chosenMember(12, listed)).toBe(12)
    expect(chosenMember(5, listed)).toBe(5)
    // What the cashier typed to search (a telephone number, a member number) is no member.
    expect(chosenMember(13900000012, listed)).toBe(0)
    expect(chosenMember(7, listed)).toBe(0)
  })
})
