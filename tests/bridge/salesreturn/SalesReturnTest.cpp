#include "app/state/globals.h"
#include "bridge/orders/Orders.h"
#include "db/tables/paymentAsk.h"
#include "pay/PayMgr.h"
#include "services/BusinessDay.h"
#include "services/HttpMgr.h"
#include "services/SnowflakeGuidMgr.h"
#include "services/SystemClock.h"
#include "services/TimerMgr.h"
#include "services/endpoints/ApiEndpoints.h"
#include "support/LocalSql.h"
#include "support/PageRefunds.h"
#include "support/PayServiceStandIn.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"
#include "support/TestClasses.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// Returning one commodity of a settled order: the goods back in the batches they came from, the
// money back one way only and to the cent, the order, the day's takings, the card and its points
// lowered by exactly what was returned; every refusal, and a refusal of the payment service,
// leaves every table and the mirror queue as they were.
class SalesReturnTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void oneOfThreeLines();
    void exchangeOfTheSameNumberKeepsItsStock();
    void cardTakesItBack();
    void giftMoneyGoesBackAsGift();
    void lastLineCancelsTheOrder();
    void tableFeeOrder();
    void cardGivenBackByAReversalPaysNothing();
    void tableGoodsGivenBackOnlineAreBookedOnce();
    void onlineRefundLast();
    void serviceRefusalWritesNothing();
    void partlyRefundedIsNotRefundedAgain();
    void anAnswerLostKeepsTheAskUntilTheRecheckBooksTheReturn();
    void theReturnsRefundHoldsNoOne();
    void refusals_data();
    void refusals();
    void pageRefund_data();
    void pageRefund();
    void givingBackBeforeAReversal();

private:
    static QStringList state();
    static QString one(const QString &sql) { return LocalSql::column(sql).join(QLatin1Char(',')); }
    static QJsonObject giveBack(qint64 order, qint64 commodity, const QString &pay, const QString &options = QString());

    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<PayServiceStandIn> m_service;
    // The business day of the pinned clock, read when asked: the venue's opening hour is known only
    // once the program loaded it.
    QString businessDay() const { return BusinessDay::textOf(SystemClock::now()); }
};

static RegisterTestClass<SalesReturnTest> registered;

QStringList SalesReturnTest::state()
{
    QStringList rows;
    for (const char *table : { "orders", "userBuyRecord", "userBuyRecordLine", "commodity", "commodityInventoryRecord",
             "commodityProfit", "payRecord", "memberCardUseRecord", "userMember", "userMemberIntegral",
             "divideRecord", "billingRecord", "online_pay_order_record", "statement", "sql" })
        rows << LocalSql::rows(QString("select * from %1 order by rowid").arg(table));
    return rows;
}

QJsonObject SalesReturnTest::giveBack(qint64 order, qint64 commodity, const QString &pay, const QString &options)
{
    const QString text = QString(R"({"order_id":%1,"commodity_id":%2%3%4})")
                             .arg(order)
                             .arg(commodity)
                             .arg(pay.isEmpty() ? QString() : QString(R"(,"pay":{%1})").arg(pay))
                             .arg(options.isEmpty() ? QString() : "," + options);
    return pageSalesReturn(QJsonDocument::fromJson(text.toUtf8()).object());
}

void SalesReturnTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
    PayMgr::GetInstance();
    TimerMgr::GetInstance().stopTimer("CheckNetOnline");
}

void SalesReturnTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // A fixed moment well inside the business day (the venue opens at 08), so that the hour the
    // test runs at moves nothing; the payment service, which checks each request's time, keeps
    // the same clock.
    SystemClock::pin(QDateTime(QDate(2026, 12, 15), QTime(15, 0)));
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("店长");
    g_strAdminId = QStringLiteral("3");
    g_strOpenTime = QStringLiteral("08");
    g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
    m_dir->setConfig(
        QStringLiteral("WEBSOCKET"), QStringLiteral("caFile"), m_certificates.path(QStringLiteral("ca.pem")));
    m_service = std::make_unique<PayServiceStandIn>(
        m_certificates.path(QStringLiteral("server.pem")), m_certificates.path(QStringLiteral("server.key")));
    m_service->setClock(&SystemClock::currentSecsSinceEpoch);
    QVERIFY(m_service->start());
    WebPayUrl::rebase(m_service->baseUrl().toStdString());
    PayMgr::GetInstance().reset();
    SnowflakeGuidMgr::GetInstance().reset();
    const QString account = PayMgr::GetInstance().loadOrRegisterPayAccount();
    QVERIFY2(account.isEmpty(), qPrintable(account));
    PayMgr::connectReversalRefunds();

    // Order 1, paid 55 in cash: line 1 three iced large colas (30), line 2 one plain small cola
    // (10), line 3 three chips (15). The colas' cost rows: 2 units of batch 3 (8), 2 of batch 7
    // (12). A commission of 3 on line 1.
    // Order 2, paid 30 by member 1's card (balance 50, 10 points; 7 earned by this order): line 4
    // two colas (20), line 5 two chips (10).
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id,name,repertory,allow_mumber_card_pay) values (5,'可乐',10,1),(6,'薯片',20,0)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(3,5,1,2,0,4),(7,5,1,10,8,6),(9,6,1,20,17,2)",
        "insert into orders (id,type,status,pay_price,order_price,erase_price,is_free,pay_time) values "
        "(1,2,1,55,55,0,0,'2026-12-14 14:00:00'),(2,2,1,30,30,0,0,'2026-12-14 14:10:00')",
        "insert into userBuyRecord (id,order_id,commodity_id,commodity_name,number,total_price,attribute,"
        "specification,is_pay,is_refund,billing_record_id) values "
        "(1,1,5,'可乐',3,30,'冰','大',1,0,0),(2,1,5,'可乐',1,10,'常温','小',1,0,0),(3,1,6,'薯片',3,15,'','',1,0,0),"
        "(4,2,5,'可乐',2,20,'','',1,0,0),(5,2,6,'薯片',2,10,'','',1,0,0)",
        "insert into commodityProfit (id,commodity_id,order_id,inventory_id,number,price) values "
        "(11,5,1,3,2,8),(12,5,1,7,2,12),(13,6,1,9,3,6),(14,5,2,7,2,12)",
        "insert into payRecord (billing_record_id,type,pay_type,money,status,is_pay) values (1,2,3,55,1,1)",
        "insert into divideRecord (parent_id,order_id,worker_id,dividePrice,actual_price,type,time) values "
        "(1,1,1,3,30,1,'2026-12-14 14:00:00')",
        "insert into userMember (id,user_id,type,balance,integral,status) values (1,11,1,50,10,1)",
        "insert into memberCardUseRecord (billing_id,`value`,member_id,status,type) values (2,30,1,2,0)",
        "insert into userMemberIntegral (member_id,integral,type,order_id) values (1,7,1,2)",
    }));
    QVERIFY(LocalSql::run(QString("insert into statement (date,commodityPrice) values ('%1',100)").arg(businessDay())));
    LocalSql::run("delete from sql");
    LocalSql::run("delete from error");
}

