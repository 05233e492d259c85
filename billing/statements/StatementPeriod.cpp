/*
 * Turns a report request into the start and end moments it covers, and supplies the SQL pieces
 * that apply such periods to the tables. `window` follows the venue's opening hour, so its days
 * are business days, whereas `dateRange` works on plain calendar days. The remaining functions
 * classify a window, pick an index for a date column, or total the time played and the players
 * within a condition given by the caller. Nothing is kept between calls; the clock and the local
 * database are read anew.
 */
#include "billing/statements/StatementPeriod.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/tables/income.h"
#include "db/tables/stadium.h"
#include "services/BridgeReply.h"
#include "services/BusinessDay.h"
#include "services/JsonRead.h"
#include "services/PeriodWindow.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>

namespace {

// Both keys have to match the ones PeriodWindow puts in its result, because `overMoreThanADay`
// reads them from whichever branch of `window` answered.
const QString kStart = QStringLiteral("sqlStartTime");
const QString kEnd = QStringLiteral("sqlEndTime");

QString twoDigits(int hour)
{
    return QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'));
}

// A moment as sent for kind −1: a full "yyyy-MM-dd hh:mm:ss", or a day standing for its first
// (or last) second. Empty when it is neither.
QString exactMoment(const QString &text, bool last)
{
    // The full form is tried first, so a time that was sent is kept. A bare "2024-05-03" becomes
    // "2024-05-03 00:00:00" as a start and "2024-05-03 23:59:59" as an end.
    const QDateTime moment = TimeText::parse(text);
    if (moment.isValid())
        return moment.toString(TimeText::kDateTime);
    const QDate day = QDate::fromString(text, TimeText::kDate);
    if (!day.isValid())
        return QString();
    return day.toString(TimeText::kDate) + (last ? QStringLiteral(" 23:59:59") : QStringLiteral(" 00:00:00"));
}

// An absent type means 9, but one that is present and not a whole number means 0, which `window`
// treats as picked days and therefore needs both dates.
qint64 periodType(const QJsonObject &request)
{
    const QJsonValue type = request.value(QLatin1String("type"));
    if (type.isUndefined())
        return 9;
    qint64 value = 0;
    return JsonRead::sentAsInteger(type, &value) ? value : 0;
}

const QString kBadTime = QStringLiteral("时间格式错误");

QJsonObject badTime()
{
    return BridgeReply::fail(kBadTime);
}

} // namespace

// Returns either the two moments or a fail reply, so callers must tell them apart. Type -1 takes
// the moments as sent, 9 leaves the span to PeriodWindow, 1 to 8 are counted from the current
// business day, and every other value uses the picked dates.
QJsonObject StatementPeriod::window(const QJsonObject &request)
{
    const QString startTime = request.value(QLatin1String("startTime")).toString();
    const QString endTime = request.value(QLatin1String("endTime")).toString();
    const qint64 type = periodType(request);

    // The venue row is required for every type, even those that don't use its opening hour. This
    // failure carries another message than a bad time, which is what keeps `refusedTimes` false
    // for it.
    const QJsonObject venue = Database::selectListOne(tables::stadium::venue());
    if (venue.isEmpty())
        return BridgeReply::fail(QStringLiteral("列表查询失败"));

    if (type == -1) {
        const QString first = exactMoment(startTime, false);
        const QString last = exactMoment(endTime, true);
        if (first.isEmpty() || last.isEmpty())
            return badTime();
        return { { kStart, first }, { kEnd, last } };
    }

    const QDateTime now = SystemClock::now();
    if (type == 9)
        return PeriodWindow::window(9, QString(), QString(), QString(), QString(), 0, 0, now);

    const QString openText = venue.value(QLatin1String("openTime")).toVariant().toString().trimmed();
    // Text that is not a plain whole number reads as 0, a midnight opening, and values outside the
    // day are pulled to 0 or 23.
    const int openHour = qBound(0, openText.toInt(), 23);
    const QString open = twoDigits(openHour);
    // A business day runs until the next opening, whatever the closing hour: money taken after
    // closing, or in the night, belongs to the day that opened before it, as it does in the day's
    // counters (BusinessDay).
    const QString close = openHour > 0 ? twoDigits(openHour - 1) : QStringLiteral("23");
    // With opening hour 8 the day goes from hour "08" to hour "07" of the next date, so nextDay is
    // 1. With opening hour 0 it goes from "00" to "23" on the same date and nextDay is 0.
    const int nextDay = openHour > 0 ? 1 : 0;

    // Before the opening hour the date handed on is the previous one: at 03:00 on 2 May with
    // opening hour 8, period 1 is counted from 1 May.
    if (type >= 1 && type <= 8) {
        // Today is the business day the clock is in.
        const QDateTime businessNow(BusinessDay::of(now, openHour), now.time());
        return PeriodWindow::window(int(type), QString(), QString(), open, close, nextDay, 0, businessNow);
    }

    // The days the cashier picked, as picked.
    const QDate first = QDate::fromString(startTime.left(10), TimeText::kDate);
    // Only the first ten characters count, so a time of day sent along with a picked date is
    // ignored.
    const QDate last = QDate::fromString(endTime.left(10), TimeText::kDate);
    if (!first.isValid() || !last.isValid())
        return badTime();
    return PeriodWindow::window(
        0, first.toString(TimeText::kDate), last.toString(TimeText::kDate), open, close, nextDay, 0, now);
}

