// The handover screen's figures and request, kept apart from the views.
import Decimal from 'decimal.js'
import { num, rows } from '../setup/rowset.js'
import { toMoney, yuan } from '../setup/money.js'
import { HEADLINES } from './ledger.js'

// The open shift's figures the screen shows, by their labels; a headline carries its definition.
export const SHIFT_FIGURES = [
  ['turnover', '营业额', HEADLINES.turnover], ['turnoverProceeds', '营业实收'], ['practical_proceeds', '实收合计'],
  ['memberCardDeduct', '会员卡储值核销'], ['memberCardGiveDeduct', '会员卡赠送核销'],
  ['couponRealCostOfBill', '优惠券抵扣'], ['elseDiscount', '其他优惠'], ['eraseMemberCard', '办卡抹零'],
  ['returnPrice', '退款'], ['prepay', '预付费'], ['balance', '会员卡储值余额'],
]

// Takings by channel: label, amount key, count key.
export const CHANNELS = [
  ['微信', 'wechat', 'wechatTimes'], ['支付宝', 'ali', 'aliTimes'], ['银联', 'unionpay', 'unionpayTimes'],
  ['现金', 'cash', 'cashTimes'], ['聚合', 'polymerization', 'polymerizationTimes'],
  ['聚合固码', 'polymerizationImmobilization', 'polymerizationImmobilizationTimes'],
  ['合计', 'turnoverProceeds', 'totalTimes'],
]

// The money in the till: the shift's cash and what the previous shift left in it.
export function tillCash(report) {
  const before = rows(report && report.before)[0] || {}
  return toMoney(new Decimal(toMoney(report && report.cash)).plus(toMoney(before.be_extant_money)))
}

// What stays in the till once `handIn` is handed in; never below nothing.
export function leftInTill(report, handIn) {
  const left = new Decimal(tillCash(report)).minus(toMoney(handIn))
  return toMoney(left.isNegative() ? 0 : left)
}

// The handover request. The takings are the shift's own: the native side reads them again.
export function handoverRequest(report, { current, accept, handIn, remark, print, printCommodity }) {
  return {
    current: current || '',
    accept: accept || '',
    start_time: (report && report.start_time) || '',
    end_time: '',
    practical_proceeds: toMoney(report && report.practical_proceeds),
    discounts_total: toMoney(report && report.discounts_total),
    hand_in_money: toMoney(handIn),
    be_extant_money: leftInTill(report, handIn),
    remark: remark || '',
    print: print ? 1 : 0,
    print_commodity: printCommodity ? 1 : 0,
  }
}

// The channel table's rows.
export function channelRows(report) {
  return CHANNELS.map(([label, amount, times]) => ({
    label, amount: (report && report[amount]) || '0.00', times: num(report && report[times]),
  }))
}

// A past handover as its list and detail show it: the money it took, handed in and left in two
// decimals, as every amount on the screen.
export function pastHandover(row) {
  const shown = { ...(row || {}) }
  for (const key of ['practical_proceeds', 'hand_in_money', 'be_extant_money'])
    shown[key] = yuan(shown[key])
  // The shift's figures it kept, each an amount (the stored balance came as "33").
  for (const [key] of SHIFT_FIGURES)
    if (shown[key] !== undefined && shown[key] !== null && shown[key] !== '')
      shown[key] = yuan(shown[key])
  return shown
}
