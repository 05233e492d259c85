import { describe, expect, it } from 'vitest'
import { batchesOfArea, checkTransfer, costRequest, exchangeRow, journalRequest, movementKind, movementRequest,
  saleRow, stockOutRequest, transferListRequest, transferRequest, groupStock, stockLines } from '../src/commodity/stockRoom.js'

describe('stock room requests', () => {
  it('the movement list sends only the filters chosen', () => {
    expect(movementRequest({})).toEqual({ timeType: 9, page: { page: 1, limit: 10 } })
    expect(movementRequest({ period: 1, kind: 4, direction: 0, area: '2', name: " O'Neil ", page: 3 })).toEqual({
      timeType: 1, allot: 4, type: 0, area_id: 2, name: "O'Neil", page: { page: 3, limit: 10 },
    })
    expect(movementRequest({ period: -1, days: ['2026-12-01', new Date(2026, 11, 14)] })).toEqual({
      timeType: -1, startTime: '2026-12-01 00:00:00', endTime: '2026-12-14 23:59:59', page: { page: 1, limit: 10 },
    })
    // Area 0 is the default area, a real choice.
    expect(movementRequest({ area: '0', direction: 1 })).toMatchObject({ area_id: 0, type: 1 })
  })

  it('a movement row says what it was', () => {
    expect([[1, -2], [1, 2], [0, 5], [0, -1]].map(([allot, number]) => movementKind({ allot, number })))
      .toEqual(['调出', '调入', '入库', '出库'])
  })

  it('stock-out, cost and transfer go as whole numbers and cents', () => {
    expect(stockOutRequest({ id: '7' }, 2.9)).toEqual({ id: 7, number: 2 })
    expect(costRequest({ id: 7 }, '2.755')).toEqual({ id: 7, cost_price: 2.76 })
    expect(transferRequest({ commodity: { id: '5', name: '可乐' }, from: '1', to: 2, number: 4, remark: ' 补货 ' }))
      .toEqual({ remark: '补货', commodity: { 0: { id: 5, name: '可乐', befor: 1, after: 2, number: 4 } } })
    expect(checkTransfer({ from: 1, to: null, number: 1 })).toBe('请选择调入区域')
    expect(checkTransfer({ from: 1, to: 1, number: 1 })).toBe('调入区域不能与调出区域相同')
    expect(checkTransfer({ from: 1, to: 0, number: 0 })).toBe('调拨数量必须大于0')
    expect(checkTransfer({ from: 1, to: 0, number: 3 })).toBe('')
  })

  it('lists page and filter as asked', () => {
    expect(transferListRequest({ name: '可', days: ['2026-12-01', '2026-12-02'], page: 2 })).toEqual({
      page: { page: 2, limit: 10 }, sqlStartTime: '2026-12-01', sqlEndTime: '2026-12-02', name: '可',
    })
    expect(journalRequest({ id: '5', area: 'all', kind: 0 })).toEqual({ id: 5, page: { page: 1, limit: 10 } })
    expect(journalRequest({ id: 5, area: '1', kind: 3, limit: 20 })).toEqual({ id: 5, area_id: 1, type: 3,
      page: { page: 1, limit: 20 } })
  })

  it('batches of the area, oldest first; rows as shown', () => {
    const reply = { status: 200, data: { 0: { id: 9, area_id: 1, surplus: 2 }, 1: { id: 3, area_id: 1, surplus: 1 },
      2: { id: 4, area_id: 2, surplus: 5 } } }
    expect(batchesOfArea(reply, '1').map((b) => b.id)).toEqual([3, 9])
    expect(saleRow({ id: 1, commodity_name: '可乐', number: 3, buy_unit_price: 4.5, pay_time: 't',
      order: { trade_no: 'T1', admin_name: '店长' } })).toMatchObject({ amount: '13.50', price: '4.50', tradeNo: 'T1' })
    expect(exchangeRow({ id: 2, type: 2, userMember: { 0: { name: '王' } }, user: {}, subtract_integral: 50 }))
      .toMatchObject({ kind: '商品', member: '王', points: 50 })
  })
})

describe('the stock list, one row per commodity', () => {
  // Cola: batches in areas 3 and 1 (area 3 emptied by a transfer back), its own area 0 empty, area
  // 1 listed twice; crisps: only their own area, never stocked; tea: one area.
  const native = {
    0: { id: 1, name: '可乐', area_id: 3, repertory: 0, unsettledAccount: 0, godownEntryTotal: 0, saleTotal: 0,
      inventoryCost: '10.00' },
    1: { id: 2, name: '茶', area_id: 1, repertory: 5, unsettledAccount: 1, godownEntryTotal: 6, saleTotal: 0,
      inventoryCost: '0.10' },
    2: { id: 1, name: '可乐', area_id: 1, repertory: -1, unsettledAccount: 2, godownEntryTotal: 10, saleTotal: 9,
      inventoryCost: '0.20' },
    3: { id: 1, name: '可乐', area_id: 1, repertory: -1, unsettledAccount: 2, godownEntryTotal: 10, saleTotal: 9,
      inventoryCost: '0.20' },
    4: { id: 1, name: '可乐', area_id: 0, repertory: 0, godownEntryTotal: 0, saleTotal: 0, inventoryCost: '0.00' },
    5: { id: 3, name: '薯片', area_id: 0, repertory: 0, godownEntryTotal: 0, saleTotal: 0, inventoryCost: '0.00' },
  }

  it('sums a commodity held in several areas and lists the areas under it', () => {
    const list = groupStock(native)
    expect(list.map((r) => r.key)).toEqual(['1', '2:1', '3:0'])
    const cola = list[0]
    expect(cola).toMatchObject({ areaRow: false, areaCount: 2, repertory: -1, unsettledAccount: 2,
      godownEntryTotal: 10, saleTotal: 9, inventoryCost: '10.20' })
    expect(cola.areas.map((a) => [a.key, a.areaRow, a.under])).toEqual([['1:3', true, true], ['1:1', true, true]])
    expect(list[1]).toMatchObject({ areaRow: true, area_id: 1, repertory: 5 })
    expect(list[1].areas).toBeUndefined()
    expect(stockLines(list).map((r) => r.key)).toEqual(['1', '1:3', '1:1', '2:1', '3:0'])
    expect(list[2]).toMatchObject({ areaRow: true, area_id: 0 })
    expect(groupStock(undefined)).toEqual([])
  })
})
