/*
 * Loads the JSON report stored for one handover, giving an empty object when the query fails, no
 * row matches or the text does not parse.
 */
#include "db/tables/jobLogging.h"

#include "db/Database.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

QJsonObject tables::jobLogging::storedReport(qint64 job)
{
    QSqlQuery query(g_dbLocal);
    query.prepare(QStringLiteral("select report from jobLoggingReport where job_id = ?"));
    query.addBindValue(job);
    if (!query.exec() || !query.next())
        return {};
    return QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object();
}
