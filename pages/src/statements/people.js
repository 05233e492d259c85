// The assistant statements' shapes as their screen draws them, kept apart from the view.
import { num, rows } from '../setup/rowset.js'

// Seconds as "h小时m分".
export function clock(seconds) {
  const s = Math.max(0, Math.trunc(num(seconds)))
  return `${Math.floor(s / 3600)}小时${Math.floor((s % 3600) / 60)}分`
}

// The serving view's rows: one per assistant, the tables joined as "A1 1小时0分、6 1小时20分".
// Its entries are keyed from "1".
export function servingRows(data = {}) {
  return rows(data).map((entry) => {
    const tables = rows(entry.combined_dataJsons)
    return {
      name: entry.assistant_user_name,
      tables: tables.map((t) => `${t.poolNumber} ${clock(t.time)}`).join('、'),
      total: clock(entry.total_time),
    }
  })
}

// The reconciliation's rows: per assistant its money and one line per group.
export function reconciliationRows(data = {}) {
  return rows(data).map((entry) => ({
    name: entry.assistant_user_name,
    price: num(entry.price).toFixed(2),
    groups: rows(entry.info).map((g) => (num(g.type) === 1
      ? `${g.charge_name || '计时'} ${g.price || ''} ${clock(g.duration)} ${num(g.assistant_money).toFixed(2)}`
      : `单价${num(g.uniPirce).toFixed(2)}×${num(g.number)} ${num(g.super_rest_money).toFixed(2)}`)).join('；'),
  }))
}
