// The commodity catalogue ("商品"): commodities, their areas, types, units and specifications, and
// stock-in of the stock screen. Forms are built here and checked before anything is sent.
import Decimal from 'decimal.js'
import { num, rows, toRowSet, whole } from './rowset.js'
import { toMoney } from './money.js'

// A whole number of pieces as the cashier typed it: null when it is none.
function pieces(value) {
  if (value === null || value === undefined || value === '')
    return null
  const n = Number(value)
  return Number.isInteger(n) ? n : null
}

// ---- Areas ----

// `pool_type` holds the table type ids of an area joined by ",".
export function tableTypeIds(text) {
  return String(text || '').split(',').map((s) => s.trim()).filter((s) => /^\d+$/.test(s)).map(Number)
}

export function tableTypeNames(text, tableTypes) {
  const names = new Map((tableTypes || []).map((t) => [whole(t.id), t.name]))
  return tableTypeIds(text).map((id) => names.get(id) || `#${id}`).join('、')
}

// The default area has id 0: whether the form edits a row is its own mark, never the id's truth.
export function newAreaForm(row) {
  return row
    ? { editing: true, id: whole(row.id), name: String(row.name || ''), tableTypes: tableTypeIds(row.pool_type),
      is_alone: whole(row.is_alone) === 1 ? 1 : 0 }
    : { editing: false, id: 0, name: '', tableTypes: [], is_alone: 1 }
}

export function checkAreaForm(form) {
  return String(form.name || '').trim() ? '' : '请输入区域名称'
}

export function buildAreaRequest(form) {
  const request = {
    name: String(form.name).trim(),
    pool_type: form.tableTypes.map(whole).sort((a, b) => a - b).join(','),
    is_alone: whole(form.is_alone) ? 1 : 0,
  }
  return form.editing ? { id: whole(form.id), ...request } : request
}

// ---- Types ----

// The commission rate of a type is a whole per cent.

export function newTypeForm(row) {
  return row
    ? { id: whole(row.id), name: String(row.name || ''), sort: whole(row.sort), rate: whole(row.rate) }
    : { id: 0, name: '', sort: 0, rate: 0 }
}

export function checkTypeForm(form) {
  if (!String(form.name || '').trim())
    return '请输入分类名称'
  if (pieces(form.sort) === null)
    return '排序须为整数'
  const rate = pieces(form.rate)
  if (rate === null || rate < 0 || rate > 100)
    return '提成比例须为0至100之间的整数'
  return ''
}

export function buildTypeRequest(form) {
  const request = { name: String(form.name).trim(), sort: pieces(form.sort), rate: pieces(form.rate) }
  return whole(form.id) ? { id: whole(form.id), ...request } : request
}

// ---- Specifications ----

export function newSpecificationForm(row) {
  if (!row)
    return { id: 0, name: '', storedName: '', explain: '', attributes: [{ id: 0, name: '', is_default: 1 }], removed: [] }
  return {
    id: whole(row.id),
    name: String(row.name || ''),
    storedName: String(row.name || ''),
    explain: String(row.explain || ''),
    attributes: rows(row.data).map((a) => ({ id: whole(a.id), name: String(a.name || ''), is_default: whole(a.is_default) })),
    removed: [],
  }
}

export function checkSpecificationForm(form) {
  if (!String(form.name || '').trim())
    return '请输入规格名称'
  const names = form.attributes.map((a) => String(a.name || '').trim())
  if (!names.length)
    return '请至少添加一个属性'
  if (names.some((n) => !n))
    return '请输入属性名称'
  if (new Set(names).size !== names.length)
    return '属性名称不能重复'
  if (form.attributes.filter((a) => whole(a.is_default) === 1).length !== 1)
    return '请选择一个默认属性'
  return ''
}

// The attributes in their order; under the stored name an attribute taken off the list goes as
// deleted, while a new name makes a new specification of the attributes listed.
export function buildSpecificationRequest(form) {
  const name = String(form.name).trim()
  const list = form.attributes.map((a, i) => {
    const item = { name: String(a.name).trim(), is_default: whole(a.is_default) === 1 ? 1 : 0, sort: i }
    if (whole(a.id))
      item.id = whole(a.id)
    return item
  })
  if (!whole(form.id))
    return { name, explain: String(form.explain || ''), data: toRowSet(list) }
  if (name === form.storedName) {
    form.removed.forEach((a) => list.push({ id: whole(a.id), name: String(a.name), is_default: 0, sort: list.length, is_del: 1 }))
  }
  return { id: whole(form.id), name, explain: String(form.explain || ''), data: toRowSet(list) }
}

// ---- Commodities ----

