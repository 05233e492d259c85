/*
 * Binds a member to an order outside the table bills and writes what follows from it. A request is
 * read once into a set of ids, and the two entry points pass that set to shared helpers that build
 * the column text, pick the card and work out the discount. For goods the purchases are repriced
 * first, then the order's sums, then the order's member columns and last the card binding; for
 * assistants the order and its records get the same columns before the card is exchanged. Steps
 * stop at the first failure with earlier writes already made, so the caller's rollback is what
 * undoes them.
 */
#include "billing/orders/OrderMembers.h"

#include "app/state/globals.h"
#include "billing/commodity/CommodityPrices.h"
#include "billing/kernel/Money.h"
#include "billing/members/MemberCardMgr.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/orders.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QList>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The ids of one request. The user and member ids name the venue's own rows, the two cloud ids
// name another venue's copies, and a non-zero originStadium selects between the two sets.
struct MemberIds
{
    qint64 orderId = 0;
    qint64 userId = 0;
    qint64 memberId = 0;
    qint64 userMemberCloudId = 0;
    qint64 originStadium = 0;
    qint64 userCloudId = 0;
};

MemberIds readIds(const QJsonObject &value)
{
    // A key that is missing or holds no integer reads as 0, which the helpers below take as
    // "none". The list that follows must keep the order of the struct's fields, since it is filled
    // by position.
    const auto read
        = [&](const char *key) { return JsonRead::integerOr(value.value(QLatin1String(key)), 0); };
    return { read("id"), read("user_id"), read("member_id"), read("user_member_cloud_id"),
        read("origin_stadium"), read("user_cloud_id") };
}

QString memberAssignments(const MemberIds &m)
{
    // The same text is used in updates of orders and of assistantRecord, so every column named
    // here has to exist in both tables.
    return QStringLiteral(
        "user_cloud_id = %1,origin_stadium = %2,user_member_cloud_id = %3,member_id = %4,user_id = %5")
        .arg(SqlQuote::integer(m.userCloudId), SqlQuote::integer(m.originStadium),
            SqlQuote::integer(m.userMemberCloudId), SqlQuote::integer(m.memberId),
            SqlQuote::integer(m.userId));
}

// The order's one card: a chain card by its home venue's ids, else the venue's own card; ids of
// 0 remove the order's cards.
bool bindOrderCard(const MemberIds &m, int orderType)
{
    // The home venue alone decides: with 0 the venue's own ids are passed and the cloud ids
    // ignored, otherwise the other way round.
    const bool chain = m.originStadium != 0;
    return MemberCardMgr::GetInstance().bindMemberToOrder(
        MemberCardMgr::idOf(chain ? m.userMemberCloudId : m.memberId),
        MemberCardMgr::idOf(chain ? m.userCloudId : m.userId), MemberCardMgr::idOf(m.orderId), orderType,
        chain ? MemberCardMgr::idOf(m.originStadium) : 0);
}

bool orderExists(qint64 orderId, const char *function)
{
    // An id of 0, which a request without "id" yields, or a negative one is turned down before the
    // table is asked.
    return orderId > 0 && tables::orders::exists(orderId, function);
}

// The factor of the member level's commodity discount: its balance decides which of the two
// discounts applies; 1 for a member not found, not active, or whose discount is off.
double commodityFactor(const MemberIds &m)
{
    // Both cloud ids are needed because the cloud copy is looked up by member and venue together;
    // with either missing the local card is read.
    const bool cloud = m.userMemberCloudId != 0 && m.originStadium != 0;
    const auto member = cloud
        ? firstRow(
            QStringLiteral("select level_id,balance from userMemberCloud where status = 1 and id = ? and "
                           "stadium_id = ?"),
            { m.userMemberCloudId, m.originStadium }, "BillingRecord::UpdateCommPrice")
        : firstRow(QStringLiteral("select level_id,balance from userMember where status = 1 and id = ?"),
            { m.memberId }, "BillingRecord::UpdateCommPrice");
    if (!member)
        return 1;
    const auto level
        = firstRow(cloud ? QStringLiteral("select comm_status,comm_discount,zero_comm_status,"
                                          "zero_comm_discount from userMemberLevelCloud where id = ?")
                         : QStringLiteral("select comm_status,comm_discount,zero_comm_status,"
                                          "zero_comm_discount from userMemberLevel where id = ?"),
            { member->value(0).toLongLong() }, "BillingRecord::UpdateCommPrice");
    if (!level)
        return 1;
    // Columns 0 and 1 are the switch and factor for a card with money on it, 2 and 3 those for an
    // empty one. With balance 50, comm_status 1 and comm_discount 0.9 the factor is 0.9; with
    // balance 0 and zero_comm_status 0 it is 1. A balance that counts as zero in cents, or is
    // negative, takes the second pair.
    const double balance = member->value(1).toDouble();
    if (balance > 0 && !Money::isZero(balance, Money::Precision::Cents))
        return level->value(0).toLongLong() != 0 ? level->value(1).toDouble() : 1;
    return level->value(2).toLongLong() != 0 ? level->value(3).toDouble() : 1;
}

