#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/orders/ChainDeductions.h"
#include "bridge/orders/Orders.h"
#include "db/Write.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/jobs/ChainMemberJob.h"
#include "support/AnsweredLater.h"
#include "support/LocalSql.h"
#include "support/PageRefunds.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// Paying an unpaid order of any kind through the one order payment, and a goods order paid by
// a card of another chain venue: the home venue is asked once through the cloud stand-in, the
// order is paid only once the deduction is confirmed, and nothing is paid on a refusal.
class OrderPayTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void dispatch_data();
    void dispatch();
    void closedOrderPaidDirectly_data();
    void closedOrderPaidDirectly();
    void chainStoreRun();
    void cloudRefusal_data();
    void cloudRefusal();
    void cardsShortOfTheAmount();
    void chainVenuesOwnCardPaysAtOnce();
    void forgedDeductionFlag();
    void orderChangedWhileDeducting();
    void parkedBillWithAChainCard_data();
    void parkedBillWithAChainCard();
    void parkedAssistantsWithAChainCard_data();
    void parkedAssistantsWithAChainCard();
    void returnToADiscountCard_data();
    void returnToADiscountCard();
    void noLocalWriteOffItsThread();
    void paymentByCodeThroughTheCloud_data();
    void paymentByCodeThroughTheCloud();
    void orderPaidByWechatCode();
    void payQueryKeepsTheCloudsKeys();

private:
    QJsonObject waitForOutcome(QSignalSpy &spy);

    std::unique_ptr<TestAppDir> m_dir;
    HttpStandIn m_cloud;
    std::mutex m_mutex;
    std::string m_answer;
    std::atomic<bool> m_release { true };
    std::atomic<int> m_asked { 0 };
    std::string m_lastBody;
    std::string m_payAnswer; // the cloud's answer on its payment paths
    std::string m_payBody;
    std::string m_payPath;
};

static RegisterTestClass<OrderPayTest> registered;

namespace {

// A cloud payment's call as the page makes it: answered once the cloud has.
QJsonObject cloudCall(
    QJsonObject (Orders::*op)(QJsonObject), void (Orders::*answered)(QJsonObject), const QJsonObject &value)
{
    Orders orders;
    return answeredNowOrLater(&orders, answered, [&] { return (orders.*op)(value); });
}

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

// Two colas at 10, parked as goods order 1.
void parkGoods(int colas = 2)
{
    const QJsonObject parked = Commodity().buyRecord(json(QString(
        R"({"is_pay":0,"remark":"","data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":%1,"unit_price":10}}})")
                                                              .arg(colas)));
    QCOMPARE(parked.value("status").toInt(), 200);
}

// Card 9 of venue 3 (balance 50 in this venue's copy) bound to order 1; this venue is one of
// the chain.
void bindChainCard()
{
    g_strIsChain = QStringLiteral("1");
    QVERIFY(LocalSql::runAll({
        "insert into userMemberCloud (id,stadium_id,user_id,type,status,balance) values (9,3,19,1,1,50)",
        "insert into userCloud (id,stadium_id,tel) values (19,3,'13900000009')",
        "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,origin_stadium) "
        "values (9,19,1,1,2,3)",
    }));
}

} // namespace

void OrderPayTest::initTestCase()
{
    m_cloud.post("/api/single/setVenueUpSql", [this](const httplib::Request &req, httplib::Response &res) {
        ++m_asked;
        for (int i = 0; i < 1000 && !m_release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastBody = req.body;
        res.set_content(m_answer, "application/json");
    });
    for (const char *path :
        { "/api/wechat/pay", "/api/wechat/getPayOrder", "/api/wechat/revokePayOrder", "/api/order/pay/reverse_scan" })
        m_cloud.post(path, [this](const httplib::Request &req, httplib::Response &res) {
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_payBody = req.body;
                m_payPath = req.path;
                answer = m_payAnswer;
            }
            if (answer == "slow") {
                std::this_thread::sleep_for(std::chrono::milliseconds(800));
                answer = "{}";
            }
            res.set_content(answer, "application/json");
        });
    QVERIFY(m_cloud.start());
}

void OrderPayTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    g_strCloudUrl = m_cloud.baseUrl();
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("店长");
    g_strOpenTime = QStringLiteral("08");
    g_strIsChain = QStringLiteral("0");
    g_nSuperAssistantDeduction = 0;
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 } };
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id,name,price,repertory,allow_mumber_card_pay) values (5,'可乐',10,20,1)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(3,5,1,20,20,4)",
    }));
    m_release = true;
    m_asked = 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = R"({"status":200,"msg":"扣款成功"})";
}

void OrderPayTest::cleanupTestCase()
{
    m_release = true;
    SystemClock::release();
    m_cloud.stop();
}