export function newCommodityForm(row) {
  const form = {
    id: 0,
    name: '',
    price: null,
    member_price: null,
    interior_price: null,
    type: 0,
    units: 0,
    area_id: 0,
    repertory: 0,
    cost_price: null,
    barcode: '',
    detail: '',
    exchange_integral: 0,
    allow_mumber_card_pay: 1,
    is_allow_discount: 1,
    // Specification ids in their order, and the default attribute chosen for each.
    specifications: [],
    defaults: {},
    // The picture: a stored one is shown from `storedHead`; `head_pic` is a newly picked file,
    // or empty with `headCleared` when the stored one goes.
    storedHead: '',
    head_pic: '',
    headCleared: false,
  }
  if (!row)
    return form
  form.id = whole(row.id)
  for (const k of ['name', 'barcode', 'detail'])
    form[k] = String(row[k] ?? '')
  for (const k of ['price', 'member_price', 'interior_price'])
    form[k] = num(row[k])
  for (const k of ['type', 'units', 'area_id', 'exchange_integral', 'allow_mumber_card_pay', 'is_allow_discount'])
    form[k] = whole(row[k])
  for (const s of rows(row.commoditySpecification)) {
    form.specifications.push(whole(s.id))
    const chosen = rows(s.Attribute).find((a) => whole(a.is_default) === 1)
    if (chosen)
      form.defaults[whole(s.id)] = whole(chosen.id)
  }
  form.storedHead = String(row.head_pic || '')
  return form
}

export function checkCommodityForm(form) {
  if (!String(form.name || '').trim())
    return '请输入商品名称'
  if (form.price === null || form.price === undefined || form.price === '')
    return '请输入售价'
  for (const k of ['price', 'member_price', 'interior_price'])
    if (num(form[k]) < 0)
      return '价格不能为负数'
  if (!whole(form.id)) {
    const count = pieces(form.repertory)
    if (count === null || count < 0)
      return '初始库存须为不小于0的整数'
    if (count > 0 && num(form.cost_price, -1) < 0)
      return '成本价不能为负数'
  }
  if (pieces(form.exchange_integral) === null || form.exchange_integral < 0)
    return '兑换积分须为不小于0的整数'
  return ''
}

function commonColumns(form) {
  const price = toMoney(form.price)
  const orPrice = (v) => (v === null || v === undefined || v === '' ? price : toMoney(v))
  return {
    name: String(form.name).trim(),
    price,
    member_price: orPrice(form.member_price),
    interior_price: orPrice(form.interior_price),
    type: whole(form.type),
    units: whole(form.units),
    barcode: String(form.barcode || '').trim(),
    detail: String(form.detail || ''),
    exchange_integral: whole(form.exchange_integral),
    allow_mumber_card_pay: whole(form.allow_mumber_card_pay) ? 1 : 0,
    is_allow_discount: whole(form.is_allow_discount) ? 1 : 0,
  }
}

// A unit cost goes as the cashier typed it, to the last digit.
export function exactCost(value) {
  try {
    return new Decimal(value === null || value === undefined || value === '' ? 0 : value).toNumber()
  } catch {
    return 0
  }
}

export function buildCommodityInsert(form) {
  const request = {
    ...commonColumns(form),
    area_id: whole(form.area_id),
    repertory: pieces(form.repertory),
    cost_price: exactCost(form.cost_price),
    specification_id: form.specifications.map((id) => `(${whole(id)})`).join(','),
  }
  if (form.head_pic)
    request.head_pic = form.head_pic
  return request
}

// The picture goes only when it changed (a picked file, or empty to drop it).
export function buildCommodityUpdate(form) {
  const request = {
    id: whole(form.id),
    ...commonColumns(form),
    specifications: form.specifications.map((id) => ({ id: whole(id), defaultAttributeId: whole(form.defaults[id]) })),
  }
  if (form.head_pic)
    request.head_pic = form.head_pic
  else if (form.headCleared && form.storedHead)
    request.head_pic = ''
  return request
}

// The display order after moving the row at `index` by `step` (−1 up, +1 down), as commoditySort
// takes it; null when the row cannot move that way.
export function movedOrder(list, index, step) {
  const to = index + step
  if (index < 0 || index >= list.length || to < 0 || to >= list.length)
    return null
  const ids = list.map((c) => whole(c.id))
  ;[ids[index], ids[to]] = [ids[to], ids[index]]
  return toRowSet(ids.map((id) => ({ id })))
}

// ---- Stock-in ----

export function newStockInForm(row) {
  return {
    commodity_id: row ? whole(row.id) : 0,
    area_id: row ? whole(row.area_id) : 0,
    number: null,
    cost_price: null,
  }
}

export function checkStockInForm(form) {
  if (!whole(form.commodity_id))
    return '请选择商品'
  const count = pieces(form.number)
  if (count === null || count < 1)
    return '入库数量至少为1'
  if (form.cost_price === null || form.cost_price === undefined || form.cost_price === '')
    return '请输入成本价'
  if (num(form.cost_price, -1) < 0)
    return '成本价不能为负数'
  return ''
}

export function buildStockIn(form, commodities) {
  const commodity = (commodities || []).find((c) => whole(c.id) === whole(form.commodity_id))
  return {
    id: whole(form.commodity_id),
    number: pieces(form.number),
    area_id: whole(form.area_id),
    cost_price: exactCost(form.cost_price),
    commodity_name: commodity ? String(commodity.name || '') : '',
  }
}

// The stock-in docket's cells: the column titles, then id, name, unit cost and count of each
// batch as the native side wrote it.
export function stockInDocket(batches) {
  const cells = ['编号', '商品名称', '成本', '数量']
  for (const b of batches || [])
    cells.push(String(whole(b.id)), String(b.commodity_name ?? ''), String(b.cost_price ?? ''), String(whole(b.number)))
  return cells
}
