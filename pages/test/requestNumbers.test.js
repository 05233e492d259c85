import { describe, expect, it } from 'vitest'
import { newRequestNumber, requestNumbers } from '../src/bridge/requestNumbers.js'

// A store standing for the session's storage, which outlives a reload of the page.
function memoryStore() {
  const items = new Map()
  return {
    getItem: (k) => (items.has(k) ? items.get(k) : null),
    setItem: (k, v) => items.set(k, String(v)),
    removeItem: (k) => items.delete(k),
  }
}

function counter() {
  let n = 0
  return () => `K${++n}`
}

describe('a money request keeps its own number until answered', () => {
  const debit = { id: 1, balance: 20, price: -20 }

  it('sends a request again unanswered under its number, a new request or an answered one under a new one', () => {
    const numbers = requestNumbers('debit', { store: memoryStore(), make: counter() })
    expect(numbers.numbered(debit)).toEqual({ ...debit, request_key: 'K1' })
    // Its reply lost: the same request, the same number.
    expect(numbers.numbered({ ...debit }).request_key).toBe('K1')
    // Changed before an answer came: another request.
    expect(numbers.numbered({ ...debit, balance: 15 }).request_key).toBe('K2')
    numbers.answered()
    // Answered: the same figures again are a second debit.
    expect(numbers.numbered({ ...debit, balance: 15 }).request_key).toBe('K3')
  })

  it('keeps the number over a reload of the page, apart for each operation', async () => {
    const store = memoryStore()
    const make = counter()
    // Sent, and the page reloaded before the reply came.
    expect(requestNumbers('debit', { store, make }).numbered(debit).request_key).toBe('K1')
    const reloaded = requestNumbers('debit', { store, make })
    const sent = []
    const post = async (request) => {
      sent.push(request.request_key)
      return { status: 200 }
    }
    expect(await reloaded.send(debit, post)).toEqual({ status: 200 })
    expect(requestNumbers('refund', { store, make }).numbered(debit).request_key).toBe('K2')
    // Answered: the next debit is new, after a reload too.
    await requestNumbers('debit', { store, make }).send(debit, post)
    expect(sent).toEqual(['K1', 'K3'])
  })

  it('makes numbers the program takes: printable, short, each its own', () => {
    const made = new Set(Array.from({ length: 200 }, () => newRequestNumber(1765897200000)))
    expect(made.size).toBe(200)
    for (const key of made)
      expect(key).toMatch(/^[A-Za-z0-9_.:-]{1,64}$/)
  })
})