// Compares against the same constant `badTime` replies with, so rewording the message keeps both
// in step. A proper window has neither field and gives false.
bool StatementPeriod::refusedTimes(const QJsonObject &window)
{
    return window.value(QLatin1String("status")).toInt() == 400
        && window.value(QLatin1String("message")).toString() == kBadTime;
}

// Extends a select with a condition on `column`. A select passed in must already have a where
// clause, since the condition begins with AND, and must spell SELECT in capitals, or it is taken
// for a table name. Table and column enter the SQL unquoted, so they have to come from code and
// not from a request.
QString StatementPeriod::dateRange(
    int period, const QString &start, const QString &end, const QString &column, const QString &tableOrSelect)
{
    QString sql = tableOrSelect.contains(QLatin1String("SELECT"))
        ? tableOrSelect
        : QStringLiteral("SELECT * FROM ") + tableOrSelect + QStringLiteral(" where 1=1");

    const QDate today = SystemClock::now().date();
    // Qt numbers Monday 1 and Sunday 7, so on a Wednesday this goes back two days and on a Monday
    // none.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDate firstOfMonth(today.year(), today.month(), 1);
    const QDate firstOfYear(today.year(), 1, 1);
    // BETWEEN includes both ends, hence the last second of the final day. The comparison relies on
    // the column holding text in the same date-and-time form.
    const auto between = [&](const QDate &first, const QDate &last) {
        return QStringLiteral(" AND ") + column + QStringLiteral(" BETWEEN  ")
            + SqlQuote::text(first.toString(TimeText::kDate) + QStringLiteral(" 00:00:00"))
            + QStringLiteral(" AND ")
            + SqlQuote::text(last.toString(TimeText::kDate) + QStringLiteral(" 23:59:59"));
    };
    const auto onDay = [&](const QDate &day) {
        return QStringLiteral(" AND DATE(") + column + QStringLiteral(") = ")
            + SqlQuote::text(day.toString(TimeText::kDate));
    };

    // Period 0 with an empty start, or a number without a case, adds no condition and the select
    // covers all dates.
    switch (period) {
    case 0:
        if (!start.isEmpty())
            sql += QStringLiteral(" AND ") + column + QStringLiteral(" BETWEEN  ") + SqlQuote::text(start)
                + QStringLiteral(" AND ") + SqlQuote::text(end);
        break;
    case 1:
        sql += onDay(today);
        break;
    case 2:
        sql += onDay(today.addDays(-1));
        break;
    case 3:
        sql += between(monday, monday.addDays(6));
        break;
    case 4:
        sql += between(monday.addDays(-7), monday.addDays(-1));
        break;
    case 5:
        // Stepping to the next month and back one day finds the month's length: in February 2024
        // it goes to 1 March and then 29 February.
        sql += between(firstOfMonth, firstOfMonth.addMonths(1).addDays(-1));
        break;
    case 6:
        sql += between(firstOfMonth.addMonths(-1), firstOfMonth.addDays(-1));
        break;
    case 7:
        sql += between(firstOfYear, QDate(today.year(), 12, 31));
        break;
    case 8:
        sql += between(firstOfYear.addYears(-1), QDate(today.year() - 1, 12, 31));
        break;
    default:
        break;
    }
    qDebug() << "Current Date and Time:" << SystemClock::now().toString(TimeText::kDateTime) << "period"
             << period;
    return sql;
}

