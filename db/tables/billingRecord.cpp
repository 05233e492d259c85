/*
 * Reads billing records and carries their money through a reversal, partly by running statements
 * and partly by returning SQL text that callers place in statements of their own. Held money is
 * summed in whole cents inside SQL by the expression of heldCentsOf(), which held() uses and
 * keepHeld() allows for when it writes the amount back. A reversal needs its steps in order:
 * keepReversal() copies the paid rows while they still carry their paid mark, held() is read
 * before the money is booked back, and keepHeld() runs after that. The copies in billingReversal
 * then feed paidInShift().
 */
#include "db/tables/billingRecord.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/income.h"
#include "db/tables/orders.h"
#include "db/tables/payRecord.h"
#include "services/IdList.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace {

// The columns of a session a reversal keeps, and of those the amounts its own row gives back.
const char *const kKept[] = { "type", "member_type", "is_pay", "site_use_fee", "round_amount", "serve_price",
    "already_pay_price", "price", "buy_fee", "comm" };
// A name listed here must also stand in kKept, since kept() walks that list and uses this one only
// to decide the sign. Each kKept column must exist in both billingRecord and billingReversal,
// because the same list is selected from both.
const char *const kAmounts[]
    = { "site_use_fee", "round_amount", "serve_price", "already_pay_price", "price", "buy_fee", "comm" };

// Negated, an amount becomes for example "-price as price", while type, member_type and is_pay
// keep their values, so the row still tells what kind of session it takes back. The order is that
// of kKept either way; the union in paidInShift() and the insert in keepReversal() match columns
// by position.
QString kept(bool negate)
{
    QStringList select;
    for (const char *c : kKept) {
        const QLatin1String column(c);
        bool amount = false;
        for (const char *a : kAmounts)
            amount = amount || column == QLatin1String(a);
        select << (negate && amount ? QStringLiteral("-%1 as %1").arg(column) : QString(column));
    }
    return select.join(QLatin1Char(','));
}

} // namespace

std::optional<QSqlRecord> tables::billingRecord::row(qint64 id, const char *function)
{
    return firstRow(QStringLiteral("select * from billingRecord where id = ?"), { id }, function);
}

std::optional<QSqlRecord> tables::billingRecord::inPlayOfOrder(qint64 orderId, const char *function)
{
    // Ordering by id makes the earliest record win when an order has several in play.
    return firstRow(
        QStringLiteral("select * from billingRecord where type in (0,4,5,7) and order_id = ? order by id"),
        { orderId }, function);
}

std::optional<QSqlRecord> tables::billingRecord::unpaidCombined(qint64 id, const char *function)
{
    return firstRow(QStringLiteral("select * from billingRecord where type = 3 and is_pay = 0 and id = ?"),
        { id }, function);
}

QList<qint64> tables::billingRecord::ordersOfBill(qint64 id)
{
    QList<qint64> orders;
    const QList<qint64> bill = IdList::read(Database::relatedBillingIds(QString::number(id)));
    if (bill.isEmpty())
        return orders;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select distinct order_id from billingRecord where order_id > 0 and id in (")
            + IdList::join(bill) + QLatin1Char(')'))) {
        Database::recordError(q.lastQuery(), QStringLiteral("billingRecord::ordersOfBill"), __LINE__);
        // The query takes only order ids above 0, so -1 cannot be mistaken for an order.
        return { -1 };
    }
    while (q.next())
        orders << q.value(0).toLongLong();
    return orders;
}

bool tables::billingRecord::settled(qint64 id)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select 1 from billingRecord where id = ? and (is_pay = 1 or type = 1)"));
    q.addBindValue(id);
    return q.exec() && q.next();
}

// The give-back lines are added, not subtracted, because their money is below zero: 80.00 stored
// with a terminal line of -10.00 gives 8000 - 1000 = 7000. SQLite refuses a statement whose named
// index is missing or cannot serve it, so the index and the givenBackByTerminal() condition must
// keep fitting each other.
QString tables::billingRecord::heldCentsOf(const QString &record)
{
    // Each amount to whole cents as Money's scaled rounding brings it (round(amount × 100), halves
    // away from zero), then summed as whole numbers: a stored amount with a part of a cent (old
    // files, sums of binary money) never makes a bill's figures carry one.
    return QStringLiteral("(cast(round(coalesce(") + record
        + QStringLiteral(".already_pay_price,0) * 100) as integer) + (select coalesce(sum(cast(round("
                         "payRecord.money * 100) as integer)),0) from payRecord indexed by "
                         "idx_payRecord_bill_type where payRecord.billing_record_id = ")
        + record + QStringLiteral(".id and ") + tables::payRecord::givenBackByTerminal()
        + QStringLiteral("))");
}

