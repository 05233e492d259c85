/*
 * Books the pause still open on records that are about to run again. Both functions follow the
 * same path: select the candidates by their stored state, keep those whose charge snapshot says
 * mode 4, and hand each to timePauseByDivided::bookPausedSpan, whose first argument is 0 for a
 * session and 1 for an assistant booking. A record that does not qualify counts as success, so a
 * caller may pass ids without checking them first.
 */
#include "billing/pass/DividedTimeStops.h"

#include "app/state/globals.h"
#include "db/SqlQuote.h"
#include "db/tables/chargeSnapshot.h"
#include "db/tables/timePauseByDivided.h"
#include "services/IdList.h"

#include <QDebug>
#include <QSqlQuery>
#include <QSqlRecord>

namespace DividedTimeStops {

bool stopBilling(qint64 id, const QString &time)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(
            QStringLiteral("select billingRecord.setting_id,billingRecord.timer,billingRecord.charge_id from "
                           "billingRecord where billingRecord.type in (4,5,7) and billingRecord.id = ")
            + SqlQuote::integer(id))
        || !q.next())
        return true;
    const qint64 settingId = q.value(0).toLongLong();
    const QString timer = q.value(1).toString();
    const qint64 chargeId = q.value(2).toLongLong();
    if (tables::chargeSnapshot::modeId(chargeId, settingId) != 4)
        return true;
    return tables::timePauseByDivided::bookPausedSpan(
        0, id, chargeId, settingId, timer, time, "Initialize::modeId4StopBilling");
}

bool stopAssistant(const QString &assistantRecordIds, const QString &date)
{
    // An empty list is refused like an unreadable one, because the ids go straight into the `in
    // (...)` clause below.
    QList<qint64> ids;
    if (!IdList::parse(assistantRecordIds, &ids) || ids.isEmpty()) {
        qWarning() << "Initialize::modeId4StopAssistant: not a list of ids" << assistantRecordIds;
        return false;
    }
    QSqlQuery q(g_dbLocal);
    if (!q.exec(
            QStringLiteral(
                "select assistantRecord.id,assistantRecord.status,assistantRecord.timer,"
                "assistantRecord.start_time,assistantRecord.charge_id,assistantRecord.setting_id from "
                "assistantRecord join billingRecord on billingRecord.id = assistantRecord.billing_record_id "
                "where assistantRecord.status in (0,3) and assistantRecord.set_meal_in_out = 0 and "
                "assistantRecord.billing_record_id > 0 and assistantRecord.number = 0 and "
                "assistantRecord.id in (")
            + IdList::join(ids) + QStringLiteral(");")))
        return false;
    struct Stretch
    {
        qint64 id, chargeId, settingId;
        QString start;
    };
    // The rows are copied out first, so no booking is written while the select is still being
    // stepped through.
    QList<Stretch> paused;
    while (q.next()) {
        if (q.value(1).toInt() == 0)
            continue; // running: nothing to book
        // A booking with an empty timer has its stretch counted from its start_time instead.
        const QString timer = q.value(2).toString();
        paused.append({ q.value(0).toLongLong(), q.value(4).toLongLong(), q.value(5).toLongLong(),
            timer.isEmpty() ? q.value(3).toString() : timer });
    }
    bool ok = true;
    for (const Stretch &s : paused) {
        if (tables::chargeSnapshot::modeId(s.chargeId, s.settingId) != 4)
            continue;
        // The call stands before `&& ok`, so a failure does not stop the remaining bookings from
        // being tried; it only makes the final result false.
        ok = tables::timePauseByDivided::bookPausedSpan(
                 1, s.id, s.chargeId, s.settingId, s.start, date, "Initialize::modeId4StopAssistant")
            && ok;
    }
    return ok;
}

} // namespace DividedTimeStops
