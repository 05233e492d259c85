// The staff, assistant, venue, network and sync tabs of the settings screen, in the order they are shown.
import { markRaw } from 'vue'
import AccountTab from './AccountTab.vue'
import RoleTab from './RoleTab.vue'
import StaffTab from './StaffTab.vue'
import AssistantTab from './AssistantTab.vue'
import LevelChangeTab from './LevelChangeTab.vue'
import AssistantHeadsTab from './AssistantHeadsTab.vue'
import VenueTab from './VenueTab.vue'
import IntervalTab from './IntervalTab.vue'
import NetworkTab from './NetworkTab.vue'
import SystemTab from './SystemTab.vue'
import SyncTab from './SyncTab.vue'

export const STAFF_TABS = [
  { name: 'account', label: '收银账号', component: markRaw(AccountTab) },
  { name: 'role', label: '角色权限', component: markRaw(RoleTab) },
  { name: 'staff', label: '员工/教练/分组', component: markRaw(StaffTab) },
  { name: 'assistant', label: '助教/租聘', component: markRaw(AssistantTab) },
  { name: 'levelChange', label: '定时调级', component: markRaw(LevelChangeTab) },
  { name: 'assistantHeads', label: '助教上限/领班', component: markRaw(AssistantHeadsTab) },
  { name: 'venue', label: '场馆设置', component: markRaw(VenueTab) },
  { name: 'interval', label: '时段价格', component: markRaw(IntervalTab) },
  { name: 'network', label: '连锁加盟', component: markRaw(NetworkTab) },
  { name: 'system', label: '系统设置', component: markRaw(SystemTab) },
  { name: 'sync', label: '数据同步', component: markRaw(SyncTab) },
]
