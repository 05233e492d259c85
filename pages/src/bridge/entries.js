import { LIGHT_OPERATIONS, OPERATIONS, PUSH_ENTRIES } from './operations.js'

export const CHANNEL_IDS = ['serialPort', 'poolTable', 'initialize', 'timeInterval', 'commodity', 'billingRecord',
  'cashier', 'wechat', 'user', 'memberCard', 'statement', 'orders', 'excel', 'jobLogging', 'charge', 'coupon',
  'stadium', 'xprinter']

export function entryName(channel, fn) {
  return channel + fn.charAt(0).toUpperCase() + fn.slice(1)
}

// name -> {name, channel, fn, signal, push}
export function buildEntries() {
  const entries = new Map()
  const add = (channel, fn) => {
    const name = entryName(channel, fn)
    entries.set(name, { name, channel, fn, signal: fn.slice(0, -1), push: PUSH_ENTRIES.includes(name) })
  }
  for (const [channel, fns] of Object.entries(OPERATIONS))
    fns.forEach((fn) => add(channel, fn))
  LIGHT_OPERATIONS.forEach((fn) => add('serialPort', fn))
  return entries
}
