import { describe, expect, it } from 'vitest'
import {
  UNDO_PARK, UNDO_RESTORE, editForm, editRequest, mergeTargets, moveQuestion, moveTargets, ownSession, pauseRequest,
  removeQuestion, sheetsRefusal, unbindQuestion, undoQuestion,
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

describe('coupon sheets', () => {
  it.each([
    // A cleared box, a fraction, zero or less never reach the native side (0 there removes the binding).
    [null, '请输入张数'],
    [undefined, '请输入张数'],
    ['', '请输入张数'],
    [2.5, '张数必须是整数'],
    ['2.5', '张数必须是整数'],
    [Number.NaN, '张数必须是整数'],
    [0, '张数不能小于1，移除请点击移除'],
    [-1, '张数不能小于1，移除请点击移除'],
    [1, ''],
    [5, ''],
  ])('a count of %s is refused with its reason', (value, refusal) => {
    expect(sheetsRefusal(value)).toBe(refusal)
  })
  it('names what goes before removing or unbinding', () => {
    expect(removeQuestion({ id: 70, name: '十元券', page: 3 })).toBe('确定移除十元券（3张）吗？')
    expect(unbindQuestion([{ typeName: '储值卡', card_number: '0081' }])).toBe('确定解绑储值卡 0081吗？')
    expect(unbindQuestion([{ name: '张三储值卡' }, { name: '张三副卡' }])).toContain('张三储值卡、张三副卡')
  })
})

describe('undoing a merge', () => {
  it.each([
    // The native side parks the bill for type 0 and puts the session back on its table otherwise.
    [UNDO_PARK, 0, '挂单'],
    [UNDO_RESTORE, 1, '撤销'],
  ])('type %s is sent as %s and asked about as %s', (type, sent, word) => {
    expect(type).toBe(sent)
    expect(undoQuestion(type)).toContain(word)
  })
})
