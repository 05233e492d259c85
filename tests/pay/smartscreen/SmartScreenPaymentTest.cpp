#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/kernel/Money.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "db/SqlQuote.h"
#include "db/tables/paymentAsk.h"
#include "pay/PayMgr.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"
#include "services/SnowflakeGuidMgr.h"
#include "services/SystemClock.h"
#include "services/TimerMgr.h"
#include "services/endpoints/ApiEndpoints.h"
#include "services/remote/CustomerTables.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/PageDoor.h"
#include "support/PayServiceStandIn.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// Payments a table's smart screen took itself, recorded as paid online transactions: exact
// cents, one row per smart-screen order, a settled bill refused. Such a payment is the smart
// screen's own word: the prepayment and the goods order payment take it from the smart screen
// alone, for its own table's bill, once the payment service confirms its transaction, and book
// it with its record or not at all; they refuse it from any other sender.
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
    void screenPaysItsOwnBillOnce_data();
    void screenPaysItsOwnBillOnce();
    void screenPaymentRefused_data();
    void screenPaymentRefused();
    void failedRecordUndoesTheBooking_data();
    void failedRecordUndoesTheBooking();
    void aHeldConfirmationHoldsOnlyItsScreen_data();
    void aHeldConfirmationHoldsOnlyItsScreen();
    void confirmedButNotBookableIsKeptToGiveBack_data();
    void confirmedButNotBookableIsKeptToGiveBack();
    void aPaymentLeftByAStoppedRunIsSettledAtStart_data();
    void aPaymentLeftByAStoppedRunIsSettledAtStart();
    void onlyTheServicesWordSettlesAPayment_data();
    void onlyTheServicesWordSettlesAPayment();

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

    // The smart screen of table 1 ("screen-1", bill 7), or the sender `kind` with its client, sends
    // a command through `door` ("websocket", or the page's relay).
    QJsonObject send(const QString &door, const QString &channel, const QString &signal,
        const QJsonObject &data, int kind = RemoteCaller::kSmartScreen, const QString &client = "screen-1");
    // Table 1's screen parks one chalk (100.30) at its table, as an order of its own; the order.
    qint64 screenGoods(const QString &door);
    // The smart screen's payment of `operation` ("prepayment" 20.00 on bill 7, "goods" 100.30 of
    // `order`) under its order 7700123 and transaction 88001.
    static QJsonObject screenPayment(const QString &operation, qint64 order);

    TestCertificates m_certificates;
    Remote::CommandTable m_table;
    std::unique_ptr<WebsocketC> m_client;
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
    RemoteCommands::fill(m_table);
    RemoteCommands::fill(Remote::CommandTable::instance());
    m_client = std::make_unique<WebsocketC>(&m_table);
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
    // The service keeps the program's clock, pinned before the account is in: every signed request
    // of a case (the account's, the smart screen's transactions asked) runs on it.
    m_service->setClock(&SystemClock::currentSecsSinceEpoch);
    QVERIFY(m_service->start());
    WebPayUrl::rebase(m_service->baseUrl().toStdString());
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(19, 30)));
    pay().reset();
    SnowflakeGuidMgr::GetInstance().reset();
    QVERIFY(pay().loadOrRegisterPayAccount().isEmpty());
    m_account = QString::fromStdString(pay().account().accountId);
    // A running bill of order 31 on table 1, whose smart screen is "screen-1"; table 2 has
    // "screen-2".
    QVERIFY(LocalSql::runAll({ "insert into orders (id, type, status) values (31, 1, 0)",
        "insert into billingRecord (id, type, order_id, number, already_pay_price) values (7, 0, 31, 1, 0)",
        "insert into poolTable (id, number, pool_table_type_id, status, use_type, equipmentId) values "
        "(1, 1, 1, 1, 1, 'screen-1'), (2, 2, 1, 1, 1, 'screen-2')",
        "delete from sql" }));
    CustomerTables::clear();
    g_bHasRemoteClient = true;
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 } };
    g_lastSubmitStamp = 0;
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

QJsonObject SmartScreenPaymentTest::send(const QString &door, const QString &channel, const QString &signal,
    const QJsonObject &data, int kind, const QString &client)
{
    g_lastSubmitStamp = 0;
    if (door == QLatin1String("websocket"))
        return m_client->fsend(channel, signal, data, kind, client, true);
    PoolTable relay;
    QJsonObject later;
    connect(&relay, &PoolTable::relayAnswered, this, [&later](const QJsonObject &reply) { later = reply; });
    const QJsonObject now
        = relay.syncData(QJsonObject { { "method", channel + "," + signal }, { "body", data },
            { "extra", QJsonObject { { "room", g_strStadiumId }, { "server", kind }, { "id", client } } } });
    if (!now.contains("answerLater"))
        return now;
    // A payment the service confirms is answered once it has answered.
    if (!QTest::qWaitFor([&later] { return !later.isEmpty(); }, 30000))
        return QJsonObject();
    if (later.value("answerOf") != now.value("answerLater"))
        return QJsonObject { { "unpaired", later } };
    later.remove("answerOf");
    return later;
}

