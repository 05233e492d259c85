#include "db/tables/stopRecord.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "services/TimeText.h"

#include <QSqlQuery>
#include <QVariant>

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
        p.start = TimeText::parse(q.value(1).toString());
        p.end = TimeText::parse(q.value(2).toString());
        p.second = q.value(3).toInt();
        if (p.start.isValid() && p.end.isValid() && p.start < p.end)
            pauses << p;
    }
    return pauses;
}
