import { describe, expect, it } from 'vitest'
import { channelRows, handoverRequest, leftInTill, pastHandover, tillCash } from '../src/statements/handover.js'

const report = {
  cash: '120.10', practical_proceeds: '592.00', discounts_total: '2.00', start_time: '2026-12-14 09:00:00',
  wechat: '50.00', wechatTimes: 1, turnoverProceeds: '535.00', totalTimes: 11,
  before: { 0: { be_extant_money: 200.2 } },
}

describe('handover amounts', () => {
  it('counts the till as the shift cash and what was left before, in cents', () => {
    expect(tillCash(report)).toBe(320.3)
    expect(tillCash({ cash: '0.10', before: { 0: { be_extant_money: 0.2 } } })).toBe(0.3)
    expect(tillCash({})).toBe(0)
  })
  it('leaves the rest of the till, never less than nothing', () => {
    expect(leftInTill(report, 300.1)).toBe(20.2)
    expect(leftInTill(report, 500)).toBe(0)
  })
  it('builds the request with the shift figures and whole flags', () => {
    const r = handoverRequest(report, { current: '小林', accept: '小王', handIn: 300, remark: '', print: true })
    expect(r).toMatchObject({ current: '小林', accept: '小王', start_time: '2026-12-14 09:00:00', hand_in_money: 300,
      be_extant_money: 20.3, practical_proceeds: 592, discounts_total: 2, print: 1, print_commodity: 0 })
  })
  it('shows a past handover\'s money in two decimals, its other fields as they came', () => {
    expect(pastHandover({ id: 3, current: '小林', practical_proceeds: 8, hand_in_money: '3', be_extant_money: 5.5 }))
      .toEqual({ id: 3, current: '小林', practical_proceeds: '8.00', hand_in_money: '3.00', be_extant_money: '5.50' })
    expect(pastHandover(undefined)).toMatchObject({ practical_proceeds: '0.00', hand_in_money: '0.00' })
    expect(pastHandover({ balance: 33, returnPrice: '20.8', prepay: '' })).toMatchObject({ balance: '33.00',
      returnPrice: '20.80', prepay: '' })
  })
  it('lists every channel with its count', () => {
    const list = channelRows(report)
    expect(list[0]).toEqual({ label: '微信', amount: '50.00', times: 1 })
    expect(list[6]).toEqual({ label: '合计', amount: '535.00', times: 11 })
    expect(list[1]).toEqual({ label: '支付宝', amount: '0.00', times: 0 })
  })
})