QJsonObject OrderPayTest::waitForOutcome(QSignalSpy &spy)
{
    [&] { QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 15000); }();
    return spy.isEmpty() ? QJsonObject() : spy.at(0).at(0).value<QJsonObject>();
}

void OrderPayTest::dispatch_data()
{
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("orderStatus"); // of order 1 afterwards

    const QString cash = R"("pay":{"0":{"type":3,"money":20,"is_online_pay":0}})";
    QTest::newRow("goods, paid") << QStringList() << R"({"id":1,)" + cash + "}" << "支付成功" << "1";
    QTest::newRow("goods, already paid") << QStringList { "update orders set status = 1" }
                                         << R"({"id":1,)" + cash + "}" << "订单已支付成功" << "1";
    // A cancelled, reversed (but a table's) or merged order is not paid again: its money would
    // come in for nothing, and a reversal could give it back.
    QTest::newRow("goods, cancelled") << QStringList { "update orders set status = 4" }
                                      << R"({"id":1,)" + cash + "}" << "当前订单状态不可支付" << "4";
    QTest::newRow("goods, reversed") << QStringList { "update orders set status = 5" }
                                     << R"({"id":1,)" + cash + "}" << "当前订单状态不可支付" << "5";
    QTest::newRow("table order, merged into another")
        << QStringList { "update orders set type = 1, status = 7",
               "insert into billingRecord (id,type,order_id) values (8,5,1)" }
        << R"({"id":1,)" + cash + "}" << "当前订单状态不可支付" << "7";
    // A reversed table order's bill waits to be paid again; its goods and services are its own.
    QTest::newRow("table order, reversed, its bill waiting")
        << QStringList { "update orders set type = 1, status = 5",
               "insert into billingRecord (id,type,order_id) values (8,5,1)" }
        << R"({"id":1,)" + cash + "}" << "结账成功" << "1";
    QTest::newRow("table order, ended, its session's order still open")
        << QStringList { "update orders set type = 1, status = 6",
               "insert into billingRecord (id,type,order_id) values (8,7,1)" }
        << R"({"id":1,)" + cash + "}" << "结账成功" << "1";
    QTest::newRow("two lines of one pay type")
        << QStringList() << R"({"id":1,"pay":{"0":{"type":3,"money":10},"1":{"type":3,"money":10}}})"
        << "支付失败，请重试" << "0";
    QTest::newRow("no such order") << QStringList() << R"({"id":99,)" + cash + "}" << "支付失败，未查询到订单"
                                   << "0";
    QTest::newRow("points order") << QStringList { "update orders set type = 7" } << R"({"id":1,)" + cash + "}"
                                  << "支付失败，订单错误" << "0";
    QTest::newRow("table order without its bill")
        << QStringList { "update orders set type = 1" } << R"({"id":1,)" + cash + "}" << "支付失败，未查询到台费记录信息"
        << "0";
    // The kinds paid elsewhere answer with their own payment's refusal of a bare order.
    QTest::newRow("table order, its parked bill")
        << QStringList { "update orders set type = 1", "insert into billingRecord (id,type,order_id) values (8,5,1)" }
        << R"({"id":1,)" + cash + "}" << "结账成功" << "1";
    QTest::newRow("card sale") << QStringList { "update orders set type = 3" } << R"({"id":1,)" + cash + "}"
                               << "数据异常，未获取到支付信息请刷新重试" << "0";
    QTest::newRow("card renewal") << QStringList { "update orders set type = 4" } << R"({"id":1,)" + cash + "}"
                                  << "数据异常，未获取到支付信息请刷新重试" << "0";
    QTest::newRow("card refund") << QStringList { "update orders set type = 5" } << R"({"id":1,)" + cash + "}"
                                 << "未查询到退款信息" << "0";
    QTest::newRow("assistant order") << QStringList { "update orders set type = 6" } << R"({"id":1,)" + cash + "}"
                                     << "（事假挂单结账）数据异常，请刷新重试" << "0";
}

void OrderPayTest::dispatch()
{
    QFETCH(QStringList, seed);
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(QString, orderStatus);
    parkGoods();
    QVERIFY(LocalSql::runAll(seed));
    const QJsonObject reply = Orders().newOrderPay(json(request));
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), orderStatus == QStringLiteral("1") && !seed.contains("update orders set status = 1") ? 200 : 400);
    QCOMPARE(one("select status from orders where id = 1"), orderStatus);
}

void OrderPayTest::closedOrderPaidDirectly_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::newRow("cancelled") << 4 << 2 << "当前订单状态不可支付";
    QTest::newRow("reversed") << 5 << 2 << "当前订单状态不可支付";
    QTest::newRow("merged") << 7 << 2 << "当前订单状态不可支付";
    // A reversed table order is paid again where its parked bill is settled: this road would book
    // its lines and leave the bill unpaid. The reply says where.
    QTest::newRow("a table order reversed") << 5 << 1 << "台费订单已反结账，请在挂单中结账";
}

