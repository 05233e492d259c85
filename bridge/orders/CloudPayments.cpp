#include "bridge/orders/CloudPayments.h"

#include "bridge/orders/Orders.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "pay/PayMgr.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QJsonDocument>
#include <QStringList>

namespace {

const char *const kFunction = "CloudPayments";

QString now()
{
    return SystemClock::now().toString(TimeText::kDateTime);
}

// An order the payment may still pay: awaiting payment, or a table's order whose session it
// still carries.
bool orderUnpaid(qint64 ordersId)
{
    const auto row = firstRow(QStringLiteral("select status from orders where id = ?"), { ordersId }, kFunction);
    return row && (row->value(0).toInt() == 0 || row->value(0).toInt() == 6);
}

// Pays the order of a paid payment with the request kept for it, once: only while the order is
// unpaid, in one scope with the check.
void payOrderOf(const QString &cloudOrderId)
{
    TransactionScope tx(kFunction, TransactionScope::Savepoint);
    const auto row = firstRow(
        QStringLiteral("select orders_tb_id, pay_param, price from cloudPayOrder where order_id = ? and status = 8"),
        { cloudOrderId }, kFunction);
    if (!row)
        return;
    const qint64 ordersId = row->value(0).toLongLong();
    const QString unbooked = QStringLiteral("云端微信支付未入账：订单") + QString::number(ordersId)
        + QStringLiteral("，支付单") + cloudOrderId + QStringLiteral("，金额")
        + QString::number(row->value(2).toDouble(), 'f', 2);
    // Settled otherwise before this money came: nothing books it, and the cashier gives it back.
    if (!orderUnpaid(ordersId)) {
        Database::recordError(unbooked + QStringLiteral("，订单已结账，请全额退款"),
            QStringLiteral("CloudPayments::settle"), __LINE__);
        tx.commit();
        return;
    }
    QJsonObject request = QJsonDocument::fromJson(row->value(1).toString().toUtf8()).object();
    request.insert(QStringLiteral("id"), ordersId);
    const PayMgr::SaleCompletion &calls = PayMgr::completion();
    if (!calls.payOrder) {
        qWarning() << "CloudPayments: order payment not connected";
        return;
    }
    calls.payOrder(request);
    if (orderUnpaid(ordersId)) {
        // Refused (the order changed since the payment was asked for): the money stays to be
        // booked or given back by the cashier.
        Database::recordError(unbooked, QStringLiteral("CloudPayments::settle"), __LINE__);
    }
    tx.commit();
}

} // namespace

bool CloudPayments::keep(
    const QString &cloudOrderId, qint64 ordersId, qint64 orderType, double price, const QJsonObject &payRequest)
{
    if (cloudOrderId.isEmpty())
        return false;
    return Write::insert(
               Write::Statement(QStringLiteral("insert into cloudPayOrder (order_id,orders_tb_id,order_type,price,"
                                               "pay_param,status,ctime,utime) values (?,?,?,?,?,1,?,?)"),
                   { cloudOrderId, ordersId, orderType, price,
                       QString::fromUtf8(QJsonDocument(payRequest).toJson(QJsonDocument::Compact)), now(), now() }),
               Mirror::None, kFunction, __LINE__)
        .has_value();
}

void CloudPayments::settle(const QString &cloudOrderId, qint64 state)
{
    if (cloudOrderId.isEmpty() || (state != 8 && state != 9))
        return;
    {
        // A payment moves out of waiting once; a notice repeated after that changes nothing.
        const std::optional<int> moved = Write::runCounted(
            Write::Statement(
                QStringLiteral("update cloudPayOrder set status = ?, utime = ? where order_id = ? and status = 1"),
                { state, now(), cloudOrderId }),
            Mirror::None, kFunction, __LINE__);
        if (!moved || *moved == 0)
            return;
    }
    if (state == 8)
        payOrderOf(cloudOrderId);
}

void CloudPayments::revoked(const QString &cloudOrderId)
{
    settle(cloudOrderId, 9);
}

void CloudPayments::recheck()
{
    QStringList waiting;
    QStringList paid;
    eachRow(QStringLiteral("select order_id from cloudPayOrder where status = 1 order by id"), {}, kFunction,
        [&](const QSqlQuery &q) { waiting << q.value(0).toString(); });
    eachRow(QStringLiteral("select order_id from cloudPayOrder where status = 8 and orders_tb_id in "
                           "(select id from orders where status in (0, 6)) order by id"),
        {}, kFunction, [&](const QSqlQuery &q) { paid << q.value(0).toString(); });
    // The query settles what the cloud answers.
    for (const QString &id : waiting)
        Orders().getPayOrder(QJsonObject { { QStringLiteral("order_id"), id } });
    for (const QString &id : paid)
        payOrderOf(id);
}
