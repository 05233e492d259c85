#pragma once

#include "billing/kernel/DayPeriods.h"
#include "billing/kernel/FestivalPrice.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

namespace Bill {

// The fees of a table session and the sums of a bill, for one call: made on the stack, it holds
// nothing. The pricing itself is the pure kernel (billing/kernel); these gather its inputs from
// the local database and record what it covered. They run inside the caller's transaction.
class Billing : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The table fee of billable time under a charge setting (rows keyed "0") and its rules
    // (keyed "0", "1", …), not rounded. Writes the seconds the fee covers to billing_second of
    // the billingRecord row (type 0) or the assistantRecord row (type 1) named by recordId;
    // time-of-day sections replace `sections` with the priced sections.
    double site(QJsonObject settingRows, QJsonObject rules, int hours, int minutes, QString startTime,
        QString endTime, QString recordId, int billableSeconds, int type, QJsonObject &sections,
        int extraSeconds = 0);

    // The service fee of a record: {"serve_price", "serve_second"} after counting the service
    // time between the time mark (the record's timer) and now; only a running record (type 0)
    // counts new time. Reads and writes nothing.
    QJsonObject serve(QJsonObject serveRows, QString now, QString timeMark, int serveSecond, int type);

    // Sums over the bill the record belongs to (its merged and moved records).
    QJsonObject relatedBillTotals(QString billingId);

    // The weekday or festival price of a rule for a member level (0: guests) on a day.
    FestivalPrice festivalPrice(int cardType, int ruleId, QString date);

    QJsonObject splitOvernightPeriods(QJsonObject periods);
    QMap<QString, QList<TimeSegment>> splitByDayAndPeriod(
        QString start, QString end, QList<HourWindow> windows);
};

} // namespace Bill
