export const NO_PERMISSION = '您无此操作权限'

function entries(permission) {
  if (!permission || typeof permission !== 'object')
    return []
  return Object.values(permission)
}

const same = (a, b) => String(a ?? '').toLowerCase() === String(b ?? '').toLowerCase()

// Channel and url are compared without regard to case.
function find(permission, channel, url) {
  return entries(permission).find((p) => p && same(p.channel, channel) && same(p.url, url))
}

// Refuses an action whose entry exists unchecked; an action without an entry is allowed.
export function getPermission(permission, channel, url, notify = () => {}) {
  const entry = find(permission, channel, url)
  if (entry && !entry.checked) {
    notify(NO_PERMISSION)
    return false
  }
  return true
}

// True only for an entry that exists and is checked.
export function getPermissionAuth(permission, channel, url) {
  const entry = find(permission, channel, url)
  return !!(entry && entry.checked)
}

export function inspectPermission(permission, url, channel = 'page') {
  return getPermissionAuth(permission, channel, url)
}

// The sidebar: checked "page" permissions whose url names a screen, in id order, the assistant
// screen fourth, the settings screen always present.
export function sidebarItems(permission, screens) {
  const list = entries(permission)
    .filter((p) => p && same(p.channel, 'page') && p.checked && screens[p.url])
    .sort((a, b) => Number(a.id) - Number(b.id))
    .map((p) => ({ id: Number(p.id), name: p.name, url: p.url }))
  const assistant = list.findIndex((p) => p.url === 'assistant')
  if (assistant >= 0) {
    const [item] = list.splice(assistant, 1)
    list.splice(Math.min(3, list.length), 0, item)
  }
  if (screens.setUp && !list.some((p) => p.url === 'setUp'))
    list.push({ id: 58, name: '设置', url: 'setUp' })
  return list
}
