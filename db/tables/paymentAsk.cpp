#include "db/tables/paymentAsk.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/Write.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QSet>
#include <QSqlQuery>
#include <QUuid>

namespace {

QSet<QString> &out()
{
    static QSet<QString> keys;
    return keys;
}

} // namespace

const QString &tables::paymentAsk::busyText()
{
    static const QString text = QStringLiteral("该订单有一笔在线支付或退款正在进行，请等待结果后再操作");
    return text;
}

tables::paymentAsk::State tables::paymentAsk::of(qint64 ordersId, const char *function)
{
    if (ordersId <= 0)
        return State::Free;
    QSqlQuery q(g_dbLocal);
    // A refund is the order's when its row names it or when the payment it gives back pays it; a
    // cloud payment has no key of ours and is out until the cloud's answer came (or was found lost).
    q.prepare(QStringLiteral(
        "select coalesce(request_key, '') from online_pay_refund_record where status = 2 and orders_tb_id = "
        "? "
        "union all select coalesce(r.request_key, '') from online_pay_refund_record r "
        "join online_pay_order_record o on o.id = r.transaction_id where r.status = 2 and o.orders_tb_id = ? "
        "union all select '*' from cloudPayOrder where status = 0 and orders_tb_id = ? "
        "union all select request_key from paymentAsk where orders_tb_id = ?"));
    for (int i = 0; i < 4; ++i)
        q.addBindValue(ordersId);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QLatin1String(function), __LINE__);
        return State::Out;
    }
    State state = State::Free;
    while (q.next()) {
        const QString key = q.value(0).toString();
        if (key == QLatin1String("*") || out().contains(key))
            return State::Out;
        state = State::Lost;
    }
    return state;
}

bool tables::paymentAsk::open(qint64 ordersId, const char *function)
{
    return of(ordersId, function) != State::Free;
}

bool tables::paymentAsk::billOpen(qint64 billingRecordId, const char *function)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select order_id from billingRecord where id = ?"));
    q.addBindValue(billingRecordId);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QLatin1String(function), __LINE__);
        return true;
    }
    return q.next() && open(q.value(0).toLongLong(), function);
}

void tables::paymentAsk::sending(const QString &key)
{
    out().insert(key);
}

void tables::paymentAsk::answered(const QString &key)
{
    out().remove(key);
}

QString tables::paymentAsk::keepScreenPayment(
    qint64 ordersId, double amount, const ScreenPayment &payment, const char *function)
{
    const QString key = QStringLiteral("SCREENPAY") + QUuid::createUuid().toString(QUuid::Id128);
    if (!Write::run(
            Write::Statement(QStringLiteral("insert into paymentAsk (request_key, orders_tb_id, amount, "
                                            "time, road, request, screen_order_id, transaction_id, "
                                            "client_id) values (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                { key, ordersId, amount, SystemClock::now().toString(TimeText::kDateTime), payment.road,
                    payment.request, payment.screenOrderId, payment.transactionId, payment.clientId }),
            Mirror::None, function, __LINE__))
        return QString();
    sending(key);
    return key;
}

void tables::paymentAsk::screenPaymentAnswered(const QString &key, const char *function)
{
    answered(key);
    Write::run(Write::Statement(QStringLiteral("delete from paymentAsk where request_key = ?"), { key }),
        Mirror::None, function, __LINE__);
}

QList<tables::paymentAsk::LeftScreenPayment> tables::paymentAsk::leftScreenPayments(const char *function)
{
    QList<LeftScreenPayment> left;
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select request_key, orders_tb_id, amount, coalesce(road, ''), "
                               "coalesce(request, ''), coalesce(screen_order_id, ''), "
                               "coalesce(transaction_id, 0), coalesce(client_id, '') from paymentAsk"))) {
        Database::recordError(q.lastQuery(), QLatin1String(function), __LINE__);
        return left;
    }
    while (q.next()) {
        if (out().contains(q.value(0).toString()))
            continue;
        left << LeftScreenPayment { q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toDouble(),
            ScreenPayment { q.value(3).toString(), q.value(4).toString(), q.value(5).toString(),
                q.value(6).toLongLong(), q.value(7).toString() } };
    }
    return left;
}
