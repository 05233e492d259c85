/*
 * Moves an assistant record from one billing record to another in a single function. turn() first
 * reads and checks everything: the target table's limit, the record's state, a double booking, the
 * target bill and the mode. Only then does it write, first a pause or resumption through
 * AssistantRecords::pauseOrResume, then the new billing_record_id. Pricing of the target waits for
 * the caller's commit, so it works on the stored move.
 */
#include "billing/assistants/AssistantLease.h"

#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/assistants/AssistantCostPass.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QSqlQuery>

namespace AssistantLease {

namespace {

    const char *const kFunction = "PoolTable::turnAssistantLease";

    // Values of assistantRecord.status. A removed record (4) has no constant here because the
    // select in turn() leaves it out, so it is refused as not found.
    constexpr int kInService = 0;
    constexpr int kPaid = 1;
    constexpr int kFinished = 2;
    constexpr int kPaused = 3;

    enum Mode { Continue = 0, Pause = 1, Keep = 2 };

} // namespace

// The refusals up to the mode check come before the first write. A refusal after that, when the
// state change or the update fails, relies on the caller rolling the scope back.
AssistantRecords::Outcome turn(const QJsonObject &request)
{
    qDebug() << request << kFunction;
    AssistantRecords::Outcome out;
    auto refuse = [&](const QString &message) {
        out.reply = BridgeReply::fail(message);
        return out;
    };

    qint64 id = 0;
    qint64 after = 0;
    if (!JsonRead::integer(request.value(QStringLiteral("id")), &id)
        || !JsonRead::integer(request.value(QStringLiteral("after")), &after))
        return refuse(QStringLiteral("转台失败，未查到有效信息"));
    // A request without a readable mode counts as Continue, so a paused record would resume at the
    // target.
    const qint64 mode = JsonRead::integerOr(request.value(QStringLiteral("type")), 0);
    const QString record = SqlQuote::integer(id);
    const QString target = SqlQuote::integer(after);
    QSqlQuery q(g_dbLocal);

    // The target table's limit counts the records serving or paused on any of its sessions. No
    // limit row, or no target (refused below), sets no limit.
    int limit = 0;
    if (q.exec(QStringLiteral("select setPoolTableAssitantsNums from setPoolTableAssitantsNums")) && q.next())
        limit = q.value(0).toInt();
    // With a limit of 3, two records serving and one paused on the target's table make 3 >= 3 and
    // the move is refused.
    if (limit != 0 && q.exec(QStringLiteral(" select number from billingRecord WHERE id = ") + target)
        && q.next()) {
        const QString table = SqlQuote::integer(q.value(0).toLongLong());
        if (q.exec(
                QStringLiteral("select count(*) as totalcount from assistantRecord JOIN billingRecord ON "
                               "assistantRecord.billing_record_id = billingRecord.id JOIN assistantUser ON "
                               "assistantRecord.assistant_user_id = assistantUser.id where "
                               "assistantRecord.status IN ( 0, 3 ) and billingRecord.number = ")
                + table)
            && q.next() && q.value(0).toInt() >= limit)
            return refuse(QStringLiteral("转台失败，此台助教数量已经达到最大值"));
    }

    if (!q.exec(
            QStringLiteral("select assistant_user_id,assistant_user_name,status from assistantRecord where "
                           "status in (0,1,2,3) and id = ")
            + record)
        || !q.next())
        return refuse(QStringLiteral("转台失败，未查到有效信息"));
    const qint64 assistant = q.value(0).toLongLong();
    const int status = q.value(2).toInt();

    // Ended records skip this check, since the same assistant may have several finished services
    // on one bill. A live record sent to the session it is already on finds itself here and is
    // refused.
    if (status == kInService || status == kPaused) {
        if (Database::selectExists(
                QStringLiteral("select * from assistantRecord where status in (0,3) and assistant_user_id = ")
                + SqlQuote::integer(assistant) + QStringLiteral(" and billing_record_id = ") + target))
            return refuse(QStringLiteral("目标球桌已存在该助教！"));
    } else if (status == kPaid) {
        return refuse(QStringLiteral("转台失败，已结账无法转台"));
    } else if (status == kFinished && (mode == Continue || mode == Pause)) {
        return refuse(QStringLiteral("转台失败，已结束助教只能“保持当前状态”转台"));
    }

    if (!q.exec(QStringLiteral("select type from billingRecord where id = ") + target) || !q.next())
        return refuse(QStringLiteral("转台失败，未查到有效信息"));
    if (q.value(0).toInt() == 1)
        return refuse(QStringLiteral("转台失败，已结账无法转台"));
    // An ended record with an unknown mode gets past the status checks above, so this has to stand
    // before the first write.
    if (mode != Continue && mode != Pause && mode != Keep)
        return refuse(QStringLiteral("选择类型错误"));

    // A change of state goes the way of a pause or a resumption at the table: the pause row, the
    // time mark and, on resuming, the paused seconds counted into the record.
    const bool resume = mode == Continue && status == kPaused;
    // Pausing a paused record or continuing a running one sets neither flag, and the record moves
    // with its state as it is.
    const bool pause = mode == Pause && status == kInService;
    if (resume || pause) {
        // The status sent here is a switch, 1 to pause and 0 to resume, and not a value of
        // assistantRecord.status, where paused is 3.
        const AssistantRecords::Outcome changed = AssistantRecords::pauseOrResume(
            { { QStringLiteral("id"), id }, { QStringLiteral("status"), pause ? 1 : 0 } });
        if (!changed.succeeded())
            return refuse(QStringLiteral("系统错误"));
    }

    const QString sql = QStringLiteral("update assistantRecord set billing_record_id = ") + target
        + QStringLiteral(" where id = ") + record;
    qDebug() << sql;
    if (!Write::run(sql, Mirror::Update, kFunction, __LINE__))
        return refuse(QStringLiteral("系统错误"));

    // The source session is priced by the next pass.
    TransactionScope::afterCommit([after] {
        // The first call prices the target session; the second prices ended bookings, which covers
        // a record moved in mode Keep after its end.
        BillingMgr::GetInstance().CalculateCostHander(static_cast<int>(after), 0);
        AssistantCostPass::run(QString::number(after));
    });
    out.reply = BridgeReply::ok(QStringLiteral("转台成功"));
    return out;
}

} // namespace AssistantLease
