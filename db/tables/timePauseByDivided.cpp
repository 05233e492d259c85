/*
 * Cuts a paused span by day and rule window and adds each piece's seconds to its row in
 * timePauseByDivided. bookPausedSpan() loads the rules, lets DayPeriods split the span and hands
 * each piece to add(), which raises the matching row or inserts a new one. Seconds accumulate, so
 * booking the same span twice counts it twice. No transaction is opened here; a caller that needs
 * all pieces or none must hold one.
 */
#include "db/tables/timePauseByDivided.h"

#include "app/state/globals.h"
#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/DayPeriods.h"
#include "db/Write.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

bool tables::timePauseByDivided::add(int type, qint64 recordId, qint64 ruleId, qint64 seconds,
    const QString &date, int start, int end, const char *function, OnLookupFailure onLookupFailure)
{
    qint64 id = 0;
    {
        // The block ends the select before the write below, so no read stays open on the table
        // meanwhile.
        QSqlQuery q(g_dbLocal);
        // Should several rows match, the lowest id takes every addition, so the seconds do not
        // scatter.
        q.prepare(
            QStringLiteral("select id from timePauseByDivided where type = ? and billingRecordId = ? and "
                           "ruleId = ? and Date = ? and start = ? and \"end\" = ? order by id limit 1"));
        for (const QVariant &v : QVariantList { type, recordId, ruleId, date, start, end })
            q.addBindValue(v);
        if (!q.exec()) {
            qWarning().noquote() << function << "pause row look-up failed:" << q.lastError().text();
            // Otherwise id stays 0 and the seconds go into a new row, even if a matching one
            // exists.
            if (onLookupFailure == OnLookupFailure::BookNothing)
                return false;
        } else if (q.next()) {
            id = q.value(0).toLongLong();
        }
    }
    // The sum is made in the statement itself: a row at 300 given 120 more ends at 420.
    if (id != 0)
        return Write::run(
            QStringLiteral("update timePauseByDivided set stopBillingSecond = stopBillingSecond + ")
                + QString::number(seconds) + QStringLiteral(" where id = ") + QString::number(id),
            Mirror::Update, function, __LINE__);
    return Write::insert(
        Write::Statement(QStringLiteral("insert into timePauseByDivided (type, billingRecordId, "
                                        "stopBillingSecond, ruleId, Date, start, \"end\") "
                                        "values(?, ?, ?, ?, ?, ?, ?)"),
            { type, recordId, seconds, ruleId, date, start, end }),
        QStringLiteral("timePauseByDivided"), function, __LINE__)
        .has_value();
}

// True means that no write failed, not that something was booked; `booked` tells how many seconds
// were.
bool tables::timePauseByDivided::bookPausedSpan(int type, qint64 recordId, qint64 chargeId, qint64 settingId,
    const QString &start, const QString &end, const char *function, qint64 *booked)
{
    // Cleared before the early returns, so the caller never reads an old figure.
    if (booked)
        *booked = 0;
    QList<ChargeRuleValues> rules;
    {
        QSqlQuery q(g_dbLocal);
        // A non-zero settingId chooses both the table and the value bound below; the two tests
        // must stay alike, or the id would be matched against the wrong column.
        q.prepare(settingId != 0
                ? QStringLiteral("select id,start_time,end_time from chargeRule_copy1 where setting_id = ?")
                : QStringLiteral("select id,start_time,end_time from chargeRule where set_id = ?"));
        q.addBindValue(settingId != 0 ? settingId : chargeId);
        if (!q.exec())
            return true; // no rules, nothing to book
        while (q.next()) {
            ChargeRuleValues rule;
            rule.id = q.value(0).toLongLong();
            rule.startTime = q.value(1).toInt();
            rule.endTime = q.value(2).toInt();
            rules << rule;
        }
    }
    const QDateTime from = TimeText::parse(start);
    const QDateTime to = TimeText::parse(end);
    if (!from.isValid() || !to.isValid()) {
        qWarning() << "Invalid time format!";
        return true;
    }

    // Each window carries its rule, so the two halves of a rule over midnight and rules that
    // share an hour are booked under their own rule.
    bool ok = true;
    const DaySegments days = DayPeriods::splitByDayAndPeriod(from, to, DayPeriods::ruleWindows(rules));
    for (auto day = days.constBegin(); day != days.constEnd(); ++day)
        for (const TimeSegment &piece : day.value()) {
            const bool added = add(type, recordId, piece.ruleId, piece.lengthSeconds(), day.key(),
                piece.startHour, piece.endHour, function);
            // Only written pieces count: of 600 and 1200 seconds with the second failing, `booked`
            // is 600 and the result false.
            if (added && booked)
                *booked += piece.lengthSeconds();
            // add() has already run before this test, so a failed piece does not stop the later
            // ones, and one failure keeps the result false.
            ok = added && ok;
        }
    return ok;
}
