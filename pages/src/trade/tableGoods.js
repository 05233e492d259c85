// The commodities of one table session on the trade panel: the cart the cashier fills from the
// catalogue (area, type, specification and attribute, count, earners) and the requests of the
// sale, of a return or addition on a line already bought, and of a line's earners. The native
// side prices and checks everything; these only carry what the cashier chose.
import { rows, toRowSet, whole } from '../setup/rowset.js'

// A count the cashier typed: a whole number of units, at least one; null otherwise.
export function unitCount(text) {
  const t = String(text ?? '').trim()
  if (!/^\d+$/.test(t))
    return null
  const n = Number(t)
  return n >= 1 && Number.isSafeInteger(n) ? n : null
}

// The specifications of a catalogue row with their live attributes.
export function specificationsOf(commodity) {
  return rows(commodity && commodity.commoditySpecification).map((s) => ({
    id: whole(s.id),
    name: s.name,
    attributes: rows(s.Attribute).map((a) => ({ id: whole(a.id), name: a.name, isDefault: whole(a.is_default) === 1 })),
  }))
}

// The attribute first chosen for each specification: its default, else its first.
export function defaultChoices(commodity) {
  const chosen = {}
  for (const s of specificationsOf(commodity)) {
    const pick = s.attributes.find((a) => a.isDefault) || s.attributes[0]
    if (pick)
      chosen[s.id] = pick.id
  }
  return chosen
}

// One cart item from a catalogue row (listed for one area), the attribute chosen per
// specification, the count and the earners' worker ids.
export function cartItem(commodity, chosen, count, earners) {
  const listed = specificationsOf(commodity).filter((s) => chosen[s.id] !== undefined)
  const label = listed.map((s) => {
    const a = s.attributes.find((x) => x.id === whole(chosen[s.id]))
    return a ? `${s.name}:${a.name}` : ''
  }).filter(Boolean).join(' ')
  return {
    commodity_id: whole(commodity.id),
    area_id: whole(commodity.area_id),
    commodity_name: String(commodity.name ?? ''),
    unit_price: commodity.price,
    member_price: commodity.member_price,
    interior_price: commodity.interior_price,
    number: count,
    specification: listed.map((s) => s.id).join(','),
    attribute: listed.map((s) => whole(chosen[s.id])).join(','),
    divedePerson: (earners || []).map(whole).join(','),
    label,
  }
}

// The sale of the cart to a table session, sent by the cashier's own terminal.
export function saleRequest(billingRecordId, cart) {
  return {
    billing_record_id: whole(billingRecordId),
    server: 0,
    data: toRowSet(cart.map(({ label, ...item }) => item)),
  }
}

// The arguments of a return (type 0) or addition (1) of `count` units on a line.
export function changeArguments(line, type, count) {
  return [whole(line.id), count, type ? 1 : 0, 0]
}

// The earners of a line already bought: the session's order, the line's pay state and count.
export function earnersRequest(entry, line, earners) {
  return {
    id: whole(line.id),
    order_id: whole(entry.order_id),
    is_pay: line.is_pay === '已支付' ? 1 : 0,
    is_free: 0,
    number: whole(line.number),
    divedePerson: (earners || []).map(whole).join(','),
  }
}
