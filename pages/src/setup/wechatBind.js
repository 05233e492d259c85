// Binding a member to the venue's WeChat official account from the member list. The page asks
// the cloud itself and hands each answer that names the member to the native side, which stores
// the openid.
import { getJson } from '../http.js'

export const NO_NETWORK = '暂无网络，绑定二维码失败，请联网后重试！'
export const ELSEWHERE = '如果会员在别的场馆绑定了公众号，需要再次点击下面按钮重新绑定本店'
export const USE_THE_CODE = '请使用公众号二维码绑定本店，让会员扫码关注才能绑定'

const hasData = (answer) => Array.isArray(answer.data) ? answer.data.length > 0 : !!answer.data

// The QR code of the member's scene: {image} or {error}.
export async function qrCode(base, tel, venueId) {
  if (!navigator.onLine || !base)
    return { error: NO_NETWORK }
  const answer = await getJson(`${base}api/crCode`, { scene_str: `${tel},${venueId}` })
  if (answer.status !== 200 || !answer.data)
    return { error: answer.msg || NO_NETWORK }
  return { image: `${answer.data.urlTicket || ''}${answer.data.ticket || ''}` }
}

// One look at the scan state: 'bound', 'waiting' or 'elsewhere' (offer the direct binding).
export async function scanOnce(base, tel, venueId, call) {
  const answer = await getJson(`${base}api/scanCode`, { scene_str: tel, stadium_id: venueId })
  if (answer.status !== 200)
    return 'elsewhere'
  if (!hasData(answer))
    return 'waiting'
  const reply = await call('wechatWxScanCodeCallBacks', JSON.stringify({ ...answer, telphone: tel, type: 0 }))
  return reply.status === 200 && reply.message === '绑定成功' ? 'bound' : 'waiting'
}

// The direct binding of a member who follows the account for another venue: true when bound.
export async function bindHere(base, tel, venueId, call) {
  const answer = await getJson(`${base}api/bindStadium`, { telephone: tel, stadium_id: venueId })
  if (answer.status !== 200 || !hasData(answer))
    return false
  const reply = await call('wechatBindingStadiumCallBacks', JSON.stringify({ ...answer, telphone: tel, type: 0 }))
  return reply.status === 200
}
