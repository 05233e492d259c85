import { describe, expect, it } from 'vitest'
import { businessRequest, hours, trendPoints } from '../src/statements/reports.js'

describe('business statement requests', () => {
  it('a period is asked with three rows per ranking', () => {
    expect(businessRequest(5)).toEqual({ request: { type: 5, startTime: '', endTime: '', number: 3 } })
  })

  it('picked days are asked only as two days in order', () => {
    expect(businessRequest(0, ' 2024-05-01', '2024-05-31 ')).toEqual({
      request: { type: 0, startTime: '2024-05-01', endTime: '2024-05-31', number: 3 },
    })
    for (const [start, end] of [['', '2024-05-31'], ['2024-5-1', '2024-05-31'], ["2024-05-01' or 1", '2024-05-31']])
      expect(businessRequest(0, start, end).problem).toBe('请输入开始和结束日期（如 2024-05-01）')
    expect(businessRequest(0, '2024-06-01', '2024-05-31').problem).toBe('开始日期不能晚于结束日期')
  })

  it('the trend is drawn oldest first, whatever the key order', () => {
    const line = { 10: { time: 'c' }, 0: { time: 'a' }, 2: { time: 'b' } }
    expect(trendPoints(line).map((p) => p.time)).toEqual(['c', 'b', 'a'])
  })
})

describe('hours of play', () => {
  it('are shown in two decimals rounded half up, as money is', () => {
    for (const [seconds, shown] of [[630, '0.18'], [3600, '1.00'], [5418, '1.51'], [18, '0.01'], [17, '0.00'],
      ['', '0.00'], [null, '0.00'], ['9018', '2.51']])
      expect(hours(seconds)).toBe(shown)
  })
})
