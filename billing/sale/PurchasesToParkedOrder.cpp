/*
 * Turns unpaid purchases of a table's linked bills into one pending order. The work runs in three
 * stages: reading (bills, purchase lines, owners), refusing (nothing to move, several owners),
 * then writing (the order, the purchase lines, each bill's totals). Reading fills a per-bill share
 * and a grand total in the same pass, so what the order receives equals what the bills lose. The
 * refusals come before the first write; a failure after it leaves partial changes for the caller
 * to roll back. Pricing of the bills is only registered here and waits for the commit.
 */
#include "billing/sale/PurchasesToParkedOrder.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/pass/BillingMgr.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QHash>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

const char *const kFunction = "Commodity::poolCommodityPendingOrder";
const QString kMixedOwners = QStringLiteral("转挂单失败，商品属于不同会员或员工的账单，请分开转挂单");

// What one bill gives up, in cents.
struct Share
{
    // Goods whose commodity has `allow_mumber_card_pay` set; the bill loses this from both
    // `buy_fee` and `price`.
    qint64 card = 0;
    // All remaining goods, including a line whose commodity row no longer exists; the bill loses
    // this from `comm`.
    qint64 other = 0;
    // Unit price times quantity of both kinds together, taken from `origin_buy_fee`.
    qint64 origin = 0;
};

// Amounts are added up as whole cents, so a long list of lines gathers no floating-point drift.
qint64 cents(double amount)
{
    return Money::wholeCents(amount, Money::Rounding::Binary);
}

// The way back from cents to an SQL amount: 1250 becomes 12.5 before it is formatted.
QString money(qint64 cents)
{
    return SqlQuote::money(double(cents) / 100.0);
}

// The listed purchase ids; false when a piece is no id.
bool listedIds(const QString &text, QList<qint64> *ids)
{
    // Empty pieces are skipped, so "3,,5" gives 3 and 5, and an empty text gives an empty list,
    // which move() reads as no restriction. One bad piece refuses the whole request, so the ids
    // gathered before it are never used.
    for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qint64 id = 0;
        if (!JsonRead::integer(piece.trimmed(), &id) || id <= 0)
            return false;
        *ids << id;
    }
    return true;
}

void log(const QString &detail)
{
    Database::operationLog(
        QStringLiteral("重要"), QStringLiteral("营业"), QStringLiteral("商品转挂单"), detail);
}

} // namespace

