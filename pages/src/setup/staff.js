// The staff tabs: cashier accounts ("收银账号"), roles and their permissions ("角色权限"), and
// workers, coaches and assistant groups ("员工/教练/分组").
import { num, rows, toRowSet, whole } from './rowset.js'
import { toMoney } from './money.js'
import { SUPER_ADMINISTRATOR_ROLE } from '../permission.js'

// A mainland mobile number: the accounts, workers and coaches are reached by it.
export const MOBILE = /^1[3-9]\d{9}$/

export const GENDERS = [
  { id: 1, label: '男' },
  { id: 2, label: '女' },
]

export function genderText(gender) {
  const g = GENDERS.find((x) => x.id === whole(gender))
  return g ? g.label : '未知'
}

// ---- Accounts ----

// An account form never starts with a password: the lists carry none, and an edit that leaves
// both fields empty keeps the stored one.
export function newAccountForm() {
  return { id: 0, account: '', name: '', password: '', repPassword: '', role_id: 0, id_card: '', gender: 1,
    eraseMaxLimit: 0 }
}

export function accountFormFromRow(row) {
  return {
    ...newAccountForm(),
    id: whole(row.id),
    account: String(row.account || ''),
    name: String(row.name || ''),
    role_id: whole(row.role_id),
    id_card: String(row.id_card || ''),
    gender: whole(row.gender) || 1,
    eraseMaxLimit: num(row.eraseMaxLimit),
    // A finger is on record; `keys` holds only one enrolled in this form.
    finger: !!row.finger,
  }
}

export const NO_ROLE = '暂无角色，请先在“角色权限”中新增角色'

// The owner's form: the one account on the super-administrator role (the registration gives him
// the id the cloud names, not always 1).
export function isOwnerForm(form) {
  return whole(form && form.role_id) === SUPER_ADMINISTRATOR_ROLE
}

// The roles an account form offers, by the role the account has: the owner's
// super-administrator role is his alone.
export function offeredRoles(roles, roleId) {
  return whole(roleId) === SUPER_ADMINISTRATOR_ROLE ? roles
    : roles.filter((r) => whole(r.id) !== SUPER_ADMINISTRATOR_ROLE)
}

export function checkAccountForm(form) {
  if (!MOBILE.test(String(form.account || '').trim()))
    return '请输入正确的手机号作为账号'
  if (!String(form.name || '').trim())
    return '请输入姓名'
  if (!whole(form.role_id))
    return '请选择角色'
  if (!form.id && !form.password)
    return '请输入密码'
  if ((form.password || form.repPassword) && form.password !== form.repPassword)
    return '两次密码输入的不一致'
  if (num(form.eraseMaxLimit) < 0)
    return '抹零上限不能为负数'
  return ''
}

// The request of a new account, or of a change when the form carries the account's id. Only the
// columns the form shows; a change carries a password only when one was typed.
export function buildAccountRequest(form, roleName = '') {
  const request = {
    account: String(form.account).trim(),
    name: String(form.name).trim(),
    role_id: whole(form.role_id),
    id_card: String(form.id_card || '').trim(),
    gender: whole(form.gender),
    eraseMaxLimit: toMoney(form.eraseMaxLimit),
  }
  if (!form.id)
    return { ...request, password: form.password, repPassword: form.repPassword, ...(form.keys ? { keys: form.keys } : {}) }
  const change = { id: whole(form.id), ...request, role_name: roleName }
  if (form.password)
    Object.assign(change, { password: form.password, repPassword: form.repPassword })
  // A finger enrolled anew replaces the one on record; none keeps it.
  if (form.keys)
    change.keys = form.keys
  return change
}

// ---- Roles and permissions ----

// The permission catalogue as groups of {id, name, permissions: [{id, name, checked}]}.
export function permissionGroups(tree) {
  return rows(tree).map((g) => ({
    id: whole(g.id),
    name: String(g.name || ''),
    permissions: rows(g.permission).map((p) => ({ id: whole(p.id), name: String(p.name || ''), checked: p.checked === true })),
  }))
}

export function checkedIds(groups) {
  const ids = []
  for (const g of groups)
    for (const p of g.permissions)
      if (p.checked)
        ids.push(p.id)
  return ids
}

export function checkRoleForm(name, ids) {
  if (!String(name || '').trim())
    return '请输入角色名称'
  if (!ids.length)
    return '请至少勾选一项权限'
  return ''
}

// The ticked permissions go numbered from "0".
export function buildRoleRequest(id, name, ids) {
  const request = { name: String(name).trim(), permission: toRowSet(ids.map(whole)) }
  return id ? { id: whole(id), ...request } : request
}

// ---- Workers ----

export const DIVIDE_TYPES = [
  { id: '1', label: '商品销售' },
  { id: '2', label: '助教服务' },
  { id: '3', label: '办卡/续卡' },
]

export function divideCodes(text) {
  return String(text || '').split(',').map((s) => s.trim()).filter((s) => s !== '')
}

export function divideText(text) {
  return divideCodes(text).map((c) => (DIVIDE_TYPES.find((d) => d.id === c) || { label: c }).label).join('、')
}

export function newWorkerForm() {
  return { id: 0, name: '', tel: '', divideType: [], is_admin: 0 }
}

export function workerFormFromRow(row) {
  return { id: whole(row.id), name: String(row.name || ''), tel: String(row.tel || ''),
    divideType: divideCodes(row.divideType), is_admin: whole(row.is_admin) }
}

export function checkPersonForm(form) {
  if (!String(form.name || '').trim())
    return '请输入姓名'
  if (!MOBILE.test(String(form.tel || '').trim()))
    return '请输入正确的手机号'
  return ''
}

// A worker that mirrors an account takes its name and telephone from the account: only the
// commission scenarios are its own.
export function buildWorkerRequest(form) {
  const divideType = DIVIDE_TYPES.map((d) => d.id).filter((id) => form.divideType.includes(id)).join(',')
  if (form.id && whole(form.is_admin))
    return { id: whole(form.id), divideType }
  const request = { name: String(form.name).trim(), tel: String(form.tel).trim(), divideType }
  return form.id ? { id: whole(form.id), ...request } : request
}

// ---- Coaches ----

// A coach's gender is the cashier's choice: the form starts with none chosen, and a stored coach
// without one shows none.
export function newCoachForm() {
  return { id: 0, name: '', tel: '', gender: 0 }
}

export function coachFormFromRow(row) {
  return { id: whole(row.id), name: String(row.name || ''), tel: String(row.tel || ''), gender: whole(row.gender) }
}

export function checkCoachForm(form) {
  return checkPersonForm(form) || (GENDERS.some((g) => g.id === whole(form.gender)) ? '' : '请选择性别')
}

// The WeChat binding is written elsewhere; a new coach has none.
export function buildCoachRequest(form) {
  const request = { name: String(form.name).trim(), tel: String(form.tel).trim(), gender: whole(form.gender) }
  return form.id ? { id: whole(form.id), ...request } : { ...request, openid: '' }
}

// ---- Assistant groups ----

export function newGroupForm() {
  return { id: 0, name: '', worker_id: 0 }
}

export function groupFormFromRow(row) {
  return { id: whole(row.id), name: String(row.name || ''), worker_id: whole(row.worker_id) }
}

export function buildGroupRequest(form) {
  const request = { name: String(form.name).trim(), worker_id: whole(form.worker_id) }
  return form.id ? { id: whole(form.id), ...request } : request
}
