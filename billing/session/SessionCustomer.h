#pragma once

#include <QJsonObject>

// Who the customer of a session is, written straight into one billing record without the card
// rules, the binding rows or the covered seconds of a card binding. Both run inside the
// caller's transaction scope: any reply but 200 means the caller rolls back.
namespace SessionCustomer {

// {"id": record, "user_id", "member_id" (0: none), "member_type", "user_cloud_id"}; a missing
// key reads as 0. A card found by member_id gives its own type. The record is priced again.
// 200 "更换会员成功"; 400 "更换会员失败" (a value that is no whole number, no such record, a
// failed write or pricing).
QJsonObject changeMember(const QJsonObject &value);

// {"id": record, and one or more customer columns ("user_id", "user_cloud_id") with whole
// numbers}: 200 "球桌添加用户成功"; 400 "球桌添加用户失败" for any other key, a value that is no
// whole number, no such record or a failed write.
QJsonObject bindUser(const QJsonObject &value);

} // namespace SessionCustomer
