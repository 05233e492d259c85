// The card sale, refill and debit lists of the "会员" screen: the request of a page of one list and
// the sums the native side totals over the whole span (every page, not the one shown).
import Decimal from 'decimal.js'
import { num, rows, whole } from './rowset.js'
import { yuan } from './money.js'
import { CARD_KINDS } from './vipCards.js'
import { payName, spanRequest } from './cardDesk.js'
const kindName = (k) => CARD_KINDS[whole(k)] || '会员卡'
const text = (h, value) => h('span', value)

// What a record's payment lines brought in, "微信 100.00，现金 20.00".
export function paymentsText(lines) {
  return rows(lines).map((p) => `${payName(p.pay_type)} ${yuan(p.money)}`).join('，')
}

const refillColumns = [
  { title: '时间', key: 'time', width: 160 },
  { title: '会员', key: 'userName', minWidth: 80 },
  { title: '手机号', key: 'tel', width: 120 },
  { title: '卡名称', key: 'name', minWidth: 100 },
  { title: '类型', width: 80, render: (h, { row }) => text(h, kindName(row.card_type)) },
  { title: '充值', key: 'top_up', width: 90 },
  { title: '赠送', key: 'give', width: 90 },
  { title: '收款', minWidth: 150, render: (h, { row }) => text(h, paymentsText(row.payRecord)) },
  { title: '操作员', key: 'admin', width: 120 },
]

export const LISTS = {
  sales: { label: '办卡记录', op: 'memberCardRefillRecords', cardType: 1, columns: refillColumns },
  refills: { label: '充值记录', op: 'memberCardRefillRecords', cardType: 2, columns: refillColumns },
  returns: {
    label: '扣费记录', op: 'memberCardReturnMemberLists', columns: [
      { title: '时间', key: 'time', width: 160 },
      { title: '会员', width: 90, render: (h, { row }) => text(h, (row.user || {}).name || '') },
      { title: '手机号', width: 120, render: (h, { row }) => text(h, (row.user || {}).tel || '') },
      { title: '类型', width: 80, render: (h, { row }) => text(h, kindName(row.type)) },
      { title: '扣除', key: 'balance', width: 90 },
      { title: '退款', minWidth: 150, render: (h, { row }) => text(h, paymentsText(row.pay).replace(/-/g, '')) },
      { title: '备注', key: 'remark', minWidth: 100 },
    ],
  },
}

// The request of one page of a list.
export function listRequest(list, { span, kind, admin, page, limit }) {
  const request = { ...spanRequest(span), page: { page: whole(page) || 1, limit: whole(limit) } }
  if (whole(kind))
    request.membercardType = whole(kind)
  if (list !== 'returns') {
    request.cardType = LISTS[list].cardType
    if (admin)
      request.name = String(admin)
  }
  return request
}

const amount = (value) => new Decimal(num(value)).toFixed(2)
const count = (value) => String(new Decimal(num(value)).toDecimalPlaces(2).toNumber())

// The sums of a list's reply, labelled; refunds are stored below zero and shown as paid back.
export function listSums(list, reply) {
  if (!reply || reply.status !== 200)
    return []
  if (list === 'returns') {
    return [
      { label: '微信退款', text: amount(-num(reply.wx)) }, { label: '支付宝退款', text: amount(-num(reply.ali)) },
      { label: '现金退款', text: amount(-num(reply.cash)) }, { label: '银联退款', text: amount(-num(reply.unionpay)) },
      { label: '扣除金额', text: amount(reply.balance) }, { label: '扣除次数', text: count(reply.times) },
      { label: '扣除小时', text: count(reply.hour) }, { label: '扣除天数', text: count(reply.day) },
    ]
  }
  return [
    { label: '充值金额', text: amount(reply.top_up) }, { label: '赠送金额', text: amount(reply.give) },
    { label: '合计', text: amount(reply.sum) },
    { label: '次数', text: `${count(reply.times_top_up)}+${count(reply.times_give)}` },
    { label: '小时', text: `${count(reply.hour_top_up)}+${count(reply.hour_give)}` },
    { label: '天数', text: `${count(reply.day_top_up)}+${count(reply.day_give)}` },
  ]
}
