// The overview's release note and the cloud service's notices (a pop-up notice and a scrolling
// banner), asked of the cloud service at the login's base address. Their texts are shown as
// plain text, never as markup: this page holds the native channel.
import { getJson, showableError } from '../http.js'

export const POPUP_NOTICE = 1
export const BANNER_NOTICE = 2

function text(value) {
  return value === undefined || value === null ? '' : String(value).trim()
}

function answered(reply) {
  return reply && Number(reply.status) === 200 ? reply.data : null
}

// The newest release note of a "soft_version" reply, or null when there is none.
export function releaseNote(reply) {
  const data = answered(reply)
  if (!data || typeof data !== 'object' || Array.isArray(data))
    return null
  const version = text(data.version)
  const content = text(data.content)
  if (!version && !content)
    return null
  return { version, title: text(data.title) || `版本 ${version}`, content, time: text(data.create_time) }
}

// The notices of a "get_active_window" reply (a list, or a single notice), those without any
// text left out.
export function noticeItems(reply) {
  const data = answered(reply)
  let list = []
  if (Array.isArray(data))
    list = data
  else if (data && typeof data === 'object' && Object.keys(data).length)
    list = [data]
  return list
    .filter((item) => item && typeof item === 'object')
    .map((item) => ({ id: text(item.id), title: text(item.title), content: text(item.content) }))
    .filter((item) => item.title || item.content)
}

// The text of the first network error among the replies worth showing, or ''.
export function networkProblem(...replies) {
  const failed = replies.find((r) => r && Number(r.status) === 500 && showableError(r.msg))
  return failed ? String(failed.msg) : ''
}

export async function loadReleaseNote(base, get = getJson) {
  if (!base)
    return { note: null, problem: '' }
  const reply = await get(`${base}api/single/soft_version`)
  return { note: releaseNote(reply), problem: networkProblem(reply) }
}

export async function loadNotices(base, get = getJson) {
  if (!base)
    return { popups: [], banner: [], problem: '' }
  const [popups, banner] = await Promise.all([
    get(`${base}api/get_active_window`, { type: POPUP_NOTICE }),
    get(`${base}api/get_active_window`, { type: BANNER_NOTICE }),
  ])
  return { popups: noticeItems(popups), banner: noticeItems(banner), problem: networkProblem(popups, banner) }
}

const shownPopups = new Set()

// The pop-up notices not shown yet since the page loaded; they count as shown from now on.
export function unseenPopups(items, shown = shownPopups) {
  const fresh = []
  for (const item of items) {
    const key = item.id || `${item.title}\n${item.content}`
    if (!shown.has(key)) {
      shown.add(key)
      fresh.push(item)
    }
  }
  return fresh
}

export function nextBanner(index, count) {
  return count > 0 ? (index + 1) % count : 0
}
