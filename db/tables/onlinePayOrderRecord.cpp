#include "db/tables/onlinePayOrderRecord.h"

#include "app/state/globals.h"
#include "db/Database.h"

#include <QSqlQuery>

tables::onlinePayOrderRecord::Outstanding tables::onlinePayOrderRecord::outstanding(
    qint64 ordersId, const char *function)
{
    Outstanding out;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select status, id from online_pay_order_record where orders_tb_id = ? and "
                             "(status = 1 or (status = 8 and coalesce(source, 0) = 0 and "
                             "coalesce(ready_pay, 0) <> 1))"));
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
