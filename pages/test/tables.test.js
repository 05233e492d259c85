import { describe, expect, it } from 'vitest'
import {
  buildTableInsert, buildTableUpdate, buildTypeAdd, buildTypeUpdate, checkTableForm, checkTypeForm, flagsRequest,
  newTableForm, newTypeForm, tableFormFromRow, typeFormFromRow,
} from '../src/setup/tables.js'

// Two types as the list gives them: ids and weights as numbers, lists as texts.
const TYPES = [
  { id: 1, name: '中式八球', weight: 1, default_set: 1, else_choose_set: '1', discount: 1, is_discount: 0, type: 1,
    area_ids: '0', number: 2 },
  { id: 2, name: '斯诺克', weight: 4, default_set: 2, else_choose_set: '2,3', discount: 0.86, is_discount: 1, type: 2,
    area_ids: '1,2', number: 0 },
]

describe('table-type requests', () => {
  it('a new type with a series of tables sends every key, lists joined by "," and integers', () => {
    const form = newTypeForm(TYPES)
    expect(form.weight).toBe(5)
    Object.assign(form, { name: ' 美式九球 ', type: 1, default_set: 3, else_choose_set: [3, 1, 3], area_ids: [2, 0],
      discount: 0.857, number: 3, start_number: 7 })
    expect(checkTypeForm(form, TYPES)).toBe('')
    expect(buildTypeAdd(form)).toEqual({
      name: '美式九球', default_set: 3, else_choose_set: '3,1', discount: 0.857, is_discount: 0, type: 1, weight: 5,
      area_ids: '2,0', number: 3, start_number: 7,
    })
  })

  it('an edit keeps the stored discount unless it was changed, and always sends the areas', () => {
    const form = typeFormFromRow(TYPES[1])
    expect(form.else_choose_set).toEqual([2, 3])
    form.area_ids = []
    const request = buildTypeUpdate(form)
    expect(request).toEqual({ id: 2, name: '斯诺克', default_set: 2, else_choose_set: '2,3', is_discount: 1, type: 2,
      weight: 4, area_ids: '' })
    form.discount = 0.9
    expect(buildTypeUpdate(form).discount).toBe(0.9)
    expect('number' in buildTypeUpdate(form)).toBe(false)
  })

  it('refuses what the page checks before calling', () => {
    const cases = [
      [{ name: '  ' }, '请输入桌台类型名称'],
      [{ name: "A'" }, '名称不能包含引号或反斜杠'],
      [{ name: 'A"' }, '名称不能包含引号或反斜杠'],
      [{ name: 'A\\' }, '名称不能包含引号或反斜杠'],
      [{ name: '斯诺克' }, '桌台类型名称已存在'],
      [{ weight: 4 }, '排序权重已被其他桌台类型使用'],
      [{ type: 0 }, '请选择桌台种类'],
      [{ default_set: 0 }, '请选择默认计费规则'],
      [{ discount: 1.01 }, '折扣为0~1之间'],
      [{ discount: -0.1 }, '折扣为0~1之间'],
      [{ number: 2, start_number: 0 }, '请输入起始桌号'],
    ]
    for (const [change, message] of cases) {
      const form = Object.assign(newTypeForm(TYPES), { name: '新类型', type: 1, default_set: 1 }, change)
      expect(checkTypeForm(form, TYPES), JSON.stringify(change)).toBe(message)
    }
    // A type keeps its own name and weight.
    expect(checkTypeForm(typeFormFromRow(TYPES[1]), TYPES)).toBe('')
  })
})

describe('table requests', () => {
  it('a new table sends every column with the defaults and the weight of its type', () => {
    const form = newTableForm(2)
    Object.assign(form, { number: 12, alias: ' VIP ', is_alias: 1, comChannel: 3, comNumber: 12 })
    expect(checkTableForm(form)).toBe('')
    expect(buildTableInsert(form, 4)).toEqual({
      number: 12, status: 1, pool_table_type_id: 2, is_discount: 0, is_alias: 1, comChannel: 3, comNumber: 12,
      is_scan_QR_codes: 0, is_virtual: 0, is_temporary_open: 0, is_rechargeable_open: 0, remark: '', alias: 'VIP',
      master_hand_show_id: '', discount: 1, weight: 4,
    })
  })

  it('an edit sends the id, never the columns the catalogue does not own, and a changed discount as typed', () => {
    const stored = { id: 9, number: 3, pool_table_type_id: 1, status: 1, use_type: 1, equipmentId: 'S-1', sn: 'x',
      comChannel: 10, comNumber: 3, discount: 0.86, is_discount: 1, is_rechargeable_open: 1, is_temporary_open: 0,
      alias: null, remark: null, master_hand_show_id: null, weight: 1 }
    const form = tableFormFromRow(stored)
    const untouched = buildTableUpdate(form, 1)
    expect(untouched.id).toBe(9)
    expect(untouched.alias).toBe('')
    for (const key of ['discount', 'use_type', 'equipmentId', 'sn', 'fee_time'])
      expect(key in untouched, key).toBe(false)
    form.discount = 0.857
    form.is_temporary_open = 1
    form.is_rechargeable_open = 1
    const changed = buildTableUpdate(form, 1)
    expect(changed.discount).toBe(0.857)
    // A new session after checkout comes first; the two never go together.
    expect([changed.is_rechargeable_open, changed.is_temporary_open]).toEqual([1, 0])
  })

  it('refuses a long alias, a shown empty alias, a third-party number with letters and a discount outside 0 to 1', () => {
    const cases = [
      [{ alias: '12345678901' }, '别名最多10个字'],
      [{ is_alias: 1, alias: ' ' }, '显示别名时请输入别名'],
      [{ master_hand_show_id: 'A12' }, '第三方桌号只能是数字'],
      [{ discount: 1.01 }, '折扣为0~1之间'],
      [{ number: null }, '请输入桌台号'],
      [{ pool_table_type_id: 0 }, '请选择桌台类型'],
    ]
    for (const [change, message] of cases)
      expect(checkTableForm(Object.assign(newTableForm(1), change)), JSON.stringify(change)).toBe(message)
  })

  it('an after-checkout switch sends the id and that switch only', () => {
    expect(flagsRequest('7', 'is_temporary_open', true)).toEqual({ id: 7, is_temporary_open: 1 })
    expect(flagsRequest(7, 'is_rechargeable_open', false)).toEqual({ id: 7, is_rechargeable_open: 0 })
  })
})
