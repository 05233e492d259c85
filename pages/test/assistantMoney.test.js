import { describe, expect, it } from 'vitest'
import {
  DEFAULT_MOVE_MODE, billTotal, boardSessions, moveModeLabel, movableOf, moveRequest, parkRequest, parkedPayRequest,
  restChangeRequest, restRequest, restsOf,
} from '../src/trade/assistantMoney.js'

const mei = { id: 1, name: '小美', assistant_level_id: 2, levelName: '高级', single_assistant_price: '50.00' }
const li = { id: 2, name: '小丽', assistant_level_id: 3, levelName: '初级', single_assistant_price: 30.1 }
const pick = (assistant, hours, workers = []) => ({ assistantId: assistant && assistant.id, assistant, hours, workers })

describe('in-site rests', () => {
  it('books every pick with its hours and the staff sharing it', () => {
    expect(restRequest(40, [pick(mei, 2, [5, 7]), pick(li, 3)])).toEqual({
      request: {
        billing_record_id: 40,
        assistant: {
          0: { assistant_user_id: 1, assistant_user_name: '小美', assistant_level_id: 2, assistant_level_name: '高级',
            coach_id: 0, number: 2, single_assistant_price: 50, divedePerson: '5,7' },
          1: { assistant_user_id: 2, assistant_user_name: '小丽', assistant_level_id: 3, assistant_level_name: '初级',
            coach_id: 0, number: 3, single_assistant_price: 30.1, divedePerson: '' },
        },
      },
    })
  })

  it.each([
    [0, [pick(mei, 2)], '请选择桌台'],
    [40, [], '请选择助教'],
    [40, [pick(null, 2)], '请选择助教'],
    [40, [pick(mei, 2), pick(li, 0)], '时长须为1到596的整数小时'],
    [40, [pick(mei, 1.5)], '时长须为1到596的整数小时'],
    [40, [pick(mei, 597)], '时长须为1到596的整数小时'],
  ])('refuses a booking that cannot go (%#)', (billing, picks, refusal) => {
    expect(restRequest(billing, picks)).toEqual({ refusal })
  })

  // A rest of 3 hours set to a new number of hours: the difference goes out, and 0 removes it.
  it.each([
    [5, { request: { id: 9, number: 2, type: 1 }, removes: false }],
    [1, { request: { id: 9, number: 2, type: 0 }, removes: false }],
    [0, { request: { id: 9, number: 3, type: 0 }, removes: true }],
    [3, { refusal: '时长未改变' }],
    [null, { refusal: '时长须为0到596的整数小时' }],
    [-1, { refusal: '时长须为0到596的整数小时' }],
    [597, { refusal: '时长须为0到596的整数小时' }],
  ])('sets a rest of 3 hours to %s hours', (hours, made) => {
    expect(restChangeRequest({ id: '9', number: '3' }, hours)).toEqual(made)
  })

  it.each([
    [41, 2, { request: { id: 9, after: 41, type: 2 } }],
    [null, 0, { refusal: '请选择目标桌台' }],
    [40, 0, { refusal: '请选择其他桌台' }],
  ])('moves a record to table session %s', (target, mode, made) => {
    expect(moveRequest({ id: 9, billing_record_id: 40 }, target, mode)).toEqual(made)
  })

  it('keeps the assistant\'s state on a move unless told otherwise', () => {
    expect(moveRequest({ id: 9, billing_record_id: 40 }, 41, DEFAULT_MOVE_MODE).request.type).toBe(2)
    expect([2, 0, 1].map(moveModeLabel)).toEqual(['保持当前状态', '继续计费', '暂停计费'])
  })

  it('reads the rests and the movable records of the running tables', () => {
    const board = {
      0: { number: 3, data: { 0: { id: 40,
        tableInsiteSuperRest: { 0: { id: 1, status: 2, number: 2 } },
        assistantRecord: { 0: { id: 2, status: 0 }, 1: { id: 3, status: 1 }, 2: { id: 4, status: 3 } },
        leaseRecord: { 0: { id: 5, status: 2 }, 1: { id: 6, status: 4 } } } } },
      1: { number: 5, temporaryLight: {} },
    }
    const sessions = boardSessions(board)
    expect(sessions.map((s) => [s.billingId, s.number])).toEqual([[40, 3]])
    expect(restsOf(sessions).map((r) => [r.id, r.tableNumber])).toEqual([[1, 3]])
    expect(movableOf(sessions).map((r) => r.id)).toEqual([2, 4, 5])
  })
})

describe('single-assistant bills', () => {
  it.each([
    [[pick(mei, 2)], 10, '120.00'],
    [[pick(mei, 2), pick(li, 3)], 0, '190.30'],
    [[pick(null, 2)], 10, '0.00'],
  ])('totals the bill (%#)', (picks, surcharge, total) => {
    expect(billTotal(picks, surcharge)).toBe(total)
  })

  // A bill paid at once is parked as a temporary order first, so it is settled like any parked one.
  it.each([[true, 1], [false, 0]])('parks a bill to be paid at once: %s', (now, temporary) => {
    const made = parkRequest([pick(mei, 2, [5])], '备注', now)
    expect(made.request).toMatchObject({ is_temporary: temporary, remark: '备注' })
    expect(made.request.assistant[0].divedePerson).toBe('5')
    expect(parkRequest([pick(mei, 0)], '', now)).toEqual({ refusal: '时长须为1到596的整数小时' })
  })

  const figures = (stillPay, erase, maxErase = '1.00') => ({ stillPay, erase, maxErase })
  it.each([
    [7, figures('95.50', 0.5), { request: { id: 7, pay: { 0: { type: 3, money: 95.5, is_online_pay: 0, online_id: 0 } }, erase_price: 0.5 } }],
    // Nothing left to pay sends no payment line.
    [7, figures('0.00', 0), { request: { id: 7, pay: {}, erase_price: 0 } }],
    [7, figures('9.00', 1), { request: { id: 7, pay: { 0: { type: 3, money: 9, is_online_pay: 0, online_id: 0 } }, erase_price: 1 } }],
    [7, figures('8.99', 1.01), { refusal: '抹零金额超出最大抹零额度' }],
    [7, null, { refusal: '请等待金额计算完成' }],
    [0, figures('10.00', 0), { refusal: '未查到订单' }],
    [7, figures('10.00', -1), { refusal: '抹零金额不能小于0' }],
  ])('pays parked order %s', (id, read, made) => {
    expect(parkedPayRequest(id, 3, read)).toEqual(made)
  })
})
