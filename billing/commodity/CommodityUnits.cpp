/*
 * Maintains the table of commodity units. Each writer runs its statement first and, only if that
 * succeeds, registers a follow-up for after the commit, which reloads the shared name map and logs
 * the change. A change that is rolled back thus reaches neither. Where the log shows the previous
 * name, it is read before the statement that overwrites or deletes it.
 */
#include "billing/commodity/CommodityUnits.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

QString nameOf(qint64 id)
{
    return Database::selectValue(
        QStringLiteral("select name from commodityUnits where id = ") + SqlQuote::integer(id),
        QStringLiteral("name"));
}

// Once the change is stored: the name map follows the table, and the change is logged.
void afterChange(const QString &title, const QString &detail)
{
    // The texts are captured by value because the follow-up runs after the writer has returned and
    // its local strings are gone.
    TransactionScope::afterCommit([title, detail] {
        Database::loadCommodityUnitNames();
        Database::operationLog(QStringLiteral("重要"), QStringLiteral("商品"), title, detail);
    });
}

} // namespace

QJsonObject CommodityUnits::list()
{
    QSqlQuery q(g_dbLocal);
    const QString sql = QStringLiteral("select id, name from commodityUnits");
    if (!q.exec(sql)) {
        Database::recordError(sql, QStringLiteral("Commodity::listUnits"), __LINE__);
        return BridgeReply::fail(QStringLiteral("列表查询失败"));
    }
    QJsonObject data;
    // The size before each insertion serves as the key, so the first row gets "0" and the next
    // "1". QJsonObject sorts keys as text, which puts "10" before "2" when iterating.
    while (q.next())
        data.insert(QString::number(data.size()),
            QJsonObject { { QStringLiteral("id"), QString::number(q.value(0).toLongLong()) },
                { QStringLiteral("name"), q.value(1).toString() } });
    // An empty table gives the same answer as a failed query.
    if (data.isEmpty())
        return BridgeReply::fail(QStringLiteral("列表查询失败"));
    return BridgeReply::ok(QStringLiteral("列表查询成功"), data);
}

QJsonObject CommodityUnits::add(const QString &name)
{
    if (name.isEmpty())
        return BridgeReply::fail(QStringLiteral("添加失败,请输入名称"));
    // The statement names no columns, so it relies on the table having exactly two, the id and
    // then the name.
    if (!Write::insert(QStringLiteral("insert into commodityUnits values(NULL, ") + SqlQuote::text(name)
                + QStringLiteral(");"),
            QStringLiteral("commodityUnits"), "Commodity::addUnits", __LINE__))
        return BridgeReply::fail(QStringLiteral("添加失败"));
    afterChange(QStringLiteral("新增商品单位"), QStringLiteral("新增商品单位名称 ") + name);
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

QJsonObject CommodityUnits::update(qint64 id, const QString &name)
{
    // Has to come before the update, after which the old name can no longer be read.
    const QString old = nameOf(id);
    if (!Write::run(QStringLiteral("update commodityUnits set name = ") + SqlQuote::text(name)
                + QStringLiteral(" where id = ") + SqlQuote::integer(id) + QLatin1Char(';'),
            Mirror::Update, "Commodity::updateUnits", __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    afterChange(QStringLiteral("修改商品单位"),
        QStringLiteral("修改商品单位前 名称 ") + old + QStringLiteral("______")
            + QStringLiteral("修改商品单位后 名称 ") + name);
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject CommodityUnits::remove(const QJsonObject &value)
{
    const qint64 id = JsonRead::integerOr(value.value(QStringLiteral("id")), 0);
    const QString old = nameOf(id);
    // There is no is_del condition, so a deleted commodity still holds on to its unit. The row is
    // really deleted below, and such a commodity would otherwise name a unit that no longer
    // exists.
    if (Database::selectExists(
            QStringLiteral("select id from commodity where units = ") + SqlQuote::integer(id)))
        return BridgeReply::fail(QStringLiteral("删除失败，有商品正在使用此商品单位"));
    if (!Write::run(QStringLiteral("delete from commodityUnits where id = ") + SqlQuote::integer(id),
            Mirror::Delete, "Commodity::deleteUnits", __LINE__))
        return BridgeReply::fail(QStringLiteral("删除失败"));
    afterChange(QStringLiteral("删除商品单位"), QStringLiteral("删除商品单位名称 ") + old);
    QJsonObject reply = BridgeReply::ok(QStringLiteral("删除成功"));
    reply.insert(QStringLiteral("id"), id);
    return reply;
}
