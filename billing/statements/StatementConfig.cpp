/*
 * Turns a JSON request into one SQL statement on `statementConfig` and wraps the outcome in a
 * BridgeReply. Reading goes straight through Database, while the three changes go through Write,
 * whose failure becomes the fail reply. The functions keep no state between calls, so the table
 * itself is the only thing they share.
 */
#include "billing/statements/StatementConfig.h"

#include "billing/charge/RequestSql.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

const QString kTable = QStringLiteral("statementConfig");

// A whole number sent as a number; anything else reads as 0.
qint64 wholeOrZero(const QJsonValue &value)
{
    qint64 number = 0;
    return JsonRead::sentAsInteger(value, &number) ? number : 0;
}

} // namespace

QJsonObject StatementConfig::list()
{
    return BridgeReply::ok(QStringLiteral("列表查询成功"),
        Database::selectList(QStringLiteral("select * from statementConfig order by sort asc;")));
}

QJsonObject StatementConfig::insert(const QJsonObject &data)
{
    // A missing name is stored as empty text and a missing or non-numeric "sort" as 0, which
    // places the header ahead of those with positive values in `list`.
    const QString sql = QStringLiteral("insert into statementConfig (name,sort) values(")
        + SqlQuote::text(data.value(QLatin1String("name")).toString()) + QLatin1Char(',')
        + SqlQuote::integer(wholeOrZero(data.value(QLatin1String("sort")))) + QStringLiteral(");");
    if (!Write::insert(sql, kTable, "Statement::insertStatementConfig", __LINE__))
        return BridgeReply::fail(QStringLiteral("添加失败"));
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

QJsonObject StatementConfig::update(const QJsonObject &data)
{
    qint64 id = 0;
    // Only the header's name and place change; the id names the row.
    const QString sql = JsonRead::integer(data.value(QLatin1String("id")), &id) && id >= 0
        ? RequestSql::update(kTable, data, id, { QStringLiteral("name"), QStringLiteral("sort") })
        : QString();
    qDebug() << sql << "sql"
             << "Statement::updateStatementConfig";
    // The text is empty when the id is missing, unreadable or negative, or when RequestSql built
    // no statement. In both cases the row stays untouched and the request itself is recorded, as
    // there is no SQL to record.
    if (sql.isEmpty()) {
        Database::recordError(QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)),
            QStringLiteral("Statement::updateStatementConfig"), __LINE__);
        return BridgeReply::fail(QStringLiteral("修改失败"));
    }
    if (!Write::run(sql, Mirror::Update, "Statement::updateStatementConfig", __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject StatementConfig::remove(const QJsonObject &data)
{
    // The id passes through a number before it joins the statement, so no text from the request
    // becomes part of the SQL.
    const QString sql = QStringLiteral("delete from statementConfig where id = ")
        + SqlQuote::integer(wholeOrZero(data.value(QLatin1String("id"))));
    qDebug() << sql << "sql"
             << "Statement::deleteStatementConfig";
    if (!Write::run(sql, Mirror::Delete, "Statement::deleteStatementConfig", __LINE__))
        return BridgeReply::fail(QStringLiteral("删除失败"));
    return BridgeReply::ok(QStringLiteral("删除成功"));
}
