// What one session of the table panel costs, as the table detail gives it after the last cost
// pass: the fees, the member card bound to it with what is left on it, and the total.
import Decimal from 'decimal.js'
import { toMoney, yuan } from '../setup/money.js'
import { num, rows, whole } from '../setup/rowset.js'

// Sessions the cost pass still prices: in play and paused.
const OPEN_TYPES = [0, 4]

export function isOpenSession(entry) {
  return OPEN_TYPES.includes(whole(entry && entry.type))
}

// The detail's "buy_fee" already holds the commodities cards may pay and those they may not
// ("comm"); its "price" is the table fee, service fee, commodities and assistants together.
export function sessionCosts(entry) {
  return {
    site: yuan(entry.site_use_fee),
    serve: yuan(entry.serve_price),
    goods: yuan(entry.buy_fee),
    total: yuan(entry.price),
    card: boundCard(entry),
  }
}

// Whether the panel's sessions come to the table fee the checkout's figures charge (the checkout
// prices the table's head session with the sessions joined to it).
export function sameTableFee(entries, figures) {
  const shown = entries.reduce((sum, e) => sum.plus(toMoney(e.site_use_fee)), new Decimal(0))
  return shown.toFixed(2) === new Decimal(toMoney(figures.poolTable)).toFixed(2)
}

// The bound card's kind and what is left on it, by card type: money for stored-value and
// table-fee cards, uses, hours or days for the others. Null without a card.
export function boundCard(entry) {
  const card = rows(entry && entry.member)[0]
  if (!card)
    return null
  const name = card.typeName || '会员卡'
  switch (whole(card.type)) {
  case 1:
  case 5:
    return `${name} 余额¥${yuan(card.balance)}`
  case 2:
    return `${name} 剩余${whole(card.times)}次`
  case 3:
    return `${name} 剩余${num(card.times)}小时`
  case 4:
    return `${name} 剩余${Math.max(0, whole(card.times))}天`
  default:
    return name
  }
}
