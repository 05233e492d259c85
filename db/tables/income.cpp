#include "db/tables/income.h"

#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/orders.h"

#include <QStringList>
#include <QtGlobal>

namespace {

const char *const kKinds[] = { "Site", "Comm", "Server", "Assistant", "SuperAssistant", "Lease" };

// One negative row of `table` (columns `prefix` + kind) for what the order's rows still hold.
bool negate(const QString &table, const QString &prefix, qint64 orderId, const QString &time,
    const char *function, int line)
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
        any = any || qAbs(amount) >= 0.005;
        values << SqlQuote::money(amount);
    }
    if (!any)
        return true;
    return Write::insert(QStringLiteral("insert into %1 (time,%2,order_id) values (%3,%4,%5)")
                             .arg(table, columns.join(QLatin1Char(',')), SqlQuote::text(time),
                                 values.join(QLatin1Char(',')), SqlQuote::integer(orderId)),
        table, function, line)
        .has_value();
}

} // namespace

bool tables::income::bookReversal(qint64 orderId, const QString &time, const char *function, int line)
{
    return negate(QStringLiteral("income"), QStringLiteral("pay"), orderId, time, function, line)
        && negate(QStringLiteral("erase"), QStringLiteral("erase"), orderId, time, function, line);
}

QString tables::income::roundingSql()
{
    // A reversed bill waits as parked (type 5) until it is paid again; its first day keeps its rounding.
    return QStringLiteral(
        "select sum(case when income.paySite + income.payComm + income.payServer + income.payAssistant + "
        "income.paySuperAssistant + income.payLease < 0 then -billingRecord.round_amount else "
        "billingRecord.round_amount end) as price from income indexed by idx_income_time join billingRecord "
        "indexed by idx_billingRecord_order_id on billingRecord.order_id = income.order_id where "
        "billingRecord.type in (1, 5) and ");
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
    return QStringLiteral("select order_id, time, ") + rows
        + QStringLiteral(" as price from erase indexed by idx_erase_time where time between ") + between
        + QStringLiteral(" and abs(") + rows
        + QStringLiteral(") >= 0.005 union all select orders.id, orders.pay_time, ") + erased
        + QStringLiteral(" from orders indexed by idx_orders_pay_time where orders.pay_time between ")
        + between + QStringLiteral(" and ") + erased + QStringLiteral(" > 0") + orderRows
        + QStringLiteral(" and not ") + erasedByRows();
}

QString tables::income::billCount(const QString &column)
{
    return QStringLiteral("ifnull(sum(case when %1 > 0 then 1 when %1 < 0 then -1 else 0 end),0)")
        .arg(column);
}