// The direct payment checks the order as the order payment does: a reversed order taken money
// for again would be marked paid against nothing owed.
void OrderPayTest::closedOrderPaidDirectly()
{
    QFETCH(int, status);
    QFETCH(int, type);
    QFETCH(QString, message);
    parkGoods();
    QVERIFY(LocalSql::runAll({ QString("update orders set status = %1, type = %2").arg(status).arg(type),
        "insert into billingRecord (id,type,order_id) values (8,5,1)" }));
    const QString queued = one("select count(*) from sql");
    const QJsonObject reply = Orders().payTheBill(
        json(QString(R"({"id":1,"type":%1,"pay":{"0":{"type":3,"money":20,"is_online_pay":0}}})").arg(type)));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(one("select status from orders where id = 1"), QString::number(status));
    QCOMPARE(one("select count(*) from payRecord"), QString("0"));
    QCOMPARE(one("select count(*) from userBuyRecord where is_pay = 1"), QString("0"));
    QCOMPARE(one("select count(*) from sql"), queued);
}

void OrderPayTest::chainStoreRun()
{
    parkGoods();
    bindChainCard();
    m_release = false;
    Orders page;
    QSignalSpy outcome(&page, &Orders::closeLoading);

    // First submission: the home venue is asked, the wait recorded, nothing paid.
    const QJsonObject first = page.newOrderPay(json(R"({"id":1,"message":"连锁卡"})"));
    QCOMPARE(first.value("status").toInt(), 301);
    QCOMPARE(first.value("message").toString(), QStringLiteral("正在扣除连锁店会员余额"));
    const QJsonObject entry = first.value("data").toObject().value("0").toObject();
    QCOMPARE(entry.value("sql").toString(),
        QStringLiteral("update mirt_sync_userMember set balance = balance - 20.00 where id = 9 and "
                       "stadium_id = 3 and balance >= 20.00"));
    QCOMPARE(entry.value("subBalance").toDouble(), 20.0);
    QCOMPARE(entry.value("total").toDouble(), 50.0);
    QCOMPARE(first.value("data").toObject().value("tel").toString(), QStringLiteral("13900000009"));
    QCOMPARE(first.value("oldValue").toObject().value("remark").toString(), QStringLiteral("连锁卡"));
    QCOMPARE(one("select type || ',' || status from multipleShopMemberDeduct where order_id = 1"), QString("2,0"));
    QCOMPARE(one("select status from orders where id = 1"), QString("0"));
    QTRY_COMPARE(m_asked.load(), 1);

    // While the cloud works: the page's poll waits, a second submission is refused, also one
    // claiming the deduction is made.
    QCOMPARE(page.multipleShopMemberDeductInfo(json(R"({"order_id":1})")).value("status").toInt(), 301);
    QCOMPARE(page.newOrderPay(json(R"({"id":1})")).value("message").toString(),
        QStringLiteral("正在扣除连锁店会员余额，请勿重复提交"));
    QCOMPARE(page.newOrderPay(json(R"({"id":1,"cloudMemberAlreadySubBalance":1})")).value("status").toInt(), 400);
    QCOMPARE(one("select count(*) from multipleShopMemberDeduct"), QString("1"));

    // The cloud answers: the row says deducted, the shell gets the request back marked.
    m_release = true;
    const QJsonObject notice = waitForOutcome(outcome);
    QCOMPARE(notice.value("status").toInt(), 200);
    QCOMPARE(notice.value("message").toString(), QStringLiteral("卡扣成功"));
    const QJsonObject again = notice.value("oldValue").toObject();
    QCOMPARE(again.value("cloudMemberAlreadySubBalance").toInt(), 1);
    QCOMPARE(one("select status from multipleShopMemberDeduct where order_id = 1"), QString("1"));
    const QJsonObject poll = page.multipleShopMemberDeductInfo(json(R"({"order_id":1})"));
    QCOMPARE(poll.value("message").toString(), QStringLiteral("卡扣成功"));

    // The shell submits it again: paid once, with the card's share, and the cloud not asked again.
    const QJsonObject paid = page.newOrderPay(again);
    QCOMPARE(paid.value("message").toString(), QStringLiteral("支付成功"));
    QCOMPARE(one("select status || ',' || remark from orders where id = 1"), QString("1,连锁卡"));
    QCOMPARE(page.newOrderPay(again).value("message").toString(), QStringLiteral("订单已支付成功"));
    QCOMPARE(m_asked.load(), 1);
    QCOMPARE(one("select count(*) from payRecord"), QString("0"));
    // The home venue took the 20 through the cloud: this venue's copy of the card comes down by
    // it, and nothing is queued that would make the home venue take it a second time.
    QCOMPARE(one("select balance from userMemberCloud where id = 9"), QString("30"));
    QCOMPARE(one("select count(*) from sqlCloud"), QString("0"));

    // Returned here, the goods would come back as cash while the home venue's card got nothing
    // back: the return is refused, as the reversal is.
    const QString before = LocalSql::dump();
    const QJsonObject back = pageSalesReturn(json(
        R"({"order_id":1,"commodity_id":5,"attribute":"","specification":"","pay":{"0":{"money":20,"type":3}}})"));
    QCOMPARE(back.value("message").toString(), QStringLiteral("跨店消费不允许退货"));
    QCOMPARE(LocalSql::dump(), before);
}

