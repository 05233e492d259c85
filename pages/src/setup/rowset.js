// The native replies carry lists as objects keyed "0", "1", … ("RowSet"); a failed read puts a
// "message" beside the rows. These turn them into arrays and back.
export function rows(set) {
  if (!set || typeof set !== 'object')
    return []
  if (Array.isArray(set))
    return set.slice()
  return Object.keys(set)
    .filter((k) => /^\d+$/.test(k))
    .sort((a, b) => Number(a) - Number(b))
    .map((k) => set[k])
}

export function toRowSet(list) {
  const set = {}
  list.forEach((item, i) => { set[String(i)] = item })
  return set
}

export function num(value, fallback = 0) {
  const n = Number(value)
  return Number.isFinite(n) ? n : fallback
}

// Whole numbers go to the native side as JSON integers: a fraction there reads as 0.
export function whole(value) {
  return Math.trunc(num(value))
}