qint64 tables::billingRecord::heldCents(const QString &ids)
{
    return held(ids).cents;
}

tables::billingRecord::Held tables::billingRecord::held(const QString &ids)
{
    const std::optional<QString> checked = IdList::checked(ids);
    if (!checked || checked->isEmpty())
        return {};
    // The lines in whole cents as heldCentsOf() counts them, so that both parts add up.
    QSqlQuery q(g_dbLocal);
    // The payment lines are summed in a subselect of their own; joined to the records, they would
    // repeat a record's stored amount once for each line.
    if (!q.exec(QStringLiteral("select coalesce(sum(") + heldCentsOf(QStringLiteral("billingRecord"))
            + QStringLiteral("),0), (select coalesce(sum(cast(round(payRecord.money * 100) as integer)),0) "
                             "from payRecord where payRecord.billing_record_id in (")
            + *checked + QStringLiteral(") and (payRecord.type = 1 or ")
            + tables::payRecord::givenBackByTerminal() + QStringLiteral(")) from billingRecord where id in (")
            + *checked + QLatin1Char(')'))
        || !q.next()) {
        Database::recordError(q.lastQuery(), QStringLiteral("tables::billingRecord::held"), __LINE__);
        return {};
    }
    Held h;
    h.cents = q.value(0).toLongLong();
    const qint64 booked = q.value(1).toLongLong();
    // With 10000 held and 12000 booked, lines is 10000 and beyond 2000; with 10000 held and 8000
    // booked, lines is 8000, beyond 0 and apart() 2000. A negative booked sum counts as no lines.
    // The upper bound is kept at 0 or more because std::clamp needs its bounds in order.
    h.lines = std::clamp<qint64>(booked, 0, std::max<qint64>(h.cents, 0));
    h.beyond = std::max<qint64>(booked - h.lines, 0);
    return h;
}

// Sums the group's payment lines as they stand after the reversal, then clears the other records
// and sets the bill's. False can come after the first update has run, so the caller must not keep
// a partial result.
bool tables::billingRecord::keepHeld(
    const QString &group, qint64 bill, const Held &before, const char *function, int line)
{
    const std::optional<QString> checked = IdList::checked(group);
    if (!checked || checked->isEmpty())
        return false;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(
            QStringLiteral("select coalesce(sum(case when type = 1 then cast(round(money * 100) as integer) "
                           "end),0), coalesce(sum(case when ")
            + tables::payRecord::givenBackByTerminal()
            + QStringLiteral(" then cast(round(money * 100) as integer) end),0) from payRecord where "
                             "billing_record_id in (")
            + *checked + QLatin1Char(')'))
        || !q.next()) {
        Database::recordError(q.lastQuery(), QStringLiteral("tables::billingRecord::keepHeld"), __LINE__);
        return false;
    }
    const qint64 bookedLines = q.value(0).toLongLong();
    const qint64 givenBack = q.value(1).toLongLong(); // below zero, read by heldCentsOf() from its line
    // The lines hold what they booked less what they booked beyond the records before: never more
    // than the records held.
    const qint64 kept = std::max<qint64>(bookedLines + givenBack - before.beyond, 0);
    // The give-back is taken off here because heldCentsOf() adds it again. With 2000 apart, 6000
    // in type 1 lines, -1000 given back and nothing beyond, kept is 5000 and stored is 2000 + 5000
    // + 1000 = 8000; the next read of the group gives 8000 - 1000 = 7000.
    const qint64 stored = std::max<qint64>(before.apart(), 0) + kept - givenBack;
    return Write::run(QStringLiteral("update billingRecord set already_pay_price = 0 where id in (")
                   + *checked + QStringLiteral(") and id != ") + SqlQuote::integer(bill)
                   + QStringLiteral(" and already_pay_price != 0"),
               Mirror::Update, function, line)
        && Write::run(QStringLiteral("update billingRecord set already_pay_price = ")
                + SqlQuote::money(double(stored) / 100) + QStringLiteral(" where id = ")
                + SqlQuote::integer(bill),
            Mirror::Update, function, line);
}

QString tables::billingRecord::rowsOf(const QString &ids)
{
    return QStringLiteral("select * from billingRecord where id in (") + ids + QLatin1Char(')');
}

QString tables::billingRecord::unpaidOnTables(const QList<qint64> &tables)
{
    // If the named index is dropped or renamed, SQLite fails this statement instead of choosing
    // another plan.
    return QStringLiteral("select * from billingRecord indexed by idx_billingRecord_number_type where number in (")
        + SqlQuote::integers(tables) + QStringLiteral(") and type in (0,4,7) and is_pay = 0 order by id");
}

