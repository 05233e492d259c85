#include "app/migrations/MigrationSteps.h"

#include "app/migrations/MigrationSql.h"
#include "app/state/globals.h"
#include "billing/assistants/AssistantRecords.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/payRecord.h"

#include <QRegularExpression>

using namespace MigrationSql;

namespace {

QString id(const QSqlRecord &row, int column = 0)
{
    return SqlQuote::integer(row.value(column).toLongLong());
}

// pay_time = '…',payTime = seconds of it
QString payTimes(const QString &payTime)
{
    return QStringLiteral("pay_time = ") + SqlQuote::text(payTime) + QStringLiteral(",payTime = ")
        + SqlQuote::integer(seconds(payTime));
}

// The rows of a read, each handed to `fn`; a failed read fails the step.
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

} // namespace

namespace Migrations {

Outcome assistantRecord(const Start &)
{
    // Ended assistants take the pay time of their bill's order; one not paid yet has none to give.
    return forEach(
        QStringLiteral("SELECT assistantRecord.id,orders.pay_time from assistantRecord join billingRecord on "
                       "billingRecord.id = assistantRecord.billing_record_id join orders on orders.id = "
                       "billingRecord.order_id where assistantRecord.status = 1 and "
                       "assistantRecord.billing_record_id > 0 and orders.pay_time > '';"),
        [](const QSqlRecord &row) {
            update(QStringLiteral("update assistantRecord set ") + payTimes(row.value(1).toString())
                    + QStringLiteral(" where id = ") + id(row),
                __LINE__);
        });
}

Outcome assistantRecord24121(const Start &)
{
    // Assistants still serving, paused or ended unpaid on a paid bill are finished and paid with it.
    // Those of a bill still open are serving: they stay as they are.
    return forEach(
        QStringLiteral("SELECT assistantRecord.id,orders.pay_time from assistantRecord join billingRecord on "
                       "billingRecord.id = assistantRecord.billing_record_id join orders on orders.id = "
                       "billingRecord.order_id where assistantRecord.status in (0,2,3) and "
                       "assistantRecord.billing_record_id > 0 and assistantRecord.number = 0 and "
                       "billingRecord.is_pay = 1;"),
        [](const QSqlRecord &row) {
            {
                // A record the finish refuses stays as it was; it is marked paid all the same.
                TransactionScope finishing(kFunction, TransactionScope::Savepoint);
                if (AssistantRecords::finish(
                        { { QStringLiteral("assistant_id"), row.value(0).toLongLong() } })
                        .succeeded())
                    finishing.commit();
                else
                    finishing.rollback();
            }
            update(QStringLiteral("update assistantRecord set ") + payTimes(row.value(1).toString())
                    + QStringLiteral(",status=1 where id = ") + id(row),
                __LINE__);
        });
}

Outcome lease250324(const Start &)
{
    return forEach(
        QStringLiteral("SELECT assistantRecord.id,billingRecord.pay_time,orders.is_free from assistantRecord "
                       "join billingRecord on billingRecord.id = assistantRecord.billing_record_id join "
                       "orders on orders.id = billingRecord.order_id where assistantRecord.type = 1 and "
                       "billingRecord.is_pay = 1;"),
        [](const QSqlRecord &row) {
            update(QStringLiteral("update assistantRecord set status = 1,")
                    + payTimes(row.value(1).toString())
                    + (row.value(2).toInt() != 0 ? QStringLiteral(",stadium_price = 0") : QString())
                    + QStringLiteral(" where id = ") + id(row),
                __LINE__);
        });
}

Outcome orders_is_discount_20240319(const Start &)
{
    const auto read
        = rows(QStringLiteral("select orders.id from billingEntireDiscountRecord join billingRecord on "
                              "billingRecord.id = billingEntireDiscountRecord.billing_id join orders on "
                              "orders.id = billingRecord.order_id;"));
    if (!read)
        return Outcome::Failed;
    QList<qint64> ids;
    for (const QSqlRecord &row : *read)
        ids << row.value(0).toLongLong();
    if (!ids.isEmpty())
        update(QStringLiteral("update orders set is_discount = 1 where id in (") + SqlQuote::integers(ids)
                + QLatin1Char(')'),
            __LINE__);
    return Outcome::Done;
}

Outcome billingRecordEnd_20240323(const Start &)
{
    return updated(
        QStringLiteral("update billingRecord set `end` = timer where type != 0 and type in (0,1,2,3) and "
                       "(`end` = '' or `end` is NULL);"),
        __LINE__);
}

Outcome billingRecordIsPay(const Start &)
{
    // Without the checked-out records marked, the linked ones have nothing to follow.
    if (!update(
            QStringLiteral("update billingRecord set is_pay = 1 where type = 1 and is_pay = 0"), __LINE__))
        return Outcome::Done;
    // Transferred, merged and split records are paid when a record of their bill is checked out.
    return forEach(QStringLiteral("select id from billingRecord where type in (2,3,6) and is_pay = 0;"),
        [](const QSqlRecord &row) {
            const QString group = Database::relatedBillingIds(id(row));
            if (group.isEmpty()
                || !Database::selectExists(QStringLiteral("select id from billingRecord where id in (")
                    + group + QStringLiteral(") and type = 1;")))
                return;
            update(QStringLiteral("update billingRecord set is_pay = 1 where id =") + id(row), __LINE__);
        });
}

Outcome billingRecordPayTime(const Start &)
{
    // Paid table orders: the first checked-out record without a pay time takes the order's.
    const Outcome first = forEach(
        QStringLiteral(
            "select orders.id, orders.pay_time, (select min(b.id) from billingRecord b where (b.pay_time is "
            "null or b.pay_time = '') and b.type = 1 and b.order_id = orders.id) from orders where "
            "orders.type = 1 and orders.status = 1;"),
        [](const QSqlRecord &row) {
            if (row.value(2).isNull())
                return;
            update(QStringLiteral("update billingRecord set pay_time = ")
                    + SqlQuote::text(row.value(1).toString()) + QStringLiteral(",is_pay = 1 where id = ")
                    + id(row, 2) + QLatin1Char(';'),
                __LINE__);
        });
    if (first == Outcome::Failed)
        return first;
    // Unpaid records without a pay time take the pay time of a record of their bill that has one;
    // an empty time is no pay time.
    return forEach(
        QStringLiteral(
            "select id from billingRecord where (pay_time is null or pay_time = '') and is_pay = 0"),
        [](const QSqlRecord &row) {
            const QString group = Database::relatedBillingIds(id(row));
            if (group.isEmpty())
                return;
            const auto paid = firstValue(QStringLiteral("select pay_time from billingRecord where id in (")
                + group + QStringLiteral(") and pay_time is not null and pay_time != '' order by id"));
            if (!paid)
                return;
            update(QStringLiteral("update billingRecord set ") + payTimes(paid->toString())
                    + QStringLiteral(",is_pay = 1 where id in (") + group + QStringLiteral(");"),
                __LINE__);
        });
}

Outcome payRecordUserId(const Start &)
{
    const auto setMember = [](const QSqlRecord &row) {
        update(QStringLiteral("update payRecord set user_id = ") + id(row, 1) + QStringLiteral(" where id = ")
                + id(row),
            __LINE__);
    };
    if (forEach(
            QStringLiteral("select payRecord.id,orders.user_id from payRecord join orders on "
                           "payRecord.billing_record_id = orders.id and orders.type = payRecord.type where "
                           "payRecord.type in (2,3,4,5,6) and orders.user_id > 0 and payRecord.user_id = 0;"),
            setMember)
        == Outcome::Failed)
        return Outcome::Failed;
    return forEach(
        QStringLiteral("select payRecord.id,billingRecord.user_id from payRecord join billingRecord on "
                       "billingRecord.id = payRecord.billing_record_id and payRecord.type = 1 and "
                       "billingRecord.user_id > 0 and payRecord.user_id = 0;"),
        setMember);
}

Outcome errorSql(const Start &)
{
    // Only what this program itself wrote into the error table is replayed: one INSERT or UPDATE
    // on a table of the local schema, mirrored as a change of that table. Anything else found
    // there (several statements, other tables, text from outside) stays where it is.
    static const QRegularExpression head(
        QStringLiteral("^\\s*(update|insert\\s+into)\\s+[`\"]?([A-Za-z_][A-Za-z0-9_]*)[`\"]?[\\s(]"),
        QRegularExpression::CaseInsensitiveOption);
    return forEach(
        QStringLiteral("select `value` from error where (`value` like 'update%' or `value` like 'insert%') "
                       "and undone = 0 order by rowid;"),
        [](const QSqlRecord &row) {
            QString sql = row.value(0).toString().trimmed();
            if (sql.endsWith(QLatin1Char(';')))
                sql.chop(1);
            for (const SqlQuote::Segment &segment : SqlQuote::split(sql)) {
                if (!segment.quoted && segment.text.contains(QLatin1Char(';')))
                    return;
            }
            const QRegularExpressionMatch match = head.match(sql);
            if (!match.hasMatch())
                return;
            const QString table = match.captured(2);
            if (table == QLatin1String("sql") || table == QLatin1String("error")
                || Database::tableColumns(table).isEmpty())
                return;
            if (match.captured(1).startsWith(QLatin1String("update"), Qt::CaseInsensitive))
                update(sql, __LINE__);
            else
                insert(sql, table, __LINE__);
        });
}

Outcome errorRowsUndoneMark(const Start &)
{
    // The error table comes from the cloud's schema without the mark of undone work; it stays
    // local, like the table.
    const auto columns = rows(QStringLiteral("PRAGMA table_info(error);"));
    if (!columns)
        return Outcome::Failed;
    for (const QSqlRecord &column : *columns)
        if (column.value(QStringLiteral("name")).toString() == QLatin1String("undone"))
            return Outcome::Done;
    return local(QStringLiteral("ALTER TABLE error ADD COLUMN undone integer DEFAULT 0;"), __LINE__)
        ? Outcome::Done
        : Outcome::Failed;
}

Outcome superAssistant(const Start &)
{
    // The default award for the levels written before it existed (run only in the start whose
    // schema step added the columns: afterwards a level's award is the venue's, 0/0/0 included).
    return updated(QStringLiteral("update assistantLevel set super_award_type = 2,super_award_value = "
                                  "single_assistant_price+")
            + general(g_dStadiumAssistantPrice)
            + QStringLiteral(",super_award_total=single_assistant_price;"),
        __LINE__);
}

Outcome poolInSuperAssistant(const Start &)
{
    return forEach(
        QStringLiteral("SELECT assistantRecord.id, billingRecord.pay_time from assistantRecord join "
                       "billingRecord on billingRecord.id = assistantRecord.billing_record_id and "
                       "billingRecord.is_pay = 1 where assistantRecord.billing_record_id > 0 and "
                       "(assistantRecord.pay_time is null or assistantRecord.pay_time = '') and "
                       "assistantRecord.number > 0;"),
        [](const QSqlRecord &row) {
            update(QStringLiteral("update assistantRecord set status = 1,")
                    + payTimes(row.value(1).toString())
                    + QStringLiteral(" where status in (0,1,2,3) and id = ") + id(row),
                __LINE__);
        });
}

Outcome memberSreachType(const Start &start)
{
    if (start.venueVersion > 160001)
        return Outcome::NotRun;
    // The search type in memory stays as read for this run.
    if (g_nMemberSearchType < 3)
        update(QStringLiteral("update stadium set member_sreach_type =")
                + SqlQuote::integer(g_nMemberSearchType + 1) + QStringLiteral(" where id = ")
                + SqlQuote::integer(g_strStadiumId.toLongLong()),
            __LINE__);
    return Outcome::Done;
}

Outcome longBalances(const Start &)
{
    return forEach(QStringLiteral("SELECT id, balance FROM userMember WHERE LENGTH(balance) > 10"),
        [](const QSqlRecord &row) {
            local(QStringLiteral("update userMember set balance = ")
                    + SqlQuote::money(row.value(1).toDouble()) + QStringLiteral(" where id = ") + id(row),
                __LINE__);
        });
}

Outcome ordersForOpenRecords(const Start &)
{
    // Records in play, paused, pending or awaiting checkout always have an order.
    return forEach(
        QStringLiteral("select id, start from billingRecord where type in (0,4,5,7) and order_id = 0;"),
        [](const QSqlRecord &row) {
            const QString start = SqlQuote::text(row.value(1).toString());
            const auto order = insert(
                QStringLiteral(
                    "insert into orders (update_time,admin_name,type,status,order_time,trade_no) values (")
                    + start + QLatin1Char(',') + SqlQuote::text(g_strOperatorName) + QStringLiteral(",1,6,")
                    + start + QLatin1Char(',') + SqlQuote::text(Database::createOrderNumber(1))
                    + QLatin1Char(')'),
                QStringLiteral("orders"), __LINE__);
            if (order)
                update(QStringLiteral("update billingRecord set order_id = ") + SqlQuote::integer(*order)
                        + QStringLiteral(" where id = ") + id(row),
                    __LINE__);
        });
}

Outcome billingCouponRecordPayTime(const Start &)
{
    return forEach(
        QStringLiteral("select billingCouponRecord.id,billingRecord.pay_time from billingCouponRecord left "
                       "join billingRecord on billingRecord.id = billingCouponRecord.billing_id where "
                       "billingRecord.is_pay = 1;"),
        [](const QSqlRecord &row) {
            update(QStringLiteral("update billingCouponRecord set billing_pay_time = ")
                    + SqlQuote::text(row.value(1).toString()) + QStringLiteral(" where id = ") + id(row),
                __LINE__);
        });
}

Outcome orderUpdateTime(const Start &)
{
    // Written for orders from before the column: an order that has its time of change keeps it,
    // so a start with the repairs due again leaves the order list as it was.
    return updated(QStringLiteral("update orders set update_time = order_time where update_time is null or "
                                  "update_time = ''"),
        __LINE__);
}

Outcome timingVoluntarilyPay(const Start &)
{
    return forEach(
        QStringLiteral("SELECT id, timer, pay_time from billingRecord where type = 1 and (`end` is null or "
                       "`end` = '')"),
        [](const QSqlRecord &row) {
            const QString timer = row.value(1).toString();
            update(QStringLiteral("update billingRecord set `end` = ") + SqlQuote::text(timer)
                    + QStringLiteral(", endTime=") + SqlQuote::integer(seconds(timer))
                    + QStringLiteral(" where id = ") + id(row),
                __LINE__);
            const QString group = Database::relatedBillingIds(id(row));
            if (!group.isEmpty())
                update(QStringLiteral("update billingCouponRecord set billing_pay_time= ")
                        + SqlQuote::text(row.value(2).toString()) + QStringLiteral(" where billing_id in (")
                        + group + QStringLiteral(");"),
                    __LINE__);
        });
}

Outcome payRecordIsPay(const Start &)
{
    // Writers before the paid mark left it 0 on every payment. Today a table's prepayment waits
    // unpaid (its bill open), an earlier version's reversal took the mark off its bill's payments, and the
    // staff app's refund of a prepayment written by an earlier version (kind 2, undated) stays unpaid: all
    // keep it. So a payment is marked when it is of any other kind (a goods order's of kind 2 too), or a
    // prepayment whose record is paid.
    const auto unmarked = rows(
        QStringLiteral("select id from payRecord where is_pay = 0 and not ")
        + tables::payRecord::givenBackByTerminal()
        + QStringLiteral(" and (type != 1 or exists (select 1 from billingRecord where billingRecord.id = "
                         "payRecord.billing_record_id and billingRecord.is_pay = 1)) order by id"));
    if (!unmarked)
        return Outcome::Failed;
    constexpr int kPerStatement = 500;
    QList<qint64> ids;
    for (int i = 0; i < unmarked->size(); ++i) {
        ids << unmarked->at(i).value(0).toLongLong();
        if (ids.size() == kPerStatement || i + 1 == unmarked->size()) {
            update(QStringLiteral("update payRecord set is_pay = 1 where id in (") + SqlQuote::integers(ids)
                    + QLatin1Char(')'),
                __LINE__);
            ids.clear();
        }
    }
    return Outcome::Done;
}

Outcome userMemberIntegral1(const Start &)
{
    return forEach(
        QStringLiteral(
            "SELECT userMemberIntegral.integral-COALESCE(integralExchangeRecord.subtract_integral,0) as "
            "integral,userMemberIntegral.member_id from (SELECT sum(integral) as integral,member_id from "
            "userMemberIntegral GROUP BY member_id) as userMemberIntegral LEFT JOIN (SELECT "
            "sum(subtract_integral) as subtract_integral,member_id as member_id_ex from "
            "integralExchangeRecord GROUP BY member_id) as integralExchangeRecord on "
            "userMemberIntegral.member_id = integralExchangeRecord.member_id_ex;"),
        [](const QSqlRecord &row) {
            update(QStringLiteral("update userMember set integral = ")
                    + SqlQuote::integer(static_cast<qint64>(row.value(0).toDouble()))
                    + QStringLiteral(" where id = ") + id(row, 1),
                __LINE__);
        });
}

} // namespace Migrations
