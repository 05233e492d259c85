/*
 * Chooses one of a commodity's three prices for each open purchase and writes it back with the
 * purchase's total. reprice() finds the owners, an order or one or more billing records, and
 * repriceOwner() reads, prices and writes the purchases of each. For an order, writeOrderSums()
 * must come afterwards, because it adds up the totals stored by then. bindInterior() first checks
 * that the bill or order may still change, then goes through reprice().
 */
#include "billing/commodity/CommodityPrices.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/orders.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QList>
#include <QSqlQuery>
#include <QVariant>

namespace {

// One open purchase with the prices its commodity has now. It is filled by position from the
// columns of kOpenPurchases, so fields and columns must keep the same order.
struct Purchase
{
    qint64 id = 0;
    qint64 number = 0;
    double listPrice = 0;
    // 0, which a null column also reads as, means the commodity has no such price; the same goes
    // for the staff price.
    double memberPrice = 0;
    double interiorPrice = 0;
};

// A purchase re-priced whatever else it belongs to; set-meal, refunded and paid ones are not open.
const char *const kOpenPurchases = "select userBuyRecord.id,userBuyRecord.number,commodity.price,"
                                   "commodity.member_price,commodity.interior_price from userBuyRecord "
                                   "join commodity on commodity.id = userBuyRecord.commodity_id where "
                                   "userBuyRecord.set_meal_in_out = 0 and userBuyRecord.is_refund = 0 and "
                                   "userBuyRecord.is_pay = 0 and ";

// Appends the owner's open purchases to `out`. The column name goes into the SQL as it stands, so
// it must come from the code and not from a request; only the id is bound.
bool openPurchases(const QString &ownerColumn, qint64 ownerId, QList<Purchase> *out)
{
    QSqlQuery q(g_dbLocal);
    // The shared text ends in "and ", so a condition has to follow it.
    q.prepare(QLatin1String(kOpenPurchases) + QStringLiteral("userBuyRecord.") + ownerColumn
        + QStringLiteral(" = ? order by userBuyRecord.id"));
    q.addBindValue(ownerId);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QStringLiteral("BillingRecord::updateCommPirce"), __LINE__);
        return false;
    }
    while (q.next())
        out->append({ q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toDouble(),
            q.value(3).toDouble(), q.value(4).toDouble() });
    return true;
}

// The member price, else the staff price, where the commodity has one; the list price otherwise.
double unitPrice(const Purchase &p, bool member, bool interior)
{
    // Member comes before staff, and the two do not mix: with list price 10, no member price and
    // staff price 7, a member pays 10, while a request for staff prices alone gives 7.
    if (member)
        return p.memberPrice != 0 ? p.memberPrice : p.listPrice;
    if (interior && p.interiorPrice != 0)
        return p.interiorPrice;
    return p.listPrice;
}

// Writes new prices to the open purchases of one owner. It stops at the first failed write, with
// earlier purchases already changed until the caller rolls back.
bool repriceOwner(const QString &ownerColumn, qint64 ownerId, bool member, bool interior)
{
    QList<Purchase> purchases;
    if (!openPurchases(ownerColumn, ownerId, &purchases))
        return false;
    // The purchases were collected beforehand, so no select on userBuyRecord is still running
    // while its rows are updated.
    for (const Purchase &p : qAsConst(purchases)) {
        // Three pieces at 4.5 get a total_price of 13.5, and 4.5 goes into both unit price
        // columns.
        const double unit = unitPrice(p, member, interior);
        const QString sql = QStringLiteral(
            "update userBuyRecord set total_price = %1,unit_price = %2,buy_unit_price = %2 where id = %3")
                                .arg(SqlQuote::money(double(p.number) * unit), SqlQuote::money(unit),
                                    SqlQuote::integer(p.id));
        if (!Write::run(sql, Mirror::Update, "BillingRecord::updateCommPirce", __LINE__))
            return false;
    }
    return true;
}

qint64 intOf(const QJsonObject &data, const char *key)
{
    return JsonRead::integerOr(data.value(QLatin1String(key)), 0);
}

} // namespace

bool CommodityPrices::writeOrderSums(qint64 orderId, qint64 interiorId)
{
    double card = 0;
    double other = 0;
    {
        // The block ends the query before the order is written.
        QSqlQuery q(g_dbLocal);
        q.prepare(QStringLiteral(
            "select commodity.allow_mumber_card_pay,userBuyRecord.total_price from userBuyRecord join "
            "commodity "
            "on commodity.id = userBuyRecord.commodity_id where userBuyRecord.set_meal_in_out = 0 and "
            "userBuyRecord.is_refund = 0 and userBuyRecord.order_id = ?"));
        q.addBindValue(orderId);
        if (!q.exec()) {
            Database::recordError(q.lastQuery(), QStringLiteral("CommodityPrices::writeOrderSums"), __LINE__);
            return false;
        }
        // The commodity's flag decides the side: purchases of 20 payable by card and 5 not give
        // pay_price and order_price 20 and comm 5. Without purchases all three become 0.
        while (q.next())
            (q.value(0).toLongLong() != 0 ? card : other) += q.value(1).toDouble();
    }
    const QString payable = SqlQuote::money(card);
    QString sql = QStringLiteral("update orders set ");
    // A negative id leaves the column alone, whereas 0 is written and so clears the staff price's
    // mark on the order.
    if (interiorId >= 0)
        sql += QStringLiteral("interior_id = ") + SqlQuote::integer(interiorId) + QLatin1Char(',');
    sql += QStringLiteral("pay_price = %1,order_price = %1, comm=%2 where id = %3")
               .arg(payable, SqlQuote::money(other), SqlQuote::integer(orderId));
    return Write::run(sql, Mirror::Update, "BillingRecord::updateCommPirce", __LINE__);
}

