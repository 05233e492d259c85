#include "app/migrations/MigrationSteps.h"

#include "app/migrations/MigrationSql.h"
#include "app/state/globals.h"
#include "billing/statements/ShiftReport.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "services/TextUtilities.h"

#include <cmath>

using namespace MigrationSql;

namespace {

QString id(const QSqlRecord &row, int column = 0)
{
    return SqlQuote::integer(row.value(column).toLongLong());
}

template <typename Fn> Migrations::Outcome forEach(const QString &sql, Fn fn)
{
    const auto read = rows(sql);
    if (!read)
        return Migrations::Outcome::Failed;
    for (const QSqlRecord &row : *read)
        fn(row);
    return Migrations::Outcome::Done;
}

Migrations::Outcome updated(const QString &sql, int line)
{
    update(sql, line);
    return Migrations::Outcome::Done;
}

// The records of `table` (id, charge_id) that `condition` picks point at the newest snapshot of
// their charge setting, 0 when it has none.
bool pointAtNewestSnapshot(
    const QString &table, const QString &condition, const QHash<qint64, double> &newest)
{
    const auto read
        = rows(QStringLiteral("select id, charge_id from ") + table + QStringLiteral(" where ") + condition);
    if (!read)
        return false;
    for (const QSqlRecord &row : *read)
        update(QStringLiteral("update ") + table + QStringLiteral(" set setting_id = ")
                + SqlQuote::integer(static_cast<qint64>(newest.value(row.value(1).toLongLong())))
                + QStringLiteral(" where id = ") + id(row),
            __LINE__);
    return true;
}

// Coupon records of a bill group cost nothing.
void couponsCostNothing(const QString &billingId)
{
    const QString group = Database::relatedBillingIds(billingId);
    if (!group.isEmpty())
        update(QStringLiteral("update billingCouponRecord set realCostOfBill = 0 where billing_id in (")
                + group + QLatin1Char(')'),
            __LINE__);
}

// income.paySite rounded to whole money, down or up.
Migrations::Outcome roundIncomeSite(double (*round)(double))
{
    return forEach(QStringLiteral("select id, paySite from income;"), [round](const QSqlRecord &row) {
        update(QStringLiteral("update income set paySite = ") + general(round(row.value(1).toDouble()))
                + QStringLiteral(" where id = ") + id(row),
            __LINE__);
    });
}

} // namespace

