#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "bridge/orders/Orders.h"
#include "pay/PayMgr.h"
#include "services/HttpMgr.h"
#include "services/SnowflakeGuidMgr.h"
#include "services/SystemClock.h"
#include "services/TimerMgr.h"
#include "services/endpoints/ApiEndpoints.h"
#include "support/AnsweredLater.h"
#include "support/HourlyCharge.h"
#include "support/LocalSql.h"
#include "support/PayServiceStandIn.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QTimer>
#include <QJsonDocument>
#include "db/tables/paymentAsk.h"

#include <QtTest>

// Payments by the customer's payment code against the payment service's stand-in over TLS:
// the row written before the request, the poll to paid or failed, refusals that leave nothing,
// and a lost answer that must not let the customer pay twice.
class ReverseScanPayTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outcome_data();
    void outcome();
    void refusedByTheService();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void cardSaleWaivingOverTheLimitRefusedBeforeSending();
    void secondScanRefused();
    void paidPrepaymentLeavesTheRestToScan();
    void lostAnswerKeepsThePaymentOpen();
    void aScanHoldsNothingWhileTheServiceTakesItsTime();
    void refreshOfOneTransaction();
    void failedCardSaleDropsItsOrder();
    void stuckScan_data();
    void stuckScan();
    void parkedBillChargedWhatItOwes_data();
    void parkedBillChargedWhatItOwes();

private:
    static PayMgr &pay() { return PayMgr::GetInstance(); }
    static QString value(const QString &sql) { return LocalSql::column(sql).value(0); }
    static QJsonObject scan(qint64 ordersId, const QString &code = QStringLiteral("134567890123456789\r"));
    static int rows() { return value(QStringLiteral("select count(*) from online_pay_order_record")).toInt(); }

    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<PayServiceStandIn> m_service;
};

void ReverseScanPayTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    g_strStadiumId = QStringLiteral("88");
    g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
    pay();
    TimerMgr::GetInstance().stopTimer("CheckNetOnline");
}

void ReverseScanPayTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    g_strStadiumId = QStringLiteral("88");
    g_strStadiumName = QStringLiteral("星光台球");
    g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
    m_dir->setConfig(
        QStringLiteral("WEBSOCKET"), QStringLiteral("caFile"), m_certificates.path(QStringLiteral("ca.pem")));
    m_service = std::make_unique<PayServiceStandIn>(
        m_certificates.path(QStringLiteral("server.pem")), m_certificates.path(QStringLiteral("server.key")));
    // The service keeps the program's clock, pinned or not.
    m_service->setClock(&SystemClock::currentSecsSinceEpoch);
    QVERIFY(m_service->start());
    WebPayUrl::rebase(m_service->baseUrl().toStdString());
    pay().reset();
    SnowflakeGuidMgr::GetInstance().reset();
    QVERIFY(pay().loadOrRegisterPayAccount().isEmpty());
    QVERIFY(LocalSql::run(QStringLiteral("insert into orders (id, status, order_price) values (501, 0, 36)")));
}

void ReverseScanPayTest::cleanup()
{
    m_service.reset();
}

// A payment by code as the page makes it: answered once the payment service has.
static QJsonObject scanAnswered(const QJsonObject &value)
{
    Orders orders;
    return answeredNowOrLater(&orders, &Orders::reverseScanPayAnswered, [&] { return orders.reverseScanPay(value); });
}

QJsonObject ReverseScanPayTest::scan(qint64 ordersId, const QString &code)
{
    Orders orders;
    return answeredNowOrLater(&orders, &Orders::reverseScanPayAnswered, [&] { return orders.reverseScanPay(QJsonObject { { "orders_id", ordersId }, { "auth_code", code }, { "desc", "" },
        { "order_type", 1 }, { "amount", 36 }, { "platform", "wechat" },
        { "data", QJsonObject { { "table_id", 7 }, { "pay_type", 5 }, { "note", QStringLiteral("台费") } } } }); });
}

