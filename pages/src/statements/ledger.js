// The headline figures' definitions, as the day's ledger rule (docs/ledger.md) states them: each
// screen shows its figure with this text as its tooltip.
export const HEADLINES = {
  turnover: '营业额 = 营业实收（各支付方式收款，退款为负）+ 优惠券抵扣 + 免单 + 手动优惠 + 台费折扣 + 会员折扣 + 会员卡储值核销',
  total: '名义营业收入 = 台费（折后）+ 商品 + 会员卡开卡 + 会员卡续费 + 助教 + 事假 + 租赁 + 服务费 + 会员卡退费，各取其费用记录',
  orderPrice: '订单金额 = 折后订单金额：整单折扣和台费折扣之后，抹零、优惠券和会员卡支付之前的金额',
}
