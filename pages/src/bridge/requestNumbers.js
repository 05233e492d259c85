// A money request's own number ("request_key"), by which the program knows a repeat of it and
// answers it as it answered the first, moving the money once.
//
// The number is made when a request is first sent and kept while the same request goes out again
// without an answer (its reply was lost: the page was reloaded, or the cashier sends it again);
// once any answer came back, or the request differs, the next send is a new request with a new
// number. What is pending is kept in the session's storage, so a reload of the page keeps it.

function randomPart() {
  const c = globalThis.crypto
  if (c && typeof c.getRandomValues === 'function') {
    const bytes = c.getRandomValues(new Uint8Array(8))
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')
  }
  return Math.floor(Math.random() * 2 ** 48).toString(16)
}

// Printable, at most 64 characters, as the program reads it.
export function newRequestNumber(now = Date.now()) {
  return 'PAGE_' + now.toString(36) + '_' + randomPart()
}

function sessionStore() {
  try {
    return globalThis.sessionStorage || null
  } catch (e) {
    return null
  }
}

// The numbers of one operation (`name`): `numbered(request)` is the request with its number,
// `answered()` is called once its reply came, whatever it said; `send(request, post)` does both
// around `post(numbered request)`.
export function requestNumbers(name, { store = sessionStore(), make = newRequestNumber } = {}) {
  const slot = 'requestNumber:' + name
  let pending = null
  const read = () => {
    if (pending || !store)
      return pending
    try {
      pending = JSON.parse(store.getItem(slot) || 'null')
    } catch (e) {
      pending = null
    }
    return pending
  }
  const write = (value) => {
    pending = value
    if (!store)
      return
    try {
      if (value)
        store.setItem(slot, JSON.stringify(value))
      else
        store.removeItem(slot)
    } catch (e) {
      // Kept in memory only.
    }
  }
  return {
    numbered(request) {
      const text = JSON.stringify(request)
      const kept = read()
      if (!kept || kept.text !== text || typeof kept.key !== 'string')
        write({ text, key: make() })
      return { ...request, request_key: pending.key }
    },
    answered() {
      write(null)
    },
    async send(request, post) {
      const reply = await post(this.numbered(request))
      this.answered()
      return reply
    },
  }
}
