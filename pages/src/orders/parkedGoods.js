import Decimal from 'decimal.js'
import { rows, whole } from '../setup/rowset.js'
import { yuan } from '../setup/money.js'
import { unitCount } from '../trade/tableGoods.js'

// Parked orders as the candidate list gives them: each order with its items, what it charges and,
// per item, the order it was merged out of. Goods orders carry "commodity" (their amount is the
// card-payable goods and the rest), assistant orders "assistant" (the records' own amounts).
export function parkedOrders(reply, kind = 'commodity') {
  if (!reply || reply.status !== 200)
    return []
  return rows(reply.data).map((o) => {
    const items = rows(o[kind]).map((g) => (kind === 'assistant'
      ? {
          id: whole(g.id), name: String(g.assistant_user_name || ''), number: whole(g.number) || 1,
          price: yuan(g.assistant_money), total: yuan(g.assistant_money), before: whole(g.beforOrderId),
        }
      : {
          id: whole(g.id), name: String(g.commodity_name || ''), number: whole(g.number), price: yuan(g.unit_price),
          total: yuan(g.total_price), before: whole(g.beforOrderId),
        }))
    const amount = kind === 'assistant'
      ? items.reduce((sum, g) => sum.plus(g.total), new Decimal(0)).toNumber()
      : new Decimal(Number(o.order_price) || 0).plus(Number(o.comm) || 0).toNumber()
    return {
      id: whole(o.id),
      tradeNo: String(o.trade_no || ''),
      time: String(o.order_time || o.update_time || ''),
      operator: String(o.admin_name || ''),
      remark: String(o.remark || ''),
      amount: yuan(amount),
      goods: items,
    }
  })
}

// What the goods of an order say in one line: "可乐x2，薯片x1".
export function goodsText(order) {
  return order.goods.map((g) => `${g.name}x${g.number}`).join('，')
}

// The earlier orders whose goods may be split off again, in the order the lines show them.
export function mergedFrom(order) {
  return [...new Set(order.goods.map((g) => g.before).filter((b) => b !== 0))]
}

// Goods added to a parked order: one catalogue row of an area, at its price; the refusal when the
// count typed is no whole number of at least one.
export function keepRequest(orderId, areaId, commodity, countText) {
  const n = unitCount(countText)
  if (n === null)
    return { refusal: '请输入正确的数量' }
  if (!commodity)
    return { refusal: '请选择商品' }
  return {
    request: {
      id: whole(orderId),
      data: {
        0: {
          area_id: whole(areaId), commodity_id: whole(commodity.id), commodity_name: String(commodity.name || ''),
          number: n, unit_price: Number(commodity.price) || 0,
        },
      },
    },
  }
}
