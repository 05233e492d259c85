// The assistant-level editor ("助教等级"): assistant levels (type 0) and lease levels (type 1).
import { num, whole } from './rowset.js'
import { toMoney } from './money.js'

export const LEVEL_KINDS = [
  { type: 0, label: '助教级别' },
  { type: 1, label: '器材级别' },
]

export const AWARD_TYPES = [
  { id: 1, label: '不抽成' },
  { id: 2, label: '固定金额' },
  { id: 3, label: '按比例' },
]

export function newLevelForm(type) {
  return {
    id: 0,
    type,
    name: '',
    charge_id: 0,
    single_assistant_price: 0,
    award_type: 1,
    award_value: 0,
    award_total: 0,
    super_award_type: 1,
    super_award_value: 0,
    super_award_total: 0,
    class_rate: 0,
    rest_rate: 0,
  }
}

export function levelFormFromRow(row) {
  const form = newLevelForm(whole(row.type))
  form.id = whole(row.id)
  form.name = String(row.name || '')
  for (const k of ['charge_id', 'award_type', 'super_award_type', 'class_rate', 'rest_rate'])
    form[k] = whole(row[k])
  for (const k of ['single_assistant_price', 'award_value', 'award_total', 'super_award_value', 'super_award_total'])
    form[k] = num(row[k])
  if (!form.award_type)
    form.award_type = 1
  if (!form.super_award_type)
    form.super_award_type = 1
  return form
}

export function checkLevelForm(form) {
  if (!String(form.name || '').trim())
    return '请输入级别名称'
  if (!whole(form.charge_id))
    return '请选择计费方式'
  for (const [k, label] of [['class_rate', '课时业绩比例'], ['rest_rate', '单点业绩比例']]) {
    const v = num(form[k])
    if (!Number.isInteger(v) || v < 0 || v > 100)
      return `${label}应为0至100的整数`
  }
  return ''
}

function award(type, value, total) {
  const t = whole(type) || 1
  return [t, t === 1 ? 0 : toMoney(value), t === 2 ? toMoney(total) : 0]
}

// The request of a new level, or of a change when the form carries the level's id. Only the
// level's columns and the two rates: a change writes every key it gets.
export function buildLevelRequest(form) {
  const [awardType, awardValue, awardTotal] = award(form.award_type, form.award_value, form.award_total)
  // A lease level shows neither the single booking nor its rate; what it has stored stays.
  const [superType, superValue, superTotal] = award(form.super_award_type, form.super_award_value, form.super_award_total)
  const request = {
    name: String(form.name).trim(),
    type: whole(form.type),
    charge_id: whole(form.charge_id),
    single_assistant_price: toMoney(form.single_assistant_price),
    award_type: awardType,
    award_value: awardValue,
    award_total: awardTotal,
    super_award_type: superType,
    super_award_value: superValue,
    super_award_total: superTotal,
    class_rate: whole(form.class_rate),
    rest_rate: whole(form.rest_rate),
  }
  return form.id ? { id: whole(form.id), ...request } : request
}

export function awardText(type, value, total) {
  const t = whole(type)
  if (t === 2)
    return `每${num(total).toFixed(2)}元抽${num(value).toFixed(2)}元`
  if (t === 3)
    return `抽成${num(value)}%`
  return '不抽成'
}
