#include "bridge/CommittedReply.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/orders/Orders.h"

#include "billing/session/CheckoutFlashTimer.h"
#include "billing/session/SessionEnd.h"
#include "db/TransactionScope.h"
#include "services/BridgeReply.h"

#include <QDebug>

namespace {

// Without a transaction the light and the notices would follow work that is not stored yet.
QJsonObject notStarted()
{
    return BridgeReply::fail(QStringLiteral("修改失败，内部错误"));
}

// One transaction; the light, the flash and the notices only once it is stored.
QJsonObject committed(const char *owner, const SessionEnd::Outcome &outcome, TransactionScope &tx)
{
    const int status = outcome.status();
    if (status != 200 && status != 201) {
        tx.rollback();
        qDebug() << outcome.reply << owner;
        return outcome.reply;
    }
    if (!tx.commit()) {
        const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败，内部错误"));
        qDebug() << failed << owner;
        return failed;
    }
    qDebug() << outcome.reply << owner;
    return outcome.reply;
}

} // namespace

QJsonObject BillingRecord::poolBillingFinish(QJsonObject data)
{
    TransactionScope tx("BillingRecord::poolBillingFinish");
    if (!tx.isActive())
        return notStarted();
    return committed("BillingRecord::poolBillingFinish", SessionEnd::finish(data), tx);
}

QJsonObject BillingRecord::poolBillingContinue(QJsonObject data)
{
    TransactionScope tx("BillingRecord::poolBillingContinue");
    if (!tx.isActive())
        return notStarted();
    return committed("BillingRecord::poolBillingContinue", SessionEnd::resume(data), tx);
}

QJsonObject BillingRecord::quickSettleAccounts(QJsonObject data)
{
    qint64 id = 0;
    qint64 orderId = 0;
    const QJsonObject refused = SessionEnd::checkRequest(data, &id, &orderId);
    if (!refused.isEmpty())
        return refused;
    // "id" names the order: the end selects the record by its order.
    // A request without "id" hands the end an empty order id, which it refuses.
    QJsonValue order = data.take(QStringLiteral("id"));
    if (order.isUndefined())
        order = QJsonValue(QJsonValue::Null);
    data.insert(QStringLiteral("order_id"), order);
    const QJsonObject ended = poolBillingFinish(data);
    if (ended.value(QStringLiteral("status")).toInt() == 400)
        return ended;
    data.remove(QStringLiteral("order_id"));
    data.insert(QStringLiteral("id"), order);
    return Orders().calculateOrderPrice(data);
}

bool BillingRecord::billingRecordFlashStatusSlot(std::map<std::string, std::string> &params)
{
    return CheckoutFlashTimer::tick(params);
}
