// The table set-up ("桌台"): table types with their tables and commodity areas, single tables
// and their after-checkout switches.
import { num, whole } from './rowset.js'

export const TABLE_KINDS = [
  { type: 1, label: '台球' }, { type: 2, label: '斯诺克' }, { type: 3, label: '羽毛球' }, { type: 4, label: '自习室' },
  { type: 5, label: '棋牌' }, { type: 6, label: '足球' }, { type: 7, label: '篮球' },
]

export function kindLabel(type) {
  const k = TABLE_KINDS.find((x) => x.type === whole(type))
  return k ? k.label : ''
}

// Ids as the native side stores them in a text: decimal, joined by ",".
export function idsOf(text) {
  return String(text ?? '').split(',').map((s) => s.trim()).filter((s) => /^\d+$/.test(s)).map(Number)
}

export function joinIds(ids) {
  return [...new Set(ids.map(whole))].join(',')
}

// The names of a type's areas, in the order of its list.
export function areaNames(areaIds, areas) {
  return idsOf(areaIds).map((id) => {
    const a = areas.find((x) => whole(x.id) === id)
    return a ? String(a.name || '') : String(id)
  })
}

// The tables of a type as the views sort them: weight, number, id.
export function sortTables(tables) {
  return tables.slice().sort((a, b) => whole(a.weight) - whole(b.weight) || whole(a.number) - whole(b.number)
    || whole(a.id) - whole(b.id))
}

// A whole number the cashier typed; a cleared field holds null.
function isWhole(value) {
  return value !== null && value !== undefined && value !== '' && Number.isInteger(Number(value))
}

// ---- Table types ----

// A new type sorts after every existing one.
export function newTypeForm(types) {
  const highest = types.reduce((m, t) => Math.max(m, whole(t.weight)), 0)
  return {
    id: 0,
    name: '',
    type: 0,
    default_set: 0,
    else_choose_set: [],
    discount: 1,
    is_discount: 0,
    weight: highest + 1,
    area_ids: [],
    number: 0,
    start_number: 1,
    shownDiscount: 1,
  }
}

export function typeFormFromRow(row) {
  const discount = num(row.discount, 1)
  return {
    id: whole(row.id),
    name: String(row.name || ''),
    type: whole(row.type),
    default_set: whole(row.default_set),
    else_choose_set: idsOf(row.else_choose_set),
    discount,
    is_discount: whole(row.is_discount),
    weight: whole(row.weight),
    area_ids: idsOf(row.area_ids),
    number: 0,
    start_number: 1,
    // The list gives the discount with two decimals: the stored one may have more.
    shownDiscount: discount,
  }
}

