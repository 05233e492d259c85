import { afterEach, describe, expect, it } from 'vitest'
import { setBridge } from '../src/bridge/index.js'
import { canChangePayType, changePayType, isTemporary, keepAsParked, updateRemark } from '../src/orders/orderEdits.js'

describe('order edits', () => {
  afterEach(() => setBridge(null))

  it.each([
    [{ id: 7, online: 0 }, true],
    [{ id: '7', online: '0' }, true],
    [{ id: 7, online: 1 }, false],
    [{ id: 7, online: 0, payType: 5 }, false],
    [{ id: 0, online: 0 }, false],
    [null, false],
  ])('offers a pay type change for counter payments only: %o', (payment, offered) => {
    expect(canChangePayType(payment)).toBe(offered)
  })

  it.each([
    [{ is_temporary: 1, status: 0 }, true],
    [{ is_temporary: '1', status: '0' }, true],
    [{ is_temporary: 1, status: 1 }, false],
    [{ is_temporary: 0, status: 0 }, false],
    [null, false],
  ])('keeps only unpaid temporary orders: %o', (order, offered) => {
    expect(isTemporary(order)).toBe(offered)
  })

  it('sends each edit with only the column it changes', async () => {
    const sent = []
    setBridge({ call: (name, value) => { sent.push([name, value]); return Promise.resolve({ status: 200 }) } })
    await updateRemark('2', '  补记 O\'Brien ')
    await changePayType(7, '3')
    await keepAsParked('12')
    expect(sent).toEqual([
      ['ordersUpdateOrders', { id: 2, remark: '补记 O\'Brien' }],
      ['ordersUpdatePayRecords', { id: 7, pay_type: 3 }],
      ['ordersTemporaryOrderPendings', { id: 12 }],
    ])
  })
})
