import { describe, expect, it } from 'vitest'
import { authTypeName, isStaticCode, listRequest, typeName } from '../src/approval/records.js'

describe('approval records', () => {
  it('sends the filters as the native list reads them', () => {
    expect(listRequest({ type: 1, days: [new Date(2024, 10, 11), new Date(2024, 11, 29)], staffId: '4', status: 1,
      page: 2, limit: 10 }))
      .toEqual({ type: 1, date: ['2024-11-11', '2024-12-29'], staffId: 4, status: '1', page: 2, limit: 10 })
    // A half-chosen range is no range.
    expect(listRequest({ days: [new Date(2024, 10, 11), null] }).date).toEqual([])
    expect(listRequest({})).toEqual({ type: 0, date: [], staffId: 0, status: '0', page: 1, limit: 10 })
  })

  it('reads kinds and codes', () => {
    expect([typeName(1), authTypeName('1'), authTypeName(2)]).toEqual(['订单', '授权码', '申请'])
    expect(['012345', '12345', '1234567', '12a456'].map(isStaticCode)).toEqual([true, false, false, false])
  })
})
