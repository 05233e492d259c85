#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/orders/ChainDeductions.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/user/User.h"
#include "db/tables/paymentAsk.h"
#include "pay/PayMgr.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/jobs/ChainMemberJob.h"
#include "services/remote/CustomerTables.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/AnsweredLater.h"
#include "support/HeldCloud.h"
#include "support/LocalSql.h"
#include "support/PageDoor.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QJsonDocument>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTimer>

#include <QtTest>
#include <atomic>

#include <chrono>
#include <httplib.h>
#include <memory>
#include <thread>

// An order paid through the cloud's WeChat payment (the dev cloud's payment paths on loopback):
// paid once the cloud says the payment is made, whether at once, on a later query or at the
// re-check the program runs at start-up, never twice however often it is told, and not at all
// when the payment failed, was revoked, or the order was settled otherwise meanwhile.
class CloudPaymentsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void paidWhenTheCloudSaysSo_data();
    void paidWhenTheCloudSaysSo();
    void notPaidWithoutTheMoney_data();
    void notPaidWithoutTheMoney();
    void settledOtherwiseMeanwhile();
    void answerNeverCame();
    void secondPaymentWhileOneWaits();
    void recheckRunsAgainMeanwhile();
    void restWaitsForAChainCard();
    void paymentUnderAnOrderNumber_data();
    void paymentUnderAnOrderNumber();
    void aTerminalsPaymentHoldsOnlyItself();
    void aCustomersConfirmedPaymentIsBookedOnce_data();
    void aCustomersConfirmedPaymentIsBookedOnce();
    void cashWaitsForTheCloudsAnswer_data();
    void cashWaitsForTheCloudsAnswer();
    void theCloudsWordSettlesAPayment_data();
    void theCloudsWordSettlesAPayment();
    void revokedOnlyByTheCloudsWord_data();
    void revokedOnlyByTheCloudsWord();
    void aCardSaleIsPaidOnce_data();
    void aCardSaleIsPaidOnce();
    void thePagesCloudCallsHoldNothing_data();
    void thePagesCloudCallsHoldNothing();

private:
    HttpStandIn m_http;
    std::unique_ptr<CloudService> m_cloud;
    std::unique_ptr<TestAppDir> m_dir;
};

static RegisterTestClass<CloudPaymentsTest> registered;

namespace {

// A cloud payment's call as the page makes it: answered once the cloud has.
QJsonObject cloudCall(
    QJsonObject (Orders::*op)(QJsonObject), void (Orders::*answered)(QJsonObject), const QJsonObject &value)
{
    Orders orders;
    return answeredNowOrLater(&orders, answered, [&] { return (orders.*op)(value); });
}

QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

// What the order and its payments show: order status / pay lines (type:money) / the kept payment.
QString paidState()
{
    return one("select status from orders where id = 1") + "; "
        + one("select pay_type || ':' || printf('%.2f', money) from payRecord where billing_record_id = 1") + "; "
        + one("select order_id || '/' || status || '/' || printf('%.2f', price) from cloudPayOrder");
}

// A cloud answering `path` only after `ms` milliseconds, taking the program's cloud address.
bool answerLate(HttpStandIn &slow, const char *path, int ms, const std::string &answer)
{
    slow.postForm(path, [ms, answer](const httplib::Request &, httplib::Response &res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        res.set_content(answer, "application/json");
    });
    if (!slow.start())
        return false;
    g_strCloudUrl = slow.baseUrl();
    return true;
}

const char *const kPaidLate = R"({"status":200,"msg":"ok","data":{"order_id":"WX99","status":8}})";

// The counter's cash for order 1 (20.00).
QJsonObject cash()
{
    return QJsonDocument::fromJson(R"({"id":1,"type":2,"pay":{"0":{"type":3,"money":20,"is_online_pay":0}}})")
        .object();
}

// The counter's cash taken by the order's own payment while a cloud payment of it is open: the
// gate at the doors refuses it; a road reached otherwise leaves the cloud's money to give back.
// Whether it was taken; `refusal` the text of a refusal.
bool cashTaken(QString *refusal)
{
    const QJsonObject reply = Orders().newOrderPay(cash());
    *refusal = reply.value("status").toInt() == 200 ? QString() : reply.value("message").toString();
    return refusal->isEmpty();
}

QJsonObject pay(const QString &code = QStringLiteral("134567890123456789\r"))
{
    const QJsonObject request { { "id", 1 }, { "type", 2 }, { "auth_code", code } };
    return pageCall("orders", "onlinePay", request,
        [&] { return cloudCall(&Orders::onlinePay, &Orders::onlinePayAnswered, request); });
}

} // namespace

void CloudPaymentsTest::initTestCase()
{
    // The payment paths keep their orders in memory: no database behind them.
    m_cloud = std::make_unique<CloudService>(CloudService::Database());
    m_cloud->install(m_http);
    QVERIFY(m_http.start());
    // The program's own wiring: the completion of payments and the cloud's re-check.
    StartUp::connectEngineHooks();
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void CloudPaymentsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    g_strCloudUrl = m_http.baseUrl();
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("店长");
    g_strOpenTime = QStringLiteral("08");
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 } };
    m_cloud->setWechatPayState(8);
    CustomerTables::clear();
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id,name,price,repertory,allow_mumber_card_pay) values (5,'可乐',10,20,1)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(3,5,1,20,20,4)",
    }));
    // Two colas at 10, parked as goods order 1.
    const QJsonObject parked = Commodity().buyRecord(QJsonDocument::fromJson(
        R"({"is_pay":0,"remark":"","data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":2,"unit_price":10}}})")
                                                         .object());
    QCOMPARE(parked.value("status").toInt(), 200);
    QCOMPARE(paidState(), QStringLiteral("0; ; "));
}

