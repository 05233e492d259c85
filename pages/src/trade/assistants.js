// The assistants and lease items of a session on the trade panel: which are serving, what a
// record's state reads, the remaining timed seconds, and the requests of the booking and timing
// dialogs.
import Decimal from 'decimal.js'
import { num, rows, whole } from '../setup/rowset.js'

export const RECORD_STATES = { 0: '服务中', 1: '已结账', 2: '服务结束', 3: '已暂停', 4: '已移除' }
export const WAY_TYPES = [{ value: 0, label: '无动作' }, { value: 1, label: '暂停' }, { value: 2, label: '结束' }]

// The records of a session entry, assistants then lease items, each with its kind.
export function sessionRecords(entry) {
  const tag = (list, kind) => rows(list).map((r) => ({ ...r, kind }))
  return [...tag(entry && entry.assistantRecord, '助教'), ...tag(entry && entry.leaseRecord, '租赁')]
}

export function isServing(record) {
  const s = whole(record.status)
  return s === 0 || s === 3
}

export function isPaused(record) {
  return whole(record.status) === 3
}

// Seconds left of a timed record: counted down from `timer` while it runs, frozen while paused;
// none once the service is over (finished, paid or removed).
export function waySecondsLeft(record, nowMs) {
  if (!whole(record.way) || !isServing(record))
    return null
  const left = num(record.way_second)
  if (isPaused(record))
    return left
  const timer = Date.parse(String(record.timer || '').replace(' ', 'T'))
  if (!Number.isFinite(timer))
    return left
  return left - Math.max(0, Math.floor((nowMs - timer) / 1000))
}

// The booking request: timing in minutes (0 none); a back-dated start with its length.
export function bookingRequest(billingId, form) {
  const request = { billing_record_id: whole(billingId), assistant_user: whole(form.assistant) }
  const minutes = whole(form.minutes)
  if (minutes > 0)
    Object.assign(request, { way: 1, way_second: minutes * 60, way_type: whole(form.wayType) })
  if (String(form.start || '').trim()) {
    request.start_time = String(form.start).trim()
    request.min = whole(form.length)
  }
  return request
}

// The timing request; null with the refusal text when it may not be sent.
export function timingRequest(record, form) {
  const on = whole(form.way) === 1
  const minutes = whole(form.minutes)
  if (on && minutes <= 0)
    return { refusal: '定时分钟必须大于0' }
  return {
    request: {
      id: whole(record.id), type: whole(form.type), way: on ? 1 : 0, way_second: on ? minutes * 60 : 0,
      way_type: whole(form.wayType),
    },
  }
}

// What each assistant earns now: the money the cost pass last wrote into the bookings it serves
// (in service or paused) on the tables of the board, summed per assistant as decimal text.
// Lease items and ended bookings do not count.
// The assistants whose bookings at the tables are all paused: shown as paused, not as serving.
export function pausedAssistants(tables) {
  const paused = new Set()
  const running = new Set()
  for (const table of tables)
    for (const record of rows(table && table.assistantRecord)) {
      if (whole(record.type) !== 0)
        continue
      const id = whole(record.assistant_user_id)
      if (isPaused(record))
        paused.add(id)
      else if (isServing(record))
        running.add(id)
    }
  return new Set([...paused].filter((id) => !running.has(id)))
}

export function runningMoney(tables) {
  const sums = new Map()
  for (const table of tables) {
    for (const record of rows(table && table.assistantRecord)) {
      if (whole(record.type) !== 0 || !isServing(record))
        continue
      const id = whole(record.assistant_user_id)
      let money
      try {
        money = new Decimal(String(record.assistant_money ?? 0) || 0)
      } catch {
        money = new Decimal(0)
      }
      sums.set(id, (sums.get(id) || new Decimal(0)).plus(money.isFinite() ? money : 0))
    }
  }
  const out = {}
  for (const [id, sum] of sums)
    out[id] = sum.toFixed(2, Decimal.ROUND_HALF_UP)
  return out
}
