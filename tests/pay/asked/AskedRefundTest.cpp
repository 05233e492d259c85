#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/orders/OrderMgr.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/orders/Orders.h"
#include "db/tables/paymentAsk.h"
#include "pay/PayMgr.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/PageRefunds.h"
#include "support/PayVenue.h"
#include "support/TerminalDoors.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <QScopeGuard>
#include <QTimer>

#include <functional>
#include <memory>

// A reversal's refund is on file before the payment service is asked, whatever becomes of its
// answer: the service gives the money back once, the bill and the day hold it once, and the order
// is no other road's while the refund is out.
class AskedRefundTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void oneRefundWhateverBecameOfItsAnswer_data();
    void oneRefundWhateverBecameOfItsAnswer();
    void aRefundFoundMadeForAnOrderChangedMeanwhileIsKeptAndTold();
    void aRefundFoundMadeAfterTheBillChangedIsTakenOffIt_data();
    void theCounterRefundIsOneRefundWhateverBecameOfItsAnswer_data();
    void theCounterRefundIsOneRefundWhateverBecameOfItsAnswer();
    void aRefundFoundMadeAfterTheBillChangedIsTakenOffIt();
    void theStartsRecheckHoldsNothingWhileTheServiceIsSlow();
    void anEarlierVersionsCounterRefundIsLeftAsItStandsAndTold();
    void aCounterRefundFoundMadeIsBookedOffWhateverTheOrderIsNow_data();
    void aCounterRefundFoundMadeIsBookedOffWhateverTheOrderIsNow();

private:
    // The reversal of order 500 giving its online money back, through the staff app ("app") or
    // the cashier's page ("page"); its reply once given (empty while none).
    void start(const QString &road, const QJsonObject &request);
    QJsonObject replyOf(const QString &road) const;
    QJsonObject reverse(const QString &road, const QJsonObject &request);
    // The counter's refund of the bill's online payment as the page sends it; it waits for the
    // service in a nested loop, in which `whileOut` runs once the service holds the refund (the
    // service answers when it returns).
    QJsonObject counterRefund(const std::function<void()> &whileOut = {});
    // The service holding its refunds' answers until told, then giving them or losing them.
    PayServiceStandIn &holdRefunds(bool answered);
    // The bill closed again after its reversal, on 60.00 in cash taken today.
    static bool closeAgain();

    PayVenue m_venue;
    std::unique_ptr<TerminalDoors> m_doors;
    std::unique_ptr<Orders> m_page;
    QList<QJsonObject> m_pageLater;
    QJsonObject m_pageNow;
};

namespace {

const QJsonObject kGiveBack { { "id", 500 }, { "is_return", 1 }, { "pay", QJsonObject() } };
const QJsonObject kKeep { { "id", 500 }, { "is_return", 0 }, { "pay", QJsonObject() } };

QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

// Refused while money of the order is in flight: the one text, with what is pending.
bool busyReply(const QJsonObject &reply)
{
    return reply.value("status").toInt() == 400
        && reply.value("message").toString().startsWith(tables::paymentAsk::busyText());
}

// A re-check settles an ask only once the ask's own time-out is over.
void pastTheAsksTimeOut()
{
    SystemClock::advance(HttpMgr::RequestTimeoutMs() + 2000);
}

QString messageOf(const QJsonObject &reply)
{
    return QString::number(reply.value("status").toInt()) + QLatin1Char(' ')
        + reply.value("message").toString();
}

} // namespace