void CloudPaymentsTest::cleanupTestCase()
{
    m_http.stop();
    SystemClock::release();
}

// How the cloud tells that the payment is made: in the payment's own answer, in the answer to a
// query, or only to the re-check after a restart. Each notice after the first (queries, re-checks)
// pays nothing more.
void CloudPaymentsTest::paidWhenTheCloudSaysSo_data()
{
    QTest::addColumn<int>("stateAtPayment");
    QTest::addColumn<QString>("told");
    QTest::newRow("paid at once") << 8 << "";
    QTest::newRow("paid, learnt by a query") << 1 << "query";
    QTest::newRow("paid while nobody waited, learnt at start-up") << 1 << "start-up";
}

void CloudPaymentsTest::paidWhenTheCloudSaysSo()
{
    QFETCH(int, stateAtPayment);
    QFETCH(QString, told);
    m_cloud->setWechatPayState(stateAtPayment);
    const QJsonObject reply = pay();
    QCOMPARE(reply.value("status").toInt(), 200);
    const QString id = reply.value("order_id").toString();
    QCOMPARE(id, QStringLiteral("WX") + QString::number(id.mid(2).toInt()));
    // The cloud was asked for what the order owes, under the order's id, with the code as scanned.
    const QJsonObject asked = m_cloud->payOrder(id).value("data").toObject();
    QCOMPARE(asked.value("price").toString() + "/" + asked.value("payId").toString() + "/"
            + asked.value("auth_code").toString() + "/" + asked.value("payType").toString(),
        QStringLiteral("20.00/1/134567890123456789/wechat"));

    if (stateAtPayment != 8) {
        QCOMPARE(paidState(), QStringLiteral("0; ; %1/1/20.00").arg(id));
        m_cloud->setPayOrderState(id, 8);
        if (told == QLatin1String("query"))
            QCOMPARE(cloudCall(&Orders::getPayOrder, &Orders::getPayOrderAnswered,
                         QJsonObject { { "order_id", id } })
                         .value("status")
                         .toInt(),
                200);
        else
            PayMgr::completion().recheckCloudPayments();
    }
    const QString paid = QStringLiteral("1; 1:20.00; %1/8/20.00").arg(id);
    QCOMPARE(paidState(), paid);
    // Told again, and again after a restart: nothing more is paid.
    cloudCall(&Orders::getPayOrder, &Orders::getPayOrderAnswered, QJsonObject { { "order_id", id } });
    cloudCall(&Orders::getPayOrder, &Orders::getPayOrderAnswered, QJsonObject { { "order_id", id } });
    PayMgr::completion().recheckCloudPayments();
    QCOMPARE(paidState(), paid);
    QCOMPARE(one("select count(*) from error where value like '%云端微信支付%'"), QStringLiteral("0"));
    // A second payment of the paid order is not even asked for.
    QCOMPARE(pay().value("message").toString(), QStringLiteral("订单已支付成功"));
    QCOMPARE(paidState(), paid);
}

// A payment that failed, or was revoked before it was made, pays nothing, whatever is said later.
void CloudPaymentsTest::notPaidWithoutTheMoney_data()
{
    QTest::addColumn<int>("stateAtPayment");
    QTest::addColumn<bool>("revoke");
    QTest::newRow("failed") << 9 << false;
    QTest::newRow("revoked while waiting") << 1 << true;
}

void CloudPaymentsTest::notPaidWithoutTheMoney()
{
    QFETCH(int, stateAtPayment);
    QFETCH(bool, revoke);
    m_cloud->setWechatPayState(stateAtPayment);
    const QString id = pay().value("order_id").toString();
    if (revoke)
        QCOMPARE(cloudCall(&Orders::revokePayOrder, &Orders::revokePayOrderAnswered,
                     QJsonObject { { "order_id", id } })
                     .value("status")
                     .toInt(),
            200);
    const QString unpaid = QStringLiteral("0; ; %1/9/20.00").arg(id);
    QCOMPARE(paidState(), unpaid);
    m_cloud->setPayOrderState(id, 8);
    cloudCall(&Orders::getPayOrder, &Orders::getPayOrderAnswered, QJsonObject { { "order_id", id } });
    PayMgr::completion().recheckCloudPayments();
    QCOMPARE(paidState(), unpaid);
}

// The order paid in cash while the payment waited: the payment, made later, books nothing and
// leaves an error row for the cashier to give it back.
void CloudPaymentsTest::settledOtherwiseMeanwhile()
{
    m_cloud->setWechatPayState(1);
    const QString id = pay().value("order_id").toString();
    const QJsonObject cash = Orders().newOrderPay(QJsonDocument::fromJson(
        R"({"id":1,"pay":{"0":{"type":3,"money":20,"is_online_pay":0}}})").object());
    QCOMPARE(cash.value("status").toInt(), 200);
    m_cloud->setPayOrderState(id, 8);
    cloudCall(&Orders::getPayOrder, &Orders::getPayOrderAnswered, QJsonObject { { "order_id", id } });
    PayMgr::completion().recheckCloudPayments();
    QCOMPARE(paidState(), QStringLiteral("1; 3:20.00; %1/8/20.00").arg(id));
    QCOMPARE(one("select count(*) from error where value like '%云端微信支付未入账%请全额退款%'"), QStringLiteral("1"));
    // Told again and re-checked: the cash alone stays booked, and the cashier is told once.
    cloudCall(&Orders::getPayOrder, &Orders::getPayOrderAnswered, QJsonObject { { "order_id", id } });
    PayMgr::completion().recheckCloudPayments();
    QCOMPARE(paidState(), QStringLiteral("1; 3:20.00; %1/8/20.00").arg(id));
    QCOMPARE(one("select count(*) from error where value like '%云端微信支付未入账%请全额退款%'"),
        QStringLiteral("1"));
}

