// Asks a statement for a period the report screens pick: the request is the period (`type`, and
// the days of a picked range) with `extra`, followed by `more` for an entry that takes further
// arguments. A range that cannot be asked and a failed reply are told to the cashier; both give null.
import { Message } from 'view-ui-plus'
import { api } from '../bridge/index.js'
import { salesPeriod } from './sales.js'

export async function askStatement(operation, { type, startDay, endDay }, extra = {}, more = []) {
  const { request, problem } = salesPeriod(type, startDay, endDay)
  if (problem) {
    Message.warning(problem)
    return null
  }
  const body = { ...request, ...extra }
  const reply = await api(operation, more.length ? [body, ...more] : body)
  if (reply.status !== 200) {
    Message.error(reply.message || '查询失败')
    return null
  }
  return reply
}

// The request an export of the screen's period sends: the period with `extra`; null (the cashier told)
// when the range cannot be asked.
export function exportPeriod({ type, startDay, endDay }, extra = {}) {
  const { request, problem } = salesPeriod(type, startDay, endDay)
  if (problem) {
    Message.warning(problem)
    return null
  }
  return { ...request, ...extra }
}

// The period a reply covers, as the screens show it.
export function replySpan(reply) {
  return `${reply.sqlStartTime || ''} ~ ${reply.sqlEndTime || ''}`
}
