/*
 * Handles requests to remove an assistant from an order, either submitted for approval or approved
 * on the spot with a code. Both ways find the order behind the assistant, refuse if it has a
 * pending request and write a row to `auth_approval_list`. Their reports to the service are
 * collected in `posts` and go out only through `send`. A pending row later leaves that state once,
 * by withdrawal or by decision, and an approval hands the caller the id of the assistant record to
 * remove. The remaining handlers list the requests and show or change the codes.
 */
#include "bridge/pooltable/AssistantMgr.h"

#include "app/state/globals.h"
#include "billing/rights/RolePermissions.h"
#include "bridge/pooltable/ApprovalAuthCodeMgr.h"
#include "db/DBTableMgr.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "services/JsonRead.h"
#include "services/NoRight.h"
#include "services/ProcessLog.h"
#include "services/SnowflakeGuidMgr.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/endpoints/ApiEndpoints.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// These numbers are stored in the `state` column. The conditions for pending rows and the two
// inserts write 1 and 2 as literals, so a change here has to be made there too.
enum ApprovalState { Pending = 1, Approved = 2, Rejected = 3, Cancelled = 4 };

// Numbers come as JSON numbers; anything else reads as 0.
qint64 number(const QJsonObject &request, const char *key)
{
    qint64 value = 0;
    return JsonRead::sentAsInteger(request.value(QLatin1String(key)), &value) ? value : 0;
}

// Texts come as JSON strings; anything else reads as empty.
QString textOf(const QJsonObject &request, const char *key)
{
    return request.value(QLatin1String(key)).toString();
}

void answer(QJsonObject &reply, int status, const QString &message)
{
    reply.insert(QStringLiteral("status"), status);
    reply.insert(QStringLiteral("message"), message);
    // Keeps data that is already in the reply; otherwise an empty object makes sure the key
    // exists.
    if (!reply.contains(QStringLiteral("data")))
        reply.insert(QStringLiteral("data"), QJsonObject());
}

DbRecord firstRow(const QByteArray &table, const QByteArray &condition)
{
    const DbRecordList rows = DBTableMgr::GetInstance().DbSelect(table, {}, condition);
    // No match gives an empty record, which the callers test with `isEmpty()` to stop at a broken
    // link.
    return rows.isEmpty() ? DbRecord() : rows.first();
}

QByteArray idIs(qint64 id)
{
    return "id = " + QByteArray::number(id);
}

// For ids read from another row. The text is parsed and written out again as a number, so "12"
// becomes "id = 12" and other text cannot get into the statement.
QByteArray idIs(const QByteArray &idText)
{
    qint64 id = 0;
    JsonRead::integer(QString::fromUtf8(idText), &id);
    return idIs(id);
}

QByteArray quoted(const QString &value)
{
    return SqlQuote::text(value).toUtf8();
}

// In `auth_approval_list` the column `order_id` holds the order's trade number, not the `id` of
// table `orders`. Callers therefore pass `trade_no`.
QByteArray pendingOf(const QByteArray &tradeNo)
{
    return "order_id = " + quoted(QString::fromUtf8(tradeNo)) + " AND state = 1";
}

QByteArray adminName()
{
    return firstRow("admin", idIs(g_strAdminId.toLongLong())).value("name");
}

QByteArray nowSeconds()
{
    return QByteArray::number(SystemClock::currentSecsSinceEpoch());
}

// The chain from an assistant record to its order: record, billing record, order.
struct OrderChain
{
    DbRecord record;
    DbRecord billing;
    DbRecord order;
};

// A pending request of an approval id; empty when there is none.
DbRecord pendingRequest(const QString &approvalId)
{
    return firstRow("auth_approval_list", "approval_id = " + quoted(approvalId) + " AND state = 1");
}

QString timeText(const QByteArray &seconds)
{
    qint64 value = 0;
    // Empty or non-numeric text is returned as it is, so a time that was not set yet stays blank
    // instead of showing a date in 1970.
    if (seconds.isEmpty() || !JsonRead::integer(QString::fromUtf8(seconds), &value))
        return QString::fromUtf8(seconds);
    // Shown in the computer's local time zone.
    return QDateTime::fromSecsSinceEpoch(value).toString(TimeText::kDateTime);
}

} // namespace