void SalesReturnTest::cleanup()
{
    m_service.reset();
    SystemClock::release();
    m_dir.reset();
}

void SalesReturnTest::oneOfThreeLines()
{
    const QJsonObject reply
        = giveBack(1, 5, R"("0":{"money":30,"type":3})", R"("attribute":"冰","specification":"大")");
    QCOMPARE(reply.value("message").toString(), QStringLiteral("商品退款成功"));
    QCOMPARE(reply.value("status").toInt(), 200);
    // Three units back: batch 3's row gone with its two, batch 7's keeps one unit at half its cost.
    QCOMPARE(LocalSql::rows("select id,number,price from commodityProfit where order_id = 1 order by id"),
        QStringList({ "12|1|6", "13|3|6" }));
    QCOMPARE(LocalSql::rows("select id,surplus from commodityInventoryRecord order by id"),
        QStringList({ "3|2", "7|9", "9|17" }));
    QCOMPARE(one("select repertory from commodity where id = 5"), QString("13"));
    QCOMPARE(one("select group_concat(id || ':' || is_refund) from userBuyRecord where order_id = 1"),
        QString("1:1,2:0,3:0"));
    QCOMPARE(LocalSql::rows("select status,pay_price,order_price from orders where id = 1"), QStringList { "1|25|25" });
    QCOMPARE(LocalSql::rows("select billing_record_id,type,pay_type,money from payRecord order by id"),
        QStringList({ "1|2|3|55", "1|2|3|-30" }));
    QCOMPARE(LocalSql::rows("select pool_id,status,order_id,record_id,number,admin_id,admin_name,type from "
                            "userBuyRecordLine"),
        QStringList { "0|1|1|1|-3|3|店长|1" });
    QCOMPARE(LocalSql::rows("select parent_id,dividePrice,actual_price from divideRecord order by id"),
        QStringList({ "1|3|30", "1|-3|-30" }));
    QCOMPARE(one(QString("select commodityPrice from statement where date = '%1'").arg(businessDay())), QString("70"));
    // Nothing of a card touched, and every write queued for the cloud.
    QCOMPARE(one("select balance || ',' || integral from userMember"), QString("50.0,10"));
    QVERIFY(one("select count(*) from sql").toInt() >= 9);
    QCOMPARE(one("select count(*) from error"), QString("0"));
    // The same goods again: nothing left to return.
    QCOMPARE(giveBack(1, 5, R"("0":{"money":30,"type":3})", R"("attribute":"冰","specification":"大")")
                 .value("message")
                 .toString(),
        QStringLiteral("商品已退，不可重复退单"));
}

void SalesReturnTest::exchangeOfTheSameNumberKeepsItsStock()
{
    // Exchange 1 for points gave 2 colas of batch 8; its stock row carries the number 1 too, and
    // comes first.
    QVERIFY(LocalSql::runAll({
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(8,5,1,2,0,5)",
        "insert into commodityProfit (id,commodity_id,order_id,inventory_id,number,price,type) values "
        "(10,5,1,8,2,-10,0)",
    }));
    QCOMPARE(giveBack(1, 5, R"("0":{"money":30,"type":3})", R"("attribute":"冰","specification":"大")")
                 .value("message")
                 .toString(),
        QStringLiteral("商品退款成功"));
    // The sale's own batches take the three back; the exchange's row and batch stay as they were.
    QCOMPARE(
        LocalSql::rows("select id,number,price,type from commodityProfit where order_id = 1 order by id"),
        QStringList({ "10|2|-10|0", "12|1|6|1", "13|3|6|1" }));
    QCOMPARE(LocalSql::rows("select id,surplus from commodityInventoryRecord order by id"),
        QStringList({ "3|2", "7|9", "8|0", "9|17" }));
}

