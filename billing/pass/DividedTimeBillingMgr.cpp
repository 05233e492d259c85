/*
 * Reads the pause rows of time-of-day billing from the local database, by type, by time range, for
 * several records at once, or as a yes-or-no test for one moment. The list queries turn each row
 * into a TimePauseByDivided through buildPauseRecord. Nothing is cached here, so each call sees
 * the table as it is then. A closed database or a failed query gives an empty or false result,
 * which a caller cannot tell from a record without pauses.
 */
#include "billing/pass/DividedTimeBillingMgr.h"

#include "app/state/globals.h"

#include <QDebug>
#include <QSqlError>
#include <QStringList>
#include <QVariant>

namespace {

// The text ends in WHERE, so a condition must follow it. The column end is quoted because END is
// an SQL keyword. The columns biilingRecordId and billingRecordId are separate and both are read.
const QString kColumns = QStringLiteral("SELECT id, biilingRecordId, stopBillingSecond, ruleId, "
                                        "billingRecordId, Date, start, \"end\", isDel, type "
                                        "FROM timePauseByDivided WHERE ");

} // namespace

// Columns are found by name, not position, so the same code serves kColumns and select *. The
// query must already stand on a row, and a new field has to be added to kColumns as well.
TimePauseByDivided DividedTimeBillingMgr::buildPauseRecord(const QSqlQuery &query) const
{
    TimePauseByDivided row;
    row.id = query.value(QStringLiteral("id")).toInt();
    row.biilingRecordId = query.value(QStringLiteral("biilingRecordId")).toInt();
    row.stopBillingSecond = query.value(QStringLiteral("stopBillingSecond")).toInt();
    row.ruleId = query.value(QStringLiteral("ruleId")).toInt();
    row.billingRecordId = query.value(QStringLiteral("billingRecordId")).toInt();
    row.date = query.value(QStringLiteral("Date")).toString();
    row.start = query.value(QStringLiteral("start")).toInt();
    row.end = query.value(QStringLiteral("end")).toInt();
    row.isDel = query.value(QStringLiteral("isDel")).toInt();
    row.type = query.value(QStringLiteral("type")).toInt();
    return row;
}

QList<TimePauseByDivided> DividedTimeBillingMgr::getPauseRecordsByType(int billingRecordId, int type) const
{
    QList<TimePauseByDivided> rows;
    if (!g_dbLocal.isOpen()) {
        qWarning() << "[DividedTimeBilling]"
                   << "数据库未打开";
        return rows;
    }
    const QString sql = QStringLiteral("select * from timePauseByDivided where billingRecordId = ")
        + QString::number(billingRecordId) + QStringLiteral(" and type = ") + QString::number(type)
        + QStringLiteral(" ORDER BY start;");
    QSqlQuery query(g_dbLocal);
    if (!query.exec(sql)) {
        qCritical().noquote() << "[DividedTimeBilling]"
                              << "查询失败:" + sql;
        return rows;
    }
    while (query.next())
        rows << buildPauseRecord(query);
    return rows;
}

QList<TimePauseByDivided> DividedTimeBillingMgr::getPauseRecordsByTimeRange(
    int billingRecordId, int from, int to) const
{
    QList<TimePauseByDivided> rows;
    if (!g_dbLocal.isOpen()) {
        qWarning() << "[DividedTimeBilling]"
                   << "数据库未打开";
        return rows;
    }
    QSqlQuery query(g_dbLocal);
    // For the range 100 to 200, a window 50 to 150 matches by its end, 150 to 250 by its start and
    // 50 to 250 by covering it. Windows 50 to 100 and 200 to 300 only touch the range and are left
    // out. Deleted rows are not filtered.
    query.prepare(kColumns
        + QStringLiteral("billingRecordId = :billingRecordId AND ((start >= :start1 AND start < :end1) OR "
                         "(\"end\" > :start2 AND \"end\" <= :end2) OR (start <= :start3 AND \"end\" >= "
                         ":end3)) ORDER BY start"));
    query.bindValue(QStringLiteral(":billingRecordId"), billingRecordId);
    // Each bound occurs three times in the condition under its own placeholder name, so each value
    // is bound three times.
    for (const char *key : { ":start1", ":start2", ":start3" })
        query.bindValue(QLatin1String(key), from);
    for (const char *key : { ":end1", ":end2", ":end3" })
        query.bindValue(QLatin1String(key), to);
    if (!query.exec()) {
        qCritical().noquote() << "[DividedTimeBilling]"
                              << "查询时间段内暂停记录失败:" + query.lastError().text();
        return rows;
    }
    while (query.next())
        rows << buildPauseRecord(query);
    return rows;
}