// ---- an accepted payment -------------------------------------------------------------------

void ReverseScanPayTest::outcome_data()
{
    QTest::addColumn<int>("script");
    QTest::addColumn<int>("polls");
    QTest::addColumn<int>("status");
    QTest::newRow("paid at once") << int(PayServiceStandIn::PaidAtOnce) << 0 << 8;
    QTest::newRow("paid after three refreshes") << int(PayServiceStandIn::PaidAfterPolls) << 3 << 8;
    QTest::newRow("failed") << int(PayServiceStandIn::Fails) << 0 << 9;
}

void ReverseScanPayTest::outcome()
{
    QFETCH(int, script);
    QFETCH(int, polls);
    QFETCH(int, status);
    m_service->setPayScript(PayServiceStandIn::PayScript(script), polls);
    const QJsonObject reply = scan(501);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("成功"));
    const qint64 id = reply.value("data").toObject().value("id").toVariant().toLongLong();
    QVERIFY(id > 0);

    // What the service was sent: the cleaned code, the order number, the filled description,
    // the keys the page left out as null, and neither the payload nor the local order id.
    const QJsonObject sent = m_service->lastPayment();
    QCOMPARE(sent.value("auth_code").toString(), QStringLiteral("134567890123456789"));
    QCOMPARE(sent.value("desc").toString(), QStringLiteral("聚合支付"));
    QVERIFY(sent.contains("ready_pay") && sent.value("ready_pay").isNull());
    QVERIFY(!sent.contains("data") && !sent.contains("orders_id"));
    const QString orderNo = sent.value("order_no").toString();
    QVERIFY(!orderNo.isEmpty());

    const QString row = QStringLiteral("select %1 from online_pay_order_record where order_id = '") + orderNo + "'";
    QTRY_COMPARE_WITH_TIMEOUT(value(row.arg("status")).toInt(), status, 10000);
    QCOMPARE(rows(), 1);
    QCOMPARE(value(row.arg("id")).toLongLong(), id);
    QCOMPARE(value(row.arg("orders_tb_id")), QStringLiteral("501"));
    QCOMPARE(value(row.arg("ready_pay")).toDouble(), 0.0);
    QCOMPARE(value(row.arg("refund_amt")).toDouble(), 0.0);
    QCOMPARE(value(row.arg("pay_amt")).toDouble(), 36.0);
    QCOMPARE(value(row.arg("result")), QString());
    QCOMPARE(QJsonDocument::fromJson(value(row.arg("pay_param")).toUtf8()).object(),
        QJsonDocument::fromJson(R"({"table_id":7,"pay_type":5,"note":"台费"})").object());
    // The poll ends itself once the transaction is final.
    QTRY_VERIFY_WITH_TIMEOUT(!TimerMgr::GetInstance().hasTimer(orderNo.toStdString()), 5000);
    QCOMPARE(m_service->charges(), 1);
    if (polls > 0)
        QVERIFY(m_service->count("/api/pay/refreshTransaction") >= polls);
}

void ReverseScanPayTest::refusedByTheService()
{
    m_service->setPayScript(PayServiceStandIn::Refused);
    QCOMPARE(scan(501), QJsonDocument::fromJson(R"({"status":400,"message":"付款码已过期"})").object());
    QCOMPARE(value(QStringLiteral("select status from online_pay_order_record")).toInt(), 9);
    // A refused payment charged nobody: the customer may scan again.
    m_service->setPayScript(PayServiceStandIn::PaidAtOnce);
    QCOMPARE(scan(501).value("status").toInt(), 200);
    QCOMPARE(rows(), 2);
}

// ---- refusals that leave nothing -----------------------------------------------------------