bool CommodityPrices::reprice(const QJsonObject &data)
{
    qDebug() << data << "BillingRecord::updateCommPirce" << __LINE__;
    // With both switches off, not even an order's sums or interior_id are written. One switch on
    // is enough to go on, and the request's own flags then choose the price.
    if (g_nCommMember == 0 && g_nCommInterior == 0)
        return true;
    const bool member = intOf(data, "member") != 0;
    const qint64 interior = intOf(data, "interior");
    const QString idText = JsonRead::textOr(data.value(QStringLiteral("id")));

    if (intOf(data, "takeOut") != 0) {
        qint64 orderId = 0;
        // An id that is not a whole number leaves nothing to re-price, which does not count as a
        // failure.
        if (!JsonRead::integer(idText, &orderId))
            return true;
        if (!repriceOwner(QStringLiteral("order_id"), orderId, member, interior != 0))
            return false;
        if (!tables::orders::exists(orderId, "BillingRecord::updateCommPirce"))
            return true;
        // Pricing only asks whether "interior" is non-zero, but its value is what the order
        // stores: 4 gives staff prices and interior_id 4.
        return writeOrderSums(orderId, interior);
    }

    // One record stands for its whole bill; a list names the records itself.
    const QString ids = intOf(data, "type") == 0 ? Database::relatedBillingIds(idText) : idText;
    for (const qint64 id : IdList::read(ids))
        if (!repriceOwner(QStringLiteral("billing_record_id"), id, member, interior != 0))
            return false;
    // The records' own totals follow from the purchases at the engine's next pass.
    return true;
}

QJsonObject CommodityPrices::bindInterior(const QJsonObject &data)
{
    // This and the settled or member cases below answer with success although nothing was written.
    if (g_nCommInterior == 0)
        return BridgeReply::ok(QStringLiteral("商品未开启内部价格"));
    const qint64 id = intOf(data, "id");
    if (id == 0)
        return BridgeReply::fail(QStringLiteral("参数错误"));
    const qint64 interior = intOf(data, "interior");

    if (intOf(data, "type") != 0) {
        const std::optional<int> status = tables::orders::goodsOrderStatus(id, "BillingRecord::bindingInterior");
        if (!status)
            return BridgeReply::fail(QStringLiteral("未查询到订单"));
        if (*status == 1)
            return BridgeReply::ok(QStringLiteral("订单已结算"));
        // "takeOut" makes reprice() read the id as an order's and store interior_id with the sums,
        // so this branch needs no update of its own. "member" is left out and reads as 0, so
        // member prices are not used.
        const QJsonObject request { { QStringLiteral("id"), QString::number(id) },
            { QStringLiteral("interior"), interior }, { QStringLiteral("takeOut"), 1 } };
        if (!reprice(request))
            return BridgeReply::fail(QStringLiteral("修改失败"));
        return BridgeReply::ok(QStringLiteral("商品已重新计算价格"));
    }

    const auto record = firstRow(QStringLiteral("select type,member_id from billingRecord where id = ?"),
        { id }, "BillingRecord::bindingInterior");
    if (!record)
        return BridgeReply::fail(QStringLiteral("未找到计费记录"));
    if (record->value(0).toLongLong() == 1)
        return BridgeReply::ok(QStringLiteral("订单已结算"));
    // A bill tied to a member keeps its member prices; the staff price does not replace them.
    if (record->value(1).toLongLong() != 0)
        return BridgeReply::ok(QStringLiteral("订单已使用会员价，无法取消使用员工价"));
    // reprice() does not touch billingRecord, so the mark is written here. An "interior" of 0
    // switches the staff price off, and the re-pricing below then returns the purchases to list
    // prices.
    const QString sql = QStringLiteral("update billingRecord set interior_id = %1 where id = %2")
                            .arg(SqlQuote::integer(interior), SqlQuote::integer(id));
    if (!Write::run(sql, Mirror::Update, "BillingRecord::bindingInterior", __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    // Type 0: the bill's related records are re-priced with it.
    const QJsonObject request { { QStringLiteral("id"), QString::number(id) },
        { QStringLiteral("interior"), interior } };
    if (!reprice(request))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    return BridgeReply::ok(QStringLiteral("商品已重新计算价格"));
}
