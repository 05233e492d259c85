#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlRecord>
#include <QVector>

// What the venue's remote terminals (mini-program, app, smart screen) and the business overview
// read of the tables: the status of every table that the cloud keeps for the terminals, the
// purchases and assistants of one session, and the ranking of tables by time used.
namespace TableStatus {

// The message "sync_desk": {"action", "stadium_id", "operator", "data": one entry per table}.
QJsonObject cloud();
// The same document a run of tables at a time (the board push spreads it over several turns of
// the event loop): the tables in board order, the entries of a run of them appended to "data",
// and the document around the entries. Each run reads what its tables need on its own.
QVector<QSqlRecord> cloudTables();
void appendCloudEntries(const QVector<QSqlRecord> &tables, QJsonArray &data);
QJsonObject cloudDocument(const QJsonArray &data);

// {"userBuyRecord", "assistantRecord", "supserAssistants"} of the session of billing record
// "id", answered 200 "查询成功".
QJsonObject particulars(const QJsonObject &value);

// The tables ranked by the time their ended records took within a window of statement time
// ("sqlStartTime", "sqlEndTime"), at most "number" of them (20 when absent or 0). A bound that
// is not a "yyyy-MM-dd hh:mm:ss" text is refused with 400 "参数错误".
QJsonObject ranking(const QJsonObject &value, const QJsonObject &window);

} // namespace TableStatus
