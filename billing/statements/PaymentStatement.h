#pragma once

#include "billing/kernel/BillTotals.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// The payment statement of a report period: the money taken by channel and by what it paid for
// (table fee, goods, assistants, lease, service, new cards, renewals, card returns). Only reads.
namespace PaymentStatement {

// The sums of table bills with their merged and moved relatives, by bill, from the billing
// floor: asked once for every bill of the period.
using BillTotalsOf = std::function<QHash<qint64, BillTotals>(const QList<qint64> &billingIds)>;

// Request: the period keys only. Reply: {"status": 200, "message": "列表查询成功", "data": the
// groups "continuePay", "newCardPay", "cardReturn", "lease", "assistant", "serve", "pool",
// "commidity", "sqlStartTime", "sqlEndTime"}; every amount a text with two decimals. Channels:
// WeChat, Alipay, cash, UnionPay and both aggregate payments. A table bill's payments of the
// period are split as their income rows booked them (a reversal's as its negative row took it
// back), the rows the overview reads: each row's lines, in the order paid, take goods first, then
// lease, assistants, service, the rest table fee. Lines no income row covers are split against the
// bill's totals (`billTotals`) in the same order, each share carried from one payment to the next;
// a refund line gives back table fee first. A period that does not resolve or a statement that
// fails: status 400.
QJsonObject report(const QJsonObject &request, const BillTotalsOf &billTotals);

} // namespace PaymentStatement