void ReverseScanPayTest::refusedBeforeSending_data()
{
    QTest::addColumn<qint64>("ordersId");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("accountState");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("message");
    const QString code = QStringLiteral("134567890123456789");
    QTest::newRow("payee code of wechat") << qint64(501) << QStringLiteral("wxp://f2f0abc") << 1 << true
                                          << QStringLiteral("请出示付款码");
    QTest::newRow("payee code of alipay") << qint64(501) << QStringLiteral("https://qr.alipay.com/x") << 1
                                          << true << QStringLiteral("请出示付款码");
    QTest::newRow("unknown order") << qint64(999) << code << 1 << true
                                   << QStringLiteral("订单不存在，请关闭聚合支付重新拉起支付");
    QTest::newRow("account not active") << qint64(501) << code << 2 << true << QStringLiteral("账户状态未激活");
    QTest::newRow("offline") << qint64(501) << code << 1 << false << QStringLiteral("请检查您的网络是否畅通");
}

void ReverseScanPayTest::refusedBeforeSending()
{
    QFETCH(qint64, ordersId);
    QFETCH(QString, code);
    QFETCH(int, accountState);
    QFETCH(bool, online);
    QFETCH(QString, message);
    const_cast<PayAccountInfo &>(pay().account()).accountState = accountState;
    if (!online)
        pay().onNetworkState(false);
    m_service->clearSeen();
    const QJsonObject reply = scan(ordersId, code);
    pay().onNetworkState(true);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(rows(), 0);
    QCOMPARE(m_service->count("/api/pay/reverseScanPay"), 0);
}

// A card sale of 36.00 paid 31.00 by payment code would waive 5.00, over the cashier's 1.00: the
// customer is not charged, as the sale would be refused once the money came in.
void ReverseScanPayTest::cardSaleWaivingOverTheLimitRefusedBeforeSending()
{
    TestAppDir::logIn(5, 5, { QStringLiteral("vip"), QStringLiteral("erasePrice") }, 1);
    m_service->clearSeen();
    const QJsonObject reply = scanAnswered(QJsonObject { { "orders_id", 501 },
        { "auth_code", QStringLiteral("134567890123456789") }, { "desc", "" }, { "order_type", 3 },
        { "amount", 31 }, { "platform", "huifu" },
        { "data",
            QJsonObject { { "id", 501 }, { "erase_price", 5 }, { "is_free", 0 },
                { "data", QJsonObject { { "0", QJsonObject { { "money", 31 }, { "type", 5 }, { "is_online_pay", 1 } } } } } } } });
    QCOMPARE(reply.value("message").toString(), QStringLiteral("抹零金额超出最大抹零额度"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(rows(), 0);
    QCOMPARE(m_service->count("/api/pay/reverseScanPay"), 0);
    TestAppDir::logIn(0, 0);
}

void ReverseScanPayTest::secondScanRefused()
{
    // While the customer has not paid yet, and after the payment: never a second charge.
    m_service->setPayScript(PayServiceStandIn::PaidAfterPolls, 1000);
    QCOMPARE(scan(501).value("status").toInt(), 200);
    QCOMPARE(scan(501), QJsonDocument::fromJson(R"({"status":400,"message":"该订单已经在支付中"})").object());
    QVERIFY(LocalSql::run(QStringLiteral("update online_pay_order_record set status = 8")));
    QCOMPARE(scan(501), QJsonDocument::fromJson(R"({"status":400,"message":"订单已支付成功"})").object());
    QCOMPARE(m_service->charges(), 1);
    QCOMPARE(rows(), 1);
}

void ReverseScanPayTest::paidPrepaymentLeavesTheRestToScan()
{
    // The smart screen took 10 in advance on the running bill of order 501: the rest is still to
    // pay, and the customer's payment code may take it. One still under way blocks as before.
    m_service->setPayScript(PayServiceStandIn::PaidAtOnce);
    QVERIFY(LocalSql::run(QStringLiteral("insert into online_pay_order_record (id, order_id, order_no, status, "
                                         "ready_pay, source, orders_tb_id, pay_amt) values "
                                         "(9000000001, 'SS1', 'SS1', 8, 1, 1, 501, 10)")));
    QCOMPARE(scan(501).value("status").toInt(), 200);
    QCOMPARE(m_service->charges(), 1);
    QCOMPARE(rows(), 2);
    QVERIFY(LocalSql::run(QStringLiteral("update online_pay_order_record set status = 1 where order_id = 'SS1'")));
    QVERIFY(LocalSql::run(QStringLiteral("update online_pay_order_record set status = 9 where order_id <> 'SS1'")));
    QCOMPARE(scan(501), QJsonDocument::fromJson(R"({"status":400,"message":"该订单已经在支付中"})").object());
    QCOMPARE(m_service->charges(), 1);
}

void ReverseScanPayTest::lostAnswerKeepsThePaymentOpen()
{
    m_service->setPayScript(PayServiceStandIn::ChargedReplyLost);
    const QJsonObject reply = scan(501);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("网络异常，请检查网络或稍后再试。"));
    QCOMPARE(m_service->charges(), 1);
    // The customer was charged: the row stays in progress and a new scan is refused.
    QCOMPARE(value(QStringLiteral("select status from online_pay_order_record")).toInt(), 1);
    QCOMPARE(scan(501).value("message").toString(), QStringLiteral("该订单已经在支付中"));
    QCOMPARE(m_service->charges(), 1);
}

// The customer confirming on the phone takes the service a while: the page's call comes back
// with its number at once, nothing answered inside it, and the reply comes under that number
// once the service has answered (here: its answer lost, the payment left open).
void ReverseScanPayTest::aScanHoldsNothingWhileTheServiceTakesItsTime()
{
    m_service->setPayScript(PayServiceStandIn::ChargedAnswerHeld);
    bool servedMeanwhile = false;
    QTimer::singleShot(0, [&] { servedMeanwhile = true; });
    Orders orders;
    const QJsonObject reply = answeredLater(&orders, &Orders::reverseScanPayAnswered, [&] {
        return orders.reverseScanPay(QJsonObject { { "orders_id", 501 }, { "auth_code", "134567890123456789" },
            { "desc", "" }, { "order_type", 1 }, { "amount", 36 }, { "platform", "wechat" },
            { "data", QJsonObject { { "table_id", 7 }, { "pay_type", 5 } } } });
    }, 60000);
    QVERIFY2(!reply.contains("fault"), qPrintable(QJsonDocument(reply).toJson()));
    QVERIFY(servedMeanwhile);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("网络异常，请检查网络或稍后再试。"));
    QCOMPARE(m_service->charges(), 1);
    QCOMPARE(value(QStringLiteral("select status from online_pay_order_record")).toInt(), 1);
}