// The cloud's answer never comes (the link drops once the program gave up), or the program stops
// while waiting: the sender is told the payment is being checked, the cashier that the customer
// may have paid, once, and the order stays unpaid.
void CloudPaymentsTest::answerNeverCame()
{
    HeldCloud held;
    QVERIFY(held.start("/api/wechat/pay", std::string()));
    const int timeout = g_httpTimeoutMs;
    g_httpTimeoutMs = 300;
    // While the program waits, the payment is already on record, and the network coming back
    // meanwhile takes it for nothing lost.
    QString duringWait;
    QTimer::singleShot(100, [&] {
        duringWait = one("select status || '/' || printf('%.2f', price) from cloudPayOrder");
        PayMgr::completion().recheckCloudPayments();
    });
    const QJsonObject reply = pay();
    g_httpTimeoutMs = timeout;
    QCOMPARE(reply.value("status").toInt(), 408);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("网络请求超时，支付结果确认中，请稍后查询"));
    QCOMPARE(duringWait, QStringLiteral("0/20.00"));
    const QString told = "select count(*) from error where value like '%云端微信支付结果未知：订单1，金额20.00%'";
    QCOMPARE(one(told), QStringLiteral("1"));
    // The link drops: nothing more is known, nothing changes.
    held.letGo();
    QTRY_COMPARE_WITH_TIMEOUT(held.asked(), 1, 5000);
    QTest::qWait(200);
    g_strCloudUrl = m_http.baseUrl();
    PayMgr::completion().recheckCloudPayments();
    QCOMPARE(one(told), QStringLiteral("1"));
    QCOMPARE(paidState(), QStringLiteral("0; ; /2/20.00"));

    // A payment a stopped program was waiting for is told at the next start.
    QVERIFY(LocalSql::runAll({ "insert into cloudPayOrder (order_id,orders_tb_id,order_type,price,status) "
                               "values ('',1,2,20,0)" }));
    PayMgr::completion().recheckCloudPayments();
    QCOMPARE(one(told), QStringLiteral("2"));
    PayMgr::completion().recheckCloudPayments();
    QCOMPARE(one(told), QStringLiteral("2"));
}

// A second payment code scanned for the order (at another terminal, or again at this one) while
// the first payment waits for the customer would charge the customer twice: it is not asked for
// until the first is settled or revoked.
void CloudPaymentsTest::secondPaymentWhileOneWaits()
{
    m_cloud->setWechatPayState(1);
    const QString first = pay().value("order_id").toString();
    m_http.clearSeen();
    const QJsonObject second = pay();
    QCOMPARE(second.value("status").toInt(), 400);
    QVERIFY(busyText(second.value("message").toString()));
    QVERIFY(second.value("message").toString().contains(QStringLiteral("撤销云支付")));
    QCOMPARE(m_http.seen().size(), size_t(0));
    QCOMPARE(paidState(), QStringLiteral("0; ; %1/1/20.00").arg(first));

    // Revoked, the order may be paid by a new code.
    QCOMPARE(cloudCall(&Orders::revokePayOrder, &Orders::revokePayOrderAnswered,
                 QJsonObject { { "order_id", first } })
                 .value("status")
                 .toInt(),
        200);
    m_cloud->setWechatPayState(8);
    const QString third = pay().value("order_id").toString();
    QCOMPARE(paidState(), QStringLiteral("1; 1:20.00; %1/9/20.00,%2/8/20.00").arg(first, third));
}

// The network comes back while the start-up re-check still waits for the cloud: the payment a
// stopped program had not booked yet is booked once, and nothing tells the cashier to give
// its money back.
void CloudPaymentsTest::recheckRunsAgainMeanwhile()
{
    HttpStandIn slow;
    QVERIFY(answerLate(slow, "/api/wechat/getPayOrder", 400, R"({"status":200,"msg":"ok","data":{"order_id":"WX1","status":1}})"));
    // Left by a stopped program: a payment still waiting, and one paid but not booked.
    QVERIFY(LocalSql::runAll({ "insert into cloudPayOrder (order_id,orders_tb_id,order_type,price,pay_param,status) "
                               "values ('WX1',1,2,20,'',1),('WX2',1,2,20,"
                               "'{\"pay\":{\"0\":{\"type\":1,\"money\":20,\"is_online_pay\":0}}}',8)" }));
    QTimer::singleShot(100, [] { PayMgr::completion().recheckCloudPayments(); });
    PayMgr::completion().recheckCloudPayments();
    slow.stop();
    g_strCloudUrl = m_http.baseUrl();
    QCOMPARE(paidState(), QStringLiteral("1; 1:20.00; WX1/1/20.00,WX2/8/20.00"));
    QCOMPARE(one("select count(*) from error where value like '%云端微信支付%'"), QStringLiteral("0"));
}

