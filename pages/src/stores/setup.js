import { defineStore } from 'pinia'
import { api } from '../bridge/index.js'
import { rows, whole } from '../setup/rowset.js'

// The member levels named by the charge settings' member-price entries: every live level, in
// stored order, on each setting.
export function memberLevelsFromCharges(settings) {
  const levels = []
  const seen = new Set()
  for (const s of settings)
    for (const e of rows(s.chargeMemberLevel)) {
      const id = whole(e.member_level_id || e.ids)
      if (id && !seen.has(id)) {
        seen.add(id)
        levels.push({ id, name: String(e.name || '') })
      }
    }
  return levels
}

// What the settings screen reads from the native side and shares between its tabs. A list
// whose operation is not available stays null, and the forms fall back to typed ids.
export const useSetUpStore = defineStore('setUp', {
  state: () => ({
    charges: [],
    memberLevels: [],
    levelsFromCards: false,
    tableTypes: null,
    commodities: null,
    assistantLevels: { 0: [], 1: [] },
  }),
  getters: {
    chargeName: (state) => (id) => {
      const s = state.charges.find((c) => whole(c.id) === whole(id))
      return s ? s.name : ''
    },
  },
  actions: {
    async loadCharges() {
      const reply = await api('chargeChargeLists')
      if (reply.status !== 200)
        return reply
      this.charges = rows(reply.data)
      if (!this.levelsFromCards)
        this.memberLevels = memberLevelsFromCharges(this.charges)
      return reply
    },
    async loadMemberLevels() {
      const reply = await api('memberCardSelUserMemberLevels', {})
      if (reply.status === 200) {
        this.levelsFromCards = true
        this.memberLevels = rows(reply.data).map((l) => ({ id: whole(l.id), name: String(l.name || '') }))
      }
      return reply
    },
    async loadTableTypes() {
      const reply = await api('poolTablePoolTableTypeLists')
      this.tableTypes = reply.status === 200 ? rows(reply.data).map((t) => ({ id: whole(t.id), name: String(t.name || '') })) : null
      return reply
    },
    async loadCommodities() {
      const reply = await api('commodityCommodityLists', { page: { page: 1, limit: 1000000 } })
      // The list names a commodity's own area once more beside its stocked areas: one choice each.
      const seen = new Set()
      this.commodities = reply.status === 200
        ? rows(reply.data).map((c) => ({ id: whole(c.id), name: String(c.name || ''), price: Number(c.price) || 0,
          area_id: whole(c.area_id) })).filter((c) => !seen.has(`${c.id}-${c.area_id}`) && seen.add(`${c.id}-${c.area_id}`))
        : null
      return reply
    },
    async loadAssistantLevels(type) {
      const reply = await api('chargeAssistantLevelLists', { type })
      if (reply.status === 200)
        this.assistantLevels[type] = rows(reply.data)
      return reply
    },
  },
})
