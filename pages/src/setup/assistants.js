// Assistants and lease items ("助教/租聘") and their scheduled level changes ("定时调级").
import { num, whole } from './rowset.js'
import { toMoney } from './money.js'
import { MOBILE } from './staff.js'
import { venueDate } from '../trade/venueClock.js'

export const ASSISTANT_KINDS = [
  { type: 0, label: '助教', noun: '助教' },
  { type: 1, label: '租聘', noun: '器材' },
]

export const ASSISTANT_STATUSES = [
  { id: 0, label: '空闲' },
  { id: 1, label: '服务中' },
  { id: 2, label: '请假' },
  { id: 3, label: '停用' },
  { id: 4, label: '下班' },
]

// The assistant's own commission; 0 keeps the level's.
export const OWN_AWARD_TYPES = [
  { id: 0, label: '按等级' },
  { id: 1, label: '不抽成' },
  { id: 2, label: '固定金额' },
  { id: 3, label: '按比例' },
]

export function statusText(status) {
  const s = ASSISTANT_STATUSES.find((x) => x.id === whole(status))
  return s ? s.label : '未知'
}

// "45元/小时", "0.75元/分钟", "80元/次"; a level without a priced setting shows nothing.
export function priceText(row) {
  if (!row || row.unit === undefined || row.unit === null || row.unit === '')
    return ''
  return `${row.price}元/${row.unit}`
}