void SalesReturnTest::cardTakesItBack()
{
    const QJsonObject reply = giveBack(2, 5, QString());
    QCOMPARE(reply.value("message").toString(), QStringLiteral("商品退款成功"));
    // 20 back on the card; of the 7 points the 30 earned, ⌊7·20/30⌋ = 4 taken back.
    QCOMPARE(one("select balance || ',' || integral from userMember"), QString("70.0,6"));
    QCOMPARE(LocalSql::rows("select billing_id,`value`,member_id,type,status,balance from memberCardUseRecord "
                            "order by id"),
        QStringList({ "2|30|1|0|2|0", "2|-20|1|1|2|70" }));
    QCOMPARE(LocalSql::rows("select integral,type from userMemberIntegral order by id"), QStringList({ "7|1", "-4|2" }));
    QCOMPARE(LocalSql::rows("select status,pay_price,order_price from orders where id = 2"), QStringList { "1|30|10" });
    QCOMPARE(one("select count(*) from payRecord"), QString("1"));
}

void SalesReturnTest::giftMoneyGoesBackAsGift()
{
    // Order 2's 30 came 12 from the card's own money and 18 from its gift balance (gift 5 now).
    // Gift money comes back as gift, never as money the member could take out: the colas' 20
    // bring back the 18 of gift and 2 of money, the chips' 10 the rest of the money.
    QVERIFY(LocalSql::runAll({ "update memberCardUseRecord set `value` = 12, give_value = 18",
        "update userMember set give_balance = 5" }));
    QCOMPARE(giveBack(2, 5, QString()).value("message").toString(), QStringLiteral("商品退款成功"));
    QCOMPARE(one("select balance || ',' || give_balance from userMember"), QString("52.0,23.0"));
    QCOMPARE(giveBack(2, 6, QString()).value("message").toString(), QStringLiteral("商品退款成功"));
    QCOMPARE(one("select balance || ',' || give_balance from userMember"), QString("62.0,23.0"));
    QCOMPARE(LocalSql::rows("select `value`,give_value from memberCardUseRecord where `value` < 0 or give_value < 0 "
                            "order by id"),
        QStringList({ "-2|-18", "-10|0" }));
    // All of it back: what the card paid, no more.
    QCOMPARE(one("select sum(`value`) || ',' || sum(give_value) from memberCardUseRecord"), QString("0.0,0.0"));
}

void SalesReturnTest::lastLineCancelsTheOrder()
{
    QCOMPARE(giveBack(2, 6, QString()).value("status").toInt(), 200);
    QCOMPARE(one("select status from orders where id = 2"), QString("1"));
    QCOMPARE(giveBack(2, 5, QString()).value("status").toInt(), 200);
    QCOMPARE(LocalSql::rows("select status,pay_price,order_price from orders where id = 2"), QStringList { "4|30|0" });
    QCOMPARE(one("select balance from userMember"), QString("80"));
}

// A table bill's goods returned through the payment service: the return's own line gives the money
// back, and the refunds' re-check books none of it again.
void SalesReturnTest::tableGoodsGivenBackOnlineAreBookedOnce()
{
    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status,pay_price,order_price,erase_price,is_free) values "
        "(3,1,1,75,75,0,0)",
        "insert into billingRecord "
        "(id,type,order_id,number,price,comm,buy_fee,origin_buy_fee,already_pay_price) "
        "values (20,1,3,2,75,15,0,0,75)",
        "insert into userBuyRecord "
        "(id,order_id,commodity_id,commodity_name,number,total_price,is_pay,is_refund,"
        "billing_record_id) values (7,3,6,'薯片',3,15,1,0,20)",
        "insert into commodityProfit (id,commodity_id,order_id,inventory_id,number,price) values "
        "(16,6,3,9,3,6)",
        "insert into payRecord (billing_record_id,type,pay_type,money,status,is_pay,is_online_pay,online_id) "
        "values (20,1,5,75,1,1,1,70003)",
        "insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,source) "
        "values "
        "(70003,'P70003',3,8,75,0,0)",
    }));
    m_service->addTransaction(QStringLiteral("P70003"), 70003, 75);
    m_service->setRefundScript(PayServiceStandIn::RefundsMade);
    QCOMPARE(giveBack(3, 6, R"("0":{"money":15,"type":5,"is_online_pay":1})").value("message").toString(),
        QStringLiteral("商品退款成功"));
    const QStringList booked { "20|75.0|75.0", "20|-15.0|75.0" };
    const auto lines = [] {
        return LocalSql::rows("select billing_record_id||'|'||money||'|'||(select already_pay_price from "
                              "billingRecord where id = 20) from payRecord where type = 1 order by id");
    };
    QCOMPARE(lines(), booked);
    PayMgr::GetInstance().bookRefundsGivenBack();
    QCOMPARE(lines(), booked);
    QCOMPARE(one("select status||'|'||refund_amt from online_pay_order_record"), QString("8|15.0"));
}