QHash<int, QList<TimePauseByDivided>> DividedTimeBillingMgr::getPauseRecordsBatch(
    const QList<int> &billingRecordIds) const
{
    QHash<int, QList<TimePauseByDivided>> byRecord;
    // An empty list would produce an empty IN clause, so it returns before any query is built.
    if (billingRecordIds.isEmpty() || !g_dbLocal.isOpen())
        return byRecord;
    QStringList placeholders;
    // Three ids give ":id0,:id1,:id2"; the binding loop below relies on the same order.
    for (int i = 0; i < billingRecordIds.size(); ++i)
        placeholders << QStringLiteral(":id%1").arg(i);
    QSqlQuery query(g_dbLocal);
    query.prepare(kColumns
        + QStringLiteral("billingRecordId IN (%1) ORDER BY billingRecordId, start")
              .arg(placeholders.join(QLatin1Char(','))));
    for (int i = 0; i < billingRecordIds.size(); ++i)
        query.bindValue(placeholders[i], billingRecordIds[i]);
    if (!query.exec()) {
        qCritical().noquote() << "[DividedTimeBilling]"
                              << "批量查询失败:" + query.lastError().text();
        return byRecord;
    }
    while (query.next()) {
        const TimePauseByDivided row = buildPauseRecord(query);
        // Rows arrive sorted by start within a record, so appending keeps that order. A record
        // without rows gets no key in the result.
        byRecord[row.billingRecordId] << row;
    }
    return byRecord;
}

bool DividedTimeBillingMgr::isTimeInPausePeriod(int billingRecordId, int t) const
{
    if (!g_dbLocal.isOpen()) {
        qWarning() << "[DividedTimeBilling]"
                   << "数据库未打开";
        return false;
    }
    QSqlQuery query(g_dbLocal);
    // The window includes its start but not its end: 100 to 200 holds 100 but not 200, so
    // adjoining windows never both claim a moment. Deleted rows do not count, and the type is not
    // looked at.
    query.prepare(QStringLiteral("SELECT COUNT(*) as count FROM timePauseByDivided WHERE billingRecordId = "
                                 ":billingRecordId AND isDel = 0 AND start <= :time AND \"end\" > :time"));
    query.bindValue(QStringLiteral(":billingRecordId"), billingRecordId);
    query.bindValue(QStringLiteral(":time"), t);
    if (!query.exec()) {
        qCritical().noquote() << "[DividedTimeBilling]"
                              << "检查时间点是否在暂停时段内失败:" + query.lastError().text();
        return false;
    }
    // The query has to be moved onto its single row before the count can be read.
    return query.next() && query.value(QStringLiteral("count")).toInt() > 0;
}

// Only DividedTableSession is singled out, so any other kind value reads type 1. The rows come
// back as getPauseRecordsByType gives them, deleted ones included.
QList<TimePauseByDivided> DividedTimeBillingMgr::getPauseRecordsOfKind(int billingId, int kind) const
{
    // Every writer keeps an assistant's and a lease's pauses as type 1 (both are assistantRecord
    // rows); reading type 2 for a lease would never find them.
    return getPauseRecordsByType(billingId, kind == DividedTableSession ? 0 : 1);
}