void ReverseScanPayTest::refreshOfOneTransaction()
{
    m_service->setPayScript(PayServiceStandIn::Fails);
    const qint64 id = scan(501).value("data").toObject().value("id").toVariant().toLongLong();
    QJsonObject reply;
    pay().refreshTransaction(QJsonObject { { "id", id } }, reply);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("支付失败，请重试"));
    QCOMPARE(reply.value("data").toObject().value("resp_desc").toString(), QStringLiteral("余额不足"));
    QVERIFY(!reply.value("data").toObject().contains("result"));
    QCOMPARE(value(QStringLiteral("select resp_desc from online_pay_order_record")), QStringLiteral("余额不足"));
    // A transaction the service does not know stays in progress for the page.
    QJsonObject unknown;
    pay().refreshTransaction(QJsonObject { { "id", 4242 } }, unknown);
    QCOMPARE(unknown,
        QJsonDocument::fromJson(R"({"status":200,"message":"刷新交易状态成功","data":{"status":1}})").object());
}

void ReverseScanPayTest::failedCardSaleDropsItsOrder()
{
    QList<qint64> dropped;
    PayMgr::SaleCompletion calls;
    calls.dropOrder = [&dropped](qint64 id) { dropped << id; };
    PayMgr::connectCompletion(calls);
    m_service->setPayScript(PayServiceStandIn::Fails);
    Orders orders;
    const QJsonObject reply = answeredNowOrLater(&orders, &Orders::reverseScanPayAnswered, [&] { return orders.reverseScanPay(QJsonObject { { "orders_id", 501 },
        { "auth_code", "134567890123456789" }, { "order_type", 3 }, { "amount", 200 }, { "platform", "alipay" },
        { "data", QJsonObject { { "card", 12 } } } }); });
    QCOMPARE(reply.value("status").toInt(), 200);
    QTRY_COMPARE_WITH_TIMEOUT(dropped, QList<qint64> { 501 }, 10000);
    QCOMPARE(value(QStringLiteral("select is_temporary from orders where id = 501")).toInt(), 1);
    PayMgr::connectCompletion({});
}

