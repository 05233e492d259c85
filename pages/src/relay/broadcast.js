import md5 from 'js-md5'

// Lists the venue's other terminals follow. After a reply of one of these operations the page waits
// for a quiet time, re-reads the list itself and sends it to the relay under the operation's name;
// `asIs` names the signal under which the reply itself is sent at once. `notice` is sent in place
// of a list after the quiet time, every time.
//   read(deps) -> [entry, value] of the re-read
const boardRead = (deps) => ['poolTableSelectPoolTables',
  { serial: Number(deps.arrangeType()) || 0, status: 0, type: '' }]

export const RELAYED_LISTS = {
  poolTableSelectPoolTables: { quiet: 500, read: boardRead },
  poolTableSelectPoolTableTidys: { quiet: 500, read: boardRead },
  commodityCommodityLists: { quiet: 2000, read: () => ['commodityCommodityLists', { area_id: '0', name: '', type: 0 }] },
  commodityListTypes: { quiet: 3000, read: () => ['commodityListTypes', { area_id: 0 }], asIs: 'commodityListType' },
  commodityListAreas: { quiet: 3000, read: () => ['commodityListAreas', ''], asIs: 'commodityListArea' },
  chargeAssistantLists: { quiet: 1000, read: () => ['chargeAssistantLists', { type: 0 }] },
  stadiumUpdataStadiumSetings: { quiet: 500, notice: () => ({ data: {} }) },
  cashierStadiumLists: { asIs: 'cashierStadiumLists' },
  chargeAssistantLevelLists: { asIs: 'chargeAssistantLevelLists' },
  poolTablePoolTableTypeLists: { asIs: 'poolTablePoolTableTypeLists' },
}

// A list equal to the last one sent under the same name is not sent again; failed replies never go.
//   deps: call(name, value) -> reply (silent); dispatch(method, body); arrangeType() -> number
export function createRelayBroadcast(deps) {
  const pending = new Map() // operation -> timer
  const lastSent = new Map() // name sent under -> md5

  async function send(name, reply) {
    if (!reply || reply.status !== 200)
      return
    const hash = md5(JSON.stringify(reply))
    if (lastSent.get(name) === hash)
      return
    lastSent.set(name, hash)
    await deps.dispatch(name, reply)
  }

  async function reread(name) {
    pending.delete(name)
    const list = RELAYED_LISTS[name]
    if (list.notice) {
      await deps.dispatch(name, list.notice())
      return
    }
    const [entry, value] = list.read(deps)
    await send(name, await deps.call(entry, value))
  }

  function onReply(name, reply) {
    const list = RELAYED_LISTS[name]
    if (!list)
      return
    if (list.asIs)
      send(list.asIs, reply)
    // A reply sent as it is waits for nothing more; a refused settings change changed nothing.
    if (!list.quiet || (list.notice && (!reply || reply.status !== 200)))
      return
    clearTimeout(pending.get(name))
    pending.set(name, setTimeout(() => { reread(name) }, list.quiet))
  }

  function stop() {
    for (const t of pending.values())
      clearTimeout(t)
    pending.clear()
    lastSent.clear()
  }

  return { onReply, stop }
}
