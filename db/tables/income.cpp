/*
 * Books the reversal of a paid order as negative rows and builds the SQL that reads such rows
 * back. bookReversal sums what the order's income and erase rows still hold, inserts the negatives
 * and ties the rounding to the new income row by its id. The query builders share incomeRowSum as
 * their test: a row below zero is a reversal's. Rows are added and not changed, so a figure comes
 * out right only when payments and reversals are summed with their signs.
 */
#include "db/tables/income.h"

#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/orders.h"

#include <QStringList>
#include <QtGlobal>

namespace {

// Suffixes of the fee columns in both tables, as in paySite and eraseSite. A kind added here also
// has to go into incomeRowSum and eraseRowSum, or their totals would miss it.
const char *const kKinds[] = { "Site", "Comm", "Server", "Assistant", "SuperAssistant", "Lease" };

// One negative row of `table` (columns `prefix` + kind) for what the order's rows still hold;
// `*written` its id, 0 when they held nothing.
bool negate(const QString &table, const QString &prefix, qint64 orderId, const QString &time,
    const char *function, int line, qint64 *written = nullptr)
{
    QStringList columns, sums;
    for (const char *kind : kKinds) {
        columns << prefix + QLatin1String(kind);
        sums << QStringLiteral("ifnull(sum(%1),0)").arg(columns.last());
    }
    const auto held = firstRow(QStringLiteral("select ") + sums.join(QLatin1Char(','))
            + QStringLiteral(" from ") + table + QStringLiteral(" where order_id = ?"),
        { orderId }, function);
    if (!held)
        return false;
    QStringList values;
    bool any = false;
    for (int i = 0; i < columns.size(); ++i) {
        const double amount = -held->value(i).toDouble();
        // Half a cent is the limit, so the residue of adding doubles makes no row: 80.10 paid and
        // -80.10 reversed leave about 0, and nothing is inserted.
        any = any || qAbs(amount) >= 0.005;
        values << SqlQuote::money(amount);
    }
    if (!any)
        return true;
    const auto id = Write::insert(QStringLiteral("insert into %1 (time,%2,order_id) values (%3,%4,%5)")
                                      .arg(table, columns.join(QLatin1Char(',')), SqlQuote::text(time),
                                          values.join(QLatin1Char(',')), SqlQuote::integer(orderId)),
        table, function, line);
    // Set only after an insert. With nothing held the caller's starting value stays, which is why
    // bookReversal starts at 0.
    if (id && written)
        *written = *id;
    return id.has_value();
}

// The rounding a reversal gives back: what the order's payments kept. A bill paid before that was
// kept per payment holds none: the payment reversed is its last, whose rounding the bill still
// holds; it is kept for that payment's income row too, so paying again leaves its day as it was.
bool negateRounding(qint64 orderId, qint64 reversalId, const QString &time, const char *function, int line)
{
    const auto kept = firstRow(
        QStringLiteral("select count(*), ifnull(sum(round_amount),0) from incomeRounding where order_id = ?"),
        { orderId }, function);
    if (!kept)
        return false;
    // The number of rows decides, not their sum: kept rows of 0.30 and -0.30 net to zero but still
    // rule out the fallback to the bill's figure.
    if (kept->value(0).toLongLong() > 0)
        return tables::income::keepRounding(
            reversalId, orderId, time, -kept->value(1).toDouble(), function, line);
    const auto bill = firstRow(QStringLiteral("select ifnull(sum(round_amount),0) from billingRecord where "
                                              "order_id = ? and type in (1, 5)"),
        { orderId }, function);
    // The newest row with a positive sum, other than the reversal's, is the payment being
    // reversed; its own time dates the rounding kept for it.
    const auto paid = firstRow(
        QStringLiteral(
            "select id, time from income where id = (select max(id) from income where order_id = ? "
            "and id <> ? and ")
            + tables::income::incomeRowSum() + QStringLiteral(" > 0)"),
        { orderId, reversalId }, function);
    if (!bill)
        return false;
    const double rounding = bill->value(0).toDouble();
    // With 0.40 on the bill the payment gets 0.40 and the reversal -0.40, netting to zero. Without
    // a payment row only the reversal's is written.
    return (!paid
               || tables::income::keepRounding(
                   paid->value(0).toLongLong(), orderId, paid->value(1).toString(), rounding, function, line))
        && tables::income::keepRounding(reversalId, orderId, time, -rounding, function, line);
}

} // namespace

