#include "db/tables/onlinePayOrderRecord.h"

#include "app/state/globals.h"
#include "db/Database.h"

#include <QSqlQuery>

tables::onlinePayOrderRecord::Outstanding tables::onlinePayOrderRecord::outstanding(
    qint64 ordersId, const char *function)
{
    Outstanding out;
    QSqlQuery q(g_dbLocal);
    // A payment given back in full is no longer the order's money; one its bill books already
    // (reversed keeping it) is paid on the bill.
    q.prepare(QStringLiteral("select status, id from online_pay_order_record where orders_tb_id = ? and "
                             "(status = 1 or (status = 8 and coalesce(source, 0) = 0 and "
                             "coalesce(ready_pay, 0) <> 1 and "
                             "coalesce(pay_amt, 0) - coalesce(refund_amt, 0) >= 0.005 and "
                             "coalesce((select sum(p.money) from payRecord p where p.is_online_pay = 1 and "
                             "p.online_id = online_pay_order_record.id), 0) < 0.005))"));
    q.addBindValue(ordersId);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QLatin1String(function), __LINE__);
        return out;
    }
    out.read = true;
    while (q.next()) {
        if (q.value(0).toInt() == 1)
            out.inProgress = true;
        else
            out.paidTransactions << q.value(1).toLongLong();
    }
    return out;
}

tables::onlinePayOrderRecord::Transaction tables::onlinePayOrderRecord::transaction(
    qint64 id, const char *function)
{
    Transaction out;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral(
        "select status, orders_tb_id, pay_amt, refund_amt from online_pay_order_record where id = ?"));
    q.addBindValue(id);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QLatin1String(function), __LINE__);
        return out;
    }
    out.read = true;
    if (!q.next())
        return out;
    out.found = true;
    out.status = q.value(0).toInt();
    out.ordersTbId = q.value(1).toLongLong();
    out.payAmt = q.value(2).toDouble();
    out.refundAmt = q.value(3).toDouble();
    return out;
}
