/*
 * Reads a serial port's row into JSON for its caller, and runs the clock tool to completion,
 * notifying the operator when it does not set the clock.
 */
#include "billing/pass/Billing.h"

#include "app/state/globals.h"
#include "platform/ClockSync.h"
#include "services/notices/NotifyManager.h"

#include <QSqlQuery>
#include <QVariant>

// An unknown id and a failed query both come back as an empty object, so a caller tests for
// emptiness to notice either.
QJsonObject Bill::Billing::serialPortRow(int id)
{
    QJsonObject row;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select * from serialPort where id = ?"));
    q.addBindValue(id);
    if (!q.exec())
        return row;
    while (q.next()) {
        row.insert(QStringLiteral("id"), q.value(QStringLiteral("id")).toInt());
        row.insert(QStringLiteral("number"), q.value(QStringLiteral("number")).toInt());
        row.insert(QStringLiteral("useType"), q.value(QStringLiteral("use_type")).toInt());
        row.insert(QStringLiteral("status"), q.value(QStringLiteral("status")).toInt());
    }
    return row;
}

bool Bill::Billing::syncClock()
{
    // The clock is set by the deployment's time tool only; its failure is this call's failure.
    const ClockSync::Outcome outcome = ClockSync::instance().runAndWait();
    if (outcome == ClockSync::Outcome::Set)
        return true;
    // The two texts differ in their last digit alone: 2 when the tool was not run, 1 for the
    // remaining outcomes.
    NotifyManager::instance()->notify(QStringLiteral("网络异常"),
        outcome == ClockSync::Outcome::NotRun ? QStringLiteral("请检查网络是否正常连接2")
                                              : QStringLiteral("请检查网络是否正常连接1"),
        QStringLiteral("://img/message.png"), QString());
    return false;
}
