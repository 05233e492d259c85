// AA accounting on a running table: the cost so far is booked to one member and the session goes
// on in a fresh record; ending it books the last stretch, frees the table and leaves every
// stretch as one pending bill. The stretches are priced natively; the page only names the member.
import { api } from '../bridge/index.js'
import { announce } from '../setup/replies.js'
import { rows, whole } from '../setup/rowset.js'
import { boundCards, cardLabel, isPlaying, ownSession } from './sessionChanges.js'

// A stretch can be booked from the table's own session while it is in play.
export function canSplit(table, entry) {
  return !!table && !!entry && String(table.billing_record_id) === String(entry.id) && isPlaying(entry)
}

// The table's own session runs inside an AA chain (its records point at it), so AA can be ended
// on it, also while it is paused.
export function canEnd(table, entry) {
  return ownSession(table, entry) && whole(entry.exchange_id) !== 0 && whole(entry.exchange_id) === whole(entry.id)
}

// Members the panel knows: the cards bound to the table's order and the members of its records,
// one entry per member (user id), in the order first met.
export function knownMembers(panel, entries) {
  const seen = new Map()
  for (const c of boundCards(panel)) {
    const id = whole(c.user_id)
    if (id > 0 && !seen.has(id))
      seen.set(id, { user_id: id, label: cardLabel(c) })
  }
  for (const e of entries || []) {
    const u = rows(e.user)[0] || (e.user && e.user.id ? e.user : null)
    const id = whole(u && u.id)
    if (id > 0 && !seen.has(id))
      seen.set(id, { user_id: id, label: `${u.name || '会员'} ${u.tel || ''}`.trim() })
  }
  return [...seen.values()]
}

// The members a search found (searchMembers), as the picker lists them beside the known ones;
// those already known are not listed twice.
export function foundMembers(found, known) {
  const seen = new Set((known || []).map((m) => m.user_id))
  const out = []
  for (const m of found || []) {
    const id = whole(m.id)
    if (id > 0 && !seen.has(id)) {
      seen.add(id)
      const number = m.serialNumber ? ` No.${m.serialNumber}` : ''
      out.push({ user_id: id, label: `${m.name || '会员'} ${m.tel || ''}`.trim() + number })
    }
  }
  return out
}

// The member a stretch goes to: one of the members listed (known to the panel or found by a
// search), else 0 (nothing is sent); a number typed in is never taken as a member.
export function chosenMember(picked, known) {
  const p = whole(picked)
  return p > 0 && (known || []).some((m) => m.user_id === p) ? p : 0
}

// The request of both operations: the running record and the member of the stretch it closes.
export function aaRequest(entry, userId) {
  return { id: whole(entry.id), user_id: whole(userId) }
}

export async function startAa(entry, userId) {
  return announce(await api('billingRecordAaBillingRecords', aaRequest(entry, userId)), 'AA重新计费失败')
}

export function endQuestion(table) {
  return `结束AA后${table ? table.number + '号台' : '桌台'}将关台，各段费用转入挂单结账，确定结束AA记账吗？`
}

export async function endAa(entry, userId) {
  return announce(await api('billingRecordEndAaBillingRecords', aaRequest(entry, userId)), '结束AA错误')
}
