import { describe, expect, it } from 'vitest'
import {
  editForm, editRequest, mergeTargets, moveQuestion, moveTargets, ownSession, pauseRequest,
} from '../src/trade/sessionChanges.js'

const running = { id: 40, type: 0, message: '老客户', charge: { id: 1 }, way: 0 }
const paused = { id: 41, type: 4, message: '', charge: { id: 1 }, way: -1 }

describe('pause and continue', () => {
  it.each([
    [running, {}, { billing_id: 40, type: 0, light: 0, is_assistant_stop: 1, stopRecordStatus: 0 }],
    [paused, { light: false, assistants: false }, { billing_id: 41, type: 1, light: 1, is_assistant_stop: 0, stopRecordStatus: 0 }],
  ])('the request never claims to be the timed end (%#)', (entry, options, request) => {
    expect(pauseRequest(entry, options)).toEqual(request)
  })
})

describe('record edit', () => {
  it.each([
    // Nothing typed: nothing sent.
    [running, {}, null],
    [running, { message: '换人' }, { id: 40, message: '换人' }],
    [running, { charge_id: 2 }, { id: 40, charge_id: 2 }],
    // Clearing a timed end only when one is set.
    [running, { clearWay: true }, null],
    [paused, { clearWay: true }, { id: 41, way: 0, way_second: 0, way_type: 0 }],
  ])('only the changed editable columns go (%#)', (entry, change, request) => {
    expect(editRequest(entry, { ...editForm(entry), ...change })).toEqual(request)
  })
})

describe('targets', () => {
  const own = { id: 1, number: 1, status: 1, use_type: 1, billing_record_id: 40, billing_type: 0 }
  const tables = [
    own,
    { id: 2, number: 2, status: 1, use_type: 1, billing_record_id: 42, billing_type: 4 },
    { id: 3, number: 3, status: 1, use_type: 1, billing_record_id: 43, billing_type: 7 },
    { id: 4, number: 4, status: 1, use_type: 0 },
    { id: 5, number: 5, status: 0, use_type: 0 },
    { id: 6, number: 6, status: 1, use_type: 1 },
  ]
  it('merges into other sessions, moves to enabled free tables', () => {
    expect(mergeTargets(tables, own).map((t) => t.id)).toEqual([2, 3])
    expect(moveTargets(tables, own).map((t) => t.id)).toEqual([4])
    expect(ownSession(own, running)).toBe(true)
    expect(ownSession(own, paused)).toBe(false)
  })
  it('asks before moving a paused session only', () => {
    expect(moveQuestion(running, tables[3])).toBeNull()
    expect(moveQuestion(paused, tables[3])).toContain('更换桌台后助教、租赁等将继续计费')
  })
})
