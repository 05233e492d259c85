#include "app/state/globals.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/orders/Orders.h"
#include "pay/PayMgr.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/TimerMgr.h"
#include "services/endpoints/ApiEndpoints.h"
#include "services/remote/RemoteCaller.h"
#include "support/LocalSql.h"
#include "support/PayServiceStandIn.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QJsonDocument>
#include <QtTest>

// Payments a table's smart screen took itself, recorded as paid online transactions: exact
// cents, one row per smart-screen order, a settled bill refused. Such a payment is the smart
// screen's own word: the prepayment and the goods order payment refuse it from any other sender.
class SmartScreenPaymentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void prepaymentRecorded();
    void prepaymentRepeatedIsRecordedOnce();
    void sameOrderOtherPaymentRefused_data();
    void sameOrderOtherPaymentRefused();
    void refusedRecords_data();
    void refusedRecords();
    void failedRecordRefused();
    void paymentClaimedByStaffRefused_data();
    void paymentClaimedByStaffRefused();

private:
    static PayMgr &pay() { return PayMgr::GetInstance(); }
    static QString value(const QString &sql) { return LocalSql::column(sql).value(0); }
    static int rows()
    {
        return value(QStringLiteral("select count(*) from online_pay_order_record")).toInt();
    }
    // The smart screen's payment of `price` in advance on bill `bill`, under its order `order`.
    static PayMgr::SmartScreenRecord prepay(const QString &order, double price, qint64 bill = 7)
    {
        return pay().SmartScreenPayBalance(order.toStdString(), "9000000001", price, bill, 0);
    }

    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<PayServiceStandIn> m_service;
    QString m_account;
};

void SmartScreenPaymentTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    // Made once, before the tests point it at the stand-in.
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    pay();
    TimerMgr::GetInstance().stopTimer("CheckNetOnline");
}

void SmartScreenPaymentTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    g_strStadiumId = QStringLiteral("88");
    g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
    m_dir->setConfig(
        QStringLiteral("WEBSOCKET"), QStringLiteral("caFile"), m_certificates.path(QStringLiteral("ca.pem")));
    m_service = std::make_unique<PayServiceStandIn>(
        m_certificates.path(QStringLiteral("server.pem")), m_certificates.path(QStringLiteral("server.key")));
    QVERIFY(m_service->start());
    WebPayUrl::rebase(m_service->baseUrl().toStdString());
    pay().reset();
    QVERIFY(pay().loadOrRegisterPayAccount().isEmpty());
    m_account = QString::fromStdString(pay().account().accountId);
    // Pinned once the account is in: the service checks the requests' time.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(19, 30)));
    // A running bill of order 31.
    QVERIFY(LocalSql::runAll({ "insert into orders (id, type, status) values (31, 1, 0)",
        "insert into billingRecord (id, type, order_id, already_pay_price) values (7, 0, 31, 0)",
        "delete from sql" }));
}

void SmartScreenPaymentTest::cleanup()
{
    SystemClock::release();
    m_service.reset();
}

void SmartScreenPaymentTest::prepaymentRecorded()
{
    QCOMPARE(prepay(QStringLiteral("SS20261214001"), 12345.67), PayMgr::SmartScreenRecord::Recorded);
    QCOMPARE(
        LocalSql::rows("select order_id, order_no, id, pay_amt, ready_pay, status, source, orders_tb_id, "
                       "account_id, order_type, refund_amt, coalesce(\"desc\", ''), created_at "
                       "from online_pay_order_record"),
        QStringList { QStringLiteral("SS20261214001|SS20261214001|9000000001|12345.67|1|8|1|31|%1|1|0||"
                                     "2026-12-14 19:30:00")
                          .arg(m_account) });
    // The cloud copy carries the cents as they are, not six decimals nor a float's.
    QCOMPARE(value("select count(*) from sql where value like '%online_pay_order_record%''12345.67''%'"),
        QStringLiteral("1"));
    QCOMPARE(value("select count(*) from sql where value like '%12345.6699%' or value like '%12345.670000%'"),
        QStringLiteral("0"));
}

