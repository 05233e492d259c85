import { describe, expect, it } from 'vitest'
import { canApply, configRows, payCodeUrl, stateLabel } from '../src/setup/onlinePay.js'
import { offeredPayTypes, scanAmount } from '../src/trade/checkout.js'
import { markOnline, scanCollector, scanOutcome, scanRequest, withPaidLines } from '../src/trade/scanPay.js'

describe('online payment at the counter', () => {
  it.each([
    [1, ['现金', '微信', '支付宝', '银联', '聚合固码']],
    [2, ['现金', '聚合固码']],
    [3, ['聚合固码', '现金']],
    [undefined, ['现金', '微信', '支付宝', '银联', '聚合固码']],
  ])('pay type %s offers %j', (kind, labels) => {
    expect(offeredPayTypes(kind).map((t) => t.label)).toEqual(labels)
  })

  it('offers the payment code only where the screen scans it', () => {
    expect(offeredPayTypes(2, true).map((t) => t.label)).toEqual(['聚合支付', '现金', '聚合固码'])
    expect(offeredPayTypes(3, true).map((t) => t.label)).toEqual(['聚合固码', '现金'])
    expect(offeredPayTypes(1, true).map((t) => t.value)).not.toContain(5)
    expect(scanAmount([{ type: 5, money: '12345.6' }, { type: 3, money: 10 }, { type: 5, money: 0.07 }])).toBe(12345.67)
  })

  it('takes a scanned code on Enter and follows the transaction to paid or failed', () => {
    const collect = scanCollector()
    expect(['1', '3', '4', 'Shift', '5'].map(collect)).toEqual([null, null, null, null, null])
    expect(collect('Enter')).toBe('1345')
    expect(['7', 'Enter'].map(collect)).toEqual([null, null])
    expect([{ status: 200, data: { status: 8 } }, { status: 200, data: { status: 9 } },
      { status: 200, data: { status: 1 } }, { status: 400 }, undefined,
      { status: 200, data: { status: 8, unbooked: 1 } }].map(scanOutcome))
      .toEqual(['paid', 'failed', 'waiting', 'waiting', 'waiting', 'unbooked'])
  })

  it('sends the order, the amount, the code and the completing request; a prepayment as one', () => {
    const data = { id: 1, pay: { 0: { type: 5, money: 30 } } }
    expect(scanRequest({ ordersId: '400', orderType: 1, amount: '30.5', code: '134', data })).toEqual({
      orders_id: 400, platform: 'huifu', order_type: 1, amount: 30.5, auth_code: '134', desc: '', data,
    })
    expect(scanRequest({ ordersId: 400, orderType: 1, amount: 5, code: '134', billingId: 40 }))
      .toMatchObject({ ready_pay: 1, billing_id: 40, data: {} })
    expect(markOnline({ 0: { type: 3, money: 5, is_online_pay: 0 }, 1: { type: 5, money: 30, is_online_pay: 0 } }, 77))
      .toEqual({ 0: { type: 3, money: 5, is_online_pay: 0 }, 1: { type: 5, money: 30, is_online_pay: 1, online_id: 77 } })
  })

  it('closes a charged bill again with the lines charged and the money added since', () => {
    const paid = { 0: { type: 5, money: 60, is_online_pay: 1, online_id: 77 } }
    const now = { id: 1, credit: 0, pay: { 0: { type: 5, money: 65, is_online_pay: 0 }, 1: { type: 3, money: 5, is_online_pay: 0 } } }
    expect(withPaidLines(now, paid)).toEqual({
      id: 1, credit: 0, pay: { 0: { type: 3, money: 5, is_online_pay: 0 }, 1: paid[0] },
    })
    expect(withPaidLines({ id: 1 }, paid).pay).toEqual({ 0: paid[0] })
  })

  it('names the service states and offers applying before and after a refusal only', () => {
    expect([1, 2, 8, 9, '8', undefined].map(stateLabel)).toEqual(['未申请', '待审核', '已通过', '已拒绝', '已通过', '未申请'])
    expect([1, 2, 8, 9, undefined].map(canApply)).toEqual([true, false, false, true, true])
  })

  it('shows the picture from its file, reloaded after a redraw', () => {
    expect(payCodeUrl('/opt/tav/pay_code/pay_code.png', 5)).toBe('file:///opt/tav/pay_code/pay_code.png?t=5')
    expect(payCodeUrl('/opt/台球/pay_code.png')).toBe('file:///opt/%E5%8F%B0%E7%90%83/pay_code.png')
    expect(payCodeUrl('')).toBe('')
  })

  it('lists the configuration with the code content first', () => {
    expect(configRows({ merchant: '测试', pay_qr_raw: 'https://q/1', extra: { a: 1 } })).toEqual([
      { key: 'pay_qr_raw', value: 'https://q/1' }, { key: 'extra', value: '{"a":1}' }, { key: 'merchant', value: '测试' },
    ])
    expect(configRows(null)).toEqual([])
  })
})
