/*
 * Clears up after goods orders that customers' terminals left behind. One query reads the kind 2
 * ties with the state of their orders, and its callback sorts the orders into three groups: lapsed
 * ones to cancel, live ones whose lines still take units, and ties to forget. Writing starts only
 * once that read has ended, with a transaction per order, so a refusal undoes that order alone.
 */
#include "billing/orders/TerminalOrders.h"

#include "app/state/globals.h"
#include "billing/orders/OrderDeletion.h"
#include "db/FirstRow.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/userBuyRecord.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/CustomerTables.h"
#include "services/remote/LaterWrite.h"

#include <QList>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace {

const char *const kFunction = "TerminalOrders::releaseLapsed";

constexpr int kUnpaid = 0;
constexpr int kPaid = 1;

} // namespace

void TerminalOrders::releaseLapsed()
{
    if (TransactionScope::depth(g_dbLocal.connectionName()) > 0)
        return;
    LaterWrite::flush();
    const QDateTime now = SystemClock::now();
    // The same limit is needed in two forms, as order_time is compared as text and payTime as
    // epoch seconds. Were the hold 10 minutes, at 12:00:00 holdSeconds would be 600 and since
    // would end in 11:50:00.
    const qint64 holdSeconds = 60LL * CustomerTables::kHoldMinutes;
    const QString since = now.addSecs(-holdSeconds).toString(TimeText::kDateTime);
    QSet<qint64> lapsed;
    QList<qint64> takingUnits;
    QList<qint64> forget;
    if (!eachRow(
            QStringLiteral("select t.owner_id,o.status,o.order_time,o.payTime,t.session_id,"
                           "(select is_pay from billingRecord b where b.id = t.session_id),"
                           "exists (select 1 from userBuyRecord u where u.order_id = t.owner_id and u.is_pay = 0 "
                           "and u.is_refund = 0 and ")
                + tables::userBuyRecord::holdsUnits(QStringLiteral("u"))
                + QStringLiteral(") from customerTie t left join orders o on o.id = t.owner_id where t.kind = 2"),
            {}, kFunction, [&](const QSqlQuery &q) {
                const qint64 order = q.value(0).toLongLong();
                // The left join keeps a tie whose order row is gone, with a null status: there is
                // nothing to cancel, only the tie to drop.
                if (q.value(1).isNull()) {
                    forget << order;
                    return;
                }
                const int status = q.value(1).toInt();
                if (status == kUnpaid) {
                    // Session id 0 means there is no session to look at; otherwise a null is_pay,
                    // as when the session's row is gone, counts as over just like a paid one.
                    const bool sessionOver
                        = q.value(4).toLongLong() != 0 && (q.value(5).isNull() || q.value(5).toInt() != 0);
                    if (q.value(2).toString() < since || sessionOver)
                        lapsed.insert(order);
                    else if (q.value(6).toInt() != 0)
                        takingUnits << order;
                } else if (status != kPaid
                    || q.value(3).toLongLong() < now.toSecsSinceEpoch() - holdSeconds) {
                    // Kept a while once paid: a payment sent again is answered as the first.
                    forget << order;
                }
            }))
        return;
    // An order an earlier version let hold its units for everyone: it holds them against the other
    // terminals only, as every terminal's order now does.
    for (const qint64 order : qAsConst(takingUnits)) {
        TransactionScope tx(kFunction);
        if (tables::userBuyRecord::releaseCopy(order, kFunction, __LINE__)
            && Write::run(Write::Statement(
                              QStringLiteral("update customerTie set holds = 1 where kind = 2 and owner_id = ?"),
                              { order }),
                Mirror::None, kFunction, __LINE__)
            && tx.commit())
            continue;
        tx.rollback();
    }
    for (const qint64 order : qAsConst(lapsed)) {
        TransactionScope tx(kFunction);
        const QJsonObject reply = OrderDeletion::cancel(order, false);
        // The tie is kept when the cancellation is refused or its commit fails, so a later call
        // meets the order again.
        if (reply.value(QStringLiteral("status")).toInt() == 200 && tx.commit())
            forget << order;
        else
            tx.rollback();
    }
    CustomerTables::forgetGoodsOrders(forget);
}