namespace Migrations {

Outcome iniFluctuate(const Start &)
{
    const auto newest
        = sums(QStringLiteral("select id, max(setting_id) from chargeSetting_copy1 group by id"));
    if (!newest
        || !pointAtNewestSnapshot(QStringLiteral("billingRecord"), QStringLiteral("is_pay = 0"), *newest)
        || !pointAtNewestSnapshot(
            QStringLiteral("assistantRecord"), QStringLiteral("payTime = 0 and charge_id > 0"), *newest))
        return Outcome::Failed;
    return Outcome::Done;
}

Outcome jobLoggingPracticalProceeds(const Start &)
{
    // Shifts handed over before the takings were stored take them from their handover report.
    return forEach(
        QStringLiteral("select id from jobLogging where practical_proceeds = 0"), [](const QSqlRecord &row) {
            const QJsonValue takings = ShiftReport::handedOver(row.value(0).toLongLong())
                                           .value(QStringLiteral("practical_proceeds"));
            if (takings.isUndefined())
                return;
            update(QStringLiteral("update jobLogging set practical_proceeds=")
                    + SqlQuote::money(takings.toVariant().toDouble()) + QStringLiteral(" where id = ")
                    + id(row),
                __LINE__);
        });
}

Outcome renewDeobligation(const Start &)
{
    return forEach(
        QStringLiteral(
            "SELECT memberCardRefillRecord.id from memberCardRefillRecord join orders on orders.id "
            "= memberCardRefillRecord.order_id where memberCardRefillRecord.top_up <= 0 and "
            "memberCardRefillRecord.give <= 0 and memberCardRefillRecord.type = 1 and "
            "orders.type = 4"),
        [](const QSqlRecord &row) {
            update(
                QStringLiteral("update memberCardRefillRecord set type = 2 where id = ") + id(row), __LINE__);
        });
}

Outcome memberReturnIsReturn(const Start &)
{
    return updated(
        QStringLiteral("update memberReturn set is_return = 1 where price > 0 and is_return = 0"), __LINE__);
}

Outcome unsettledAccountListDefault(const Start &start)
{
    // The list is switched on for a venue coming from a release before it. A file this release
    // (or a later one) has started already holds the venue's own choice: run again because its
    // flag was lost, the step keeps it.
    if (start.venueVersion >= g_nAppVersion)
        return Outcome::Done;
    return updated(QStringLiteral("update stadiumSeting set unsettledAccountList = 1"), __LINE__);
}

Outcome memberCardType6(const Start &)
{
    // A database that has the discount card type already keeps it as it is.
    if (!Database::selectExists(QStringLiteral("select id from memberCardType where id = 6")))
        insert(QStringLiteral("insert into memberCardType (id, name) values(6,'折扣卡')"),
            QStringLiteral("memberCardType"), __LINE__);
    return Outcome::Done;
}

Outcome incomeFloor(const Start &)
{
    return roundIncomeSite(std::floor);
}

Outcome incomeCeil(const Start &)
{
    return roundIncomeSite(std::ceil);
}

Outcome eraseMaxLimit(const Start &)
{
    // The accounts written before each had a limit of its own take the venue's (run only in the
    // start whose schema step added the column: afterwards the limits are the venue's, 0 included).
    const auto limit = firstValue(QStringLiteral("select eraseMaxLimit from stadium where id != 0;"));
    if (!limit)
        return Outcome::Failed;
    return updated(
        QStringLiteral("update admin set eraseMaxLimit = ") + general(limit->toDouble()), __LINE__);
}

Outcome spuerSingleAssistantPrice(const Start &)
{
    return forEach(
        QStringLiteral("select id, assistant_money, number, stadium_assistant_price from assistantRecord "
                       "where number > 0"),
        [](const QSqlRecord &row) {
            const double single = row.value(1).toDouble() / row.value(2).toDouble() - row.value(3).toDouble();
            update(QStringLiteral("update assistantRecord set single_assistant_price = ") + general(single)
                    + QStringLiteral(" where id = ") + id(row),
                __LINE__);
        });
}

Outcome memberCard_minRechargeAmount_maxGiveAmount(const Start &)
{
    return forEach(QStringLiteral("select id, `key`, `value` from memberCard where minRechargeAmount = 0 and "
                                  "maxGiveAmount = 0"),
        [](const QSqlRecord &row) {
            update(QStringLiteral("update memberCard set minRechargeAmount = ")
                    + general(row.value(1).toDouble()) + QStringLiteral(",maxGiveAmount = ")
                    + general(row.value(2).toDouble()) + QStringLiteral(" where id = ") + id(row),
                __LINE__);
        });
}

Outcome billingCouponRecordRealCostOfBill(const Start &)
{
    // Free paid table orders, each through its first bill.
    const Outcome free
        = forEach(QStringLiteral("select (select min(id) from billingRecord where order_id = orders.id) "
                                 "from orders where type = 1 and status = 1 and is_free = 1;"),
            [](const QSqlRecord &row) {
                if (!row.value(0).isNull())
                    couponsCostNothing(id(row));
            });
    if (free == Outcome::Failed)
        return free;
    return forEach(QStringLiteral("select billing_id from billingEntireDiscountRecord where discount = 0;"),
        [](const QSqlRecord &row) { couponsCostNothing(id(row)); });
}

Outcome commodity_pinyin(const Start &)
{
    return forEach(QStringLiteral("SELECT id, name from commodity"), [](const QSqlRecord &row) {
        local(QStringLiteral("UPDATE commodity SET name_pinyin = ")
                + SqlQuote::text(toPinyinInitials(row.value(1).toString())) + QStringLiteral(" WHERE id = ")
                + id(row),
            __LINE__);
    });
}

Outcome initializeWorker(const Start &)
{
    return forEach(QStringLiteral("SELECT id, account, name from admin"), [](const QSqlRecord &row) {
        const QString account = SqlQuote::text(row.value(1).toString());
        if (Database::selectExists(QStringLiteral("select id from worker where tel = ") + account))
            return;
        insert(QStringLiteral("insert into worker(name,tel,is_admin) values(")
                + SqlQuote::text(row.value(2).toString()) + QStringLiteral(", ") + account
                + QStringLiteral(", ") + id(row) + QLatin1Char(')'),
            QStringLiteral("worker"), __LINE__);
    });
}

Outcome freeAssistantRecord(const Start &)
{
    return forEach(
        QStringLiteral("SELECT orders.pay_time, (select min(id) from billingRecord where order_id = "
                       "orders.id) from orders where type = 1 and is_free = 1"),
        [](const QSqlRecord &row) {
            if (row.value(1).isNull())
                return;
            const QString group = Database::relatedBillingIds(id(row, 1));
            if (group.isEmpty())
                return;
            const QString payTime = row.value(0).toString();
            update(QStringLiteral("update assistantRecord set status = 1,pay_time = ")
                    + SqlQuote::text(payTime) + QStringLiteral(",payTime = ")
                    + SqlQuote::integer(seconds(payTime))
                    + QStringLiteral(",stadium_price = 0 where status = 2 and billing_record_id in (") + group
                    + QStringLiteral(");"),
                __LINE__);
        });
}

Outcome ReCalculateCouponConditions(const Start &)
{
    return Database::ReCalculateCouponCondition() ? Outcome::Done : Outcome::Failed;
}

Outcome ReCalculateCostCommoditys(const Start &)
{
    return Database::ReCalculateOriginBuyFee() ? Outcome::Done : Outcome::Failed;
}

Outcome updateUserMemberName(const Start &)
{
    return forEach(QStringLiteral("select id, name from memberCard"), [](const QSqlRecord &row) {
        update(QStringLiteral("update userMember set name = ") + SqlQuote::text(row.value(1).toString())
                + QStringLiteral(" where card_id = ") + id(row),
            __LINE__);
    });
}

// A balance card's use on a table bill was stored with the column's default status 0, where every
// reader of a table bill's card use looks for 1: the bill details, the journal and the payment
// statements left the card's part out. Every other writer names its status; uses of our cards at
// other venues keep the one they came with.
Outcome cardUseOfTableBills(const Start &)
{
    return update(QStringLiteral("update memberCardUseRecord set status = 1 where status = 0 and is_our = 1 and type = 1"),
               __LINE__)
        ? Outcome::Done
        : Outcome::Failed;
}

Outcome assistantUserWorkerGroup(const Start &)
{
    const auto workers = sums(QStringLiteral("select id, worker_id from assistantGroup where worker_id > 0"));
    if (!workers)
        return Outcome::Failed;
    return forEach(
        QStringLiteral("select id, group_id from assistantUser where group_id > 0 and worker_id = 0"),
        [&workers](const QSqlRecord &row) {
            const qint64 group = row.value(1).toLongLong();
            if (!workers->contains(group))
                return;
            update(QStringLiteral("update assistantUser set worker_id = ")
                    + SqlQuote::integer(static_cast<qint64>(workers->value(group)))
                    + QStringLiteral(" where id = ") + id(row),
                __LINE__);
        });
}

} // namespace Migrations