// Follows the assistant record to its billing record and on to the order. The check is made per
// order, so a pending request for one assistant also counts for the others on the same order. A
// bad id or a missing link gives false, not an error, and callers have to check the links
// themselves if they need them.
bool AssistantMgr::hasPendingApproval(const QString &assistantId)
{
    qint64 id = 0;
    if (!JsonRead::integer(assistantId, &id))
        return false;
    const DbRecord record = firstRow("assistantRecord", idIs(id));
    if (record.isEmpty())
        return false;
    const DbRecord billing = firstRow("billingRecord", idIs(record.value("billing_record_id")));
    if (billing.isEmpty())
        return false;
    const DbRecord order = firstRow("orders", idIs(billing.value("order_id")));
    if (order.isEmpty())
        return false;
    return !firstRow("auth_approval_list", pendingOf(order.value("trade_no"))).isEmpty();
}

// Files a removal request that waits for a decision. The order is found from the billing record
// named in the request, and each failed step answers 400 and returns before anything is stored or
// queued.
void AssistantMgr::handleApproval(const QJsonObject &oReqData, QJsonObject &reply, Posts &posts)
{
    QLOG_INFO() << "AssistantMgr::handleApproval";
    const qint64 assistantId = number(oReqData, "assistant_id");
    const qint64 billingRecordId = number(oReqData, "billing_record_id");
    const QString reason = textOf(oReqData, "reason");

    const DbRecord billing = firstRow("billingRecord", idIs(billingRecordId));
    if (billing.isEmpty())
        return answer(reply, 400, QStringLiteral("获取付费记录失败"));
    const DbRecord order = firstRow("orders", idIs(billing.value("order_id")));
    if (order.isEmpty())
        return answer(reply, 400, QStringLiteral("获取订单失败"));
    // Keeps an order to one pending request at a time; a decided or withdrawn one does not block a
    // new request.
    if (!firstRow("auth_approval_list", pendingOf(order.value("trade_no"))).isEmpty())
        return answer(reply, 400, QStringLiteral("已经提交过该审批"));

    const std::optional<qint64> approvalId = SnowflakeGuidMgr::GetInstance().tryNextId();
    // No id is given out when the clock has gone back; the request is then refused before a row is
    // written.
    if (!approvalId)
        return answer(reply, 400, QString::fromUtf8(SnowflakeGuidMgr::kClockBackMessage));
    DbRecord row;
    row.insert("approval_id", QByteArray::number(*approvalId));
    row.insert("assistant_id", QByteArray::number(assistantId));
    row.insert("approval_time", nowSeconds());
    // The trade number, matching what `pendingOf` searches for.
    row.insert("order_id", order.value("trade_no"));
    row.insert("billing_record_id", QByteArray::number(billingRecordId));
    row.insert("approval_role_id", g_strAdminId.toUtf8());
    row.insert("approval_role_name", adminName());
    row.insert("type", "1");
    row.insert("approval_reason", reason.toUtf8());
    row.insert("state", "1");
    // Requests that wait for a decision carry "2" here, while removals approved by a code carry
    // "1".
    row.insert("auth_type", "2");
    // These columns have no value yet. Setting them to empty text puts them into the report as
    // well, since it is built from this row.
    for (const char *empty :
        { "review_time", "auth_code", "review_role_id", "implement_time", "review_reason" })
        row.insert(empty, QByteArray());
    // The insert works on a copy, so the report below is built from exactly the values filled in
    // above.
    DbRecord stored = row;
    if (!DBTableMgr::GetInstance().DbInsert("auth_approval_list", stored))
        return answer(reply, 400, QStringLiteral("移除助教申请失败"));

    // The report to the service: every column of the row and the venue's name, all as texts.
    QJsonObject item;
    for (auto it = row.constBegin(); it != row.constEnd(); ++it)
        item.insert(QString::fromUtf8(it.key()), QString::fromUtf8(it.value()));
    item.insert(QStringLiteral("stadium_name"), g_strStadiumName);
    const QJsonObject body { { QStringLiteral("stadium_id"), g_strStadiumId },
        { QStringLiteral("data"), QJsonArray { item } } };
    // Queued only after the insert has succeeded, so the service hears of no request that is
    // missing locally.
    posts.push_back({ WebApprovalUrl::g_strAddAuthApprovalUrl,
        { { "authapproval", QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString() } } });
    answer(reply, 200, QStringLiteral("移除助教申请成功"));
}

