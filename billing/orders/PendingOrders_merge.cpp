/*
 * Joins a parked bill to another open bill, takes it out again, and re-prices the records touched.
 * The link is `merge_id` together with type 3, and Database::relatedBillingIds turns it into the
 * comma list of ids that most statements here work on, so what a group holds depends on whether it
 * is read before or after the link is written. Merge and unmerge make their checks, then write
 * step by step, and a failure halfway returns at once and leaves the earlier steps to the caller's
 * rollback. The group text they leave in their argument is meant for reprice, which opens a
 * transaction of its own and so has to follow the caller's commit.
 */
#include "billing/orders/PendingOrders.h"

#include "billing/pass/Billing.h"
#include "billing/commodity/CommodityPrices.h"
#include "billing/session/CostRefresh.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/billingRecord.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"

#include <QDebug>
#include <QSqlRecord>
#include <QVariant>

namespace {

const char *const kMerge = "BillingRecord::pendingOrderMeger";
const char *const kUnmerge = "BillingRecord::offOrderMeger";

// A NULL column reads as 0, so the `!= 0` tests below treat NULL and 0 alike. A name that the row
// does not have also reads as 0, without an error.
qint64 column(const QSqlRecord &row, const char *name)
{
    return row.value(QLatin1String(name)).toLongLong();
}

// The group is pasted into the statement because a list of ids cannot be bound to one place. An
// empty group holds no part and is answered before the query, which would otherwise read `in ()`.
bool holdsAaPart(const QString &group, const char *function)
{
    return !group.isEmpty()
        && firstRow(QStringLiteral("select id from billingRecord where type = 6 and id in (") + group
                + QStringLiteral(");"),
            {}, function)
               .has_value();
}

// The member binding of `target` as the SET part of an update.
QString memberColumns(const QSqlRecord &target)
{
    // These six columns are also the ones merge requires to be 0 on the joining record and unmerge
    // sets back to 0. A column added here has to be added in both places, or the undo would leave
    // part of the target's member behind.
    return QStringLiteral("user_id = ") + SqlQuote::integer(column(target, "user_id"))
        + QStringLiteral(",member_id = ") + SqlQuote::integer(column(target, "member_id"))
        + QStringLiteral(",member_type = ") + SqlQuote::integer(column(target, "member_type"))
        + QStringLiteral(",user_cloud_id = ") + SqlQuote::integer(column(target, "user_cloud_id"))
        + QStringLiteral(",user_member_cloud_id=") + SqlQuote::integer(column(target, "user_member_cloud_id"))
        + QStringLiteral(",origin_stadium=") + SqlQuote::integer(column(target, "origin_stadium"));
}

} // namespace

QJsonObject PendingOrders::merge(Merge &m)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("并台错误"));
    // A record never joins itself.
    if (m.before == m.after)
        return failed;
    // Only an unpaid parked bill joins, and only an unpaid bill still open takes it: a paid
    // one would be billed again, or would swallow the parked bill for good.
    const auto source
        = firstRow(QStringLiteral("select * from billingRecord where id = ? and type = 5 and is_pay = 0"),
            { m.before }, kMerge);
    if (!source)
        return failed;
    const qint64 sourceOrder = column(*source, "order_id");
    const QString sourceNumber = source->value(QStringLiteral("poolNumber")).toString();
    // Either column alone marks a member. The loop over the member columns further down would
    // refuse such a record too, but only with the general reply; this check names the table.
    if (column(*source, "member_id") != 0 || column(*source, "user_member_cloud_id") != 0)
        return BridgeReply::fail(
            QStringLiteral("当前") + sourceNumber + QStringLiteral("号球桌为会员用户，不允许并台！"));
    if (column(*source, "set_meal_in_out") != 0)
        return BridgeReply::fail(
            QStringLiteral("当前") + sourceNumber + QStringLiteral("号球桌为套餐，不允许并台！"));

    // Type 3 is not accepted, so a record that is itself merged cannot be a target and the link
    // goes to the bill it belongs to.
    const auto target = firstRow(
        QStringLiteral("select * from billingRecord where id = ? and type in (0,4,5,7) and is_pay = 0"),
        { m.after }, kMerge);
    if (!target)
        return failed;
    if (column(*target, "set_meal_in_out") != 0)
        return BridgeReply::fail(QStringLiteral("当前")
            + target->value(QStringLiteral("poolNumber")).toString()
            + QStringLiteral("号球桌为套餐，不允许并台！"));
    if (column(*target, "member_type") == 4)
        return BridgeReply::fail(QStringLiteral("期限卡不允许并台账单"));

    // Both groups are read before the link is written, because `beforeGroup` must hold only what
    // came with the joining record. If 9 has already joined 12, the group of 9 holds 12, and
    // merging 12 into 9 is refused below; otherwise each would point at the other.
    const QString beforeGroup = Database::relatedBillingIds(QString::number(m.before));
    const QString afterGroup = Database::relatedBillingIds(QString::number(m.after));
    if (holdsAaPart(beforeGroup, kMerge) || holdsAaPart(afterGroup, kMerge))
        return BridgeReply::fail(QStringLiteral("AA不允许并单"));
    // Already one bill: a link back would close a loop.
    if (IdList::read(afterGroup).contains(m.before))
        return failed;
    // The undo clears the member columns: a parked bill with a user of its own would lose it.
    for (const char *name :
        { "user_id", "member_id", "member_type", "user_cloud_id", "user_member_cloud_id", "origin_stadium" })
        if (column(*source, name) != 0)
            return failed;

    // Type 3 also keeps the record from being merged twice, since the source query accepts type 5
    // only. The member columns are copied even when the target has no member; they then write 0
    // over 0.
    if (!Write::run(QStringLiteral("update billingRecord set type = 3,merge_id = ")
                + SqlQuote::integer(m.after) + QStringLiteral(", ") + memberColumns(*target)
                + QStringLiteral(" where id =") + SqlQuote::integer(m.before),
            Mirror::Update, kMerge, __LINE__))
        return failed;
    if (!Bill::Billing().mergeBegin(QString::number(m.after), QString::number(m.before)))
        return failed;
    // Status 0 is what marks an order as parked, so the order has to leave it while its record is
    // part of another bill. Unmerge sets it to 0 again.
    if (!Write::run(QStringLiteral("update orders set status = 6,update_time=")
                + SqlQuote::text(Database::currentDateTimeText()) + QStringLiteral(" where id = ")
                + SqlQuote::integer(sourceOrder),
            Mirror::Update, kMerge, __LINE__))
        return failed;

    // Without a member on the target nothing changes for the purchases: the joining record had
    // none either.
    const bool member = column(*target, "member_id") != 0 || column(*target, "user_member_cloud_id") != 0;
    if (member) {
        QJsonObject reprice { { QStringLiteral("id"), QString::number(m.after) } };
        // Each key is sent only when the target has that binding. A target known by
        // `user_member_cloud_id` alone is re-priced without the "member" key.
        if (column(*target, "interior_id") != 0)
            reprice.insert(QStringLiteral("interior"), 1);
        if (column(*target, "member_id") != 0)
            reprice.insert(QStringLiteral("member"), 1);
        // Every record that came with the merged one takes the target's member too.
        if (!CommodityPrices::reprice(reprice)
            || (!beforeGroup.isEmpty()
                && !Write::run(QStringLiteral("update billingRecord set ") + memberColumns(*target)
                        + QStringLiteral(" where id in (") + beforeGroup + QStringLiteral(");"),
                    Mirror::Update, kMerge, __LINE__)))
            return failed;
    }
    // Set only on success, from the group as it was before the link.
    m.movedGroup = beforeGroup;
    return BridgeReply::ok(QStringLiteral("并台成功"));
}

