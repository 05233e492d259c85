#include "db/StartUpEnd.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "platform/ClockSync.h"
#include "services/LocalTime.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

void deletePlatformCoupons(int ticketId)
{
    const QString sql = QStringLiteral("delete from coupon where ticket_id = ") + QString::number(ticketId)
                        + QStringLiteral(" and is_union=0");
    // Mirrored when rows went, so the cloud copy does not keep what the counter no longer has.
    QSqlQuery query(g_dbLocal);
    if (query.exec(sql) && query.numRowsAffected() > 0)
        Database::syncDelete(sql);
}

} // namespace

void StartUpEnd::tidyPlatformCoupons()
{
    // A platform with credentials refreshes its shop data through the coupon operations instead.
    if (g_strDouyinAccountId.isEmpty())
        deletePlatformCoupons(1001);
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
        if (!bill.contains(QStringLiteral("id")))
            continue;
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
    if (g_strStadiumId.toLongLong() == 0)
        return;
    closeOrdersOfMergedBills();

    Database::officialQRCode();
    Database::commodityIdForTypeFunc();
    Database::vacuumWhenDue();
    Database::initVoiceReminderIntervalSetting();
    Database::loadCommodityUnitNames();
    Database::loadPoolTableTypeNames();
}