void AskedRefundTest::initTestCase()
{
    QVERIFY(m_venue.makeOnce());
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void AskedRefundTest::init()
{
    QVERIFY(m_venue.open());
    SystemClock::pin(QDateTime(QDate(2026, 12, 15), QTime(15, 0)));
    SnowflakeGuidMgr::GetInstance().reset();
    g_strOperatorName = QStringLiteral("店长");
    g_strOpenTime = QStringLiteral("08");
    g_bHasRemoteClient = true;
    PayMgr::connectReversalRefunds();
    QVERIFY(m_venue.tablePaidOnline());
    m_doors = std::make_unique<TerminalDoors>();
    QVERIFY(m_doors->open(m_venue.certificates));
    RemoteCaller::openSession("app-1", RemoteCaller::Account { 1, 1, 0, false, { "order" } });
    m_page = std::make_unique<Orders>();
    m_pageLater.clear();
    m_pageNow = QJsonObject();
    connect(m_page.get(), &Orders::regretAnswered, this,
        [this](const QJsonObject &reply) { m_pageLater << reply; });
}

void AskedRefundTest::cleanup()
{
    m_page.reset();
    m_doors.reset();
    m_venue.service.reset();
    SystemClock::release();
}

void AskedRefundTest::start(const QString &road, const QJsonObject &request)
{
    if (road == QLatin1String("app")) {
        m_doors->cloud.frames.clear();
        m_doors->send("orders", "regrets", request, RemoteCaller::kApp, "app-1");
        return;
    }
    m_pageLater.clear();
    m_pageNow = m_page->regret(request);
}

QJsonObject AskedRefundTest::replyOf(const QString &road) const
{
    if (road == QLatin1String("app"))
        return m_doors->framesTo("app-1").value(0);
    if (!m_pageNow.contains("answerLater"))
        return m_pageNow;
    for (QJsonObject reply : m_pageLater)
        if (reply.value("answerOf") == m_pageNow.value("answerLater")) {
            reply.remove("answerOf");
            return reply;
        }
    return QJsonObject();
}

QJsonObject AskedRefundTest::reverse(const QString &road, const QJsonObject &request)
{
    start(road, request);
    QJsonObject reply;
    if (!QTest::qWaitFor([&] { return !(reply = replyOf(road)).isEmpty(); }, 20000))
        qWarning() << "no reply on" << road;
    return reply;
}

QJsonObject AskedRefundTest::counterRefund(const std::function<void()> &whileOut)
{
    PayServiceStandIn &service = *m_venue.service;
    const int before = service.count("/api/pay/batchRefund");
    QTimer poll;
    poll.setInterval(10);
    bool ran = !whileOut;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (ran || service.count("/api/pay/batchRefund") == before)
            return;
        ran = true;
        const auto answer = qScopeGuard([&service] { service.holdRefundAnswers(false); });
        whileOut();
    });
    poll.start();
    return pageRefund(QJsonObject { { "orders_id", 500 }, { "transaction_id", 70001 }, { "amount", 60 } });
}

PayServiceStandIn &AskedRefundTest::holdRefunds(bool answered)
{
    PayServiceStandIn &service = *m_venue.service;
    if (!answered)
        service.setRefundScript(8, { 8 }, true);
    service.holdRefundAnswers(true);
    return service;
}

bool AskedRefundTest::closeAgain()
{
    // The cashier's close of the parked bill, on 60.00 in cash, as the page sends it.
    const QJsonObject closed = BillingRecord().pendingOrderPay(QJsonObject { { "id", 50 }, { "is_free", 0 },
        { "pay", QJsonObject { { "0", QJsonObject { { "type", 3 }, { "money", 60 }, { "is_online_pay", 0 } } } } } });
    if (closed.value("status").toInt() != 200)
        qWarning() << "close again:" << closed;
    return closed.value("status").toInt() == 200;
}

void AskedRefundTest::oneRefundWhateverBecameOfItsAnswer_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("answered"); // the service's answer reaches the program, or is lost
    QTest::addColumn<QString>("then"); // the same reversal again, or one keeping the money
    for (const char *road : { "app", "page" })
        for (const bool answered : { true, false })
            for (const char *then : { "again", "keep", "close again" })
                QTest::addRow("%s, %s, %s", road, answered ? "answered" : "answer lost", then)
                    << QString(road) << answered << QString(then);
}

