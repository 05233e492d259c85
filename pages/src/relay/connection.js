import { io } from 'socket.io-client'
import { emitWindowEvent } from '../bridge/events.js'
import { handleSendData, handleTransmit } from './transmit.js'

let socket = null

// The relay connection of the cloud: joins the venue's room after a login.
export function startRelay({ url, venueId, deviceId, deps }) {
  stopRelay()
  if (!url)
    return null
  socket = io(url, {
    path: '/socket.io',
    transports: ['websocket'],
    auth: { room: venueId, role: 3, device: 'qt', id: deviceId, deviceType: 'qt', token: deviceId },
  })
  const status = (state) => emitWindowEvent('socketStatus', { state })
  socket.on('connect', () => status('connected'))
  socket.on('disconnect', () => status('disconnected'))
  socket.on('connect_error', () => status('error'))
  socket.on('transmit', async (request, reply) => {
    const answer = await handleTransmit(request, deps)
    if (typeof reply === 'function')
      reply(answer)
  })
  socket.on('sendData', async (request, reply) => {
    const answer = await handleSendData(request, deps)
    if (typeof reply === 'function')
      reply(answer)
  })
  return socket
}

export function stopRelay() {
  if (socket) {
    socket.close()
    socket = null
  }
}

export function dispatch(method, body, extra = {}) {
  if (!socket || !socket.connected)
    return Promise.resolve(null)
  return new Promise((resolve) => socket.emit('dispatch', { method, body, extra }, resolve))
}

export function receiveData(method, body, extra = {}) {
  if (!socket || !socket.connected)
    return Promise.resolve(null)
  return new Promise((resolve) => socket.emit('receiveData', { method, body, extra }, resolve))
}