void SalesReturnTest::tableFeeOrder()
{
    // Table 2's bill (order 3, record 20, merged with record 21): 60 of table fee, two colas
    // (20, payable by card) bought on record 21 and three chips (15, not payable by card) on 20,
    // 95 paid in cash on the record.
    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status,pay_price,order_price,erase_price,is_free) values (3,1,1,95,95,0,0)",
        "insert into billingRecord (id,type,order_id,number,price,comm,buy_fee,origin_buy_fee) values "
        "(20,1,3,2,75,15,0,0),(21,3,3,2,20,0,20,20)",
        "update billingRecord set merge_id = 20 where id = 21",
        "insert into userBuyRecord (id,order_id,commodity_id,commodity_name,number,total_price,is_pay,is_refund,"
        "billing_record_id) values (6,3,5,'可乐',2,20,1,0,21),(7,3,6,'薯片',3,15,1,0,20)",
        "insert into commodityProfit (id,commodity_id,order_id,inventory_id,number,price) values "
        "(15,5,3,7,2,12),(16,6,3,9,3,6)",
        "insert into payRecord (billing_record_id,type,pay_type,money,status,is_pay) values (20,1,3,95,1,1)",
    }));
    LocalSql::run("delete from sql");
    QCOMPARE(giveBack(3, 5, R"("0":{"money":20,"type":3})").value("message").toString(),
        QStringLiteral("商品退款成功"));
    QCOMPARE(giveBack(3, 6, R"("0":{"money":15,"type":3})").value("message").toString(),
        QStringLiteral("商品退款成功"));
    // Each record gives up the goods bought on it, in the column they were counted in.
    QCOMPARE(LocalSql::rows("select id,price,comm,buy_fee,origin_buy_fee from billingRecord order by id"),
        QStringList({ "20|60|0|0|0", "21|0|0|0|0" }));
    // The money back under the checked-out record; the order keeps its table fee and stays paid.
    QCOMPARE(LocalSql::rows("select billing_record_id,money from payRecord where type = 1 order by id"),
        QStringList({ "20|95", "20|-20", "20|-15" }));
    QCOMPARE(LocalSql::rows("select status,pay_price,order_price from orders where id = 3"), QStringList { "1|60|60" });
    QCOMPARE(LocalSql::rows("select pool_id,status,order_id,record_id,number from userBuyRecordLine order by id"),
        QStringList({ "2|0|3|6|-2", "2|0|3|7|-3" }));
    QCOMPARE(one("select count(*) from commodityProfit where order_id = 3"), QString("0"));
    // The day's goods takings (100, the counter sales) never held the table's goods: its close
    // does not add them, so their return takes nothing off.
    QCOMPARE(one(QString("select commodityPrice from statement where date = '%1'").arg(businessDay())),
        QString("100"));
    QCOMPARE(giveBack(3, 5, R"("0":{"money":20,"type":3})").value("message").toString(),
        QStringLiteral("商品已退，不可重复退单"));
}

// A table bill paid by card and cash, reversed (the card given back whole) and paid again in cash
// alone: the card's uses stand at nothing, so its goods go back in cash, not refused as paid
// jointly.
void SalesReturnTest::cardGivenBackByAReversalPaysNothing()
{
    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status,pay_price,order_price,erase_price,is_free) values "
        "(3,1,1,95,95,0,0)",
        "insert into billingRecord "
        "(id,type,order_id,number,price,comm,buy_fee,origin_buy_fee,already_pay_price) "
        "values (20,1,3,2,95,0,20,20,95)",
        "insert into userBuyRecord "
        "(id,order_id,commodity_id,commodity_name,number,total_price,is_pay,is_refund,"
        "billing_record_id) values (6,3,5,'可乐',2,20,1,0,20)",
        "insert into commodityProfit (id,commodity_id,order_id,inventory_id,number,price) values "
        "(15,5,3,7,2,12)",
        "insert into memberCardUseRecord (billing_id,`value`,member_id,status,type) values (20,30,1,1,1),"
        "(20,-30,1,1,1)",
        "insert into payRecord (billing_record_id,type,pay_type,money,status,is_pay) values (20,1,3,65,1,1),"
        "(20,1,3,-65,1,1),(20,1,3,95,1,1)",
    }));
    LocalSql::run("delete from sql");
    QCOMPARE(giveBack(3, 5, R"("0":{"money":20,"type":3})").value("message").toString(),
        QStringLiteral("商品退款成功"));
    // The card is left as it was; the money goes back in cash.
    QCOMPARE(one("select sum(value) from memberCardUseRecord where billing_id = 20"), QString("0"));
    QCOMPARE(one("select money from payRecord where type = 1 order by id desc limit 1"), QString("-20"));
}

