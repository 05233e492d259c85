#include "db/PlannerStatistics.h"

#include "app/state/globals.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

bool PlannerStatistics::refresh()
{
    QSqlQuery q(g_dbLocal);
    // Rows looked at per index; enough to tell a key of a few rows from one of thousands.
    if (!q.exec(QStringLiteral("PRAGMA analysis_limit = 1000")) || !q.exec(QStringLiteral("ANALYZE"))) {
        qWarning() << "PlannerStatistics::refresh" << q.lastError().text();
        return false;
    }
    return true;
}
