#pragma once

#include <QJsonObject>

// What a coupon's conditions may cover, kind by kind, for the coupon editor: table types,
// assistant levels ("assistant", "leave"), lease levels ("rant"), commodity types, member-card
// types ("card", "renew"). Reading only.
namespace CouponTypeLists {

// {"type": [kind keys], absent for all seven}: 200 "查询成功！", "data" {kind: [{"id", "name"}]}.
// Keys that name no kind are passed over; a kind named twice is answered once. The members of
// each type ("item") are not listed: the editor chooses types only.
QJsonObject getTypeList(const QJsonObject &data);

} // namespace CouponTypeLists
