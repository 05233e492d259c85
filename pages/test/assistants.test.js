import { describe, expect, it, vi } from 'vitest'
import { assistantFormFromRow, buildAssistantUpdate, buildTransferRequest, checkTransferForm, dueTime, newTransferForm }
  from '../src/setup/assistants.js'
import { heardVenueTime } from '../src/trade/venueClock.js'

describe('assistant changes', () => {
  const listed = { id: 7, type: 0, name: '小美', tel: '13800000001', assistant_level_id: 1, status: 2, group_id: 0,
    worker_id: 0, award_type: 0, award_value: 0, award_total: 0, intro1: '', intro2: '', show_head_in_screen: 1,
    head_pic: '/system_photo/assistant_head/IMG_1.png', ossPath: 'https://x/12/assistant_head/IMG_1.png',
    video_path: '/system_photo/assistant_video/VIDEO_1.mp4,/system_photo/assistant_video/VIDEO_2.mp4' }

  // The stored photo or videos sent back would be stored again and the old copies deleted; a
  // status sent back would end the assistant's timed leave.
  it('an edit of the name alone sends no photo, no videos and no status', () => {
    const form = assistantFormFromRow(listed)
    form.name = '小美美'
    const request = buildAssistantUpdate(form)
    expect(request).not.toHaveProperty('head_pic')
    expect(request).not.toHaveProperty('video_path')
    expect(request).not.toHaveProperty('status')
    expect(request).toMatchObject({ id: 7, name: '小美美', group_id: 0, worker_id: 0 })
  })

  it('sends a picked photo, a removed one as empty, and the videos that stay by their stored paths', () => {
    const form = assistantFormFromRow(listed)
    form.head_pic = '/home/cashier/Desktop/new.png'
    form.videos.splice(0, 1)
    form.videos.push('/home/cashier/Desktop/clip.mp4')
    form.status = 0
    form.group_id = 3
    expect(buildAssistantUpdate(form, [{ id: 3, worker_id: 5 }])).toMatchObject({
      head_pic: '/home/cashier/Desktop/new.png',
      video_path: ['/system_photo/assistant_video/VIDEO_2.mp4', '/home/cashier/Desktop/clip.mp4'],
      status: 0, group_id: 3, worker_id: 5,
    })
    const cleared = assistantFormFromRow(listed)
    cleared.headCleared = true
    expect(buildAssistantUpdate(cleared).head_pic).toBe('')
  })
})

describe('scheduled level changes', () => {
  it.each([
    ['2030-01-01 08:30', '2030-01-01 08:30:00'],
    ['2030-01-01 08:30:15', '2030-01-01 08:30:15'],
    ['2030-01-01', ''],
    ['', ''],
  ])('due time %s', (text, stored) => {
    expect(dueTime(text)).toBe(stored)
  })

  const now = new Date(2030, 0, 1, 8, 0, 0)
  it.each([
    [{ now_level_id: 0, time: '2030-01-02 08:00' }, '请选择调整后的等级'],
    [{ now_level_id: 1, time: '2030-01-02 08:00' }, '调整后的等级与当前等级相同'],
    [{ now_level_id: 2, time: '' }, '请选择执行时间'],
    [{ now_level_id: 2, time: '2030-01-01 07:59' }, '执行时间须晚于当前时间'],
    [{ now_level_id: 2, time: '2030-01-01 08:01' }, ''],
  ])('form %o: %s', (change, problem) => {
    const form = { ...newTransferForm({ id: 7, name: '小美', assistant_level_id: 1, transfer_id: 0 }), ...change }
    expect(checkTransferForm(form, now)).toBe(problem)
  })

  // This PC's clock runs an hour behind the venue's: a time between the two has passed already.
  it('is later than the venue\'s time, not this PC\'s', () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2030, 0, 1, 7, 0, 0))
    heardVenueTime('2030-01-01 08:00:00')
    const form = { ...newTransferForm({ id: 7, name: '小美', assistant_level_id: 1, transfer_id: 0 }), now_level_id: 2 }
    expect(checkTransferForm({ ...form, time: '2030-01-01 07:30' })).toBe('执行时间须晚于当前时间')
    expect(checkTransferForm({ ...form, time: '2030-01-01 08:01' })).toBe('')
    vi.useRealTimers()
  })

  it('schedules for the assistant, and changes a pending change by its id', () => {
    const fresh = { ...newTransferForm({ id: 7, assistant_level_id: 1, transfer_id: 0 }), now_level_id: 2,
      time: '2030-01-01 08:30' }
    expect(buildTransferRequest(fresh)).toEqual({ assistant_id: 7, now_level_id: 2, time: '2030-01-01 08:30:00' })
    const pending = newTransferForm({ id: 7, assistant_level_id: 1, transfer_id: 4, now_level_id: 2,
      transferTime: '2030-01-01 08:30:00' })
    expect(pending.time).toBe('2030-01-01 08:30')
    expect(buildTransferRequest({ ...pending, time: '2030-01-02 09:00' }))
      .toEqual({ transfer_id: 4, now_level_id: 2, time: '2030-01-02 09:00:00' })
  })
})
