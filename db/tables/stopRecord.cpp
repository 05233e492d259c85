#include "db/tables/stopRecord.h"

#include "app/state/globals.h"
#include "db/Database.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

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
    while (q.next()) {
        PauseRecord p;
        p.id = q.value(0).toInt();
        p.start = QDateTime::fromString(q.value(1).toString(), kTimeFormat);
        p.end = QDateTime::fromString(q.value(2).toString(), kTimeFormat);
        p.second = q.value(3).toInt();
        if (p.start.isValid() && p.end.isValid() && p.start < p.end)
            pauses << p;
    }
    return pauses;
}
