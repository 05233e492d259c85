// The member-card settings of the "会员" screen: card plans of each card kind with their sale
// and refill commission, and member levels with a discount per fee kind.
import { num, whole } from './rowset.js'
import { toMoney } from './money.js'

// Card kinds whose plans carry hours of the day and table types.
export const TIMED_KINDS = [2, 4]
// Kinds whose plan key is money: the page sends key equal to price.
export const MONEY_KINDS = [1, 5]

export const KEY_LABELS = { 1: '面额(元)', 2: '次数', 3: '小时数', 4: '天数', 5: '面额(元)', 6: '有效天数' }

export function newPlanForm(type) {
  return {
    id: 0, type, name: '', price: 0, key: 0, value: 0, hour: 0, start: 0, end: 24, deadline: [],
    level_id: 0, minRechargeAmount: 0, maxGiveAmount: 0, new_rate: 0, rnew_rate: 0,
  }
}

export function planFormFromRow(row) {
  const form = newPlanForm(whole(row.type))
  form.id = whole(row.id)
  form.name = String(row.name || '')
  for (const k of ['price', 'key', 'value', 'minRechargeAmount', 'maxGiveAmount'])
    form[k] = num(row[k])
  for (const k of ['hour', 'start', 'end', 'level_id', 'new_rate', 'rnew_rate'])
    form[k] = whole(row[k])
  form.deadline = String(row.deadline || '').split(',').filter((t) => t !== '').map(Number)
  return form
}

export function checkPlanForm(form) {
  const name = String(form.name || '').trim()
  if (!name)
    return '请输入名称'
  if (/["'\\]/.test(name))
    return '名称不能包含引号或反斜杠'
  if (!(toMoney(form.price) > 0))
    return '请输入售价'
  if (!MONEY_KINDS.includes(form.type) && !(num(form.key) > 0))
    return `请输入${KEY_LABELS[form.type] || '数量'}`
  for (const [k, label] of [['new_rate', '售卡提成'], ['rnew_rate', '续卡提成']]) {
    const v = num(form[k])
    if (!Number.isInteger(v) || v < 0 || v > 100)
      return `${label}应为0至100的整数`
  }
  if (TIMED_KINDS.includes(form.type)) {
    if (whole(form.start) > whole(form.end))
      return '限制使用时段有误'
    if (whole(form.hour) < 0 || whole(form.hour) > 1440)
      return '每日可用分钟应为0至1440'
  }
  return ''
}

// The request of a new plan, or of an edit when the form carries the plan's id: the plan's
// columns and its two commission rates. Amounts go as whole cents.
export function buildPlanRequest(form) {
  const type = whole(form.type)
  const price = toMoney(form.price)
  const request = {
    name: String(form.name).trim(),
    type,
    price,
    key: MONEY_KINDS.includes(type) ? price : toMoney(form.key),
    value: toMoney(form.value),
    level_id: whole(form.level_id),
    minRechargeAmount: toMoney(form.minRechargeAmount),
    maxGiveAmount: toMoney(form.maxGiveAmount),
    new_rate: whole(form.new_rate),
    rnew_rate: whole(form.rnew_rate),
  }
  if (TIMED_KINDS.includes(type)) {
    request.hour = whole(form.hour)
    request.start = whole(form.start)
    request.end = whole(form.end)
    request.deadline = (form.deadline || []).join(',')
  }
  return form.id ? { id: whole(form.id), ...request } : { ...request, is_sold_out: 0 }
}

// The five fee kinds of a level: [label, discount column, switch column].
export const FEE_KINDS = [
  ['台费', 'play_discount', 'play_status'],
  ['服务费', 'serve_discount', 'serve_status'],
  ['商品', 'comm_discount', 'comm_status'],
  ['助教', 'play_with_discount', 'play_with_status'],
  ['租赁', 'rent_out_discount', 'rent_out_status'],
]

export function newLevelForm() {
  const form = { id: 0, name: '' }
  for (const [, discount, flag] of FEE_KINDS) {
    form[discount] = 1
    form[flag] = 0
    form['zero_' + discount] = 1
    form['zero_' + flag] = 0
  }
  return form
}

export function levelFormFromRow(row) {
  const form = newLevelForm()
  form.id = whole(row.id)
  form.name = String(row.name || '')
  for (const key of Object.keys(form)) {
    if (key.endsWith('_discount'))
      form[key] = num(row[key], 1)
    else if (key.endsWith('_status'))
      form[key] = whole(row[key])
  }
  return form
}

export function checkLevelForm(form) {
  if (!String(form.name || '').trim())
    return '请输入等级名称'
  for (const key of Object.keys(form))
    if (key.endsWith('_discount') && !(num(form[key], -1) >= 0 && num(form[key], -1) <= 1))
      return '折扣应在0至1之间'
  return ''
}

// A new level goes on sale; an edit puts it on sale again, as the level list shows only one state.
export function buildLevelRequest(form) {
  const request = { name: String(form.name).trim(), is_sold_out: 0 }
  for (const key of Object.keys(form)) {
    if (key.endsWith('_discount'))
      request[key] = toMoney(form[key])
    else if (key.endsWith('_status'))
      request[key] = whole(form[key]) ? 1 : 0
  }
  return form.id ? { id: whole(form.id), ...request } : request
}

// "85折" style text of a factor, "不打折" for 1 or a switched-off discount.
export function discountText(row, discount, flag) {
  const v = num(row[discount], 1)
  if (!whole(row[flag]) || v >= 1)
    return '不打折'
  return `${toMoney(v * 10)}折`
}