void SalesReturnTest::onlineRefundLast()
{
    // Paid online in two payments with 20 and 50 left: 30 goes back as 20 and 10.
    QVERIFY(LocalSql::runAll({ "update payRecord set pay_type = 5, is_online_pay = 1",
        "insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,source) values "
        "(70001,'P70001',1,8,20,0,0),(70002,'P70002',1,8,50,0,0)" }));
    m_service->addTransaction(QStringLiteral("P70001"), 70001, 20);
    m_service->addTransaction(QStringLiteral("P70002"), 70002, 50);
    m_service->setRefundScript(PayServiceStandIn::RefundsMade);
    const QJsonObject reply = giveBack(1, 5, R"("0":{"money":30,"type":5,"is_online_pay":1})",
        R"("attribute":"冰","specification":"大")");
    QCOMPARE(reply.value("message").toString(), QStringLiteral("商品退款成功"));
    QCOMPARE(m_service->batches(), 1);
    QStringList asked;
    for (const QJsonValue &line : m_service->lastBatch().value("transaction").toArray())
        asked << QString("%1:%2").arg(line.toObject().value("transaction_id").toVariant().toString(),
            QString::number(line.toObject().value("money").toDouble()));
    QCOMPARE(asked, QStringList({ "70001:20", "70002:10" }));
    QCOMPARE(LocalSql::rows("select id,refund_amt from online_pay_order_record order by id"),
        QStringList({ "70001|20", "70002|10" }));
    QCOMPARE(one("select pay_price from orders where id = 1"), QString("25"));
    // The refunds' re-check books nothing more: the return's own line gave the 30 back.
    const QStringList lines
        = LocalSql::rows("select type||':'||pay_type||':'||money from payRecord order by id");
    PayMgr::GetInstance().bookRefundsGivenBack();
    QCOMPARE(LocalSql::rows("select type||':'||pay_type||':'||money from payRecord order by id"), lines);
}

void SalesReturnTest::serviceRefusalWritesNothing()
{
    QVERIFY(LocalSql::runAll({ "update payRecord set pay_type = 5, is_online_pay = 1",
        "insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,source) values "
        "(70001,'P70001',1,8,55,0,0)" }));
    m_service->addTransaction(QStringLiteral("P70001"), 70001, 55);
    const QStringList before = state();
    for (const PayServiceStandIn::RefundScript script :
        { PayServiceStandIn::RefundRefused, PayServiceStandIn::RefundFailsOne }) {
        m_service->setRefundScript(script);
        const QJsonObject reply = giveBack(1, 5, R"("0":{"money":30,"type":5,"is_online_pay":1})",
            R"("attribute":"冰","specification":"大")");
        QCOMPARE(reply.value("status").toInt(), 400);
        if (script == PayServiceStandIn::RefundRefused)
            QCOMPARE(state(), before);
    }
    // The failed refund of the second answer is on record, nothing of the return.
    QCOMPARE(one("select is_refund from userBuyRecord where id = 1"), QString("0"));
    QCOMPARE(one("select pay_price from orders where id = 1"), QString("55"));
    QCOMPARE(one("select refund_amt from online_pay_order_record"), QString("0"));
}

void SalesReturnTest::partlyRefundedIsNotRefundedAgain()
{
    // Paid online in two payments, 20 and 35. Of the colas' 30 the service gives back the 20 and
    // fails the 10: the return is not stored, the 20 that left is. Trying again, online or in
    // cash, would give the 20 a second time: refused, and the reversal takes it from there.
    QVERIFY(LocalSql::runAll({ "update payRecord set pay_type = 5, is_online_pay = 1",
        "insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,source) values "
        "(70001,'P70001',1,8,20,0,0),(70002,'P70002',1,8,35,0,0)" }));
    m_service->addTransaction(QStringLiteral("P70001"), 70001, 20);
    m_service->addTransaction(QStringLiteral("P70002"), 70002, 35);
    m_service->setRefundScript(PayServiceStandIn::RefundFailsOne);
    const QString iced = R"("attribute":"冰","specification":"大")";
    QCOMPARE(giveBack(1, 5, R"("0":{"money":30,"type":5,"is_online_pay":1})", iced).value("status").toInt(), 400);
    QCOMPARE(one("select sum(refund_amt) from online_pay_order_record"), QString("20"));
    QCOMPARE(one("select is_refund from userBuyRecord where id = 1"), QString("0"));

    m_service->setRefundScript(PayServiceStandIn::RefundsMade);
    const QStringList before = state();
    for (const char *pay : { R"("0":{"money":30,"type":5,"is_online_pay":1})", R"("0":{"money":30,"type":3})" }) {
        const QJsonObject reply = giveBack(1, 5, pay, iced);
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(reply.value("message").toString(), QStringLiteral("订单存在未入账的在线退款，请使用反结账"));
        QCOMPARE(state(), before);
    }
    QCOMPARE(m_service->batches(), 1);
}