void OrderPayTest::cloudRefusal_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("message");
    QTest::newRow("balance too low") << R"({"status":402,"msg":"余额不足"})" << ChainMemberJob::kTimeoutMs
                                     << "2" << "余额不足";
    QTest::newRow("no reply object") << "not json" << ChainMemberJob::kTimeoutMs << "4"
                                     << "连锁店会员扣款失败，请检查网络";
    QTest::newRow("time-out") << "slow" << 200 << "3" << "连锁店会员扣款失败，网络请求超时，请检查网络";
}

void OrderPayTest::cloudRefusal()
{
    QFETCH(QString, answer);
    QFETCH(int, timeoutMs);
    QFETCH(QString, row);
    QFETCH(QString, message);
    parkGoods();
    bindChainCard();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = answer.toStdString();
    }
    m_release = answer != QStringLiteral("slow");
    ChainDeductions::setTimeoutMs(timeoutMs);
    Orders page;
    QSignalSpy outcome(&page, &Orders::closeLoading);
    QCOMPARE(page.newOrderPay(json(R"({"id":1})")).value("status").toInt(), 301);
    QTRY_COMPARE_WITH_TIMEOUT(one("select status from multipleShopMemberDeduct where order_id = 1"), row, 15000);
    m_release = true;
    ChainDeductions::setTimeoutMs(ChainMemberJob::kTimeoutMs);

    const QJsonObject poll = page.multipleShopMemberDeductInfo(json(R"({"order_id":1})"));
    QCOMPARE(poll.value("status").toInt(), 400);
    QCOMPARE(poll.value("message").toString(), message);
    QCOMPARE(outcome.count(), 0);
    QCOMPARE(one("select status from orders where id = 1"), QString("0"));
    // The failed deduction is no licence to pay: the flag is refused, a new submission asks again.
    QCOMPARE(page.newOrderPay(json(R"({"id":1,"cloudMemberAlreadySubBalance":1})")).value("message").toString(),
        QStringLiteral("连锁店会员扣款失败"));
    QCOMPARE(one("select status from orders where id = 1"), QString("0"));
}

