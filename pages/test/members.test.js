import { describe, expect, it } from 'vitest'
import { attendanceKind, chainRows, memberBars, memberRequest, rankingRows, unitPrice } from '../src/statements/members.js'

const ranking = {
  0: { user_id: 1, expense: '160.00', balance: '20.00', times: 3, duration: 4800, member_id: 12,
    member: { 0: { id: 11, userName: '甲', tel: '130' } } },
  1: { user_id: 4, expense: '0.00', balance: '0.00', times: 0, duration: 600, member: {} },
}

describe('member statements', () => {
  it('asks with the period and the tab keys, or gives the reason', () => {
    expect(memberRequest(1, '', '', { membercardType: 2 }).request).toEqual({ type: 1, startTime: '', endTime: '', membercardType: 2 })
    expect(memberRequest(0, '2026-12-01', 'x').problem).toBeTruthy()
  })

  it('draws the rankings by money and by hours, naming the holder', () => {
    expect(memberBars(ranking, 'expense')).toEqual([{ name: '甲', value: 160 }, { name: '会员4', value: 0 }])
    expect(memberBars(ranking, 'duration')).toEqual([{ name: '甲', value: 1.33 }, { name: '会员4', value: 0.17 }])
    expect(rankingRows(ranking)[0]).toEqual({ name: '甲', tel: '130', expense: '160.00', balance: '20.00', times: 3,
      hours: '1.33', card: 12 })
  })

  it('shows chain traffic with its venue, card and holder, an unknown venue named so', () => {
    expect(chainRows({ 0: { stadium: { 0: { name: '二店' } }, userMember: { 0: { name: '金卡' } },
      user: { 0: { name: '丁' } }, value: 10, date: '2026-12-14 12:00:00' }, 1: { stadium: {}, value: 5.5 } }))
      .toEqual([{ stadium: '二店', card: '金卡', holder: '丁', value: '10.00', date: '2026-12-14 12:00:00' },
        { stadium: '未知门店', card: '', holder: '', value: '5.50', date: undefined }])
  })

  it('names punches and unit prices', () => {
    expect(attendanceKind(1)).toBe('上班')
    expect(attendanceKind(2)).toBe('下班')
    expect(unitPrice({ ass_price: '53.33', charge_type: '分时段' })).toBe('53.33/分时段')
    expect(unitPrice({})).toBe('—')
  })
})