bool tables::income::bookReversal(qint64 orderId, const QString &time, const char *function, int line)
{
    qint64 reversalId = 0;
    // The income row comes first because its id keys the rounding; an id still 0 skips that step.
    // The first failure stops the chain, and rows inserted before it are not taken back here.
    return negate(QStringLiteral("income"), QStringLiteral("pay"), orderId, time, function, line, &reversalId)
        && (reversalId == 0 || negateRounding(orderId, reversalId, time, function, line))
        && negate(QStringLiteral("erase"), QStringLiteral("erase"), orderId, time, function, line);
}

bool tables::income::keepRounding(
    qint64 incomeId, qint64 orderId, const QString &time, double roundAmount, const char *function, int line)
{
    return Write::insert(
        QStringLiteral("insert into incomeRounding (income_id,order_id,time,round_amount) values "
                       "(%1,%2,%3,%4)")
            .arg(SqlQuote::integer(incomeId), SqlQuote::integer(orderId), SqlQuote::text(time),
                SqlQuote::money(roundAmount)),
        Mirror::None, function, line)
        .has_value();
}

QString tables::income::roundingSql()
{
    return QStringLiteral("select sum(") + rowRounding()
        + QStringLiteral(") as price from income indexed by idx_income_time left join incomeRounding on "
                         "incomeRounding.income_id = income.id where ");
}

// The bill's rounding takes the sign of the income row: sessions of 0.20 and 0.10 read as 0.30 for
// a payment and -0.30 for a reversal.
QString tables::income::rowRounding()
{
    // An older income row: a reversed bill waits as parked (type 5) until it is paid again, and its
    // rounding is the bill's last.
    return QStringLiteral("ifnull(incomeRounding.round_amount, (select sum(case when ") + incomeRowSum()
        + QStringLiteral(" < 0 then -billingRecord.round_amount else billingRecord.round_amount end) from "
                         "billingRecord indexed by idx_billingRecord_order_id where billingRecord.order_id = "
                         "income.order_id and billingRecord.type in (1, 5)))");
}

QString tables::income::roundingBySessionsSql()
{
    // This join repeats an income row once per session, so the kept roundings have to be summed in
    // a separate statement. The text ends in "and ", ready for the caller's condition.
    return QStringLiteral("select sum(case when ") + incomeRowSum()
        + QStringLiteral(
            " < 0 then -billingRecord.round_amount else billingRecord.round_amount end) as price from income "
            "indexed by idx_income_time left join incomeRounding on incomeRounding.income_id = income.id "
            "join billingRecord indexed by idx_billingRecord_order_id on billingRecord.order_id = "
            "income.order_id and billingRecord.type in (1, 5) where incomeRounding.round_amount is null "
            "and ");
}

QString tables::income::incomeRowSum(const QString &row)
{
    return QStringLiteral(
        "(%1.paySite + %1.payComm + %1.payServer + %1.payAssistant + %1.paySuperAssistant + %1.payLease)")
        .arg(row);
}

QString tables::income::eraseRowSum()
{
    return QStringLiteral(
        "(eraseSite + eraseComm + eraseServer + eraseAssistant + eraseSuperAssistant + eraseLease)");
}

QString tables::income::erasedByRows()
{
    return QStringLiteral("(orders.type = 1 and abs(ifnull((select sum(") + eraseRowSum()
        + QStringLiteral(") from erase indexed by idx_erase_order_id where erase.order_id = orders.id), "
                         "0)) >= 0.005)");
}

