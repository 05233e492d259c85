#include "billing/tables/Equipment.h"

#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

namespace {

// Ids come as JSON numbers; anything else reads as 0.
qint64 idOf(const QJsonObject &request, const char *key)
{
    qint64 id = 0;
    return JsonRead::sentAsInteger(request.value(QLatin1String(key)), &id) ? id : 0;
}

QString screenOf(const QJsonObject &request)
{
    return request.value(QStringLiteral("equipmentId")).toString();
}

QJsonObject setScreen(qint64 tableId, const QString &screen, const char *function, int line,
    const QString &done, const QString &failed)
{
    return Write::run(QStringLiteral("update poolTable set equipmentId = ") + SqlQuote::text(screen)
                   + QStringLiteral(" where id = ") + SqlQuote::integer(tableId),
               Mirror::Update, function, line)
        ? BridgeReply::ok(done)
        : BridgeReply::fail(failed);
}

} // namespace

QJsonObject Equipment::bind(const QJsonObject &request)
{
    qint64 type = 0;
    // Without a kind the request is neither a bind nor an unbind.
    if (!JsonRead::sentAsInteger(request.value(QStringLiteral("type")), &type))
        return BridgeReply::fail(QStringLiteral("绑定失败"));
    const qint64 tableId = idOf(request, "poolTableId");
    if (type == 0)
        return setScreen(tableId, QString(), "PoolTable::equipmentBindingPoolTable", __LINE__,
            QStringLiteral("解绑成功"), QStringLiteral("解绑失败"));

    const QString screen = screenOf(request);
    if (screen.isEmpty())
        return BridgeReply::fail(QStringLiteral("绑定失败"));
    const QJsonObject table = Database::selectListOne(
        QStringLiteral("select equipmentId from poolTable where id = ") + SqlQuote::integer(tableId));
    if (table.isEmpty())
        return BridgeReply::fail(QStringLiteral("绑定失败，未查询到桌台"));
    if (!table.value(QStringLiteral("equipmentId")).toString().isEmpty())
        return BridgeReply::fail(QStringLiteral("绑定失败，已被其他设备绑定"));
    return setScreen(tableId, screen, "PoolTable::equipmentBindingPoolTable", __LINE__,
        QStringLiteral("绑定成功"), QStringLiteral("绑定失败"));
}

QJsonObject Equipment::cancelBinding(const QJsonObject &request)
{
    const qint64 tableId = idOf(request, "id");
    if (Database::selectExists(QStringLiteral("select id from poolTable where use_type = 1 and id = ")
            + SqlQuote::integer(tableId)))
        return BridgeReply::fail(QStringLiteral("解除失败，当前球桌正在使用"));
    return setScreen(tableId, QString(), "PoolTable::equipmentCancelBindingPoolTable", __LINE__,
        QStringLiteral("解除成功"), QStringLiteral("解除失败"));
}

QJsonObject Equipment::check(const QJsonObject &request)
{
    const QJsonObject rows = Database::selectList(
        QStringLiteral("select * from poolTable where equipmentId = ") + SqlQuote::text(screenOf(request)));
    QJsonObject reply = rows.contains(QStringLiteral("0"))
        ? BridgeReply::ok(QStringLiteral("查询成功"))
        : BridgeReply::fail(QStringLiteral("未查询到设备绑定球桌"));
    reply.insert(QStringLiteral("data"), rows);
    return reply;
}

QJsonObject Equipment::list(QJsonObject request)
{
    QJsonObject paging = request.value(QStringLiteral("page")).toObject();
    if (paging.contains(QStringLiteral("size")))
        paging.insert(QStringLiteral("limit"), paging.value(QStringLiteral("size")));
    request.remove(QStringLiteral("page"));
    const QJsonObject page = Database::selectPage(QStringLiteral("poolTable"), request,
        QJsonObject { { QStringLiteral("column"), QStringLiteral("number") },
            { QStringLiteral("type"), QStringLiteral("desc") } },
        paging, QJsonObject(), QStringLiteral("equipmentId is not null and equipmentId != ''"));
    QJsonObject reply = BridgeReply::ok(
        QStringLiteral("查询成功"), Database::selectList(page.value(QStringLiteral("sql")).toString()));
    reply.insert(QStringLiteral("total"), page.value(QStringLiteral("total")));
    return reply;
}