qint64 SmartScreenPaymentTest::screenGoods(const QString &door)
{
    if (!LocalSql::runAll({ "insert into commodity (id, name, price, repertory) values (6, '巧粉', 100.3, 9)",
            "insert into commodityInventoryRecord (id, commodity_id, area_id, number, surplus, cost_price) "
            "values (2, 6, 1, 9, 9, 2)" }))
        return 0;
    const QJsonObject reply = send(door, "commodity", "buyRecords",
        QJsonDocument::fromJson(R"({"billing_record_id":0,"is_pay":0,"data":{"0":{"area_id":1,
            "commodity_id":6,"commodity_name":"巧粉","number":1,"unit_price":100.3}}})")
            .object());
    if (reply.value("status").toInt() != 200)
        qWarning() << reply;
    return JsonRead::integerOr(reply.value("order_id"), 0);
}

QJsonObject SmartScreenPaymentTest::screenPayment(const QString &operation, qint64 order)
{
    if (operation == QLatin1String("prepayment"))
        return QJsonObject { { "id", 7 }, { "price", 20 }, { "type", 5 }, { "source", 1 },
            { "order_id", "7700123" }, { "transaction_id", 88001 } };
    return QJsonObject { { "id", order }, { "type", 2 }, { "source", 1 }, { "order_id", 7700123 },
        { "transaction_id", 88001 },
        { "pay",
            QJsonObject {
                { "0", QJsonObject { { "type", 5 }, { "money", 100.3 }, { "is_online_pay", 1 } } } } } };
}

void SmartScreenPaymentTest::screenPaysItsOwnBillOnce_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("door");
    QTest::addColumn<bool>("restart"); // the program started again before the payment
    for (const char *operation : { "prepayment", "goods" })
        for (const char *door : { "websocket", "relay" })
            for (const bool restart : { false, true })
                QTest::addRow("%s, %s%s", operation, door, restart ? ", after a restart" : "")
                    << operation << door << restart;
}

// The smart screen pays money in advance on its table's bill, or goods it ordered there, with the
// payment it took itself: booked with its record once the payment service confirms the
// transaction; sent again (its answer lost), nothing more is booked or recorded.
void SmartScreenPaymentTest::screenPaysItsOwnBillOnce()
{
    QFETCH(QString, operation);
    QFETCH(QString, door);
    QFETCH(bool, restart);
    const bool goods = operation == QLatin1String("goods");
    const qint64 order = goods ? screenGoods(door) : 31;
    QVERIFY(order > 0);
    if (restart) {
        // The screen's tie to the order it made is read back from the file, as a start does.
        QCoreApplication::processEvents();
        CustomerTables::clear();
        CustomerTables::load();
    }
    m_service->addTransaction(QStringLiteral("7700123"), 88001, goods ? 100.3 : 20);
    const QJsonObject reply = send(door, goods ? "orders" : "billingRecord",
        goods ? "payTheBills" : "payBalances", screenPayment(operation, order));
    QVERIFY2(reply.value("status").toInt() == 200, qPrintable(reply.value("message").toString()));
    const QString owner = goods ? QString::number(order) : QStringLiteral("7");
    const QStringList booked { QStringLiteral("%1|5|%2|1").arg(owner, goods ? "100.30" : "20.00") };
    QCOMPARE(LocalSql::rows(
                 "select billing_record_id, pay_type, printf('%.2f', money), is_online_pay from payRecord"),
        booked);
    QCOMPARE(LocalSql::rows("select order_id, order_no, id, pay_amt, ready_pay, status, source, orders_tb_id "
                            "from online_pay_order_record"),
        QStringList { QStringLiteral("7700123|7700123|88001|%1|%2|8|1|%3")
                          .arg(goods ? "100.3" : "20", goods ? "0" : "1", QString::number(order)) });
    if (goods)
        QCOMPARE(value(QString("select status from orders where id = %1").arg(order)), QStringLiteral("1"));
    else
        QCOMPARE(value("select printf('%.2f', already_pay_price) from billingRecord where id = 7"),
            QStringLiteral("20.00"));

    // Sent again (its answer lost): answered as the first was, nothing more booked, recorded or
    // queued for the mirror.
    const QString before = LocalSql::dump();
    const QJsonObject again = send(door, goods ? "orders" : "billingRecord",
        goods ? "payTheBills" : "payBalances", screenPayment(operation, order));
    QCOMPARE(again, reply);
    QCOMPARE(LocalSql::dump(), before);
}

