#include "billing/pass/BillingMgr.h"

#include "app/state/globals.h"
#include "billing/pass/PassReads.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/usageRate.h"
#include "services/BusinessDay.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QSqlQuery>
#include <QVariant>

#include <cstdlib>

namespace {

const char *const kFunction = "BillingMgr::usageRateFunction";
// A table's row stops growing once its use reaches a whole day.
constexpr qint64 kDaySeconds = 86400;

QString rateText(qint64 use)
{
    // No business-day length known yet: no rate rather than a division by zero.
    const double rate = g_nUsageRateSeconds > 0 ? double(use) / g_nUsageRateSeconds * 100 : 0.0;
    return QString::number(rate, 'f', 4);
}

QString keyCondition(const QString &date, qint64 number, qint64 typeId)
{
    return QStringLiteral(" where poolTableNumber = ") + SqlQuote::integer(number)
        + QStringLiteral(" and date = ") + SqlQuote::text(date) + QStringLiteral(" and pool_table_type_id = ")
        + SqlQuote::integer(typeId);
}

// The row's use is local bookkeeping between passes; the cloud gets the row when it is made.
void updateUse(const QString &date, qint64 number, qint64 typeId, qint64 use, int line)
{
    Write::run(QStringLiteral("update usageRate set useSecond = ") + SqlQuote::integer(use)
            + QStringLiteral(",usageRate =") + rateText(use) + keyCondition(date, number, typeId),
        Mirror::None, kFunction, line);
}

// Adds `elapsed` seconds to the row while it stays below a whole day. One text for every table
// of a pass (prepared once), the values bound.
void advanceUse(const QString &date, qint64 number, qint64 typeId, qint64 elapsed, int line)
{
    // The text follows the business day's length, which changes only with the venue's settings.
    static int madeFor = -1;
    static QString sql;
    if (madeFor != g_nUsageRateSeconds || sql.isEmpty()) {
        const QString rate = g_nUsageRateSeconds > 0 ? QStringLiteral("round((useSecond + ?) * 100.0 / ")
                + QString::number(g_nUsageRateSeconds) + QStringLiteral(", 4)")
                                                     : QStringLiteral("0");
        sql = QStringLiteral("update usageRate set useSecond = (useSecond + ?),usageRate =") + rate
            + QStringLiteral(" where poolTableNumber = ? and date = ? and pool_table_type_id = ? and "
                             "(useSecond + ?) < ")
            + QString::number(kDaySeconds);
        madeFor = g_nUsageRateSeconds;
    }
    // The list is kept and its entries set in place: a new one per table costs an allocation
    // per value.
    thread_local QVariantList values;
    const int size = g_nUsageRateSeconds > 0 ? 6 : 5;
    if (values.size() != size) {
        values.clear();
        for (int i = 0; i < size; ++i)
            values << QVariant();
    }
    int next = 0;
    values[next++] = elapsed;
    if (g_nUsageRateSeconds > 0)
        values[next++] = elapsed;
    values[next++] = number;
    values[next++] = date;
    values[next++] = typeId;
    values[next++] = elapsed;
    Write::run({ sql, values }, Mirror::None, kFunction, line);
}

// One row per (date, table, type): the existing row is advanced, a missing one made.
void storeUse(const QString &date, qint64 number, qint64 typeId, qint64 use)
{
    if (Database::selectExists(
            QStringLiteral("select id from usageRate") + keyCondition(date, number, typeId))) {
        if (use < kDaySeconds)
            updateUse(date, number, typeId, use, __LINE__);
        return;
    }
    Write::insert(
        QStringLiteral("insert into usageRate (date,poolTableNumber,usageRate,useSecond,pool_table_type_id) "
                       "values(")
            + SqlQuote::text(date) + QLatin1Char(',') + SqlQuote::integer(number) + QLatin1Char(',')
            + rateText(use) + QLatin1Char(',') + SqlQuote::integer(use) + QLatin1Char(',')
            + SqlQuote::integer(typeId) + QStringLiteral(");"),
        QStringLiteral("usageRate"), kFunction, __LINE__);
}

void cacheUse(const QString &type, const QString &number, qint64 use)
{
    // Taken out and put back, so that the kind's seconds are changed in place, not copied.
    QJsonObject seconds = g_jsonUsageSecond.take(type).toObject();
    seconds.insert(number, double(use));
    g_jsonUsageSecond.insert(type, seconds);
}

// The zone setting as text, compared in place (a copy of it per table would be an allocation).
const char *zoneSetting()
{
    const char *const set = std::getenv("TZ");
    return set ? set : "";
}

// The business day of a moment, as the usage rows are keyed and counted.
struct BusinessDayOfMoment
{
    qint64 moment = -1;
    QString openTime;
    QByteArray zone;
    QString date;
    qint64 start = 0;
};

// A pass asks for the same moment once per table: its day and the day's start (both local-time
// conversions) are worked out again only when the moment, the opening hour or the zone moves.
const BusinessDayOfMoment &businessDayOf(qint64 moment)
{
    thread_local BusinessDayOfMoment last;
    const char *const zone = zoneSetting();
    if (last.moment != moment || last.openTime != g_strOpenTime || last.zone != zone) {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(moment);
        last.date = BusinessDay::textOf(now);
        last.start = BusinessDay::startOf(now).toSecsSinceEpoch();
        last.moment = moment;
        last.openTime = g_strOpenTime;
        last.zone = zone;
    }
    return last;
}

} // namespace