void OrderPayTest::cardsShortOfTheAmount()
{
    // Three colas, the card of another venue holds only 25 here: nothing is asked of the cloud.
    parkGoods(3);
    bindChainCard();
    QVERIFY(LocalSql::run("update userMemberCloud set balance = 25"));
    const QJsonObject reply = Orders().newOrderPay(json(R"({"id":1})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("余额不足，请重新绑定"));
    QCOMPARE(one("select count(*) from multipleShopMemberDeduct"), QString("0"));
    QTest::qWait(100);
    QCOMPARE(m_asked.load(), 0);
}

void OrderPayTest::chainVenuesOwnCardPaysAtOnce()
{
    // A venue of a chain, its own card: nothing to ask the cloud, the card pays here.
    parkGoods();
    g_strIsChain = QStringLiteral("1");
    QVERIFY(LocalSql::runAll({
        "insert into userMember (id,user_id,type,balance,integral,status) values (4,14,1,50,0,1)",
        "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,origin_stadium) "
        "values (4,14,1,1,2,0)",
    }));
    const QJsonObject reply = Orders().newOrderPay(json(R"({"id":1})"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("支付成功"));
    QCOMPARE(one("select balance from userMember where id = 4"), QString("30"));
    QCOMPARE(one("select count(*) from multipleShopMemberDeduct"), QString("0"));
    QTest::qWait(100);
    QCOMPARE(m_asked.load(), 0);
}

void OrderPayTest::forgedDeductionFlag()
{
    // A request claiming a deduction that was never made pays nothing; nor does one made for
    // another order.
    parkGoods();
    bindChainCard();
    QVERIFY(LocalSql::run("insert into multipleShopMemberDeduct (order_id,type,status) values (2,2,1)"));
    const QJsonObject reply = Orders().newOrderPay(json(R"({"id":1,"cloudMemberAlreadySubBalance":1})"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("连锁店会员扣款失败"));
    QCOMPARE(one("select status from orders where id = 1"), QString("0"));
    QCOMPARE(one("select count(*) from memberCardUseRecord"), QString("0"));
}

void OrderPayTest::orderChangedWhileDeducting()
{
    // The home venue took 20 for two colas; meanwhile a third was put on the order. The card
    // cannot pay 30 here with 20 taken there: the payment is refused, nothing booked.
    parkGoods();
    bindChainCard();
    Orders page;
    QSignalSpy outcome(&page, &Orders::closeLoading);
    QCOMPARE(page.newOrderPay(json(R"({"id":1})")).value("status").toInt(), 301);
    const QJsonObject again = waitForOutcome(outcome).value("oldValue").toObject();
    QVERIFY(LocalSql::run("update userBuyRecord set number = 3 where order_id = 1"));
    const QJsonObject reply = page.newOrderPay(again);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(one("select status from orders where id = 1"), QString("0"));
    QCOMPARE(one("select balance from userMemberCloud where id = 9"), QString("50"));
    QCOMPARE(one("select count(*) from memberCardUseRecordCloud"), QString("0"));
    // Back to what the home venue took: paid with it.
    QVERIFY(LocalSql::run("update userBuyRecord set number = 2 where order_id = 1"));
    QCOMPARE(page.newOrderPay(again).value("message").toString(), QStringLiteral("支付成功"));
    QCOMPARE(one("select balance from userMemberCloud where id = 9"), QString("30"));
    QCOMPARE(m_asked.load(), 1);
}

// A parked table bill of an hour at 60.00 played on card 9 of venue 3 (100.00): paid through its
// order, the home venue is asked for 60.00 first; the bill is then settled once with the card's
// share. Played half an hour longer meanwhile (an edit of its end), the card would pay 90.00 here
// with 60.00 taken there: refused, nothing booked.
void OrderPayTest::parkedBillWithAChainCard_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("after"); // order status / bill type / this venue's copy of the card
    QTest::newRow("as asked") << false << "结账成功" << "1/1/40";
    QTest::newRow("changed meanwhile") << true << "订单金额已变动，与连锁店会员已扣金额不一致，请联系管理员处理"
                                       << "0/5/100";
}

void OrderPayTest::parkedBillWithAChainCard()
{
    QFETCH(bool, changed);
    QVERIFY(LocalSql::runAll({
        "insert into chargeSetting (id,name,mode_id,starting_time,exceed_type,member_card_deduct,"
        "member_card_discount,serve) values (1,'标准计费',1,0,1,1,1,0)",
        "insert into chargeRule (id,set_id,start_time,end_time,price,section_time) values (1,1,0,0,60,0)",
        "insert into chargeSetting_copy1 (setting_id,id,name,mode_id,starting_time,exceed_type,member_card_deduct,"
        "member_card_discount,serve) values (11,1,'标准计费',1,0,1,1,1,0)",
        "insert into chargeRule_copy1 (setting_ids,id,set_id,setting_id,start_time,end_time,price,section_time) "
        "values (1,1,1,11,0,0,60,0)",
        "insert into poolTableType (id,name,default_set,else_choose_set,type,weight) values (1,'中式八球',1,'1',1,1)",
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,weight,discount) values (1,1,1,1,0,1,1)",
        "insert into orders (id,type,status) values (1,1,0)",
        "insert into billingRecord (id,type,number,poolNumber,order_id,charge_id,setting_id,start,\"end\",timer,"
        "site_use_fee,original_price,origin_billing_price,price) values (8,5,1,1,1,1,11,'2026-12-14 10:00:00',"
        "'2026-12-14 11:00:00','2026-12-14 10:00:00',60,60,60,60)",
        "insert into userMemberCloud (id,stadium_id,user_id,type,name,status,balance,give_balance) "
        "values (9,3,19,1,'连锁卡',1,100,0)",
        "insert into userCloud (id,stadium_id,tel) values (19,3,'13900000009')",
        "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,origin_stadium) "
        "values (9,19,1,1,1,3)",
    }));
    Orders page;
    QSignalSpy outcome(&page, &Orders::closeLoading);
    const QJsonObject first = page.newOrderPay(json(R"({"id":1})"));
    QCOMPARE(first.value("status").toInt(), 301);
    QCOMPARE(first.value("data").toObject().value("0").toObject().value("subBalance").toDouble(), 60.0);
    const QJsonObject again = waitForOutcome(outcome).value("oldValue").toObject();
    QCOMPARE(m_asked.load(), 1);
    if (changed)
        QVERIFY(LocalSql::run("update billingRecord set \"end\" = '2026-12-14 11:30:00', site_use_fee = 90, "
                              "original_price = 90, origin_billing_price = 90, price = 90 where id = 8"));
    const QJsonObject reply = page.newOrderPay(again);
    QTEST(reply.value("message").toString(), "message");
    QTEST(one("select status from orders where id = 1") + "/" + one("select type from billingRecord where id = 8") + "/"
            + one("select balance from userMemberCloud where id = 9"),
        "after");
    QCOMPARE(m_asked.load(), 1);
    QCOMPARE(one("select count(*) from sqlCloud"), QString("0"));
}

// A parked bill of assistants booked alone, 60.00 on card 9 of venue 3 (100.00): paid through
// its order, the home venue is asked for 60.00 first, then the bill is paid once with the card's
// share. The bill's own payment pays nothing from the card before that, nor after it when the
// bill changed meanwhile.
void OrderPayTest::parkedAssistantsWithAChainCard_data()
{
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("after"); // order status / this venue's copy of the card / card-use rows
    QTest::newRow("as asked") << false << "支付成功"
                              << "1/40/1";
    QTest::newRow("changed meanwhile")
        << true << "订单金额已变动，与连锁店会员已扣金额不一致，请联系管理员处理"
        << "0/100/0";
}

void OrderPayTest::parkedAssistantsWithAChainCard()
{
    QFETCH(bool, changed);
    g_nSuperAssistantDeduction = 1;
    g_strIsChain = QStringLiteral("1");
    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status,pending,order_price) values (1,6,0,1,60)",
        "insert into assistantRecord (id,order_id,type,number,status,single_assistant_price,"
        "stadium_assistant_price,assistant_pirce,stadium_price,assistant_money,assistant_origin_money,"
        "origin_billing_price) values (4,1,0,1,2,50,10,50,10,60,60,60)",
        "insert into userMemberCloud (id,stadium_id,user_id,type,name,status,balance,give_balance) "
        "values (9,3,19,1,'连锁卡',1,100,0)",
        "insert into userCloud (id,stadium_id,tel) values (19,3,'13900000009')",
        "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,origin_stadium) "
        "values (9,19,1,1,6,3)",
    }));
    const QJsonObject direct { { "id", 1 }, { "pay", QJsonObject() } };
    const QString untouched = LocalSql::dump();
    SystemClock::advance(3000);
    QCOMPARE(BillingRecord().assistantPendingPay(direct).value("message").toString(),
        QStringLiteral("连锁店会员卡需先在订单中结账，由会员所属门店扣款"));
    QCOMPARE(LocalSql::dump(), untouched);

    Orders page;
    QSignalSpy outcome(&page, &Orders::closeLoading);
    const QJsonObject first = page.newOrderPay(json(R"({"id":1})"));
    QCOMPARE(first.value("status").toInt(), 301);
    const QJsonObject entry = first.value("data").toObject().value("0").toObject();
    QCOMPARE(entry.value("subBalance").toDouble(), 60.0);
    QCOMPARE(entry.value("stadium_id").toInt(), 3);
    QCOMPARE(one("select status from orders where id = 1"), QString("0"));
    const QJsonObject again = waitForOutcome(outcome).value("oldValue").toObject();
    QCOMPARE(m_asked.load(), 1);
    if (changed)
        QVERIFY(
            LocalSql::run("update assistantRecord set assistant_money = 90, assistant_origin_money = 90"));
    SystemClock::advance(3000);
    const QJsonObject reply = page.newOrderPay(again);
    QTEST(reply.value("message").toString(), "message");
    // Nor does the bill's own payment, confirmed or not, pay another amount than was taken.
    SystemClock::advance(3000);
    const QJsonObject second = BillingRecord().assistantPendingPay(direct);
    QCOMPARE(second.value("status").toInt(), 400);
    QCOMPARE(second.value("message").toString(),
        changed ? CheckoutMgr::chainDeductionChangedText() : QStringLiteral("订单已支付成功"));
    QTEST(one("select status from orders where id = 1") + "/"
            + one("select balance from userMemberCloud where id = 9") + "/"
            + one("select count(*) from memberCardUseRecordCloud"),
        "after");
    QCOMPARE(m_asked.load(), 1);
    QCOMPARE(one("select count(*) from sqlCloud"), QString("0"));
}

