import { describe, expect, it } from 'vitest'
import {
  buildLevelRequest, buildPlanRequest, checkLevelForm, checkPlanForm, discountText, levelFormFromRow, newLevelForm,
  newPlanForm, planFormFromRow,
} from '../src/setup/memberCards.js'

describe('card plan form', () => {
  it('sends a stored-value plan with its key equal to the price, in whole cents, on sale', () => {
    const form = newPlanForm(1)
    Object.assign(form, { name: ' 至尊卡 ', price: 12345.675, value: 88.8, new_rate: 12, rnew_rate: 3, hour: 90 })
    expect(checkPlanForm(form)).toBe('')
    expect(buildPlanRequest(form)).toEqual({
      name: '至尊卡', type: 1, price: 12345.68, key: 12345.68, value: 88.8, level_id: 0, minRechargeAmount: 0,
      maxGiveAmount: 0, new_rate: 12, rnew_rate: 3, is_sold_out: 0,
    })
  })

  it('edits a times card with its hours and table types, and reads a stored row back', () => {
    const form = planFormFromRow({ id: '7', type: 2, name: '次卡', price: '100', key: '10', value: '1', hour: '120',
      start: '8', end: '22', deadline: '1,3', level_id: '2', new_rate: 5, rnew_rate: 0 })
    expect(buildPlanRequest(form)).toEqual({
      id: 7, name: '次卡', type: 2, price: 100, key: 10, value: 1, level_id: 2, minRechargeAmount: 0, maxGiveAmount: 0,
      new_rate: 5, rnew_rate: 0, hour: 120, start: 8, end: 22, deadline: '1,3',
    })
  })

  it.each([
    [{ name: '' }, '请输入名称'],
    [{ name: "O'K" }, '名称不能包含引号或反斜杠'],
    [{ price: 0 }, '请输入售价'],
    [{ type: 2, key: 0 }, '请输入次数'],
    [{ new_rate: 12.5 }, '售卡提成应为0至100的整数'],
    [{ type: 4, key: 30, start: 22, end: 6 }, '限制使用时段有误'],
  ])('refuses %o', (change, message) => {
    const form = { ...newPlanForm(1), name: '卡', price: 10, ...change }
    expect(checkPlanForm(form)).toBe(message)
  })
})

describe('member level form', () => {
  it('sends every factor in cents and every switch as 0 or 1, back on sale', () => {
    const form = levelFormFromRow({ id: '3', name: '金卡', play_discount: '0.855', play_status: '1',
      zero_serve_discount: '0.5', zero_serve_status: 1 })
    const request = buildLevelRequest(form)
    expect(request).toMatchObject({ id: 3, name: '金卡', is_sold_out: 0, play_discount: 0.86, play_status: 1,
      zero_serve_discount: 0.5, zero_serve_status: 1, comm_discount: 1, comm_status: 0 })
    expect(Object.keys(request)).toHaveLength(23)
  })

  it('refuses a factor outside 0 to 1 and a missing name', () => {
    expect(checkLevelForm({ ...newLevelForm(), name: 'x', play_discount: 1.2 })).toBe('折扣应在0至1之间')
    expect(checkLevelForm(newLevelForm())).toBe('请输入等级名称')
  })

  it('shows a discount only when it is switched on and below 1', () => {
    expect(discountText({ play_discount: 0.85, play_status: 1 }, 'play_discount', 'play_status')).toBe('8.5折')
    expect(discountText({ play_discount: 0.85, play_status: 0 }, 'play_discount', 'play_status')).toBe('不打折')
    expect(discountText({ play_discount: 1, play_status: 1 }, 'play_discount', 'play_status')).toBe('不打折')
  })
})
