import { defineStore } from 'pinia'
import { isAdministrator } from '../permission.js'

const KEPT = ['regret_day', 'member_sreach_type', 'member_sreach_null', 'xprinter', 'divide_scenario', 'roundNumbers',
  'name', 'vip_discount', 'comm_member', 'comm_interior', 'stadium_assistant_price', 'is_super_assistant_deduction',
  'is_alone', 'id', 'arrange_type']

export const useLoginStore = defineStore('login', {
  state: () => ({
    loggedIn: false,
    user: null,
    permission: {},
    httpUrl: localStorage.getItem('tav.httpUrl') || '',
    path: '',
    superAssistantMessage: '',
    eraseMaxLimit: 0,
    stadium: {},
    // The main store of the venue's chain, 0 when the venue belongs to none.
    mainStoreId: 0,
    keptAccount: '',
  }),
  getters: {
    admin: (state) => (state.user && state.user.admin && state.user.admin['0']) || {},
    venueId: (state) => String(state.stadium.id || ''),
    // The venue's name for super-assistant (leave) bills, "事假" when it set none.
    superAssistantLabel: (state) => state.superAssistantMessage || '事假',
    administrator() {
      return isAdministrator(this.admin)
    },
  },
  actions: {
    // Keeps what the page needs of a successful login reply (which carries no password).
    fill(reply) {
      this.user = reply
      this.permission = reply.permission && typeof reply.permission === 'object' ? reply.permission : {}
      this.httpUrl = reply.httpUrl || ''
      if (this.httpUrl)
        localStorage.setItem('tav.httpUrl', this.httpUrl)
      this.path = reply.path || ''
      this.superAssistantMessage = reply.superAssistantMessage || ''
      const admin = (reply.admin && reply.admin['0']) || {}
      this.eraseMaxLimit = Number(admin.eraseMaxLimit || 0)
      this.mainStoreId = Number(reply.main_store_id) || 0
      const venue = (reply.stadium && reply.stadium['0']) || {}
      this.stadium = Object.fromEntries(KEPT.filter((k) => k in venue).map((k) => [k, venue[k]]))
      this.loggedIn = true
    },
    // The account switch: back to the login screen with this account preselected.
    switchAccount() {
      this.keptAccount = this.admin.account || ''
      this.clear()
    },
    clear() {
      this.loggedIn = false
      this.user = null
      this.permission = {}
    },
  },
})
