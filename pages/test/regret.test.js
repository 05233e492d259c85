import { afterEach, describe, expect, it, vi } from 'vitest'
import { cardPart, regretRequest, takenByChannel, withinRegretDays } from '../src/orders/regret.js'
import { heardVenueTime } from '../src/trade/venueClock.js'

describe('order reversal', () => {
  afterEach(() => vi.useRealTimers())

  it('allows orders paid within the venue\'s days, counted by calendar day', () => {
    expect(withinRegretDays('2026-12-11 23:59:59', 3, '2026-12-14')).toBe(true)
    expect(withinRegretDays('2026-12-10 08:00:00', 3, '2026-12-14')).toBe(false)
    expect(withinRegretDays('2026-12-14 09:00:00', 0, '2026-12-14')).toBe(true)
    expect(withinRegretDays('2026-12-13 09:00:00', 0, '2026-12-14')).toBe(false)
    expect(withinRegretDays('2026-11-30 09:00:00', 14, '2026-12-14')).toBe(true)
    expect(withinRegretDays('', 3, '2026-12-14')).toBe(false)
  })

  // This PC's clock is on the next day; the venue's, as the table view told it, just before midnight.
  it('counts the days to the venue\'s today, not this PC\'s', () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2026, 11, 15, 0, 30, 0))
    heardVenueTime('2026-12-14 23:58:00')
    expect(withinRegretDays('2026-12-14 09:00:00', 0)).toBe(true)
    expect(withinRegretDays('2026-12-11 09:00:00', 3)).toBe(true)
    expect(withinRegretDays('2026-12-15 00:10:00', 0)).toBe(false)
    vi.advanceTimersByTime(3 * 60 * 1000)
    expect(withinRegretDays('2026-12-14 09:00:00', 0)).toBe(false)
    expect(withinRegretDays('2026-12-15 00:00:30', 0)).toBe(true)
  })

  it('starts the refund lines from what each way at the counter took, refunds counted off', () => {
    const paid = [
      { payType: 3, money: '20.50', online: 0 }, { payType: 1, money: '30.00', online: 0 },
      { payType: 3, money: '9.50', online: 0 }, { payType: 1, money: '30.00', online: 0 },
      { payType: 1, money: '-30.00', online: 0 }, { payType: 5, money: '12.00', online: 1 },
      { payType: 6, money: '8.00', online: 0 }, { payType: 2, money: '5.00', online: 0 },
      { payType: 2, money: '-5.00', online: 0 },
    ]
    expect(takenByChannel(paid)).toEqual([{ type: 3, money: 30 }, { type: 1, money: 30 }, { type: 6, money: 8 }])
    expect(takenByChannel([])).toEqual([])
  })

  it('gives the money back with the typed lines, or undoes the order only', () => {
    const lines = [{ type: 3, money: 20 }, { type: 1, money: 10.5 }, { type: 2, money: 0 }]
    expect(regretRequest(9, true, lines, '30.50')).toEqual({ request: { id: 9, is_return: 1, pay: {
      0: { type: 3, money: 20, is_online_pay: 0, online_id: 0 }, 1: { type: 1, money: 10.5, is_online_pay: 0, online_id: 0 },
    } } })
    expect(regretRequest(9, false, lines, '30.50')).toEqual({ request: { id: 9, is_return: 0, pay: {} } })
  })

  it('refuses lines that come to more than was paid, to the cent', () => {
    expect(regretRequest(9, true, [{ type: 3, money: 30.51 }], '30.50')).toEqual({ refusal: '退款金额不能超过实收金额' })
    expect(regretRequest(9, true, [{ type: 3, money: 0.1 }, { type: 3, money: 0.2 }], '0.30').request.pay[1].money).toBe(0.2)
  })
})

describe('the card part of a reversed order', () => {
  it.each([
    [{ memberCardUseRecord: { 0: { type: 1, value: '20' }, 1: { type: 1, value: 5.5 } } }, {}, '¥25.50'],
    [{}, { memberCardUseRecord: { 0: { type: 1, value: '12.3' }, 1: { type: 2, value: 2 }, 2: { type: 3, value: 1.5 } } },
      '¥12.30、2次、1.5小时'],
    [{ payRecord: { 0: { pay_type: 3, money: '40' } } }, {}, ''],
    [null, null, ''],
  ])('%j / %j names %s', (order, listed, text) => {
    expect(cardPart(order, listed)).toBe(text)
  })
})
