// The page's window events: broadcast, onSlotChannel, qtLog, socketStatus, dot.
export function emitWindowEvent(type, detail) {
  if (typeof window !== 'undefined')
    window.dispatchEvent(new CustomEvent(type, { detail }))
}

// The announced replies of one entry ("onSlotChannel" of that name): `handler(data)`. The data of
// other entries is never read here (a pushed table board's text is read back only when read).
export function onSlot(name, handler) {
  return onWindowEvent('onSlotChannel', (slot) => {
    if (slot.name === name)
      handler(slot.data)
  })
}

export function onWindowEvent(type, handler) {
  const listener = (e) => handler(e.detail)
  window.addEventListener(type, listener)
  return () => window.removeEventListener(type, listener)
}
