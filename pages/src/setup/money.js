import Decimal from 'decimal.js'

// Amounts the cashier typed go to the native side as numbers of whole cents; nothing else
// rounds money on the page.
export function toMoney(value) {
  let d
  try {
    d = new Decimal(value === '' || value === null || value === undefined ? 0 : value)
  } catch {
    return 0
  }
  return d.isFinite() ? d.toDecimalPlaces(2, Decimal.ROUND_HALF_UP).toNumber() : 0
}

export function yuan(value) {
  return toMoney(value).toFixed(2)
}