// Approves a removal at once with a code. The order of the steps matters: check the chain, insert
// the row, use the code, commit, and only then queue the report.
void AssistantMgr::handleUseAuthCode(const QJsonObject &oReqData, QJsonObject &reply, Posts &posts)
{
    QLOG_INFO() << "AssistantMgr::handleUseAuthCode";
    const QString code = textOf(oReqData, "code");
    const qint64 assistantId = number(oReqData, "assistant_id");
    const QString remarks = textOf(oReqData, "remarks");

    if (hasPendingApproval(QString::number(assistantId)))
        return answer(reply, 400, QStringLiteral("已经提交过申请"));
    // The chain is walked again although `hasPendingApproval` has just done so, because that
    // method answers false for a missing link and here each one gets its own message.
    const DbRecord record = firstRow("assistantRecord", idIs(assistantId));
    if (record.isEmpty())
        return answer(reply, 400, QStringLiteral("获取助教信息失败"));
    const DbRecord billing = firstRow("billingRecord", idIs(record.value("billing_record_id")));
    if (billing.isEmpty())
        return answer(reply, 400, QStringLiteral("获取付费记录失败"));
    const DbRecord order = firstRow("orders", idIs(billing.value("order_id")));
    if (order.isEmpty())
        return answer(reply, 400, QStringLiteral("获取订单失败"));

    // The row and the use of the code are stored together or not at all.
    const std::optional<qint64> newId = SnowflakeGuidMgr::GetInstance().tryNextId();
    if (!newId)
        return answer(reply, 400, QString::fromUtf8(SnowflakeGuidMgr::kClockBackMessage));
    TransactionScope tx("AssistantMgr::handleUseAuthCode", TransactionScope::Savepoint);
    // Id, time and name are kept in variables because the report further down must carry the same
    // values as the row.
    const QByteArray approvalId = QByteArray::number(*newId);
    const QByteArray now = nowSeconds();
    const QByteArray name = adminName();
    DbRecord row;
    row.insert("approval_id", approvalId);
    row.insert("assistant_id", QByteArray::number(assistantId));
    row.insert("approval_time", now);
    row.insert("order_id", order.value("trade_no"));
    // Taken from the stored assistant record, not from the request.
    row.insert("billing_record_id", record.value("billing_record_id"));
    row.insert("approval_role_id", g_strAdminId.toUtf8());
    row.insert("approval_role_name", name);
    row.insert("type", "1");
    row.insert("approval_reason", remarks.toUtf8());
    // Equal to the request time, as the code approves the removal in the same moment.
    row.insert("review_time", now);
    // Stored as approved from the start, so the row does not count as pending and cannot be
    // withdrawn or decided later.
    row.insert("state", "2");
    row.insert("auth_type", "1");
    row.insert("auth_code", code.toUtf8());
    for (const char *empty : { "review_role_id", "implement_time", "review_reason" })
        row.insert(empty, QByteArray());
    if (!DBTableMgr::GetInstance().DbInsert("auth_approval_list", row))
        return answer(reply, 400, QStringLiteral("使用授权码失败"));

    ApprovalAuthCodeMgr &codes = ApprovalAuthCodeMgr::GetInstance();
    std::string error;
    const bool used = codes.UseAuthCode(code.toStdString(), error);
    // When the code is refused, the commit is not attempted.
    if (!used || !tx.commit()) {
        // The rollback has to come before `Init()`, which reads the table: the other way round,
        // memory would take over the changes that are about to be undone.
        tx.rollback();
        // The code's uses follow the table again.
        codes.Init();
        // The error is empty if the commit failed or the count could not be written; the general
        // message is used then.
        return answer(
            reply, 400, error.empty() ? QStringLiteral("使用授权码失败") : QString::fromStdString(error));
    }

    // Reached only after the commit, so the service is told of stored uses only.
    posts.push_back({ WebApprovalUrl::g_strUpApprovalAuthCodeUrl,
        { { "stadium_id", g_strStadiumId.toStdString() }, { "code", code.toStdString() },
            { "approval_id", approvalId.toStdString() }, { "approval_role_id", g_strAdminId.toStdString() },
            { "approval_role_name", name.toStdString() }, { "reason", remarks.toStdString() },
            { "use_code_time", now.toStdString() } } });
    answer(reply, 200, QStringLiteral("使用授权码成功"));
}

