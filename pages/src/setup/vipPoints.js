// The points tab of the "会员" screen: rates, exchanges, gifts and reports. The native side works
// out the points an exchange costs and refuses what the card or the stock cannot give; the page
// shows the same figure first so that the cashier confirms what will be taken.
import { whole } from './rowset.js'

// The rate columns of the points setting, with what each one means.
export const RATES = [
  ['top_up', '会员充值', '元赠送1点积分'],
  ['table_billing', '桌台消费', '元赠送1点积分'],
  ['commodity', '商品消费', '元赠送1点积分'],
  ['serve', '服务费消费', '元赠送1点积分'],
  ['play_with', '陪打消费', '元赠送1点积分'],
  ['rent_out', '出租消费', '元赠送1点积分'],
  ['exchange', '兑换1元所需', '积分'],
]

export const EXCHANGE_KINDS = { 1: '余额', 2: '商品', 3: '自由兑换' }

// The setting row as the form holds it: every rate a whole number.
export function rateForm(row) {
  const form = { id: whole(row && row.id) }
  for (const [key] of RATES)
    form[key] = whole(row && row[key])
  return form
}

export function newExchangeForm() {
  return { type: 1, price: 0, goods: '', number: 1, name: '', integral: 0 }
}

// The points an exchange costs: yuan × the rate, units × the goods' points, or what was typed
// for a named item. 0 when it cannot be exchanged.
export function exchangeCost(form, rate, goods) {
  switch (form.type) {
  case 1:
    return rate > 0 ? whole(form.price) * rate : 0
  case 2:
    return goods ? whole(form.number) * whole(goods.exchange_integral) : 0
  default:
    return whole(form.integral)
  }
}

// Why an exchange cannot be sent, or '' when it can.
export function exchangeProblem(form, rate, goods, held) {
  if (form.type === 1 && rate <= 0)
    return '未设置兑换比例，不能兑换余额'
  if (form.type === 1 && whole(form.price) < 1)
    return '请输入兑换金额'
  if (form.type === 2 && !goods)
    return '请选择兑换商品'
  if (form.type === 2 && whole(form.number) < 1)
    return '请输入兑换数量'
  if (form.type === 3 && !String(form.name).trim())
    return '请输入兑换物品名称'
  const cost = exchangeCost(form, rate, goods)
  if (cost < 1)
    return '请输入兑换积分'
  if (cost > held)
    return '会员卡积分不足'
  return ''
}

// The request of an exchange for card `memberId`.
export function exchangeRequest(form, rate, goods, memberId) {
  const request = { type: form.type, member_id: whole(memberId), integral: exchangeCost(form, rate, goods) }
  if (form.type === 1)
    request.price = whole(form.price)
  if (form.type === 2)
    Object.assign(request, { commodity_id: whole(goods.id), area_id: whole(goods.area_id), number: whole(form.number),
      name: goods.name })
  if (form.type === 3)
    Object.assign(request, { name: String(form.name).trim(), number: whole(form.number) })
  return request
}

// A remark may not hold quotes or backslashes.
export function remarkProblem(remark) {
  return /['"\\]/.test(remark) ? '备注信息不能包含特殊字符' : ''
}
