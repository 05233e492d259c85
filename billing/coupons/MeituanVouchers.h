#pragma once

#include "services/remote/PeerAsk.h"

#include <QJsonObject>

// Meituan vouchers at the counter, and what the counter does with a scanned code of either
// platform: look it up for a table, use it (a code Meituan does not take goes to Douyin),
// list and reverse the uses. A unit is never used up twice: a code still in use is refused
// before anything is sent, a consume carries a request id that stays the same until the code's
// use is recorded, so a retry after a lost reply is answered with the first outcome, and each
// unit gets one row in `antiVerifyCoupon`.

// {"type", "receipt_code", "count", "sku_id", "deal_id", "dealgroup_id", "id", "billing_id"}.
// A terminal's command is answered later (see PeerAsk); the units are stored in the reply's turn.
QJsonObject meituanVerify(const QJsonObject &request);
PeerAsk meituanVerifyAsk(const QJsonObject &request);

// What a code ({"code", "table_id"}) is worth at the table, before anything is used.
QJsonObject prepareVoucher(const QJsonObject &request);
PeerAsk prepareVoucherAsk(const QJsonObject &request);

// What a code ({"code", "type": 1 Meituan, 2 Douyin}) or a Douyin product ({"sku_id"}) stands
// for, in the shape of a coupon row, for the coupon form; nothing is used.
QJsonObject onlineCouponInfo(const QJsonObject &request);

// Every recorded use.
QJsonObject selectVoucherUses();
// Reverses the use of {"receipt_code", "deal_id"} on its platform.
QJsonObject reverseVoucher(const QJsonObject &request);
QJsonObject meituanReverse(const QJsonObject &request);