// A card of another chain venue bound to the order pays 15 at its home venue, the customer's
// WeChat the other 5: the paid WeChat money waits for the home venue, and the cashier is told so,
// not that it was left unbooked (the cashier would give back money the order is about to take).
void CloudPaymentsTest::restWaitsForAChainCard()
{
    g_strIsChain = QStringLiteral("1");
    QVERIFY(LocalSql::runAll({
        "insert into userMemberCloud (id,stadium_id,user_id,type,status,balance) values (9,3,19,1,1,15)",
        "insert into userCloud (id,stadium_id,tel) values (19,3,'13900000009')",
        "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,origin_stadium) "
        "values (9,19,1,1,2,3)",
    }));
    ChainDeductions::setTimeoutMs(500);
    const QString id = pay().value("order_id").toString();
    g_strIsChain = QStringLiteral("0");
    QCOMPARE(paidState(), QStringLiteral("0; ; %1/8/5.00").arg(id));
    QCOMPARE(one("select type || ',' || status from multipleShopMemberDeduct where order_id = 1"), QString("2,0"));
    QCOMPARE(one("select value from error"),
        QStringLiteral("云端微信支付待入账：订单1，支付单%1，金额5.00，正在扣除连锁店会员余额，扣款成功后入账").arg(id));
    // This cloud does not answer for chain members: the order stays unpaid.
    QTRY_VERIFY_WITH_TIMEOUT(one("select status from multipleShopMemberDeduct") != QLatin1String("0"), 15000);
    ChainDeductions::setTimeoutMs(ChainMemberJob::kTimeoutMs);
    QCOMPARE(one("select status from orders where id = 1"), QStringLiteral("0"));
}

// A payment of an amount under an order number made here: the cloud's state decides the answer.
void CloudPaymentsTest::paymentUnderAnOrderNumber_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("paid") << 8 << "134567890123456789" << 200 << "支付成功";
    QTest::newRow("being paid") << 1 << "134567890123456789" << 300 << "正在支付";
    QTest::newRow("failed") << 9 << "134567890123456789" << 400 << "支付失败";
    QTest::newRow("refused by the cloud") << 8 << "" << 400 << "支付失败";
}

void CloudPaymentsTest::paymentUnderAnOrderNumber()
{
    QFETCH(int, state);
    QFETCH(QString, code);
    m_cloud->setWechatPayState(state);
    const QJsonObject reply = cloudCall(&Orders::newOnlinePay, &Orders::newOnlinePayAnswered,
        QJsonObject { { "type", 2 }, { "amount", 12.5 }, { "auth_code", code } });
    QTEST(reply.value("status").toInt(), "status");
    QTEST(reply.value("message").toString(), "message");
    const QString orderNo = reply.value("order_no").toString();
    QVERIFY(orderNo.startsWith(QStringLiteral("ORDER_20261214150000000VX_7_")));
    if (!code.isEmpty())
        QCOMPARE(m_cloud->payOrder(orderNo).value("data").toObject().value("amount").toString(),
            QStringLiteral("12.50"));
}