void OrderPayTest::returnToADiscountCard_data()
{
    QTest::addColumn<QString>("colas"); // number at unit price
    QTest::addColumn<QString>("chips");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("paid"); // what the card paid
    QTest::addColumn<QString>("afterColas"); // its balance after the colas came back
    QTest::newRow("round figures") << "2,10" << "3,5" << "0.8" << "28" << "88";
    // At 85% a cola comes to 2.83 and a bag of chips to 0.94: the card pays the lines as written
    // (8.49 and 6.58), each of which it gets back, and it could pay at all.
    QTest::newRow("odd figures") << "3,3.33" << "7,1.11" << "0.85" << "15.07" << "93.42";
}

void OrderPayTest::returnToADiscountCard()
{
    QFETCH(QString, colas);
    QFETCH(QString, chips);
    QFETCH(QString, rate);
    QFETCH(QString, paid);
    QFETCH(QString, afterColas);
    // Colas and chips paid by a card of a level with a discount on goods. Each commodity
    // returned gives back what it cost the customer, to the cent, and the two together exactly
    // what the card paid.
    QVERIFY(LocalSql::runAll({
        "update commodity set price = " + colas.section(',', 1) + " where id = 5",
        "insert into commodity (id,name,price,repertory,allow_mumber_card_pay) values (6,'薯片'," + chips.section(',', 1)
            + ",20,1)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(4,6,1,20,20,1)",
        "insert into userMemberLevel (id,comm_status,comm_discount,zero_comm_status,zero_comm_discount) values "
        "(2,1," + rate + ",1," + rate + ")",
        "insert into userMember (id,user_id,type,level_id,balance,integral,status) values (4,14,1,2,100,0,1)",
    }));
    QCOMPARE(Commodity()
                 .buyRecord(json(QString(R"({"is_pay":0,"remark":"","data":{)"
                                         R"("0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":%1,"unit_price":%2},)"
                                         R"("1":{"area_id":1,"commodity_id":6,"commodity_name":"薯片","number":%3,"unit_price":%4}}})")
                                     .arg(colas.section(',', 0, 0), colas.section(',', 1), chips.section(',', 0, 0),
                                         chips.section(',', 1))))
                 .value("status")
                 .toInt(),
        200);
    QVERIFY(LocalSql::run("insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,"
                          "origin_stadium) values (4,14,1,1,2,0)"));
    QCOMPARE(Orders().newOrderPay(json(R"({"id":1})")).value("message").toString(), QStringLiteral("支付成功"));
    QCOMPARE(one("select 100 - balance from userMember where id = 4").toDouble(), paid.toDouble());

    Orders orders;
    QCOMPARE(pageSalesReturn(json(R"({"order_id":1,"commodity_id":5})")).value("message").toString(),
        QStringLiteral("商品退款成功"));
    QCOMPARE(one("select balance from userMember where id = 4").toDouble(), afterColas.toDouble());
    QCOMPARE(pageSalesReturn(json(R"({"order_id":1,"commodity_id":6})")).value("message").toString(),
        QStringLiteral("商品退款成功"));
    QCOMPARE(one("select balance from userMember where id = 4"), QString("100"));
    QCOMPARE(one("select status from orders where id = 1"), QString("4"));
    QCOMPARE(one("select pay_price from orders where id = 1").toDouble(), 0.0);
}

