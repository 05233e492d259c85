/*
 * Reads the closed pauses of one record, or of many in one statement, in order of start. Both
 * readers pass each row through pauseOf(), which decides whether its span counts. When the read
 * fails, pauses() gives an empty list that looks like no pauses, while pausesOf() returns false
 * and leaves the caller's hash as it was.
 */
#include "db/tables/stopRecord.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/PreparedStatements.h"
#include "db/SqlQuote.h"
#include "services/TimeText.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// A pause of columns id, start, "end", second; false when its span cannot be read.
bool pauseOf(const QSqlQuery &q, PauseRecord *p)
{
    p->id = q.value(0).toInt();
    p->start = TimeText::parse(q.value(1).toString());
    p->end = TimeText::parse(q.value(2).toString());
    p->second = q.value(3).toInt();
    // The end must lie after the start: a pause from 10:00 to 10:00 is dropped like a reversed
    // one.
    return p->start.isValid() && p->end.isValid() && p->start < p->end;
}

} // namespace

QList<PauseRecord> tables::stopRecord::pauses(int parent_id, int type)
{
    const QString sql
        = QStringLiteral("select id, start, \"end\", second from stopRecord where parent_id = %1 and "
                         "type = %2 and status = 1 order by start asc")
              .arg(parent_id)
              .arg(type);
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql)) {
        Database::recordError(sql, QStringLiteral("BillingMgr::loadPauseRecords"), __LINE__);
        return {};
    }
    QList<PauseRecord> pauses;
    // One record serves all rows: pauseOf() overwrites its four fields each time and the list
    // takes a copy.
    PauseRecord p;
    while (q.next())
        if (pauseOf(q, &p))
            pauses << p;
    return pauses;
}

bool tables::stopRecord::pausesOf(const QList<qint64> &parentIds, int type, QHash<int, QList<PauseRecord>> *pauses)
{
    static const QString text
        = QStringLiteral("select id, start, \"end\", second, parent_id from stopRecord where parent_id")
        + SqlQuote::kInBoundList + QStringLiteral(" and type = ? and status = 1 order by start asc, id asc");
    PreparedStatements::Prepared statement(text);
    QSqlQuery &q = statement.query();
    // With no ids the statement is not run, and that is no failure.
    if (!parentIds.isEmpty() && !statement.exec({ SqlQuote::integerArray(parentIds), type }))
        return false;
    QHash<int, QList<PauseRecord>> read;
    // Each id gets an empty list first, so a record without pauses is still found in the hash.
    // Keys are narrowed to int, as parent_id is below.
    for (qint64 id : parentIds)
        read.insert(static_cast<int>(id), {});
    PauseRecord p;
    while (q.isActive() && q.next())
        if (pauseOf(q, &p))
            read[q.value(4).toInt()] << p;
    *pauses = read;
    return true;
}