void ReverseScanPayTest::stuckScan_data()
{
    QTest::addColumn<int>("script");
    QTest::addColumn<bool>("pollGivesUp"); // else the first answer is lost and no poll starts
    QTest::addColumn<QString>("serviceLater"); // "paid", "unpaid" or "unreachable" when asked
    QTest::addColumn<bool>("settledOtherwise"); // the freed bill is settled before a late "paid"

    const int open = int(PayServiceStandIn::PaidAfterPolls);
    QTest::newRow("poll gave up, service reports paid") << open << true << "paid" << false;
    QTest::newRow("poll gave up, unpaid, cancelled, paid late while open")
        << open << true << "unpaid" << false;
    QTest::newRow("poll gave up, unpaid, cancelled, paid late after settling")
        << open << true << "unpaid" << true;
    QTest::newRow("poll gave up, service unreachable, cancelled") << open << true << "unreachable" << false;
    QTest::newRow("first answer lost, service reports paid")
        << int(PayServiceStandIn::ChargedReplyLost) << false << "paid" << false;
}

// A payment by code whose poll gave up (or never began) is no dead end: the cashier asks the
// service itself; a payment it reports paid completes the sale, one it reports unpaid or cannot
// report may be cancelled, which frees the bill. A late "paid" then completes the sale once while
// it is open, or is kept as money to give back once it was settled otherwise: never both.
void ReverseScanPayTest::stuckScan()
{
    QFETCH(int, script);
    QFETCH(bool, pollGivesUp);
    QFETCH(QString, serviceLater);
    QFETCH(bool, settledOtherwise);
    QList<qint64> completed;
    PayMgr::SaleCompletion calls;
    calls.payOrder = [&completed](const QJsonObject &request) {
        // As the order payment does: the order is paid.
        completed << request.value("id").toVariant().toLongLong();
        LocalSql::run(QStringLiteral("update orders set status = 1 where id = 501"));
    };
    PayMgr::connectCompletion(calls);
    // A fixed moment, numbered from afresh: the ids made at registration were of the wall clock.
    SystemClock::pin(QDateTime(QDate(2026, 12, 15), QTime(15, 0)));
    SnowflakeGuidMgr::GetInstance().reset();
    m_service->setPayScript(PayServiceStandIn::PayScript(script), 1000);

    Orders orders;
    answeredNowOrLater(&orders, &Orders::reverseScanPayAnswered, [&] { return orders.reverseScanPay(QJsonObject { { "orders_id", 501 }, { "auth_code", "134567890123456789" },
        { "order_type", 2 }, { "amount", 36 }, { "platform", "wechat" },
        { "data",
            QJsonObject {
                { "pay", QJsonObject { { "0", QJsonObject { { "type", 5 }, { "money", 36 } } } } } } } }); });
    const QString orderNo = m_service->lastPayment().value("order_no").toString();
    if (pollGivesUp) {
        SystemClock::advance(PayMgr::kPollDeadlineMs + 1000);
        QTRY_VERIFY_WITH_TIMEOUT(!TimerMgr::GetInstance().hasTimer(orderNo.toStdString()), 5000);
    }
    QCOMPARE(value("select status from online_pay_order_record"), QString("1"));
    // In flight: the order's money commands wait for it.
    QVERIFY(tables::paymentAsk::open(501, "test"));
    const qint64 transaction = m_service->transaction(orderNo).value("id").toVariant().toLongLong();

    if (serviceLater == "paid")
        m_service->addTransaction(orderNo, transaction, 36, 2);
    if (serviceLater == "unreachable")
        m_service->stop();
    const QJsonObject asked = answeredNowOrLater(&orders, &Orders::refreshTransactionAnswered, [&] { return orders.refreshTransaction(QJsonObject { { "orders_id", 501 } }); });
    QCOMPARE(asked.value("status").toInt(), 200);
    if (serviceLater == "paid") {
        QCOMPARE(asked.value("data").toObject().value("status").toInt(), 8);
        QCOMPARE(completed, QList<qint64> { 501 });
        // Nothing left to cancel: the paid payment stands.
        QCOMPARE(answeredNowOrLater(&orders, &Orders::refreshTransactionAnswered, [&] { return orders.refreshTransaction(QJsonObject { { "orders_id", 501 }, { "cancel", 1 } }); })
                     .value("data")
                     .toObject()
                     .value("status")
                     .toInt(),
            8);
        QCOMPARE(value("select status from online_pay_order_record"), QString("8"));
        QCOMPARE(completed.size(), 1);
        SystemClock::release();
        PayMgr::connectCompletion({});
        return;
    }
    QCOMPARE(asked.value("data").toObject().value("status").toInt(), 1);
    QVERIFY(completed.isEmpty());

    const QJsonObject cancelled
        = answeredNowOrLater(&orders, &Orders::refreshTransactionAnswered, [&] { return orders.refreshTransaction(QJsonObject { { "orders_id", 501 }, { "cancel", 1 } }); });
    QCOMPARE(cancelled.value("data").toObject().value("status").toInt(), 9);
    QCOMPARE(cancelled.value("message").toString(), PayMgr::cancelledText());
    QCOMPARE(value("select status || '|' || resp_desc from online_pay_order_record"),
        QString("9|") + PayMgr::cancelledText());
    QVERIFY(!tables::paymentAsk::open(501, "test")); // the bill is free
    if (serviceLater == "unreachable") {
        QVERIFY(m_service->start(m_service->port()));
    }
    // The customer's payment goes through late; the re-check hears of it.
    if (settledOtherwise)
        QVERIFY(LocalSql::run("update orders set status = 1 where id = 501"));
    m_service->addTransaction(orderNo, transaction, 36, 2);
    pay().loadOrderTransactions();
    QTRY_COMPARE_WITH_TIMEOUT(value("select status from online_pay_order_record"), QString("8"), 10000);
    QTest::qWait(200);
    if (settledOtherwise) {
        QVERIFY(completed.isEmpty());
        QCOMPARE(value("select resp_desc from online_pay_order_record"), PayMgr::unbookedText());
    } else {
        QCOMPARE(completed, QList<qint64> { 501 });
    }
    // Asked again: nothing more happens.
    pay().loadOrderTransactions();
    answeredNowOrLater(&orders, &Orders::refreshTransactionAnswered, [&] { return orders.refreshTransaction(QJsonObject { { "orders_id", 501 } }); });
    QTest::qWait(300);
    QCOMPARE(completed.size(), settledOtherwise ? 0 : 1);
    SystemClock::release();
    PayMgr::connectCompletion({});
}

