import { describe, expect, it } from 'vitest'
import { deviceRequestRows } from '../src/orders/deviceRequests.js'

describe('device requests', () => {
  it('shows the table, the goods asked for and the state', () => {
    const list = deviceRequestRows({
      status: 200,
      data: {
        0: {
          id: 3, status: 0, pool: '3号', poolType: '中式', typeString: '商品', statusString: '已申请', remark: '冰的',
          create_time: '2026-12-14 20:00:00',
          data: { billing_record_id: 40, data: { 0: { commodity_name: '可乐', number: 2 }, 1: { commodity_name: '薯片', number: 1 } } },
        },
        1: { id: 1, status: 1, pool: 'VIP', typeString: '呼叫服务员', statusString: '已通过', data: {} },
      },
    })
    expect(list[0]).toMatchObject({ id: 3, table: '中式 3号', detail: '可乐x2，薯片x1', typeText: '商品', statusText: '已申请' })
    expect(list[1]).toMatchObject({ id: 1, status: 1, table: 'VIP', detail: '' })
    expect(deviceRequestRows({ status: 400 })).toEqual([])
  })
})
