import { describe, expect, it } from 'vitest'
import { cardEditRequest, cardForm, cardSearchRequest, cardValueText, holderOf, memberEditRequest, memberForm, memberRequest,
  newMemberForm }
  from '../src/setup/vipCards.js'

describe('card edit', () => {
  const stored = { id: '12', type: 1, name: '储值500', level_id: '1', remark: '', start: 0, end: 0, balance: 345.5,
    give_balance: 20, integral: 88, times: 3, pay_pwd: 'x' }

  it('sends the id and only what changed, never the card value', () => {
    const before = cardForm(stored)
    expect(cardEditRequest(before, cardForm(stored))).toEqual({ id: 12 })
    const form = { ...cardForm(stored), name: ' 王芳的卡 ', level_id: 2, type: 5, remark: 'VIP' }
    expect(cardEditRequest(before, form)).toEqual({ id: 12, name: '王芳的卡', level_id: 2, type: 5, remark: 'VIP' })
  })

  it('moves only between stored value and table fee, and sends hours only for a term card', () => {
    const times = cardForm({ ...stored, type: 2 })
    expect(cardEditRequest(times, { ...times, type: 1, start: 8, end: 20 })).toEqual({ id: 12 })
    const term = cardForm({ ...stored, type: 4, start: 8, end: 22 })
    expect(cardEditRequest(term, { ...term, start: 9, end: 22 })).toEqual({ id: 12, start: 9 })
  })
})

describe('card list', () => {
  it('searches by text only when one is typed, from the page asked', () => {
    expect(cardSearchRequest({ text: '  ', searchType: 1, type: 0, levelId: 0, page: 2, limit: 10 }))
      .toEqual({ page: { page: 2, limit: 10 } })
    expect(cardSearchRequest({ text: ' 139 ', searchType: 0, type: 4, levelId: 2, page: 1, limit: 10 }))
      .toEqual({ page: { page: 1, limit: 10 }, tel: '139', search_type: 0, type: 4, level_id: 2 })
  })

  it('shows what is left by the kind of card', () => {
    expect(cardValueText({ type: 1, balance: 345.5, give_balance: 20 })).toBe('345.50 元（赠 20.00）')
    // A gift credited into the balance (a sale or refill here) is said as given, not as a gift balance of 0.
    expect(cardValueText({ type: 1, balance: 22, give_balance: 0, gift_given: '2.00' })).toBe('22.00 元（含累计赠送 2.00）')
    expect(cardValueText({ type: 5, balance: 22, give_balance: 0, gift_given: '0.00' })).toBe('22.00 元')
    expect(cardValueText({ type: 1, balance: 22 })).toBe('22.00 元')
    expect(cardValueText({ type: 2, times: 7 })).toBe('7 次')
    expect(cardValueText({ type: 3, times: 1.5 })).toBe('1.5 小时')
    expect(cardValueText({ type: 6, times: 30 })).toBe('剩余 30 天')
    expect(holderOf({ data: { 0: { name: '王芳' } } }).name).toBe('王芳')
    expect(holderOf({})).toEqual({})
  })
})

describe('member form', () => {
  it('leaves out an empty payment password', () => {
    const form = { ...newMemberForm(), name: ' 韩梅梅 ', tel: '13977778888 ' }
    expect(memberRequest(form)).toEqual({ name: '韩梅梅', tel: '13977778888', serialNumber: '', birthday: '',
      remark: '' })
    expect(memberRequest({ ...form, pay_pwd: '246810' }).pay_pwd).toBe('246810')
    // The enrolled finger goes with a new member; without one no key is sent.
    expect(memberRequest({ ...form, keys: 'QUJD' }).keys).toBe('QUJD')
    expect(memberRequest(form)).not.toHaveProperty('keys')
  })

  it('edits a member without sending the listed password back, with a new one only when typed', () => {
    const listed = { id: '7', name: '王芳', tel: '13911112222', serialNumber: null, birthday: '1990-01-02',
      pay_pwd: '******', openid: 'ox1', remark: 'VIP' }
    const form = { ...memberForm(listed), name: '王芳芳' }
    expect(memberForm(listed).pay_pwd).toBe('')
    expect(memberEditRequest(listed.id, form)).toEqual({ id: 7, name: '王芳芳', tel: '13911112222', serialNumber: '',
      birthday: '1990-01-02', remark: 'VIP' })
    expect(memberEditRequest(listed.id, { ...form, pay_pwd: '1234' })).toMatchObject({ id: 7, pay_pwd: '1234' })
  })
})
