/*
 * Turns a table's light on for a limited time, or ends that time early, by updating the table's
 * row in poolTable and queueing the lamp command behind the commit. Both operations first require
 * a billingRecord of type 4 or 7 on the table and the table's own row. They then test the columns
 * that hold the grant: open reads is_free, close reads fee_time.
 */
#include "billing/session/TemporaryFeeLight.h"

#include "billing/lights/TableLights.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>

namespace TemporaryFeeLight {

QJsonObject open(const QJsonObject &data)
{
    qDebug() << data << "PoolTable::openBillingRecordFeeTime";
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("临时开灯错误"));
    qint64 id = 0;
    qint64 minutes = 0;
    if (!JsonRead::integer(data.value(QStringLiteral("id")), &id)
        || !JsonRead::integer(data.value(QStringLiteral("min")), &minutes))
        return failed;
    const QString table = SqlQuote::integer(id);
    if (!Database::selectExists(
            QStringLiteral("select * from billingRecord where type in (4,7) and number = ") + table)
        || !Database::selectExists(QStringLiteral("select * from poolTable where id = ") + table))
        return failed;
    // is_free is 1 from the first grant on and close() leaves it so, which is why a second grant
    // is refused here even after the first was ended early.
    if (Database::selectCount(QStringLiteral("select is_free as count from poolTable where id = ") + table)
        != 0)
        return BridgeReply::fail(QStringLiteral("只能设置一次临灯开灯"));
    // The stored value is an end time, not a duration: 30 minutes granted at 20:15:00 give
    // 20:45:00.
    const QString feeTime = SystemClock::now().addSecs(minutes * 60).toString(TimeText::kDateTime);
    if (!Write::run(QStringLiteral("update poolTable set fee_time = ") + SqlQuote::text(feeTime)
                + QStringLiteral(",is_free = 1 where id = ") + table,
            Mirror::Update, "PoolTable::openBillingRecordFeeTime", __LINE__))
        return failed;
    // The id is captured by value because the callback can run after this function has returned.
    TransactionScope::afterCommit([id] { TableLights::command(id, 1); });
    return BridgeReply::ok(QStringLiteral("临时开灯请求成功"));
}

QJsonObject close(const QJsonObject &data)
{
    const char *const function = "PoolTable::closeBillingRecordFeeTime";
    qDebug() << data << function;
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("临时关灯错误"));
    qint64 id = 0;
    if (!JsonRead::integer(data.value(QStringLiteral("id")), &id))
        return failed;
    const QString table = SqlQuote::integer(id);
    if (!Database::selectExists(
            QStringLiteral("select * from billingRecord where type in (4,7) and number = ") + table)
        || !Database::selectExists(QStringLiteral("select * from poolTable where id = ") + table))
        return failed;
    // Null and empty both mean that no end time is stored. close() itself writes the empty text,
    // so a repeated close is answered here.
    if (Database::selectExists(
            QStringLiteral("select * from poolTable where (fee_time is null or fee_time = '') "
                           "and id = ")
            + table))
        return BridgeReply::fail(QStringLiteral("未设置临灯开灯"));
    if (!Write::run(QStringLiteral("update poolTable set fee_time = '' where id = ") + table, Mirror::Update,
            function, __LINE__))
        return failed;
    TransactionScope::afterCommit([id] { TableLights::command(id, 0); });
    return BridgeReply::ok(QStringLiteral("临时关灯请求成功"));
}

} // namespace TemporaryFeeLight
