/*
 * Takes member cards off an order and keeps the billing record, the purchase prices and the
 * session cost in step with the cards that stay. unbind deletes the bindings first and then reads
 * what remains, since that remainder decides whether purchases lose the member price and which
 * member the record carries; the cost is refreshed last. The other two functions write a member,
 * or a card's time, into the billing rows. Re-pricing and time spreading go through two hooks that
 * must be connected before the work that needs them, otherwise that work is refused. Nothing is
 * undone here when a later step fails.
 */
#include "billing/session/SessionMembers.h"

#include "app/state/globals.h"
#include "billing/session/CostRefresh.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>

namespace SessionMembers {

namespace {

    // Held in a function-local static, so it is built on first use and can be connected during
    // start-up whatever the initialisation order. The reference lets the connect function assign
    // it; an empty std::function means nobody has connected yet.
    PurchasePricing &purchasePricing()
    {
        static PurchasePricing hook;
        return hook;
    }

    MemberTime &memberTimeHook()
    {
        static MemberTime hook;
        return hook;
    }

    constexpr int kSessionOrder = 1;
    constexpr int kCounterOrder = 2;

    // originStadium tells how to read the two ids: with 0 they belong in the record's local
    // columns, with any other value in its cloud columns, as updateBillingMember splits them.
    struct Binding
    {
        qint64 memberId = 0;
        qint64 userId = 0;
        qint64 memberType = 0;
        qint64 originStadium = 0;
    };

    // The condition goes into the statement as it stands, so callers build it from numbers.
    // Ordering by id matters: unbind hands the record to the first binding of this list.
    QList<Binding> bindingsOf(const QString &condition)
    {
        QList<Binding> out;
        QSqlQuery q(g_dbLocal);
        if (!q.exec(QStringLiteral(
                        "select member_id,user_id,member_type,origin_stadium from memberBindingOrder where ")
                + condition + QStringLiteral(" order by id")))
            return out;
        while (q.next())
            out << Binding { q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                q.value(3).toLongLong() };
        return out;
    }

    // The order's first billing record; 0 when it has none.
    qint64 firstRecordOf(qint64 orderId)
    {
        const auto row
            = firstRow(QStringLiteral("select id from billingRecord where order_id = ? order by id limit 1"),
                { orderId }, "PoolTable::updateBillingMember");
        return row ? row->value(0).toLongLong() : 0;
    }

    // Whether the record's member is one of the cards still bound.
    bool memberStillBound(qint64 recordId, const QList<Binding> &bound)
    {
        const auto row = firstRow(QStringLiteral("select member_id,user_member_cloud_id,origin_stadium from "
                                                 "billingRecord where id = ?"),
            { recordId }, "PoolTable::unBindingMoreMember");
        if (!row)
            return false;
        // The origin chooses the column that holds the card. With origin 3 and
        // user_member_cloud_id 88 the record matches a binding of member 88 from origin 3, but not
        // member 88 from origin 0. A card of 0 means no member and matches nothing.
        const qint64 origin = row->value(2).toLongLong();
        const qint64 card = origin == 0 ? row->value(0).toLongLong() : row->value(1).toLongLong();
        for (const Binding &b : bound)
            if (card != 0 && b.memberId == card && b.originStadium == origin)
                return true;
        return false;
    }