void SmartScreenPaymentTest::prepaymentRepeatedIsRecordedOnce()
{
    QCOMPARE(prepay(QStringLiteral("SS1"), 20), PayMgr::SmartScreenRecord::Recorded);
    const QString queued = value("select count(*) from sql");
    // The smart screen asks again, its answer lost: known as recorded, nothing more written.
    QCOMPARE(prepay(QStringLiteral("SS1"), 20), PayMgr::SmartScreenRecord::AlreadyRecorded);
    QCOMPARE(rows(), 1);
    QCOMPARE(value("select count(*) from sql"), queued);
    // Another smart-screen order is a payment of its own.
    QCOMPARE(prepay(QStringLiteral("SS2"), 5.5), PayMgr::SmartScreenRecord::Recorded);
    QCOMPARE(LocalSql::rows("select order_id, pay_amt from online_pay_order_record order by order_id"),
        QStringList({ "SS1|20", "SS2|5.5" }));
}

void SmartScreenPaymentTest::sameOrderOtherPaymentRefused_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<qint64>("bill");
    QTest::newRow("another amount") << 35.0 << qint64(7);
    QTest::newRow("another bill") << 20.0 << qint64(8);
}

// A smart-screen order already recorded with one payment, sent again as a different payment: not
// taken for a repeat (answered recorded while nothing is), but refused with nothing written.
void SmartScreenPaymentTest::sameOrderOtherPaymentRefused()
{
    QFETCH(double, amount);
    QFETCH(qint64, bill);
    QVERIFY(LocalSql::runAll({ "insert into orders (id, type, status) values (32, 1, 0)",
        "insert into billingRecord (id, type, order_id, already_pay_price) values (8, 0, 32, 0)" }));
    QCOMPARE(prepay(QStringLiteral("SS1"), 20), PayMgr::SmartScreenRecord::Recorded);
    const QString before = LocalSql::dump();
    QCOMPARE(prepay(QStringLiteral("SS1"), amount, bill), PayMgr::SmartScreenRecord::Refused);
    QCOMPARE(LocalSql::dump(), before);
}

void SmartScreenPaymentTest::refusedRecords_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("order");
    QTest::addColumn<qint64>("billingRecord");
    QTest::addColumn<double>("amount");
    QTest::newRow("no such bill") << ""
                                  << "SS9" << qint64(70) << 8.0;
    QTest::newRow("bill paid") << "update billingRecord set is_pay = 1 where id = 7"
                               << "SS9" << qint64(7) << 8.0;
    QTest::newRow("bill closed") << "update billingRecord set type = 1 where id = 7"
                                 << "SS9" << qint64(7) << 8.0;
    QTest::newRow("no smart-screen order") << ""
                                           << "" << qint64(7) << 8.0;
    QTest::newRow("negative amount") << ""
                                     << "SS9" << qint64(7) << -8.0;
}

void SmartScreenPaymentTest::refusedRecords()
{
    QFETCH(QString, setUp);
    QFETCH(QString, order);
    QFETCH(qint64, billingRecord);
    QFETCH(double, amount);
    if (!setUp.isEmpty())
        QVERIFY(LocalSql::run(setUp));
    QCOMPARE(prepay(order, amount, billingRecord), PayMgr::SmartScreenRecord::Refused);
    QCOMPARE(rows(), 0);
    QCOMPARE(value("select count(*) from sql"), QStringLiteral("0"));
}

void SmartScreenPaymentTest::failedRecordRefused()
{
    // The record cannot be written: refused, so that the booking beside it is undone.
    QVERIFY(LocalSql::run("alter table online_pay_order_record rename to opor_away"));
    const PayMgr::SmartScreenRecord outcome = prepay(QStringLiteral("SS3"), 30);
    QVERIFY(LocalSql::run("alter table opor_away rename to online_pay_order_record"));
    QCOMPARE(outcome, PayMgr::SmartScreenRecord::Refused);
    QCOMPARE(rows(), 0);
    QCOMPARE(value("select count(*) from sql"), QStringLiteral("0"));
}