void AskedRefundTest::oneRefundWhateverBecameOfItsAnswer()
{
    QFETCH(QString, road);
    QFETCH(bool, answered);
    QFETCH(QString, then);
    PayServiceStandIn &service = holdRefunds(answered);
    start(road, kGiveBack);
    QVERIFY(QTest::qWaitFor([&] { return service.count("/api/pay/batchRefund") == 1; }, 10000));

    // Out: on file with its key before it went, and the order no other road's.
    QCOMPARE(one("select status||'|'||refund_amt||'|'||(request_key <> '')||'|'||(reversal <> '') "
                 "from online_pay_refund_record"),
        QStringLiteral("2|60.0|1|1"));
    QCOMPARE(tables::paymentAsk::of(500, "test"), tables::paymentAsk::State::Out);
    QVERIFY(busyReply(m_page->regret(kKeep)));
    QVERIFY(busyReply(m_page->regret(kGiveBack)));
    QCOMPARE(one("select status from orders where id = 500"), "1");

    service.holdRefundAnswers(false);
    const auto waited = [&] {
        QJsonObject reply;
        if (!QTest::qWaitFor([&] { return !(reply = replyOf(road)).isEmpty(); }, 20000))
            qWarning() << "no reply on" << road;
        return reply;
    };
    const QJsonObject first = waited();
    if (answered) {
        QCOMPARE(first.value("status").toInt(), 200);
        QCOMPARE(one("select status from orders where id = 500"), "5");
    } else {
        QCOMPARE(messageOf(first), "400 " + PayMgr::checkingText());
        // The service gave the money back; the program keeps the ask until it knows.
        QCOMPARE(service.refunds().size(), 1);
        QCOMPARE(one("select status from online_pay_refund_record"), "2");
        QCOMPARE(one("select status from orders where id = 500"), "1");
        QCOMPARE(tables::paymentAsk::of(500, "test"), tables::paymentAsk::State::Lost);
        QVERIFY(busyReply(m_page->regret(kKeep)));
    }

    if (then == QLatin1String("again")) {
        // Sent again under the same key: the service refunds once; booked once.
        const QJsonObject again = reverse(road, kGiveBack);
        if (answered)
            QCOMPARE(messageOf(again), QStringLiteral("400 订单不存在或状态不正确"));
        else
            QCOMPARE(again.value("status").toInt(), 200);
        if (!answered)
            QCOMPARE(service.refundRequests().last().value("request_key"),
                service.refundRequests().first().value("request_key"));
    } else {
        // The re-check learns from the service what became of the refund and books the reversal
        // then, today.
        pastTheAsksTimeOut();
        QVERIFY(settledAsked());
        QCOMPARE(one("select status from orders where id = 500"), "5");
        if (then == QLatin1String("keep"))
            QCOMPARE(messageOf(m_page->regret(kKeep)), QStringLiteral("400 订单不存在或状态不正确"));
    }
    if (then == QLatin1String("close again")) {
        // The reversed bill holds none of the money given back: its close takes the 60.00 anew,
        // and no later re-check books the refund a second time.
        QCOMPARE(one("select printf('%.2f', already_pay_price) from billingRecord where id = 50"), "0.00");
        QVERIFY(closeAgain());
        pastTheAsksTimeOut();
        QVERIFY(settledAsked());
        PayMgr::GetInstance().bookRefundsGivenBack();
        QCOMPARE(service.refunds().size(), 1);
        QCOMPARE(
            one("select status||'|'||refund_amt from online_pay_refund_record"), QStringLiteral("8|60.0"));
        QCOMPARE(one("select printf('%.2f', sum(money)) from payRecord where billing_record_id = 50"),
            QStringLiteral("60.00"));
        QCOMPARE(one("select printf('%.2f', already_pay_price) from billingRecord where id = 50"), "60.00");
        QCOMPARE(tables::paymentAsk::of(500, "test"), tables::paymentAsk::State::Free);
        return;
    }

    // One refund at the service and on file, the order reversed once, the day's takings net of it.
    QCOMPARE(service.refunds().size(), 1);
    QCOMPARE(one("select status||'|'||refund_amt from online_pay_refund_record order by rowid"),
        QStringLiteral("8|60.0"));
    QCOMPARE(one("select status||'|'||refund_amt from online_pay_order_record where id = 70001"),
        QStringLiteral("1017|60.0"));
    QCOMPARE(one("select status from orders where id = 500"), "5");
    QCOMPARE(one("select printf('%.2f', sum(money)) from payRecord where billing_record_id = 50"),
        QStringLiteral("0.00"));
    QCOMPARE(tables::paymentAsk::of(500, "test"), tables::paymentAsk::State::Free);
}

void AskedRefundTest::aRefundFoundMadeForAnOrderChangedMeanwhileIsKeptAndTold()
{
    // The answer is lost; before the re-check the order is no longer the one the reversal asked for.
    m_venue.service->setRefundScript(8, { 8 }, true);
    QCOMPARE(messageOf(reverse("app", kGiveBack)), "400 " + PayMgr::checkingText());
    QVERIFY(LocalSql::run("update orders set status = 5 where id = 500"));
    pastTheAsksTimeOut();
    QVERIFY(settledAsked());
    // The refund is kept once, as made, and the cashier is told what is left to do.
    QCOMPARE(one("select status||'|'||refund_amt from online_pay_refund_record"), QStringLiteral("8|60.0"));
    QCOMPARE(one("select printf('%.2f', refund_amt) from online_pay_order_record where id = 70001"),
        QStringLiteral("60.00"));
    QCOMPARE(one("select count(*) from error where value like "
                 "'在线支付已退款60.00元，订单500未能反结账%请核对该订单%'"),
        QStringLiteral("1"));
    QCOMPARE(tables::paymentAsk::of(500, "test"), tables::paymentAsk::State::Free);
    pastTheAsksTimeOut();
    QVERIFY(settledAsked());
    QCOMPARE(one("select count(*) from online_pay_refund_record"), QStringLiteral("1"));
    QCOMPARE(m_venue.service->refunds().size(), 1);
}