// True from exactly 24 hours on. One day from 00:00:00 to 23:59:59 is 86399 seconds and gives
// false. A fail reply from `window` has no moments, so it gives false too.
bool StatementPeriod::overMoreThanADay(const QJsonObject &request)
{
    const QJsonObject frame = window(request);
    const QDateTime start = QDateTime::fromString(frame.value(kStart).toString(), TimeText::kDateTime);
    const QDateTime end = QDateTime::fromString(frame.value(kEnd).toString(), TimeText::kDateTime);
    return start.isValid() && end.isValid() && start.secsTo(end) >= 24 * 3600;
}

// Gives the text to put after FROM: the table, with its date index forced where one is known and
// present. SQLite rejects a statement whose forced index it cannot use, so the query must really
// filter on `column`.
QString StatementPeriod::byDate(const QString &table, const QString &column)
{
    struct DateIndex
    {
        const char *table;
        const char *column;
        const char *index;
    };
    // Table and column together form the key, compared with case, because a table such as
    // billingRecord has a separate index per date column.
    static const DateIndex kIndexes[] = {
        { "billingRecord", "pay_time", "idx_billingRecord_pay_time" },
        { "billingRecord", "start", "idx_billingRecord_start" },
        { "billingRecord", "end", "idx_billingRecord_end" },
        { "orders", "pay_time", "idx_orders_pay_time" },
        { "payRecord", "date", "idx_payRecord_date" },
        { "userBuyRecord", "pay_time", "idx_ubr_pay_time" },
        { "income", "time", "idx_income_time" },
        { "memberCardUseRecord", "date", "idx_mcur_date" },
        { "memberCardUseRecordCloud", "date", "idx_mcurc_date" },
        { "assistantRecord", "pay_time", "idx_ar_pay_time" },
        { "billingCouponRecord", "billing_pay_time", "idx_bcr_pay_time" },
        { "erase", "time", "idx_erase_time" },
        { "userMember", "buy_time", "idx_userMember_buy_time" },
        { "user", "add_time", "idx_user_add_time" },
        { "memberReturn", "time", "idx_memberReturn_time" },
        { "memberCardRefillRecord", "time", "idx_mcrr_time" },
        { "orderReversal", "time", "idx_orderReversal_time" },
        { "billingReversal", "pay_time", "idx_billingReversal_pay_time" },
        { "billingReversal", "time", "idx_billingReversal_time" },
        { "commodityProfit", "time", "idx_cp_time" },
        { "statement", "date", "idx_statement_date" },
        { "usageRate", "date", "idx_usageRate_key" },
        { "temporaryLight", "end", "idx_temporaryLight_end" },
    };
    for (const DateIndex &d : kIndexes) {
        if (table != QLatin1String(d.table) || column != QLatin1String(d.column))
            continue;
        // A file whose schema lacks the index (the start-up creates it when it can) reads the table
        // as the planner chooses: slower, never a failed statement.
        QSqlQuery exists(g_dbLocal);
        exists.prepare(QStringLiteral("select 1 from sqlite_master where type = 'index' and name = ?"));
        exists.addBindValue(QLatin1String(d.index));
        // A failed lookup is treated like a missing index, so the caller still gets a usable table
        // name.
        if (!exists.exec() || !exists.next())
            return table;
        return table + QStringLiteral(" indexed by ") + QLatin1String(d.index);
    }
    return table;
}

