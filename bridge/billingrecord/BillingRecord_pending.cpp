/*
 * Lists, shows, settles, merges and unmerges bills through PendingOrders, with Billing::newEnd()
 * doing the checkout. The three changing calls validate the request first, then work inside a
 * block-scoped transaction that is committed only on status 200. Merging and unmerging reprice the
 * affected group after that block has closed.
 */
#include "bridge/billingrecord/BillingRecord.h"

#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/orders/PendingOrders.h"
#include "billing/rights/MoneyRights.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>

#include <limits>

namespace {

int statusOf(const QJsonObject &reply)
{
    // A reply without a numeric "status" reads as 0, so the callers' test against 200 treats it as
    // a failure and rolls back.
    return reply.value(QStringLiteral("status")).toInt();
}

QString stamp()
{
    return SystemClock::now().toString(TimeText::kLogStamp);
}

// A whole number the checkout takes as an int, `fallback` when there is none. One outside the
// int range is refused rather than cut to another number (4294967297 would read as 1).
bool intField(const QJsonObject &value, const char *key, int fallback, int *out)
{
    const qint64 read = JsonRead::integerOr(value.value(QLatin1String(key)), fallback);
    // Both int limits are accepted. On refusal *out is left untouched, so callers must return
    // instead of going on with it.
    if (read < std::numeric_limits<int>::min() || read > std::numeric_limits<int>::max())
        return false;
    *out = static_cast<int>(read);
    return true;
}

} // namespace

QJsonObject BillingRecord::pendingOrder(QJsonObject value)
{
    PendingOrders::ListRequest request;
    const qint64 type = JsonRead::integerOr(value.value(QStringLiteral("type")), 0);
    // A missing type falls back to 0 and lists Pending, 2 lists Aa, and any other number, such as
    // 1 or 3, lists MergeTargets.
    request.kind = type == 0 ? PendingOrders::ListKind::Pending
        : type == 2          ? PendingOrders::ListKind::Aa
                             : PendingOrders::ListKind::MergeTargets;
    if (request.kind == PendingOrders::ListKind::MergeTargets)
        request.exclude = JsonRead::integerOr(value.value(QStringLiteral("id")), 0);
    // Paging is switched on by the key being present. A "page" that is no object becomes an empty
    // one, which gives page 0 with a limit of 1000000.
    if (value.contains(QStringLiteral("page"))) {
        const QJsonObject page = value.value(QStringLiteral("page")).toObject();
        request.paged = true;
        request.page = JsonRead::integerOr(page.value(QStringLiteral("page")), 0);
        request.limit = JsonRead::integerOr(page.value(QStringLiteral("limit")), 1000000);
    }
    return PendingOrders::list(request);
}

QJsonObject BillingRecord::pendingOrderShow(QJsonObject value)
{
    qDebug() << value << "BillingRecord::pendingOrderShow";
    return PendingOrders::show(JsonRead::integerOr(value.value(QStringLiteral("id")), 0));
}