void AskedRefundTest::aRefundFoundMadeAfterTheBillChangedIsTakenOffIt_data()
{
    QTest::addColumn<bool>("closedAgain");
    QTest::addColumn<QString>("status"); // the order's, once the refund is booked
    QTest::addColumn<QString>("todo"); // what the cashier is told to do; none when the reversal went
    QTest::newRow("reversed keeping the money")
        << false << QStringLiteral("5") << QStringLiteral("重新结账时需再收取60.00元");
    // Closed again on what it held: the bill stays closed (never reopened behind the cashier's
    // back), the refund is taken off it, and the cashier told to collect it.
    QTest::newRow("reversed keeping the money, closed again")
        << true << QStringLiteral("1")
        << QStringLiteral("已重新结账，已退款金额已从账单扣回，请核对该订单并向顾客补收60.00元");
}

void AskedRefundTest::aRefundFoundMadeAfterTheBillChangedIsTakenOffIt()
{
    QFETCH(bool, closedAgain);
    QFETCH(QString, status);
    QFETCH(QString, todo);
    // The service refunds the 60.00 and the answer is lost.
    m_venue.service->setRefundScript(8, { 8 }, true);
    QCOMPARE(messageOf(reverse("app", kGiveBack)), "400 " + PayMgr::checkingText());
    // The bill was reversed keeping the money meanwhile (as a version without the guard let it),
    // and maybe closed again on the 60.00 it holds.
    QVERIFY(LocalSql::run("update online_pay_refund_record set status = 20 where status = 2"));
    QCOMPARE(messageOf(m_page->regret(kKeep)), QStringLiteral("200 台费订单反结账成功"));
    QVERIFY(LocalSql::run("update online_pay_refund_record set status = 2 where status = 20"));
    QCOMPARE(one("select printf('%.2f', already_pay_price) from billingRecord where id = 50"), "60.00");
    if (closedAgain)
        QVERIFY(LocalSql::runAll({ "update orders set status = 1, pay_price = 60, "
                                   "pay_time = '2026-12-15 16:00:00' where id = 500",
            "update billingRecord set type = 1, is_pay = 1 where id = 50" }));

    // Found made the next day: kept once, and the bill no longer holds the money, given back today.
    SystemClock::pin(QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
    for (int round = 0; round < 2; ++round) {
        pastTheAsksTimeOut();
        QVERIFY(settledAsked());
        QCOMPARE(m_venue.service->refunds().size(), 1);
        QCOMPARE(m_venue.service->batches(), 1);
        QCOMPARE(
            one("select status||'|'||refund_amt from online_pay_refund_record"), QStringLiteral("8|60.0"));
        QCOMPARE(one("select status||'|'||refund_amt from online_pay_order_record where id = 70001"),
            QStringLiteral("1017|60.0"));
        QCOMPARE(one("select status from orders where id = 500"), status);
        QCOMPARE(one("select printf('%.2f', money)||' '||substr(date, 1, 10) from payRecord "
                     "where billing_record_id = 50 and money < 0"),
            QStringLiteral("-60.00 2026-12-16"));
        QCOMPARE(
            one("select printf('%.2f', sum(money)) from payRecord where billing_record_id = 50"), "0.00");
        QCOMPARE(one("select printf('%.2f', already_pay_price) from billingRecord where id = 50"), "0.00");
        QCOMPARE(one("select count(*) from error where value like '在线支付已退款60.00元，订单500未能反结账%"
                     + todo + "'"),
            todo.isEmpty() ? "0" : "1");
        QCOMPARE(tables::paymentAsk::of(500, "test"), tables::paymentAsk::State::Free);
    }
}

void AskedRefundTest::theCounterRefundIsOneRefundWhateverBecameOfItsAnswer_data()
{
    QTest::addColumn<bool>("answered"); // the service's answer reaches the program, or is lost
    QTest::addColumn<QString>("then"); // the same refund again, or the bill reversed keeping its money
    for (const bool answered : { true, false })
        for (const char *then : { "again", "keep" })
            QTest::addRow("%s, %s", answered ? "answered" : "answer lost", then) << answered << QString(then);
}

void AskedRefundTest::theCounterRefundIsOneRefundWhateverBecameOfItsAnswer()
{
    QFETCH(bool, answered);
    QFETCH(QString, then);
    PayServiceStandIn &service = holdRefunds(answered);
    bool sawOut = false;
    const QJsonObject first = counterRefund([&] {
        // Out: on file with its key before it went, and the bill no other road's.
        QCOMPARE(
            one("select status||'|'||refund_amt||'|'||(request_key <> '') from online_pay_refund_record"),
            QStringLiteral("2|60.0|1"));
        QCOMPARE(tables::paymentAsk::of(500, "test"), tables::paymentAsk::State::Out);
        QVERIFY(busyReply(m_page->regret(kKeep)));
        QVERIFY(busyReply(m_page->regret(kGiveBack)));
        sawOut = true;
    });
    QVERIFY(sawOut);
    if (answered) {
        QCOMPARE(messageOf(first), QStringLiteral("200 退款成功"));
    } else {
        QCOMPARE(first.value("status").toInt(), 400);
        QCOMPARE(service.refunds().size(), 1);
        QCOMPARE(one("select status from online_pay_refund_record"), "2");
        QCOMPARE(tables::paymentAsk::of(500, "test"), tables::paymentAsk::State::Lost);
        QVERIFY(busyReply(m_page->regret(kKeep)));
        QCOMPARE(
            one("select printf('%.2f', sum(money)) from payRecord where billing_record_id = 50"), "60.00");
    }

    if (then == QLatin1String("again")) {
        // Asked again once its answer was lost (its time-out over): answered from what the service
        // did, never sent a second time.
        if (!answered)
            pastTheAsksTimeOut();
        const QJsonObject again = counterRefund();
        if (answered)
            QCOMPARE(messageOf(again), QStringLiteral("400 退款金额超过可退金额"));
        else
            QCOMPARE(messageOf(again), QStringLiteral("200 退款成功"));
    } else {
        // Started again: the re-check learns what became of the refund; then the cashier reverses
        // the bill keeping its money, which no longer holds what went back.
        if (!answered) {
            pastTheAsksTimeOut();
            PayMgr::GetInstance().loadRefundRecords();
            QTRY_VERIFY_WITH_TIMEOUT(!PayMgr::GetInstance().recheckingAskedRefunds(), 10000);
        }
        QCOMPARE(messageOf(m_page->regret(kKeep)), QStringLiteral("200 台费订单反结账成功"));
        QCOMPARE(one("select printf('%.2f', already_pay_price) from billingRecord where id = 50"), "0.00");
        QVERIFY(settledAsked());
    }

    // One refund at the service and on file, given back from the bill once, the day net of it.
    QCOMPARE(service.refunds().size(), 1);
    QCOMPARE(service.batches(), 1);
    QCOMPARE(one("select status||'|'||refund_amt from online_pay_refund_record"), QStringLiteral("8|60.0"));
    QCOMPARE(one("select status||'|'||refund_amt from online_pay_order_record where id = 70001"),
        QStringLiteral("1017|60.0"));
    QCOMPARE(one("select status from orders where id = 500"), then == QLatin1String("keep") ? "5" : "1");
    QCOMPARE(one("select printf('%.2f', money)||' '||online_id from payRecord where billing_record_id = 50 "
                 "order by id"),
        QStringLiteral("60.00 70001,-60.00 70001"));
    QCOMPARE(one("select printf('%.2f', already_pay_price) from billingRecord where id = 50"), "0.00");
    QCOMPARE(tables::paymentAsk::of(500, "test"), tables::paymentAsk::State::Free);
}

void AskedRefundTest::theStartsRecheckHoldsNothingWhileTheServiceIsSlow()
{
    // An earlier run's reversal whose answer was lost; the service made the refund.
    PayServiceStandIn &service = *m_venue.service;
    service.setRefundScript(8, { 8 }, true);
    QCOMPARE(messageOf(reverse("app", kGiveBack)), "400 " + PayMgr::checkingText());
    QCOMPARE(service.refunds().size(), 1);

    // Started again while the service holds its answers: the loop keeps turning at its own level
    // (no nested wait), and the order stays refused until the answer comes.
    service.holdTransactionAnswers(true);
    pastTheAsksTimeOut();
    const int asked = service.count("/api/pay/transaction");
    QEventLoop loop;
    const int level = QThread::currentThread()->loopLevel() + 1;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    int deeper = 0;
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, this, [&] {
        longest = qMax(longest, clock.elapsed() - last);
        last = clock.elapsed();
        if (QThread::currentThread()->loopLevel() != level)
            ++deeper;
    });
    QTimer::singleShot(0, this, [&] {
        clock.start();
        probe.start();
        PayMgr::GetInstance().InitPayMgr();
    });
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    QVERIFY2(longest < 300, qPrintable(QString::number(longest)));
    QCOMPARE(deeper, 0);
    QVERIFY(service.count("/api/pay/transaction") > asked);
    QVERIFY(PayMgr::GetInstance().recheckingAskedRefunds());
    QCOMPARE(one("select status from online_pay_refund_record"), "2");
    QCOMPARE(tables::paymentAsk::of(500, "test"), tables::paymentAsk::State::Out);
    QVERIFY(busyReply(m_page->regret(kKeep)));

    // The answer comes: the refund is booked with its reversal, once.
    service.holdTransactionAnswers(false);
    QTRY_COMPARE_WITH_TIMEOUT(one("select status from orders where id = 500"), QStringLiteral("5"), 10000);
    QVERIFY(!PayMgr::GetInstance().recheckingAskedRefunds());
    QCOMPARE(one("select status||'|'||refund_amt from online_pay_refund_record"), QStringLiteral("8|60.0"));
    QCOMPARE(one("select printf('%.2f', sum(money)) from payRecord where billing_record_id = 50"),
        QStringLiteral("0.00"));
    QCOMPARE(tables::paymentAsk::of(500, "test"), tables::paymentAsk::State::Free);
    QCOMPARE(service.refunds().size(), 1);
}

