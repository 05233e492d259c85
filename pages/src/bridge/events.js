// The page's window events: broadcast, onSlotChannel, qtLog, socketStatus, dot.
export function emitWindowEvent(type, detail) {
  if (typeof window !== 'undefined')
    window.dispatchEvent(new CustomEvent(type, { detail }))
}

export function onWindowEvent(type, handler) {
  const listener = (e) => handler(e.detail)
  window.addEventListener(type, listener)
  return () => window.removeEventListener(type, listener)
}
