/*
 * Carries a request of a table's smart screen from its record to its decision, with all state in
 * requestForOrder rows and none in memory. A row is inserted with status 0, and every later change
 * of status goes through one conditional update that touches only a row still at 0. Deciding takes
 * separate steps: prepare reads the row into a Decision and refuses what is not waiting, expired
 * looks at the table session, and settle writes the result. Replacing a request closes the old row
 * and then runs the ordinary recording again, including its notices.
 */
#include "billing/orders/ServiceRequests.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TAVAsyncLogger.h"
#include "services/TimeText.h"
#include "services/notices/TTsMessageClass.h"

#include <QHash>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

constexpr int kSmartScreen = 4;

// The fallback 0 doubles as "not given": resubmit and prepare refuse an id of 0, and list drops
// its session filter when billing_id is 0.
qint64 integer(const QJsonObject &o, const char *key)
{
    return JsonRead::integerOr(o.value(QLatin1String(key)), 0);
}

// Stored times and the bounds in list share this one format, so that create_time can be compared
// with them by "between".
QString now()
{
    return SystemClock::now().toString(TimeText::kDateTime);
}

// Used both for the spoken notice and for the list. The text of type 3 comes from a global, so it
// follows whatever that holds at the time of the call.
QString typeText(int type)
{
    switch (type) {
    case 1:
        return QStringLiteral("商品");
    case 2:
        return QStringLiteral("助教");
    case 3:
        return g_strSuperAssistantMessage;
    case 4:
        return QStringLiteral("呼叫服务员");
    default:
        return QStringLiteral("未知");
    }
}

QString statusText(int status)
{
    // The position in the array is the status number, so the order must not change, and a new
    // status needs both a new text and a higher bound below. Status 3 gives "已修改"; 6 or -1 gives
    // "未知".
    static const char *const texts[] = { "已申请", "已通过", "已拒绝", "已修改", "已取消", "已失效" };
    return status >= 0 && status <= 5 ? QString::fromUtf8(texts[status]) : QStringLiteral("未知");
}

// A waiting request moved to `status`; 0 rows changed when it no longer waits.
std::optional<int> changeWaiting(qint64 id, int status, const char *function, int line)
{
    // Test and change are one statement: "status = 0" in the condition means that a request
    // decided between a caller's read and this write is left alone. The caller must tell an empty
    // result (the write failed) from 0 (no waiting row with this id).
    return Write::runCounted(QStringLiteral("update requestForOrder set status = ") + QString::number(status)
            + QStringLiteral(",update_time=") + SqlQuote::text(now()) + QStringLiteral(" where id = ")
            + SqlQuote::integer(id) + QStringLiteral(" and status = 0"),
        Mirror::Update, function, line);
}

} // namespace

