import { describe, expect, it } from 'vitest'
import {
  bindable, boundCardStays, changeMemberRefusal, couponRequest, handBound, hasTemporaryLight, oneCardRequest,
  piecesRefusal, severalCardsRequest, severalRefusal, unitsRefusal,
} from '../src/trade/binding.js'

const entry = { id: 40, order_id: 400, type: 0 }
const member = { id: 3 }

describe('one card', () => {
  it.each([
    // Times and hours cards spend the units typed; every other kind sends none.
    [{ id: 4, type: 2 }, 2, 2],
    [{ id: 4, type: 3 }, 3, 3],
    [{ id: 4, type: 4 }, 5, 0],
    [{ id: 4, type: 1 }, 5, 0],
  ])('units only for cards that spend them (%#)', (card, units, memberTime) => {
    expect(oneCardRequest(entry, member, card, units)).toEqual({
      id: 40, user_id: 3, member_id: 4, member_type: card.type, member_time: memberTime, user_cloud_id: 0,
    })
  })

  it.each([['', '请输入使用次数'], [0, '请输入使用次数'], [1.5, '请输入使用次数'], [2, '']])(
    'uses of a times card must be whole and at least 1 (%#)', (units, refusal) => {
      expect(unitsRefusal({ type: 2 }, units)).toBe(refusal)
    })
})

describe('several cards', () => {
  it('only stored-value and table-fee cards, at least two, ids as one text', () => {
    expect(severalRefusal([{ id: 2, type: 1 }])).toBe('请至少选择两张会员卡')
    expect(severalRefusal([{ id: 2, type: 1 }, { id: 4, type: 2 }])).toBe('多卡只能绑定储值卡和台费卡')
    const cards = [{ id: 2, type: 1 }, { id: 3, type: 5 }]
    expect(severalRefusal(cards)).toBe('')
    expect(severalCardsRequest(entry, member, cards)).toEqual({
      order_type: 1, order_id: 400, user_id: 3, member_id: '2,3', member_time: 0, origin_stadium: 0,
    })
  })
})

describe('changing the member', () => {
  it.each([
    [[], ''],
    [[{ id: 2, type: 1 }], ''],
    [[{ id: 3, type: 5 }], ''],
    // Cards with rules of their own are bound through 绑定所选卡, never written as they are.
    [[{ id: 4, type: 2 }], '更换会员只能选择储值卡或台费卡，其他会员卡请用“绑定所选卡”'],
    [[{ id: 4, type: 3 }], '更换会员只能选择储值卡或台费卡，其他会员卡请用“绑定所选卡”'],
    [[{ id: 4, type: 4 }], '更换会员只能选择储值卡或台费卡，其他会员卡请用“绑定所选卡”'],
    [[{ id: 4, type: 6 }], '更换会员只能选择储值卡或台费卡，其他会员卡请用“绑定所选卡”'],
    [[{ id: 2, type: 1 }, { id: 3, type: 5 }], '更换会员只能选择一张会员卡'],
  ])('no card or one stored-value or table-fee card (%#)', (cards, refusal) => {
    expect(changeMemberRefusal(entry, member, cards)).toBe(refusal)
  })

  it('a customer without a bound card needs no question', () => {
    expect(changeMemberRefusal(entry, null, [])).toBe('请先选择一个会员')
    expect(boundCardStays({ ...entry, member_id: 0, member: {} })).toBe(false)
    expect(boundCardStays({ ...entry, member_id: '7' })).toBe(true)
    expect(boundCardStays({ ...entry, member: { 0: { id: 7 } } })).toBe(true)
  })
})

describe('coupons', () => {
  it('only the venue\'s own coupons are bound by hand', () => {
    const list = [{ id: 1, is_online: 0 }, { id: 2, is_online: 1 }, { id: 3, is_online: '0' }, { id: 4, is_online: '1' }]
    expect(handBound(list).map((c) => c.id)).toEqual([1, 3])
  })

  it.each([[null, 2, '请选择优惠券'], [{ id: 5 }, '', '张数必须是大于0的整数'], [{ id: 5 }, 0, '张数必须是大于0的整数'],
    [{ id: 5 }, 2.5, '张数必须是大于0的整数'], [{ id: 5 }, 2, '']])('pieces are whole and at least 1 (%#)',
    (coupon, pieces, refusal) => {
      expect(piecesRefusal(coupon, pieces)).toBe(refusal)
    })

  it('binds to the record and its order', () => {
    expect(couponRequest(entry, { id: 5, price: '30.00' }, 2)).toEqual({
      coupon: { 0: { id: 5, page: 2, coupon_price: 30 } }, billing_record_id: 40, order_id: 400,
    })
  })
})

describe('what the panel offers', () => {
  it.each([
    [{ billing_record_id: 40 }, { id: 40, type: 0 }, true],
    [{ billing_record_id: 40 }, { id: 40, type: 7 }, true],
    // A session merged or moved into the table's bill is not the table's own.
    [{ billing_record_id: 40 }, { id: 41, type: 3 }, false],
  ])('binding on the table\'s own record (%#)', (table, e, shown) => {
    expect(bindable(table, e)).toBe(shown)
  })

  it.each([
    [{ fee_time: '2024-05-22 15:20:00' }, { type: 4 }, true],
    [{ fee_time: '2024-05-22 15:20:00' }, { type: 7 }, true],
    [{ fee_time: '2024-05-22 15:20:00' }, { type: 0 }, false],
    [{ fee_time: '' }, { type: 4 }, false],
  ])('ending the temporary light only while one runs (%#)', (panel, e, shown) => {
    expect(hasTemporaryLight(panel, e)).toBe(shown)
  })
})