// From 10:00 to 12:00 with 1800 stopped seconds this yields 7200 - 1800 = 5400. A session without
// an end gives null and counts as 0, as does a negative result. The column names are unqualified,
// so a joined source must not bring columns of the same names; "end" is quoted because it is an
// SQL keyword.
QString StatementPeriod::playedSeconds()
{
    return QStringLiteral(
        "max(ifnull(strftime('%s',\"end\") - strftime('%s',start) - stop_billing_second, 0), 0)");
}

// An end earlier in the day than the start belongs to the business day before: 2024-05-01 08:00:00
// to 2024-05-04 07:59:59 gives 2024-05-03. Otherwise, or when a moment can't be parsed, the end's
// own first ten characters are returned.
QString StatementPeriod::lastBusinessDay(const QString &start, const QString &end)
{
    const QDateTime from = TimeText::parse(start);
    const QDateTime to = TimeText::parse(end);
    if (from.isValid() && to.isValid() && to.date() > from.date() && to.time() < from.time())
        return to.date().addDays(-1).toString(TimeText::kDate);
    return end.left(10);
}

// `within` receives a column name and returns the bare condition on it, which must let SQLite use
// the pay_time index named here. Each session carries a sign, so one of 3600 seconds present with
// both 1 and -1 adds nothing; UNION ALL keeps rows that happen to be equal.
StatementPeriod::Played StatementPeriod::played(const std::function<QString(const QString &)> &within)
{
    // The paid sessions as they stand, and those of the bills reversed since (which lost their paid
    // mark) through their payment's and reversal's rows.
    const QString sessions = QStringLiteral("(select order_id, ") + playedSeconds()
        + QStringLiteral(
            " as seconds, 1 as sign from billingRecord indexed by idx_billingRecord_pay_time where "
            "is_pay = 1 and ")
        + within(QStringLiteral("pay_time")) + QStringLiteral(" union all select billingRecord.order_id, ")
        + playedSeconds() + QStringLiteral(", reversal.sign from ") + tables::income::reversedBills(within)
        + QStringLiteral(" as reversal join billingRecord indexed by idx_billingRecord_order_id on "
                         "billingRecord.order_id = reversal.order_id) as sessions");
    Played out;
    out.seconds = Database::selectValue(
        QStringLiteral("select sum(sign * seconds) as count from ") + sessions, QStringLiteral("count"))
                      .toLongLong();
    // No sessions sum to null, read as 0, and reversals of earlier payments can push the total
    // below zero. Either way players are not counted and keep their initial value.
    if (out.seconds <= 0)
        return out;
    // A session without a bound member counts as one player, added or taken away by its sign.
    const qint64 unbound
        = Database::selectCount(QStringLiteral("select ifnull(sum(sign), 0) as count from ") + sessions
            + QStringLiteral(" where not exists (select 1 from memberBindingOrder where "
                             "memberBindingOrder.order_id = sessions.order_id)"));
    // Members are counted once however many sessions they had. Positive rows for members 5, 5 and
    // 8 and a negative row for 8 give 2 - 1 = 1. The CASE yields null for the other sign, which
    // COUNT DISTINCT skips.
    const qint64 bound = Database::selectCount(
        QStringLiteral(
            "select count(distinct case when sign > 0 then memberBindingOrder.user_id end) - "
            "count(distinct case when sign < 0 then memberBindingOrder.user_id end) as count from ")
        + sessions
        + QStringLiteral(" join memberBindingOrder on memberBindingOrder.order_id = sessions.order_id"));
    out.players = unbound + bound;
    return out;
}
