import { describe, expect, it } from 'vitest'
import { accountFormFromRow, buildAccountRequest, buildCoachRequest, buildRoleRequest, buildWorkerRequest,
  checkAccountForm, checkCoachForm, checkedIds, coachFormFromRow, isOwnerForm, newCoachForm, offeredRoles, permissionGroups, workerFormFromRow } from '../src/setup/staff.js'
import { bandsFromList, buildBandsRequest, checkBands } from '../src/setup/interval.js'
import { buildVenueRequest, venueFormFromRow } from '../src/setup/venue.js'

describe('coach form', () => {
  it('starts with no gender and is refused until one is chosen', () => {
    const form = { ...newCoachForm(), name: '张教练', tel: '13800000006' }
    expect(form.gender).toBe(0)
    expect(checkCoachForm(form)).toBe('请选择性别')
    expect(checkCoachForm({ ...form, gender: 2 })).toBe('')
    expect(buildCoachRequest({ ...form, gender: 2 })).toEqual({ name: '张教练', tel: '13800000006', gender: 2, openid: '' })
  })

  it('shows a stored coach without a gender as none chosen', () => {
    expect(coachFormFromRow({ id: 3, name: '李教练', tel: '13800000007', gender: 0 }).gender).toBe(0)
    expect(coachFormFromRow({ id: 3, name: '李教练', tel: '13800000007', gender: 2 }).gender).toBe(2)
  })
})

describe('account requests', () => {
  it.each([
    ['a new account is offered the venue\'s roles, not the owner\'s', 0, [2, 3]],
    ['another account likewise', 4, [2, 3]],
    ['the owner\'s form shows his own role', 1, [1, 2, 3]],
  ])('%s', (_, roleId, ids) => {
    const roles = [{ id: 1, name: '超级管理员' }, { id: 2, name: '收银员' }, { id: 3, name: '店长' }]
    expect(offeredRoles(roles, roleId).map((r) => r.id)).toEqual(ids)
  })

  it.each([
    ['the owner registered under another id', { id: 57, role_id: 1 }, true],
    ['an account numbered 1 on a venue role', { id: 1, role_id: 2 }, false],
    ['a new account', { id: 0, role_id: 0 }, false],
  ])('%s', (_, form, owner) => {
    expect(isOwnerForm(form)).toBe(owner)
  })

  const listed = { id: 4, account: '13800000004', name: '小王', role_id: 2, role_name: '收银员', id_card: '', gender: 2,
    eraseMaxLimit: 5 }

  it('an edit carries a password only when one was typed, and never a fingerprint or an account kind', () => {
    const form = accountFormFromRow({ ...listed, password: 'old', repPassword: 'old', keys: 'AAAA', type: 2 })
    expect(form.password).toBe('')
    const kept = buildAccountRequest(form, '收银员')
    expect(kept).toEqual({ id: 4, account: '13800000004', name: '小王', role_id: 2, role_name: '收银员', id_card: '',
      gender: 2, eraseMaxLimit: 5 })
    form.password = 'n3w'
    form.repPassword = 'n3w'
    expect(buildAccountRequest(form, '收银员')).toMatchObject({ password: 'n3w', repPassword: 'n3w' })
  })

  it('a new or edited account carries only a finger enrolled in its form', () => {
    const fresh = { id: 0, account: '13800000005', name: '小李', password: 'p', repPassword: 'p', role_id: 2, gender: 1,
      eraseMaxLimit: 0 }
    expect(buildAccountRequest(fresh)).not.toHaveProperty('keys')
    expect(buildAccountRequest({ ...fresh, keys: 'QUJD' })).toMatchObject({ keys: 'QUJD' })
    expect(buildAccountRequest({ ...fresh, id: 5, keys: 'QUJD' }, '收银员')).toMatchObject({ keys: 'QUJD' })
    // One on record is neither listed nor sent back: the edit keeps it.
    const listedWithFinger = accountFormFromRow({ ...listed, finger: true })
    expect(listedWithFinger.finger).toBe(true)
    expect(buildAccountRequest(listedWithFinger, '收银员')).not.toHaveProperty('keys')
  })

  it.each([
    [{ account: '1380000000' }, '请输入正确的手机号作为账号'],
    [{ role_id: 0 }, '请选择角色'],
    [{ id: 0, password: '' , repPassword: '' }, '请输入密码'],
    [{ password: 'a', repPassword: 'b' }, '两次密码输入的不一致'],
    [{ id: 4, password: '', repPassword: '' }, ''],
  ])('form %o: %s', (change, problem) => {
    expect(checkAccountForm({ ...accountFormFromRow(listed), password: 'p', repPassword: 'p', ...change })).toBe(problem)
  })
})

