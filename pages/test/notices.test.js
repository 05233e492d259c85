import { describe, expect, it } from 'vitest'
import { loadNotices, loadReleaseNote, networkProblem, nextBanner, noticeItems, releaseNote, unseenPopups } from '../src/statements/notices.js'

describe('the cloud service notices', () => {
  it('a release note is read from its reply, and absent when the cloud has none or failed', () => {
    expect(releaseNote({ status: 200, data: { version: 169003, title: ' 新版本 ', content: '修复\n打印', create_time: '2026-12-10' } }))
      .toEqual({ version: '169003', title: '新版本', content: '修复\n打印', time: '2026-12-10' })
    expect(releaseNote({ status: 200, data: { version: '169003' } }).title).toBe('版本 169003')
    for (const reply of [{ status: 200, data: {} }, { status: 200, data: [] }, { status: 500, msg: 'Failed to fetch' },
      { status: 400, data: { version: '1' } }, null])
      expect(releaseNote(reply)).toBeNull()
  })

  it('notices come as a list or a single one; those without text are left out', () => {
    expect(noticeItems({ status: 200, data: [{ id: 1, title: 'a', content: 'b' }, { id: 2, title: ' ', content: null }, 'x'] }))
      .toEqual([{ id: '1', title: 'a', content: 'b' }])
    expect(noticeItems({ status: 200, data: { id: 3, content: '<b>c</b>' } })).toEqual([{ id: '3', title: '', content: '<b>c</b>' }])
    expect(noticeItems({ status: 200, data: {} })).toEqual([])
    expect(noticeItems({ status: 500, msg: 'aborted' })).toEqual([])
  })

  it('asks the pop-up notice as type 1 and the banner as type 2 at the base address; nothing without one', async () => {
    const asked = []
    const get = async (url, params) => {
      asked.push([url, params])
      return { status: 200, data: params && params.type === 1 ? { id: 9, title: '通知' } : [{ id: 1, content: '横幅' }] }
    }
    expect(await loadNotices('http://cloud/', get)).toEqual({
      popups: [{ id: '9', title: '通知', content: '' }], banner: [{ id: '1', title: '', content: '横幅' }], problem: '',
    })
    expect(asked).toEqual([['http://cloud/api/get_active_window', { type: 1 }], ['http://cloud/api/get_active_window', { type: 2 }]])
    expect(await loadReleaseNote('', get)).toEqual({ note: null, problem: '' })
    expect(await loadNotices('', get)).toEqual({ popups: [], banner: [], problem: '' })
    expect(asked.length).toBe(2)
  })

  it('a network error is told when its text is worth showing, a refusal of the cloud is not', async () => {
    const down = async () => ({ status: 500, msg: 'Failed to fetch' })
    expect(await loadReleaseNote('http://cloud/', down)).toEqual({ note: null, problem: 'Failed to fetch' })
    expect((await loadNotices('http://cloud/', down)).problem).toBe('Failed to fetch')
    expect(networkProblem({ status: 500, msg: 'signal is aborted without reason' }, { status: 500, msg: 'TypeError: x' })).toBe('')
    expect(networkProblem({ status: 400, msg: '类型错误' }, { status: 200, data: [] })).toBe('')
  })

  it('a pop-up notice shows once; the banner wraps around', () => {
    const shown = new Set()
    const a = { id: '1', title: 'a', content: '' }
    const b = { id: '', title: 'b', content: 'c' }
    expect(unseenPopups([a, b], shown)).toEqual([a, b])
    expect(unseenPopups([a, { ...b }, { id: '2', title: 'd', content: '' }], shown).map((n) => n.title)).toEqual(['d'])
    expect([0, 1, 2].map((i) => nextBanner(i, 3))).toEqual([1, 2, 0])
    expect(nextBanner(0, 0)).toBe(0)
  })
})
