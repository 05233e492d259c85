/*
 * Removes an assistant record from a bill, authorised either by the acting role's permission or by
 * an approval code. The public method checks the authority, opens the transaction, has
 * removeAssistantRecord do the database work, then spends the code and commits. A refusal at
 * either step rolls everything back, and messages collected on the way are sent only after a
 * successful commit.
 */
#include "bridge/CommittedReply.h"
#include "bridge/pooltable/PoolTable.h"

#include "app/state/globals.h"
#include "billing/assistants/AssistantRecords.h"
#include "billing/rights/RolePermissions.h"
#include "bridge/pooltable/ApprovalAuthCodeMgr.h"
#include "bridge/pooltable/AssistantMgr.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/permission.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Status of an assistant record (column `assistantRecord.status`).
enum RecordStatus { Serving = 0, Paid = 1, Finished = 2, Paused = 3, Removed = 4 };

// A reply without a numeric status reads as 0 and therefore counts as failed.
bool succeeded(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt() == 200;
}

QJsonObject refusal(const QString &message)
{
    return { { QStringLiteral("status"), 400 }, { QStringLiteral("message"), message },
        { QStringLiteral("data"), QJsonObject() } };
}

} // namespace

QJsonObject PoolTable::cancellationAssistant(QJsonObject data)
{
    // The request carries an approval code: only the booking is logged.
    qDebug() << "PoolTable::cancellationAssistant" << data.value(QStringLiteral("assistant_id"));
    qint64 assistantId = 0;
    JsonRead::sentAsInteger(data.value(QStringLiteral("assistant_id")), &assistantId);
    const QString code = data.value(QStringLiteral("code")).toString();

    // Authorised first; nothing is touched before.
    if (code.isEmpty()) {
        // Without a code the acting role itself must hold the right. With one, the role is not
        // asked, and the code is only tested here, not yet spent.
        if (!RolePermissions::actingHolds(QStringLiteral("removeAssistant")))
            return refusal(tables::permission::refusal(QStringLiteral("removeAssistant")));
    } else if (!ApprovalAuthCodeMgr::GetInstance().IsAuthCodeUsable(code.toStdString())) {
        return refusal(QStringLiteral("授权码不可以使用"));
    }

    // Filled while the code is being used, but held back until the commit, because a message
    // already sent could not be rolled back.
    AssistantMgr::Posts posts;
    TransactionScope tx("PoolTable::cancellationAssistant");
    const QJsonObject removed = removeAssistantRecord(assistantId);
    // The removal may fail halfway, for example after the service was finished but before its log
    // line was written; the rollback undoes those earlier writes.
    if (!succeeded(removed)) {
        tx.rollback();
        return removed;
    }
    // The code is used last, so that a removal refused above never spends it; a code that
    // cannot be used refuses the whole removal.
    if (!code.isEmpty()) {
        QJsonObject authorised;
        AssistantMgr::GetInstance().handleUseAuthCode(data, authorised, posts);
        if (!succeeded(authorised)) {
            tx.rollback();
            return authorised;
        }
    }
    QJsonObject reply = CommittedReply::commitOnSuccess(
        tx, BridgeReply::ok(QStringLiteral("移除成功")), QStringLiteral("移除失败"));
    // Nothing is sent about a removal that was not stored. Init() runs only when a code had been
    // used and the commit then failed.
    if (succeeded(reply))
        AssistantMgr::send(posts);
    else if (!code.isEmpty())
        ApprovalAuthCodeMgr::GetInstance().Init();
    return reply;
}

// Does the writes of a removal but opens no transaction of its own: the caller must hold one and
// roll back on a refusal, since each later step can fail after earlier ones have written.
QJsonObject PoolTable::removeAssistantRecord(qint64 recordId)
{
    const char *function = "PoolTable::cancellationAssistant";
    QSqlQuery record(g_dbLocal);
    record.prepare(QStringLiteral("select status, billing_record_id, assistant_user_id, assistant_user_name "
                                  "from assistantRecord where id = ?"));
    record.addBindValue(recordId);
    if (!record.exec() || !record.next())
        return refusal(QStringLiteral("移除失败"));
    const int status = record.value(0).toInt();
    const qint64 billingRecordId = record.value(1).toLongLong();
    const qint64 assistantUserId = record.value(2).toLongLong();
    const QString assistantUserName = record.value(3).toString();
    // A paid service belongs to a settled bill, a removed one is gone already.
    if (status == Paid || status == Removed)
        return refusal(QStringLiteral("移除失败"));
    // A record with status 0 or 3 is finished first and then marked 4; one already at 2 skips this
    // step and goes straight to 4.
    if (status == Serving || status == Paused) {
        // Finished first: the money split, the open pause closed and the assistant set free.
        const AssistantRecords::Outcome finished
            = AssistantRecords::finish({ { QStringLiteral("assistant_id"), recordId } });
        if (!finished.succeeded())
            return refusal(finished.reply.value(QStringLiteral("message")).toString());
    }

    // The 4 in the statement is RecordStatus::Removed; a second request for the same record is
    // then refused by the status check above.
    if (!Write::run(
            QStringLiteral("update assistantRecord set status = 4 where id = ") + SqlQuote::integer(recordId),
            Mirror::Update, function, __LINE__))
        return refusal(QStringLiteral("移除失败"));

    // The table number is only for the log line. If the bill cannot be read it stays 0 and the
    // removal still goes on.
    qint64 poolId = 0;
    QSqlQuery billing(g_dbLocal);
    billing.prepare(QStringLiteral("select number from billingRecord where id = ?"));
    billing.addBindValue(billingRecordId);
    if (billing.exec() && billing.next())
        poolId = billing.value(0).toLongLong();
    const QString line
        = QStringLiteral("insert into assistantRecordLine (billing_record_id,pool_id,admin_name,admin_id,"
                         "time,record_id,assistant_user_id,assistant_user_name) values (")
        + QStringList { SqlQuote::integer(billingRecordId), SqlQuote::integer(poolId),
              SqlQuote::text(g_strOperatorName), SqlQuote::integer(g_strAdminId.toLongLong()),
              SqlQuote::text(Database::currentDateTimeText()), SqlQuote::integer(recordId),
              SqlQuote::integer(assistantUserId), SqlQuote::text(assistantUserName) }
              .join(QLatin1Char(','))
        + QStringLiteral(");");
    if (!Write::insert(line, QStringLiteral("assistantRecordLine"), function, __LINE__))
        return refusal(QStringLiteral("移除失败"));
    // Must come after the finish step, which splits the money: deleting earlier would leave behind
    // the rows that step writes.
    if (!Write::run(QStringLiteral("delete from divideRecord where type = 2 and parent_id = ")
                + SqlQuote::integer(recordId),
            Mirror::Delete, function, __LINE__))
        return refusal(QStringLiteral("移除失败"));
    return BridgeReply::ok(QStringLiteral("移除成功"));
}