// A counter refund an earlier version made and never took off its bill: not booked on the day the
// first refund after the update comes, but left on the day it was made, and the cashier told once.
void AskedRefundTest::anEarlierVersionsCounterRefundIsLeftAsItStandsAndTold()
{
    QVERIFY(LocalSql::run("insert into online_pay_refund_record (primary_id, id, orders_tb_id, transaction_id, "
                          "refund_amt, status, refund_time) values ('8001', 'R-old', '500', 70001, 60, 8, "
                          "'2026-12-01 10:00:00')"));
    for (int round = 0; round < 2; ++round)
        PayMgr::GetInstance().bookRefundsGivenBack();
    QCOMPARE(one("select printf('%.2f', sum(money)) from payRecord where billing_record_id = 50"),
        QStringLiteral("60.00"));
    QCOMPARE(one("select count(*) from error where value like '早期版本的柜台退款未从账单扣除：交易70001，退款60.00元"
                 "（2026-12-01 10:00:00）%'"),
        QStringLiteral("1"));
    // Its money counts as given back: never refunded a second time.
    QCOMPARE(messageOf(counterRefund()), QStringLiteral("400 退款金额超过可退金额"));
}

void AskedRefundTest::aCounterRefundFoundMadeIsBookedOffWhateverTheOrderIsNow_data()
{
    QTest::addColumn<QString>("order"); // what the refund is of
    QTest::addColumn<qint64>("ordersId");
    QTest::addColumn<qint64>("transaction");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("status"); // the order's, once booked
    QTest::addColumn<QString>("bill"); // the records of its bill; empty for an order of no bill
    QTest::addColumn<QString>("held"); // what they hold once booked
    QTest::addColumn<QString>("notice"); // what the cashier is told; empty for nothing
    QTest::newRow("closed table bill") << "closed" << qint64(500) << qint64(70001) << 60.0 << "1"
                                       << "50"
                                       << "0.00" << QString();
    QTest::newRow("running bill's prepayment") << "running" << qint64(503) << qint64(7201) << 30.0 << "6"
                                               << "41"
                                               << "0.00" << QString();
    // Merged into table 4's bill, which holds the prepayment since.
    QTest::newRow("running bill merged into another")
        << "merged" << qint64(503) << qint64(7201) << 30.0 << "6"
        << "41,42"
        << "0.00" << QString();
    QTest::newRow("running bill moved to another table")
        << "moved" << qint64(503) << qint64(7201) << 30.0 << "6"
        << "41,42"
        << "0.00" << QString();
    QTest::newRow("running bill paid out meanwhile")
        << "paid out" << qint64(503) << qint64(7201) << 30.0 << "6"
        << "41"
        << "0.00"
        << QStringLiteral("在线支付退款已从订单扣回：订单503的已付金额不足以扣回，顾客多得退款30."
                          "00元，请核对并向顾客补收");
    QTest::newRow("goods order of no table")
        << "goods" << qint64(600) << qint64(70601) << 15.0 << "1" << QString() << QString() << QString();
    QTest::newRow("assistant order") << "assistant" << qint64(700) << qint64(70701) << 40.0 << "1"
                                     << QString() << QString() << QString();
    QTest::newRow("running bill closed meanwhile")
        << "closed meanwhile" << qint64(503) << qint64(7201) << 30.0 << "1"
        << "41"
        << "0.00"
        << QStringLiteral("在线支付退款已从订单扣回：订单503已结账，已退款金额已从账单扣回，请核对该订单并向"
                          "顾客补收30.00元");
    QTest::newRow("table bill reversed keeping the money")
        << "reversed" << qint64(500) << qint64(70001) << 60.0 << "5"
        << "50"
        << "0.00"
        << QStringLiteral("在线支付退款已从订单扣回：已退款金额已从订单500的已付金额中扣回，请核对该订单，重"
                          "新结账时需再收取60.00元");
    QTest::newRow("table bill reversed and paid again")
        << "paid again" << qint64(500) << qint64(70001) << 60.0 << "1"
        << "50"
        << "0.00"
        << QStringLiteral("在线支付退款已从订单扣回：订单500已重新结账，已退款金额已从账单扣回，请核对该订单"
                          "并向顾客补收60.00元");
}

