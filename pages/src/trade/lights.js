// Table lights: opening a session, the temporary light and every light at once.
import { api } from '../bridge/index.js'
import { announce } from '../setup/replies.js'
import { whole } from '../setup/rowset.js'
import { hasSession } from './board.js'
import { venueNow } from './venueClock.js'

// The end time of a long-term temporary light.
export const LONG_TERM = '2199-01-01 00:00:00'

function pad(n) {
  return String(n).padStart(2, '0')
}

// "yyyy-MM-dd hh:mm:ss" of a moment.
export function timeText(ms) {
  const d = new Date(ms)
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} `
    + `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
}

// Opens a session on the table with its type's default charge setting.
export async function openSession(table, message) {
  const request = { id: Number(table.id), number: Number(table.number), type: 1 }
  if (message)
    request.message = message
  return announce(await api('serialPortSwitchLights', request), '开台失败')
}

// A temporary light for `minutes` from the venue's now, or long-term when minutes is null.
export async function lightOn(table, minutes, remark) {
  const end = minutes === null ? LONG_TERM : timeText(venueNow() + minutes * 60000)
  return announce(await api('serialPortOnOffs',
    { pool_id: Number(table.id), type: 1, temporary_light_switch: end, remark: remark || '' }), '开灯失败')
}

export async function lightOff(table, end) {
  return announce(await api('serialPortOnOffs',
    { pool_id: Number(table.id), type: 0, temporary_light_switch: end || '' }), '关灯失败')
}

// Every table's light: on (1) or off (0).
export async function switchAll(type) {
  return announce(await api('serialPortOnOffs', { type }), type ? '开灯失败' : '关灯失败')
}

// The tables whose temporary light has run out `elapsed` seconds after the board was read, at most
// two, leaving out those whose switch-off is on its way. The board's `way_second` is what the
// program's clock leaves of the light, so the venue's time decides, never this PC's own clock (the
// card counts down the same figure). A light without an end time, or a long-term one, never runs
// out; a table in a session is not a temporary light.
export function expiredLights(tables, elapsed, pending) {
  return tables.filter((t) => {
    const end = t.temporary_light_switch
    if (!end || end === LONG_TERM || hasSession(t) || t.way_second === undefined || pending.has(String(t.id)))
      return false
    return whole(t.way_second) - elapsed <= 0
  }).slice(0, 2)
}

// Switches off the lights that have run out; true when one was switched. The tables stay in
// `pending` until the caller has read the board again.
export async function switchOffExpired(tables, elapsed, pending) {
  const due = expiredLights(tables, elapsed, pending)
  await Promise.all(due.map(async (t) => {
    pending.add(String(t.id))
    await api('serialPortOnOffs', { pool_id: Number(t.id), temporary_light_switch: '', type: 0 })
  }))
  return due.length > 0
}
