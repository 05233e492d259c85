import md5 from 'js-md5'

// After a reply of the table board the page waits for a quiet time, re-reads the board itself and
// sends it to the venue's other terminals under the operation's name; a board equal to the last
// one sent under that name is not sent again.
export const BOARD_OPERATIONS = ['poolTableSelectPoolTables', 'poolTableSelectPoolTableTidys']
export const BOARD_QUIET_MS = 500

//   deps: call(name, value) -> reply (silent); dispatch(method, body); arrangeType() -> number
export function createBoardBroadcast(deps, { quiet = BOARD_QUIET_MS } = {}) {
  const pending = new Map() // operation -> timer
  const lastSent = new Map() // operation -> md5

  async function send(name) {
    pending.delete(name)
    const reply = await deps.call('poolTableSelectPoolTables',
      { serial: Number(deps.arrangeType()) || 0, status: 0, type: '' })
    if (!reply || reply.status !== 200)
      return
    const hash = md5(JSON.stringify(reply))
    if (lastSent.get(name) === hash)
      return
    lastSent.set(name, hash)
    await deps.dispatch(name, reply)
  }

  function onReply(name) {
    if (!BOARD_OPERATIONS.includes(name))
      return
    clearTimeout(pending.get(name))
    pending.set(name, setTimeout(() => { send(name) }, quiet))
  }

  function stop() {
    for (const t of pending.values())
      clearTimeout(t)
    pending.clear()
    lastSent.clear()
  }

  return { onReply, stop }
}
