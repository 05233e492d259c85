import { api, hasEntry } from './bridge/index.js'
import { emitWindowEvent, onWindowEvent } from './bridge/events.js'
import { dispatch, startRelay, stopRelay } from './relay/connection.js'
import { createRelayBroadcast } from './relay/broadcast.js'
import { stopAllTimers } from './timers.js'

let relayBroadcast = null
let stopListening = null

// The relay service's address is deployment configuration; without one the page works alone.
function relayUrl() {
  return localStorage.getItem('tav.relayUrl') || import.meta.env.VITE_RELAY_URL || ''
}

function deviceId() {
  let id = localStorage.getItem('tav.deviceId')
  if (!id) {
    id = `qt-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`
    localStorage.setItem('tav.deviceId', id)
  }
  return id
}

export function startSession(login) {
  const socket = startRelay({
    url: relayUrl(),
    venueId: login.venueId,
    deviceId: deviceId(),
    deps: {
      venueId: () => login.venueId,
      has: hasEntry,
      call: (name, body) => api(name, body, { silent: true }),
      announce: (name, data) => emitWindowEvent('broadcast', { name, data, time: Date.now(), passive: true }),
      refreshBoard: () => emitWindowEvent('onSlotChannel', { name: 'refreshBoard', data: null }),
      leaveFeeChanged: (reply) => emitWindowEvent('onSlotChannel', { name: 'leaveFee', data: reply }),
    },
  })
  if (socket) {
    relayBroadcast = createRelayBroadcast({
      call: (name, value) => api(name, value, { silent: true }),
      dispatch,
      arrangeType: () => login.stadium.arrange_type,
    })
    stopListening = onWindowEvent('broadcast', ({ name, data }) => relayBroadcast.onReply(name, data))
  }
}

export function endSession() {
  if (stopListening)
    stopListening()
  if (relayBroadcast)
    relayBroadcast.stop()
  stopListening = null
  relayBroadcast = null
  stopRelay()
  stopAllTimers()
}
