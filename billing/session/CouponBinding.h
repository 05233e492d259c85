#pragma once

#include <QJsonObject>

// Venue coupons bound to a table session or to an order (billingCouponRecord rows). Every
// coupon of a request is checked first (it exists, has the pieces in stock, may be used on the
// session's table now); then, per coupon, its stock is taken, the row written, the ticket
// kind's day value moved and a platform voucher's verification linked to the row; the day's
// coupon total of the statement grows by the face value, and a coupon giving free table
// minutes times the session for them (way -1, preset action 1). The bound records are priced
// again.
//
// Runs inside the caller's transaction scope: any reply but 200 means the caller rolls back,
// and a refusal has written nothing.
namespace CouponBinding {

// {"coupon": {"0": {"id", "page", "antiVerifyCouponId" (optional: the voucher's verification
// row)}, …}, "billing_record_id", "order_id"}: 200 "添加成功" with "id" (the last row written);
// 400 "未获取到券信息" (no coupons, unknown coupon or record), "参数错误", "券库存不足，请及时补充",
// the coupon check's refusal, or "添加失败" when a write failed.
QJsonObject bind(const QJsonObject &value);

// The free table seconds a bound coupon row gives its session: the table minutes of the coupon's
// conditions × 60, whatever the row's pieces, as the pricing caps a row's table minutes as a
// whole. Binding, changing the sheets and removing a row all move the countdown by this.
qint64 freeSeconds(const QString &conditions);

} // namespace CouponBinding
