// The counter sale: a cart of commodities from one counter area, priced as the native sale will
// charge them (member price at the buyer's level discount, or staff price; a member card's level
// discount on the goods it may pay at their own price), and the request of `Commodity::buyRecord`
// that pays, gives or parks it. The native side checks everything again and has the last word.
import Decimal from 'decimal.js'
import { api } from '../bridge/index.js'
import { payObject } from '../trade/checkout.js'
import { toMoney } from '../setup/money.js'
import { num, rows, whole } from '../setup/rowset.js'

const cents = (d) => d.toDecimalPlaces(2, Decimal.ROUND_HALF_UP)

// Areas that sell over the counter.
export function counterAreas(areas) {
  return areas.filter((a) => whole(a.is_alone) === 1)
}

// The commodities of one area on sale there, of one type (0: every type).
export async function loadGoods(areaId, typeId, name) {
  const request = { area_id: String(whole(areaId)), page: { page: 1, limit: 1000 } }
  if (whole(typeId))
    request.type = whole(typeId)
  if (name && name.trim())
    request.name = name.trim()
  const reply = await api('commodityCommodityLists', request)
  return { ok: reply.status === 200, goods: reply.status === 200 ? rows(reply.data) : [], message: reply.message }
}

// A commodity's specifications with their live attributes and the default one picked.
export function specificationsOf(goods) {
  return rows(goods.commoditySpecification).map((s) => {
    const attributes = rows(s.Attribute).map((a) => ({ id: whole(a.id), name: String(a.name || '') }))
    const chosen = rows(s.Attribute).find((a) => whole(a.is_default) === 1) || rows(s.Attribute)[0]
    return { id: whole(s.id), name: String(s.name || ''), attributes, chosen: chosen ? String(chosen.name) : '' }
  })
}

// The option and attribute text of a cart line: the ids, as sold lines keep them, and
// the attribute names picked for the cashier to read.
export function specificationText(specs) {
  const picked = specs.map((s) => s.attributes.find((a) => a.name === s.chosen)).filter(Boolean)
  return {
    specification: specs.map((s) => s.id).join(','),
    attribute: picked.map((a) => a.id).join(','),
    label: picked.map((a) => a.name).join(','),
  }
}

// Adds a commodity to the cart: the same commodity, area and attributes make one line.
export function addToCart(cart, goods, areaId, specs = []) {
  const { specification, attribute, label } = specificationText(specs)
  const same = cart.find((l) => l.commodityId === whole(goods.id) && l.areaId === whole(areaId)
    && l.attribute === attribute)
  if (same) {
    same.number = num(same.number) + 1
    return same
  }
  const line = {
    key: `${whole(goods.id)}:${whole(areaId)}:${attribute}`,
    commodityId: whole(goods.id), areaId: whole(areaId), name: String(goods.name || ''), number: 1,
    price: num(goods.price), memberPrice: num(goods.member_price), interiorPrice: num(goods.interior_price),
    cardPays: whole(goods.allow_mumber_card_pay) === 1, available: num(goods.repertory),
    specification, attribute, label,
  }
  cart.push(line)
  return line
}

// The member level's discount on member prices: d by whether the card holds a balance.
function levelPriceDiscount(card, level) {
  if (!card || !level)
    return 1
  if (num(card.balance) > 0)
    return whole(level.comm_status) ? num(level.comm_discount, 1) : 1
  return whole(level.zero_comm_status) ? num(level.zero_comm_discount, 1) : 1
}

// The level's discount on the goods a card pays at their own price.
function cardDiscount(card, level) {
  return card && level && whole(level.comm_status) ? num(level.comm_discount, 1) : 1
}

// The price each line is charged at, and whether a member or staff price stands for it.
// `buyer`: {card, level, memberPrices (venue's switch), staff (staff price asked), staffPrices}.
export function pricedLine(line, buyer) {
  let charged = new Decimal(line.price)
  let replaced = false
  if (buyer.card && buyer.memberPrices && line.memberPrice !== 0) {
    charged = new Decimal(line.memberPrice).times(levelPriceDiscount(buyer.card, buyer.level))
      .toDecimalPlaces(4, Decimal.ROUND_HALF_UP)
    replaced = true
  }
  if (buyer.staff && buyer.staffPrices && line.interiorPrice !== 0) {
    charged = new Decimal(line.interiorPrice)
    replaced = true
  }
  return { charged, replaced }
}

// What the cart comes to: the card's part after its level discount, the other goods, what the
// card pays of it (its balance at most; a table-fee card pays no goods), and what the cash lines
// and the erase must still bring.
export function cartFigures(cart, buyer, erase) {
  let card = new Decimal(0)
  let cardPlain = new Decimal(0)
  let cardReplaced = new Decimal(0)
  let other = new Decimal(0)
  for (const line of cart) {
    const { charged, replaced } = pricedLine(line, buyer)
    const amount = charged.times(num(line.number))
    if (line.cardPays) {
      card = card.plus(amount)
      ;(replaced ? (cardReplaced = cardReplaced.plus(amount)) : (cardPlain = cardPlain.plus(amount)))
    } else {
      other = other.plus(amount)
    }
  }
  let cardPart = cents(card)
  if (buyer.card)
    cardPart = cents(cardReplaced.plus(cardPlain.times(cardDiscount(buyer.card, buyer.level))))
  other = cents(other)
  let cardPays = new Decimal(0)
  if (buyer.card && whole(buyer.card.type) !== 5)
    cardPays = Decimal.min(cardPart, Decimal.max(0, cents(new Decimal(num(buyer.card.balance)))))
  const total = cardPart.plus(other)
  const due = total.minus(cardPays)
  const stillPay = Decimal.max(0, due.minus(toMoney(erase)))
  return {
    total: total.toFixed(2), cardPays: cardPays.toFixed(2), due: due.toFixed(2), stillPay: stillPay.toFixed(2),
  }
}

// The request of the sale: `how` is 'pay', 'gift' or 'park'; `money` what the payment panel holds.
export function saleRequest(cart, buyer, how, money, options = {}) {
  const data = {}
  cart.forEach((l, i) => {
    data[String(i)] = {
      area_id: l.areaId, commodity_id: l.commodityId, commodity_name: l.name, number: whole(l.number),
      unit_price: l.price, member_price: l.memberPrice, interior_price: l.interiorPrice,
      specification: l.specification, attribute: l.attribute,
    }
  })
  const temporary = how === 'park' && !!options.temporary
  const request = {
    is_alone: 1, billing_record_id: 0, data, remark: options.remark || '',
    is_pay: how === 'park' ? 0 : 1, is_free: how === 'gift' ? 1 : 0, is_temporary: temporary ? 1 : 0,
  }
  // A gift is no one's purchase and at no staff price; a temporary order carries only its goods.
  if (how === 'gift') {
    request.remark = '赠送商品'
    request.interior_id = 0
    return request
  }
  if (temporary) {
    request.remark = ''
    return request
  }
  if (buyer.card) {
    request.member_id = whole(buyer.card.id)
    request.user_id = whole(buyer.card.user_id)
  }
  if (buyer.staff)
    request.interior_id = whole(buyer.staffId)
  if (how === 'pay') {
    request.pay = payObject(money.lines)
    request.erase_price = toMoney(money.erase)
  }
  return request
}
