import { describe, expect, it } from 'vitest'
import { pictureSource } from '../src/setup/chooser.js'
import { buildAreaRequest, buildCommodityInsert, buildCommodityUpdate, buildSpecificationRequest, buildStockIn,
  buildTypeRequest, checkCommodityForm, checkSpecificationForm, checkStockInForm, checkTypeForm, movedOrder,
  newAreaForm, newCommodityForm, newSpecificationForm, newStockInForm, newTypeForm, tableTypeNames }
  from '../src/setup/commodities.js'

describe('commodity forms', () => {
  const listed = {
    id: 7, name: '可乐', price: 5, member_price: 4.5, interior_price: 4, type: 2, units: 1, area_id: 3,
    barcode: '690', detail: '', exchange_integral: 0, allow_mumber_card_pay: 1, is_allow_discount: 0,
    head_pic: '/system_photo/commodity/IMG_1.png', ossPath: 'https://x/commodity/IMG_1.png', repertory: 12,
    commoditySpecification: { 0: { id: 3, name: '温度', Attribute: { 0: { id: 11, is_default: 0 }, 1: { id: 12, is_default: 1 } } } },
  }

  // The stored picture sent back would be stored again and the old copy deleted; stock, its cost
  // and the area change only through stock-in.
  it('an edit sends catalogue columns only, no picture unless it changed', () => {
    const form = newCommodityForm(listed)
    form.name = '可口可乐'
    const request = buildCommodityUpdate(form)
    expect(request).toEqual({
      id: 7, name: '可口可乐', price: 5, member_price: 4.5, interior_price: 4, type: 2, units: 1, barcode: '690',
      detail: '', exchange_integral: 0, allow_mumber_card_pay: 1, is_allow_discount: 0,
      specifications: [{ id: 3, defaultAttributeId: 12 }],
    })
    form.headCleared = true
    expect(buildCommodityUpdate(form).head_pic).toBe('')
    form.head_pic = '/home/cashier/Desktop/cola.png'
    expect(buildCommodityUpdate(form).head_pic).toBe('/home/cashier/Desktop/cola.png')
  })

  it('a new commodity carries its opening stock with the unit cost to the last digit', () => {
    const form = newCommodityForm(null)
    Object.assign(form, { name: ' 雪碧 ', price: 12.345, area_id: 2, repertory: 24, cost_price: 3.456, specifications: [3, 7] })
    expect(buildCommodityInsert(form)).toMatchObject({
      name: '雪碧', price: 12.35, member_price: 12.35, interior_price: 12.35, area_id: 2, repertory: 24,
      cost_price: 3.456, specification_id: '(3),(7)',
    })
    expect(buildCommodityInsert(form)).not.toHaveProperty('head_pic')
  })

  it.each([
    ['no name', { name: ' ' }, '请输入商品名称'],
    ['no price', { price: null }, '请输入售价'],
    ['a negative member price', { member_price: -1 }, '价格不能为负数'],
    ['a fraction of a piece', { repertory: 2.5 }, '初始库存须为不小于0的整数'],
    ['negative stock', { repertory: -3 }, '初始库存须为不小于0的整数'],
    ['a negative cost', { repertory: 3, cost_price: -0.01 }, '成本价不能为负数'],
    ['nothing wrong', {}, ''],
  ])('%s', (_, change, problem) => {
    const form = Object.assign(newCommodityForm(null), { name: '雪碧', price: 3 }, change)
    expect(checkCommodityForm(form)).toBe(problem)
  })

  it('moves a row by swapping the display order of the whole list', () => {
    const list = [{ id: 4 }, { id: 9 }, { id: 2 }]
    expect(movedOrder(list, 2, -1)).toEqual({ 0: { id: 4 }, 1: { id: 2 }, 2: { id: 9 } })
    expect(movedOrder(list, 0, -1)).toBeNull()
    expect(movedOrder(list, 2, 1)).toBeNull()
  })
})

