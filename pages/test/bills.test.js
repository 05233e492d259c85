import { afterEach, describe, expect, it, vi } from 'vitest'
import { Message } from 'view-ui-plus'
import { setBridge } from '../src/bridge/index.js'
import { askStatement, replySpan } from '../src/statements/ask.js'
import {
  couponRequest, duration, eraseKinds, operatorChoices, setMealDetail, tableFigureRequest, tableName,
} from '../src/statements/bills.js'

vi.mock('view-ui-plus', () => ({ Message: { warning: vi.fn(), error: vi.fn() } }))

describe('bill statements', () => {
  it('opens a set meal bill as lines under their headings, empty headings left out', () => {
    const lines = setMealDetail({
      poolTable: { 0: { poolTableNumber: 3, alias: '' }, 1: { poolTableNumber: 5, alias: 'VIP' } },
      commodity: { 0: { commodity_name: '可乐', number: 2, total_price: 10 } },
      billingCouponRecord: {},
      assistantRecord: { 0: { assistant_user_name: '小红', assistant_money: 88.5 } },
      payRecord: { 0: { name: '微信', pay_type: 1, money: 100 }, 1: { pay_type: 9, money: 8.5 } },
      user: { 0: { name: '李四' } },
      member: { 0: { name: '金卡', levelName: '黄金' } },
      memberCardUseRecord: { 0: { value: 20 } },
      message: '查询成功',
    })
    expect(lines).toEqual([
      { title: '球桌', text: '3、5（VIP）' },
      { title: '商品', text: '可乐 ×2 10.00' },
      { title: '助教', text: '小红 88.50' },
      { title: '支付', text: '微信 100.00、未知 8.50' },
      { title: '顾客', text: '李四' },
      { title: '会员', text: '金卡 黄金' },
      { title: '会员卡', text: '扣 20.00' },
    ])
    expect(setMealDetail({})).toEqual([])
  })

  it.each([
    ['all', undefined],
    [0, [0]],
    ['7', [7]],
  ])('asks the coupons of channel %s', (channel, tickets) => {
    const request = couponRequest({ channel, timeType: '1', page: 2, limit: 10 })
    expect(request.ticket_id).toEqual(tickets)
    expect(request.page).toEqual({ page: 2, limit: 10 })
    expect(request.timeType).toBe(1)
  })

  it('names the erased order kinds, the assistant bills after the venue', () => {
    expect(eraseKinds('陪练')).toEqual([[1, '桌台费订单'], [2, '商品订单'], [6, '陪练订单']])
  })

  it('offers every operator once after "全部", blanks left out', () => {
    expect(operatorChoices({ 1: '张三', 2: '', 3: '李四', 4: '张三', 5: null, message: '查询成功' }))
      .toEqual([['', '全部'], ['张三', '张三'], ['李四', '李四']])
    expect(operatorChoices(undefined)).toEqual([['', '全部']])
  })

  it('counts table figures over whole days, the table as a whole number', () => {
    expect(tableFigureRequest(' 2026-11-20', '2026-11-21 ', '12'))
      .toEqual({ startTime: '2026-11-20 00:00:00', endTime: '2026-11-21 23:59:59', type: 12 })
  })

  it('shows a table with its alias only when it shows one, and seconds as a duration', () => {
    expect(tableName(3, 'VIP', 1)).toBe('3（VIP）')
    expect(tableName(3, 'VIP', 0)).toBe('3')
    expect(tableName(3, '')).toBe('3')
    expect(duration(3725)).toBe('1小时2分5秒')
    expect(duration(-3)).toBe('0小时0分0秒')
  })
})

describe('asking a statement for the screen\'s period', () => {
  afterEach(() => {
    setBridge(null)
    vi.clearAllMocks()
  })

  it('sends the period with the screen\'s keys, then the further arguments; a failure gives null', async () => {
    const sent = []
    setBridge({ call: (name, value) => { sent.push([name, value]); return Promise.resolve(replies.shift()) } })
    const replies = [{ status: 200, sqlStartTime: 'a', sqlEndTime: 'b' }, { status: 400, message: '查询失败' }]
    const picked = { type: 0, startDay: '2026-09-20', endDay: '2026-09-21' }
    const reply = await askStatement('statementCouponStatements', picked, { timeType: 1 }, [0])
    expect(replySpan(reply)).toBe('a ~ b')
    expect(await askStatement('statementEraseBusiness', { type: 1 })).toBeNull()
    expect(sent).toEqual([
      ['statementCouponStatements', [{ type: 0, startTime: '2026-09-20', endTime: '2026-09-21', timeType: 1 }, 0]],
      ['statementEraseBusiness', { type: 1, startTime: '', endTime: '' }],
    ])
    expect(Message.error).toHaveBeenCalledWith('查询失败')
  })

  it('does not ask for a picked range that runs backwards', async () => {
    const sent = []
    setBridge({ call: (name) => { sent.push(name); return Promise.resolve({ status: 200 }) } })
    expect(await askStatement('statementSetMeals', { type: 0, startDay: '2026-09-21', endDay: '2026-09-20' })).toBeNull()
    expect(sent).toEqual([])
    expect(Message.warning).toHaveBeenCalledWith('开始日期不能晚于结束日期')
  })
})