// ---- parked bills ---------------------------------------------------------------------------

void ReverseScanPayTest::parkedBillChargedWhatItOwes_data()
{
    QTest::addColumn<qint64>("ordersId");
    QTest::addColumn<double>("amount");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QString>("refusal"); // empty: the payment goes out
    const auto lines = [](double scanned, double cash = 0, double erase = 0) {
        QJsonObject pay;
        if (cash > 0)
            pay.insert("0",
                QJsonObject { { "type", 3 }, { "money", cash }, { "is_online_pay", 0 }, { "online_id", 0 } });
        pay.insert(QString::number(pay.size()),
            QJsonObject { { "type", 5 }, { "money", scanned }, { "is_online_pay", 1 }, { "online_id", 0 } });
        return QJsonObject { { "pay", pay }, { "erase_price", erase }, { "is_free", 0 } };
    };
    const QString differs = QStringLiteral("扫码金额与应付金额不符，请刷新后重试");
    // Assistant bill 601 comes to 120.00, the bill parked on table 1 (order 602) to 60.00.
    QTest::newRow("assistant bill, what it owes") << qint64(601) << 120.0 << lines(120) << QString();
    QTest::newRow("assistant bill, erase taken off")
        << qint64(601) << 100.0 << lines(100, 0, 20) << QString();
    QTest::newRow("assistant bill, cash beside the code")
        << qint64(601) << 100.0 << lines(100, 20) << QString();
    QTest::newRow("assistant bill asked more") << qint64(601) << 130.0 << lines(130) << differs;
    QTest::newRow("lines other than the amount") << qint64(601) << 120.0 << lines(100) << differs;
    QTest::newRow("erase not taken into the amount") << qint64(601) << 120.0 << lines(120, 0, 20) << differs;
    QTest::newRow("parked table bill, what it owes") << qint64(602) << 60.0 << lines(60) << QString();
    QTest::newRow("parked table bill asked less") << qint64(602) << 50.0 << lines(50) << differs;
    QJsonObject free = lines(60);
    free.insert("is_free", 1);
    QTest::newRow("free bill") << qint64(602) << 60.0 << free << QStringLiteral("支付失败");
    QTest::newRow("nothing left to pay")
        << qint64(601) << 0.0 << lines(0, 120) << QStringLiteral("订单无需支付");
}

