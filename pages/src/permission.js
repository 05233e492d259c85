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

// The refusal names the right that is missing and whom to ask for it, in the words of the
// program's own refusals.
export function refusalText(entry) {
  const name = entry && String(entry.name ?? '').trim()
  return name ? `${NO_PERMISSION}：需要“${name}”权限，请联系管理员开通` : NO_PERMISSION
}

// Refuses an action whose entry exists unchecked; an action without an entry is allowed.
export function getPermission(permission, channel, url, notify = () => {}) {
  const entry = find(permission, channel, url)
  if (entry && !entry.checked) {
    notify(refusalText(entry))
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

// The venue owner's role: it holds every permission.
export const SUPER_ADMINISTRATOR_ROLE = 1

export function isAdministrator(admin) {
  return Number(admin && admin.role_id) === SUPER_ADMINISTRATOR_ROLE
}

// The sidebar: checked "page" permissions whose url names a screen, in id order, the assistant
// screen fourth. Only the owner gets the settings screen without its entry (a catalogue that
// lacks it); everyone else sees what the login gave him.
export function sidebarItems(permission, screens, administrator = false) {
  const list = entries(permission)
    .filter((p) => p && same(p.channel, 'page') && p.checked && screens[p.url])
    .sort((a, b) => Number(a.id) - Number(b.id))
    .map((p) => ({ id: Number(p.id), name: p.name, url: p.url }))
  const assistant = list.findIndex((p) => p.url === 'assistant')
  if (assistant >= 0) {
    const [item] = list.splice(assistant, 1)
    list.splice(Math.min(3, list.length), 0, item)
  }
  if (administrator && screens.setUp && !list.some((p) => p.url === 'setUp'))
    list.push({ id: 58, name: '设置', url: 'setUp' })
  return list
}

// Detail screens go with the list screen they are opened from.
const GUARDED_BY = {
  pooltableorderinfo: 'pooltableorder', assistantorderinfo: 'assistantorder', commodityorderinfo: 'commodityorder', orderinfo: 'order',
}

// Whether the login may show a screen, reached from the sidebar or by its address.
export function screenAllowed(permission, name, administrator = false) {
  return administrator || getPermissionAuth(permission, 'page', GUARDED_BY[name] || name)
}

// The refusal of a screen the login may not show: it names the screen's right when the login lists it.
export function screenRefusal(permission, name) {
  return refusalText(find(permission, 'page', GUARDED_BY[name] || name))
}