void OrderPayTest::noLocalWriteOffItsThread()
{
    // The local connection is the GUI thread's: a write from another thread is refused.
    bool ran = true;
    std::thread other([&ran] {
        ran = Write::run(Write::Statement(QStringLiteral("insert into multipleShopMemberDeduct (order_id) values (5)")),
            Mirror::None, "OrderPayTest", __LINE__);
    });
    other.join();
    QVERIFY(!ran);
    QCOMPARE(one("select count(*) from multipleShopMemberDeduct"), QString("0"));
    QVERIFY(Write::run(Write::Statement(QStringLiteral("insert into multipleShopMemberDeduct (order_id) values (5)")),
        Mirror::None, "OrderPayTest", __LINE__));
}

void OrderPayTest::paymentByCodeThroughTheCloud_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("asked");
    QTest::newRow("paid") << R"({"status":200,"data":{"data":{"status":8}}})" << "12.5" << 200 << "支付成功" << true;
    QTest::newRow("being paid") << R"({"status":200,"data":{"data":{"status":1}}})" << "12.5" << 300 << "正在支付"
                                << true;
    QTest::newRow("a state not known yet") << R"({"status":200,"data":{"data":{"status":4}}})" << "12.5" << 300
                                           << "正在支付" << true;
    QTest::newRow("failed") << R"({"status":200,"data":{"data":{"status":9}}})" << "12.5" << 400 << "支付失败" << true;
    QTest::newRow("refused") << R"({"status":500,"msg":"x"})" << "12.5" << 400 << "支付失败" << true;
    QTest::newRow("no JSON") << "<html>" << "12.5" << 400 << "网络请求返回错误，请重试或联系客服" << true;
    QTest::newRow("slow") << "slow" << "12.5" << 408 << "网络请求超时，请检查网络" << true;
    QTest::newRow("large amount, two decimals") << R"({"status":200,"data":{"data":{"status":8}}})" << "1234567"
                                                << 200 << "支付成功" << true;
    QTest::newRow("three decimals") << "" << "12.555" << 400 << "支付金额有误" << false;
    QTest::newRow("nothing") << "" << "0" << 400 << "支付金额有误" << false;
}

