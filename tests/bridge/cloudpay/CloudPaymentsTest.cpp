#include "app/StartUp.h"
#include "app/state/globals.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/orders/Orders.h"
#include "pay/PayMgr.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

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
    void paymentUnderAnOrderNumber_data();
    void paymentUnderAnOrderNumber();

private:
    HttpStandIn m_http;
    std::unique_ptr<CloudService> m_cloud;
    std::unique_ptr<TestAppDir> m_dir;
};

static RegisterTestClass<CloudPaymentsTest> registered;

namespace {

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

QJsonObject pay(const QString &code = QStringLiteral("134567890123456789\r"))
{
    return Orders().onlinePay(QJsonObject { { "id", 1 }, { "type", 2 }, { "auth_code", code } });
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
            QCOMPARE(Orders().getPayOrder(QJsonObject { { "order_id", id } }).value("status").toInt(), 200);
        else
            PayMgr::completion().recheckCloudPayments();
    }
    const QString paid = QStringLiteral("1; 1:20.00; %1/8/20.00").arg(id);
    QCOMPARE(paidState(), paid);
    // Told again, and again after a restart: nothing more is paid.
    Orders().getPayOrder(QJsonObject { { "order_id", id } });
    Orders().getPayOrder(QJsonObject { { "order_id", id } });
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
        QCOMPARE(Orders().revokePayOrder(QJsonObject { { "order_id", id } }).value("status").toInt(), 200);
    const QString unpaid = QStringLiteral("0; ; %1/9/20.00").arg(id);
    QCOMPARE(paidState(), unpaid);
    m_cloud->setPayOrderState(id, 8);
    Orders().getPayOrder(QJsonObject { { "order_id", id } });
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
    Orders().getPayOrder(QJsonObject { { "order_id", id } });
    PayMgr::completion().recheckCloudPayments();
    QCOMPARE(paidState(), QStringLiteral("1; 3:20.00; %1/8/20.00").arg(id));
    QCOMPARE(one("select count(*) from error where value like '%云端微信支付未入账%请全额退款%'"), QStringLiteral("1"));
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
    const QJsonObject reply
        = Orders().newOnlinePay(QJsonObject { { "type", 2 }, { "amount", 12.5 }, { "auth_code", code } });
    QTEST(reply.value("status").toInt(), "status");
    QTEST(reply.value("message").toString(), "message");
    const QString orderNo = reply.value("order_no").toString();
    QVERIFY(orderNo.startsWith(QStringLiteral("ORDER_20261214150000000VX_7_")));
    if (!code.isEmpty())
        QCOMPARE(m_cloud->payOrder(orderNo).value("data").toObject().value("amount").toString(),
            QStringLiteral("12.50"));
}

#include "CloudPaymentsTest.moc"
