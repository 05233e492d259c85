#include "db/tables/paymentAsk.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/Write.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>

namespace {

// How long a cloud payment's late answer is waited for (CloudPayments asks up to ten minutes).
constexpr qint64 kCloudAnswerWaitSecs = 600;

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

const QString &tables::paymentAsk::checkingText()
{
    static const QString text = QStringLiteral("退款已提交，结果确认中，请稍后查询退款结果");
    return text;
}

QList<tables::paymentAsk::Pending> tables::paymentAsk::pending(
    qint64 ordersId, const char *function, bool *read)
{
    QList<Pending> asks;
    if (read)
        *read = true;
    if (ordersId <= 0)
        return asks;
    QSqlQuery q(g_dbLocal);
    // A refund is the order's when its row names it or when the payment it gives back pays it; a
    // refund asked is one ask by its key, one under way at the service has no ask of ours. A cloud
    // payment and a payment by code have no key of ours: only their peer's word settles them.
    q.prepare(QStringLiteral(
        "select '退款', coalesce(road, ''), coalesce(request_key, ''), sum(refund_amt), min(created_at), "
        "coalesce(run, '') from (select r.* from online_pay_refund_record r where r.status = 2 and "
        "r.orders_tb_id = ? union select r.* from online_pay_refund_record r join online_pay_order_record "
        "o on o.id = r.transaction_id where r.status = 2 and o.orders_tb_id = ?) group by 2, 3, 6 "
        "union all select '退款处理中', '', '', r.refund_amt, r.created_at, '' from "
        "online_pay_refund_record r join online_pay_order_record t on t.id = r.transaction_id and t.source = "
        "0 "
        "where r.status = 1 and (r.orders_tb_id = ? or t.orders_tb_id = ?) "
        "union all select '云支付', '', '', price, ctime, '' from cloudPayOrder where orders_tb_id = ? and "
        "(status in (0, 1) or (status = 2 and ctime >= ?)) "
        "union all select '扫码支付', '', '', pay_amt, created_at, '' from online_pay_order_record where "
        "status = 1 and orders_tb_id = ? "
        "union all select '智慧屏支付', coalesce(road, ''), request_key, amount, time, coalesce(run, '') "
        "from paymentAsk where orders_tb_id = ?"));
    // A cloud payment whose answer was lost is told only by a late answer, which the program waits
    // for a while (the cloud has no query of it by our number): past that wait the error row
    // tells the cashier to check it at the cloud.
    const QString lostSince = SystemClock::now().addSecs(-kCloudAnswerWaitSecs).toString(TimeText::kDateTime);
    for (int i = 0; i < 5; ++i)
        q.addBindValue(ordersId);
    q.addBindValue(lostSince);
    for (int i = 0; i < 2; ++i)
        q.addBindValue(ordersId);
    if (!q.exec()) {
        Database::recordError(q.lastQuery(), QLatin1String(function), __LINE__);
        if (read)
            *read = false;
        return asks;
    }
    while (q.next()) {
        Pending p;
        p.what = q.value(0).toString();
        p.road = q.value(1).toString();
        p.key = q.value(2).toString();
        p.amount = q.value(3).toDouble();
        p.time = q.value(4).toString();
        // With no key of ours it cannot be sent again: it is out until its peer settles it.
        p.out = p.key.isEmpty() || out().contains(p.key);
        asks << p;
    }
    return asks;
}

QString tables::paymentAsk::busyTextOf(const QList<Pending> &asks)
{
    QStringList parts;
    bool cloud = false;
    for (const Pending &p : asks) {
        parts << p.what + Money::fixed(p.amount) + QStringLiteral("元");
        cloud = cloud || p.what == QStringLiteral("云支付");
    }
    if (parts.isEmpty())
        return busyText();
    // The way out: the result asked again (the payment's or the refund's state), or a cloud payment
    // the customer has not paid revoked.
    return busyText() + QStringLiteral("（进行中：") + parts.join(QStringLiteral("、"))
        + (cloud ? QStringLiteral("；可查询支付结果或撤销云支付") : QStringLiteral("；可查询支付或退款结果"))
        + QStringLiteral("）");
}

QString tables::paymentAsk::busyTextOf(qint64 ordersId)
{
    return busyTextOf(pending(ordersId, "paymentAsk::busyTextOf"));
}

tables::paymentAsk::State tables::paymentAsk::of(qint64 ordersId, const char *function)
{
    bool read = true;
    const QList<Pending> asks = pending(ordersId, function, &read);
    if (!read)
        return State::Out;
    State state = State::Free;
    for (const Pending &p : asks) {
        if (p.out)
            return State::Out;
        state = State::Lost;
    }
    return state;
}

bool tables::paymentAsk::open(qint64 ordersId, const char *function)
{
    return of(ordersId, function) != State::Free;
}

const QString &tables::paymentAsk::thisRun()
{
    static const QString run = QUuid::createUuid().toString(QUuid::Id128);
    return run;
}

qint64 tables::paymentAsk::settleableAt(const QString &askedAt)
{
    const QDateTime asked = TimeText::parse(askedAt);
    // A time the row does not tell is long over.
    if (!asked.isValid())
        return 0;
    // The ask's own time-out, and a second for the clock's whole seconds.
    return asked.toMSecsSinceEpoch() + HttpMgr::RequestTimeoutMs() + 1000;
}

bool tables::paymentAsk::settleable(const QString &key, const QString &askedAt)
{
    if (!key.isEmpty() && out().contains(key))
        return false;
    return SystemClock::now().toMSecsSinceEpoch() >= settleableAt(askedAt);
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
                                            "client_id, run) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                { key, ordersId, amount, SystemClock::now().toString(TimeText::kDateTime), payment.road,
                    payment.request, payment.screenOrderId, payment.transactionId, payment.clientId,
                    thisRun() }),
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
