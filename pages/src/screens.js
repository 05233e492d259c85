// The screens of the route table. A screen is listed here when it is built; until then its route
// and its sidebar entry are absent.
export const SCREENS = {
  trade: () => import('./views/TradeView.vue'),
  setUp: () => import('./views/SetUpView.vue'),
  assistant: () => import('./views/AssistantView.vue'),
  pooltableorder: () => import('./views/PoolTableOrderView.vue'),
  pooltableorderinfo: () => import('./views/PoolTableOrderInfoView.vue'),
  commodityorder: () => import('./views/CommodityOrderView.vue'),
  commodityorderinfo: () => import('./views/CommodityOrderInfoView.vue'),
  assistantorder: () => import('./views/AssistantOrderView.vue'),
  assistantorderinfo: () => import('./views/AssistantOrderInfoView.vue'),
  applyRecord: () => import('./views/ApplyRecordView.vue'),
  stock: () => import('./views/StockView.vue'),
  commodity: () => import('./views/CommodityView.vue'),
  order: () => import('./views/OrderView.vue'),
  orderinfo: () => import('./views/OrderInfoView.vue'),
  generalization: () => import('./views/GeneralizationView.vue'),
  reportFrom: () => import('./views/ReportView.vue'),
  vip: () => import('./views/VipView.vue'),
  handover: () => import('./views/HandoverView.vue'),
  lucky: () => import('./views/LuckyView.vue'),
  message: () => import('./views/MessageView.vue'),
  warrant: () => import('./views/WarrantView.vue'),
  leadingIn: () => import('./views/LeadingInView.vue'),
  application: () => import('./views/ApplicationView.vue'),
}

// Sidebar pictures and titles of every screen, by the permission url that names it.
export const SCREEN_TITLES = {
  trade: '营业', pooltableorder: '桌台挂单', commodityorder: '商品挂单', assistantorder: '助教挂单',
  generalization: '概况', vip: '会员', commodity: '商品', assistant: '助教', stock: '库存', order: '订单',
  reportFrom: '报表', handover: '交班', warrant: '授权', message: '消息', lucky: '活动', applyRecord: '审批记录',
  leadingIn: '导入', application: '应用', setUp: '设置',
}