void SalesReturnTest::refusals_data()
{
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<qint64>("order");
    QTest::addColumn<qint64>("commodity");
    QTest::addColumn<QString>("pay");
    QTest::addColumn<QString>("message");
    const QString iced = R"("attribute":"冰","specification":"大")";
    QTest::newRow("a cent short") << QStringList() << qint64(1) << qint64(5) << R"("0":{"money":39.99,"type":3})"
                                  << "订单不可退，商品金额与退款金额不一致";
    QTest::newRow("a cent over") << QStringList() << qint64(1) << qint64(5) << R"("0":{"money":40.01,"type":3})"
                                 << "订单不可退，商品金额与退款金额不一致";
    QTest::newRow("split over two lines, a cent over")
        << QStringList() << qint64(1) << qint64(5) << R"("0":{"money":20,"type":3},"1":{"money":20.01,"type":4})"
        << "订单不可退，商品金额与退款金额不一致";
    QTest::newRow("money of no pay type") << QStringList() << qint64(1) << qint64(5) << R"("0":{"money":40,"type":0})"
                                          << "退款金额有误";
    QTest::newRow("negative line") << QStringList() << qint64(1) << qint64(5)
                                   << R"("0":{"money":50,"type":3},"1":{"money":-10,"type":3})" << "退款金额有误";
    QTest::newRow("erase") << QStringList { "update orders set erase_price = 1 where id = 1" } << qint64(1) << qint64(5)
                           << R"("0":{"money":40,"type":3})" << "订单存在抹零不可退，请使用反结账";
    QTest::newRow("online and cash lines")
        << QStringList() << qint64(1) << qint64(5) << R"("0":{"money":20,"type":5},"1":{"money":20,"type":3})"
        << "聚合退款不可与其他退款方式同时使用，请使用反结账";
    QTest::newRow("paid online and in cash")
        << QStringList { "insert into payRecord (billing_record_id,type,pay_type,money) values (1,2,5,1)" } << qint64(1)
        << qint64(5) << R"("0":{"money":40,"type":3})" << "聚合联合支付无法单独商品退货，请使用反结账";
    QTest::newRow("card order with a cash line")
        << QStringList() << qint64(2) << qint64(5) << R"("0":{"money":20,"type":3})" << "会员卡支付的订单只可退回会员卡";
    QTest::newRow("card and cash on one order")
        << QStringList { "insert into memberCardUseRecord (billing_id,`value`,member_id,status) values "
                         "(1,5,1,2)" }
        << qint64(1) << qint64(5) << R"("0":{"money":40,"type":3})"
        << "商品退款失败，存在联合支付，请使用反结账";
    QTest::newRow("two members' cards")
        << QStringList { "insert into memberCardUseRecord (billing_id,`value`,member_id,status) values (2,1,2,2)" }
        << qint64(2) << qint64(5) << QString() << "订单存在多卡支付不可退，请使用反结账";
    QTest::newRow("more than the card paid")
        << QStringList { "update memberCardUseRecord set `value` = 19.99" } << qint64(2) << qint64(5) << QString()
        << "退款金额超出会员卡实付金额，请使用反结账";
    QTest::newRow("free order, money asked")
        << QStringList { "update orders set is_free = 1 where id = 1" } << qint64(1) << qint64(5)
        << R"("0":{"money":40,"type":3})" << "订单不可退，商品金额与退款金额不一致";
    QTest::newRow("online, nothing paid online") << QStringList() << qint64(1) << qint64(5)
                                                 << R"("0":{"money":40,"type":5})" << "不可使用聚合退款，请更换退款方式";
    QTest::newRow("online, less left than asked")
        << QStringList { "update payRecord set pay_type = 5",
               "insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,source) "
               "values (70001,'P70001',1,8,55,20,0)",
               // the 20 an earlier return gave back
               "insert into payRecord (billing_record_id,type,pay_type,money) values (1,2,5,-20)" }
        << qint64(1) << qint64(5) << R"("0":{"money":40,"type":5})" << "在线支付可退金额不足，请更换退款方式";
    QTest::newRow("a card of another chain venue in play")
        << QStringList { "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,"
                         "origin_stadium) values (9,19,1,1,2,3)" }
        << qint64(1) << qint64(5) << R"("0":{"money":40,"type":3})" << "跨店消费不允许退货";
    QTest::newRow("paid by a member of another chain venue")
        << QStringList { "update orders set user_cloud_id = 19 where id = 1" } << qint64(1) << qint64(5)
        << R"("0":{"money":40,"type":3})" << "跨店消费不允许退货";
    QTest::newRow("card sale order") << QStringList { "update orders set type = 3 where id = 1" } << qint64(1)
                                     << qint64(5) << R"("0":{"money":40,"type":3})" << "订单不可退";
    QTest::newRow("no such order") << QStringList() << qint64(9) << qint64(5) << QString() << "未查询到订单";
    QTest::newRow("nothing of it left") << QStringList { "update userBuyRecord set is_refund = 1 where commodity_id = 5" }
                                        << qint64(1) << qint64(5) << R"("0":{"money":40,"type":3})"
                                        << "商品已退，不可重复退单";
    Q_UNUSED(iced)
}

void SalesReturnTest::refusals()
{
    QFETCH(QStringList, seed);
    QFETCH(qint64, order);
    QFETCH(qint64, commodity);
    QFETCH(QString, pay);
    QFETCH(QString, message);
    QVERIFY(LocalSql::runAll(seed));
    LocalSql::run("delete from sql");
    const QStringList before = state();
    const QJsonObject reply = giveBack(order, commodity, pay);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(state(), before);
    QCOMPARE(m_service->batches(), 0);
}

