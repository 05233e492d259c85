#pragma once

#include <QJsonObject>

// The ticket kinds of the venue's coupons (table thirdPartyTicket): the venue's own kinds and the
// two fixed platform kinds, 1000 Meituan and 1001 Douyin, which cannot be changed. Kinds are
// never deleted. The writes run inside their caller's transaction.
namespace TicketKinds {

// The fixed platform kinds.
constexpr qint64 kMeituan = 1000;
constexpr qint64 kDouyin = 1001;

// {"page": {"page", "limit"}, other keys: equality conditions on columns}: 200 "查询成功！" with
// "data" (the platform kinds first, then the venue's, newest first) and "total".
QJsonObject index(QJsonObject value);

// 200 "查询成功！" with row "0": the kind (id 0 is the venue's own "活动券") and its coupons in
// "coupon".
QJsonObject show(qint64 id);

// {"name", "is_record_cost" (1 counted with the table fee, 0 not)}: 200 "添加成功！"; 400
// "添加失败,请输入名称" or "添加失败！". The name map g_jsonThirdPartyTicketType follows once
// the kind is stored.
QJsonObject insert(const QJsonObject &data);

// {"id", "name" and/or "is_record_cost"}: 200 "修改成功！"; 400 "线上第三方券不允许修改" for a
// platform kind, "修改失败！" otherwise.
QJsonObject update(const QJsonObject &data);

} // namespace TicketKinds
