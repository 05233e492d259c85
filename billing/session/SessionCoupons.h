#pragma once

#include <QJsonObject>
#include <QString>

// Coupons bound to a running table session (billingCouponRecord rows): changing the sheets of
// a binding and removing one. Each keeps in step with the binding what binding it changed: the
// day's coupon total of the statement (the binding's date), the coupon's sheets left, the day's
// value of the coupon's ticket kind (kinds whose costs are recorded) and the session's countdown
// of coupon minutes.
//
// Both run inside the caller's transaction scope and write nothing they have to undo by hand:
// any reply other than 200 means the caller rolls back. The session is re-priced inside the
// same scope.
namespace SessionCoupons {

// {"id": the binding, "page": the new number of sheets; 0 removes the binding}:
// 200 "修改成功"; 400 "参数错误" or "修改失败".
QJsonObject changeSheets(const QJsonObject &value);

// {"id": the binding}: 200 "删除成功"; 400 "删除失败" (no such binding),
// "删除失败，系统异常" (its platform voucher was reverse-verified).
QJsonObject remove(const QJsonObject &value);

} // namespace SessionCoupons
