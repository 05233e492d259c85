/*
 * Finishes start-up: run closes the cloud connection, commits the start-up transaction, then
 * tidies coupon rows, syncs bound platforms, removes temporary orders and closes merged ones. The
 * two connected functions and the list of kept orders sit in function-local statics, which the
 * public functions reach through small accessors. Both functions must be connected before run, or
 * no platform is synced and temporary orders are only logged. With a venue id of zero the work
 * ends after the coupon tidy-up.
 */
#include "db/StartUpEnd.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/PlannerStatistics.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "platform/ClockSync.h"
#include "services/LocalTime.h"
#include "services/ProcessLog.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

namespace {

void deletePlatformCoupons(int ticketId)
{
    // One condition serves both the check and the delete, so the check speaks for exactly the rows
    // that would go. Rows with another is_union value stay.
    const QString where = QStringLiteral(" where ticket_id = ") + QString::number(ticketId)
                          + QStringLiteral(" and is_union=0");
    // Only when there are rows to go, so that an empty delete is not sent to the cloud copy.
    if (!Database::selectExists(QStringLiteral("select id from coupon") + where))
        return;
    Write::run(QStringLiteral("delete from coupon") + where, Mirror::Delete, "StartUpEnd::tidyPlatformCoupons",
               __LINE__);
}

StartUpEnd::RemoveTemporaryOrder &temporaryOrderRemoval()
{
    // Constructed on first use, so a connect call made while the program loads finds it ready. It
    // stays empty until then, and callers test for that.
    static StartUpEnd::RemoveTemporaryOrder removal;
    return removal;
}

StartUpEnd::PlatformSync &platformSync()
{
    static StartUpEnd::PlatformSync sync;
    return sync;
}

QList<qint64> &keptOrders()
{
    static QList<qint64> kept;
    return kept;
}

} // namespace

QList<qint64> StartUpEnd::keptTemporaryOrders()
{
    // Returned by value, so a later pass does not change the list a caller holds.
    return keptOrders();
}

void StartUpEnd::connectRemoveTemporaryOrder(RemoveTemporaryOrder removal)
{
    temporaryOrderRemoval() = std::move(removal);
}

void StartUpEnd::connectPlatformSync(PlatformSync sync)
{
    platformSync() = std::move(sync);
}

void StartUpEnd::syncBoundPlatforms()
{
    // Calling an empty std::function throws, so nothing is synced until one is connected.
    if (!platformSync())
        return;
    if (!g_strDouyinAccountId.isEmpty())
        platformSync()(2);
    if (!g_strMeituanToken.isEmpty())
        platformSync()(1);
}

void StartUpEnd::removeTemporaryOrders()
{
    // Every payment row but a failed one (in progress, paid, refunds) keeps its order.
    QSqlQuery orders(g_dbLocal);
    if (!orders.exec(QStringLiteral(
            "select id,type from orders where is_temporary = 1 and status = 0 and not exists (select 1 from "
            "online_pay_order_record p where p.orders_tb_id = orders.id and p.status <> 9);")))
        return;
    // The rows are copied out and this select is finished before the first removal, so its cursor
    // is not open on orders while they are being removed.
    QList<QJsonObject> found;
    while (orders.next())
        found << QJsonObject { { QStringLiteral("id"), orders.value(0).toLongLong() },
            { QStringLiteral("type"), orders.value(1).toLongLong() } };
    orders.finish();
    // Cleared only once the first select has worked; if that fails, the list of the previous pass
    // stands.
    keptOrders().clear();
    QSqlQuery kept(g_dbLocal);
    // The opposite of the first condition: an order with payment rows of status 9 and 1 is kept
    // here, while one with only status 9, or with no payment row, is in found.
    if (kept.exec(QStringLiteral("select id from orders where is_temporary = 1 and status = 0 and exists (select 1 "
                                 "from online_pay_order_record p where p.orders_tb_id = orders.id and "
                                 "p.status <> 9) order by id;")))
        while (kept.next())
            keptOrders() << kept.value(0).toLongLong();
    for (const QJsonObject &order : qAsConst(found)) {
        // Logged before the removal, so that the id and type are on record once the order is gone.
        QLOG_ERROR() << QJsonDocument(order).toJson(QJsonDocument::Compact) << "json" << "Database::Initialize";
        if (!temporaryOrderRemoval()) {
            QLOG_ERROR() << "temporary order kept: its removal is not connected";
            // Goes on rather than returning, so that each order found is still logged.
            continue;
        }
        temporaryOrderRemoval()(order);
    }
}

void StartUpEnd::tidyPlatformCoupons()
{
    // A platform with credentials refreshes its shop data through the coupon operations instead.
    if (g_strDouyinAccountId.isEmpty())
        deletePlatformCoupons(1001);
    // 1000 and 1001 are the ids under which StartUpMaps::loadTicketKinds names the two platforms'
    // online tickets.
    if (g_strMeituanToken.isEmpty())
        deletePlatformCoupons(1000);
}

void StartUpEnd::closeOrdersOfMergedBills()
{
    QSqlQuery orders(g_dbLocal);
    if (!orders.exec(QStringLiteral("select * from orders where type = 1 and status = 0;")))
        return;
    while (orders.next()) {
        const QString orderId = SqlQuote::integer(orders.value(QStringLiteral("id")).toLongLong());
        const QJsonObject bill = Database::selectListOne(QStringLiteral("select * from billingRecord where order_id = ")
                                                         + orderId + QStringLiteral(" and type = 3 and is_pay = 1;"));
        // No id means that no paid bill of type 3 was found, and the order stays open.
        if (!bill.contains(QStringLiteral("id")))
            continue;
        // The order takes over both forms of the bill's payment time, the number in payTime and
        // the text in pay_time, rather than the time of this start.
        Database::executeUpdate(QStringLiteral("update orders set status = 7,payTime=")
                                + SqlQuote::integer(bill.value(QStringLiteral("payTime")).toVariant().toLongLong())
                                + QStringLiteral(",pay_time=")
                                + SqlQuote::text(bill.value(QStringLiteral("pay_time")).toVariant().toString())
                                + QStringLiteral(" where id = ") + orderId);
    }
}

void StartUpEnd::run(TransactionScope &startUp)
{
    ClockSync::instance().start();
    LocalTime::instance().startConfigured();

    g_dbCloud.close();
    startUp.commit();

    tidyPlatformCoupons();
    // Text that is empty or not a number also converts to 0, so a venue id that was never filled
    // in stops here too.
    if (g_strStadiumId.toLongLong() == 0)
        return;
    syncBoundPlatforms();
    // After the migrations, so that the planner knows the history it is about to search.
    PlannerStatistics::refresh();
    removeTemporaryOrders();
    closeOrdersOfMergedBills();

    Database::officialQRCode();
    Database::commodityIdForTypeFunc();
    Database::vacuumWhenDue();
    Database::initVoiceReminderIntervalSetting();
    Database::loadCommodityUnitNames();
    Database::loadPoolTableTypeNames();
}
