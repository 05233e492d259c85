// A stored setting or snapshot in words, for the list and the detail.
import { rows, num, whole } from './rowset.js'
import { modeLabel, priceSummary, hourLabel } from './chargeForm.js'

const yuan = (v) => `${num(v).toFixed(2)}元`

function ranges(a, b, c) {
  return `${a}分钟内免费，${a}至${b}分钟按${c}分钟计费，超过${b}分钟按1小时计费`
}

export function exceedText(s) {
  const [m1, m2, m3] = [whole(s.exceed_min_1), whole(s.exceed_min_2), whole(s.exceed_min_3)]
  switch (whole(s.exceed_type)) {
  case 1: return '超出整小时部分按分钟计费'
  case 2: return `超出整小时部分：${ranges(m1, m2, m3)}`
  case 3: return '超出包段部分按分钟计费'
  case 4: return `超出包段部分每满${m1}分钟收${yuan(s.exceed_price)}`
  case 5: return `超出包段部分每小时${yuan(s.exceed_price)}，零头${ranges(m1, m2, m3)}`
  default: return ''
  }
}

export function serveText(s) {
  if (!whole(s.serve))
    return '不收取'
  const c = rows(s.serves)[0]
  if (!c)
    return '不收取'
  const hours = `${whole(c.start)}点至${whole(c.end)}点`
  const body = whole(c.type) === 1
    ? `每满${whole(c.min_1)}分钟收${yuan(c.price)}`
    : `每小时${yuan(c.price)}，${whole(c.min_1)}分钟内免费，${whole(c.min_1)}至${whole(c.min_2)}分钟按${whole(c.min_3)}分钟计费`
  return `${hours} ${body}`
}

export function memberText(s) {
  const entries = rows(s.chargeMemberLevel).filter((e) => whole(e.status) === 1)
  if (!entries.length)
    return '默认计费'
  if (whole(s.mode_id) === 4) {
    const ruleRows = rows(s.rule)
    return ruleRows.map((r, i) => {
      const mine = entries.filter((e) => whole(e.rule_id) === whole(r.id))
      if (!mine.length)
        return null
      return `时段${i + 1}：${mine.map((e) => `${e.name || e.member_level_id} ${yuan(e.price)}`).join('，')}`
    }).filter(Boolean).join('；') || '默认计费'
  }
  return entries.map((e) => `${e.name || e.member_level_id} ${yuan(e.price)}`).join('，')
}

export function settingLines(s) {
  const lines = [
    ['名称', String(s.name || '')],
    ['计费模式', modeLabel(s)],
    ['价格', priceSummary(s)],
  ]
  if (whole(s.mode_id) === 4) {
    lines.push(['时段', rows(s.rule).map((r) => `${hourLabel(r.start_time)}-${hourLabel(r.end_time)}`).join('，')])
  }
  const exceed = exceedText(s)
  if (exceed)
    lines.push(['超时', exceed])
  lines.push(['起步价', `${whole(s.starting_time)}分钟内${yuan(s.starting_fare)}`])
  lines.push(['封顶', whole(s.the_highest) ? yuan(s.the_highest_price) : '不封顶'])
  lines.push(['服务费', serveText(s)])
  lines.push(['会员卡', `${whole(s.member_card_deduct) ? '支持' : '不支持'}抵扣，${whole(s.member_card_discount) ? '享受' : '不享受'}折扣`])
  lines.push(['会员价', memberText(s)])
  return lines
}