void SmartScreenPaymentTest::screenPaymentRefused_data()
{
    QTest::addColumn<QString>("door");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("client");
    // How the request differs: "key=JSON value" assignments separated by ";", or "" for none.
    QTest::addColumn<QString>("change");
    QTest::addColumn<double>("confirmed"); // what the service's transaction paid; 0: no transaction
    QTest::addColumn<QString>("message");
    const QString noRight = QStringLiteral("您无此操作权限");
    for (const char *door : { "websocket", "relay" }) {
        const auto row = [door](const char *operation, const char *name) {
            return &(QTest::addRow("%s, %s %s", door, operation, name)
                << QString::fromLatin1(door) << QString::fromLatin1(operation));
        };
        for (const char *operation : { "prepayment", "goods" }) {
            const double amount = QByteArray(operation) == "goods" ? 100.3 : 20;
            *row(operation, "from the app logged in") << int(RemoteCaller::kApp) << "a1"
                                                      << "" << amount << noRight;
            *row(operation, "from another table's screen") << int(RemoteCaller::kSmartScreen) << "screen-2"
                                                           << "" << amount << noRight;
            *row(operation, "from the mini-program") << int(RemoteCaller::kMiniProgram) << "m1"
                                                     << "" << amount << noRight;
            *row(operation, "without a transaction")
                << int(RemoteCaller::kSmartScreen) << "screen-1"
                << "" << 0.0 << QStringLiteral("支付失败，未查询到智慧屏支付记录");
            *row(operation, "paid less by the transaction")
                << int(RemoteCaller::kSmartScreen) << "screen-1"
                << "" << amount - 0.01 << QStringLiteral("支付失败，智慧屏支付记录与订单不符");
            *row(operation, "under another smart-screen order")
                << int(RemoteCaller::kSmartScreen) << "screen-1"
                << R"(order_id="7700999")" << amount << QStringLiteral("支付失败，智慧屏支付记录与订单不符");
            *row(operation, "without its source") << int(RemoteCaller::kSmartScreen) << "screen-1"
                                                  << "source=0" << amount << noRight;
        }
        *row("prepayment", "in cash from the screen") << int(RemoteCaller::kSmartScreen) << "screen-1"
                                                      << "type=3" << 20.0 << noRight;
        *row("prepayment", "given back by the screen") << int(RemoteCaller::kSmartScreen) << "screen-1"
                                                       << "price=-20" << 20.0 << noRight;
        *row("goods", "in cash from the screen")
            << int(RemoteCaller::kSmartScreen) << "screen-1"
            << R"(pay={"0":{"type":3,"money":100.3}})" << 100.3 << noRight;
        *row("goods", "with an erase from the screen")
            << int(RemoteCaller::kSmartScreen) << "screen-1"
            << R"(pay={"0":{"type":5,"money":100,"is_online_pay":1}};erase_price=0.3)" << 100.0 << noRight;
        *row("goods", "given away by the screen") << int(RemoteCaller::kSmartScreen) << "screen-1"
                                                  << "is_free=1" << 100.3 << noRight;
    }
}

// Anything but the smart screen's own confirmed payment of its own table's bill is refused,
// through both doors, with nothing written.
void SmartScreenPaymentTest::screenPaymentRefused()
{
    QFETCH(QString, door);
    QFETCH(QString, operation);
    QFETCH(int, kind);
    QFETCH(QString, client);
    QFETCH(QString, change);
    QFETCH(double, confirmed);
    QFETCH(QString, message);
    RemoteCaller::openSession("a1", RemoteCaller::Account { 6, 3, 5, true, {} });
    RemoteCaller::openSession(
        RemoteCaller::relayedClientId("a1"), RemoteCaller::Account { 6, 3, 5, true, {} });
    const bool goods = operation == QLatin1String("goods");
    // The goods: an order table 1's screen made itself.
    const qint64 order = goods ? screenGoods(door) : 31;
    QVERIFY(order > 0);
    if (confirmed > 0)
        m_service->addTransaction(QStringLiteral("7700123"), 88001, confirmed);
    QJsonObject request = screenPayment(operation, order);
    for (const QString &assignment : change.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QJsonDocument v
            = QJsonDocument::fromJson("[" + assignment.section(QLatin1Char('='), 1).toUtf8() + "]");
        request.insert(assignment.section(QLatin1Char('='), 0, 0), v.array().at(0));
    }
    const QString before = LocalSql::dump();
    const QJsonObject reply = send(door, goods ? "orders" : "billingRecord",
        goods ? "payTheBills" : "payBalances", request, kind, client);
    RemoteCaller::closeAllSessions();
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(LocalSql::dump(), before);
}

void SmartScreenPaymentTest::failedRecordUndoesTheBooking_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("prepayment") << "prepayment";
    QTest::newRow("goods") << "goods";
}