void SalesReturnTest::pageRefund_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("batches");
    QTest::newRow("its own order") << R"({"orders_id":1,"transaction_id":70001,"amount":35,"remark":"退"})"
                                   << "退款成功" << 1;
    QTest::newRow("another order's payment")
        << R"({"orders_id":2,"transaction_id":70001,"amount":5,"remark":"退"})" << "退款失败，交易不属于此订单" << 0;
    QTest::newRow("no order named") << R"({"transaction_id":70001,"amount":5})" << "退款失败" << 0;
    QTest::newRow("beyond what it has left")
        << R"({"orders_id":1,"transaction_id":70001,"amount":55.01,"remark":"退"})" << "" << 0;
    QTest::newRow("a batch line of another order")
        << R"({"transaction":[{"transaction_id":70001,"money":5,"orders_tb_id":2}],"amount":5,"orders_id":2})"
        << "退款失败，交易不属于此订单" << 0;
    // A card's money goes back for its pending refund through the card's own refill payment
    // (order 11, card 7): never more than the refund order asks, nor for another card's refund
    // or one already booked.
    QTest::newRow("a card's pending refund")
        << R"({"orders_id":12,"transaction_id":70011,"amount":30,"remark":""})" << "退款成功" << 1;
    QTest::newRow("more than the card's pending refund")
        << R"({"orders_id":12,"transaction_id":70011,"amount":30.01,"remark":""})" << "退款金额错误" << 0;
    QTest::newRow("another card's pending refund")
        << R"({"orders_id":13,"transaction_id":70011,"amount":30,"remark":""})" << "退款失败，交易不属于此订单" << 0;
    QTest::newRow("again for the card's pending refund")
        << R"({"orders_id":15,"transaction_id":70011,"amount":10.01,"remark":""})" << "退款金额错误" << 0;
    QTest::newRow("the rest of the card's pending refund")
        << R"({"orders_id":15,"transaction_id":70011,"amount":10,"remark":""})" << "退款成功" << 1;
    QTest::newRow("a card refund already booked")
        << R"({"orders_id":14,"transaction_id":70011,"amount":30,"remark":""})" << "退款失败，交易不属于此订单" << 0;
}

void SalesReturnTest::pageRefund()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(int, batches);
    // 55 paid online for order 1.
    QVERIFY(LocalSql::run("insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,"
                          "source) values (70001,'P70001',1,8,55,0,0)"));
    m_service->addTransaction(QStringLiteral("P70001"), 70001, 55);
    // Card 7 refilled with 100 paid online (order 11); its pending refund of 30 (order 12), card
    // 8's (order 13), card 7's refund booked already (order 14), and its pending refund of 30 of
    // which 20 went back already and 5 failed (order 15).
    QVERIFY(LocalSql::runAll({ "insert into orders (id,type,status,pay_price,order_price,member_id) values "
                               "(11,4,1,100,100,7),(12,5,0,0,30,7),(13,5,0,0,30,8),(14,5,1,30,30,7),"
                               "(15,5,0,0,30,7)",
        "insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,source) values "
        "(70011,'P70011',11,8,100,0,0)",
        "insert into online_pay_refund_record (primary_id,id,orders_tb_id,transaction_id,refund_amt,status) "
        "values ('91','R1',15,70011,20,8),('92','R2',15,70011,5,9)" }));
    m_service->addTransaction(QStringLiteral("P70011"), 70011, 100);
    m_service->setRefundScript(PayServiceStandIn::RefundsMade);
    const QJsonObject reply = ::pageRefund(QJsonDocument::fromJson(request.toUtf8()).object());
    if (batches == 0)
        QCOMPARE(reply.value("status").toInt(), 400);
    QVERIFY2(reply.value("message").toString().contains(message), qPrintable(reply.value("message").toString()));
    QCOMPARE(m_service->batches(), batches);
}

void SalesReturnTest::givingBackBeforeAReversal()
{
    Orders orders;
    // Ids are ids: a list with anything else asks nothing and changes nothing.
    QVERIFY(LocalSql::run("insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,"
                          "source) values (70001,'P70001',1,8,55,20,0)"));
    m_service->addTransaction(QStringLiteral("P70001"), 70001, 55);
    m_service->setRefundScript(PayServiceStandIn::RefundsMade);
    const QJsonObject forged = pageRefundBefore(QStringLiteral("1) or (1=1"));
    QCOMPARE(forged.value("status").toInt(), 400);
    QCOMPARE(forged.value("message").toString(), QStringLiteral("退款失败！"));
    QCOMPARE(m_service->batches(), 0);
    QCOMPARE(pageRefundBefore(QStringLiteral("2")).value("status").toInt(), 200);
    QCOMPARE(m_service->batches(), 0);
    // What is left of order 1's payment goes back, and the payment is marked given back.
    QCOMPARE(pageRefundBefore(QStringLiteral("1")).value("status").toInt(), 200);
    QCOMPARE(m_service->batches(), 1);
    QCOMPARE(m_service->lastBatch().value("amount").toDouble(), 35.0);
    QCOMPARE(LocalSql::rows("select status,refund_amt from online_pay_order_record"), QStringList { "1017|35" });
    // A refusal of the service: 400, the payment left as it was.
    QVERIFY(LocalSql::run("update online_pay_order_record set status = 8, refund_amt = 20"));
    m_service->setRefundScript(PayServiceStandIn::RefundRefused);
    QCOMPARE(pageRefundBefore(QStringLiteral("1")).value("message").toString(), QStringLiteral("退款失败！"));
    QCOMPARE(one("select status from online_pay_order_record"), QString("8"));
}

