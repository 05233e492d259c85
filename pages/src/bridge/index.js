import { notOpen } from './request.js'

// The one bridge of the running page; without the shell every call answers "not open".
let current = null

export function setBridge(bridge) {
  current = bridge
}

export function hasBridge() {
  return current !== null
}

export function api(name, value, options) {
  if (!current)
    return Promise.resolve(notOpen(name))
  return current.call(name, value, options)
}

export function hasEntry(name) {
  return current ? current.has(name) : false
}