// The record cannot be written: the payment is not booked without it (both or neither).
void SmartScreenPaymentTest::failedRecordUndoesTheBooking()
{
    QFETCH(QString, operation);
    const bool goods = operation == QLatin1String("goods");
    const qint64 order = goods ? screenGoods("websocket") : 31;
    QVERIFY(order > 0);
    m_service->addTransaction(QStringLiteral("7700123"), 88001, goods ? 100.3 : 20);
    const QStringList before = LocalSql::rows("select id, status, pay_price from orders order by id")
        + LocalSql::rows("select already_pay_price from billingRecord")
        + LocalSql::rows("select * from payRecord") + LocalSql::rows("select id, is_pay from userBuyRecord")
        + LocalSql::rows("select * from sql");
    // The record's write fails (the table stays readable: the payment's own checks read it).
    QVERIFY(LocalSql::run("create trigger record_fails before insert on online_pay_order_record "
                          "begin select raise(abort, 'disk full'); end"));
    const QJsonObject reply = send("websocket", goods ? "orders" : "billingRecord",
        goods ? "payTheBills" : "payBalances", screenPayment(operation, order));
    QVERIFY(LocalSql::run("drop trigger record_fails"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(LocalSql::rows("select id, status, pay_price from orders order by id")
            + LocalSql::rows("select already_pay_price from billingRecord")
            + LocalSql::rows("select * from payRecord")
            + LocalSql::rows("select id, is_pay from userBuyRecord") + LocalSql::rows("select * from sql"),
        before);
    QCOMPARE(rows(), 0);
}

void SmartScreenPaymentTest::aHeldConfirmationHoldsOnlyItsScreen_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("door");
    QTest::addColumn<bool>("answers"); // the service answers at last, or never
    for (const char *operation : { "prepayment", "goods" })
        for (const char *door : { "websocket", "relay" })
            for (const bool answers : { true, false })
                QTest::addRow("%s, %s, %s", operation, door, answers ? "answered" : "never answered")
                    << operation << door << answers;
}

// The payment service holds its answer to the screen's payment: the cashier's thread does not wait
// on it. Meanwhile another terminal's command over the websocket and two relayed through the page
// are answered, each with its own reply; the screen's payment is answered once the service has
// answered (booked once), or, its answer lost, told that it is being checked: nothing is booked
// or queued for the mirror, the asked row stays, and the re-check books it once the service says
// it was paid.
void SmartScreenPaymentTest::aHeldConfirmationHoldsOnlyItsScreen()
{
    QFETCH(QString, operation);
    QFETCH(QString, door);
    QFETCH(bool, answers);
    const bool goods = operation == QLatin1String("goods");
    const qint64 order = goods ? screenGoods(door) : 31;
    QVERIFY(order > 0);
    m_service->addTransaction(QStringLiteral("7700123"), 88001, goods ? 100.3 : 20);
    m_service->holdTransactionAnswers(true);
    if (!answers)
        g_httpTimeoutMs = 1500;

    StandInCloud cloud;
    QVERIFY(cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    WebsocketC *client = WebsocketC::instance();
    g_strWebSocketUrl = cloud.url();
    client->openConnection();
    QVERIFY(QTest::qWaitFor([&] { return client->isConnected() && !cloud.frames.isEmpty(); }));
    const auto framesTo = [&cloud](const QString &clientId) {
        QList<QJsonObject> frames;
        for (const QJsonObject &frame : cloud.frames)
            if (frame.value("client_id") == clientId)
                frames << frame;
        return frames;
    };
    const auto frame
        = [](const QString &channel, const QString &signal, QJsonObject data, const QString &clientId) {
              data.insert("channel", channel);
              data.insert("signal", signal);
              data.insert("client_id", clientId);
              data.insert("server", int(RemoteCaller::kSmartScreen));
              data.insert("stadium_id", 88);
              return data;
          };
    PoolTable page;
    QList<QJsonObject> later;
    connect(&page, &PoolTable::relayAnswered, this, [&later](const QJsonObject &reply) { later << reply; });
    const auto relayed = [&page](const QString &method, int kind, const QString &clientId) {
        return page.syncData(QJsonObject { { "method", method }, { "body", QJsonObject() },
            { "extra",
                QJsonObject { { "room", g_strStadiumId }, { "server", kind }, { "id", clientId } } } });
    };
    // A relayed call's own reply: at once, or the later one under its number.
    const auto replyOf = [&later](const QJsonObject &now) {
        if (!now.contains("answerLater"))
            return now;
        for (QJsonObject reply : later)
            if (reply.value("answerOf") == now.value("answerLater")) {
                reply.remove("answerOf");
                return reply;
            }
        return QJsonObject();
    };

    const QStringList mirrorBefore = LocalSql::rows("select * from sql");
    const QString channel = goods ? "orders" : "billingRecord";
    const QString signal = goods ? "payTheBills" : "payBalances";
    QJsonObject paymentNow;
    if (door == QLatin1String("websocket")) {
        cloud.send(frame(channel, signal, screenPayment(operation, order), "screen-1"));
    } else {
        paymentNow = page.syncData(
            QJsonObject { { "method", channel + "," + signal }, { "body", screenPayment(operation, order) },
                { "extra",
                    QJsonObject { { "room", g_strStadiumId }, { "server", int(RemoteCaller::kSmartScreen) },
                        { "id", "screen-1" } } } });
        QVERIFY2(paymentNow.contains("answerLater"), qPrintable(QJsonDocument(paymentNow).toJson()));
    }
    QVERIFY(QTest::qWaitFor([&] { return m_service->count("/api/pay/transaction") == 1; }, 5000));

    // Meanwhile: another screen over the websocket, and two terminals through the page.
    cloud.send(frame("poolTable", "selectPoolTableCloud", {}, "screen-2"));
    const QJsonObject boardNow
        = relayed("poolTable,selectPoolTables", RemoteCaller::kSmartScreen, "screen-2");
    const QJsonObject cloudNow = relayed("poolTable,selectPoolTableCloud", RemoteCaller::kMiniProgram, "m1");
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !framesTo("screen-2").isEmpty() && !replyOf(boardNow).isEmpty()
                && !replyOf(cloudNow).isEmpty();
        },
        5000));
    QCOMPARE(framesTo("screen-2").size(), 1);
    QCOMPARE(framesTo("screen-2").first().value("signal").toString(), QStringLiteral("selectPoolTableCloud"));
    QCOMPARE(replyOf(boardNow).value("signal").toString(), QStringLiteral("selectPoolTables"));
    QCOMPARE(replyOf(cloudNow).value("signal").toString(), QStringLiteral("selectPoolTableCloud"));
    // The cashier closes the table, or pays the screen's order, meanwhile: refused while the
    // service is asked.
    const QJsonObject cash { { "id", order },
        { "pay",
            QJsonObject { { "0", QJsonObject { { "type", 1 }, { "money", 100.3 }, { "is_online_pay", 0 } } } } } };
    const QJsonObject closed = goods
        ? pageCall("orders", "newOrderPay", cash, [&cash] { return Orders().newOrderPay(cash); })
        : CheckoutMgr::GetInstance().newEnd(SystemClock::now().toString("yyyy-MM-dd hh:mm:ss"), 7, "店长",
            QJsonObject(), 0, 0, QJsonObject(), 0, 1, QString(), 0, 0, QString(), 0, 0);
    QVERIFY(closed.value("message").toString().startsWith(tables::paymentAsk::busyText()));
    // The screen's payment is still waiting, and nothing of it is booked.
    QVERIFY(framesTo("screen-1").isEmpty());
    QVERIFY(replyOf(paymentNow).isEmpty() || door == QLatin1String("websocket"));
    QCOMPARE(LocalSql::rows("select count(*) from payRecord"), QStringList { "0" });

    if (answers)
        m_service->holdTransactionAnswers(false);
    QJsonObject paid;
    QVERIFY(QTest::qWaitFor(
        [&] {
            paid = door == QLatin1String("websocket") ? framesTo("screen-1").value(0) : replyOf(paymentNow);
            return !paid.isEmpty();
        },
        10000));
    QCOMPARE(paid.value("signal").toString(), signal);
    QCOMPARE(m_service->count("/api/pay/transaction"), 1);
    if (answers) {
        QCOMPARE(paid.value("status").toInt(), 200);
        QCOMPARE(LocalSql::rows("select count(*) from payRecord"), QStringList { "1" });
        QCOMPARE(rows(), 1);
        QCOMPARE(tables::paymentAsk::of(order, "test"), tables::paymentAsk::State::Free);
    } else {
        // The customer may have paid: the screen is told the payment is being checked, nothing
        // is booked or queued for the mirror, and the asked row stays on file.
        QCOMPARE(paid.value("status").toInt(), 400);
        QCOMPARE(paid.value("message").toString(), PayMgr::smartScreenChecking());
        QVERIFY(!paid.value("message").toString().contains(QStringLiteral("失败")));
        QCOMPARE(value("select count(*) from payRecord"), QStringLiteral("0"));
        QCOMPARE(rows(), 0);
        QCOMPARE(value("select count(*) from paymentAsk"), QStringLiteral("1"));
        QCOMPARE(LocalSql::rows("select * from sql"), mirrorBefore);
    }
    QTest::qWait(100);
    QCOMPARE(framesTo("screen-1").size(), door == QLatin1String("websocket") ? 1 : 0);
    client->closeConnection();
    if (answers)
        return;
    // The service answers paid at last; once the ask's own time-out has passed, the re-check when
    // the network is back books it, once.
    m_service->holdTransactionAnswers(false);
    QTRY_COMPARE_WITH_TIMEOUT(tables::paymentAsk::of(order, "test"), tables::paymentAsk::State::Lost, 10000);
    PayMgr::completion().bookScreenPayment = Orders::bookLeftScreenPayment;
    pay().onNetworkState(false);
    pay().onNetworkState(true);
    QTRY_VERIFY_WITH_TIMEOUT(value("select count(*) from paymentAsk") == QLatin1String("0"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!pay().recheckingAskedRefunds(), 10000);
    QCOMPARE(LocalSql::rows("select billing_record_id, pay_type, printf('%.2f', money) from payRecord"),
        QStringList { QStringLiteral("%1|5|%2").arg(
            goods ? QString::number(order) : "7", goods ? "100.30" : "20.00") });
    QCOMPARE(rows(), 1);
    QCOMPARE(tables::paymentAsk::of(order, "test"), tables::paymentAsk::State::Free);
    const QString booked = LocalSql::dump();
    pay().onNetworkState(false);
    pay().onNetworkState(true);
    QTRY_VERIFY_WITH_TIMEOUT(!pay().recheckingAskedRefunds(), 10000);
    QCOMPARE(LocalSql::dump(), booked);
}

