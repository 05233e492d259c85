import { describe, expect, it, vi } from 'vitest'
import {
  NO_PERMISSION, getPermission, getPermissionAuth, inspectPermission, isAdministrator, refusalText, screenAllowed,
  screenRefusal,
  sidebarItems,
}
  from '../src/permission.js'

const permission = {
  0: { id: 3, channel: 'page', name: '会员', url: 'vip', checked: true },
  1: { id: 1, channel: 'page', name: '营业', url: 'trade', checked: true },
  2: { id: 9, channel: 'page', name: '助教', url: 'assistant', checked: true },
  3: { id: 5, channel: 'page', name: '商品', url: 'commodity', checked: true },
  4: { id: 7, channel: 'page', name: '订单', url: 'order', checked: true },
  5: { id: 6, channel: 'page', name: '库存', url: 'stock', checked: false },
  6: { id: 20, channel: 'page', name: '抹零', url: 'erasePrice', checked: false },
  7: { id: 21, channel: 'page', name: '赠送', url: 'give', checked: true },
}

describe('permission checks', () => {
  it.each([
    ['an unchecked entry is refused', 'erasePrice', false, true, false],
    ['a checked entry is allowed', 'give', true, false, true],
    ['an action without entry is allowed', 'somethingElse', true, false, false],
    ['the url is compared without regard to case', 'ERASEPRICE', false, true, false],
    ['the channel is compared without regard to case', 'Give', true, false, true, 'Page'],
  ])('%s', (_, url, allowed, notified, auth, channel = 'page') => {
    const notify = vi.fn()
    expect(getPermission(permission, channel, url, notify)).toBe(allowed)
    if (notified)
      expect(notify).toHaveBeenCalledWith(`${NO_PERMISSION}：需要“抹零”权限，请联系管理员开通`)
    else
      expect(notify).not.toHaveBeenCalled()
    expect(getPermissionAuth(permission, channel, url)).toBe(auth)
    expect(inspectPermission(permission, url)).toBe(auth)
  })

  it('the message is the system\'s own', () => {
    expect(NO_PERMISSION).toBe('您无此操作权限')
  })

  it('the refusal names the missing right when the entry has a name', () => {
    expect(refusalText({ name: '抹零' })).toBe('您无此操作权限：需要“抹零”权限，请联系管理员开通')
    expect(refusalText({ name: '' })).toBe('您无此操作权限')
    expect(refusalText(null)).toBe('您无此操作权限')
  })
})

describe('sidebar', () => {
  const all = Object.fromEntries(['trade', 'vip', 'assistant', 'commodity', 'order', 'stock', 'setUp'].map((k) => [k, {}]))

  it.each([
    ['every screen built: id order, assistant fourth, settings added for the owner', all, true,
      ['trade', 'vip', 'commodity', 'assistant', 'order', 'setUp']],
    ['a cashier sees only the screens he holds', all, false, ['trade', 'vip', 'commodity', 'assistant', 'order']],
    ['screens not built are absent', { vip: {}, order: {} }, true, ['vip', 'order']],
    ['nothing built', {}, true, []],
  ])('%s', (_, screens, administrator, urls) => {
    expect(sidebarItems(permission, screens, administrator).map((i) => i.url)).toEqual(urls)
  })

  it('only the owner gets entry 58 "设置" without the settings permission', () => {
    expect(sidebarItems({}, { setUp: {} }, true)).toEqual([{ id: 58, name: '设置', url: 'setUp' }])
    expect(sidebarItems('', { setUp: {} }, true)).toHaveLength(1)
    expect(sidebarItems({}, { setUp: {} })).toEqual([])
    expect(sidebarItems({ 0: { id: 58, channel: 'page', name: '设置', url: 'setUp', checked: false } }, { setUp: {} }))
      .toEqual([])
  })
})

describe('screens by address', () => {
  it.each([
    ['a held screen', 'trade', false, true],
    ['a screen not held', 'stock', false, false],
    ['a screen without an entry', 'setUp', false, false],
    ['a detail screen goes with its list', 'pooltableorderinfo', false, false],
    ['the owner reaches every screen', 'setUp', true, true],
  ])('%s', (_, name, administrator, allowed) => {
    const held = { ...permission, 8: { id: 2, channel: 'page', name: '桌台挂单', url: 'pooltableorder', checked: false } }
    expect(screenAllowed(held, name, administrator)).toBe(allowed)
  })

  it.each([
    ['a detail screen names its list\'s right', 'pooltableorderinfo', '您无此操作权限：需要“桌台挂单”权限，请联系管理员开通'],
    ['a screen without an entry has no name to give', 'setUp', '您无此操作权限'],
  ])('the refusal of %s', (_, name, text) => {
    const held = { ...permission, 8: { id: 2, channel: 'page', name: '桌台挂单', url: 'pooltableorder', checked: false } }
    expect(screenRefusal(held, name)).toBe(text)
  })

  it('the owner is told by his role', () => {
    expect(isAdministrator({ role_id: 1 })).toBe(true)
    expect(isAdministrator({ role_id: '1' })).toBe(true)
    expect(isAdministrator({ role_id: 2 })).toBe(false)
    expect(isAdministrator({})).toBe(false)
  })
})
