import { describe, expect, it } from 'vitest'
import {
  bookingRequest, isServing, pausedAssistants, runningMoney, sessionRecords, timingRequest, waySecondsLeft,
} from '../src/trade/assistants.js'

describe('assistants of a session', () => {
  it('lists assistants then lease items, serving while in service or paused', () => {
    const entry = { assistantRecord: { 0: { id: 1, status: 0 }, 1: { id: 2, status: 2 } }, leaseRecord: { 0: { id: 3, status: 3 } } }
    const records = sessionRecords(entry)
    expect(records.map((r) => [r.id, r.kind, isServing(r)])).toEqual([[1, '助教', true], [2, '助教', false], [3, '租赁', true]])
  })

  it.each([
    // Counting down from the timer while running, frozen while paused, none without timing.
    [{ way: 1, way_second: 600, status: 0, timer: '2024-05-01 10:00:00' }, '2024-05-01T10:01:30', 510],
    [{ way: 1, way_second: 600, status: 3, timer: '2024-05-01 10:00:00' }, '2024-05-01T10:01:30', 600],
    [{ way: 1, way_second: 60, status: 0, timer: '2024-05-01 10:00:00' }, '2024-05-01T10:02:00', -60],
    [{ way: 0, way_second: 600, status: 0, timer: '2024-05-01 10:00:00' }, '2024-05-01T10:01:30', null],
    // A service that is over counts nothing down, whatever its timer says.
    [{ way: 1, way_second: -60, status: 2, timer: '2024-05-01 10:00:00' }, '2024-05-01T10:01:30', null],
    [{ way: 1, way_second: 600, status: 1, timer: '2024-05-01 10:00:00' }, '2024-05-01T10:01:30', null],
  ])('seconds left (%#)', (record, now, left) => {
    expect(waySecondsLeft(record, Date.parse(now))).toBe(left)
  })

  it('running money per assistant: serving and paused bookings of every table, to the cent', () => {
    const tables = [
      { id: 1, assistantRecord: {
        0: { assistant_user_id: 1, type: 0, status: 0, assistant_money: '12345.67' },
        1: { assistant_user_id: 2, type: 0, status: 3, assistant_money: 0.1 },
        2: { assistant_user_id: 1, type: 0, status: 2, assistant_money: 25 }, // ended
        3: { assistant_user_id: 9, type: 1, status: 0, assistant_money: 8 }, // a lease item
      } },
      { id: 2, assistantRecord: { 0: { assistant_user_id: 2, type: 0, status: 0, assistant_money: 0.2 } } },
      { id: 3 },
      { id: 4, assistantRecord: { 0: { assistant_user_id: 3, type: 0, status: 0, assistant_money: '' } } },
    ]
    expect(runningMoney(tables)).toEqual({ 1: '12345.67', 2: '0.30', 3: '0.00' })
    expect(runningMoney([])).toEqual({})
  })

  it('paused assistants: every booking of theirs at the tables paused', () => {
    const tables = [
      { id: 1, assistantRecord: {
        0: { assistant_user_id: 1, type: 0, status: 3 },
        1: { assistant_user_id: 2, type: 0, status: 3 },
        2: { assistant_user_id: 4, type: 1, status: 3 }, // a lease item
        3: { assistant_user_id: 5, type: 0, status: 2 }, // ended
      } },
      { id: 2, assistantRecord: { 0: { assistant_user_id: 2, type: 0, status: 0 } } },
      { id: 3 },
    ]
    expect([...pausedAssistants(tables)]).toEqual([1])
    expect(pausedAssistants([]).size).toBe(0)
  })

  it('booking requests: plain, timed, back-dated', () => {
    expect(bookingRequest('40', { assistant: 2, minutes: 0, wayType: 2, start: '', length: 0 }))
      .toEqual({ billing_record_id: 40, assistant_user: 2 })
    expect(bookingRequest(40, { assistant: 2, minutes: 45, wayType: 1, start: ' ', length: 0 }))
      .toEqual({ billing_record_id: 40, assistant_user: 2, way: 1, way_second: 2700, way_type: 1 })
    expect(bookingRequest(40, { assistant: 2, minutes: 0, wayType: 2, start: '2024-05-01 09:00:00', length: 30 }))
      .toEqual({ billing_record_id: 40, assistant_user: 2, start_time: '2024-05-01 09:00:00', min: 30 })
  })

  it('timing requests refuse no minutes when switched on', () => {
    expect(timingRequest({ id: 7 }, { type: 1, way: 1, minutes: 0, wayType: 2 })).toEqual({ refusal: '定时分钟必须大于0' })
    expect(timingRequest({ id: 7 }, { type: 1, way: 1, minutes: 60, wayType: 2 }).request)
      .toEqual({ id: 7, type: 1, way: 1, way_second: 3600, way_type: 2 })
    expect(timingRequest({ id: 7 }, { type: 0, way: 0, minutes: 60, wayType: 2 }).request)
      .toEqual({ id: 7, type: 0, way: 0, way_second: 0, way_type: 2 })
  })
})
