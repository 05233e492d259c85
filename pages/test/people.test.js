import { describe, expect, it } from 'vitest'
import { clock, reconciliationRows, servingRows } from '../src/statements/people.js'

describe('assistant statements', () => {
  it('writes seconds as hours and minutes, nothing below zero', () => {
    expect(clock(5400)).toBe('1小时30分')
    expect(clock('59')).toBe('0小时0分')
    expect(clock(-10)).toBe('0小时0分')
  })

  it('lists the serving assistants in their order, keyed from 1, each table with its time', () => {
    const list = servingRows({
      2: { assistant_user_name: '小兰', total_time: 0, combined_dataJsons: {} },
      1: { assistant_user_name: '小红', total_time: 8400,
        combined_dataJsons: { 2: { poolNumber: '6', time: 4800 }, 1: { poolNumber: 'A1', time: 3600 } } },
    })
    expect(list).toEqual([
      { name: '小红', tables: 'A1 1小时0分、6 1小时20分', total: '2小时20分' },
      { name: '小兰', tables: '', total: '0小时0分' },
    ])
  })

  it('shows the class groups by setting and the unit groups by price', () => {
    const [row] = reconciliationRows({ 0: { assistant_user_name: '小红', price: 1209, info: {
      0: { type: 1, charge_name: '助教按时', price: '60元/小时', duration: 3600, assistant_money: 100 },
      1: { type: 2, uniPirce: 35, number: 2, super_rest_money: 70 },
    } } })
    expect(row).toEqual({ name: '小红', price: '1209.00',
      groups: '助教按时 60元/小时 1小时0分 100.00；单价35.00×2 70.00' })
  })
})