void SmartScreenPaymentTest::confirmedButNotBookableIsKeptToGiveBack_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("moved"); // what changed the bill while the service was asked
    QTest::newRow("prepayment, bill closed") << "prepayment"
                                             << "update billingRecord set type = 1 where id = 7";
    QTest::newRow("goods, order paid") << "goods"
                                       << "update orders set status = 1 where id = %1";
}

// The service confirms the screen's payment, but its bill or order moved while it was asked (a road
// beside the program's own, a file edited): the booking is refused, and the customer's money is on
// file all the same, as a paid transaction to give back with an error row saying so.
void SmartScreenPaymentTest::confirmedButNotBookableIsKeptToGiveBack()
{
    QFETCH(QString, operation);
    QFETCH(QString, moved);
    const bool goods = operation == QLatin1String("goods");
    const qint64 order = goods ? screenGoods("relay") : 31;
    QVERIFY(order > 0);
    m_service->addTransaction(QStringLiteral("7700123"), 88001, goods ? 100.3 : 20);
    m_service->holdTransactionAnswers(true);
    PoolTable page;
    QList<QJsonObject> later;
    connect(&page, &PoolTable::relayAnswered, this, [&later](const QJsonObject &reply) { later << reply; });
    const QJsonObject now = page.syncData(
        QJsonObject { { "method", goods ? "orders,payTheBills" : "billingRecord,payBalances" },
            { "body", screenPayment(operation, order) },
            { "extra",
                QJsonObject { { "room", g_strStadiumId }, { "server", int(RemoteCaller::kSmartScreen) },
                    { "id", "screen-1" } } } });
    QVERIFY2(now.contains("answerLater"), qPrintable(QJsonDocument(now).toJson()));
    QVERIFY(QTest::qWaitFor([&] { return m_service->count("/api/pay/transaction") == 1; }, 5000));
    QVERIFY(LocalSql::run(moved.contains("%1") ? moved.arg(order) : moved));
    m_service->holdTransactionAnswers(false);
    QVERIFY(QTest::qWaitFor([&] { return !later.isEmpty(); }, 10000));
    QCOMPARE(later.first().value("answerOf"), now.value("answerLater"));
    QCOMPARE(later.first().value("status").toInt(), 400);

    // Nothing booked; the transaction is kept as paid and to be given back, once.
    QCOMPARE(value("select count(*) from payRecord where pay_type = 5"), QStringLiteral("0"));
    QCOMPARE(LocalSql::rows("select order_id, id, pay_amt, status, source, orders_tb_id, resp_desc "
                            "from online_pay_order_record"),
        QStringList { QStringLiteral("7700123|88001|%1|8|1|%2|%3")
                          .arg(goods ? "100.3" : "20", QString::number(order), PayMgr::unbookedText()) });
    QVERIFY(
        value("select count(*) from error where value like '智慧屏支付未入账%顾客已付款，请全额退款'").toInt()
        == 1);
    QCOMPARE(value("select count(*) from paymentAsk"), QStringLiteral("0"));
    // The refund sees it: what the transaction can still give back is the whole payment.
    QCOMPARE(Money::fixed(PayMgr::refundableAmount(88001, goods ? 100.3 : 20)),
        goods ? QStringLiteral("100.30") : QStringLiteral("20.00"));
}

