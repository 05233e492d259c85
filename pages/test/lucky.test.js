import { describe, expect, it } from 'vitest'
import { activityRequest, checkActivityForm, drawRequest, newActivityForm, spin, wheelSlots } from '../src/lucky/activities.js'

describe('the wheel', () => {
  const activity = {
    id: 3,
    prize: {
      0: { id: 9, name: '可乐', amount: 2, probability: 30, prizeType: 5, prizeID: 6, integral: 0 },
      1: { id: 10, name: '已抽完', amount: 0, probability: 50, prizeType: 1 },
      2: { id: 11, name: '积分', amount: 1, probability: 20, prizeType: 4, integral: 30 },
    },
  }

  it('holds the prizes still available and the rest of the hundred as no prize', () => {
    expect(wheelSlots(activity).map((s) => [s.label, s.chance])).toEqual([['可乐', 30], ['积分', 20], ['谢谢参与', 50]])
  })

  it('stops where the random value falls, by chance', () => {
    const slots = wheelSlots(activity)
    expect(spin(slots, 0).label).toBe('可乐')
    expect(spin(slots, 0.2999).label).toBe('可乐')
    expect(spin(slots, 0.3).label).toBe('积分')
    expect(spin(slots, 0.5).label).toBe('谢谢参与')
    expect(spin(slots, 0.9999).label).toBe('谢谢参与')
  })

  it('asks for the prize won with whole numbers', () => {
    expect(drawRequest(activity, activity.prize[0])).toEqual({ id: 9, activityID: 3, type: 5, prize: '可乐', prizeID: 6, integral: 0 })
  })
})

describe('the activity form', () => {
  const form = () => ({
    ...newActivityForm('2026-12-14'), id: 4, name: ' 周年庆 ', range: 2,
    prizes: [{ name: '券', img: '', amount: '3', probability: '60', prizeType: 3, integral: 0, prizeID: '8', commodityAmount: 0 }],
  })

  it('refuses an end before the start and chances above a hundred', () => {
    expect(checkActivityForm({ ...form(), raffleEnd: '08:00' })).toBe('结束时间须晚于开始时间')
    expect(checkActivityForm({ ...form(), prizes: [...form().prizes, { ...form().prizes[0], probability: 41 }] }))
      .toBe('奖品中奖概率之和不能超过100%')
    expect(checkActivityForm(form())).toBe('')
  })

  it('sends a full edit with its prizes, and a running activity its end day only', () => {
    const full = activityRequest(form(), false)
    expect(full.name).toBe('周年庆')
    expect(full.id).toBe(4)
    expect(full.prize).toEqual({ 0: { name: '券', img: '', amount: 3, probability: 60, prizeType: 3, integral: 0, prizeID: 8, commodityAmount: 0 } })
    expect(activityRequest(form(), true)).toEqual({ id: 4, endTime: '2026-12-14' })
  })
})
