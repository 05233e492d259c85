// The venue settings ("场馆设置"): one row of the venue, written back column by column. The
// native side refreshes billing, receipts and the voice from the stored row at once.
import { num, whole } from './rowset.js'
import { toMoney } from './money.js'

export const ROUNDINGS = [
  { id: 0, label: '不取整' },
  { id: 1, label: '向上取整' },
  { id: 2, label: '向下取整' },
  { id: 3, label: '四舍五入' },
]

export const PRINTER_SIZES = [58, 80]

export const FONT_SIZES = [
  { id: 1, label: '小' },
  { id: 2, label: '中' },
  { id: 3, label: '大' },
]

export const MEMBER_SEARCHES = [
  { id: '1', label: '关键字' },
  { id: '2', label: '微信' },
  { id: '3', label: '指纹' },
]

export const DIVIDE_SCENARIOS = [
  { id: '1', label: '商品销售' },
  { id: '2', label: '助教服务' },
  { id: '3', label: '办卡/续卡' },
]

const TEXTS = ['name', 'tel', 'linkMan', 'printer_name', 'top_welcome', 'bottom_end', 'botton_stadium_tel',
  'botton_stadium_address', 'qrcoed_describe']
const WHOLES = ['roundNumbers', 'comm_member', 'comm_interior', 'printerSize', 'printer_font_size', 'countdown_voice',
  'pay_voice', 'appTtsType', 'miniProgramTtsType', 'locale', 'voice', 'is_super_assistant_deduction', 'regret_day']
const SWITCHES = ['comm_member', 'comm_interior', 'countdown_voice', 'pay_voice', 'appTtsType', 'miniProgramTtsType',
  'is_super_assistant_deduction']

const two = (h) => String(h).padStart(2, '0')

// Opening hours 00–23; the business day closes at midnight ("24") or at an hour of the next day.
export const OPEN_HOURS = Array.from({ length: 24 }, (_, h) => ({ value: two(h), label: `${two(h)}:00` }))
export const CLOSE_HOURS = [{ value: '24', label: '当日24:00' },
  ...Array.from({ length: 23 }, (_, h) => ({ value: two(h + 1), label: `次日${two(h + 1)}:00` }))]

export function openHour(text) {
  const h = parseInt(text, 10)
  return Number.isInteger(h) && h >= 0 && h < 24 ? two(h) : '00'
}

export function closeHour(text) {
  const h = parseInt(text, 10)
  return Number.isInteger(h) && h > 0 && h < 24 ? two(h) : '24'
}

function codes(value, allowed) {
  return allowed.map((a) => a.id).filter((id) => String(value ?? '').includes(id))
}

export function venueFormFromRow(row) {
  const form = { id: whole(row.id) }
  for (const k of TEXTS)
    form[k] = String(row[k] ?? '')
  for (const k of WHOLES)
    form[k] = whole(row[k])
  for (const k of SWITCHES)
    form[k] = form[k] === 1 ? 1 : 0
  if (!PRINTER_SIZES.includes(form.printerSize))
    form.printerSize = 58
  if (!FONT_SIZES.some((f) => f.id === form.printer_font_size))
    form.printer_font_size = 1
  form.openTime = openHour(row.openTime)
  form.closeTime = closeHour(row.closeTime)
  form.voiceSpeed = num(row.voiceSpeed)
  form.voiceSize = num(row.voiceSize)
  form.stadium_assistant_price = num(row.stadium_assistant_price)
  form.member_sreach_type = codes(row.member_sreach_type, MEMBER_SEARCHES)
  form.divide_scenario = codes(String(row.divide_scenario ?? '').split(',').join(''), DIVIDE_SCENARIOS)
  form.picture = String(row.xprinter_qrcoed ?? '')
  form.storedPicture = form.picture
  return form
}

export function checkVenueForm(form) {
  if (!String(form.name || '').trim())
    return '请输入场馆名称'
  if (whole(form.regret_day) < 0)
    return '反结账天数不能为负数'
  if (num(form.stadium_assistant_price) < 0)
    return '场馆助教加价不能为负数'
  return ''
}

// The settings row as the form shows it. The receipt picture goes only when it changed: a newly
// chosen file, or empty to clear it.
export function buildVenueRequest(form) {
  const request = { id: whole(form.id) }
  for (const k of TEXTS)
    request[k] = String(form[k] ?? '').trim()
  for (const k of WHOLES)
    request[k] = whole(form[k])
  request.openTime = openHour(form.openTime)
  request.closeTime = closeHour(form.closeTime)
  request.voiceSpeed = Math.min(1, Math.max(-1, num(form.voiceSpeed)))
  request.voiceSize = Math.min(1, Math.max(0, num(form.voiceSize)))
  request.stadium_assistant_price = toMoney(form.stadium_assistant_price)
  request.member_sreach_type = whole(MEMBER_SEARCHES.map((m) => m.id).filter((id) => form.member_sreach_type.includes(id)).join(''))
  request.divide_scenario = DIVIDE_SCENARIOS.map((d) => d.id).filter((id) => form.divide_scenario.includes(id)).join(',')
  if (form.picture !== form.storedPicture)
    request.xprinter_qrcoed = form.picture
  return request
}
