#include "bridge/orders/Orders.h"
#include "services/BridgeReply.h"
#include "support/AnsweredLater.h"
#include "support/PageRefunds.h"
#include "support/PayVenue.h"

#include <QJsonDocument>
#include <QtTest>

// What became of online payments: the stored state the page asks for once a second, the
// service's details of one transaction, and the re-check at start-up and on the network's return
// that settles open payments by their order number and completes each sale once.
class OrderTransactionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void storedState_data();
    void storedState();
    void detailsOfOneTransaction();
    void lostAnswerSettledByOrderNumber();
    void storedAsPaidCompletedOnce_data();
    void storedAsPaidCompletedOnce();
    void openRowsOfUnknownOrders();
    void paidAfterTheCounterSettledIsGivenBack();
    void paidPaymentOfAnOrder();

private:
    static PayMgr &pay() { return PayMgr::GetInstance(); }
    static QString value(const QString &sql) { return PayVenue::value(sql); }
    // An order's payment by payment code (type 2, an order paid at the counter).
    static QJsonObject scan(qint64 ordersId, int orderType = 2)
    {
        Orders orders;
        return answeredNowOrLater(&orders, &Orders::reverseScanPayAnswered, [&] { return orders.reverseScanPay(
            QJsonObject { { "orders_id", ordersId }, { "auth_code", "134567890123456789" },
                { "order_type", orderType }, { "amount", 36 }, { "platform", "wechat" },
                { "data", QJsonObject { { "pay_type", 5 }, { "note", QStringLiteral("单点") } } } }); });
    }
    static QString status(qint64 ordersId)
    {
        return value(
            QStringLiteral("select group_concat(status) from online_pay_order_record where orders_tb_id = %1")
                .arg(ordersId));
    }
    // The order payment the completion asks for; like the checkout, it leaves the order paid.
    void recordPayments()
    {
        // Card sales and refills as their payments do: the order paid, only while unpaid.
        const auto paying = [this](const char *kind) {
            return [this, kind](const QJsonObject &request) {
                m_paid << request;
                m_paidBy << QLatin1String(kind);
                LocalSql::run(QStringLiteral("update orders set status = 1 where status = 0 and id = %1")
                                  .arg(request.value("id").toInt()));
            };
        };
        PayMgr::SaleCompletion calls;
        calls.payOrder = paying("payOrder");
        calls.sellCard = paying("sellCard");
        calls.refillCard = paying("refillCard");
        PayMgr::connectCompletion(calls);
    }

    PayVenue m_venue;
    QList<QJsonObject> m_paid;
    QStringList m_paidBy;
};

void OrderTransactionsTest::initTestCase()
{
    QVERIFY(m_venue.makeOnce());
}

void OrderTransactionsTest::init()
{
    QVERIFY(m_venue.open());
    QVERIFY(LocalSql::run(
        QStringLiteral("insert into orders (id, status, order_price) values (501, 0, 36), (502, 0, 20)")));
    m_paid.clear();
    m_paidBy.clear();
    recordPayments();
}

void OrderTransactionsTest::cleanup()
{
    PayMgr::connectCompletion({});
    m_venue.service.reset();
}

void OrderTransactionsTest::storedState_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");
    QTest::newRow("empty request") << "{}"
                                   << R"({"status":200,"message":"交易错误","data":{"status":9}})";
    QTest::newRow("no row yet") << R"({"id": 4242})"
                                << R"({"status":200,"data":{"status":1}})";
    QTest::newRow("paid") << R"({"id": 70001})"
                          << R"({"status":200,"message":"刷新交易状态成功","data":{"status":8}})";
    QTest::newRow("failed") << R"({"id": 70002})"
                            << R"({"status":200,"message":"余额不足","data":{"status":9}})";
    QTest::newRow("id not a number: the unanswered placeholder")
        << R"({"id": "abc"})"
        << R"({"status":200,"message":"刷新交易状态成功","data":{"status":1}})";
}

