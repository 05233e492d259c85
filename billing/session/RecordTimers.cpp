/*
 * Turns the stored leave times of assistants back into running timers and loads venue settings
 * into globals. restore sorts the rows inside a transaction into leaves that are over, which it
 * ends at once, and leaves still running, which it arms after the commit. It then reloads the
 * settings and re-arms the checkout flash timers.
 */
#include "billing/session/RecordTimers.h"

#include "app/state/globals.h"
#include "billing/assistants/InsiteRest.h"
#include "billing/session/CheckoutFlashTimer.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QSqlQuery>

#include <utility>

namespace RecordTimers {

namespace {

    const char *const kRestore = "BillingRecord::assistantUserTimer";

} // namespace

void restore()
{
    QList<std::pair<qint64, qint64>> leaves; // assistant, seconds left
    {
        TransactionScope tx(kRestore);
        QList<std::pair<qint64, QString>> rows;
        QSqlQuery q(g_dbLocal);
        if (q.exec(QStringLiteral("select assistant_id,time from assistantUserTimer")))
            while (q.next())
                rows.append({ q.value(0).toLongLong(), q.value(1).toString() });
        // The rows are copied out and the query finished first, so no select is still open while
        // assistants are freed below.
        q.finish();
        const QDateTime now = SystemClock::now();
        for (const auto &row : rows) {
            const QDateTime end = TimeText::parse(row.second);
            // A time that cannot be read counts as past.
            const qint64 left = end.isValid() ? now.secsTo(end) : -1;
            // A leave ending at 12:00:00 has 30 seconds left at 11:59:30 and is armed; at 12:00:00
            // it has 0 and is still armed; at 12:00:01 it has -1 and is freed.
            if (left < 0)
                InsiteRest::freeAssistant(row.first, kRestore);
            else
                leaves.append({ row.first, left });
        }
        tx.commit();
    }
    for (const auto &leave : leaves)
        InsiteRest::arm(leave.first, leave.second);

    loadVenueSettings();
    CheckoutFlashTimer::rearmAll();
}

bool endLeave(const TimerParams &params)
{
    return InsiteRest::end(params);
}

void loadVenueSettings()
{
    // Without a settings row the object is empty, so the texts become empty, the numbers 0, and
    // the message takes its default below.
    const QJsonObject row = Database::selectList(QStringLiteral("select * from stadiumSeting"))
                                .value(QStringLiteral("0"))
                                .toObject();
    auto integer = [&](const char *column) { return row.value(QLatin1String(column)).toVariant().toInt(); };
    g_strShowAssistantStatus = row.value(QStringLiteral("isShowAssistantUser")).toVariant().toString();
    g_strHideAssistantStatus = row.value(QStringLiteral("notShowAssistantUser")).toVariant().toString();
    g_strSuperAssistantMessage = row.value(QStringLiteral("superAssistantMessage")).toVariant().toString();
    if (g_strSuperAssistantMessage.isEmpty())
        g_strSuperAssistantMessage = QStringLiteral("事假");
    g_nOutTip = integer("out_tip");
    g_nOutTable = integer("out_table");
}

} // namespace RecordTimers