void SmartScreenPaymentTest::aPaymentLeftByAStoppedRunIsSettledAtStart_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("service"); // what the service knows of the screen's transaction
    QTest::addColumn<bool>("settled"); // the bill or order was settled otherwise meanwhile
    for (const char *operation : { "prepayment", "goods" }) {
        QTest::addRow("%s, paid", operation) << operation << "paid" << false;
        QTest::addRow("%s, paid, settled meanwhile", operation) << operation << "paid" << true;
        QTest::addRow("%s, not paid", operation) << operation << "not paid" << false;
        QTest::addRow("%s, no answer", operation) << operation << "no answer" << false;
    }
}

// A run stopped while the service confirmed a smart screen's payment: the next start asks the
// service about the transaction. Paid: booked once as the screen's road books it, or, when the
// bill or order no longer takes it, kept for the cashier to give back; not paid: let go; no
// answer: kept, the order refused to other roads, for the next re-check.
void SmartScreenPaymentTest::aPaymentLeftByAStoppedRunIsSettledAtStart()
{
    QFETCH(QString, operation);
    QFETCH(QString, service);
    QFETCH(bool, settled);
    const bool goods = operation == QLatin1String("goods");
    const qint64 order = goods ? screenGoods("websocket") : 31;
    QVERIFY(order > 0);
    const double amount = goods ? 100.3 : 20;
    // The row as the stopped run left it.
    QVERIFY(LocalSql::run(
        QStringLiteral("insert into paymentAsk (request_key, orders_tb_id, amount, time, road, request, "
                       "screen_order_id, transaction_id, client_id) values ('SCREENPAYleft', %1, %2, "
                       "'2026-12-14 19:29:00', '%3', '%4', '7700123', 88001, 'screen-1')")
            .arg(order)
            .arg(amount)
            .arg(goods ? "payTheBill" : "payBalance",
                QString::fromUtf8(
                    QJsonDocument(screenPayment(operation, order)).toJson(QJsonDocument::Compact)))));
    if (settled)
        QVERIFY(LocalSql::run(goods ? QString("update orders set status = 1 where id = %1").arg(order)
                                    : QStringLiteral("update billingRecord set is_pay = 1 where id = 7")));
    if (service == QLatin1String("paid"))
        m_service->addTransaction(QStringLiteral("7700123"), 88001, amount);

    // Started again, the smart screen's payment booked by its own road.
    pay().reset();
    QVERIFY(pay().loadOrRegisterPayAccount().isEmpty());
    PayMgr::completion().bookScreenPayment = Orders::bookLeftScreenPayment;
    if (service == QLatin1String("no answer"))
        m_service->stop();
    pay().InitPayMgr();
    QTRY_VERIFY_WITH_TIMEOUT(!pay().recheckingAskedRefunds(), 10000);

    const bool booked = service == QLatin1String("paid") && !settled;
    QCOMPARE(LocalSql::rows("select billing_record_id, pay_type, printf('%.2f', money) from payRecord"),
        booked ? QStringList { QStringLiteral("%1|5|%2").arg(
            goods ? QString::number(order) : "7", Money::fixed(amount)) }
               : QStringList());
    // Paid: its transaction on file, booked, or kept to give back when the bill took it no more.
    QCOMPARE(rows(), service == QLatin1String("paid") ? 1 : 0);
    QCOMPARE(value("select count(*) from online_pay_order_record where resp_desc = "
                   + SqlQuote::text(PayMgr::unbookedText())),
        QString::number(service == QLatin1String("paid") && settled ? 1 : 0));
    QCOMPARE(value("select count(*) from error where value like '智慧屏支付未入账%88001%顾客已付款，请全额退款'"),
        QString::number(service == QLatin1String("paid") && settled ? 1 : 0));
    const bool kept = service == QLatin1String("no answer");
    QCOMPARE(value("select count(*) from paymentAsk"), QString::number(kept ? 1 : 0));
    QCOMPARE(tables::paymentAsk::of(order, "test"),
        kept ? tables::paymentAsk::State::Lost : tables::paymentAsk::State::Free);

    // Started once more: nothing is booked twice.
    if (!kept) {
        const QString before = LocalSql::dump();
        pay().InitPayMgr();
        QTRY_VERIFY_WITH_TIMEOUT(!pay().recheckingAskedRefunds(), 10000);
        QCOMPARE(LocalSql::dump(), before);
    }
}

