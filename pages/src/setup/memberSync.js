// Registering members' telephone numbers with the cloud service, so that each can bind the venue's
// WeChat official account by following it. After a member is added the page registers every member
// the cloud does not know yet: the new one, and any an earlier attempt left behind (no network).
import { postForm } from '../http.js'
import { rows, whole } from './rowset.js'

export const REGISTERED = '会员添加成功，使用会员本人微信关注公众号，实时掌握会员信息'

// {registered: n} or {error: text}; `call` is the page's bridge call.
export async function registerMembers(base, venueId, call) {
  const waiting = await call('userNotSyncUsers')
  const list = waiting.status === 200 ? rows(waiting.data).filter((m) => String(m.tel || '').trim()) : []
  if (!list.length || !base)
    return { registered: 0 }
  const answer = await postForm(`${base}api/dj_bind_wechat`,
    { stadiumArray: JSON.stringify(list.map((m) => String(m.tel).trim())), stadium_id: String(venueId) }, 3000)
  if (whole(answer.status) !== 200)
    return { error: `同步失败，${answer.msg || answer.message || ''}` }
  const marked = await call('userSyncUsers', { id: list.map((m) => whole(m.id)).join(',') })
  return marked.status === 200 ? { registered: list.length } : { error: `同步失败，${marked.message || ''}` }
}