QJsonObject PendingOrders::unmerge(Unmerge &u)
{
    const QJsonObject wrongRecord = BridgeReply::fail(QStringLiteral("台费记录错误，请刷新后重试"));
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("取消并台失败"));
    const auto row = tables::billingRecord::unpaidCombined(u.id, kUnmerge);
    if (!row)
        return wrongRecord;
    // Once the bill it joined is paid, the merged record was paid with it: parking it again
    // would bill it twice.
    if (!firstRow(QStringLiteral("select id from billingRecord where id = ? and is_pay = 0 and type != 1"),
            { column(*row, "merge_id") }, kUnmerge))
        return wrongRecord;
    // `row` still holds the values read before the writes, so the member, the staff binding and
    // the joined bill can be taken from it after the columns are cleared.
    const bool member = column(*row, "member_id") != 0 || column(*row, "user_member_cloud_id") != 0;
    const QString record = SqlQuote::integer(u.id);
    // The link must go before the group is read. With `merge_id` still set, the group would take
    // in the joined bill, and the update below would strip that bill of its member.
    if (!Write::run(QStringLiteral("update billingRecord set type = 5,merge_id = 0 where id = ") + record,
            Mirror::Update, kUnmerge, __LINE__))
        return failed;

    // The record and those still linked to it, no longer the bill it had joined.
    const QString group = Database::relatedBillingIds(QString::number(u.id));
    // An empty list would give `in ()` below, so it counts as a failure and the unlinking is
    // rolled back with it.
    if (group.isEmpty())
        return failed;
    // The whole group is cleared, not just this record, because merge gave the target's member to
    // every record that came along.
    if (!Write::run(QStringLiteral(
                        "update billingRecord set user_id=0,member_id=0,member_type=0,user_member_cloud_id=0,"
                        "origin_stadium=0,user_cloud_id=0 where id in (")
                + group + QStringLiteral(");"),
            Mirror::Update, kUnmerge, __LINE__))
        return failed;
    if (member) {
        // The purchases go back to the prices of a bill without a member: staff prices when the
        // bill has a staff binding of its own.
        QJsonObject reprice { { QStringLiteral("id"), QString::number(u.id) } };
        if (column(*row, "interior_id") != 0)
            reprice.insert(QStringLiteral("interior"), 1);
        if (!CommodityPrices::reprice(reprice))
            return failed;
        // Stays as the caller set it when there was no member; an empty text makes reprice return
        // at once.
        u.repriceGroup = group;
    }
    // The order ids are selected under the name `id`, then read into numbers before they go into
    // the update.
    const QList<qint64> orders = IdList::read(
        Database::selectListId(QStringLiteral("select order_id as id from billingRecord where id in (")
            + group + QStringLiteral(");")));
    if (!orders.isEmpty()
        && !Write::run(QStringLiteral("update orders set status = 0,update_time = ")
                + SqlQuote::text(Database::currentDateTimeText()) + QStringLiteral(" where id in (")
                + IdList::join(orders) + QStringLiteral(");"),
            Mirror::Update, kUnmerge, __LINE__))
        return failed;
    return BridgeReply::ok(QStringLiteral("取消并台成功"));
}

// There is no result to check: a failure is only logged, and the merge or undo committed before it
// stands.
void PendingOrders::reprice(const QString &ids, const char *function)
{
    if (ids.isEmpty())
        return;
    TransactionScope tx(function);
    // The transaction is tested first, so the refresh never runs outside one.
    if (!tx.isActive() || !CostRefresh::refresh(ids)) {
        qWarning() << function << "re-pricing not stored" << ids;
        return;
    }
    if (!tx.commit())
        qWarning() << function << "re-pricing not stored" << ids;
}