describe('role and worker requests', () => {
  it('the ticked permissions of every group go numbered from 0', () => {
    const groups = permissionGroups({ 0: { id: 1, name: '营业', permission: { 0: { id: 5, checked: true }, 1: { id: 6, checked: false } } },
      1: { id: 2, name: '设置', permission: { 0: { id: 9, checked: true } } } })
    expect(buildRoleRequest('3', ' 店长 ', checkedIds(groups))).toEqual({ id: 3, name: '店长', permission: { 0: 5, 1: 9 } })
  })

  it('a worker that mirrors an account changes only its commission scenarios', () => {
    const form = workerFormFromRow({ id: 7, name: '小王', tel: '13800000004', divideType: '3,1', is_admin: 4, roleName: '收银员' })
    form.name = '别人'
    expect(buildWorkerRequest(form)).toEqual({ id: 7, divideType: '1,3' })
  })
})

describe('interval prices', () => {
  it('listed bands (all text) go back with numeric ids, new ones without', () => {
    const bands = bandsFromList({ 0: { id: '12', pool_table_type_id: '3', start_time: '18', end_time: '24', price: '12.5',
      name: '夜场', pool_table_type_name: '中式八球' } })
    bands.push({ id: 0, pool_table_type_id: 3, start_time: 8, end_time: 18, price: 10.005, name: '白天' })
    expect(checkBands(bands)).toBe('')
    expect(buildBandsRequest(bands)).toEqual({
      0: { id: 12, pool_table_type_id: 3, start_time: 18, end_time: 24, price: 12.5, name: '夜场' },
      1: { pool_table_type_id: 3, start_time: 8, end_time: 18, price: 10.01, name: '白天' },
    })
  })

  it.each([
    [[{ name: '跨夜', start_time: 22, end_time: 2, price: 1 }], '“跨夜”的开始时间须早于结束时间'],
    [[{ name: 'a', start_time: 8, end_time: 12, price: 1 }, { name: 'b', start_time: 11, end_time: 14, price: 1 }],
      '“a”与“b”的时间重叠'],
    [[{ name: '', start_time: 8, end_time: 12, price: 1 }], '请输入时段名称'],
  ])('refused: %j', (bands, problem) => {
    expect(checkBands(bands)).toBe(problem)
  })
})

describe('venue request', () => {
  const row = { id: 9, name: '一号店', openTime: '8', closeTime: '00', member_sreach_type: 13, divide_scenario: '1,3',
    xprinter_qrcoed: '/img/IMG_1.png', voiceSpeed: 0.5, voiceSize: 1, eraseMaxLimit: 50, token: 'secret', keys: 'x' }

  it('hours go as two digits, codes as the stored digits, and only the form\'s columns', () => {
    const request = buildVenueRequest(venueFormFromRow(row))
    expect(request).toMatchObject({ id: 9, openTime: '08', closeTime: '24', member_sreach_type: 13, divide_scenario: '1,3' })
    for (const k of ['xprinter_qrcoed', 'eraseMaxLimit', 'token', 'keys'])
      expect(request).not.toHaveProperty(k)
  })

  it('the receipt picture goes only when it changed', () => {
    const form = venueFormFromRow(row)
    form.picture = ''
    expect(buildVenueRequest(form).xprinter_qrcoed).toBe('')
  })
})
