/*
 * Runs a batch of SQL statements pushed by the cloud. The batch passes its signature, arrival and
 * content checks before a transaction opens; each statement then runs in a savepoint of its own
 * inside it. The record of the run is committed together with the statements, which lets a later
 * delivery be answered without running them again. A marker carried by the entries selects what is
 * reloaded at the end.
 */
#include "bridge/stadium/Stadium.h"

#include "billing/staff/AssistantLevelChanges.h"
#include "db/Database.h"
#include "db/PushedBatch.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"

#include <QDebug>
#include <QSqlError>

namespace {

// SQLite's constraint failure on a key: the extended codes PRIMARYKEY (1555) and UNIQUE (2067)
// where the driver gives them, else SQLITE_CONSTRAINT (19) with SQLite's own (never translated)
// words for a key, which tell it from NOT NULL and CHECK failures.
bool duplicateKey(const QSqlError &error)
{
    // The driver gives the code as text; if it is not a number, the error is not taken for a
    // duplicate and fails the batch.
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number);
    if (!number)
        return false;
    if (code == 1555 || code == 2067)
        return true;
    // "UNIQUE constraint failed: admin.id" passes, "NOT NULL constraint failed: admin.name" does
    // not.
    return code == 19 && error.databaseText().startsWith(QLatin1String("UNIQUE constraint failed"));
}

QJsonObject failed(const QString &sql, const QString &message)
{
    return QJsonObject { { "status", 400 }, { "message", QStringLiteral("执行失败") }, { "errorSql", sql },
        { "errorMessage", message } };
}

} // namespace

QJsonObject Stadium::syncSqlExec(QJsonObject value)
{
    qDebug() << value.keys() << "value" << "Stadium::syncSqlExec" << __LINE__;
    // Comes first, so nothing else in the request is acted on before its signature holds.
    if (!PushedBatch::signedByCloud(value)) {
        Database::recordError(QStringLiteral("unsigned statement batch"), QStringLiteral("Stadium::syncSqlExec"), __LINE__);
        return BridgeReply::fail(QStringLiteral("签名错误"));
    }
    switch (PushedBatch::arrival(value)) {
    case PushedBatch::Arrival::Stale:
        Database::recordError(
            QStringLiteral("stale statement batch"), QStringLiteral("Stadium::syncSqlExec"), __LINE__);
        return BridgeReply::fail(QStringLiteral("批次已过期"));
    case PushedBatch::Arrival::Unreadable:
        return BridgeReply::fail(QStringLiteral("参数错误"));
    case PushedBatch::Arrival::Repeated:
        // Delivered again: it ran, and runs once.
        qDebug() << "repeated statement batch" << value.value(QStringLiteral("batch_id"))
                 << "Stadium::syncSqlExec";
        return BridgeReply::ok(QStringLiteral("执行成功"));
    case PushedBatch::Arrival::New:
        break;
    }
    const auto entries = PushedBatch::entries(value);
    if (!entries)
        return BridgeReply::fail(QStringLiteral("参数错误"));
    // Every statement is vetted before the first runs.
    for (const PushedBatch::Entry &entry : *entries)
        if (const auto refusal = PushedBatch::refusal(entry.sql)) {
            // No transaction is open yet, so there is nothing to undo.
            Database::recordError(entry.sql, QStringLiteral("Stadium::syncSqlExec"), __LINE__);
            return failed(entry.sql, *refusal);
        }

    QString notice;
    QStringList tolerated;
    // Stays empty while no statement has failed; the test after the loop relies on that.
    QJsonObject reply;
    {
        TransactionScope tx("Stadium::syncSqlExec");
        for (const PushedBatch::Entry &entry : *entries) {
            // Overwritten by each entry reached, even with an empty text, so an earlier marker
            // does not outlast a later entry.
            notice = entry.notice;
            QSqlError error;
            // The admin row the venue has already is skipped, undoing only its own statement.
            TransactionScope step("Stadium::syncSqlExec", TransactionScope::Savepoint);
            if (Write::tryRun(entry.sql, Mirror::None, &error, "Stadium::syncSqlExec", __LINE__)) {
                step.commit();
                continue;
            }
            // Undone before the error is judged: a tolerated statement leaves no trace, and the
            // earlier ones stay in the outer transaction.
            step.rollback();
            // The same key error on any other table fails the whole batch.
            if (duplicateKey(error) && PushedBatch::targetTable(entry.sql) == QLatin1String("admin")) {
                tolerated << entry.sql + QStringLiteral("   ");
                continue;
            }
            reply = failed(entry.sql, error.databaseText().isEmpty() ? error.text() : error.databaseText());
            break;
        }
        if (reply.isEmpty()) {
            if (!tolerated.isEmpty())
                Database::recordError(tolerated.join(QString()), QStringLiteral("Stadium::syncSqlExec"), __LINE__);
            // The record must precede the commit, so that statements and record stand or fall
            // together.
            reply = PushedBatch::recordRun(value, "Stadium::syncSqlExec") && tx.commit()
                ? BridgeReply::ok(QStringLiteral("执行成功"))
                : failed(QString(), QStringLiteral("提交失败"));
        } else {
            // If the third of five statements fails, the first two are undone here and the last
            // two were never tried.
            tx.rollback();
        }
    }
    // Placed after the block, so the rollback is over before the error is recorded. A failed
    // commit names no statement, and its errorSql is empty.
    if (reply.value(QStringLiteral("status")).toInt() != 200)
        Database::recordError(reply.value(QStringLiteral("errorSql")).toString(), QStringLiteral("Stadium::syncSqlExec"),
                              __LINE__);

    // The follow-up of the last marker read, whatever the outcome.
    if (notice == QLatin1String("assistantUpgradeLevel"))
        AssistantLevelChanges::arm();
    else if (notice == QLatin1String("entireDiscount"))
        Database::loadAutoDiscounts();
    qDebug() << reply << "subList" << "Stadium::syncSqlExec" << __LINE__;
    return reply;
}