QJsonObject ServiceRequests::apply(const QJsonObject &value)
{
    const char *const function = "Orders::equipmentApply";
    const int type = int(integer(value, "type"));
    const qint64 billingId = integer(value, "billing_id");
    const qint64 orderId = integer(value, "order_id");
    const int isAlone = int(integer(value, "is_alone"));
    const QString remark = JsonRead::textOr(value.value(QStringLiteral("remark")));
    const QJsonObject data = value.value(QStringLiteral("data")).toObject();
    const QString time = now();

    // Only sessions of type 0 or 4 can take a request; the session's number is the id of its
    // table.
    const auto session
        = firstRow(QStringLiteral("select number from billingRecord where type in (0,4) and id = ?"),
            { billingId }, function);
    // A request with is_alone above 0 needs no session, so a missing one stops only the others.
    if (!session && isAlone <= 0)
        return BridgeReply::fail(QStringLiteral("申请失败，计费已结束或不存在"));
    qint64 table = session ? session->value(0).toLongLong() : 0;
    // A standalone request that names an order takes its table from pool_id, even if a session was
    // found. With is_alone 1, order_id 12 and pool_id 7 the table is 7; with order_id 0 and no
    // session it stays 0.
    if (isAlone > 0 && orderId > 0)
        table = integer(value, "pool_id");
    qint64 tableType = 0;
    QString tableName;
    // A table that is not found does not refuse the request: it is recorded with an empty name and
    // table type 0. Only a table that exists without an equipmentId is turned away.
    if (const auto row = firstRow(
            QStringLiteral(
                "select pool_table_type_id,equipmentId,is_alias,alias,number from poolTable where id = ?"),
            { table }, function)) {
        tableType = row->value(0).toLongLong();
        if (row->value(1).toString().isEmpty())
            return BridgeReply::fail(QStringLiteral("申请失败，球桌未绑定智慧屏"));
        // The alias wins when is_alias is set; otherwise number 8 becomes "8号台".
        tableName = row->value(2).toInt() != 0 ? row->value(3).toString()
                                               : row->value(4).toString() + QStringLiteral("号台");
    }
    if (type < 1 || type > 4)
        return BridgeReply::fail(QStringLiteral("申请失败，参数错误"));

    // The literal 0 makes the new row a waiting one. The data goes in as compact JSON text, which
    // list and prepare parse again; anything but an object in the request has already become an
    // empty object.
    const std::optional<qint64> id = Write::insert(
        Write::Statement(
            QStringLiteral("insert into requestForOrder (pooId,poolTypeId,type,status,data,billing_id,"
                           "remark,create_time,order_id,is_alone) values(?,?,?,0,?,?,?,?,?,?)"),
            { table, tableType, type, QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)),
                billingId, remark, time, orderId, isAlone }),
        Mirror::None, function, __LINE__);
    if (!id)
        return BridgeReply::fail(QStringLiteral("申请失败，内部错误"));
    // The cloud keeps the request without what the screen asked for.
    Database::syncInsertWithoutData(int(*id), QStringLiteral("requestForOrder"), QStringLiteral("id"));

    // Read after the insert and only for display, so a missing type leaves the name empty and does
    // not fail the request.
    const auto typeRow
        = firstRow(QStringLiteral("select name from poolTableType where id = ?"), { tableType }, function);
    const QString typeName = typeRow ? typeRow->value(0).toString() : QString();
    QJsonObject reply = BridgeReply::ok(QStringLiteral("请求已发送，稍等片刻"));
    reply.insert(QStringLiteral("requestId"), *id);
    reply.insert(QStringLiteral("billing_id"), billingId);
    reply.insert(QStringLiteral("order_id"), orderId);
    reply.insert(QStringLiteral("remark"), remark);
    reply.insert(QStringLiteral("type"), type);
    reply.insert(QStringLiteral("create_time"), time);
    reply.insert(QStringLiteral("data"), data);
    reply.insert(QStringLiteral("pool"), tableName);
    reply.insert(QStringLiteral("poolType"), typeName);

    const QString notice = QStringLiteral("收到智慧屏端") + typeName + QLatin1Char(' ') + tableName
        + QStringLiteral("的") + typeText(type) + QStringLiteral("请求");
    // Run after the commit so that a request rolled back by the caller is never announced. The
    // lambda copies notice and reply because apply has returned by then; the "id" that resubmit
    // adds later is therefore not in the notified copy.
    TransactionScope::afterCommit([notice, reply] {
        TTsMessageClass::instance()->speak(QStringLiteral("您有新的点单"));
        Database::multiportTtsAndNotification(
            kSmartScreen, notice, QStringLiteral("equipmentApplys"), reply, {});
    });
    return reply;
}