// The counter's refund of an order's online payment, made by the service while its answer was
// lost, is found by the start's re-check and booked off the order as it stands then, on the day
// it is found: a running bill holds that much less, a closed one gives it back as a reversal
// would, a goods or an assistant order nets it out of its takings; where the bill moved since the
// refund was asked, the cashier is told what to collect. A second re-check books nothing more.
void AskedRefundTest::aCounterRefundFoundMadeIsBookedOffWhateverTheOrderIsNow()
{
    QFETCH(QString, order);
    QFETCH(qint64, ordersId);
    QFETCH(qint64, transaction);
    QFETCH(double, amount);
    QFETCH(QString, status);
    QFETCH(QString, bill);
    QFETCH(QString, held);
    QFETCH(QString, notice);
    const QString money = QString::number(amount, 'f', 2);
    if (order == QLatin1String("running") || order == QLatin1String("merged")
        || order == QLatin1String("moved") || order == QLatin1String("closed meanwhile")
        || order == QLatin1String("paid out")) {
        // Table bill 41 in play, 30.00 taken in advance through the payment service; or merged
        // since into table 4's bill 42 (order 504), which holds it; or moved since to table 4,
        // where it goes on as record 42 of the same order, the money left on record 41.
        const bool merged = order == QLatin1String("merged");
        const bool moved = order == QLatin1String("moved");
        QVERIFY(LocalSql::runAll(
            { QStringLiteral("insert into billingRecord (id,type,merge_id,exchange_id,number,"
                             "order_id,already_pay_price,start) values (41,%1,3,503,%2,"
                             "'2026-12-15 14:00:00')")
                    .arg(merged     ? "3,42,0"
                            : moved ? "2,0,42"
                                    : "0,0,0",
                        merged ? "0" : "30"),
                QStringLiteral(
                    "insert into billingRecord (id,type,number,order_id,already_pay_price,start) values "
                    "(42,0,4,%1,%2,'2026-12-15 13:00:00')")
                    .arg(moved ? "503" : "504", merged ? "30" : "0"),
                "insert into orders (id,type,status) values (503,1,6), (504,1,6)",
                "insert into payRecord "
                "(billing_record_id,type,pay_type,money,is_pay,status,is_online_pay,online_id,"
                "date) values (41,1,5,30,0,0,1,7201,'2026-12-15 14:10:00')" }));
    } else if (order == QLatin1String("goods") || order == QLatin1String("assistant")) {
        // Paid in full through the payment service, its lines owned by the order.
        const int type = order == QLatin1String("goods") ? 2 : 6;
        QVERIFY(LocalSql::runAll({ QStringLiteral(
                                       "insert into orders (id,type,status,pay_price,order_price,pay_time) "
                                       "values (%1,%2,1,%3,%3,'2026-12-15 14:00:00')")
                                       .arg(ordersId)
                                       .arg(type)
                                       .arg(money),
            QStringLiteral(
                "insert into payRecord (billing_record_id,type,pay_type,money,is_pay,status,is_online_pay,"
                "online_id,date) values (%1,%2,5,%3,1,0,1,%4,'2026-12-15 14:00:00')")
                .arg(ordersId)
                .arg(type)
                .arg(money)
                .arg(transaction) }));
    }
    if (transaction != 70001)
        QVERIFY(m_venue.paid(transaction, QStringLiteral("P%1").arg(transaction), amount, ordersId));

    // The service gives the money back and its answer is lost: the cashier is told it is checked.
    m_venue.service->setRefundScript(8, { 8 }, true);
    const QJsonObject lost = pageRefund(
        QJsonObject { { "orders_id", ordersId }, { "transaction_id", transaction }, { "amount", amount } });
    QCOMPARE(lost.value("message").toString(), PayMgr::checkingText());
    QCOMPARE(m_venue.service->refunds().size(), 1);
    if (order == QLatin1String("reversed") || order == QLatin1String("paid again")) {
        // Meanwhile reversed keeping the money, and maybe closed again on it (as a version without
        // the guard let the cashier do).
        QVERIFY(LocalSql::run("update online_pay_refund_record set status = 20 where status = 2"));
        QCOMPARE(messageOf(m_page->regret(kKeep)), QStringLiteral("200 台费订单反结账成功"));
        SystemClock::advance(60000);
        if (order == QLatin1String("paid again")) {
            const QJsonObject closed = BillingRecord().pendingOrderPay(
                QJsonObject { { "id", 50 }, { "is_free", 0 }, { "pay", QJsonObject() } });
            QCOMPARE(messageOf(closed).left(3), QStringLiteral("200"));
            QCOMPARE(one("select status from orders where id = 500"), "1");
        }
        QVERIFY(LocalSql::run("update online_pay_refund_record set status = 2 where status = 20"));
    } else if (order == QLatin1String("paid out")) {
        // Meanwhile the 30.00 it held paid out in cash (as an earlier version's payout, which read no
        // refund in flight, let the cashier do).
        QVERIFY(LocalSql::runAll({ "update billingRecord set already_pay_price = 0 where id = 41",
            "insert into payRecord (billing_record_id,type,pay_type,money,is_pay,status,date) values "
            "(41,1,3,-30,1,1,'2026-12-15 15:01:00')" }));
    } else if (order == QLatin1String("closed meanwhile")) {
        // Meanwhile closed on the prepayment it held (as an earlier version's close, which read no
        // refund in flight, let the cashier do).
        SystemClock::advance(60000);
        QVERIFY(LocalSql::runAll({ "update billingRecord set type = 1, is_pay = 1, pay_time = '2026-12-15 "
                                   "15:01:00', site_use_fee = 30 where id = 41",
            "update payRecord set is_pay = 1 where billing_record_id = 41",
            "update orders set status = 1, pay_price = 30, order_price = 30, pay_time = '2026-12-15 "
            "15:01:00' "
            "where id = 503" }));
    }

    // Found made at the next day's start; started again, it books nothing more.
    SystemClock::pin(QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
    for (int round = 0; round < 2; ++round) {
        pastTheAsksTimeOut();
        PayMgr::GetInstance().loadRefundRecords();
        QTRY_VERIFY_WITH_TIMEOUT(!PayMgr::GetInstance().recheckingAskedRefunds(), 10000);
        QCOMPARE(m_venue.service->refunds().size(), 1);
        QCOMPARE(one("select status||'|'||printf('%.2f', refund_amt) from online_pay_refund_record"),
            "8|" + money);
        QCOMPARE(
            one(QStringLiteral("select status from online_pay_order_record where id = %1").arg(transaction)),
            QStringLiteral("1017"));
        // Given back once, dated the day found; the day's takings net of it.
        QCOMPARE(one(QStringLiteral("select printf('%.2f', money)||' '||substr(date, 1, 10) from payRecord "
                                    "where money < 0 and online_id = %1")
                         .arg(transaction)),
            "-" + money + " 2026-12-16");
        QCOMPARE(one("select printf('%.2f', sum(money)) from payRecord where date like '2026-12-16%'"),
            "-" + money);
        QCOMPARE(one(QStringLiteral("select status from orders where id = %1").arg(ordersId)), status);
        if (!bill.isEmpty())
            QCOMPARE(one("select printf('%.2f', sum(already_pay_price)) from billingRecord where id in ("
                         + bill + ")"),
                held);
        QCOMPARE(
            one("select group_concat(value, '|') from error where value like '在线支付退款已从订单扣回%'"),
            notice);
        QCOMPARE(tables::paymentAsk::of(ordersId, "test"), tables::paymentAsk::State::Free);
    }
}

QTEST_MAIN(AskedRefundTest)
#include "AskedRefundTest.moc"
