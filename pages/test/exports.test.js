import { describe, expect, it } from 'vitest'
import { exportMoved, exportPercent, exportStarted } from '../src/statements/exports.js'

describe('report exports', () => {
  it('follows one file from the reply through its pushes to the outcome', () => {
    let s = exportStarted({ status: 200, message: '正在导出:/home/收银/销售.xlsx' })
    expect(s).toMatchObject({ path: '/home/收银/销售.xlsx', state: 'writing' })
    s = exportMoved(s, { filePath: '/home/收银/其他.xlsx', state: 'saved', written: 9, total: 9 })
    expect(s.state).toBe('writing')
    s = exportMoved(s, { filePath: '/home/收银/销售.xlsx', state: 'writing', written: 250, total: 1000 })
    expect(exportPercent(s)).toBe(25)
    s = exportMoved(s, { filePath: '/home/收银/销售.xlsx', state: 'saved', written: 1000, total: 1000,
      message: '导出成功:/home/收银/销售.xlsx' })
    expect(s).toMatchObject({ state: 'saved', message: '导出成功:/home/收银/销售.xlsx' })
    expect(exportPercent(s)).toBe(100)
  })

  it('leaves nothing for a cancelled dialog and shows a refused report as failed', () => {
    expect(exportStarted({ status: 200, message: '取消导出' })).toBeNull()
    expect(exportStarted({ status: 400, message: '导出失败:时间格式错误' })).toMatchObject(
      { state: 'failed', message: '导出失败:时间格式错误' })
    expect(exportPercent(exportStarted({ status: 200, message: '正在导出:/a.xlsx' }))).toBe(0)
  })
})
