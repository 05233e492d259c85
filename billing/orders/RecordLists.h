#pragma once

#include <QJsonObject>
#include <QString>

// Read-only views of billing records for the page and the remote terminals: the records of a
// period, the purchases of a record, the walk-in purchases of a period, the pay types, the
// charge-rule description of records and the payment view of one bill. Nothing here writes.
namespace RecordLists {

// The period type 9 means all time; any other is the statement window of startTime..endTime.
QJsonObject billingRecords(int type, const QString &startTime, const QString &endTime);
QJsonObject purchasesOf(qint64 billingRecordId);
QJsonObject walkInPurchases(int type, const QString &startTime, const QString &endTime);
QJsonObject payTypes();
// `ids`: billing record ids joined by ","; empty text for anything else.
QString chargeInfo(const QString &ids);
// {"id", "discount_id", "discount"}: what a member's balance covers and what is still to pay.
QJsonObject payShow(const QJsonObject &value);

} // namespace RecordLists