void SmartScreenPaymentTest::onlyTheServicesWordSettlesAPayment_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("answer"); // what the service does with the screen's transaction
    for (const char *operation : { "prepayment", "goods" })
        for (const char *answer : { "paid", "not paid", "under way", "answer lost",
                 "answered after the time-out", "network back while out", "restart" })
            QTest::addRow("%s, %s", operation, answer) << operation << answer;
}

// The smart screen pays through the page's relay; the service confirms its transaction paid,
// not paid, says it is still under way, never answers, answers once the program gave up, or holds
// its answer while the network comes back; or the program starts again. At every moment the
// customer's money is on file once (the asked row, or the transaction booked), the screen is told
// the outcome or that its payment is being checked, and only the service's word settles it: the
// row stays until a re-check after the ask's own time-out (or the screen's own retry) hears it.
void SmartScreenPaymentTest::onlyTheServicesWordSettlesAPayment()
{
    QFETCH(QString, operation);
    QFETCH(QString, answer);
    const bool goods = operation == QLatin1String("goods");
    const qint64 order = goods ? screenGoods("relay") : 31;
    QVERIFY(order > 0);
    const double amount = goods ? 100.3 : 20;
    // The program's time-out: short where it gives up on the held answer, long where the answer
    // held while the network comes back must still reach it.
    g_httpTimeoutMs = answer == QLatin1String("network back while out") ? 10000 : 2000;
    PayMgr::completion().bookScreenPayment = Orders::bookLeftScreenPayment;
    m_service->addTransaction(QStringLiteral("7700123"), 88001, amount);
    if (answer == QLatin1String("not paid"))
        m_service->setTransactionStatus(QStringLiteral("7700123"), 9);
    if (answer == QLatin1String("under way"))
        m_service->setTransactionStatus(QStringLiteral("7700123"), 1);
    const bool held = answer == QLatin1String("answered after the time-out")
        || answer == QLatin1String("network back while out") || answer == QLatin1String("restart");
    m_service->holdTransactionAnswers(held);
    if (answer == QLatin1String("answer lost"))
        m_service->stop();
    const QStringList mirrorBefore = LocalSql::rows("select * from sql");
    // The money on file: asked rows / transactions recorded / online pay lines booked.
    const auto onFile = [this] {
        return value("select count(*) from paymentAsk") + "/" + QString::number(rows()) + "/"
            + value("select count(*) from payRecord where pay_type = 5");
    };

    PoolTable page;
    QList<QJsonObject> later;
    connect(&page, &PoolTable::relayAnswered, this, [&later](const QJsonObject &reply) { later << reply; });
    const auto pays = [&] {
        const QJsonObject now = page.syncData(
            QJsonObject { { "method", goods ? "orders,payTheBills" : "billingRecord,payBalances" },
                { "body", screenPayment(operation, order) },
                { "extra",
                    QJsonObject { { "room", g_strStadiumId }, { "server", int(RemoteCaller::kSmartScreen) },
                        { "id", "screen-1" } } } });
        if (!now.contains("answerLater"))
            return now;
        const int before = later.size();
        if (!QTest::qWaitFor([&] { return later.size() > before; }, 15000))
            return QJsonObject();
        QJsonObject reply = later.last();
        if (reply.value("answerOf") != now.value("answerLater"))
            return QJsonObject { { "unpaired", reply } };
        reply.remove("answerOf");
        return reply;
    };
    const auto flap = [] {
        pay().onNetworkState(false);
        pay().onNetworkState(true);
    };

    if (answer == QLatin1String("network back while out")) {
        // The network comes back while the service holds its answer: the re-check leaves the ask
        // this run still has out alone.
        const QJsonObject now = page.syncData(
            QJsonObject { { "method", goods ? "orders,payTheBills" : "billingRecord,payBalances" },
                { "body", screenPayment(operation, order) },
                { "extra",
                    QJsonObject { { "room", g_strStadiumId }, { "server", int(RemoteCaller::kSmartScreen) },
                        { "id", "screen-1" } } } });
        QVERIFY(now.contains("answerLater"));
        QVERIFY(QTest::qWaitFor([&] { return m_service->count("/api/pay/transaction") == 1; }, 5000));
        QCOMPARE(onFile(), QStringLiteral("1/0/0"));
        flap();
        QTRY_VERIFY_WITH_TIMEOUT(!pay().recheckingAskedRefunds(), 10000);
        QCOMPARE(m_service->count("/api/pay/transaction"), 1);
        QCOMPARE(onFile(), QStringLiteral("1/0/0"));
        m_service->holdTransactionAnswers(false);
        QVERIFY(QTest::qWaitFor([&] { return !later.isEmpty(); }, 10000));
        QCOMPARE(later.first().value("answerOf"), now.value("answerLater"));
        QCOMPARE(later.first().value("status").toInt(), 200);
    } else {
        const QJsonObject reply = pays();
        if (answer == QLatin1String("paid")) {
            QCOMPARE(reply.value("status").toInt(), 200);
        } else if (answer == QLatin1String("not paid")) {
            QCOMPARE(reply.value("status").toInt(), 400);
            QCOMPARE(reply.value("message").toString(), QStringLiteral("支付失败，智慧屏支付记录与订单不符"));
            QCOMPARE(onFile(), QStringLiteral("0/0/0"));
            QCOMPARE(LocalSql::rows("select * from sql"), mirrorBefore);
            QCOMPARE(tables::paymentAsk::of(order, "test"), tables::paymentAsk::State::Free);
            return;
        } else {
            // Nothing settled: told it is being checked, kept as asked, nothing booked.
            QCOMPARE(reply.value("status").toInt(), 400);
            QCOMPARE(reply.value("message").toString(), PayMgr::smartScreenChecking());
            QCOMPARE(onFile(), QStringLiteral("1/0/0"));
            QCOMPARE(LocalSql::rows("select * from sql"), mirrorBefore);
            QVERIFY(tables::paymentAsk::of(order, "test") != tables::paymentAsk::State::Free);
            if (answer == QLatin1String("under way")) {
                // Sent again at once: refused at its door while its ask is out, nothing asked twice.
                QVERIFY(busyText(pays().value("message").toString()));
                QCOMPARE(m_service->count("/api/pay/transaction"), 1);
            }
            // The service's answer is paid now, and the ask's own time-out passes.
            m_service->setTransactionStatus(QStringLiteral("7700123"), 8);
            m_service->holdTransactionAnswers(false);
            if (answer == QLatin1String("answer lost"))
                QVERIFY(m_service->start(m_service->port()));
            QTRY_COMPARE_WITH_TIMEOUT(
                tables::paymentAsk::of(order, "test"), tables::paymentAsk::State::Lost, 10000);
            QCOMPARE(onFile(), QStringLiteral("1/0/0"));
            if (answer == QLatin1String("under way")) {
                // The screen's own retry asks again under the same row, and is booked.
                QCOMPARE(pays().value("status").toInt(), 200);
            } else if (answer == QLatin1String("restart")) {
                pay().reset();
                QVERIFY(pay().loadOrRegisterPayAccount().isEmpty());
                pay().InitPayMgr();
            } else {
                flap();
            }
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(onFile(), QStringLiteral("0/1/1"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!pay().recheckingAskedRefunds(), 10000);
    QCOMPARE(
        LocalSql::rows("select billing_record_id, printf('%.2f', money) from payRecord where pay_type = 5"),
        QStringList {
            QStringLiteral("%1|%2").arg(goods ? QString::number(order) : "7", Money::fixed(amount)) });
    QCOMPARE(value("select count(*) from error where value like '智慧屏支付未入账%'"), QStringLiteral("0"));
    QCOMPARE(tables::paymentAsk::of(order, "test"), tables::paymentAsk::State::Free);
    // Told again, re-checked again: nothing more is booked.
    const QString booked = LocalSql::dump();
    flap();
    QTRY_VERIFY_WITH_TIMEOUT(!pay().recheckingAskedRefunds(), 10000);
    QCOMPARE(LocalSql::dump(), booked);
}

QTEST_MAIN(SmartScreenPaymentTest)
#include "SmartScreenPaymentTest.moc"