QString tables::income::erasures(const QString &between, const QString &orderRows)
{
    const QString rows = eraseRowSum();
    const QString erased = tables::orders::handErase(QStringLiteral("orders."));
    // An order a reversal kept with its erase (every kind but a table bill) by its record: on the
    // day paid and, negative, on the reversal's.
    return QStringLiteral("select order_id, time, ") + rows
        + QStringLiteral(" as price from erase indexed by idx_erase_time where time between ") + between
        + QStringLiteral(" and abs(") + rows
        + QStringLiteral(") >= 0.005 union all select orders.id, orders.pay_time, ") + erased
        + QStringLiteral(" from orders indexed by idx_orders_pay_time where orders.pay_time between ")
        + between + QStringLiteral(" and ") + erased + QStringLiteral(" > 0") + orderRows
        + QStringLiteral(" and not ") + erasedByRows()
        + QStringLiteral(
            " and not exists (select 1 from orderReversal indexed by idx_orderReversal_order_id "
            "where orderReversal.order_id = orders.id and orderReversal.erase <> 0) union all select "
            "order_id, time, erase from ")
        + tables::orders::ordersReversed(
            [&between](const QString &column) { return column + QStringLiteral(" between ") + between; },
            tables::orders::ReversedKinds::Every)
        + QStringLiteral(" where erase <> 0");
}

QString tables::income::keptSessionFigure(
    const QString &column, const QString &session, const QString &time, const QString &asItStands)
{
    // For a bill paid Monday, reversed Tuesday, paid Wednesday and reversed Thursday, Monday's
    // payment reads Tuesday's record and Wednesday's reads Thursday's. A kept value that is null
    // also falls back to `asItStands`.
    return QStringLiteral("ifnull((select ") + column
        + QStringLiteral(" from billingReversal indexed by idx_billingReversal_line_id where "
                         "billingReversal.line_id = ")
        + session + QStringLiteral(" and billingReversal.time >= ") + time
        + QStringLiteral(" order by billingReversal.time, billingReversal.id limit 1), ") + asItStands
        + QLatin1Char(')');
}

QString tables::income::reversedPayment()
{
    // Later goes by id, not by time. With sums of 80, -80 and 80 in id order, the first two rows
    // match and the third does not until another negative row follows.
    return QStringLiteral("(") + incomeRowSum()
        + QStringLiteral(" < 0 or exists (select 1 from income later indexed by idx_income_order_id where "
                         "later.order_id = income.order_id and later.id > income.id and ")
        + incomeRowSum(QStringLiteral("later")) + QStringLiteral(" < 0))");
}

QString tables::income::incomeRowSign()
{
    return QStringLiteral("(case when ") + incomeRowSum() + QStringLiteral(" < 0 then -1 else 1 end)");
}

QString tables::income::billCount(const QString &column)
{
    return QStringLiteral("ifnull(sum(case when %1 > 0 then 1 when %1 < 0 then -1 else 0 end),0)")
        .arg(column);
}

QString tables::income::signedRowCount(const QString &amount)
{
    // Unlike in billCount, a zero amount counts as 1 here, and over no rows the sum is null
    // instead of 0.
    return QStringLiteral("sum(case when %1 < 0 then -1 else 1 end)").arg(amount);
}

QString tables::income::reversedBills(const std::function<QString(const QString &)> &within)
{
    // freeBillsReversed takes only rows with by_income = 0, so a bill whose income rows hold its
    // money is not counted a second time.
    return QStringLiteral("(select order_id, time, ") + incomeRowSign()
        + QStringLiteral(" as sign from income indexed by idx_income_time where ")
        + within(QStringLiteral("time")) + QStringLiteral(" and ") + reversedPayment()
        + QStringLiteral(" union all ") + tables::orders::freeBillsReversed(within) + QLatin1Char(')');
}