void OrderPayTest::paymentByCodeThroughTheCloud()
{
    QFETCH(QString, answer);
    QFETCH(QString, amount);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, asked);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_payAnswer = answer.toStdString();
        m_payBody.clear();
    }
    if (answer == QStringLiteral("slow"))
        g_httpTimeoutMs = 300;
    const QJsonObject reply = cloudCall(&Orders::newOnlinePay, &Orders::newOnlinePayAnswered,
        json(QString(R"({"type":2,"amount":%1,"auth_code":"134567\r"})").arg(amount)));
    g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    std::string body;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        body = m_payBody;
    }
    QCOMPARE(!body.empty(), asked);
    if (!asked || status == 408 || answer == QStringLiteral("<html>"))
        return;
    // The payment's own number comes back to look it up by; the amount goes with two decimals.
    const QString orderNo = reply.value("order_no").toString();
    QVERIFY(QRegularExpression("^ORDER_\\d{17}VX_7_\\d{1,6}_2$").match(orderNo).hasMatch());
    const QUrlQuery form(QString::fromStdString(body));
    QCOMPARE(form.queryItemValue("order_no"), orderNo);
    QCOMPARE(form.queryItemValue("amount"), amount == "1234567" ? QString("1234567.00") : QString("12.50"));
    QCOMPARE(form.queryItemValue("auth_code"), QString("134567"));
}

void OrderPayTest::orderPaidByWechatCode()
{
    // The cloud is asked for what order 1 owes (two colas), under the order's own id.
    parkGoods();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_payAnswer = R"({"status":200,"msg":"支付成功","data":{"order_id":"W1"}})";
    }
    const QJsonObject reply = cloudCall(
        &Orders::onlinePay, &Orders::onlinePayAnswered, json(R"({"id":1,"type":2,"auth_code":"13579\r"})"));
    QCOMPARE(reply, json(R"({"order_id":"W1","status":200,"message":"支付成功"})"));
    std::string body;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        body = m_payBody;
    }
    const QUrlQuery form(QString::fromStdString(body));
    QCOMPARE(form.queryItemValue("price"), QString("20.00"));
    QCOMPARE(form.queryItemValue("payId"), QString("1"));
    QCOMPARE(form.queryItemValue("orderType"), QString("2"));
    QCOMPARE(form.queryItemValue("payType"), QString("wechat"));
    QCOMPARE(form.queryItemValue("auth_code"), QString("13579"));
    QCOMPARE(form.queryItemValue("stadium_id"), QString("7"));
    // A paid order, or none, is not charged.
    QVERIFY(LocalSql::run("update orders set status = 1"));
    QCOMPARE(cloudCall(
                 &Orders::onlinePay, &Orders::onlinePayAnswered, json(R"({"id":1,"type":2,"auth_code":"1"})"))
                 .value("message")
                 .toString(),
        QStringLiteral("订单已支付成功"));
    QCOMPARE(cloudCall(
                 &Orders::onlinePay, &Orders::onlinePayAnswered, json(R"({"id":5,"type":2,"auth_code":"1"})"))
                 .value("status")
                 .toInt(),
        400);
}

void OrderPayTest::payQueryKeepsTheCloudsKeys()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_payAnswer = R"({"status":"200","msg":"ok","data":{"order_id":77,"state":8},"extra":1})";
    }
    const QJsonObject query
        = cloudCall(&Orders::getPayOrder, &Orders::getPayOrderAnswered, json(R"({"order_id":"W77"})"));
    QCOMPARE(query.value("status").toInt(), 200);
    QCOMPARE(query.value("message").toString(), QString("ok"));
    QCOMPARE(query.value("order_id").toString(), QString("77"));
    QCOMPARE(query.value("extra").toInt(), 1);
    QCOMPARE(query.value("data").toObject().value("state").toInt(), 8);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QCOMPARE(m_payPath, std::string("/api/wechat/getPayOrder"));
        QCOMPARE(m_payBody, std::string("order_id=W77"));
    }
    const QJsonObject revoked
        = cloudCall(&Orders::revokePayOrder, &Orders::revokePayOrderAnswered, json(R"({"order_id":"W77"})"));
    QCOMPARE(revoked.value("status").toInt(), 200);
    std::lock_guard<std::mutex> lock(m_mutex);
    QCOMPARE(m_payPath, std::string("/api/wechat/revokePayOrder"));
}

#include "OrderPayTest.moc"
