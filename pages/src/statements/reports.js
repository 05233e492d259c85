// The report screens' requests and the figures they show, kept apart from the views.
import Decimal from 'decimal.js'
import { num, rows } from '../setup/rowset.js'
import { shownAmount } from '../setup/money.js'
import { HEADLINES } from './ledger.js'

// The periods of the business statement, as the native side numbers them; 0 is a picked range.
export const PERIODS = [
  { type: 1, label: '今天' }, { type: 2, label: '昨天' }, { type: 3, label: '本周' }, { type: 4, label: '上周' },
  { type: 5, label: '本月' }, { type: 6, label: '上月' }, { type: 7, label: '今年' }, { type: 8, label: '去年' },
  { type: 0, label: '自定义' },
]

const DAY = /^\d{4}-\d{2}-\d{2}$/

// The screen's request: the period, the days of a picked range, three rows per ranking. A range
// whose days are not both "yyyy-MM-dd" (or run backwards) is not asked: the reason is given.
export function businessRequest(type, startDay = '', endDay = '') {
  if (type !== 0)
    return { request: { type, startTime: '', endTime: '', number: 3 } }
  const start = String(startDay).trim()
  const end = String(endDay).trim()
  if (!DAY.test(start) || !DAY.test(end))
    return { problem: '请输入开始和结束日期（如 2024-05-01）' }
  if (start > end)
    return { problem: '开始日期不能晚于结束日期' }
  return { request: { type: 0, startTime: start, endTime: end, number: 3 } }
}

// The overview's figures the statement shows, by their labels; a headline carries its definition.
export const OVERVIEW_FIGURES = [
  ['total', '名义营业收入', HEADLINES.total], ['earning', '实际营业收入'], ['profit', '总利润'], ['paySite', '台费实收'],
  ['payComm', '商品实收'], ['payAssistant', '助教实收'], ['cardPrice', '会员卡开卡'],
  ['memberCardRenewPay', '会员卡续费'], ['memberReturn', '会员卡退费'], ['eraseMemberCard', '办卡抹零'],
  ['online', '优惠券收入'],
  ['storedPoolGive', '会员卡赠送核销'], ['settleCount', '结账数'], ['openPool', '开台数'],
]

export const INDICATORS = [
  ['perCustomerTransaction', '客单价'], ['averageSettleCount', '人均结账数'], ['averageHour', '平均时长（小时）'],
  ['rockover', '翻台率（%）'], ['commodityGrossMargin', '商品毛利率（%）'], ['forSale', '在售商品总额'],
]

// The trend's series, by the points' keys.
export const TREND_SERIES = [
  ['poolTable', '台费'], ['commodity', '商品费'], ['cardPrice', '开卡'], ['memberCardRenewPay', '续卡'],
  ['assistantRecord', '助教费'], ['serve', '服务费'],
]

// The trend's points, oldest first.
export function trendPoints(brokenLine) {
  return rows(brokenLine).reverse()
}

// Hours of play from seconds, two decimals rounded half up as money is (630 s is 0.18 h): a float's
// own toFixed would round 0.175 down.
export function hours(seconds) {
  return shownAmount(new Decimal(num(seconds)).div(3600), 2)
}

// The home overview's figures, by their labels.
export const SURVEY_FIGURES = [
  ['price', '今日收入（元）'], ['newUser', '今日新增会员'], ['newMember', '今日新增会员卡'],
  ['userNumber', '会员总数'], ['memberNumber', '总会员卡'], ['aggregate', '充值总金额'],
  ['memberDepositAmount', '会员卡总金额'], ['balance', '剩余金额'], ['consume', '消费金额'],
  ['depositCard', '储值卡剩余'], ['tableCrad', '台费卡剩余'],
]