// The staff app pays a goods order through the cloud, relayed by the page: the page is answered
// at once with a number, a customer's command is served while the cloud takes its time, and the
// payment's own reply follows under that number, the order paid once.
void CloudPaymentsTest::aTerminalsPaymentHoldsOnlyItself()
{
    RemoteCaller::openSession(
        RemoteCaller::relayedClientId("a1"), RemoteCaller::Account { 6, 3, 5, true, {} });
    const auto closeSessions = qScopeGuard([] { RemoteCaller::closeAllSessions(); });
    HttpStandIn slow;
    QVERIFY(answerLate(
        slow, "/api/wechat/pay", 800, R"({"status":200,"msg":"ok","data":{"order_id":"WX77","status":8}})"));
    PoolTable page;
    QList<QJsonObject> later;
    connect(&page, &PoolTable::relayAnswered, this, [&later](const QJsonObject &reply) { later << reply; });
    const auto relayed = [&page](const QString &method, const QJsonObject &body, int kind,
                             const QString &client) {
        return page.syncData(QJsonObject { { "method", method }, { "body", body },
            { "extra", QJsonObject { { "room", g_strStadiumId }, { "server", kind }, { "id", client } } } });
    };
    QElapsedTimer clock;
    clock.start();
    const QJsonObject asked = relayed("orders,onlinePays",
        QJsonObject { { "id", 1 }, { "type", 2 }, { "auth_code", "134567890123456789" } }, 3, "a1");
    QVERIFY2(asked.contains("answerLater"), qPrintable(QJsonDocument(asked).toJson()));
    const QJsonObject other = relayed("poolTable,selectPoolTableCloud", QJsonObject(), 2, "m2");
    QCOMPARE(other.value("signal").toString(), QStringLiteral("selectPoolTableCloud"));
    QVERIFY(clock.elapsed() < 600);
    QVERIFY(later.isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(later.size(), 1, 10000);
    QCOMPARE(later.first().value("answerOf"), asked.value("answerLater"));
    QCOMPARE(later.first().value("status").toInt(), 200);
    QCOMPARE(later.first().value("order_id").toString(), QStringLiteral("WX77"));
    slow.stop();
    g_strCloudUrl = m_http.baseUrl();
    QCOMPARE(paidState(), QStringLiteral("1; 1:20.00; WX77/8/20.00"));
}

// The mini-program pays a goods order with the customer's WeChat through the cloud: the money the
// cloud confirms (in the payment's answer or in the customer's own query) is booked once; money
// the customer claims that nobody confirmed books nothing.
void CloudPaymentsTest::aCustomersConfirmedPaymentIsBookedOnce_data()
{
    QTest::addColumn<int>("stateAtPayment");
    QTest::addColumn<int>("stateAtQuery"); // 0: not asked
    QTest::addColumn<bool>("booked");
    QTest::newRow("confirmed in the payment's answer") << 8 << 8 << true;
    QTest::newRow("confirmed by the customer's query") << 1 << 8 << true;
    QTest::newRow("not confirmed") << 1 << 1 << false;
    QTest::newRow("failed") << 9 << 0 << false;
}

void CloudPaymentsTest::aCustomersConfirmedPaymentIsBookedOnce()
{
    QFETCH(int, stateAtPayment);
    QFETCH(int, stateAtQuery);
    QFETCH(bool, booked);
    m_cloud->setWechatPayState(stateAtPayment);
    PoolTable page;
    QList<QJsonObject> later;
    connect(&page, &PoolTable::relayAnswered, this, [&later](const QJsonObject &reply) { later << reply; });
    const auto fromMiniProgram = [&page, &later](const QString &method, const QJsonObject &body) {
        const QJsonObject now = page.syncData(QJsonObject { { "method", method }, { "body", body },
            { "extra", QJsonObject { { "room", g_strStadiumId }, { "server", 2 }, { "id", "m1" } } } });
        if (!now.contains("answerLater"))
            return now;
        if (!QTest::qWaitFor(
                [&] {
                    return !later.isEmpty() && later.last().value("answerOf") == now.value("answerLater");
                },
                10000))
            return QJsonObject();
        return later.last();
    };

    // The lines the cloud's payment books, claimed in the customer's own request: nobody
    // confirmed that money. Refused at the door, and by the booking itself when it gets there.
    const QJsonObject lines
        = QJsonDocument::fromJson(R"({"id":1,"pay":{"0":{"type":1,"money":20,"is_online_pay":0}}})").object();
    QCOMPARE(fromMiniProgram("orders,payTheBills", lines).value("status").toInt(), 400);
    {
        const RemoteCaller::Serving customer(RemoteCaller::kMiniProgram, QStringLiteral("m1"));
        const QJsonObject claim = Orders().payTheBill(lines);
        QCOMPARE(claim.value("status").toInt(), 400);
        QCOMPARE(claim.value("message").toString(), QStringLiteral("您无此操作权限"));
    }
    QCOMPARE(paidState(), QStringLiteral("0; ; "));

    // The goods order (of no table) is the one the mini-program made; another customer's
    // terminal may not pay it: refused before the cloud is asked.
    CustomerTables::noteAnswered(RemoteCaller::kMiniProgram, RemoteCaller::relayedClientId("m1"),
        QStringLiteral("commodity"), QStringLiteral("buyRecords"), QJsonObject { { "billing_record_id", 0 } },
        QJsonObject { { "status", 200 }, { "order_id", 1 } });
    m_http.clearSeen();
    for (const auto &stranger : { std::make_pair(2, "m2"), std::make_pair(4, "screen-9") }) {
        const QJsonObject refused = page.syncData(QJsonObject { { "method", "orders,onlinePays" },
            { "body", QJsonObject { { "id", 1 }, { "type", 2 }, { "auth_code", "134567890123456789" } } },
            { "extra",
                QJsonObject { { "room", g_strStadiumId }, { "server", stranger.first },
                    { "id", stranger.second } } } });
        QCOMPARE(refused.value("status").toInt(), 400);
        QCOMPARE(refused.value("message").toString(), QStringLiteral("您无此操作权限"));
    }
    QCOMPARE(m_http.seen().size(), size_t(0));
    QCOMPARE(paidState(), QStringLiteral("0; ; "));

    const QJsonObject paid = fromMiniProgram("orders,onlinePays",
        QJsonObject { { "id", 1 }, { "type", 2 }, { "auth_code", "134567890123456789" } });
    QCOMPARE(paid.value("status").toInt(), 200);
    const QString id = paid.value("order_id").toString();
    QVERIFY(!id.isEmpty());
    if (stateAtQuery != 0) {
        m_cloud->setPayOrderState(id, stateAtQuery);
        QCOMPARE(fromMiniProgram("orders,getPayOrders", QJsonObject { { "order_id", id } })
                     .value("status")
                     .toInt(),
            200);
    }
    const QString state = booked ? QStringLiteral("1; 1:20.00; %1/8/20.00").arg(id)
                                 : QStringLiteral("0; ; %1/%2/20.00").arg(id).arg(stateAtQuery == 1 ? 1 : 9);
    QCOMPARE(paidState(), state);
    // Told again: nothing more is booked, and nothing is left for the cashier to give back.
    fromMiniProgram("orders,getPayOrders", QJsonObject { { "order_id", id } });
    PayMgr::completion().recheckCloudPayments();
    QCOMPARE(paidState(), state);
    QCOMPARE(one("select count(*) from error where value like '%云端微信支付%'"), QStringLiteral("0"));
}

// The cashier's page and the staff app pay the order in cash while the cloud is asked for its
// WeChat payment: refused meanwhile. The cloud's answer (paid) comes within the wait, or after the
// program gave up and told the sender the payment is being checked: then it is taken in when it
// comes, and the order holds the cloud's payment once, or the cash with the cloud's money kept to
// give back and a row telling the cashier so; never both without that row.
void CloudPaymentsTest::cashWaitsForTheCloudsAnswer_data()
{
    QTest::addColumn<bool>("inTime"); // the cloud's answer (paid) comes within the wait, or after it
    QTest::newRow("the cloud answers paid") << true;
    QTest::newRow("the answer comes too late") << false;
}

void CloudPaymentsTest::cashWaitsForTheCloudsAnswer()
{
    QFETCH(bool, inTime);
    HeldCloud held;
    QVERIFY(held.start("/api/wechat/pay", kPaidLate));
    const int timeout = g_httpTimeoutMs;
    if (!inTime)
        g_httpTimeoutMs = 300;
    QStringList during;
    QTimer::singleShot(100, [&] {
        // The page's payment of an order, and the payment the staff app's payTheBills reaches.
        during << pageCall("orders", "newOrderPay", cash(), [] { return Orders().newOrderPay(cash()); })
                      .value("message")
                      .toString()
                      .left(tables::paymentAsk::busyText().size());
        during << pageCall("orders", "payTheBill", cash(), [] { return Orders().payTheBill(cash()); })
                      .value("message")
                      .toString()
                      .left(tables::paymentAsk::busyText().size());
        if (inTime)
            held.letGo();
    });
    const QJsonObject reply = pay();
    g_httpTimeoutMs = timeout;
    QCOMPARE(during, QStringList({ tables::paymentAsk::busyText(), tables::paymentAsk::busyText() }));
    if (inTime) {
        QCOMPARE(reply.value("status").toInt(), 200);
        QCOMPARE(Orders().newOrderPay(cash()).value("message").toString(), QStringLiteral("订单已支付成功"));
        QCOMPARE(paidState(), QStringLiteral("1; 1:20.00; WX99/8/20.00"));
    } else {
        // Told the result is being checked; the cashier, that the customer may have paid.
        QCOMPARE(reply.value("status").toInt(), 408);
        QCOMPARE(paidState(), QStringLiteral("0; ; /2/20.00"));
        QString refusal;
        const bool taken = cashTaken(&refusal);
        if (!taken)
            QVERIFY(busyText(refusal));
        // The cloud's answer, paid, comes at last.
        held.letGo();
        QTRY_COMPARE_WITH_TIMEOUT(one("select status from cloudPayOrder"), QStringLiteral("8"), 5000);
        QCOMPARE(paidState(),
            taken ? QStringLiteral("1; 3:20.00; WX99/8/20.00") : QStringLiteral("1; 1:20.00; WX99/8/20.00"));
        QCOMPARE(one("select count(*) from error where value like '%云端微信支付未入账%请全额退款%'"),
            taken ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(Orders().newOrderPay(cash()).value("status").toInt(), 400);
    }
    g_strCloudUrl = m_http.baseUrl();
}

// A payment asked of the cloud: answered paid or not paid, its answer lost, answered after the
// program gave up, the network back while its answer is awaited, or the program started again
// while the customer confirms it; the counter's cash taken where it is still open. At every moment
// the customer's money is on file once (the kept payment, its error row, the order's pay lines),
// the sender is told the result or that it is being checked, and what the cloud confirms is booked
// once, or kept beside the cash with a row telling the cashier to give it back.
void CloudPaymentsTest::theCloudsWordSettlesAPayment_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("cash"); // the counter takes cash while the payment is open (or after it failed)
    QTest::newRow("answered paid") << "answered paid" << false;
    QTest::newRow("answered not paid, then cash") << "answered not paid" << true;
    QTest::newRow("answer lost") << "answer lost" << false;
    QTest::newRow("answer lost, cash meanwhile") << "answer lost" << true;
    QTest::newRow("answered after the time-out") << "answered after the time-out" << false;
    QTest::newRow("network back while out") << "network back while out" << false;
    QTest::newRow("restart while the customer confirms") << "restart" << false;
    QTest::newRow("restart while the customer confirms, cash meanwhile") << "restart" << true;
}

void CloudPaymentsTest::theCloudsWordSettlesAPayment()
{
    QFETCH(QString, answer);
    QFETCH(bool, cash);
    const int timeout = g_httpTimeoutMs;
    const auto restore = qScopeGuard([this, timeout] {
        g_httpTimeoutMs = timeout;
        g_strCloudUrl = m_http.baseUrl();
    });
    const QString toldUnknown
        = "select count(*) from error where value like '%云端微信支付结果未知：订单1，金额20.00%'";
    const QString toldGiveBack
        = "select count(*) from error where value like '%云端微信支付未入账%请全额退款%'";
    bool taken = false;
    const auto takeCash = [&taken] {
        QString refusal;
        taken = cashTaken(&refusal);
        return taken || busyText(refusal);
    };
    HeldCloud held;
    QString id; // the cloud's payment, once it named it
    bool paid = false; // the cloud took the customer's money
    if (answer == QLatin1String("answered paid") || answer == QLatin1String("answered not paid")) {
        paid = answer == QLatin1String("answered paid");
        m_cloud->setWechatPayState(paid ? 8 : 9);
        const QJsonObject reply = pay();
        QCOMPARE(reply.value("status").toInt(), 200);
        id = reply.value("order_id").toString();
        if (cash)
            QVERIFY(takeCash() && taken);
    } else if (answer == QLatin1String("answer lost")
        || answer == QLatin1String("answered after the time-out")) {
        QVERIFY(held.start(
            "/api/wechat/pay", answer == QLatin1String("answer lost") ? std::string() : kPaidLate));
        g_httpTimeoutMs = 300;
        const QJsonObject reply = pay();
        QCOMPARE(reply.value("status").toInt(), 408);
        QVERIFY(reply.value("message").toString().contains(QStringLiteral("支付结果确认中")));
        QCOMPARE(paidState(), QStringLiteral("0; ; /2/20.00"));
        QCOMPARE(one(toldUnknown), QStringLiteral("1"));
        // The network comes back while the answer is late: nothing is settled by it.
        PayMgr::completion().recheckCloudPayments();
        QCOMPARE(paidState(), QStringLiteral("0; ; /2/20.00"));
        if (cash)
            QVERIFY(takeCash());
        held.letGo();
        if (answer == QLatin1String("answer lost")) {
            QTRY_COMPARE_WITH_TIMEOUT(held.asked(), 1, 5000);
            QTest::qWait(200);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(one("select status from cloudPayOrder"), QStringLiteral("8"), 5000);
            id = QStringLiteral("WX99");
            paid = true;
        }
        QCOMPARE(one(toldUnknown), QStringLiteral("1"));
    } else if (answer == QLatin1String("network back while out")) {
        QVERIFY(held.start("/api/wechat/pay", kPaidLate));
        QString during;
        QTimer::singleShot(100, [&] {
            PayMgr::completion().recheckCloudPayments();
            during = paidState();
            held.letGo();
        });
        const QJsonObject reply = pay();
        QCOMPARE(during, QStringLiteral("0; ; /0/20.00"));
        QCOMPARE(reply.value("status").toInt(), 200);
        QCOMPARE(one(toldUnknown), QStringLiteral("0"));
        id = QStringLiteral("WX99");
        paid = true;
    } else {
        m_cloud->setWechatPayState(1);
        const QJsonObject reply = pay();
        QCOMPARE(reply.value("status").toInt(), 200);
        id = reply.value("order_id").toString();
        QCOMPARE(paidState(), QStringLiteral("0; ; %1/1/20.00").arg(id));
        if (cash)
            QVERIFY(takeCash());
        // The customer confirms while the program is stopped; the start's re-check asks the cloud.
        m_cloud->setPayOrderState(id, 8);
        paid = true;
        PayMgr::completion().recheckCloudPayments();
    }

    const QString kept
        = id.isEmpty() ? QStringLiteral("/2/20.00") : QStringLiteral("%1/%2/20.00").arg(id).arg(paid ? 8 : 9);
    const QString state = taken ? QStringLiteral("1; 3:20.00; ") + kept
                                : (paid ? QStringLiteral("1; 1:20.00; ") : QStringLiteral("0; ; ")) + kept;
    QCOMPARE(paidState(), state);
    QCOMPARE(one(toldGiveBack), paid && taken ? QStringLiteral("1") : QStringLiteral("0"));
    // Told again and re-checked again: nothing more.
    g_strCloudUrl = m_http.baseUrl();
    if (!id.isEmpty() && id != QLatin1String("WX99"))
        cloudCall(&Orders::getPayOrder, &Orders::getPayOrderAnswered, QJsonObject { { "order_id", id } });
    PayMgr::completion().recheckCloudPayments();
    QCOMPARE(paidState(), state);
    QCOMPARE(one(toldGiveBack), paid && taken ? QStringLiteral("1") : QStringLiteral("0"));
}

// The cashier's way out of a payment waiting for the customer: revoking it at the cloud. Only the
// cloud's word settles it: unanswered, or refused because the customer paid meanwhile, the payment
// stays awaited (a second one refused) and the money is booked once the cloud says paid; confirmed,
// the counter takes the money.
void CloudPaymentsTest::revokedOnlyByTheCloudsWord_data()
{
    QTest::addColumn<QString>("cloud");
    QTest::newRow("unanswered") << "unanswered";
    QTest::newRow("refused, paid meanwhile") << "paid meanwhile";
    QTest::newRow("confirmed") << "confirmed";
}

void CloudPaymentsTest::revokedOnlyByTheCloudsWord()
{
    QFETCH(QString, cloud);
    m_cloud->setWechatPayState(1);
    const QString id = pay().value("order_id").toString();
    const QString waiting = QStringLiteral("0; ; %1/1/20.00").arg(id);
    QJsonObject revoked;
    if (cloud == QLatin1String("unanswered")) {
        HeldCloud held;
        QVERIFY(held.start("/api/wechat/revokePayOrder", std::string()));
        held.letGo();
        revoked = cloudCall(
            &Orders::revokePayOrder, &Orders::revokePayOrderAnswered, QJsonObject { { "order_id", id } });
        g_strCloudUrl = m_http.baseUrl();
    } else {
        if (cloud == QLatin1String("paid meanwhile"))
            m_cloud->setPayOrderState(id, 8);
        revoked = cloudCall(
            &Orders::revokePayOrder, &Orders::revokePayOrderAnswered, QJsonObject { { "order_id", id } });
    }
    if (cloud == QLatin1String("confirmed")) {
        QCOMPARE(revoked.value("status").toInt(), 200);
        QCOMPARE(paidState(), QStringLiteral("0; ; %1/9/20.00").arg(id));
        QCOMPARE(Orders().newOrderPay(cash()).value("status").toInt(), 200);
        QCOMPARE(paidState(), QStringLiteral("1; 3:20.00; %1/9/20.00").arg(id));
        return;
    }
    QVERIFY(revoked.value("status").toInt() != 200);
    QCOMPARE(paidState(), waiting);
    QVERIFY(busyText(pay().value("message").toString()));
    // The inquiry asked again settles it.
    m_cloud->setPayOrderState(id, 8);
    QCOMPARE(cloudCall(&Orders::getPayOrder, &Orders::getPayOrderAnswered, QJsonObject { { "order_id", id } })
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(paidState(), QStringLiteral("1; 1:20.00; %1/8/20.00").arg(id));
}

// A member card's sale paid through the cloud while the customer confirms it: the cloud's paid
// sells the card once; the counter's cash taken for the sale meanwhile (where a road takes it)
// sells it, and the cloud's money is kept to give back with a row that says so: never twice
// booked, never dropped.
void CloudPaymentsTest::aCardSaleIsPaidOnce_data()
{
    QTest::addColumn<bool>("cash");
    QTest::newRow("paid by the cloud") << false;
    QTest::newRow("cash taken meanwhile") << true;
}

void CloudPaymentsTest::aCardSaleIsPaidOnce()
{
    QFETCH(bool, cash);
    const QStringList rights = g_listOperatorPermissions;
    const auto restore = qScopeGuard([rights] { g_listOperatorPermissions = rights; });
    g_listOperatorPermissions = QStringList { QStringLiteral("vip") };
    QVERIFY(LocalSql::runAll({ "insert into user (id,name,tel,status) values (8,'王五','13800000000',1)",
        "insert into userMemberLevel (id,name) values (2,'金卡')",
        "insert into memberCard (id,name,type,price,\"key\",value,hour,start,\"end\",level_id) values "
        "(1,'储值100',1,100,100,20,0,0,0,2)" }));
    const QJsonObject pending = User().memberPending(QJsonObject { { "user_id", 8 }, { "card_id", 1 },
        { "level_id", 2 }, { "remark", "" }, { "divedePerson", "" }, { "key", 100 }, { "value", 20 } });
    QCOMPARE(pending.value("status").toInt(), 200);
    const qint64 order = pending.value("order_id").toVariant().toLongLong();
    m_cloud->setWechatPayState(1);
    const QJsonObject asked = cloudCall(&Orders::onlinePay, &Orders::onlinePayAnswered,
        QJsonObject { { "id", order }, { "type", 3 }, { "auth_code", "134567890123456789" } });
    QCOMPARE(asked.value("status").toInt(), 200);
    const QString id = asked.value("order_id").toString();
    QCOMPARE(
        one("select printf('%.2f', price) || '/' || status from cloudPayOrder"), QStringLiteral("100.00/1"));
    bool taken = false;
    if (cash) {
        const QJsonObject paid = User().memberPay(QJsonObject { { "id", order },
            { "data",
                QJsonObject {
                    { "0", QJsonObject { { "money", 100 }, { "type", 3 }, { "is_online_pay", 0 } } } } },
            { "erase_price", 0 }, { "is_free", 0 } });
        taken = paid.value("status").toInt() == 200;
        if (!taken)
            QVERIFY(busyText(paid.value("message").toString()));
    }
    // The customer confirms; the cloud's word comes to the re-check.
    m_cloud->setPayOrderState(id, 8);
    PayMgr::completion().recheckCloudPayments();
    const auto sold = [order] {
        return one(QStringLiteral("select status from orders where id = %1").arg(order)) + "; "
            + one("select status || '/' || printf('%.2f', balance) from userMember") + "; "
            + one("select pay_type || ':' || printf('%.2f', money) from payRecord") + "; "
            + one("select order_id || '/' || status from cloudPayOrder") + "; "
            + one("select count(*) from error where value like '%云端微信支付未入账%请全额退款%'");
    };
    const QString expected
        = QStringLiteral("1; 1/120.00; %1:100.00; %2/8; %3").arg(taken ? 3 : 1).arg(id).arg(taken ? 1 : 0);
    QCOMPARE(sold(), expected);
    // Told again: nothing more.
    cloudCall(&Orders::getPayOrder, &Orders::getPayOrderAnswered, QJsonObject { { "order_id", id } });
    PayMgr::completion().recheckCloudPayments();
    QCOMPARE(sold(), expected);
}

// The page's cloud calls answer once the cloud has, and the cashier's thread is free meanwhile:
// the call comes back with its number at once, a page call made while the cloud holds its
// answer is served, and the reply then comes under that number.
void CloudPaymentsTest::thePagesCloudCallsHoldNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::newRow("payment") << "onlinePay"
                             << "/api/wechat/pay"
                             << R"({"status":200,"msg":"ok","data":{"order_id":"WX7","status":1}})" << 200;
    QTest::newRow("query") << "getPayOrder"
                           << "/api/wechat/getPayOrder"
                           << R"({"status":200,"msg":"ok","data":{"order_id":"WX7","status":1}})" << 200;
    QTest::newRow("revocation") << "revokePayOrder"
                                << "/api/wechat/revokePayOrder"
                                << R"({"status":400,"msg":"paid"})" << 400;
    QTest::newRow("payment under an order number") << "newOnlinePay"
                                                   << "/api/order/pay/reverse_scan"
                                                   << R"({"status":200,"data":{"data":{"status":8}}})" << 200;
}

void CloudPaymentsTest::thePagesCloudCallsHoldNothing()
{
    QFETCH(QString, operation);
    QFETCH(QString, path);
    QFETCH(QString, answer);
    QFETCH(int, status);
    HeldCloud held;
    QVERIFY(held.start(path.toUtf8().constData(), answer.toStdString()));
    const QJsonObject value = operation == QLatin1String("onlinePay")
        ? QJsonObject { { "id", 1 }, { "type", 2 }, { "auth_code", "134567890123456789" } }
        : operation == QLatin1String("newOnlinePay")
        ? QJsonObject { { "type", 2 }, { "amount", 12.5 }, { "auth_code", "134567890123456789" } }
        : QJsonObject { { "order_id", "WX7" } };
    Orders orders;
    // Served while the cloud holds its answer, then the cloud lets it go.
    QString servedMeanwhile;
    QTimer::singleShot(0, [&] {
        servedMeanwhile
            = Orders().calculateOrderPrice(QJsonObject { { "id", 1 } }).value("message").toString();
        held.letGo();
    });
    const QMetaMethod call = orders.metaObject()->method(orders.metaObject()->indexOfMethod(
        (operation + QStringLiteral("(QJsonObject)")).toUtf8().constData()));
    const QMetaMethod signal = orders.metaObject()->method(orders.metaObject()->indexOfSignal(
        (operation + QStringLiteral("Answered(QJsonObject)")).toUtf8().constData()));
    QVERIFY(call.isValid() && signal.isValid());
    QSignalSpy later(&orders, signal);
    QJsonObject now;
    QVERIFY(call.invoke(
        &orders, Qt::DirectConnection, Q_RETURN_ARG(QJsonObject, now), Q_ARG(QJsonObject, value)));
    QVERIFY2(now.contains("answerLater") && now.size() == 1, qPrintable(QJsonDocument(now).toJson()));
    QVERIFY(servedMeanwhile.isEmpty());
    QVERIFY(later.wait(10000));
    QCOMPARE(servedMeanwhile, QStringLiteral("查询成功"));
    QCOMPARE(held.asked(), 1);
    const QJsonObject reply = later.at(0).at(0).value<QJsonObject>();
    QCOMPARE(reply.value("answerOf"), now.value("answerLater"));
    QCOMPARE(reply.value("status").toInt(), status);
}

#include "CloudPaymentsTest.moc"