// A parked bill is charged what it owes as the program counts it with the request's erase and
// other lines: an amount of the page's own is refused before anything is written or sent.
void ReverseScanPayTest::parkedBillChargedWhatItOwes()
{
    QFETCH(qint64, ordersId);
    QFETCH(double, amount);
    QFETCH(QJsonObject, data);
    QFETCH(QString, refusal);
    QVERIFY(LocalSql::runAll(hourlyCharge()));
    QVERIFY(LocalSql::runAll({
        "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount) values "
        "(1, 1, 1, 1, 0, 1, 1)",
        "insert into orders (id, type, status) values (601, 6, 0), (602, 1, 0)",
        "insert into assistantRecord (id, order_id, type, status, number, assistant_money, "
        "assistant_origin_money) values (1, 601, 1, 2, 2, 120, 120)",
        "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, "
        "\"end\", timer, site_use_fee, original_price, origin_billing_price, price, is_pay, discount) values "
        "(60, 5, 1, 1, 602, 1, 11, '2024-05-22 10:00:00', '2024-05-22 11:00:00', '2024-05-22 10:00:00', 60, "
        "60, "
        "60, 60, 0, 1)",
    }));
    m_service->setPayScript(PayServiceStandIn::PaidAfterPolls, 100000);
    m_service->clearSeen();
    Orders orders;
    const QJsonObject reply = answeredNowOrLater(&orders, &Orders::reverseScanPayAnswered, [&] { return orders.reverseScanPay(
        QJsonObject { { "orders_id", ordersId }, { "auth_code", QStringLiteral("134567890123456789") },
            { "desc", "" }, { "order_type", ordersId == 601 ? 6 : 1 }, { "amount", amount },
            { "platform", "huifu" }, { "data", data } }); });
    if (refusal.isEmpty()) {
        QCOMPARE(reply.value("status").toInt(), 200);
        QCOMPARE(rows(), 1);
        QCOMPARE(m_service->lastPayment().value("amount").toDouble(), amount);
        return;
    }
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), refusal);
    QCOMPARE(rows(), 0);
    QCOMPARE(m_service->count("/api/pay/reverseScanPay"), 0);
    QCOMPARE(value(QStringLiteral("select type || '/' || is_pay from billingRecord where id = 60")),
        QStringLiteral("5/0"));
}

QTEST_MAIN(ReverseScanPayTest)
#include "ReverseScanPayTest.moc"
