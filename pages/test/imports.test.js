import { describe, expect, it } from 'vitest'
import { importCounts, importMoved, importOutcome, importPercent } from '../src/imports/progress.js'

describe('import progress', () => {
  const push = (state, read, checked, written, total, operation = 'importData') =>
    ({ operation, state, read, checked, written, total })

  it('follows its own import only', () => {
    const reading = importMoved(null, push('reading', 500, 0, 0, 500), 'importData')
    expect(importCounts(reading)).toBe('已读取 500 行')
    expect(importMoved(reading, push('writing', 9, 9, 9, 9, 'importCommodity'), 'importData')).toBe(reading)
  })

  it.each([
    ['reading', 100, 0, 0, 5, '已读取 100 行'],
    ['checking', 100, 50, 0, 12, '检查 50 / 100'],
    ['writing', 100, 100, 25, 40, '写入 25 / 100'],
    ['writing', 100, 100, 100, 100, '写入 100 / 100'],
    ['done', 100, 100, 100, 100, '共 100 行'],
  ])('%s %i/%i/%i', (state, total, checked, written, percent, text) => {
    const current = importMoved(null, push(state, total, checked, written, total), 'importData')
    expect(importPercent(current)).toBe(percent)
    expect(importCounts(current)).toBe(text)
  })

  it('lists the row messages in order', () => {
    const data = {}
    for (let i = 0; i < 12; ++i)
      data[String(i)] = `第${i + 3}行会员等级错误`
    const outcome = importOutcome({ status: 400, message: 'execel文件中数据错误', data })
    expect(outcome.ok).toBe(false)
    expect(outcome.rows[2]).toBe('第5行会员等级错误')
    expect(outcome.rows[11]).toBe('第14行会员等级错误')
    expect(importOutcome({ status: 200, message: '导入成功' })).toEqual({ ok: true, message: '导入成功', rows: [] })
  })
})