// Each filter is optional: 0, an absent value or an empty date array leaves it out.
void AssistantMgr::GetApprovalRecordList(const QJsonObject &oReqData, QJsonObject &reply)
{
    const qint64 type = number(oReqData, "type");
    const qint64 staffId = number(oReqData, "staffId");
    // Unlike the other filters this one comes as a string: "2" lists the approved requests, while
    // a JSON number reads as empty and so sets no filter.
    const qint64 status = textOf(oReqData, "status").toLongLong();
    const qint64 page = number(oReqData, "page");
    const qint64 limit = number(oReqData, "limit");
    const QJsonArray date = oReqData.value(QStringLiteral("date")).toArray();

    // A condition that is true for each row, so that every filter can simply be appended with "
    // AND ".
    QByteArray condition = "1=1";
    if (type != 0)
        condition += " AND type = " + QByteArray::number(type);
    if (!date.isEmpty()) {
        // The first and last elements bound the range, so an array with one date covers that
        // single day: 5 March runs from its midnight to that of 6 March.
        const QDate first = QDate::fromString(date.first().toString(), TimeText::kDate);
        const QDate last = QDate::fromString(date.last().toString(), TimeText::kDate);
        if (!first.isValid() || !last.isValid()) {
            // Built by hand because `answer` would add an object as data, and this list's replies
            // carry an array.
            reply = { { QStringLiteral("status"), 400 },
                { QStringLiteral("message"), QStringLiteral("日期格式错误") },
                { QStringLiteral("data"), QJsonArray() } };
            return;
        }
        // The last day is included whole: up to the next day's midnight.
        condition += " AND approval_time BETWEEN "
            + QByteArray::number(QDateTime(first, QTime(0, 0)).toSecsSinceEpoch()) + " AND "
            + QByteArray::number(QDateTime(last.addDays(1), QTime(0, 0)).toSecsSinceEpoch());
    }
    if (staffId != 0)
        condition += " AND approval_role_id = " + QByteArray::number(staffId);
    if (status != 0)
        condition += " AND state = " + QByteArray::number(status);
    condition += " ORDER BY approval_time ";
    // Pages count from 1: page 3 with a limit of 20 gives OFFSET (3 - 1) * 20, which skips 40
    // rows. The limit stays out of `condition`, so the total below is counted over all matching
    // rows and not just this page.
    const QByteArray listCondition = condition + "ASC LIMIT " + QByteArray::number(limit) + " OFFSET ("
        + QByteArray::number(page) + " - 1) * " + QByteArray::number(limit);

    DBTableMgr &tables = DBTableMgr::GetInstance();
    const DbRecordList rows = tables.DbSelect("auth_approval_list", {}, listCondition);
    if (rows.isEmpty()) {
        reply
            = { { QStringLiteral("status"), 200 }, { QStringLiteral("message"), QStringLiteral("没有数据") },
                  { QStringLiteral("data"), QJsonArray() }, { QStringLiteral("total_page_num"), 0 } };
        return;
    }
    // A code used for a removal may be the static one, which never runs out: only an
    // administrator sees it.
    const bool showCodes = RolePermissions::operatorIsAdministrator();
    QJsonArray data;
    for (const DbRecord &row : rows) {
        QJsonObject item;
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            if (it.key() == "auth_code" && !showCodes) {
                // The key stays in the item with an empty text, so rows have the same columns for
                // every operator.
                item.insert(QStringLiteral("auth_code"), QString());
                continue;
            }
            const bool isTime
                = it.key() == "approval_time" || it.key() == "implement_time" || it.key() == "review_time";
            item.insert(
                QString::fromUtf8(it.key()), isTime ? timeText(it.value()) : QString::fromUtf8(it.value()));
        }
        data.append(item);
    }
    reply = { { QStringLiteral("status"), 200 }, { QStringLiteral("message"), QStringLiteral("查询成功") },
        { QStringLiteral("data"), data },
        { QStringLiteral("total_page_num"), tables.DbSelectCount("auth_approval_list", condition) } };
    QLOG_DEBUG() << "AssistantMgr::GetApprovalRecordList:" << data.size() << "rows";
}

