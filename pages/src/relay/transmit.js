import { REMOTE_COMMANDS } from '../bridge/operations.js'
import { entryName } from '../bridge/entries.js'

// Entry name (lower case) -> the native channel and signal of the remote command.
const ALLOWED = new Map(Object.entries(REMOTE_COMMANDS)
  .flatMap(([channel, names]) => names.map((n) => [entryName(channel, n).toLowerCase(), [channel, n]])))

// Methods that get the requesting terminal's code as "server" (compared without regard to case).
const WITH_SERVER = ['serialPortswitchLights', 'billingRecordassistantPays', 'billingRecordsingleAssistantPendings',
  'commoditybuyRecords', 'poolTabletableInsiteSuperRests', 'poolTableaddAssistants', 'commodityRefunds',
  'billingRecordPoolBillingFinishs'].map((m) => m.toLowerCase())

// After these (exact names) the table board is re-read.
export const BOARD_REFRESH = ['serialPortOnOffs', 'serialPortSwitchLights', 'serialPortExchanges', 'serialPortMerges',
  'serialPortCancelMerges', 'commodityBuyRecords', 'commodityRefunds', 'commodityPoolCommodityPendingOrders',
  'poolTableAddAssistants', 'poolTableTableInsiteSuperRests', 'poolTableUpdateTableInsiteSuperRests',
  'poolTableTimingCloses', 'poolTableBindingCoupons', 'poolTableUnBindingCoupons', 'poolTableStopBillings',
  'poolTableTurnAssistantLeases', 'poolTableFinishAssistants', 'billingRecordUpdatebillingRecords',
  'billingRecordPoolBillingFinishs']

export function remoteAllowed(method) {
  return typeof method === 'string' && ALLOWED.has(method.toLowerCase())
}

// Terminal code of the requesting terminal: smart screen 4, app 3, mini-program 2.
export function terminalCode(extra) {
  const e = extra || {}
  const n = Number(e.server)
  if ([2, 3, 4].includes(n))
    return n
  const kind = String(e.deviceType || e.device || '').toLowerCase()
  if (kind.includes('screen'))
    return 4
  if (['mini', 'wx', 'wechat'].some((k) => kind.includes(k)))
    return 2
  if (kind.includes('app'))
    return 3
  return 2
}

// A command's data as the websocket carries it: an object, or the arguments keyed "0", "1", ….
function commandData(body) {
  if (Array.isArray(body))
    return Object.fromEntries(body.map((v, i) => [String(i), v]))
  if (body !== null && typeof body === 'object')
    return body
  return body === undefined || body === null ? {} : { 0: body }
}

// The page's handling of a `transmit` request from another terminal of the venue's room. It runs
// through the native relay (poolTableSyncDatas) as the terminal that sent it, never as the counter:
// the native side checks that terminal's authority, as over the websocket.
//   deps: venueId() -> text; has(name); call(name, body); selfHelp?(request) -> reply|undefined;
//         announce(name, data); refreshBoard()
export async function handleTransmit(request, deps) {
  const req = request || {}
  const extra = req.extra || {}
  const room = req.room !== undefined ? req.room : extra.room
  if (String(room) !== String(deps.venueId()))
    return { data: null, status: 401, message: `房间${room}未匹配` }
  const method = req.method
  if (!deps.has(method))
    return { data: null, status: 404, message: `${method}请求不存在` }
  if (!remoteAllowed(method))
    return { data: null, status: 403, message: `${method}不允许远程调用` }

  let body = req.body
  if (extra.module === 'selfHelpStore' && deps.selfHelp) {
    const served = await deps.selfHelp(req)
    if (served !== undefined)
      return served
  }
  if (WITH_SERVER.includes(method.toLowerCase())) {
    const server = terminalCode(extra)
    if (Array.isArray(body))
      body = [...body, server]
    else
      body = { ...(body || {}), server }
  }
  const [channel, signal] = ALLOWED.get(method.toLowerCase())
  const reply = await deps.call('poolTableSyncDatas', { method: `${channel},${signal}`, body: commandData(body), extra })
  deps.announce(method, reply)
  if (BOARD_REFRESH.includes(method))
    deps.refreshBoard()
  return reply
}

// `sendData`: the whole request goes to poolTableSyncDatas, which dispatches its "method"
// ("channel,signal"). The request names a native channel and signal, in "method" or as "channel" and
// "signal" (a request naming none could not be checked, so it is refused); the same refusals apply as
// to `transmit`.
export async function handleSendData(request, deps) {
  try {
    const req = request || {}
    const parts = typeof req.method === 'string' ? req.method.split(',') : []
    const [channel, signal] = parts.length === 2 ? parts : [req.channel, req.signal]
    if (!channel || !signal)
      return { data: null, status: 400, message: '请求缺少channel或signal' }
    if (!remoteAllowed(entryName(channel, signal)))
      return { data: null, status: 403, message: `${signal}不允许远程调用` }
    const reply = await deps.call('poolTableSyncDatas', { ...req, method: `${channel},${signal}` })
    if (reply && reply.signal === 'messageExchanges' && reply.status === 200)
      deps.leaveFeeChanged(reply)
    return reply
  } catch (e) {
    return { data: null, status: 405, message: '请求异常' }
  }
}