describe('areas, types and specifications', () => {
  it('an area keeps its table types as an ordered id list', () => {
    const form = newAreaForm({ id: 4, name: '二楼', pool_type: '12,3,x', is_alone: 0 })
    expect(form.tableTypes).toEqual([12, 3])
    form.tableTypes.push(13)
    expect(buildAreaRequest(form)).toEqual({ id: 4, name: '二楼', pool_type: '3,12,13', is_alone: 0 })
    expect(tableTypeNames('3,12', [{ id: 3, name: '中式' }])).toBe('中式、#12')
  })

  it('the default area (id 0) is edited, not added again', () => {
    const edited = newAreaForm({ id: 0, name: '默认区域', pool_type: '', is_alone: 0 })
    edited.tableTypes.push(2)
    expect(buildAreaRequest(edited)).toEqual({ id: 0, name: '默认区域', pool_type: '2', is_alone: 0 })
    const added = Object.assign(newAreaForm(null), { name: '三楼' })
    expect(buildAreaRequest(added)).toEqual({ name: '三楼', pool_type: '', is_alone: 1 })
  })

  it('a type sends its sort and its rate as integers', () => {
    const form = Object.assign(newTypeForm(null), { name: '饮料', sort: '4', rate: '5' })
    expect(checkTypeForm(form)).toBe('')
    expect(buildTypeRequest(form)).toEqual({ name: '饮料', sort: 4, rate: 5 })
    expect(checkTypeForm({ ...form, sort: 1.5 })).toBe('排序须为整数')
    expect(checkTypeForm({ ...form, rate: 101 })).toBe('提成比例须为0至100之间的整数')
    expect(checkTypeForm({ ...form, rate: 2.5 })).toBe('提成比例须为0至100之间的整数')
  })

  const stored = { id: 5, name: '温度', explain: '', data: { 0: { id: 11, name: '常温', is_default: 1 }, 1: { id: 12, name: '冰', is_default: 0 } } }

  it('under its name a removed attribute goes as deleted; under a new name only the listed ones go', () => {
    const form = newSpecificationForm(stored)
    const [gone] = form.attributes.splice(1, 1)
    form.removed.push(gone)
    form.attributes.push({ id: 0, name: '热', is_default: 0 })
    expect(buildSpecificationRequest(form)).toEqual({ id: 5, name: '温度', explain: '', data: {
      0: { id: 11, name: '常温', is_default: 1, sort: 0 },
      1: { name: '热', is_default: 0, sort: 1 },
      2: { id: 12, name: '冰', is_default: 0, sort: 2, is_del: 1 },
    } })
    form.name = '冷热'
    expect(Object.keys(buildSpecificationRequest(form).data)).toEqual(['0', '1'])
  })

  it.each([
    ['no default', [{ name: 'a', is_default: 0 }], '请选择一个默认属性'],
    ['two defaults', [{ name: 'a', is_default: 1 }, { name: 'b', is_default: 1 }], '请选择一个默认属性'],
    ['the same name twice', [{ name: 'a', is_default: 1 }, { name: 'a ', is_default: 0 }], '属性名称不能重复'],
    ['an empty name', [{ name: '', is_default: 1 }], '请输入属性名称'],
  ])('a specification with %s is refused', (_, attributes, problem) => {
    expect(checkSpecificationForm({ ...newSpecificationForm(null), name: '杯型', attributes })).toBe(problem)
  })
})

describe('stock-in', () => {
  it.each([
    ['no commodity', { commodity_id: 0 }, '请选择商品'],
    ['0 pieces', { number: 0 }, '入库数量至少为1'],
    ['-3 pieces', { number: -3 }, '入库数量至少为1'],
    ['no cost', { cost_price: null }, '请输入成本价'],
    ['everything', {}, ''],
  ])('%s', (_, change, problem) => {
    const form = Object.assign(newStockInForm({ id: 7, area_id: 2 }), { number: 10, cost_price: 3.456 }, change)
    expect(checkStockInForm(form)).toBe(problem)
  })

  it('sends the pieces, the area and the exact unit cost', () => {
    const form = Object.assign(newStockInForm({ id: 7, area_id: 2 }), { number: 10, cost_price: 3.456 })
    expect(buildStockIn(form, [{ id: '7', name: '可乐' }])).toEqual(
      { id: 7, number: 10, area_id: 2, cost_price: 3.456, commodity_name: '可乐' })
  })
})

describe('saving a stored picture', () => {
  it('reads an address as it is and a stored file from the program folder', () => {
    expect(pictureSource('/opt/tav', '/picture/cola.png')).toBe('/opt/tav/picture/cola.png')
    expect(pictureSource('/opt/tav', 'https://oss.example/a.jpg')).toBe('https://oss.example/a.jpg')
    expect(pictureSource('/opt/tav', '')).toBe('')
  })
})