// A stored file named by its path below the application directory, as the page can show it.
export function fileUrl(runPath, relative) {
  if (!relative)
    return ''
  if (/^https?:\/\//.test(relative))
    return relative
  return 'file://' + encodeURI(String(runPath || '') + relative)
}

export function splitVideos(text) {
  return String(text || '').split(',').filter((p) => p !== '')
}

export function newAssistantForm(type) {
  return {
    id: 0,
    type,
    name: '',
    tel: '',
    assistant_level_id: 0,
    status: 0,
    storedStatus: 0,
    group_id: 0,
    worker_id: 0,
    award_type: 0,
    award_value: 0,
    award_total: 0,
    intro1: '',
    intro2: '',
    show_head_in_screen: 1,
    // The photo: a stored one is shown from `storedHead`; `head_pic` is a newly picked file, or
    // empty with `headCleared` when the stored one goes.
    storedHead: '',
    head_pic: '',
    headCleared: false,
    // Stored videos are their paths below the application directory, new ones the picked files.
    videos: [],
    storedVideos: [],
  }
}

export function assistantFormFromRow(row) {
  const form = newAssistantForm(whole(row.type))
  form.id = whole(row.id)
  for (const k of ['name', 'tel', 'intro1', 'intro2'])
    form[k] = String(row[k] ?? '')
  for (const k of ['assistant_level_id', 'status', 'group_id', 'worker_id', 'award_type'])
    form[k] = whole(row[k])
  form.storedStatus = form.status
  form.award_value = num(row.award_value)
  form.award_total = num(row.award_total)
  form.show_head_in_screen = whole(row.show_head_in_screen) === 0 ? 0 : 1
  form.storedHead = String(row.head_pic || '')
  form.storedVideos = splitVideos(row.video_path)
  form.videos = form.storedVideos.slice()
  return form
}

export function checkAssistantForm(form) {
  const noun = whole(form.type) === 0 ? '助教' : '器材'
  if (!String(form.name || '').trim())
    return `请输入${noun}名称`
  const tel = String(form.tel || '').trim()
  if (whole(form.type) === 0 && tel && !MOBILE.test(tel))
    return '请输入正确的手机号'
  if (!whole(form.assistant_level_id))
    return '请选择等级'
  if (whole(form.award_type) === 3 && (num(form.award_value) < 0 || num(form.award_value) > 100))
    return '抽成比例应在0至100之间'
  if (num(form.award_value) < 0 || num(form.award_total) < 0)
    return '抽成金额不能为负数'
  return ''
}

function award(form) {
  const t = whole(form.award_type)
  return {
    award_type: t,
    award_value: t === 0 || t === 1 ? 0 : toMoney(form.award_value),
    award_total: t === 2 ? toMoney(form.award_total) : 0,
  }
}

// A new row takes its name, phone, level, commission, introductions and photo; the group, the
// status and the videos are set by a change of the stored row.
export function buildAssistantInsert(form) {
  const request = {
    type: whole(form.type),
    name: String(form.name).trim(),
    tel: String(form.tel || '').trim(),
    assistant_level_id: whole(form.assistant_level_id),
    ...award(form),
    intro1: String(form.intro1 || ''),
    intro2: String(form.intro2 || ''),
  }
  if (form.head_pic)
    request.head_pic = form.head_pic
  return request
}

// A change of the row's columns. The photo goes only when it changed (a picked file, or empty
// to remove it): the stored photo sent back would be stored again under a new name. The video
// list goes only when it changed, the kept videos by their stored paths.
export function buildAssistantUpdate(form, groups = []) {
  const group = groups.find((g) => whole(g.id) === whole(form.group_id))
  const request = {
    id: whole(form.id),
    name: String(form.name).trim(),
    tel: String(form.tel || '').trim(),
    assistant_level_id: whole(form.assistant_level_id),
    ...award(form),
    intro1: String(form.intro1 || ''),
    intro2: String(form.intro2 || ''),
    show_head_in_screen: whole(form.show_head_in_screen) ? 1 : 0,
  }
  if (whole(form.type) === 0) {
    // A written status ends the assistant's timed leave: only a status the cashier changed goes.
    if (whole(form.status) !== whole(form.storedStatus))
      request.status = whole(form.status)
    request.group_id = whole(form.group_id)
    request.worker_id = group ? whole(group.worker_id) : (whole(form.group_id) ? whole(form.worker_id) : 0)
  }
  if (form.head_pic)
    request.head_pic = form.head_pic
  else if (form.headCleared && form.storedHead)
    request.head_pic = ''
  const videos = form.videos.slice()
  if (videos.length !== form.storedVideos.length || videos.some((v, i) => v !== form.storedVideos[i]))
    request.video_path = videos
  return request
}

// ---- Scheduled level changes ----

export const TRANSFER_FILTERS = [
  { type: 0, label: '全部助教' },
  { type: 1, label: '待执行' },
]

// The due time as stored, "yyyy-MM-dd hh:mm:ss", from what the picker gives; empty when it
// does not read as a date and time.
export function dueTime(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?$/.exec(String(text || '').trim())
  if (!m)
    return ''
  return `${m[1]}-${m[2]}-${m[3]} ${m[4]}:${m[5]}:${m[6] || '00'}`
}

function pad(n) {
  return String(n).padStart(2, '0')
}

export function timeText(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` +
    `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`
}

export function newTransferForm(row) {
  const pending = whole(row.transfer_id) > 0
  return {
    transfer_id: whole(row.transfer_id),
    assistant_id: whole(row.id),
    name: String(row.name || ''),
    levelName: String(row.levelName || ''),
    assistant_level_id: whole(row.assistant_level_id),
    now_level_id: pending ? whole(row.now_level_id) : 0,
    time: pending ? String(row.transferTime || '').slice(0, 16) : '',
  }
}

export function checkTransferForm(form, now = venueDate()) {
  if (!whole(form.now_level_id))
    return '请选择调整后的等级'
  if (whole(form.now_level_id) === whole(form.assistant_level_id))
    return '调整后的等级与当前等级相同'
  const time = dueTime(form.time)
  if (!time)
    return '请选择执行时间'
  if (time <= timeText(now))
    return '执行时间须晚于当前时间'
  return ''
}

export function buildTransferRequest(form) {
  const time = dueTime(form.time)
  if (whole(form.transfer_id))
    return { transfer_id: whole(form.transfer_id), now_level_id: whole(form.now_level_id), time }
  return { assistant_id: whole(form.assistant_id), now_level_id: whole(form.now_level_id), time }
}