    // Whether a re-pricing of the purchases would find any to re-price.
    bool hasOpenPurchases(const QString &condition)
    {
        return Database::selectCount(
                   QStringLiteral("select count(*) as count from userBuyRecord where is_refund = 0 "
                                  "and set_meal_in_out = 0 and ")
                   + condition)
            > 0;
    }

} // namespace

void connectPurchasePricing(PurchasePricing pricing)
{
    purchasePricing() = std::move(pricing);
}

void connectMemberTime(MemberTime memberTime)
{
    memberTimeHook() = std::move(memberTime);
}

QJsonObject unbind(const QJsonObject &value)
{
    const char *const function = "PoolTable::unBindingMoreMember";
    qDebug() << value << function;
    const QJsonObject refused = BridgeReply::fail(QStringLiteral("请求错误"));
    if (!value.contains(QStringLiteral("id")))
        return BridgeReply::fail(QStringLiteral("参数错误"));
    // The ids come as text; a number is no list of bindings.
    QList<qint64> ids;
    const QJsonValue given = value.value(QStringLiteral("id"));
    if (!given.isString() || !IdList::parse(given.toString(), &ids) || ids.isEmpty())
        return refused;
    // Rebuilt from the parsed numbers, so the request's own text does not reach the SQL.
    const QString idList = IdList::join(ids);

    // Read before the delete, because the deleted rows are what tells the order and its type.
    const auto first = firstRow(
        QStringLiteral("select order_id,order_type from memberBindingOrder where id in (%1) order by id")
            .arg(idList),
        {}, function);
    if (!first)
        return refused;
    // Only the first order would be re-priced and have its member follow: one order at a time.
    if (Database::selectCount(
            QStringLiteral("select count(*) as count from (select distinct order_id,order_type "
                           "from memberBindingOrder where id in (%1))")
                .arg(idList))
        != 1)
        return refused;
    const qint64 orderId = first->value(0).toLongLong();
    const qint64 orderType = first->value(1).toLongLong();

    if (!Write::run(QStringLiteral("delete from memberBindingOrder where id in (%1)").arg(idList),
            Mirror::Delete, function, __LINE__))
        return refused;
    // Read after the delete, so it holds only the cards that stay.
    const QList<Binding> bound = bindingsOf(QStringLiteral("order_id = ") + SqlQuote::integer(orderId));

    // A counter order is not looked up here: its record id is 0 and the related ids stay empty.
    const qint64 recordId = orderType == kSessionOrder ? firstRecordOf(orderId) : 0;
    const QString relatedIds
        = recordId > 0 ? Database::relatedBillingIds(QString::number(recordId)) : QString();

    // With no card left the purchases go back to the ordinary price; while one stays they keep
    // the member price.
    if (bound.isEmpty()) {
        // Stays empty for a session order without a billing record, and then no re-pricing is
        // attempted.
        QJsonObject pricing;
        QString purchases;
        if (orderType == kSessionOrder && recordId > 0) {
            pricing = QJsonObject { { QStringLiteral("id"), QString::number(recordId) },
                { QStringLiteral("member"), 0 } };
            purchases = QStringLiteral("billing_record_id in (%1)").arg(relatedIds);
        } else if (orderType == kCounterOrder) {
            pricing = QJsonObject { { QStringLiteral("takeOut"), 1 },
                { QStringLiteral("id"), QString::number(orderId) }, { QStringLiteral("member"), 0 } };
            purchases = QStringLiteral("order_id = ") + SqlQuote::integer(orderId);
        }
        if (!pricing.isEmpty()) {
            if (purchasePricing()) {
                if (!purchasePricing()(pricing))
                    return refused;
            } else if (hasOpenPurchases(purchases)) {
                // Member prices would stay on a bill without a member: not unbound at all.
                qWarning() << function << "商品价格恢复尚未接入，未解绑" << pricing;
                return refused;
            }
        }
    }

    // The member of the record follows the cards that stay.
    bool written = true;
    // Three cases: no card left clears the member columns; the record's member gone hands the
    // record to the oldest remaining binding, with its card time at 0; the member still bound
    // leaves the record and its card time untouched.
    if (bound.isEmpty())
        written = updateBillingMember(orderId, 0, 0, 0, 0, 0);
    else if (recordId > 0 && !memberStillBound(recordId, bound)) {
        const Binding &next = bound.first();
        written = updateBillingMember(
            orderId, next.memberId, 0, next.memberType, next.userId, next.originStadium);
    }
    if (!written)
        return refused;

    // Comes after the member columns are written, so the refresh runs on records that already
    // carry their new member.
    if (!CostRefresh::refresh(relatedIds))
        return refused;
    return BridgeReply::ok(QStringLiteral("请求成功"));
}

// Member 12 of user 5 with origin 0 gives member_id 12, user_id 5 and zeros in the cloud columns;
// with origin 3 it gives user_member_cloud_id 12, user_cloud_id 5 and zeros in the local ones.
// Zeroing the unused pair keeps a previous member from lingering there.
bool updateBillingMember(qint64 orderId, qint64 memberId, qint64 memberTime, qint64 memberType, qint64 userId,
    qint64 originStadium)
{
    const qint64 recordId = firstRecordOf(orderId);
    if (recordId == 0)
        return true;
    const bool local = originStadium == 0;
    return Write::run(
        QStringLiteral("update billingRecord set member_time = %1,member_type = %2,origin_stadium = %3,"
                       "member_id = %4,user_id = %5,user_cloud_id = %6,user_member_cloud_id = %7 "
                       "where id = %8")
            .arg(memberTime)
            .arg(memberType)
            .arg(originStadium)
            .arg(local ? memberId : 0)
            .arg(local ? userId : 0)
            .arg(local ? 0 : userId)
            .arg(local ? 0 : memberId)
            .arg(recordId),
        Mirror::Update, "PoolTable::updateBillingMember", __LINE__);
}

// The order id arrives as text and is parsed before use. The time is written to the open record
// and its related records alike; only a non-zero time then needs the hook, so clearing with 0
// works without one connected.
bool updateBillingMemberTimes(const QString &orderId, int memberTime, int setMealSecond, QJsonObject &reply)
{
    const char *const function = "PoolTable::updateBillingMemberTimes";
    // Fills the reply and returns false in one go, so each failing step can simply return it.
    const auto refuse = [&reply] {
        reply.insert(QStringLiteral("status"), 400);
        reply.insert(QStringLiteral("message"), QStringLiteral("添加会员卡失败"));
        return false;
    };
    qint64 order = 0;
    if (!JsonRead::integer(orderId, &order))
        return refuse();
    const auto open = firstRow(
        QStringLiteral(
            "select id from billingRecord where type in (0,4,5,7) and order_id = ? order by id limit 1"),
        { order }, function);
    if (!open)
        return refuse();
    const QString ids = Database::relatedBillingIds(open->value(0).toString());
    const QString sql
        = QStringLiteral("update billingRecord set member_time=%1 where id in (%2)").arg(memberTime).arg(ids);
    qDebug() << sql << "sql" << function;
    if (!Write::run(sql, Mirror::Update, function, __LINE__))
        return refuse();
    if (memberTime != 0) {
        if (!memberTimeHook()) {
            qWarning() << function << "会员时长分摊尚未接入" << ids;
            return refuse();
        }
        if (!memberTimeHook()(setMealSecond, ids, memberTime))
            return refuse();
    }
    return true;
}

} // namespace SessionMembers