// The service gives the online share back and its answer is lost (or the program stops meanwhile):
// the refund is on file as asked, committed before it went, whatever became of the return's own
// transaction; the order waits at every door; the cashier is told the outcome is being checked; the
// re-check past the ask's time-out books the return once.
void SalesReturnTest::anAnswerLostKeepsTheAskUntilTheRecheckBooksTheReturn()
{
    QVERIFY(LocalSql::runAll({ "update payRecord set pay_type = 5, is_online_pay = 1",
        "insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,source) values "
        "(70001,'P70001',1,8,55,0,0)" }));
    m_service->addTransaction(QStringLiteral("P70001"), 70001, 55);
    m_service->setRefundScript(8, { 8 }, true);
    const QString iced = R"("attribute":"冰","specification":"大")";
    const QJsonObject lost = giveBack(1, 5, R"("0":{"money":30,"type":5,"is_online_pay":1})", iced);
    QCOMPARE(lost.value("status").toInt(), 400);
    QCOMPARE(lost.value("message").toString(), PayMgr::checkingText());
    QCOMPARE(m_service->refunds().size(), 1);
    QCOMPARE(one("select status||'|'||refund_amt||'|'||road from online_pay_refund_record"),
        QStringLiteral("2|30.0|commoditySalesReturn"));
    QCOMPARE(one("select is_refund from userBuyRecord where id = 1"), QStringLiteral("0"));
    QCOMPARE(tables::paymentAsk::of(1, "test"), tables::paymentAsk::State::Lost);

    // Within its time-out the re-check leaves it; past it, the return is booked with the refund.
    QVERIFY(settledAsked());
    QCOMPARE(one("select status from online_pay_refund_record"), QStringLiteral("2"));
    SystemClock::advance(HttpMgr::RequestTimeoutMs() + 2000);
    for (int round = 0; round < 2; ++round)
        QVERIFY(settledAsked());
    QCOMPARE(m_service->refunds().size(), 1);
    QCOMPARE(one("select status||'|'||refund_amt from online_pay_refund_record"), QStringLiteral("8|30.0"));
    QCOMPARE(one("select is_refund from userBuyRecord where id = 1"), QStringLiteral("1"));
    QCOMPARE(one("select printf('%.2f', refund_amt) from online_pay_order_record"), QStringLiteral("30.00"));
    QCOMPARE(one("select printf('%.2f', pay_price) from orders where id = 1"), QStringLiteral("25.00"));
    QCOMPARE(tables::paymentAsk::of(1, "test"), tables::paymentAsk::State::Free);
}

// The service holds the online share's answer: the page's return has answered {"answerLater": n}
// at once, the cashier's thread serves a timer and another page call meanwhile, the order's money
// waits at the door, and the return is written, and answered, once the service's answer comes.
void SalesReturnTest::theReturnsRefundHoldsNoOne()
{
    QVERIFY(LocalSql::runAll({ "update payRecord set pay_type = 5, is_online_pay = 1",
        "insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,source) "
        "values "
        "(70001,'P70001',1,8,55,0,0)" }));
    m_service->addTransaction(QStringLiteral("P70001"), 70001, 55);
    m_service->setRefundScript(PayServiceStandIn::RefundsMade);
    m_service->holdRefundAnswers(true);
    Orders page;
    QStringList events;
    QJsonObject answered;
    connect(
        &page, &Orders::commoditySalesReturnAnswered, this, [&events, &answered](const QJsonObject &reply) {
            events << QStringLiteral("return answered");
            answered = reply;
        });
    const QJsonObject now = page.commoditySalesReturn(
        QJsonDocument::fromJson(R"({"order_id":1,"commodity_id":5,"attribute":"冰","specification":"大",)"
                                R"("pay":{"0":{"money":30,"type":5,"is_online_pay":1}}})")
            .object());
    QVERIFY(now.contains("answerLater"));
    events << QStringLiteral("asked");
    QTimer::singleShot(0, this, [this, &events] {
        events << QStringLiteral("timer");
        if (m_service->count("/api/pay/batchRefund") <= 1
            && BillingRecord().payType().value("status").toInt() == 200)
            events << QStringLiteral("page served");
    });
    QVERIFY(QTest::qWaitFor([this] { return m_service->count("/api/pay/batchRefund") == 1; }, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("page served")), 10000);
    // Out while held: on file as asked, the order no other road's, nothing of the return written.
    QCOMPARE(tables::paymentAsk::of(1, "test"), tables::paymentAsk::State::Out);
    QCOMPARE(one("select status||'|'||refund_amt from online_pay_refund_record"), QStringLiteral("2|30.0"));
    QCOMPARE(one("select is_refund from userBuyRecord where id = 1"), QStringLiteral("0"));
    m_service->holdRefundAnswers(false);
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("return answered")), 20000);
    QCOMPARE(events,
        QStringList({ QStringLiteral("asked"), QStringLiteral("timer"), QStringLiteral("page served"),
            QStringLiteral("return answered") }));
    QCOMPARE(answered.value("answerOf"), now.value("answerLater"));
    QCOMPARE(answered.value("status").toInt(), 200);
    QCOMPARE(one("select is_refund from userBuyRecord where id = 1"), QStringLiteral("1"));
    QCOMPARE(one("select status||'|'||refund_amt from online_pay_refund_record"), QStringLiteral("8|30.0"));
    QCOMPARE(tables::paymentAsk::of(1, "test"), tables::paymentAsk::State::Free);
}

#include "SalesReturnTest.moc"
