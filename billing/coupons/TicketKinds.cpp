#include "billing/coupons/TicketKinds.h"

#include "billing/charge/RequestSql.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/StartUpMaps.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

namespace TicketKinds {

namespace {

    const char *const kInsert = "Coupon::insertThirdPartyTicket";
    const char *const kUpdate = "Coupon::updateThirdPartyTicket";

    QString costWord(const QJsonValue &isRecordCost)
    {
        const qint64 value = JsonRead::integerOr(isRecordCost, -1);
        return value == 1 ? QStringLiteral("计入台费")
            : value == 0  ? QStringLiteral("不计入台费")
                          : QString();
    }

    // "is_record_cost" is 1 or 0; absent reads as 0 where `fallback` allows it.
    bool recordCost(const QJsonValue &value, qint64 *out)
    {
        return JsonRead::integer(value, out) && (*out == 0 || *out == 1);
    }

    void log(const QString &title, const QString &detail)
    {
        Database::operationLog(QStringLiteral("一般"), QStringLiteral("设置"), title, detail);
    }

} // namespace

QJsonObject index(QJsonObject value)
{
    const QJsonObject paging = value.take(QStringLiteral("page")).toObject();
    const QJsonObject page = Database::selectPage(QStringLiteral("thirdPartyTicket"), value,
        QJsonObject { { QStringLiteral("column"), QStringLiteral("type") },
            { QStringLiteral("type"), QStringLiteral("desc") } },
        paging, QJsonObject());
    // The platform kinds (type 2, 1) first, then the venue's own, newest first.
    const QString sql
        = page.value(QStringLiteral("sql"))
              .toString()
              .replace(QStringLiteral(" order by type desc"), QStringLiteral(" order by type desc, id desc"));
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"), Database::selectList(sql));
    reply.insert(QStringLiteral("total"), page.value(QStringLiteral("total")).toInt());
    return reply;
}

QJsonObject show(qint64 id)
{
    QJsonObject rows = Database::selectList(
        QStringLiteral("select * from thirdPartyTicket where id =") + SqlQuote::integer(id));
    QJsonObject kind = id == 0
        ? QJsonObject { { QStringLiteral("id"), 0 }, { QStringLiteral("name"), QStringLiteral("活动券") } }
        : rows.value(QStringLiteral("0")).toObject();
    // A kind without a row (deleted before kinds were kept) still shows the coupons left with it.
    kind.insert(QStringLiteral("coupon"),
        Database::selectList(
            QStringLiteral("select * from coupon where ticket_id = ") + SqlQuote::integer(id)));
    rows.insert(QStringLiteral("0"), kind);
    return BridgeReply::ok(QStringLiteral("查询成功！"), rows);
}

QJsonObject insert(const QJsonObject &data)
{
    const QString name = data.value(QStringLiteral("name")).toString();
    if (name.trimmed().isEmpty())
        return BridgeReply::fail(QStringLiteral("添加失败,请输入名称"));
    qint64 isRecordCost = 0;
    const QJsonValue cost = data.value(QStringLiteral("is_record_cost"));
    if (!cost.isUndefined() && !cost.isNull() && !recordCost(cost, &isRecordCost))
        return BridgeReply::fail(QStringLiteral("添加失败！"));

    if (!Write::insert(QStringLiteral("insert into thirdPartyTicket (name,is_record_cost) values (")
                + SqlQuote::text(name) + QLatin1Char(',') + SqlQuote::integer(isRecordCost)
                + QStringLiteral(");"),
            QStringLiteral("thirdPartyTicket"), kInsert, __LINE__))
        return BridgeReply::fail(QStringLiteral("添加失败！"));

    log(QStringLiteral("新增第三方券"),
        QStringLiteral("新增第三方券 ") + name + QLatin1Char(' ') + costWord(QJsonValue(isRecordCost)));
    // The name map lists the new kind once it is stored.
    TransactionScope::afterCommit([] { StartUpMaps::loadTicketKinds(); });
    return BridgeReply::ok(QStringLiteral("添加成功！"));
}

QJsonObject update(const QJsonObject &data)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败！"));
    qint64 id = 0;
    const QJsonObject stored = RequestSql::storedRow(QStringLiteral("thirdPartyTicket"), data, &id);
    if (id == kMeituan || id == kDouyin || JsonRead::integerOr(stored.value(QStringLiteral("type")), 0) != 0)
        return BridgeReply::fail(QStringLiteral("线上第三方券不允许修改"));
    if (stored.isEmpty())
        return failed;

    QJsonObject change = data;
    change.remove(QStringLiteral("id"));
    if (change.contains(QStringLiteral("name"))) {
        const QJsonValue name = change.value(QStringLiteral("name"));
        if (!name.isString() || name.toString().trimmed().isEmpty())
            return BridgeReply::fail(QStringLiteral("修改失败,请输入名称"));
    }
    if (change.contains(QStringLiteral("is_record_cost"))) {
        qint64 isRecordCost = 0;
        if (!recordCost(change.value(QStringLiteral("is_record_cost")), &isRecordCost))
            return failed;
        change.insert(QStringLiteral("is_record_cost"), isRecordCost);
    }
    const QString sql = RequestSql::update(QStringLiteral("thirdPartyTicket"), change, id,
        { QStringLiteral("name"), QStringLiteral("is_record_cost") });
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, kUpdate, __LINE__))
        return failed;

    const QJsonObject after = QJsonObject {
        { QStringLiteral("name"),
            change.value(QStringLiteral("name")).toString(stored.value(QStringLiteral("name")).toString()) },
        { QStringLiteral("is_record_cost"),
            change.contains(QStringLiteral("is_record_cost"))
                ? change.value(QStringLiteral("is_record_cost"))
                : stored.value(QStringLiteral("is_record_cost")) }
    };
    log(QStringLiteral("修改第三方券"),
        QStringLiteral("修改第三方券后 券名 ") + after.value(QStringLiteral("name")).toString()
            + costWord(after.value(QStringLiteral("is_record_cost")))
            + QStringLiteral("________修改第三方券前 券名 ") + stored.value(QStringLiteral("name")).toString()
            + QLatin1Char(' ') + costWord(stored.value(QStringLiteral("is_record_cost"))));
    return BridgeReply::ok(QStringLiteral("修改成功！"));
}

} // namespace TicketKinds