// Withdraws a request. The remarks are stored in `review_reason`, the column that also takes the
// reason of a decision.
void AssistantMgr::handleUpdateApprovalState(const QJsonObject &oReqData, QJsonObject &reply)
{
    const QString approvalId = textOf(oReqData, "approval_id");
    // Only a pending request can be withdrawn.
    if (pendingRequest(approvalId).isEmpty())
        return answer(reply, 400, QStringLiteral("取消审批申请失败"));
    DbRecord change;
    change.insert("state", QByteArray::number(Cancelled));
    change.insert("review_reason", textOf(oReqData, "remarks").toUtf8());
    // The condition names only the approval id; that the request is still pending was established
    // by the check above.
    if (!DBTableMgr::GetInstance().DbUpdate(
            "auth_approval_list", change, "approval_id = " + quoted(approvalId)))
        return answer(reply, 400, QStringLiteral("取消审批申请失败"));
    answer(reply, 200, QStringLiteral("取消审批申请成功"));
}

// Stores the decision on a pending request. `removeRecordId` is set to 0 first, so on any refusal,
// and for a rejected or cancelled request, the caller is told to remove nothing.
void AssistantMgr::handleUpdateApprovalsDb(
    const QJsonObject &oReqData, QJsonObject &reply, qint64 *removeRecordId)
{
    *removeRecordId = 0;
    const QString approvalId = textOf(oReqData, "approval_id");
    // Sent as a string. Text that is no number becomes 0 and is refused below, as is 1, which
    // would leave the request pending.
    const int state = textOf(oReqData, "state").toInt();
    const DbRecord request = pendingRequest(approvalId);
    // A review moves a pending request once, to approved, rejected or cancelled.
    if (request.isEmpty() || (state != Approved && state != Rejected && state != Cancelled))
        return answer(reply, 400, QStringLiteral("更新状态失败"));
    DbRecord change;
    change.insert("approval_id", approvalId.toUtf8());
    change.insert("implement_time", nowSeconds());
    // A key absent from the request is stored as empty text.
    for (const char *key : { "review_reason", "review_time", "review_role_id", "review_role_name" })
        change.insert(key, textOf(oReqData, key).toUtf8());
    change.insert("state", QByteArray::number(state));
    if (!DBTableMgr::GetInstance().DbUpdate(
            "auth_approval_list", change, "approval_id = " + quoted(approvalId)))
        return answer(reply, 400, QStringLiteral("更新状态失败"));
    // The id comes from the stored request and not from the incoming data, so the removal applies
    // to the assistant the request was made for. It is set only once the update has succeeded.
    if (state == Approved)
        *removeRecordId = request.value("assistant_id").toLongLong();
    answer(reply, 200, QStringLiteral("更新审批申请成功"));
}

void AssistantMgr::handleGetAllAuthCode(const QJsonObject &, QJsonObject &reply)
{
    // The codes authorise removals: only the venue's administrator sees them.
    if (!RolePermissions::operatorIsAdministrator())
        return answer(reply, 400, NoRight::text());
    QJsonArray data;
    // The map is ordered by code, so the list comes out sorted as text, with the static code among
    // the one-time ones and not marked.
    for (const auto &held : ApprovalAuthCodeMgr::GetInstance().GetAuthCodeMap())
        data.append(QString::fromStdString(held.first));
    reply = { { QStringLiteral("status"), 200 },
        { QStringLiteral("message"), QStringLiteral("获取授权码成功") }, { QStringLiteral("data"), data } };
    QLOG_INFO() << "AssistantMgr::handleGetAllAuthCode: " << data.size() << " codes";
}

void AssistantMgr::handleChangeLibraryCode(const QJsonObject &oReqData, QJsonObject &reply)
{
    std::string error;
    // Fails for a code that is not six digits, if no static code is held, if the new code is
    // already a one-time code, or if the table refuses the row. The answer is the same for all of
    // these.
    if (!ApprovalAuthCodeMgr::GetInstance().ChangeStaticCode(textOf(oReqData, "code").toStdString(), error))
        return answer(reply, 400, QStringLiteral("修改静态授权码失败"));
    answer(reply, 200, QStringLiteral("修改静态授权码成功"));
}

// Sends the reports in the order the handlers queued them; an empty list sends nothing. Since the
// handlers only queue, it is up to the caller when the service is told.
void AssistantMgr::send(const Posts &posts)
{
    for (const auto &post : posts)
        HttpMgr::GetInstance().AsyncPostToWeb(post.first, post.second, {});
}
