#include "app/migrations/MigrationSteps.h"

#include "app/migrations/MigrationSql.h"
#include "app/state/EasyIni.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/FixedTicketKinds.h"
#include "db/SqlQuote.h"
#include "db/SyncQueue.h"

#include <QHash>
#include <QPair>
#include <QSet>

using namespace MigrationSql;

namespace {

// Tables kept out of a whole-database refresh of the mirror.
const char *const kNotMirrored
    = "'sn','billingRecordFlash','billingSectionRecord','assistantUserTimer','stadium','requestForOrder',"
      "'official_qr_code','multipleShopMemberDeduct','online_pay_bind_account','log','"
      "setPoolTableAssitantsNums',"
      "'prizeOrder','prize','festivalList','attendance','activity','message','weekendsAndholidays','"
      "mesRemind',"
      "'rowTables','memberCardCancelCopy','stadiumCloud','wxMessagePush','sql','sqlite_sequence','permission'"
      ","
      "'error','sqlCloud','userCloud','userMemberCloud','userMemberLevelCloud','getVenueUpSql'";

// Sends the tables to the mirror again; with `clearFirst` the mirror's rows of this venue in
// each table go first (the local tables stay as they are). All deletes, then all rows, behind
// whatever was already queued.
Migrations::Outcome refreshMirror(const QString &tablesSql, bool clearFirst)
{
    const auto read = rows(tablesSql);
    if (!read)
        return Migrations::Outcome::Failed;
    // Only tables the cloud keeps a mirror of: a statement on any other would stop the queue.
    QStringList tables;
    for (const QSqlRecord &row : *read) {
        if (SyncQueue::isMirrored(row.value(0).toString()))
            tables << row.value(0).toString();
    }
    if (clearFirst) {
        for (const QString &table : tables) {
            if (!queueDelete(QStringLiteral("delete from ") + table))
                return Migrations::Outcome::Failed;
        }
    }
    for (const QString &table : tables)
        Database::createAll(table);
    return Migrations::Outcome::Done;
}

QString wholeDatabase()
{
    return QStringLiteral("select name from sqlite_master where type = 'table' AND name not in (")
        + QLatin1String(kNotMirrored) + QStringLiteral(") order by name");
}

// The ticket statement of the old form (one column per ticket kind 1 to 10) in rows by kind.
// A day or a figure already in rows is left as it is: run again (a start that stored the rows
// but not its flag), it adds nothing.
bool ticketStatementToRows()
{
    const auto days = rows(QStringLiteral("select * from thirdPartyTicketStatement order by rowid;"));
    const auto dates = rows(QStringLiteral("select id, date from thirdPartyTicketStatementDate order by id;"));
    const auto values = rows(QStringLiteral("select date_id, ticket_id from thirdPartyTicketStatementValue;"));
    if (!days || !dates || !values)
        return false;
    QHash<QString, qint64> dateIds;
    for (const QSqlRecord &date : *dates) {
        if (!dateIds.contains(date.value(1).toString()))
            dateIds.insert(date.value(1).toString(), date.value(0).toLongLong());
    }
    QSet<QPair<qint64, qint64>> figures;
    for (const QSqlRecord &value : *values)
        figures.insert({ value.value(0).toLongLong(), value.value(1).toLongLong() });
    for (const QSqlRecord &day : *days) {
        const QString date = day.value(QStringLiteral("date")).toString();
        std::optional<qint64> dateId;
        if (dateIds.contains(date))
            dateId = dateIds.value(date);
        else
            dateId = insert(QStringLiteral("insert into thirdPartyTicketStatementDate (date) values (")
                    + SqlQuote::text(date) + QStringLiteral(");"),
                QStringLiteral("thirdPartyTicketStatementDate"), __LINE__);
        if (!dateId)
            continue;
        dateIds.insert(date, *dateId);
        for (int kind = 1; kind <= 10; ++kind) {
            const double figure = day.value(QStringLiteral("v") + QString::number(kind)).toDouble();
            if (figure == 0 || figures.contains({ *dateId, kind }))
                continue;
            if (insert(
                    QStringLiteral("insert into thirdPartyTicketStatementValue (date_id,ticket_id,data) values (")
                        + SqlQuote::integer(*dateId) + QLatin1Char(',') + QString::number(kind) + QLatin1Char(',')
                        + SqlQuote::money(figure) + QStringLiteral(");"),
                    QStringLiteral("thirdPartyTicketStatementValue"), __LINE__))
                figures.insert({ *dateId, kind });
        }
    }
    return true;
}

// Empties a rebuilt table, here and in the mirror, and numbers its rows from 1 again.
bool emptyTable(const QString &table)
{
    return remove(QStringLiteral("delete from ") + table + QLatin1Char(';'), __LINE__)
        && local(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ") + SqlQuote::text(table)
                + QLatin1Char(';'),
            __LINE__);
}

// The money members' cards paid towards a bill: what balance cards took, and what the units of
// times, hours and term cards covered (their `value` counts units, not money).
double cardMoney(const QString &billingIds)
{
    const QString part = QStringLiteral(
        "select case when type = 1 then value else deduct_value end as money from %1 where billing_id in (%2)");
    return firstValue(QStringLiteral("select ifnull(sum(money),0) from (") + part.arg(QStringLiteral("memberCardUseRecord"), billingIds)
               + QStringLiteral(" union all ") + part.arg(QStringLiteral("memberCardUseRecordCloud"), billingIds)
               + QStringLiteral(")"))
        .value_or(0)
        .toDouble();
}

// The paid table bills of the rebuilds, one per bill (a record linked to one already taken is
// part of that bill): each with its linked records, handed to `fn`. A failed read fails the step.
template <typename Fn> Migrations::Outcome forEachBill(const QString &where, Fn fn)
{
    const auto read = rows(QStringLiteral("select billingRecord.id, billingRecord.order_id, "
                                          "billingRecord.pay_time, billingRecord.erase_price, orders.job_id "
                                          "from orders join billingRecord on billingRecord.order_id = orders.id "
                                          "where billingRecord.type = 1 and orders.type = 1 and orders.status = 1 and ")
        + where + QStringLiteral(" order by billingRecord.id"));
    if (!read)
        return Migrations::Outcome::Failed;
    QSet<QString> taken;
    for (const QSqlRecord &row : *read) {
        const QString id = SqlQuote::integer(row.value(0).toLongLong());
        if (taken.contains(id))
            continue;
        const QString group = Database::relatedBillingIds(id);
        for (const QString &linked : group.split(QLatin1Char(',')))
            taken.insert(linked.trimmed());
        fn(row, group.isEmpty() ? id : group);
    }
    return Migrations::Outcome::Done;
}

} // namespace

