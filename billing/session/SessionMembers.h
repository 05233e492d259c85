#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

// The member cards bound to an order (memberBindingOrder rows) and the member columns of the
// order's billing record: unbinding cards, writing the member and the card time.
//
// Everything here runs inside the caller's transaction scope; a false answer or a reply other
// than 200 means the caller rolls back.
namespace SessionMembers {

// The record owners these operations call: they connect themselves at start-up.
// Re-prices the open purchases of records or of a counter order ({"id", "member", "takeOut"}).
using PurchasePricing = std::function<bool(const QJsonObject &data)>;
// Spreads a card's seconds over the listed records, the latest ended first.
using MemberTime = std::function<bool(int setMealSecond, const QString &ids, int memberTime)>;
void connectPurchasePricing(PurchasePricing pricing);
void connectMemberTime(MemberTime memberTime);

// {"id": text of comma-separated binding ids}: removes those bindings. The member of the order's
// record and its purchases' prices follow the cards that stay bound: with none left the member
// columns are cleared and the purchases go back to the ordinary price. The session is re-priced.
// 200 "请求成功"; 400 "参数错误" or "请求错误".
QJsonObject unbind(const QJsonObject &value);

// The member columns of the order's first billing record (no record: nothing to write). A member
// of another venue (originStadium not 0) goes into the cloud columns. False when the write failed.
bool updateBillingMember(qint64 orderId, qint64 memberId, qint64 memberTime, qint64 memberType, qint64 userId,
    qint64 originStadium);

// The card time of the order's open session and of its related records; for a card with time,
// the card's seconds spread over them. False with {"status": 400, "message": "添加会员卡失败"} in
// `reply` when the order has no open session or a write failed.
bool updateBillingMemberTimes(const QString &orderId, int memberTime, int setMealSecond, QJsonObject &reply);

} // namespace SessionMembers