// What the page refuses before asking the native side; an empty text when the form may go.
export function checkTypeForm(form, types) {
  const name = String(form.name || '').trim()
  if (!name)
    return '请输入桌台类型名称'
  if (/['"\\]/.test(name))
    return '名称不能包含引号或反斜杠'
  const others = types.filter((t) => whole(t.id) !== whole(form.id))
  if (others.some((t) => String(t.name || '').trim() === name))
    return '桌台类型名称已存在'
  if (!isWhole(form.weight))
    return '请输入排序权重'
  if (others.some((t) => whole(t.weight) === whole(form.weight)))
    return '排序权重已被其他桌台类型使用'
  if (!whole(form.type))
    return '请选择桌台种类'
  if (!whole(form.default_set))
    return '请选择默认计费规则'
  const d = form.discount === null ? NaN : num(form.discount, NaN)
  if (!(d >= 0 && d <= 1))
    return '折扣为0~1之间'
  if (!form.id) {
    if (!isWhole(form.number) || num(form.number) < 0)
      return '请输入桌台数量'
    if (num(form.number) > 0 && !(isWhole(form.start_number) && num(form.start_number) >= 1))
      return '请输入起始桌号'
  }
  return ''
}

function typeRow(form) {
  return {
    name: String(form.name).trim(),
    default_set: whole(form.default_set),
    else_choose_set: joinIds(form.else_choose_set),
    discount: num(form.discount, 1),
    is_discount: form.is_discount ? 1 : 0,
    type: whole(form.type),
    weight: whole(form.weight),
    area_ids: joinIds(form.area_ids),
  }
}

export function buildTypeAdd(form) {
  return { ...typeRow(form), number: whole(form.number), start_number: whole(form.start_number) }
}

// An edit leaves the discount out while it still shows what the list gave: sending that
// rounded value back would change a stored 0.857 into 0.86.
export function buildTypeUpdate(form) {
  const request = { id: whole(form.id), ...typeRow(form) }
  if (num(form.discount) === num(form.shownDiscount))
    delete request.discount
  return request
}

// ---- Tables ----

export function newTableForm(typeId) {
  return {
    id: 0,
    number: 1,
    pool_table_type_id: whole(typeId),
    status: 1,
    remark: '',
    comChannel: 1,
    comNumber: 1,
    is_virtual: 0,
    is_temporary_open: 0,
    is_rechargeable_open: 0,
    is_scan_QR_codes: 0,
    master_hand_show_id: '',
    alias: '',
    is_alias: 0,
    discount: 1,
    is_discount: 0,
    shownDiscount: 1,
  }
}

export function tableFormFromRow(row) {
  const form = newTableForm(row.pool_table_type_id)
  form.id = whole(row.id)
  for (const key of ['number', 'status', 'comChannel', 'comNumber', 'is_virtual', 'is_temporary_open',
    'is_rechargeable_open', 'is_scan_QR_codes', 'is_alias', 'is_discount'])
    form[key] = whole(row[key])
  for (const key of ['remark', 'master_hand_show_id', 'alias'])
    form[key] = String(row[key] ?? '')
  form.discount = num(row.discount)
  form.shownDiscount = form.discount
  return form
}

export function checkTableForm(form) {
  for (const [key, label] of [['number', '桌台号'], ['comChannel', '设备号'], ['comNumber', '灯控路数']])
    if (!isWhole(form[key]))
      return `请输入${label}`
  if (!whole(form.pool_table_type_id))
    return '请选择桌台类型'
  if (String(form.alias || '').length > 10)
    return '别名最多10个字'
  if (form.is_alias && !String(form.alias || '').trim())
    return '显示别名时请输入别名'
  if (!/^\d*$/.test(String(form.master_hand_show_id || '')))
    return '第三方桌号只能是数字'
  const d = form.discount === null ? NaN : num(form.discount, NaN)
  if (!(d >= 0 && d <= 1))
    return '折扣为0~1之间'
  return ''
}

// Every column the page edits, and the weight of the table's type, which the tables carry.
function tableRow(form, weight) {
  const row = {
    number: whole(form.number),
    status: form.status ? 1 : 0,
    pool_table_type_id: whole(form.pool_table_type_id),
    is_discount: form.is_discount ? 1 : 0,
    is_alias: form.is_alias ? 1 : 0,
    comChannel: whole(form.comChannel),
    comNumber: whole(form.comNumber),
    is_scan_QR_codes: form.is_scan_QR_codes ? 1 : 0,
    is_virtual: form.is_virtual ? 1 : 0,
    is_temporary_open: form.is_temporary_open ? 1 : 0,
    is_rechargeable_open: form.is_rechargeable_open ? 1 : 0,
    remark: String(form.remark || ''),
    alias: String(form.alias || '').trim(),
    master_hand_show_id: String(form.master_hand_show_id || ''),
    discount: num(form.discount, 1),
    weight: whole(weight),
  }
  // The two switches exclude each other: a new session on the table comes first.
  if (row.is_rechargeable_open)
    row.is_temporary_open = 0
  return row
}

export function buildTableInsert(form, weight) {
  return tableRow(form, weight)
}

// As for a type, a discount left as the list showed it stays out of the change.
export function buildTableUpdate(form, weight) {
  const request = { id: whole(form.id), ...tableRow(form, weight) }
  if (num(form.discount) === num(form.shownDiscount))
    delete request.discount
  return request
}

// One after-checkout switch turned on or off; the other one goes off with it.
export function flagsRequest(tableId, key, on) {
  return { id: whole(tableId), [key]: on ? 1 : 0 }
}