QJsonObject PurchasesToParkedOrder::move(const QJsonObject &value)
{
    const QJsonObject badRequest = BridgeReply::fail(QStringLiteral("传输数据异常"));
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改商品信息失败"));
    qint64 billId = 0;
    QList<qint64> listed;
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &billId) || billId <= 0
        || !listedIds(JsonRead::textOr(value.value(QStringLiteral("userBuyRecordId"))), &listed))
        return badRequest;

    const QString linked = Database::relatedBillingIds(QString::number(billId));
    QList<qint64> bills;
    QStringList tables;
    // An empty id text would make the invalid SQL `in ()`; it skips the query and is refused by
    // the check on `bills` below.
    if (!linked.isEmpty()
        && !eachRow(QStringLiteral("select id,poolNumber from billingRecord where id in (") + linked
                + QStringLiteral(") order by id"),
            {}, kFunction, [&](const QSqlQuery &q) {
                bills << q.value(0).toLongLong();
                // The table number passes through an integer, so text that is no number shows as 0
                // in the order's remark.
                tables << QString::number(q.value(1).toString().toLongLong());
            }))
        return badRequest;
    if (bills.isEmpty())
        return badRequest;

    // Only goods still owed on these bills move: a paid purchase is settled, a set meal's
    // contents are charged with the meal, and a purchase of another table is not this bill's.
    QList<qint64> ids;
    QHash<qint64, Share> shares;
    Share total;
    // The left join keeps a purchase whose commodity is gone. Listed ids only narrow the
    // selection: one that is paid, refunded or on an unrelated bill is silently left out, not
    // refused.
    const QString sql
        = QStringLiteral("select l.id,l.billing_record_id,l.total_price,l.org_unit_price,l.number,"
                         "c.allow_mumber_card_pay from userBuyRecord l left join commodity c on "
                         "c.id = l.commodity_id where l.is_pay = 0 and l.is_refund = 0 and "
                         "l.set_meal_in_out = 0 and l.billing_record_id in (")
        + SqlQuote::integers(bills) + QLatin1Char(')')
        + (listed.isEmpty()
                ? QString()
                : QStringLiteral(" and l.id in (") + SqlQuote::integers(listed) + QLatin1Char(')'))
        + QStringLiteral(" order by l.id");
    if (!eachRow(sql, {}, kFunction, [&](const QSqlQuery &q) {
            ids << q.value(0).toLongLong();
            // The hash creates a zero share at a bill's first line, so its keys are exactly the
            // bills that give something up.
            Share &share = shares[q.value(1).toLongLong()];
            const qint64 price = cents(q.value(2).toDouble());
            // The product is rounded once per line: 3 units at 9.99 give 2997 cents.
            const qint64 origin = cents(q.value(3).toDouble() * q.value(4).toDouble());
            (q.value(5).toInt() != 0 ? share.card : share.other) += price;
            share.origin += origin;
            (q.value(5).toInt() != 0 ? total.card : total.other) += price;
        }))
        return badRequest;
    // Stops before the insert, so no empty order is created, and `giving` below has at least one
    // bill.
    if (ids.isEmpty()) {
        log(QStringLiteral("转挂单失败，没有可转的商品"));
        return BridgeReply::fail(QStringLiteral("转挂单失败，没有可转的商品"));
    }

    // The order names the member and staff member of the bills the goods come from, so that
    // its pricing and payment keep their member and staff prices. Goods of bills that name
    // different people would all take one's prices: they move apart, one request each.
    const QList<qint64> giving = shares.keys();
    QList<QVariantList> owners;
    if (!eachRow(QStringLiteral("select user_id,member_id,user_cloud_id,user_member_cloud_id,origin_stadium,"
                                "interior_id from billingRecord where id in (")
                + SqlQuote::integers(giving) + QLatin1Char(')'),
            {}, kFunction,
            [&](const QSqlQuery &q) {
                // The six ids are compared as one value. A null column reads as 0, so null and 0
                // count as the same owner, while a bill with a member and one without count as
                // two.
                QVariantList owner;
                for (int i = 0; i < 6; ++i)
                    owner << q.value(i).toLongLong();
                if (!owners.contains(owner))
                    owners << owner;
            })
        || owners.isEmpty())
        return badRequest;
    if (owners.size() > 1) {
        log(kMixedOwners);
        return BridgeReply::fail(kMixedOwners);
    }
    const QVariantList &owner = owners.first();

    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    const QString tradeNo = JsonRead::textOr(value.value(QStringLiteral("order_id")));
    // The bound values must follow the order of the question marks. Card-payable goods go to
    // `order_price` and the others to `comm`: 30.00 and 12.50 are stored as 30 and 12.5, not as a
    // sum of 42.5.
    const std::optional<qint64> orderId = Write::insert(
        Write::Statement(
            QStringLiteral(
                "insert into orders (update_time,pending,type,status,order_time,order_price,"
                "trade_no,admin_name,remark,comm,user_id,member_id,user_cloud_id,user_member_cloud_id,"
                "origin_stadium,interior_id) values(?,1,2,0,?,?,?,?,?,?,?,?,?,?,?,?)"),
            { now, now, double(total.card) / 100.0,
                tradeNo.isEmpty() ? Database::createOrderNumber(2) : tradeNo, g_strOperatorName,
                QStringLiteral("挂台转商品挂单（") + tables.join(QLatin1Char(',')) + QStringLiteral("号）"),
                double(total.other) / 100.0, owner.at(0), owner.at(1), owner.at(2), owner.at(3), owner.at(4),
                owner.at(5) }),
        QStringLiteral("orders"), kFunction, __LINE__);
    if (!orderId)
        return BridgeReply::fail(QStringLiteral("商品订单生成失败"));
    // Clearing the bill id while setting the order id keeps a purchase from belonging to both. The
    // shares were summed beforehand, because the lines can no longer be found through their bills
    // afterwards.
    if (!Write::run(QStringLiteral("update userBuyRecord set billing_record_id = 0,order_id = ")
                + SqlQuote::integer(*orderId) + QStringLiteral(" where id in (") + SqlQuote::integers(ids)
                + QLatin1Char(')'),
            Mirror::Update, kFunction, __LINE__))
        return failed;
    // Subtracts relative to the stored values. A share of 3000 card, 1250 other and 4500 origin
    // cents lowers `buy_fee` and `price` by 30, `comm` by 12.5 and `origin_buy_fee` by 45.
    for (auto it = shares.cbegin(); it != shares.cend(); ++it) {
        const Share &s = it.value();
        if (!Write::run(QStringLiteral("update billingRecord set comm = comm - ") + money(s.other)
                    + QStringLiteral(",buy_fee = buy_fee - ") + money(s.card)
                    + QStringLiteral(",origin_buy_fee = origin_buy_fee - ") + money(s.origin)
                    + QStringLiteral(",price = price - ") + money(s.card) + QStringLiteral(" where id = ")
                    + SqlQuote::integer(it.key()),
                Mirror::Update, kFunction, __LINE__))
            return BridgeReply::fail(QStringLiteral("修改台费信息失败"));
    }
    log(QStringLiteral("商品转挂单成功"));
    // Every linked bill is priced again: each of them gave up goods.
    TransactionScope::afterCommit([bills] {
        // The ids are captured by value, since this may run after move() has returned and its
        // locals are gone.
        for (const qint64 bill : bills)
            BillingMgr::GetInstance().CalculateCostHander(int(bill), 0);
    });
    QJsonObject reply = BridgeReply::ok(QStringLiteral("商品转挂单成功"));
    // This is the new row's id, whereas the request's `order_id` is the trade number stored in
    // `trade_no`.
    reply.insert(QStringLiteral("order_id"), *orderId);
    return reply;
}