// Takes the request by value because whatever remains in it after the removals below is handed to
// selectPage as the row filter.
QJsonObject ServiceRequests::list(QJsonObject value)
{
    const char *const function = "Orders::equipmentApplyList";
    const qint64 billingId = integer(value, "billing_id");
    if (billingId != 0) {
        const auto session
            = firstRow(QStringLiteral("select type from billingRecord where type in (0,4,7) and id = ?"),
                { billingId }, function);
        if (!session)
            return BridgeReply::fail(QStringLiteral("查询失败，服务异常"));
        // An ended session of type 7 gets a successful reply that leaves before "total", "data"
        // and "untreated" are set; a session of another type, or none, is a failure.
        if (session->value(0).toInt() == 7)
            return BridgeReply::ok(QStringLiteral("计费已结束，无法继续申请和查看"));
    } else {
        // Left in, a billing_id of 0 would restrict the list to rows holding 0 instead of showing
        // the requests of every table.
        value.remove(QStringLiteral("billing_id"));
    }
    const QJsonObject paging = value.value(QStringLiteral("page")).toObject();
    value.remove(QStringLiteral("page"));

    // Both bounds derive from one reading of the clock, and the page and the untreated count below
    // use the same pair.
    const QDateTime at = SystemClock::now();
    const QString from = at.addDays(-2).toString(TimeText::kDateTime);
    const QString to = at.toString(TimeText::kDateTime);
    // Filter keys must be columns of the requests; any other key lists nothing.
    const QJsonObject page = Database::selectPage(QStringLiteral("requestForOrder"), value,
        { { QStringLiteral("column"), QStringLiteral("id") },
            { QStringLiteral("type"), QStringLiteral("desc") } },
        paging,
        { { QStringLiteral("column"), QStringLiteral("create_time") }, { QStringLiteral("start_time"), from },
            { QStringLiteral("end_time"), to } },
        // No condition of our own; this form reads "size" as "limit".
        QString());
    // Waiting requests first, the newest first within each state.
    QString sql = page.value(QLatin1String("sql")).toString();
    // The text searched for must match what selectPage writes for the id column and "desc" passed
    // above; without a match the list simply stays in id order. Waiting is the lowest status, 0,
    // so ascending order puts it on top.
    sql.replace(QStringLiteral("order by id desc"), QStringLiteral("order by status asc, id desc"));
    QJsonObject rows = Database::selectList(sql);
    // A result with a "message" key is treated as holding no rows, so that the completion below
    // never runs over it.
    if (rows.contains(QLatin1String("message")))
        rows = {};
    // The tables and their types, read once for the page.
    QHash<qint64, QString> tables;
    // A table id missing from this map later yields an empty name. Number 8 reads "8号" here,
    // shorter than the "8号台" used by apply.
    eachRow(QStringLiteral("select id,is_alias,alias,number from poolTable"), {}, function,
        [&tables](const QSqlQuery &q) {
            tables.insert(q.value(0).toLongLong(),
                q.value(1).toInt() != 0 ? q.value(2).toString()
                                        : q.value(3).toString() + QStringLiteral("号"));
        });
    QHash<qint64, QString> types;
    eachRow(QStringLiteral("select id,name from poolTableType"), {}, function,
        [&types](const QSqlQuery &q) { types.insert(q.value(0).toLongLong(), q.value(1).toString()); });
    // Each row gets its stored text parsed back into an object, empty when it does not parse, and
    // readable names beside the raw numbers, which stay in place.
    RowSet::change(rows, [&](QJsonObject &row) {
        row.insert(
            QStringLiteral("data"), QJsonDocument::fromJson(RowSet::text(row, "data").toUtf8()).object());
        row.insert(QStringLiteral("pool"), tables.value(RowSet::integer(row, "pooId")));
        row.insert(QStringLiteral("poolType"), types.value(RowSet::integer(row, "poolTypeId")));
        row.insert(QStringLiteral("typeString"), typeText(int(RowSet::integer(row, "type"))));
        row.insert(QStringLiteral("statusString"), statusText(int(RowSet::integer(row, "status"))));
    });
    // Counts the waiting requests of all tables in the window, whatever session or other filter
    // the page was asked for.
    const auto untreated = firstRow(
        QStringLiteral(
            "select count(*) from requestForOrder where status = 0 and create_time between ? and ?"),
        { from, to }, function);
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"));
    reply.insert(QStringLiteral("total"), page.value(QLatin1String("total")));
    reply.insert(QStringLiteral("data"), rows);
    reply.insert(QStringLiteral("untreated"), untreated ? untreated->value(0).toLongLong() : 0);
    reply.insert(QStringLiteral("intervalSetting"),
        Database::selectList(QStringLiteral("select * from voice_reminder_interval_setting;")));
    return reply;
}

QJsonObject ServiceRequests::cancel(const QJsonObject &value)
{
    const char *const function = "Orders::equipmentCancelApply";
    const qint64 id = integer(value, "id");
    // This read only tells an unknown id from a known one; whether the request may still be
    // cancelled is left to the update, which sees the state at the moment of writing.
    const auto row
        = firstRow(QStringLiteral("select status from requestForOrder where id = ?"), { id }, function);
    if (!row)
        return BridgeReply::fail(QStringLiteral("取消失败，参数有误"));
    const std::optional<int> changed = changeWaiting(id, 4, function, __LINE__);
    if (!changed)
        return BridgeReply::fail(QStringLiteral("取消失败，内部错误"));
    if (*changed != 1)
        return BridgeReply::fail(QStringLiteral("取消失败，当前状态不可修改，请刷新重试"));
    return BridgeReply::ok(QStringLiteral("取消成功"));
}

