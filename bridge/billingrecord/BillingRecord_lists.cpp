/*
 * Read side of the billing records: each call goes straight to RecordLists and opens no
 * transaction here.
 */
#include "bridge/billingrecord/BillingRecord.h"

#include "billing/orders/RecordLists.h"

QJsonObject BillingRecord::billingRecordList(int type, QString startTime, QString endTime)
{
    return RecordLists::billingRecords(type, startTime, endTime);
}

QJsonObject BillingRecord::userBuyRecord(int billingRecordId)
{
    return RecordLists::purchasesOf(billingRecordId);
}

QJsonObject BillingRecord::visitorBuyRecord(int type, QString startTime, QString endTime)
{
    return RecordLists::walkInPurchases(type, startTime, endTime);
}

QJsonObject BillingRecord::payType()
{
    return RecordLists::payTypes();
}

// Takes and returns plain text, so callers cannot look for a "status" field as in the JSON replies
// around it.
QString BillingRecord::chargeInfo(QString data)
{
    return RecordLists::chargeInfo(data);
}

QJsonObject BillingRecord::billingRecordPayShow(QJsonObject value)
{
    return RecordLists::payShow(value);
}
