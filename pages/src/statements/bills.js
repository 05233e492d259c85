// The bill statements' requests and the shapes their screen draws (set meals, coupons, amounts taken
// off by hand, table figures, service charges, temporary lights), kept apart from the view.
import { num, rows, whole } from '../setup/rowset.js'

const PAY_NAMES = ['未知', '微信', '支付宝', '现金', '银联', '聚合', '聚合固码']

function money(value) {
  return num(value).toFixed(2)
}

// A set-meal order's bill as lines of text under their headings, for the row opened in the journal:
// tables, goods, coupons, assistants, leases, payments, customer, member and card uses. Headings without
// anything are left out.
export function setMealDetail(order = {}) {
  const lines = [
    ['球桌', rows(order.poolTable).map((t) => (t.alias ? `${t.poolTableNumber}（${t.alias}）` : `${t.poolTableNumber}`))],
    ['商品', rows(order.commodity).map((c) => `${c.commodity_name} ×${num(c.number)} ${money(c.total_price)}`)],
    ['优惠券', rows(order.billingCouponRecord).map((c) => `${c.name} ×${num(c.page)} 抵扣${money(c.realCostOfBill)}`)],
    ['助教', rows(order.assistantRecord).map((a) => `${a.assistant_user_name} ${money(a.assistant_money)}`)],
    ['租赁', rows(order.leaseRecord).map((a) => `${a.assistant_user_name} ${money(a.assistant_money)}`)],
    ['支付', rows(order.payRecord).map((p) => `${p.name || PAY_NAMES[whole(p.pay_type)] || '未知'} ${money(p.money)}`)],
    ['顾客', rows(order.user).map((u) => u.name)],
    ['会员', rows(order.member).map((m) => [m.name, m.levelName || m.typeName].filter(Boolean).join(' '))],
    ['会员卡', rows(order.memberCardUseRecord).map((u) => `扣 ${money(u.value)}`)],
  ]
  return lines.filter(([, texts]) => texts.length).map(([title, texts]) => ({ title, text: texts.join('、') }))
}

// The coupon journal's channel choice: 'all' asks every channel, 0 the venue's own coupons, any other
// value one ticket kind.
export function couponRequest({ channel = 'all', timeType = 0, page = 1, limit = 10 } = {}) {
  const request = { page: { page, limit }, timeType: whole(timeType) }
  if (channel !== 'all' && channel !== '' && channel !== null)
    request.ticket_id = [whole(channel)]
  return request
}

// The kinds of order the erase statement lists, each under the name the cashier knows it by; type 6
// carries the venue's own name for super-assistant bills.
export function eraseKinds(assistantLabel) {
  return [[1, '桌台费订单'], [2, '商品订单'], [6, `${assistantLabel}订单`]]
}

// The operators to choose from: each name once, blanks left out, after "全部" (an empty name).
export function operatorChoices(data) {
  const names = []
  for (const name of rows(data)) {
    const text = String(name ?? '').trim()
    if (text && !names.includes(text))
      names.push(text)
  }
  return [['', '全部'], ...names.map((n) => [n, n])]
}

// The table figures cover whole days: from the first day's start to the last day's end, as the
// session start times are written. "type" is the table's number or the table type (0: all).
export function tableFigureRequest(startDay, endDay, type = 0) {
  return { startTime: `${String(startDay).trim()} 00:00:00`, endTime: `${String(endDay).trim()} 23:59:59`,
    type: whole(type) }
}

// A table as the bill lists show it: its number, with its alias when it shows one.
export function tableName(number, alias, shown = 1) {
  return alias && num(shown) ? `${number}（${alias}）` : String(number ?? '')
}

// Seconds as "h小时m分s秒".
export function duration(seconds) {
  const s = Math.max(0, Math.trunc(num(seconds)))
  return `${Math.floor(s / 3600)}小时${Math.floor((s % 3600) / 60)}分${s % 60}秒`
}