// The member level's discount on the order's open purchases (BillingRecord::UpdateCommPrice),
// from the unit price each was sold at; set-meal, refunded and paid purchases keep what they cost.
bool applyMemberDiscount(const MemberIds &m)
{
    // A factor of 1 still goes through the updates below: that puts purchases discounted for an
    // earlier member back to their full unit price.
    const double factor = commodityFactor(m);
    struct Purchase
    {
        qint64 id;
        qint64 number;
        double unitPrice;
    };
    QList<Purchase> purchases;
    {
        // The rows are collected and the query is destroyed at the end of this block, so no select
        // stays open on userBuyRecord while the loop updates it.
        QSqlQuery q(g_dbLocal);
        q.prepare(
            QStringLiteral("select id,number,unit_price from userBuyRecord where set_meal_in_out = 0 and "
                           "is_refund = 0 and is_pay = 0 and order_id = ? order by id"));
        q.addBindValue(m.orderId);
        if (!q.exec()) {
            Database::recordError(q.lastQuery(), QStringLiteral("BillingRecord::UpdateCommPrice"), __LINE__);
            return false;
        }
        while (q.next())
            purchases.append({ q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toDouble() });
    }
    for (const Purchase &p : qAsConst(purchases)) {
        // Always worked out from unit_price, which is not rewritten, so binding a second member
        // does not stack discounts. For unit_price 10, number 3 and factor 0.8, buy_unit_price
        // becomes 8 and total_price 24.
        const double unit = p.unitPrice * factor;
        const QString sql
            = QStringLiteral("update userBuyRecord set total_price = %1,buy_unit_price = %2 where id = %3")
                  .arg(SqlQuote::money(unit * double(p.number)), SqlQuote::money(unit),
                      SqlQuote::integer(p.id));
        if (!Write::run(sql, Mirror::Update, "BillingRecord::UpdateCommPrice", __LINE__))
            return false;
    }
    // An order without open purchases also ends here: nothing to reprice counts as success.
    return true;
}

} // namespace

QJsonObject OrderMembers::bindCommodityOrder(const QJsonObject &value)
{
    const MemberIds m = readIds(value);
    // The card replaces the order's other cards; one already bound to it is refused.
    QString message = QStringLiteral("绑卡失败");
    // Asked before any write of this method. On refusal the reply carries whatever text message
    // holds after the call, the default above if it was left alone.
    if (!MemberCardMgr::GetInstance().prepareMemberOrderBinding(
            MemberCardMgr::idOf(m.orderId), MemberCardMgr::idOf(m.memberId), message))
        return BridgeReply::fail(message);
    // Only an over-the-counter order takes a member here; a settled one keeps what it was paid.
    const std::optional<int> status
        = tables::orders::goodsOrderStatus(m.orderId, "BillingRecord::commodityBindMember");
    // No value means no such goods order, which is kept apart from status 1, an order already
    // settled.
    if (!status)
        return BridgeReply::fail(QStringLiteral("未查询到订单"));
    if (*status == 1)
        return BridgeReply::fail(QStringLiteral("订单已结算"));

    // The order matters: the sums are taken from the purchases, so they must be written after the
    // discount has changed them.
    if (!applyMemberDiscount(m) || !CommodityPrices::writeOrderSums(m.orderId))
        return BridgeReply::fail(QStringLiteral("操作失败"));
    const QString sql = QStringLiteral("update orders set ") + memberAssignments(m)
        + QStringLiteral(" where id = ") + SqlQuote::integer(m.orderId);
    // The card is bound only once the order's columns are written; 2 is the order type of goods,
    // as 6 is that of assistants below.
    if (!Write::run(sql, Mirror::Update, "BillingRecord::commodityBindMember", __LINE__)
        || !bindOrderCard(m, 2))
        return BridgeReply::fail(QStringLiteral("操作失败"));
    return BridgeReply::ok(QStringLiteral("操作成功"));
}

QJsonObject OrderMembers::bindAssistantOrder(const QJsonObject &value)
{
    const MemberIds m = readIds(value);
    if (!orderExists(m.orderId, "BillingRecord::singleAssistantBindMember"))
        return BridgeReply::fail(QStringLiteral("未查询到订单"));
    // Built once so that the order and its assistant records cannot end up naming different
    // members.
    const QString assignments = memberAssignments(m);
    const QString id = SqlQuote::integer(m.orderId);
    if (!Write::run(QStringLiteral("update orders set ") + assignments + QStringLiteral(" where id = ") + id,
            Mirror::Update, "BillingRecord::singleAssistantBindMember", __LINE__)
        || !Write::run(QStringLiteral("update assistantRecord set ") + assignments
                + QStringLiteral(" where order_id = ") + id,
            Mirror::Update, "BillingRecord::singleAssistantBindMember", __LINE__)
        // The card replaces the order's cards: one bound before would still pay the order.
        || !MemberCardMgr::GetInstance().bindMemberToOrder(0, 0, MemberCardMgr::idOf(m.orderId), 6, 0)
        || !bindOrderCard(m, 6))
        return BridgeReply::fail(QStringLiteral("操作失败"));
    return BridgeReply::ok(QStringLiteral("操作成功"));
}
