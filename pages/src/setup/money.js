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

// The amount a field's typed text stands for, at `precision` decimals (half up): null for an empty
// field, undefined for text that is no amount ("1.2.3", "abc", a lone "-").
export function typedAmount(text, precision = 2) {
  const t = String(text ?? '').trim().replace(/,/g, '')
  if (t === '')
    return null
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(t))
    return undefined
  return new Decimal(t).toDecimalPlaces(precision, Decimal.ROUND_HALF_UP).toNumber()
}

// The text a field shows for an amount once the cashier has left it: fixed decimals, or empty.
export function shownAmount(value, precision = 2) {
  if (value === null || value === undefined || value === '')
    return ''
  let d
  try {
    d = new Decimal(value)
  } catch {
    return ''
  }
  return d.isFinite() ? d.toFixed(precision, Decimal.ROUND_HALF_UP) : ''
}