QJsonObject BillingRecord::pendingOrderPay(QJsonObject value)
{
    // Settles one bill, or the AA parts named in "aaId". Rights and request fields are checked
    // before the transaction opens, so a bad request changes nothing; the lookup, the checkout and
    // the freeing of the table then share one transaction.
    const char *const function = "BillingRecord::pendingOrderPay";
    qDebug() << "接口开始" << function << stamp();
    const QJsonObject badRequest = BridgeReply::fail(QStringLiteral("参数错误，请刷新后重新结账"));
    if (const auto refusal = MoneyRights::checkSettlement(MoneyRights::fromRequest(value)))
        return *refusal;
    int isFree = 0;
    int id = 0;
    int entireId = 0;
    int alreadyDeducted = 0;
    if (!intField(value, "is_free", 0, &isFree) || !intField(value, "id", 0, &id)
        || !intField(value, "cloudMemberAlreadySubBalance", 0, &alreadyDeducted))
        return badRequest;
    // A free bill drops these fields before they are read, so the defaults below apply: empty
    // coupon and pay, erase 0, entire id 0, discount 1.0. The rights check above has already seen
    // the full request.
    if (isFree == 1)
        for (const char *key : { "coupon", "pay", "erase_price", "entire_id", "entire_discount" })
            value.remove(QLatin1String(key));
    const QJsonObject coupon = value.value(QStringLiteral("coupon")).toObject();
    const double entireDiscount = JsonRead::moneyOr(value.value(QStringLiteral("entire_discount")), 1.0);
    const QJsonObject pay = value.value(QStringLiteral("pay")).toObject();
    // Read only after the removal above, so a free bill is not refused over an out-of-range
    // "entire_id".
    if (!intField(value, "entire_id", 0, &entireId))
        return badRequest;
    // The erase is an amount like any other: refused, never read as none, when it is no amount.
    const QJsonValue eraseValue = value.value(QStringLiteral("erase_price"));
    // Stays 0 when the field is missing or null.
    double erase = 0;
    if (!eraseValue.isUndefined() && !eraseValue.isNull() && !JsonRead::amount(eraseValue, &erase))
        return badRequest;
    // One AA part paid alone: its ids enter the lookup only as whole numbers.
    QList<qint64> aaIds;
    // The key's presence decides. The number 12 is refused because only text is parsed, and a text
    // that yields no ids is refused too; without the key, aaIds stays empty.
    if (value.contains(QStringLiteral("aaId"))) {
        const QJsonValue aa = value.value(QStringLiteral("aaId"));
        if (!aa.isString() || !IdList::parse(aa.toString(), &aaIds) || aaIds.isEmpty())
            return BridgeReply::fail(QStringLiteral("aa单独结账绑定会员传参错误！"));
    }

    QJsonObject reply;
    {
        TransactionScope tx(function);
        if (!tx.isActive())
            return BridgeReply::fail(QStringLiteral("结账异常: 数据保存失败"));
        // Only a parked or ended bill with nothing of it still at a table is settled here.
        const qint64 record = PendingOrders::recordToPay(id, aaIds);
        // newEnd() takes the record as an int, so the upper bound guards the cast below. Zero or
        // less means there is no bill to settle, answered with status 404.
        if (record <= 0 || record > std::numeric_limits<int>::max()) {
            tx.rollback();
            QJsonObject notFound = BridgeReply::fail(QStringLiteral("未找到计费记录"));
            notFound.insert(QStringLiteral("status"), 404);
            qDebug() << "接口结束" << function << stamp();
            return notFound;
        }
        // Looked up before the checkout runs; a result above 0 is the table to free once the
        // payment has succeeded.
        const qint64 endedAt = PendingOrders::tableOfEndedBill(record);
        const QString now = SystemClock::now().toString(TimeText::kDateTime);
        reply = Bill::Billing().newEnd(now, static_cast<int>(record), g_strOperatorName, pay, 0, erase,
            coupon, entireId, entireDiscount, JsonRead::textOr(value.value(QStringLiteral("message"))), 0, 1,
            QString(), isFree, alreadyDeducted);
        // The checkout undoes its own part when it refuses; only a settled bill is kept.
        if (statusOf(reply) != 200) {
            tx.rollback();
            qDebug() << "接口结束" << function << stamp();
            return reply;
        }
        // With endedAt at 0 the freeing is skipped and only the commit counts. When freeing the
        // table fails, commit() is not reached, so a payment is not stored without its table being
        // freed.
        if ((endedAt > 0 && !PendingOrders::freeTableAfterPayment(endedAt)) || !tx.commit())
            return BridgeReply::fail(QStringLiteral("结账异常: 数据保存失败"));
    }
    qDebug() << "接口结束" << function << stamp();
    return reply;
}

QJsonObject BillingRecord::pendingOrderMeger(QJsonObject value)
{
    const char *const function = "BillingRecord::pendingOrderMeger";
    qDebug() << "接口开始" << function << stamp();
    PendingOrders::Merge m;
    // Both ids are required and have no fallback, unlike the fields read through intField().
    if (!JsonRead::integer(value.value(QStringLiteral("before")), &m.before)
        || !JsonRead::integer(value.value(QStringLiteral("after")), &m.after))
        return BridgeReply::fail(QStringLiteral("并台错误"));
    QJsonObject reply;
    {
        TransactionScope tx(function);
        if (!tx.isActive())
            return BridgeReply::fail(QStringLiteral("并台错误"));
        reply = PendingOrders::merge(m);
        // A refusal or a failed step leaves both bills as they were.
        if (statusOf(reply) != 200) {
            tx.rollback();
            return reply;
        }
        if (!tx.commit())
            return BridgeReply::fail(QStringLiteral("并台错误"));
    }
    // Nothing in this method sets movedGroup, so it holds what merge() left in m. Repricing waits
    // for the commit and the end of the scope; its outcome does not alter the reply.
    PendingOrders::reprice(m.movedGroup, function);
    qDebug() << "接口结束" << function << stamp();
    return reply;
}

QJsonObject BillingRecord::offOrderMeger(QJsonObject value)
{
    const char *const function = "BillingRecord::offOrderMeger";
    PendingOrders::Unmerge u;
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &u.id))
        return BridgeReply::fail(QStringLiteral("台费记录错误，请刷新后重试"));
    QJsonObject reply;
    {
        TransactionScope tx(function);
        if (!tx.isActive())
            return BridgeReply::fail(QStringLiteral("取消并台失败"));
        reply = PendingOrders::unmerge(u);
        // A refused unmerge returns here and so skips the repricing below.
        if (statusOf(reply) != 200) {
            tx.rollback();
            return reply;
        }
        if (!tx.commit())
            return BridgeReply::fail(QStringLiteral("取消并台失败"));
    }
    // As with a merge, the group is taken from the struct handed to unmerge() and repriced only
    // after the commit.
    PendingOrders::reprice(u.repriceGroup, function);
    return reply;
}
