#pragma once

#include <QJsonObject>

// Adding, changing and deleting the venue's coupons. Each runs inside its caller's transaction
// and answers the page's reply; a refusal (status 400) has written nothing, so the caller rolls
// back only what a failed statement may have left.
namespace CouponCatalogue {

// {"name", "price", "pay_price", "page", "ticket_id", "dealgroup_id", "deal_id", "is_online",
// "is_union", "sku_id", "conditions" (object), "deduct_times", "verify_times" (arrays)}:
// 200 "添加成功！"; 400 "添加失败,名称不能为空！", "添加失败,优惠券已存在！" (a platform
// coupon added by hand twice), "添加失败！" for a value that does not fit its column. Money is
// stored in cents, as typed (12345.67 stays 12345.67); `minute` is always 0.
QJsonObject insert(const QJsonObject &data);

// {"id", and the columns to change}: only the keys given are written, so a change without
// "conditions" keeps the coupon's rules. A key that is not an editable column refuses the whole
// change. 200 "修改成功！" or 400 "修改失败！".
QJsonObject update(const QJsonObject &data);

// 200 "删除成功！"; 400 "删除失败！", or a refusal while the coupon is bound to a bill that is not
// paid yet (its deduction would be lost from that bill).
QJsonObject remove(qint64 id);

} // namespace CouponCatalogue