void BillingMgr::usageRateFunction(
    QString poolNumber, int nowTime, QString timer, QString start, int pool_table_type_id)
{
    qint64 number = 0;
    if (!JsonRead::integer(poolNumber, &number)) {
        Database::recordError(QStringLiteral("usageRate of table '") + poolNumber + QLatin1Char('\''),
            QLatin1String(kFunction), __LINE__);
        return;
    }
    const BusinessDayOfMoment &day = businessDayOf(nowTime);
    const QString date = day.date;
    const qint64 dayStart = day.start;
    const QString type = QString::number(pool_table_type_id);
    const QString key = QString::number(number);

    // The seconds from a moment of the record to now, never counting from before the business
    // day began; an unreadable moment counts nothing.
    const auto usedSince = [&](const QString &moment, qint64 *seconds) {
        // A pass meets the same text at most tables (the timer the pass before wrote): the
        // pass's moments convert it once.
        if (!moments().isMoment(moment)) {
            qWarning().noquote() << "使用率时间无效:" << poolNumber << moment;
            Database::recordError(QStringLiteral("usageRate of table ") + key
                    + QStringLiteral(" from unreadable time '") + moment + QLatin1Char('\''),
                QLatin1String(kFunction), __LINE__);
            return false;
        }
        *seconds = qMax<qint64>(0, nowTime - qMax(moments().epochSeconds(moment), dayStart));
        return true;
    };

    if (date == g_strUsageRateDate) {
        const QJsonValue cached = g_jsonUsageSecond.value(type).toObject().value(key);
        if (!cached.isUndefined()) {
            qint64 elapsed = 0;
            if (!usedSince(timer, &elapsed))
                return;
            const qint64 use = qint64(cached.toDouble()) + elapsed;
            cacheUse(type, key, use);
            // The row is advanced by what it holds, not by the cache: a pass that is rolled back
            // takes its count back together with the session's timer, and a day whose rows were
            // rolled back gets its row again.
            const bool hasRow = m_passReads && m_passReads->hasUsageRow(number, pool_table_type_id, date);
            if (!hasRow
                && !tables::usageRate::ensureRow(number, pool_table_type_id, date, kFunction, __LINE__))
                return;
            advanceUse(date, number, pool_table_type_id, elapsed, __LINE__);
            return;
        }
        // Not counted yet today: from the session's start.
        qint64 use = 0;
        if (!usedSince(start, &use))
            return;
        cacheUse(type, key, use);
        storeUse(date, number, pool_table_type_id, use);
        return;
    }

    // A new business day: a zero row for every real table, then the cache from the rows.
    g_strUsageRateDate = date;
    QList<QPair<qint64, qint64>> realTables;
    Database::forEachRow(
        QStringLiteral("select number, pool_table_type_id from poolTable where is_virtual = 0;"),
        [&realTables](const QSqlQuery &q) {
            realTables << qMakePair(q.value(0).toLongLong(), q.value(1).toLongLong());
        });
    for (const auto &table : realTables)
        tables::usageRate::ensureRow(table.first, table.second, date, kFunction, __LINE__);
    g_jsonUsageSecond = QJsonObject();
    qint64 use = 0;
    if (usedSince(timer, &use)) {
        cacheUse(type, key, use);
        storeUse(date, number, pool_table_type_id, use);
    }
    tables::usageRate::loadSeconds(date);
}