void SmartScreenPaymentTest::paymentClaimedByStaffRefused_data()
{
    QTest::addColumn<QString>("operation"); // "order": the goods order paid, "prepayment": money in advance
    QTest::addColumn<int>("sender"); // the kind the dispatcher marked, RemoteCaller::kNone the counter's page
    QTest::addColumn<QString>("source"); // as the request sends it
    QTest::addColumn<QString>("extra"); // request keys beside the payment
    for (const char *operation : { "order", "prepayment" }) {
        QTest::addRow("%s, counter", operation) << operation << RemoteCaller::kNone << "1"
                                                << "";
        QTest::addRow("%s, app logged in", operation) << operation << RemoteCaller::kApp << "1"
                                                      << "";
        QTest::addRow("%s, relayed by the page", operation) << operation << RemoteCaller::kPageRelay << "1"
                                                            << "";
        QTest::addRow("%s, another venue", operation) << operation << RemoteCaller::kVenue << "1"
                                                      << "";
        QTest::addRow("%s, counter, source as text", operation)
            << operation << RemoteCaller::kNone << R"("1")"
            << "";
    }
    QTest::newRow("order, counter, erase") << "order" << RemoteCaller::kNone << "1"
                                           << R"(, "erase_price": 0.3)";
    QTest::newRow("order, counter, given away") << "order" << RemoteCaller::kNone << "1"
                                                << R"(, "is_free": 1)";
}

// A payment the smart screen took itself ("source") is its own word: a staff sender claiming one
// would book goods or money in advance as paid online and record a transaction nobody paid.
// Refused with nothing written: the order unpaid, the bill as it was, no payment row, no
// transaction recorded, nothing queued.
void SmartScreenPaymentTest::paymentClaimedByStaffRefused()
{
    QFETCH(QString, operation);
    QFETCH(int, sender);
    QFETCH(QString, source);
    QFETCH(QString, extra);
    const QStringList rights = g_listOperatorPermissions;
    g_listOperatorPermissions = QStringList { "trade", "erasePrice", "unlimitedDiscounts" };
    RemoteCaller::openSession("a1", RemoteCaller::Account { 6, 3, 5, true, {} });
    QVERIFY(LocalSql::runAll({ "insert into orders (id, type, status, is_temporary) values (60, 2, 0, 0)",
        "insert into commodity (id, name, price, repertory) values (6, '巧粉', 10, 9)",
        "insert into commodityInventoryRecord (id, commodity_id, area_id, number, surplus, cost_price) "
        "values (2, 6, 1, 9, 9, 2)",
        "insert into userBuyRecord (id, order_id, billing_record_id, commodity_id, area_id, number, "
        "unit_price, buy_unit_price, total_price, is_pay, is_refund) values "
        "(1, 60, 0, 6, 1, 1, 100.3, 100.3, 100.3, 0, 0)" }));
    const QString before = LocalSql::dump();
    const bool order = operation == QLatin1String("order");
    const QString body = order
        ? QStringLiteral(R"({"id": 60, "type": 2, "source": %1, "order_id": 7700124, "transaction_id": 88002,
            "pay": {"0": {"type": 5, "money": 100.3, "is_online_pay": 1}}%2})")
        : QStringLiteral(R"({"id": 7, "price": 20, "type": 5, "source": %1, "order_id": "SS7",
            "transaction_id": 9000000001%2})");
    const QJsonObject request = QJsonDocument::fromJson(body.arg(source, extra).toUtf8()).object();
    QVERIFY(!request.isEmpty());
    QJsonObject reply;
    {
        RemoteCaller::Serving serving(sender, QStringLiteral("a1"));
        reply = order ? Orders().payTheBill(request) : BillingRecord().payBalance(request);
    }
    g_listOperatorPermissions = rights;
    RemoteCaller::closeAllSessions();
    QCOMPARE(reply.value("message").toString(), QStringLiteral("您无此操作权限"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
}

QTEST_MAIN(SmartScreenPaymentTest)
#include "SmartScreenPaymentTest.moc"
