import { buildEntries } from './entries.js'

// Signals whose replies may come as JSON text, a long one in pieces "<k>/<n>:<part>".
const TEXT_REPLIES = new Set(['poolTableSelectPoolTables'])
const PIECE = /^(\d+)\/(\d+):/

const PARTIAL = Symbol('partial')

export function notOpen(name) {
  return { status: 400, message: `${name}功能暂未开放` }
}

// The request layer over the channel objects. Every entry's reply signal gets one handler; a call
// resolves with its own reply, whatever its status, so callers test "status". A function the
// channel object lists in "requestNumbers" takes a number after its arguments and its reply comes
// with that number: the call gets the reply of its number and no other. The replies of the other
// functions are taken in order.
export function createBridge(channels, { emit = () => {}, now = () => Date.now() } = {}) {
  const entries = buildEntries()
  const waiting = new Map() // entry name -> queue of {resolve, begin, silent}
  const numbered = new Map() // entry name and request number -> a call waiting for its reply
  let lastNumber = 0
  const aritiesOf = new Map() // channel object -> {function: arguments}
  const positionsOf = new Map() // channel object -> {function: position of the request number}
  const later = new Map() // entry name and number -> a call answered later
  const pieces = new Map() // entry name -> the parts of a text come so far

  for (const entry of entries.values()) {
    const object = channels[entry.channel]
    const signal = object && object[entry.signal]
    if (!signal || typeof signal.connect !== 'function')
      continue
    signal.connect((data, number) => onReply(entry, data, number))
    // Pushed signals start flowing once the page has called the empty function of the same name.
    if (entry.push && typeof object[entry.fn] === 'function')
      object[entry.fn]()
  }

  function onReply(entry, data, number) {
    // The table board the program pushes comes as its JSON text: it answers no call.
    if (typeof data === 'string' && TEXT_REPLIES.has(entry.name)) {
      const parts = joined(entry, data)
      if (parts !== PARTIAL)
        announceText(entry, parts)
      return
    }
    if (entry.push) {
      emit('onSlotChannel', { name: entry.name, data })
      return
    }
    if (typeof number === 'number') {
      const key = `${entry.name}#${number}`
      const call = numbered.get(key)
      if (!call) {
        emit('onSlotChannel', { name: entry.name, data })
        return
      }
      numbered.delete(key)
      if (data && data.answerLater !== undefined) {
        later.set(`${entry.name}#${data.answerLater}`, call)
        return
      }
      settle(entry, call, data)
      return
    }
    // A request whose operation waits on the network (a terminal's login relayed to the cloud)
    // is first answered with a number, and its reply comes under that number later; the replies
    // of the signal's other calls go on in order meanwhile.
    if (data && data.answerOf !== undefined) {
      const key = `${entry.name}#${data.answerOf}`
      const call = later.get(key)
      const { answerOf, ...reply } = data
      if (!call) {
        emit('onSlotChannel', { name: entry.name, data: reply })
        return
      }
      later.delete(key)
      settle(entry, call, reply)
      return
    }
    // Another terminal's request answered on our signal: announce it, do not take it as ours.
    if (data && data.server === 4 && data.status === 200) {
      emit('onSlotChannel', { name: entry.name, data })
      return
    }
    const queue = waiting.get(entry.name)
    const call = queue && queue.shift()
    if (!call) {
      emit('onSlotChannel', { name: entry.name, data })
      return
    }
    if (data && data.answerLater !== undefined) {
      later.set(`${entry.name}#${data.answerLater}`, call)
      return
    }
    settle(entry, call, data)
  }

  // The table board the program pushes comes as its JSON text (made on a worker: handing the page
  // the tree held the cashier's thread), a long one in pieces that each cross the channel within a
  // frame. The parts of the text once its last piece is in; until then PARTIAL.
  function joined(entry, data) {
    const piece = PIECE.exec(data)
    if (!piece)
      return [data]
    const k = Number(piece[1])
    const n = Number(piece[2])
    // A first piece starts the text afresh (what an earlier one left unfinished is dropped).
    const parts = k === 1 ? [] : pieces.get(entry.name)
    if (!parts || parts.length !== k - 1) {
      pieces.delete(entry.name)
      return PARTIAL
    }
    parts.push(data.slice(piece[0].length))
    if (k < n) {
      pieces.set(entry.name, parts)
      return PARTIAL
    }
    pieces.delete(entry.name)
    return parts
  }

  // The board is announced as its object, joined and read back from its text only when a listener
  // reads it: reading back a board of every table is a long task for the page, and most pushes
  // reach a page that does not look at them.
  function announceText(entry, parts) {
    let board
    const slot = { name: entry.name }
    Object.defineProperty(slot, 'data', {
      enumerable: true,
      get() {
        if (board === undefined)
          board = JSON.parse(parts.join(''))
        return board
      },
    })
    emit('onSlotChannel', slot)
  }

  function settle(entry, call, data) {
    const end = now()
    emit('qtLog', { channel: entry.channel, name: entry.fn, begin: call.begin, end })
    if (!call.silent)
      emit('broadcast', { name: entry.name, data, time: end })
    call.resolve(data)
  }

  function has(name) {
    return entries.has(name)
  }

  function call(name, value, { silent = false } = {}) {
    const entry = entries.get(name)
    if (!entry)
      return Promise.resolve({ status: 404, message: `${name}请求不存在` })
    const object = channels[entry.channel]
    const fn = object && object[entry.fn]
    if (entry.push || typeof fn !== 'function' || !object[entry.signal])
      return Promise.resolve(notOpen(name))
    const args = padded(object, entry.fn, value === undefined ? [] : Array.isArray(value) ? value : [value])
    const position = positions(object)[entry.fn]
    return new Promise((resolve) => {
      const call = { resolve, begin: now(), silent }
      if (Number.isInteger(position) && args.length <= position) {
        const number = ++lastNumber
        numbered.set(`${name}#${number}`, call)
        fn.apply(object, args.concat(new Array(position - args.length).fill(null), [number]))
        return
      }
      if (!waiting.has(name))
        waiting.set(name, [])
      waiting.get(name).push(call)
      fn.apply(object, args)
    })
  }

  // A function standing for overloads of different lengths takes the most arguments, and the channel
  // calls it only with exactly that many: fill the missing ones with null, which picks the shorter form.
  function padded(object, fn, args) {
    const arity = arities(object)[fn]
    if (!Number.isInteger(arity) || args.length >= arity)
      return args
    return args.concat(new Array(arity - args.length).fill(null))
  }

  function arities(object) {
    return listed(aritiesOf, object, 'requestArities')
  }

  function positions(object) {
    return listed(positionsOf, object, 'requestNumbers')
  }

  function listed(cache, object, property) {
    if (!cache.has(object)) {
      let parsed = {}
      try {
        parsed = JSON.parse(object[property] || '{}')
      } catch (e) {
        parsed = {}
      }
      cache.set(object, parsed)
    }
    return cache.get(object)
  }

  return { call, has, entries }
}
