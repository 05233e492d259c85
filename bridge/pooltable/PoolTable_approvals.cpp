/*
 * Carries the approval requests for assistant removals to AssistantMgr and ties each write to one
 * transaction. A handler fills the reply and, for a new request or a used code, the posts meant
 * for the approval service; committed() then ends the transaction and sends those posts only if
 * the result is a success. The two reads use no transaction. A review can also remove the
 * assistant it concerns, and then both changes are stored or neither is.
 */
#include "bridge/CommittedReply.h"
#include "bridge/pooltable/PoolTable.h"

#include "bridge/pooltable/ApprovalAuthCodeMgr.h"
#include "bridge/pooltable/AssistantMgr.h"
#include "db/TransactionScope.h"

#include "app/state/globals.h"

#include <QDebug>
#include <QSqlQuery>
#include <QVariant>

namespace {

// A reply the handler left empty has no status, reads as 0 and so counts as failed.
bool succeeded(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("status")).toInt() == 200;
}

// A write handler's reply once its transaction ended; the reports to the approval service go
// out only for stored work, and held codes follow the table again when it was rolled back.
QJsonObject committed(TransactionScope &tx, const QJsonObject &reply, const QString &failMessage,
    const AssistantMgr::Posts &posts, bool touchesCodes)
{
    // From here on result decides, not reply: a handler may answer 200 and the commit still fail,
    // and then no post may go out.
    QJsonObject result = CommittedReply::commitOnSuccess(tx, reply, failMessage);
    if (succeeded(result)) {
        AssistantMgr::send(posts);
    } else {
        // Gives a failure an empty data object when it has none, so the page can read that key; a
        // success is passed on as the handler built it.
        if (!result.contains(QStringLiteral("data")))
            result.insert(QStringLiteral("data"), QJsonObject());
        if (touchesCodes)
            ApprovalAuthCodeMgr::GetInstance().Init();
    }
    return result;
}

// A record that was paid or removed meanwhile has nothing left to remove; the review is still
// stored.
bool isServingOrFinished(qint64 recordId)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select status from assistantRecord where id = ?"));
    q.addBindValue(recordId);
    if (!q.exec() || !q.next())
        return false;
    // States 0, 2 and 3 can still be removed. Removal writes 4, so a record already removed
    // answers false and is not removed twice. A missing row or failed query also answers false,
    // which skips the removal but lets the review be stored.
    const int status = q.value(0).toInt();
    return status == 0 || status == 2 || status == 3;
}

} // namespace

QJsonObject PoolTable::assistantRemoveApproval(QJsonObject oReqData)
{
    QJsonObject reply;
    AssistantMgr::Posts posts;
    TransactionScope tx("PoolTable::assistantRemoveApproval");
    AssistantMgr::GetInstance().handleApproval(oReqData, reply, posts);
    return committed(tx, reply, QStringLiteral("移除助教申请失败"), posts, false);
}

QJsonObject PoolTable::useAssistantAuthCode(QJsonObject oReqData)
{
    QJsonObject reply;
    AssistantMgr::Posts posts;
    TransactionScope tx("PoolTable::useAssistantAuthCode");
    AssistantMgr::GetInstance().handleUseAuthCode(oReqData, reply, posts);
    // The true marks a handler that may change the held codes, so any failure loads them again.
    return committed(tx, reply, QStringLiteral("使用授权码失败"), posts, true);
}

QJsonObject PoolTable::getApprovalRecordList(QJsonObject oReqData)
{
    QJsonObject reply;
    AssistantMgr::GetInstance().GetApprovalRecordList(oReqData, reply);
    return reply;
}

QJsonObject PoolTable::updateApprovalState(QJsonObject oReqData)
{
    QJsonObject reply;
    TransactionScope tx("PoolTable::updateApprovalState");
    AssistantMgr::GetInstance().handleUpdateApprovalState(oReqData, reply);
    return committed(tx, reply, QStringLiteral("取消审批申请失败"), {}, false);
}

QJsonObject PoolTable::updateApprovalsDb(QJsonObject oReqData)
{
    qDebug() << "updateApprovalsDb";
    QJsonObject reply;
    // Stays 0 unless the handler names a record, and 0 skips the removal below.
    qint64 removeRecordId = 0;
    TransactionScope tx("PoolTable::updateApprovalsDb");
    AssistantMgr::GetInstance().handleUpdateApprovalsDb(oReqData, reply, &removeRecordId);
    // An approved request removes the assistant it names; the review and the removal are
    // stored together.
    if (succeeded(reply) && removeRecordId > 0 && isServingOrFinished(removeRecordId)) {
        const QJsonObject removed = removeAssistantRecord(removeRecordId);
        if (!succeeded(removed)) {
            // This path returns without committed(), so it rolls back itself and adds the data
            // object by hand. The review is undone together with the removal, although the handler
            // had answered 200.
            tx.rollback();
            return { { QStringLiteral("status"), 400 },
                { QStringLiteral("message"), QStringLiteral("更新状态失败") },
                { QStringLiteral("data"), QJsonObject() } };
        }
    }
    return committed(tx, reply, QStringLiteral("更新状态失败"), {}, false);
}

QJsonObject PoolTable::getAllAuthCode()
{
    QJsonObject reply;
    AssistantMgr::GetInstance().handleGetAllAuthCode({}, reply);
    return reply;
}

QJsonObject PoolTable::changeLibraryCode(QJsonObject oReqData)
{
    QJsonObject reply;
    TransactionScope tx("PoolTable::changeLibraryCode");
    AssistantMgr::GetInstance().handleChangeLibraryCode(oReqData, reply);
    return committed(tx, reply, QStringLiteral("修改静态授权码失败"), {}, true);
}
