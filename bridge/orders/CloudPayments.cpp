#include "bridge/orders/CloudPayments.h"

#include "bridge/orders/Orders.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/multipleShopMemberDeduct.h"
#include "pay/PayMgr.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/RemoteCaller.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSet>
#include <QStringList>

namespace {

const char *const kFunction = "CloudPayments";

QString now()
{
    return SystemClock::now().toString(TimeText::kDateTime);
}

// Rows whose answer this program is still waiting for (the wait runs a nested event loop, in
// which a re-check may run).
QSet<qint64> &awaited()
{
    static QSet<qint64> rows;
    return rows;
}

bool setStatus(qint64 row, int status)
{
    return Write::run(Write::Statement(QStringLiteral("update cloudPayOrder set status = ?, utime = ? where id = ?"),
                          { status, now(), row }),
        Mirror::None, kFunction, __LINE__);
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
    {
        // The money is the cloud's confirmed payment of what the order owed, kept by the program
        // when it asked: the program books it, whoever's command brought the cloud's word (a
        // customer's payment or query); a customer's own claim of money stays refused.
        const RemoteCaller::Serving program(RemoteCaller::kNone, QString());
        calls.payOrder(request);
    }
    if (orderUnpaid(ordersId)) {
        const tables::multipleShopMemberDeduct::Newest deduction = tables::multipleShopMemberDeduct::newest(ordersId);
        if (deduction.found && deduction.status == 0) {
            // A card of another chain venue pays its share at its home venue first; the payment
            // is booked once that venue confirms.
            Database::recordError(QStringLiteral("云端微信支付待入账：订单") + QString::number(ordersId)
                    + QStringLiteral("，支付单") + cloudOrderId + QStringLiteral("，金额")
                    + QString::number(row->value(2).toDouble(), 'f', 2)
                    + QStringLiteral("，正在扣除连锁店会员余额，扣款成功后入账"),
                QStringLiteral("CloudPayments::settle"), __LINE__);
        } else {
            // Refused (the order changed since the payment was asked for): the money stays to be
            // booked or given back by the cashier.
            Database::recordError(unbooked, QStringLiteral("CloudPayments::settle"), __LINE__);
        }
    }
    tx.commit();
}

} // namespace

bool CloudPayments::underway(qint64 ordersId)
{
    return firstRow(QStringLiteral("select id from cloudPayOrder where status in (0, 1) and orders_tb_id = ?"),
               { ordersId }, kFunction)
        .has_value();
}

qint64 CloudPayments::asking(qint64 ordersId, qint64 orderType, double price, const QJsonObject &payRequest)
{
    const std::optional<qint64> row = Write::insert(
        Write::Statement(QStringLiteral("insert into cloudPayOrder (order_id,orders_tb_id,order_type,price,"
                                        "pay_param,status,ctime,utime) values ('',?,?,?,?,0,?,?)"),
            { ordersId, orderType, price, QString::fromUtf8(QJsonDocument(payRequest).toJson(QJsonDocument::Compact)),
                now(), now() }),
        Mirror::None, kFunction, __LINE__);
    if (!row || *row <= 0)
        return 0;
    awaited().insert(*row);
    return *row;
}

void CloudPayments::answered(qint64 row, const QString &cloudOrderId, qint64 state)
{
    awaited().remove(row);
    if (cloudOrderId.isEmpty()) {
        unanswered(row);
        return;
    }
    // Only a payment still awaiting its answer takes it: one answered late (2) too.
    const std::optional<int> taken = Write::runCounted(
        Write::Statement(
            QStringLiteral("update cloudPayOrder set order_id = ?, status = 1, utime = ? where id = ? "
                           "and status in (0, 2)"),
            { cloudOrderId, now(), row }),
        Mirror::None, kFunction, __LINE__);
    if (!taken || *taken == 0)
        return;
    settle(cloudOrderId, state);
}

void CloudPayments::refused(qint64 row)
{
    awaited().remove(row);
    Write::run(Write::Statement(
                   QStringLiteral(
                       "update cloudPayOrder set status = 9, utime = ? where id = ? and status in (0, 2)"),
                   { now(), row }),
        Mirror::None, kFunction, __LINE__);
}

void CloudPayments::unanswered(qint64 row)
{
    awaited().remove(row);
    const auto kept = firstRow(QStringLiteral("select orders_tb_id, price from cloudPayOrder where id = ? and status = 0"),
        { row }, kFunction);
    if (!kept)
        return;
    TransactionScope tx(kFunction, TransactionScope::Savepoint);
    Database::recordError(QStringLiteral("云端微信支付结果未知：订单") + QString::number(kept->value(0).toLongLong())
            + QStringLiteral("，金额") + QString::number(kept->value(1).toDouble(), 'f', 2)
            + QStringLiteral("，顾客可能已付款，请在云端核对后再收款"),
        QStringLiteral("CloudPayments::unanswered"), __LINE__);
    if (setStatus(row, 2))
        tx.commit();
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
    // The queries wait in nested event loops, in which the network coming back asks for another
    // re-check: it runs once this one is done, never inside it (two would both book, or one would
    // take the other's booking for money come after the order was settled).
    static bool running = false;
    static bool again = false;
    if (running) {
        again = true;
        return;
    }
    running = true;
    do {
        again = false;
        QList<qint64> lost;
        eachRow(QStringLiteral("select id from cloudPayOrder where status = 0 order by id"), {}, kFunction,
            [&](const QSqlQuery &q) { lost << q.value(0).toLongLong(); });
        for (const qint64 row : lost)
            if (!awaited().contains(row))
                unanswered(row);
        QStringList waiting;
        eachRow(QStringLiteral("select order_id from cloudPayOrder where status = 1 order by id"), {}, kFunction,
            [&](const QSqlQuery &q) { waiting << q.value(0).toString(); });
        // The query settles what the cloud answers.
        for (const QString &id : waiting)
            Orders::askPayOrderNow(id);
        // Paid ones not booked yet, each read as it stands when its turn comes.
        qint64 after = 0;
        while (const auto next = firstRow(
                   QStringLiteral("select id, order_id from cloudPayOrder where status = 8 and id > ? and "
                                  "orders_tb_id in (select id from orders where status in (0, 6)) order by id"),
                   { after }, kFunction)) {
            after = next->value(0).toLongLong();
            payOrderOf(next->value(1).toString());
        }
    } while (again);
    running = false;
}
