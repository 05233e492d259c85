import { describe, expect, it } from 'vitest'
import { canApply, configRows, payCodeUrl, stateLabel } from '../src/setup/onlinePay.js'
import { offeredPayTypes } from '../src/trade/checkout.js'

describe('online payment at the counter', () => {
  it.each([
    [1, ['现金', '微信', '支付宝', '银联']],
    [2, ['现金']],
    [3, ['聚合码', '现金']],
    [undefined, ['现金', '微信', '支付宝', '银联']],
  ])('pay type %s offers %j', (kind, labels) => {
    expect(offeredPayTypes(kind).map((t) => t.label)).toEqual(labels)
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
