/*
 * Deletes a commodity by marking its row, writes the display order the user arranged, and reads
 * two lists: commodities off sale and those running low. Deletion works through its refusals
 * first, unpaid purchases and then stock left, and writes only after both have passed, so a
 * refusal leaves the row as it was. Both writers turn a failed write into a failure reply, and the
 * deletion's log entry waits for the commit.
 */
#include "billing/commodity/CommodityHousekeeping.h"

#include "app/state/globals.h"
#include "billing/commodity/CommodityCatalogue.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QSqlQuery>
#include <QVariant>

QJsonObject CommodityHousekeeping::remove(qint64 id)
{
    const QString failed = QStringLiteral("删除失败");
    const QString commodity = SqlQuote::integer(id);
    // Read for the log entry, which names the commodity in words.
    const QString name = Database::selectValue(
        QStringLiteral("select name from commodity where id = ") + commodity, QStringLiteral("name"));

    // Unpaid purchases, each named by its table (or as a counter sale) and its time.
    const QString unpaid
        = QStringLiteral(
              "select userBuyRecord.billing_record_id, coalesce(billingRecord.poolNumber, 0), "
              "userBuyRecord.buy_time from userBuyRecord left join billingRecord on billingRecord.id = "
              "userBuyRecord.billing_record_id where userBuyRecord.is_pay = 0 and "
              "userBuyRecord.is_refund = 0 and userBuyRecord.commodity_id = ")
        + commodity + QStringLiteral(" order by userBuyRecord.id");
    // The left join keeps purchases without a billing record; their table number reads as 0.
    QSqlQuery q(g_dbLocal);
    if (!q.exec(unpaid)) {
        Database::recordError(unpaid, QStringLiteral("Commodity::deleteCommodity"), __LINE__);
        return BridgeReply::fail(failed);
    }
    QString open;
    while (q.next()) {
        // A record id of 0, or a null one, is a counter sale. A purchase on a bill at table 5 adds
        // "台内5号台", then its time and a semicolon.
        open += q.value(0).toLongLong() != 0
            ? QStringLiteral("台内") + QString::number(q.value(1).toLongLong()) + QStringLiteral("号台")
            : QStringLiteral("单卖");
        open += q.value(2).toString() + QLatin1Char(';');
    }
    if (!open.isEmpty()) {
        QJsonObject reply = BridgeReply::fail(QStringLiteral("删除失败，此商品存在未结账的情况;") + open);
        reply.insert(QStringLiteral("id"), double(id));
        return reply;
    }
    // A count of 0, below 0 or null does not hold the deletion back.
    if (Database::selectExists(
            QStringLiteral("select id from commodity where repertory > 0 and id = ") + commodity))
        return BridgeReply::fail(QStringLiteral("删除失败，还有库存"));
    // The row stays in the table, so purchases that name the commodity can still be joined to it.
    if (!Write::run(QStringLiteral("update commodity set is_del = 2 where id = ") + commodity, Mirror::Update,
            "Commodity::deleteCommodity", __LINE__))
        return BridgeReply::fail(failed);
    const QString detail = QStringLiteral("删除商品 ") + name;
    // Held until the commit, so a rolled-back deletion logs nothing; the text is captured by value
    // because this function has returned by then.
    TransactionScope::afterCommit([detail] {
        Database::operationLog(
            QStringLiteral("重要"), QStringLiteral("商品"), QStringLiteral("删除商品"), detail);
    });
    QJsonObject reply = BridgeReply::ok(QStringLiteral("删除成功"));
    reply.insert(QStringLiteral("id"), double(id));
    return reply;
}

QJsonObject CommodityHousekeeping::sort(const QJsonObject &value)
{
    // Positions are looked up by number because the object's own order puts "10" before "2". The
    // size bounds the loop, so keys must run from "0" without a gap: {"0": {"id": 7}, "1": {"id":
    // 3}} gives commodity 7 sort 0 and commodity 3 sort 1.
    for (int i = 0; i < value.size(); ++i) {
        const qint64 id
            = JsonRead::integerOr(value.value(QString::number(i)).toObject().value(QStringLiteral("id")), 0);
        if (!Write::run(QStringLiteral("update commodity set sort = ") + QString::number(i)
                    + QStringLiteral(" where id = ") + SqlQuote::integer(id),
                Mirror::Update, "Commodity::commoditySort", __LINE__))
            return BridgeReply::fail(QStringLiteral("修改失败"));
    }
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject CommodityHousekeeping::soldOut(const QJsonObject &value)
{
    const qint64 type = JsonRead::integerOr(value.value(QStringLiteral("type")), 0);
    // Inner joins: a commodity whose type or units row is missing does not appear, and is not
    // counted either.
    QString sql = QStringLiteral(
        "select commodity.*, commodityType.name as type_name, commodityUnits.name as "
        "units_name from commodity join commodityType on commodity.type = commodityType.id "
        "join commodityUnits on commodity.units = commodityUnits.id where commodity.is_del = 1");
    if (type != 0)
        sql += QStringLiteral(" and commodity.type = ") + SqlQuote::integer(type);
    qint64 limit = 0;
    const QString page
        = CommodityCatalogue::pageClause(value.value(QStringLiteral("page")).toObject(), &limit);
    QJsonObject reply = BridgeReply::ok(QStringLiteral("列表查询成功"), Database::selectList(sql + page));
    // Counted over the query without its page clause, so the total covers every page.
    reply.insert(QStringLiteral("total"),
        Database::selectValue(QStringLiteral("select count(*) as count from (") + sql + QLatin1Char(')'),
            QStringLiteral("count"))
            .toLongLong());
    return reply;
}

QJsonObject CommodityHousekeeping::runningOut(const QJsonObject &value)
{
    // A missing number reads as 0 and so becomes 5 too. It limits the rows only; the stock
    // threshold in the query stays 5 whatever is asked.
    qint64 rows = JsonRead::integerOr(value.value(QStringLiteral("number")), 0);
    if (rows == 0)
        rows = 5;
    return BridgeReply::ok(QStringLiteral("列表查询成功"),
        Database::selectList(
            QStringLiteral(
                "select * from commodity where is_del = 0 and repertory <= 5 order by repertory asc, id asc "
                "limit 0,")
            + SqlQuote::integer(rows)));
}