QJsonObject ServiceRequests::resubmit(const QJsonObject &value)
{
    const char *const function = "Orders::equipmentUpdataApply";
    const qint64 id = integer(value, "id");
    if (id == 0)
        return BridgeReply::fail(QStringLiteral("重新申请失败，参数错误"));
    // Only a waiting request is replaced; one already decided, cancelled or replaced stays.
    if (firstRow(
            QStringLiteral("select 1 from requestForOrder where status != 0 and id = ?"), { id }, function))
        return BridgeReply::fail(QStringLiteral("重新申请失败，当前状态不可修改，请刷新重试"));
    // The old request is closed before the new one is recorded, both in the caller's transaction:
    // when apply refuses, the reply is not 200 and the caller's rollback sets the old request
    // waiting again.
    if (!changeWaiting(id, 3, function, __LINE__))
        return BridgeReply::fail(QStringLiteral("申请失败，内部错误"));
    QJsonObject reply = apply(value);
    // The two ids differ: replacing request 40 by 41 answers "id" 40 and "requestId" 41.
    if (reply.value(QLatin1String("status")).toInt() == 200)
        reply.insert(QStringLiteral("id"), id);
    return reply;
}

// The remaining fields of `*d` are filled only when nothing is returned; after a refusal at most
// id and status hold values from the request.
std::optional<QJsonObject> ServiceRequests::prepare(const QJsonObject &value, Decision *d)
{
    const char *const function = "Orders::equipmentApplyListOperation";
    logJsonObject(value);
    d->id = integer(value, "id");
    d->status = int(integer(value, "status"));
    if (d->id == 0)
        return BridgeReply::fail(QStringLiteral("操作失败，参数错误"));
    const auto row = firstRow(
        QStringLiteral(
            "select status,type,is_alone,billing_id,order_id,data from requestForOrder where id = ?"),
        { d->id }, function);
    if (!row)
        return BridgeReply::fail(QStringLiteral("操作失败，未查询到此请求服务"));
    // The stored state is judged before the wanted one, so a cancelled request is reported as
    // cancelled even if the decision sent is invalid. Statuses 1, 2 and 5 end in the default
    // branch as already handled.
    switch (row->value(0).toInt()) {
    case 0:
        break;
    case 4:
        return BridgeReply::fail(QStringLiteral("无需处理，用户已取消申请。"));
    case 3:
        return BridgeReply::fail(QStringLiteral("此申请单已作废"));
    default:
        return BridgeReply::fail(QStringLiteral("操作失败，不可重复审批"));
    }
    if (d->status != 1 && d->status != 2)
        return BridgeReply::fail(QStringLiteral("操作失败，参数错误，只可同意或拒绝"));
    d->type = row->value(1).toInt();
    d->isAlone = row->value(2).toInt();
    d->billingId = row->value(3).toLongLong();
    d->orderId = row->value(4).toLongLong();
    d->data = QJsonDocument::fromJson(row->value(5).toString().toUtf8()).object();
    return std::nullopt;
}

// A standalone request never expires, as it hangs on no session. For the others the session must
// exist with one of the listed types; a billing id that is not found counts as not expired.
bool ServiceRequests::expired(const Decision &d)
{
    return d.isAlone <= 0
        && firstRow(QStringLiteral("select 1 from billingRecord where type in (1,2,3,5,6) and id = ?"),
            { d.billingId }, "Orders::equipmentApplyListOperation")
               .has_value();
}

QJsonObject ServiceRequests::settle(qint64 id, int status)
{
    // prepare has only read the state, so it is tested again by the write. If two approvals of
    // request 40 both pass prepare, the first changes one row and the second none, and is refused.
    const std::optional<int> changed
        = changeWaiting(id, status, "Orders::equipmentApplyListOperation", __LINE__);
    if (!changed)
        return BridgeReply::fail(QStringLiteral("申请失败，内部错误"));
    if (*changed != 1)
        return BridgeReply::fail(QStringLiteral("操作失败，不可重复审批"));
    return BridgeReply::ok(QStringLiteral("操作成功"));
}