void OrderTransactionsTest::storedState()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    QVERIFY(LocalSql::run(QStringLiteral(
        "insert into online_pay_order_record (id, order_id, status, resp_desc) values (70001, 'A', 8, ''), "
        "(70002, 'B', 9, '余额不足'), (0, 'C', 1, '')")));
    m_venue.service->clearSeen();
    Orders orders;
    QCOMPARE(orders.refreshTransaction(QJsonDocument::fromJson(request.toUtf8()).object()),
        QJsonDocument::fromJson(reply.toUtf8()).object());
    // Read here; the service is not asked.
    QCOMPARE(m_venue.service->paths(), QStringList());
}

void OrderTransactionsTest::detailsOfOneTransaction()
{
    m_venue.service->addTransaction(QStringLiteral("P9"), 70009, 12.5);
    Orders orders;
    const QJsonObject reply = orders.getTransaction(QJsonObject { { "id", 70009 } });
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("获取交易详情成功"));
    QCOMPARE(reply.value("data").toObject().value("pay_amt").toDouble(), 12.5);
    QCOMPARE(orders.getTransaction(QJsonObject { { "id", 1 } }),
        BridgeReply::fail(QStringLiteral("获取交易详情失败")));
}

void OrderTransactionsTest::lostAnswerSettledByOrderNumber()
{
    // The service charges, and its answer is lost: as when the program was killed right then.
    m_venue.service->setPayScript(PayServiceStandIn::ChargedReplyLost);
    QCOMPARE(scan(501).value("message").toString(), QStringLiteral("网络异常，请检查网络或稍后再试。"));
    QCOMPARE(status(501), QStringLiteral("1"));
    QCOMPARE(scan(501).value("message").toString(), QStringLiteral("该订单已经在支付中"));
    QCOMPARE(m_venue.service->charges(), 1);
    QVERIFY(m_paid.isEmpty());

    // The next start asks the service what became of the order number, and completes the sale.
    m_venue.service->clearSeen();
    pay().InitPayMgr();
    QTRY_COMPARE_WITH_TIMEOUT(status(501), QStringLiteral("8"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_paid.size(), 1, 5000);
    QCOMPARE(m_venue.service->count("/api/pay/orderTransactions"), 1);
    QCOMPARE(m_paid.first().value("id").toInt(), 501);
    QCOMPARE(m_paid.first().value("note").toString(), QStringLiteral("单点"));

    // Started again, and the network back: one sale, one charge, the order kept.
    pay().InitPayMgr();
    pay().onNetworkState(false);
    pay().onNetworkState(true);
    QTest::qWait(1000);
    QCOMPARE(m_paid.size(), 1);
    QCOMPARE(m_venue.service->charges(), 1);
    QCOMPARE(value(QStringLiteral("select count(*) from orders where id = 501")), QStringLiteral("1"));
    QCOMPARE(value(QStringLiteral("select count(*) from online_pay_order_record")), QStringLiteral("1"));
}

void OrderTransactionsTest::storedAsPaidCompletedOnce_data()
{
    QTest::addColumn<int>("orderType");
    QTest::addColumn<bool>("pageCompleted");
    QTest::addColumn<QString>("completion");
    QTest::addColumn<bool>("givenBack"); // the payment refunded in full before any re-check
    QTest::newRow("the page went before completing") << 2 << false << "payOrder" << false;
    QTest::newRow("the page completed the sale") << 2 << true << "" << false;
    QTest::newRow("card sale, the page went") << 3 << false << "sellCard" << false;
    QTest::newRow("card sale, the page completed it") << 3 << true << "" << false;
    QTest::newRow("refill, the page went") << 4 << false << "refillCard" << false;
    QTest::newRow("refill, the page completed it") << 4 << true << "" << false;
    // The cashier gave the money back instead of completing the sale: nothing is sold with it.
    QTest::newRow("order, given back") << 2 << false << "" << true;
    QTest::newRow("card sale, given back") << 3 << false << "" << true;
    QTest::newRow("refill, given back") << 4 << false << "" << true;
}

void OrderTransactionsTest::storedAsPaidCompletedOnce()
{
    QFETCH(int, orderType);
    QFETCH(bool, pageCompleted);
    QFETCH(QString, completion);
    QFETCH(bool, givenBack);
    QVERIFY(LocalSql::run(QStringLiteral("update orders set type = %1 where id = 502").arg(orderType)));
    // The poll stores the payment as paid; the page completes the sale itself, or dies first.
    m_venue.service->setPayScript(PayServiceStandIn::PaidAtOnce);
    QCOMPARE(scan(502, orderType).value("status").toInt(), 200);
    const QString orderNo = m_venue.service->lastPayment().value("order_no").toString();
    QTRY_VERIFY_WITH_TIMEOUT(!TimerMgr::GetInstance().hasTimer(orderNo.toStdString()), 10000);
    QCOMPARE(status(502), QStringLiteral("8"));
    QVERIFY(m_paid.isEmpty());
    if (pageCompleted)
        QVERIFY(LocalSql::run(QStringLiteral("update orders set status = 1 where id = 502")));
    if (givenBack)
        QVERIFY(LocalSql::runAll({ QStringLiteral("insert into online_pay_refund_record "
                                                  "(primary_id,id,transaction_id,refund_amt,status) select "
                                                  "1,'R1',id,pay_amt,8 from online_pay_order_record"),
            QStringLiteral("update online_pay_order_record set refund_amt = pay_amt") }));

    pay().loadOrderTransactions();
    pay().loadOrderTransactions();
    pay().onNetworkState(false);
    pay().onNetworkState(true);
    QTest::qWait(500);
    QCOMPARE(m_paidBy, completion.isEmpty() ? QStringList() : QStringList { completion });
    if (!completion.isEmpty())
        QCOMPARE(m_paid.first().value("id").toInt(), 502);
    QCOMPARE(value(QStringLiteral("select status from orders where id = 502")),
        givenBack ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(m_venue.service->charges(), 1);
}

void OrderTransactionsTest::paidAfterTheCounterSettledIsGivenBack()
{
    // The customer's payment is stored as paid, but the cashier had settled the order at the
    // counter: the re-check completes nothing, says why, and the whole payment can go back.
    m_venue.service->setPayScript(PayServiceStandIn::PaidAtOnce);
    QCOMPARE(scan(502).value("status").toInt(), 200);
    const QString orderNo = m_venue.service->lastPayment().value("order_no").toString();
    QTRY_VERIFY_WITH_TIMEOUT(!TimerMgr::GetInstance().hasTimer(orderNo.toStdString()), 10000);
    QVERIFY(LocalSql::runAll({ QStringLiteral("update orders set status = 1 where id = 502"),
        QStringLiteral("insert into payRecord (billing_record_id,type,pay_type,money,is_online_pay,online_id) "
                       "values (502,2,1,36,0,0)"),
        QStringLiteral("delete from error") }));
    const qint64 transaction = value(QStringLiteral("select id from online_pay_order_record")).toLongLong();
    QVERIFY(transaction > 0);
    m_venue.service->addTransaction(orderNo, transaction, 36);

    pay().loadOrderTransactions();
    pay().loadOrderTransactions();
    QVERIFY(m_paid.isEmpty());
    QCOMPARE(value(QStringLiteral("select resp_desc from online_pay_order_record")), PayMgr::unbookedText());
    QCOMPARE(value(QStringLiteral("select count(*) from error where value like '在线支付未入账：订单502%'")),
        QStringLiteral("1"));
    Orders orders;
    QCOMPARE(orders.refreshTransaction(QJsonObject { { "id", transaction } }),
        BridgeReply::ok(PayMgr::unbookedText(), QJsonObject { { "status", 8 }, { "unbooked", 1 } }));

    // Given back in full, once; nothing more is left.
    const QJsonObject back = pageRefund(QJsonObject { { "transaction_id", transaction }, { "amount", 36 },
        { "orders_id", 502 }, { "remark", QStringLiteral("聚合支付退款") } });
    QCOMPARE(back.value("status").toInt(), 200);
    QCOMPARE(value(QStringLiteral("select refund_amt from online_pay_order_record")).toDouble(), 36.0);
    QCOMPARE(pageRefund(
                 QJsonObject { { "transaction_id", transaction }, { "amount", 0.01 }, { "orders_id", 502 } }),
        BridgeReply::fail(QStringLiteral("退款金额超过可退金额")));

    // A settlement that took the online payment booked it, also one of an older close whose line
    // does not name the transaction: nothing is the customer's to get back.
    QVERIFY(LocalSql::runAll({ QStringLiteral("update online_pay_order_record set resp_desc = ''"),
        QStringLiteral("update payRecord set pay_type = 5, is_online_pay = 1, online_id = 0") }));
    pay().loadOrderTransactions();
    QCOMPARE(value(QStringLiteral("select resp_desc from online_pay_order_record")), QString());
}

void OrderTransactionsTest::openRowsOfUnknownOrders()
{
    // Two payments left open: one the service charged, one it never saw.
    m_venue.service->setPayScript(PayServiceStandIn::ChargedReplyLost);
    scan(501);
    const QString account = QString::fromStdString(pay().account().accountId);
    QVERIFY(LocalSql::run(
        QStringLiteral("insert into online_pay_order_record (id, order_id, order_no, orders_tb_id, "
                       "account_id, order_type, status) values (0, 'N-1', 'N-1', 502, '%1', 2, 1)")
            .arg(account)));

    // No answer at all: both stay open.
    const int port = m_venue.service->port();
    m_venue.service->stop();
    pay().loadOrderTransactions();
    QTest::qWait(500);
    QCOMPARE(status(501) + "/" + status(502), QStringLiteral("1/1"));

    QVERIFY(m_venue.service->start(port));
    m_venue.service->clearSeen();
    pay().loadOrderTransactions();
    QTRY_COMPARE_WITH_TIMEOUT(status(501) + "/" + status(502), QStringLiteral("8/9"), 10000);
    QCOMPARE(m_venue.service->count("/api/pay/orderTransactions"), 2);
    QTRY_COMPARE_WITH_TIMEOUT(m_paid.size(), 1, 5000);
    // The order never charged may be scanned again.
    m_venue.service->setPayScript(PayServiceStandIn::PaidAtOnce);
    QCOMPARE(scan(502).value("status").toInt(), 200);

    // Nothing open any more: nothing is sent.
    m_venue.service->clearSeen();
    pay().loadOrderTransactions();
    QTest::qWait(300);
    QCOMPARE(m_venue.service->count("/api/pay/orderTransactions"), 0);
}

void OrderTransactionsTest::paidPaymentOfAnOrder()
{
    QVERIFY(LocalSql::run(QStringLiteral(
        "insert into online_pay_order_record (id, order_id, orders_tb_id, status, req_id) values "
        "(70005, 'A', 501, 8, 'RQ-5'), (70006, 'B', 502, 9, 'RQ-6')")));
    QMap<QString, QString> row;
    pay().GetPayOrderRecord(QStringLiteral("501"), row);
    QCOMPARE(row.value("id"), QStringLiteral("70005"));
    QCOMPARE(row.value("req_id"), QStringLiteral("RQ-5"));
    QMap<QString, QString> none { { "kept", "1" } };
    pay().GetPayOrderRecord(QStringLiteral("502"), none);
    QCOMPARE(none, (QMap<QString, QString> { { "kept", "1" } }));
}

QTEST_MAIN(OrderTransactionsTest)
#include "OrderTransactionsTest.moc"
