// The tabs of the "会员" screen, in the order they are shown. A tab joins the list once it is built.
import { markRaw } from 'vue'
import MemberCardTab from './MemberCardTab.vue'
import CardPlanTab from './CardPlanTab.vue'
import MemberLevelTab from './MemberLevelTab.vue'
import PointsTab from './PointsTab.vue'
import CardDeskTab from './CardDeskTab.vue'
import CardListsTab from './CardListsTab.vue'
import MemberReportsTab from './MemberReportsTab.vue'
import ChainMembersTab from './ChainMembersTab.vue'

export const VIP_TABS = [
  { name: 'memberCard', label: '会员与会员卡', component: markRaw(MemberCardTab) },
  { name: 'cardDesk', label: '办卡充值', component: markRaw(CardDeskTab) },
  { name: 'cardLists', label: '充值扣费记录', component: markRaw(CardListsTab) },
  { name: 'cardPlan', label: '会员卡类型', component: markRaw(CardPlanTab) },
  { name: 'memberLevel', label: '会员等级', component: markRaw(MemberLevelTab) },
  { name: 'points', label: '积分', component: markRaw(PointsTab) },
  { name: 'memberReports', label: '会员报表', component: markRaw(MemberReportsTab) },
  { name: 'chainMembers', label: '连锁会员', component: markRaw(ChainMembersTab) },
]
