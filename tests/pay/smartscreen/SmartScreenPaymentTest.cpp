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

// Payments a table's smart screen took itself, booked by the prepayment and recorded as paid
// online transactions: exact cents, one row per smart-screen order, a settled bill refused, and
// the booking and its record stored together or not at all. The order payment takes such a
// payment from the smart screen's own sender only.
class SmartScreenPaymentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void prepaymentRecorded();
    void prepaymentRepeatedIsBookedOnce();
    void sameOrderOtherPaymentRefused_data();
    void sameOrderOtherPaymentRefused();
    void refusedRecords_data();
    void refusedRecords();
    void failedRecordUndoesTheBooking();
    void orderPaymentClaimedByStaffRefused_data();
    void orderPaymentClaimedByStaffRefused();

private:
    static PayMgr &pay() { return PayMgr::GetInstance(); }
    static QString value(const QString &sql) { return LocalSql::column(sql).value(0); }
    static int rows()
    {
        return value(QStringLiteral("select count(*) from online_pay_order_record")).toInt();
    }
    static QJsonObject prepay(const QString &order, double price, qint64 bill = 7)
    {
        return BillingRecord().payBalance(QJsonObject { { "id", bill }, { "price", price }, { "type", 5 },
            { "source", 1 }, { "order_id", order }, { "transaction_id", 9000000001LL } });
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
    const QJsonObject reply = prepay(QStringLiteral("SS20261214001"), 12345.67);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(LocalSql::rows("select printf('%.2f', already_pay_price) from billingRecord where id = 7"),
        QStringList { "12345.67" });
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

void SmartScreenPaymentTest::prepaymentRepeatedIsBookedOnce()
{
    QCOMPARE(prepay(QStringLiteral("SS1"), 20).value("status").toInt(), 200);
    const QStringList booked = LocalSql::rows("select already_pay_price, (select count(*) from payRecord) "
                                              "from billingRecord where id = 7");
    const QString queued = value("select count(*) from sql");
    // The smart screen asks again, its answer lost: answered as booked, nothing more written.
    const QJsonObject again = prepay(QStringLiteral("SS1"), 20);
    QCOMPARE(again.value("status").toInt(), 200);
    QCOMPARE(LocalSql::rows("select already_pay_price, (select count(*) from payRecord) from billingRecord "
                            "where id = 7"),
        booked);
    QCOMPARE(rows(), 1);
    QCOMPARE(value("select count(*) from sql"), queued);
    // Another smart-screen order is a payment of its own.
    QCOMPARE(prepay(QStringLiteral("SS2"), 5.5).value("status").toInt(), 200);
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
// taken for a repeat (answered booked while nothing is), but refused with nothing written.
void SmartScreenPaymentTest::sameOrderOtherPaymentRefused()
{
    QFETCH(double, amount);
    QFETCH(qint64, bill);
    QVERIFY(LocalSql::runAll({ "insert into orders (id, type, status) values (32, 1, 0)",
        "insert into billingRecord (id, type, order_id, already_pay_price) values (8, 0, 32, 0)" }));
    QCOMPARE(prepay(QStringLiteral("SS1"), 20).value("status").toInt(), 200);
    const auto state = [] {
        return LocalSql::rows("select id, already_pay_price from billingRecord order by id")
            + LocalSql::rows("select * from payRecord order by id")
            + LocalSql::rows("select * from online_pay_order_record order by rowid")
            + LocalSql::rows("select * from sql order by id");
    };
    const QStringList before = state();
    const QJsonObject reply = prepay(QStringLiteral("SS1"), amount, bill);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("请求失败！"));
    QCOMPARE(state(), before);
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
    QCOMPARE(pay().SmartScreenPayBalance(order.toStdString(), "1", amount, billingRecord, 0),
        PayMgr::SmartScreenRecord::Refused);
    QCOMPARE(rows(), 0);
    QCOMPARE(value("select count(*) from sql"), QStringLiteral("0"));
}

void SmartScreenPaymentTest::failedRecordUndoesTheBooking()
{
    // The record cannot be written: the prepayment is not booked without it.
    QVERIFY(LocalSql::run("alter table online_pay_order_record rename to opor_away"));
    const QJsonObject reply = prepay(QStringLiteral("SS3"), 30);
    QVERIFY(LocalSql::run("alter table opor_away rename to online_pay_order_record"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::rows("select already_pay_price from billingRecord where id = 7"), QStringList { "0" });
    QCOMPARE(value("select count(*) from payRecord"), QStringLiteral("0"));
    QCOMPARE(rows(), 0);
}

void SmartScreenPaymentTest::orderPaymentClaimedByStaffRefused_data()
{
    QTest::addColumn<int>("sender"); // the kind the dispatcher marked, RemoteCaller::kNone the counter's page
    QTest::addColumn<QString>("extra"); // request keys beside the goods' payment
    QTest::newRow("counter") << RemoteCaller::kNone << "";
    QTest::newRow("counter, erase") << RemoteCaller::kNone << R"(, "erase_price": 0.3)";
    QTest::newRow("counter, given away") << RemoteCaller::kNone << R"(, "is_free": 1)";
    QTest::newRow("app logged in") << RemoteCaller::kApp << "";
    QTest::newRow("relayed by the page") << RemoteCaller::kPageRelay << "";
}

// A payment the smart screen took itself ("source") is its own word: a staff sender claiming one
// would book goods as paid online and record a transaction nobody paid. Refused with nothing
// written: the order unpaid, no payment row, no transaction recorded, nothing queued.
void SmartScreenPaymentTest::orderPaymentClaimedByStaffRefused()
{
    QFETCH(int, sender);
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
    const QJsonObject request = QJsonDocument::fromJson(
        QStringLiteral(R"({"id": 60, "type": 2, "source": 1, "order_id": 7700124, "transaction_id": 88002,
            "pay": {"0": {"type": 5, "money": 100.3, "is_online_pay": 1}}%1})")
            .arg(extra)
            .toUtf8())
                                    .object();
    QJsonObject reply;
    {
        RemoteCaller::Serving serving(sender, QStringLiteral("a1"));
        reply = Orders().payTheBill(request);
    }
    g_listOperatorPermissions = rights;
    RemoteCaller::closeAllSessions();
    QCOMPARE(reply.value("message").toString(), QStringLiteral("您无此操作权限"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);
}

QTEST_MAIN(SmartScreenPaymentTest)
#include "SmartScreenPaymentTest.moc"
