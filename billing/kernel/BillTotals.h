#pragma once

#include <QJsonObject>
#include <QString>

// The sums of a table bill over every record merged or moved into it, as the checkout, the
// statements and the lists read them. Amounts are in cents as the reply gives them, except the
// erased amount, which stays as summed; the amount already paid is what the bill still holds, in
// cents (tables::billingRecord::heldCents).
struct BillTotals
{
    QString ids; // the bill's record ids, joined by ","
    QString tables; // the table number of each record, joined by ","
    int count = 0;
    double total = 0;
    double alreadyPay = 0;
    double quota = 0;
    double buyFee = 0;
    double siteUseFee = 0;
    double thisSiteUseFee = 0;
    double price = 0;
    double serve = 0;
    double comm = 0;
    double originalPrice = 0;
    double erasePrice = 0;
    qint64 setMealInOut = 0;
    qint64 interiorId = 0;
    double assistantMoney = 0;
    double assistantOriginMoney = 0;
    double leaseMoney = 0;
    double leaseOriginMoney = 0;

    // The sums of the records as added one by one, amounts rounded to cents.
    BillTotals rounded() const;
    // The reply of the bill's totals ("ids", "billing_record_id", "poolTableId", "count",
    // "total", …).
    QJsonObject json() const;
};