namespace Migrations {

Outcome createIncome(const Start &)
{
    if (!emptyTable(QStringLiteral("income")))
        return Outcome::Failed;
    // Bills whose erase the order did not carry.
    const auto erased = rows(QStringLiteral(
        "SELECT billingRecord.erase_price, billingRecord.order_id from orders join billingRecord on "
        "billingRecord.order_id = orders.id and orders.type = 1 and orders.status = 1 and "
        "billingRecord.erase_price > 0 and orders.erase_price = 0"));
    if (!erased)
        return Outcome::Failed;
    for (const QSqlRecord &row : *erased)
        update(QStringLiteral("update orders set erase_price = ") + SqlQuote::money(row.value(0).toDouble())
                + QStringLiteral(" where id = ") + SqlQuote::integer(row.value(1).toLongLong()),
            __LINE__);
    // Bills paid without money (cards, erase) took none.
    const Outcome noMoney = forEachBill(QStringLiteral("orders.pay_price > 0"),
        [](const QSqlRecord &row, const QString &group) {
            const double money = firstValue(QStringLiteral("select ifnull(sum(money),0) from payRecord where "
                                                           "billing_record_id in (")
                + group + QStringLiteral(") and type = 1"))
                                     .value_or(-1)
                                     .toDouble();
            if (money == 0)
                update(QStringLiteral("update orders set pay_price = 0 where id = ")
                        + SqlQuote::integer(row.value(1).toLongLong()),
                    __LINE__);
        });
    if (noMoney == Outcome::Failed)
        return noMoney;
    // What each paid bill took in money by fee kind: what its cards paid is left out as waived.
    bool stored = true;
    const Outcome built = forEachBill(QStringLiteral("orders.is_free = 0 and orders.pay_price > 0"),
        [&stored](const QSqlRecord &row, const QString &group) {
            const std::optional<CheckoutContext> bill = CheckoutMgr::GetInstance().paidBillFigures(
                row.value(0).toLongLong(), row.value(3).toDouble() + cardMoney(group));
            if (!bill)
                return;
            if (!CheckoutMgr::GetInstance().insertIncomeRow(row.value(1).toInt(), *bill,
                    row.value(2).toString(), row.value(4).toLongLong()))
                stored = false;
        });
    return stored ? built : Outcome::Failed;
}

Outcome createErase(const Start &)
{
    if (!emptyTable(QStringLiteral("erase")))
        return Outcome::Failed;
    bool stored = true;
    const Outcome built = forEachBill(QStringLiteral("orders.erase_price > 0"),
        [&stored](const QSqlRecord &row, const QString &) {
            const std::optional<CheckoutContext> bill
                = CheckoutMgr::GetInstance().paidBillFigures(row.value(0).toLongLong(), row.value(3).toDouble());
            if (bill && !CheckoutMgr::GetInstance().insertEraseRow(row.value(1).toInt(), *bill, row.value(2).toString()))
                stored = false;
        });
    return stored ? built : Outcome::Failed;
}

Outcome newvalue2B(const Start &)
{
    // Statements queued with an encoded plus sign carry a plain one.
    local(QStringLiteral("UPDATE `sql` SET `value` = REPLACE(value, '%2B', '+') where `value` like '%2B%';"),
        __LINE__);
    return Outcome::Done;
}

Outcome stadiumSeting(const Start &)
{
    Database::createAll(QStringLiteral("stadiumSeting"));
    return Outcome::Done;
}

Outcome updateAntiVerifyCoupon(const Start &)
{
    const auto read = rows(QStringLiteral(
        "select "
        "antiVerifyCoupon.id,billingCouponRecord.billing_id,billingCouponRecord.ticket_id,billingRecord."
        "number "
        "as pooltableId from antiVerifyCoupon join billingCouponRecord on billingCouponRecord.id = "
        "antiVerifyCoupon.billingCouponRecordId join billingRecord on billingRecord.id = "
        "billingCouponRecord.billing_id where antiVerifyCoupon.billing_id = 0 or "
        "antiVerifyCoupon.pooltableId = 0 or "
        "antiVerifyCoupon.ticket_id = 0;"));
    if (!read)
        return Outcome::Failed;
    for (const QSqlRecord &row : *read)
        update(QStringLiteral("update antiVerifyCoupon set pooltableId = ")
                + SqlQuote::integer(row.value(3).toLongLong()) + QStringLiteral(",billing_id = ")
                + SqlQuote::integer(row.value(1).toLongLong()) + QStringLiteral(",ticket_id = ")
                + SqlQuote::integer(row.value(2).toLongLong()) + QStringLiteral(" where id = ")
                + SqlQuote::integer(row.value(0).toLongLong()),
            __LINE__);
    return Outcome::Done;
}

Outcome thirdPartyTicket(const Start &start)
{
    if (start.ini->value(QStringLiteral("SURPLUS"), QStringLiteral("thirdPartyTicket")).toInt() != 0)
        return Outcome::NotRun;
    // The fixed platform kinds write the flag once everything here is stored.
    if (!ticketStatementToRows() || !FixedTicketKinds::ensure(*start.ini))
        return Outcome::Failed;
    return Outcome::Done;
}

Outcome newmeituandouyin(const Start &)
{
    for (const auto &kind :
        { std::make_pair(1000, "(1000,'线上美团',1,1)"), std::make_pair(1001, "(1001,'线上抖音',1,2)") }) {
        if (Database::selectExists(
                QStringLiteral("select id from thirdPartyTicket where id = ") + QString::number(kind.first)))
            continue;
        insert(QStringLiteral("insert into thirdPartyTicket(id,name,is_record_cost,type) values")
                + QString::fromUtf8(kind.second),
            QStringLiteral("thirdPartyTicket"), __LINE__);
    }
    return Outcome::Done;
}

Outcome renewSyncSqliteDataNotDeleteOnlineData(const Start &)
{
    return refreshMirror(wholeDatabase(), false);
}

Outcome renewSyncSqliteDataDeleteOnlineData(const Start &)
{
    return refreshMirror(wholeDatabase(), true);
}

Outcome commRenewSyncSqliteDataDeleteOnlineData(const Start &)
{
    return refreshMirror(
        QStringLiteral("select name from sqlite_master where type = 'table' AND name like 'commodity%' "
                       "order by name"),
        true);
}

} // namespace Migrations