// A stored 0, or a null column, reads as 0; nothing is returned only for a missing record or a
// failed read.
std::optional<int> tables::billingRecord::memberTime(qint64 id)
{
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select member_time from billingRecord where id = %1;").arg(id)) && q.next())
        return q.value(0).toInt();
    return std::nullopt;
}

// The where clause picks sessions by their paid or closed mark, so this must run before the
// reversal clears it; other ids in the list are passed over. An empty list succeeds with nothing
// to keep, a malformed one fails. The new rows get job 0, which paidInShift(0) reads as taken back
// in the open shift.
bool tables::billingRecord::keepReversal(
    const QString &billingIds, const QString &time, const char *function, int line)
{
    const std::optional<QString> ids = IdList::checked(billingIds);
    if (!ids || ids->isEmpty())
        return ids.has_value();
    const QString columns = kept(false);
    // The insert and select lists match by position: a column added to one needs its value at the
    // same place in the other.
    return Write::run(QStringLiteral("insert into billingReversal (line_id,order_id,") + columns
            + QStringLiteral(",is_free,pay_time,job_id,time,job) select id,order_id,") + columns
            + QLatin1Char(',') + tables::orders::freeBill() + QStringLiteral(",pay_time,job_id,")
            + SqlQuote::text(time)
            + QStringLiteral(",0 from billingRecord where (is_pay = 1 or type = 1) and id in (")
            + *ids + QStringLiteral(") order by id"),
        Mirror::None, function, line);
}

// A session paid at price 50 in shift 7 and reversed in the open shift counts 50 in shift 7
// through its kept job_id and -50 in the open shift through job 0. Paid and reversed within one
// shift, the two cancel out, and a new payment counts through billingRecord. The parts need "union
// all", since a plain union would drop equal rows, such as two sessions of one order with the same
// figures.
QString tables::billingRecord::paidInShift(qint64 job)
{
    const QString n = SqlQuote::integer(job);
    return QStringLiteral("(select order_id,") + kept(false) + QLatin1Char(',') + tables::orders::freeBill()
        + QStringLiteral(
            " as is_free,job_id from billingRecord indexed by idx_billingRecord_job_id where job_id = ")
        + n + QStringLiteral(" union all select order_id,") + kept(false)
        + QStringLiteral(",is_free,job_id from billingReversal indexed by idx_billingReversal_job_id where "
                         "job_id = ")
        + n + QStringLiteral(" union all select order_id,") + kept(true)
        + QStringLiteral(",is_free,job as job_id from billingReversal indexed by idx_billingReversal_job "
                         "where job = ")
        + n + QStringLiteral(") as sessions");
}

QString tables::billingRecord::asCheckedOut(const QString &figure)
{
    // The figure goes in twice, the second time as the value to use where no reversal is found.
    // The column name end is quoted because it is an SQL keyword.
    return tables::income::keptSessionFigure(
        figure, QStringLiteral("billingRecord.id"), QStringLiteral("billingRecord.\"end\""), figure);
}

QString tables::billingRecord::goodsGivenBack(const QString &weight, const QString &asOf)
{
    // The first reversal after the moment answers the payment that stood then: its payment's time,
    // and the moment from which the kept figures stand.
    const QString moment = asOf.isEmpty() ? QStringLiteral("billingRecord.\"end\"") : asOf;
    // Both uses below share one moment, so that the payment time and the upper bound come from the
    // same reversal.
    const auto firstReversal = [&moment](const char *column, const QString &without) {
        return tables::income::keptSessionFigure(
            QLatin1String(column), QStringLiteral("billingRecord.id"), moment, without);
    };
    // A moment of a period: the lines paid by then and given back after it.
    const QString since = asOf.isEmpty()
        ? QString()
        : QStringLiteral(" and g.paid_time <= ") + asOf + QStringLiteral(" and g.time > ") + asOf;
    // For a bill paid at 10:00 and reversed at 11:00, goods given back at 10:30 count and those
    // given back at 11:30 do not. Without a reversal the record's own pay_time is matched, and
    // '9999' sorts as text after any earlier year, so no return is cut off. The left join keeps
    // lines whose commodity is gone.
    return QStringLiteral("(select ifnull(sum(g.total_price * (") + weight
        + QStringLiteral(")), 0) from goodsReversal g indexed by idx_goodsReversal_paid_time left join "
                         "commodity on commodity.id = g.commodity_id where g.paid_time = ")
        + firstReversal("pay_time", QStringLiteral("billingRecord.pay_time")) + since
        + QStringLiteral(" and g.billing_record_id = billingRecord.id and g.time < ")
        + firstReversal("time", QStringLiteral("'9999'")) + QLatin1Char(')');
}
