import { computed, reactive } from 'vue'
import { api } from '../bridge/index.js'
import { rows, whole } from './rowset.js'

// The areas, types, units and specifications the commodity forms choose from, read again after
// each change of one of them.
export function useCatalogueLists() {
  const lists = reactive({ areas: [], types: [], units: [], specifications: [] })

  async function loadAreas() {
    const reply = await api('commodityListAreas', '')
    lists.areas = reply.status === 200 ? rows(reply.data) : []
    return reply
  }
  async function loadTypes() {
    const reply = await api('commodityListTypes', { area_id: 0 })
    lists.types = reply.status === 200 ? rows(reply.data) : []
    return reply
  }
  async function loadUnits() {
    // No unit yet answers 400 "列表查询失败": an empty list.
    const reply = await api('commodityListUnitss')
    lists.units = reply.status === 200 ? rows(reply.data) : []
    return reply
  }
  async function loadSpecifications() {
    const reply = await api('commodityListSpecifications', { page: { page: 1, limit: 1000 } })
    lists.specifications = reply.status === 200 ? rows(reply.data) : []
    return reply
  }

  // Areas to put stock into: the default area 0 has no row of its own.
  const areaChoices = computed(() => (lists.areas.some((a) => whole(a.id) === 0)
    ? lists.areas : [{ id: 0, name: '默认区域' }, ...lists.areas]))

  return {
    lists,
    areaChoices,
    loadAreas,
    loadTypes,
    loadUnits,
    loadSpecifications,
    loadAll: () => Promise.all([loadAreas(), loadTypes(), loadUnits(), loadSpecifications()]),
  }
}
