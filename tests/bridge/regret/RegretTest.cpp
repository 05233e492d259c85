#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/commodity/CommodityCatalogue.h"
#include "billing/kernel/Money.h"
#include "billing/members/CardOrders.h"
#include "billing/orders/OrderJournal.h"
#include "billing/orders/OrderMgr.h"
#include "billing/statements/DailyStatementRow.h"
#include "billing/statements/TableFeeStatement.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/orders/Orders.h"
#include "db/Database.h"
#include "db/StatementHooks.h"
#include "db/TransactionScope.h"
#include "db/tables/billingRecord.h"
#include "db/tables/commodityInventoryRecord.h"
#include "db/tables/paymentAsk.h"
#include "pay/PayMgr.h"
#include "services/BusinessDay.h"
#include "services/HttpMgr.h"
#include "services/SnowflakeGuidMgr.h"
#include "services/SystemClock.h"
#include "services/TimerMgr.h"
#include "services/endpoints/ApiEndpoints.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/PageRefunds.h"
#include "support/PayServiceStandIn.h"
#include "support/SmartScreenCloud.h"
#include "support/TerminalDoors.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>

// Reversing paid orders (反结账) against the payment service's stand-in: everything undone in one
// transaction or nothing at all, online money given back last, and the stock, cards, points,
// commissions and day's counters back where the sale found them.
class RegretTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void counterSaleRoundTrip();
    void refundOrderPaidInCashReversedAgain();
    void halfWayFailureLeavesNothing_data();
    void halfWayFailureLeavesNothing();
    void refundRefusedLeavesNothing_data();
    void refundRefusedLeavesNothing();
    void refundRunsLastAndOnlyForWhatIsStillPaid();
    void commitFailingAfterTheRefundIsRecorded();
    void refundMadeInPartIsKept_data();
    void refundMadeInPartIsKept();
    void refundAnsweredLateIsRecorded();
    void afterMidnightSaleRefreshesItsBusinessDay();
    void refundLinesBeyondTakingsRefused_data();
    void refundLinesBeyondTakingsRefused();
    void aggregatePaymentBookedBackWhenGivenBack_data();
    void aggregatePaymentBookedBackWhenGivenBack();
    void badRefundLinesRefused_data();
    void badRefundLinesRefused();
    void goodRefundLinesBook_data();
    void goodRefundLinesBook();
    void counterSaleReversalLeavesTheStockWhole_data();
    void counterSaleReversalLeavesTheStockWhole();
    void refusals_data();
    void refusals();
    void smartScreenPaymentGivenBack_data();
    void smartScreenPaymentGivenBack();
    void tableOrder();
    void tableOrderPaidAgainReversedAgain();
    void tablePassFailingLeavesNothing_data();
    void tablePassFailingLeavesNothing();
    void tableBillKeepsWhatNoLineGivesBack_data();
    void tableBillKeepsWhatNoLineGivesBack();
    void prepaymentRefundAfterAReversalKeepingMoney_data();
    void prepaymentRefundAfterAReversalKeepingMoney();
    void mergedTablesStayInTheDaysJournal_data();
    void mergedTablesStayInTheDaysJournal();
    void cardRefundsByKind_data();
    void cardRefundsByKind();
    void assistantOrder();
    void cardSaleSumsItsRefills();
    void twoStepCardMoneyReversedLeavesTheDeposit_data();
    void twoStepCardMoneyReversedLeavesTheDeposit();
    void renewalOfATermCard_data();
    void renewalOfATermCard();
    void remoteTerminals();
    void aHeldRefundHoldsOnlyItsTerminal_data();
    void aHeldRefundHoldsOnlyItsTerminal();
    void aRefundTheReversalCannotBookIsKept();
    void refusedScreenRequest_data();
    void refusedScreenRequest();
    void refusedRequestPaidOnTheScreen();

private:
    // Every table a reversal writes or reads for money, and the mirror queue.
    static QStringList state(const QStringList &except = {});
    static QString one(const QString &sql) { return LocalSql::column(sql).value(0); }
    static QJsonObject regret(qint64 id, int isReturn, const QString &pay = QString());
    // The page's reversal and its reply, also one given later.
    static QJsonObject pageRegret(const QJsonObject &request);
    // A payment of the order through the online service, still paid (8).
    bool paidOnline(qint64 transaction, qint64 order, double amount);
    // A paid table bill (50, order 500) with its goods, coupon, card payment and commission.
    static void seedTableOrder();
    // Table bill 50 (order 500) of fee 60 and goods 20 a card paid at the table (the sale raised
    // what the bill holds by them), paid 60 in cash at its close (line 900); `merged`: with
    // record 51 (order 501) merged into it, which holds 10 taken in advance (line 901).
    static void seedCardGoodsBill(bool merged);
    // Table bill 50 (order 500) paid 60.00 online, booked as pay type 5.
    static QStringList onlinePaidTableBill()
    {
        return {
            "insert into billingRecord (id,type,order_id,site_use_fee,already_pay_price,is_pay,pay_time) values "
            "(50,1,500,60,60,1,'2026-12-14 14:00:00')",
            "insert into orders (id,type,status,pay_price,order_price,pay_time,billing_id) values "
            "(500,1,1,60,60,'2026-12-14 14:00:00','50')",
            "insert into payRecord (billing_record_id,type,pay_type,money,is_pay,status,is_online_pay) values "
            "(50,1,5,60,1,0,1)",
        };
    }
    // A paid counter sale of 4 colas (card, two batches, a commission) and 2 chips (cash), erase 1.
    static qint64 sell();
    // An order to reverse: "table" (bill 50, order 500, 60.00 in cash), "table online" (the same
    // bill, 20.00 in cash and 40.00 through the aggregate service, transaction 70001) or "counter"
    // (sell()). Its id.
    qint64 seedOrder(const QString &kind);
    // The reversal's request through the page's bridge ("page") or a terminal's command
    // ("websocket": "regrets" on channel "orders", from a member of staff with the order screen).
    static QJsonObject regretBy(const QString &door, const QJsonObject &request);

    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<PayServiceStandIn> m_service;
    // The business day of the pinned clock, read when asked: the venue's opening hour is known only
    // once the program loaded it.
    QString businessDay() const { return BusinessDay::textOf(SystemClock::now()); }
};

namespace {

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

QStringList RegretTest::state(const QStringList &except)
{
    QStringList rows;
    for (const char *table : { "orders", "userBuyRecord", "commodity", "commodityInventoryRecord",
             "commodityProfit", "payRecord", "memberCardUseRecord", "userMember", "userMemberIntegral",
             "divideRecord", "billingRecord", "assistantRecord", "memberCardRefillRecord",
             "online_pay_order_record", "statement", "income", "erase", "sql" })
        if (!except.contains(QLatin1String(table)))
            rows << LocalSql::rows(QString("select * from %1 order by rowid").arg(table));
    return rows;
}

QJsonObject RegretTest::regret(qint64 id, int isReturn, const QString &pay)
{
    return pageRegret(json(QString(R"({"id":%1,"is_return":%2,"pay":{%3}})").arg(id).arg(isReturn).arg(pay)));
}

namespace {

// A page's call that gives online money back answers later, by `answered`, under the number it was
// first answered.
QJsonObject answeredLater(
    void (Orders::*answered)(QJsonObject), const std::function<QJsonObject(Orders &page)> &call)
{
    Orders page;
    QJsonObject later;
    QObject::connect(&page, answered, [&later](const QJsonObject &reply) { later = reply; });
    const QJsonObject now = call(page);
    if (!now.contains("answerLater"))
        return now;
    if (!QTest::qWaitFor([&later] { return !later.isEmpty(); }, 30000))
        return QJsonObject();
    if (later.value("answerOf") != now.value("answerLater"))
        return QJsonObject { { "answerOf", "wrong" } };
    later.remove("answerOf");
    return later;
}

// A screen's request refused with its online money to give back: the page is answered later.
QJsonObject refuseScreenRequest(const QJsonObject &request)
{
    bool later = false;
    const QJsonObject reply
        = answeredLater(&Orders::equipmentApplyListOperationAnswered, [&request, &later](Orders &page) {
              const QJsonObject now = page.equipmentApplyListOperation(request);
              later = now.contains("answerLater");
              return now;
          });
    return later ? reply : QJsonObject { { "message", "answered at once" } };
}

} // namespace

QJsonObject RegretTest::pageRegret(const QJsonObject &request)
{
    return answeredLater(&Orders::regretAnswered, [&request](Orders &page) { return page.regret(request); });
}

qint64 RegretTest::sell()
{
    const QJsonObject sold = Commodity().buyRecord(json(
        R"({"billing_record_id":0,"is_pay":1,"erase_price":1,"member_id":1,"user_id":11,"data":{)"
        R"("0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":4,"unit_price":10,"member_price":8,)"
        R"("interior_price":6,"divedePerson":"1"},)"
        R"("1":{"area_id":1,"commodity_id":6,"commodity_name":"薯片","number":2,"unit_price":5}},)"
        R"("pay":{"0":{"money":9,"type":3}}})"));
    if (sold.value("status").toInt() != 200) {
        qWarning() << sold;
        return 0;
    }
    return sold.value("order_id").toVariant().toLongLong();
}

qint64 RegretTest::seedOrder(const QString &kind)
{
    if (kind == QLatin1String("counter"))
        return sell();
    const bool online = kind == QLatin1String("table online");
    if (!LocalSql::runAll({
            "insert into billingRecord (id,type,order_id,site_use_fee,already_pay_price,is_pay) values "
            "(50,1,500,60,60,1)",
            "insert into orders (id,type,status,pay_price,order_price,pay_time) values "
            "(500,1,1,60,60,'2026-12-14 14:00:00')",
            online
                ? "insert into payRecord (billing_record_id,type,pay_type,money,is_pay,status,is_online_pay) "
                  "values (50,1,3,20,1,0,0),(50,1,5,40,1,0,1)"
                : "insert into payRecord (billing_record_id,type,pay_type,money,is_pay,status,is_online_pay) "
                  "values (50,1,3,60,1,0,0)",
        }))
        return 0;
    if (online && !paidOnline(70001, 500, 40))
        return 0;
    return 500;
}

QJsonObject RegretTest::regretBy(const QString &door, const QJsonObject &request)
{
    if (door == QLatin1String("page"))
        return pageRegret(request);
    // Relayed by the page as a staff app's command: one giving online money back answers later.
    g_bHasRemoteClient = true;
    RemoteCaller::openSession(
        RemoteCaller::relayedClientId("app-1"), RemoteCaller::Account { 1, 1, 0, false, { "order" } });
    TerminalDoors doors;
    const QJsonObject now = doors.relay("orders,regrets", request, RemoteCaller::kApp, "app-1");
    QJsonObject reply;
    if (!QTest::qWaitFor([&] { return !(reply = doors.replyOf(now)).isEmpty(); }, 30000))
        return QJsonObject { { "fault", "never answered" } };
    return reply;
}

bool RegretTest::paidOnline(qint64 transaction, qint64 order, double amount)
{
    // The service refunds only what it charged.
    if (m_service)
        m_service->addTransaction(QStringLiteral("P%1").arg(transaction), transaction, amount);
    return LocalSql::run(
        QString("insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,"
                "refund_amt,source) values (%1,'P%1',%2,8,%3,0,0)")
            .arg(transaction)
            .arg(order)
            .arg(amount));
}

void RegretTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
    PayMgr::GetInstance();
    TimerMgr::GetInstance().stopTimer("CheckNetOnline");
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void RegretTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // A fixed moment well inside the business day (the venue opens at 08), so that the hour the
    // test runs at moves nothing; the payment service, which checks each request's time, keeps
    // the same clock.
    SystemClock::pin(QDateTime(QDate(2026, 12, 15), QTime(15, 0)));
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("店长");
    g_strOpenTime = QStringLiteral("08");
    g_strSuperAssistantMessage = QStringLiteral("事假");
    // The counter sale below erases 1.00, within the login's limit.
    g_dEraseMaxLimit = 10;
    g_nCommMember = 0;
    g_nCommInterior = 0;
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 } };
    g_jsonIntegralSetting = QJsonObject { { "commodity", 10 } };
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
    QVERIFY(PayMgr::GetInstance().loadOrRegisterPayAccount().isEmpty());
    PayMgr::connectReversalRefunds();

    // Cola (type 1, 10% commission) has 12 in area 1: batch 3 holds 2 at cost 4, batch 7 10 at
    // cost 6; chips 20. Member 1 holds 50 and 5 points at a level of 0.9 on goods.
    QVERIFY(LocalSql::runAll({
        "insert into commodity "
        "(id,name,price,repertory,allow_mumber_card_pay,member_price,interior_price,type) values "
        "(5,'可乐',10,17,1,8,6,1),(6,'薯片',5,20,0,0,0,2)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(3,5,1,2,2,4),(7,5,1,10,10,6),(9,6,1,20,20,2)",
        "insert into userMemberLevel (id,name,comm_status,comm_discount,zero_comm_status,zero_comm_discount) "
        "values (1,'金卡',1,0.9,0,1)",
        "insert into userMember (id,user_id,type,balance,integral,status,level_id,name) values "
        "(1,11,1,50,5,1,1,'张三')",
        "insert into user (id,tel) values (11,'13800000000')",
        "insert into worker (id,name) values (1,'小王')",
        "insert into divide_config (ItemName,ItemType,ItemId,divideRate) values ('饮料',1,1,10)",
    }));
    QVERIFY(LocalSql::run(
        QString("insert into statement (date,commodityPrice,omitLooseChange) values ('%1',100,3)")
            .arg(businessDay())));
    LocalSql::run("delete from sql");
    LocalSql::run("delete from error");
}

void RegretTest::cleanup()
{
    m_service.reset();
    SystemClock::release();
    m_dir.reset();
}

// ---- the counter sale, there and back ------------------------------------------------------

void RegretTest::counterSaleRoundTrip()
{
    const auto stock = [] {
        return LocalSql::rows("select id||':'||surplus from commodityInventoryRecord order by id").join(' ');
    };
    const QString card = one("select balance||'|'||integral from userMember where id = 1");
    const QString day
        = one("select commodityPrice||'|'||omitLooseChange from statement where date = '" + businessDay() + "'");
    const QString stockBefore = stock();

    const qint64 order = sell();
    QVERIFY(order > 0);
    // The sale as it stands: the card paid 36 of it, the commission is settled (paid out).
    QCOMPARE(one("select balance from userMember where id = 1").toDouble(), 14.0);
    QVERIFY(stock() != stockBefore);
    QVERIFY(LocalSql::run("update divideRecord set status = 1"));
    const QString commissions = one("select count(*)||'|'||round(sum(dividePrice),4) from divideRecord");
    QCOMPARE(commissions, "1|4.0");
    SystemClock::advance(3600 * 1000);

    const QJsonObject reply = regret(order, 1, R"("0":{"money":9,"type":3,"is_online_pay":0})");
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("商品订单反结账成功"));
    QCOMPARE(reply.value("is_refund_order").toInt(), 1);
    const qint64 refundOrder = reply.value("refund_order_id").toVariant().toLongLong();
    QVERIFY(refundOrder > order);

    // Batches, the running count, the card, its points and the day's counters as before the sale:
    // the goods came back, and the refund order holds none of them until it is paid.
    QCOMPARE(stock(), stockBefore);
    QCOMPARE(LocalSql::rows("select id||':'||repertory from commodity order by id"),
        QStringList({ "5:17", "6:20" }));
    QCOMPARE(one("select count(*) from commodityProfit"), "0");
    QCOMPARE(one("select balance||'|'||integral from userMember where id = 1"), card);
    QCOMPARE(
        one("select commodityPrice||'|'||omitLooseChange from statement where date = '" + businessDay() + "'"), day);
    // Money and commissions net to nothing, every row kept: the negated lines stand beside them.
    QCOMPARE(one(QString(
                 "select count(*)||'|'||sum(money) from payRecord where billing_record_id = %1 and type = 2")
                     .arg(order)),
        "2|0.0");
    QCOMPARE(one(QString(
                 "select count(*)||'|'||round(sum(dividePrice),4)||'|'||min(status) from divideRecord where "
                 "order_id = %1")
                     .arg(order)),
        "2|0.0|1");
    QCOMPARE(one(QString("select count(*)||'|'||sum(value) from memberCardUseRecord where billing_id = %1")
                     .arg(order)),
        "2|0.0");
    QCOMPARE(
        one(QString("select sum(integral) from userMemberIntegral where order_id = %1").arg(order)), "0");
    QCOMPARE(one(QString("select status||'|'||erase_price from orders where id = %1").arg(order)), "5|0.0");
    QCOMPARE(LocalSql::rows(QString("select is_refund from userBuyRecord where order_id = %1").arg(order)),
        QStringList({ "1", "1" }));
    // The refund order holds the same goods, unpaid and parked, for the cashier to settle again.
    QCOMPARE(one(QString("select type||'|'||status||'|'||pending||'|'||remark from orders where id = %1")
                     .arg(refundOrder)),
        QStringLiteral("2|0|1|(商品反结账)"));
    QCOMPARE(LocalSql::rows(
                 QString("select commodity_id||'x'||number||'|'||is_pay from userBuyRecord where order_id "
                         "= %1 order by id")
                     .arg(refundOrder)),
        QStringList({ "5x4|0", "6x2|0" }));
    // The earner is named on the refund order's line again, unsettled until it is paid.
    QCOMPARE(
        one(QString(
            "select worker_id||'|'||status||'|'||round(dividePrice,4) from divideRecord where order_id = %1")
                .arg(refundOrder)),
        "1|0|4.0");
    // Nothing was paid online, so the service was not asked.
    QVERIFY(m_service->refundRequests().isEmpty());
    QCOMPARE(one("select count(*) from error"), "0");

    // The order is reversed once.
    const QStringList after = state();
    QCOMPARE(compact(regret(order, 1)),
        compact(QJsonObject { { "status", 400 }, { "message", "订单不存在或状态不正确" } }));
    QCOMPARE(state(), after);
}

void RegretTest::refundOrderPaidInCashReversedAgain()
{
    // The sale paid by card and cash is reversed; its refund order is then paid all in cash and
    // reversed in turn. Batches, the card, its points, the day's counters stand as before the
    // sale, every order's money nets to nothing, and no more cash goes back than was taken.
    const auto stock = [] {
        return LocalSql::rows("select id||':'||surplus from commodityInventoryRecord order by id").join(' ');
    };
    const QString stockBefore = stock();
    const QString card = one("select balance||'|'||integral from userMember where id = 1");
    const QString day
        = "select commodityPrice||'|'||omitLooseChange from statement where date = '" + businessDay() + "'";
    const QString dayBefore = one(day);
    const qint64 order = sell();
    QVERIFY(order > 0);
    const QJsonObject first = regret(order, 1, R"("0":{"money":9,"type":3,"is_online_pay":0})");
    QCOMPARE(first.value("status").toInt(), 200);
    const qint64 again = first.value("refund_order_id").toVariant().toLongLong();
    const QJsonObject paid = Orders().payTheBill(
        json(QString(R"({"id":%1,"type":2,"pay":{"0":{"type":3,"money":50}}})").arg(again)));
    QCOMPARE(paid.value("status").toInt(), 200);
    QVERIFY(stock() != stockBefore);
    QCOMPARE(
        regret(again, 1, R"("0":{"money":50.01,"type":3,"is_online_pay":0})").value("status").toInt(), 400);
    const QJsonObject second = regret(again, 1, R"("0":{"money":50,"type":3,"is_online_pay":0})");
    QCOMPARE(second.value("status").toInt(), 200);

    QCOMPARE(stock(), stockBefore);
    QCOMPARE(one("select balance||'|'||integral from userMember where id = 1"), card);
    QCOMPARE(one(day), dayBefore);
    QCOMPARE(
        LocalSql::rows(QString("select billing_record_id||':'||sum(money) from payRecord where type = 2 and "
                               "billing_record_id in (%1,%2) group by billing_record_id order by 1")
                           .arg(order)
                           .arg(again)),
        QStringList({ QString("%1:0.0").arg(order), QString("%1:0.0").arg(again) }));
    QCOMPARE(
        one(QString("select count(*)||'|'||(round(sum(dividePrice),4) = 0) from divideRecord where order_id "
                    "in (%1,%2)")
                .arg(order)
                .arg(again)),
        "4|1");
    QCOMPARE(one("select count(*) from commodityProfit"), "0");
}

void RegretTest::halfWayFailureLeavesNothing_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("order update") << "before update of status on orders";
    QTest::newRow("refund row") << "before insert on payRecord when new.money < 0";
    QTest::newRow("purchase return") << "before update of is_refund on userBuyRecord";
    QTest::newRow("stock restore") << "before update of surplus on commodityInventoryRecord";
    QTest::newRow("refund order") << "before insert on orders";
    QTest::newRow("card refund") << "before insert on memberCardUseRecord";
    QTest::newRow("commission") << "before insert on divideRecord";
}

void RegretTest::halfWayFailureLeavesNothing()
{
    QFETCH(QString, trigger);
    const qint64 order = sell();
    QVERIFY(order > 0);
    // Part of it was paid online: nothing may be refunded when the reversal cannot be stored.
    QVERIFY(paidOnline(70001, order, 5));
    LocalSql::run("delete from error");
    QVERIFY(LocalSql::run("create trigger stop " + trigger + " begin select raise(abort, 'stop'); end"));
    const QStringList before = state();
    const QJsonObject reply = regret(order, 1, R"("0":{"money":9,"type":3,"is_online_pay":0})");
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(state(), before);
    QVERIFY(m_service->refundRequests().isEmpty());
    QVERIFY(one("select count(*) from error").toInt() >= 1);
}

// ---- online refunds ---------------------------------------------------------------------------

void RegretTest::refundRefusedLeavesNothing_data()
{
    QTest::addColumn<int>("script");
    QTest::addColumn<QString>("message");
    QTest::newRow("refused") << int(PayServiceStandIn::RefundRefused) << "在线支付退款失败：退款被拒绝";
    QTest::newRow("to be refunded by hand")
        << int(PayServiceStandIn::RefundFailsOne) << "在线支付退款失败：退款失败，请手动进行退款";
}

void RegretTest::refundRefusedLeavesNothing()
{
    QFETCH(int, script);
    QFETCH(QString, message);
    const qint64 order = sell();
    QVERIFY(order > 0);
    QVERIFY(paidOnline(70001, order, 5));
    LocalSql::run("delete from error");
    m_service->setRefundScript(PayServiceStandIn::RefundScript(script));
    const QStringList before = state();
    QCOMPARE(compact(regret(order, 1)), compact(QJsonObject { { "status", 400 }, { "message", message } }));
    QCOMPARE(state(), before);
    QCOMPARE(m_service->refundRequests().size(), 1);
    // What the service answered stays on record.
    QCOMPARE(one("select count(*) from error where value like '反结账在线支付退款未完成%'"), "1");
}

void RegretTest::refundRunsLastAndOnlyForWhatIsStillPaid()
{
    // A table bill paid 60 online, reversed, paid again online and reversed again: each reversal
    // gives back the payment it found still paid, the second only the second payment.
    QVERIFY(LocalSql::runAll(onlinePaidTableBill()));
    QVERIFY(paidOnline(70001, 500, 60));
    QJsonObject reply = regret(500, 1);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(m_service->refundRequests().size(), 1);
    QJsonObject sent = m_service->refundRequests().at(0);
    QCOMPARE(sent.value("transaction").toArray().size(), 1);
    QCOMPARE(sent.value("transaction").toArray().at(0).toObject().value("transaction_id").toInt(), 70001);
    QCOMPARE(sent.value("amount").toDouble(), 60.0);
    QCOMPARE(sent.value("remark").toString(), QStringLiteral("反结账"));
    QVERIFY(!sent.contains("orders_id"));
    QCOMPARE(
        one("select status||'|'||refund_amt from online_pay_order_record where id = 70001"), "1017|60.0");
    // The refund is kept like every refund the service reports: the refunded amount follows from it.
    QCOMPARE(one("select orders_tb_id||'|'||status||'|'||refund_amt from online_pay_refund_record "
                 "where transaction_id = 70001"),
        "500|8|60.0");

    // Paid again online.
    QVERIFY(LocalSql::runAll({
        "update orders set status = 1, pay_price = 60, pay_time = '2026-12-14 15:00:00' where id = 500",
        "update billingRecord set type = 1, is_pay = 1 where id = 50",
    }));
    QVERIFY(paidOnline(70002, 500, 60));
    reply = regret(500, 1);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(m_service->refundRequests().size(), 2);
    sent = m_service->refundRequests().at(1);
    QCOMPARE(sent.value("transaction").toArray().size(), 1);
    QCOMPARE(sent.value("transaction").toArray().at(0).toObject().value("transaction_id").toInt(), 70002);
    QCOMPARE(
        LocalSql::rows("select id||':'||status||':'||refund_amt from online_pay_order_record order by id"),
        QStringList({ "70001:1017:60.0", "70002:1017:60.0" }));
}

void RegretTest::commitFailingAfterTheRefundIsRecorded()
{
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord (id,type,order_id,site_use_fee,already_pay_price,is_pay) values "
        "(50,1,500,60,60,1)",
        "insert into orders (id,type,status,pay_price,order_price,pay_time) values "
        "(500,1,1,60,60,'2026-12-14 14:00:00')",
        // A row that breaks a deferred rule once the order is reversed: only the commit finds it.
        "create table guard (order_id integer references orders(id) deferrable initially deferred)",
        "create trigger breaks after update of status on orders when new.status = 5 begin "
        "insert into guard values (-1); end",
    }));
    QVERIFY(paidOnline(70001, 500, 60));
    QVERIFY(LocalSql::run("pragma foreign_keys = on"));
    // The refund outlives the rollback: its row, the payment's refunded amount and their mirror.
    const QStringList moneyBack { "online_pay_order_record", "sql" };
    const QStringList before = state(moneyBack);
    const QJsonObject reply = regret(500, 1);
    LocalSql::run("pragma foreign_keys = off");
    QCOMPARE(reply.value("status").toInt(), 400);
    QVERIFY(
        reply.value("message").toString().startsWith(QStringLiteral("事务提交失败，在线支付已退款60.00元")));
    QCOMPARE(m_service->refundRequests().size(), 1);
    QCOMPARE(state(moneyBack), before);
    QCOMPARE(
        one("select orders_tb_id||'|'||status||'|'||refund_amt from online_pay_refund_record"), "500|8|60.0");
    QCOMPARE(one("select status||'|'||refund_amt from online_pay_order_record where id = 70001"), "8|60.0");
    // Reversed again once the fault is mended: nothing more is asked of the service.
    QVERIFY(LocalSql::run("drop trigger breaks"));
    QCOMPARE(regret(500, 1).value("status").toInt(), 200);
    QCOMPARE(m_service->refundRequests().size(), 1);
    QCOMPARE(one("select count(*) from error where value like "
                 "'反结账提交失败，在线支付已退款：订单500，交易70001，金额60.00'"),
        "1");
}

void RegretTest::refundMadeInPartIsKept_data()
{
    QTest::addColumn<int>("script");
    QTest::addColumn<QString>("message");
    QTest::newRow("the second failed") << int(PayServiceStandIn::RefundFailsOne)
                                       << "在线支付退款失败：退款失败，请手动进行退款（已退款5.00元）";
    QTest::newRow("the second left out of a success")
        << int(PayServiceStandIn::RefundOmitsLast) << "在线支付退款失败：未退回交易70002（已退款5.00元）";
}

void RegretTest::refundMadeInPartIsKept()
{
    // Two online payments; the service gives back the first but not the second. The reversal is
    // undone, but the refund the service made stays stored and the money that left stays on its
    // payment, so that a second attempt asks only for the one still held.
    QFETCH(int, script);
    QFETCH(QString, message);
    const qint64 order = sell();
    QVERIFY(order > 0);
    QVERIFY(paidOnline(70001, order, 5));
    QVERIFY(paidOnline(70002, order, 6));
    LocalSql::run("delete from error");
    m_service->setRefundScript(PayServiceStandIn::RefundScript(script));
    const QStringList kept = state({ "online_pay_order_record", "sql" });
    const QJsonObject reply = regret(order, 1);
    QCOMPARE(compact(reply), compact(QJsonObject { { "status", 400 }, { "message", message } }));
    QCOMPARE(state({ "online_pay_order_record", "sql" }), kept);
    QCOMPARE(
        LocalSql::rows("select id||':'||status||':'||refund_amt from online_pay_order_record order by id"),
        QStringList({ "70001:8:5.0", "70002:8:0.0" }));
    // A line the service's answer left out may have gone: it stays asked until the re-check learns
    // what became of it.
    QStringList refunds { QString("70001:8:5.0:%1").arg(order) };
    if (script == int(PayServiceStandIn::RefundOmitsLast))
        refunds << QString("70002:2:6.0:%1").arg(order);
    QCOMPARE(LocalSql::rows("select transaction_id||':'||status||':'||refund_amt||':'||orders_tb_id from "
                            "online_pay_refund_record order by transaction_id"),
        refunds);
    QCOMPARE(one(QString(
                 "select count(*) from error where value like '反结账在线支付退款未完成：订单%1，交易70001,"
                 "70002，金额11.00，已退款：交易70001 5.00%'")
                     .arg(order)),
        "1");

    // The line left out is asked about once its time-out is over: the service made no refund of it.
    if (script == int(PayServiceStandIn::RefundOmitsLast)) {
        SystemClock::advance(HttpMgr::RequestTimeoutMs() + 2000);
        QVERIFY(settledAsked());
        QCOMPARE(one("select status from online_pay_refund_record where transaction_id = 70002"), "9");
    }
    m_service->setRefundScript(PayServiceStandIn::RefundsMade);
    QCOMPARE(regret(order, 1).value("status").toInt(), 200);
    QCOMPARE(m_service->refundRequests().size(), 2);
    const QJsonArray second = m_service->refundRequests().at(1).value("transaction").toArray();
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.at(0).toObject().value("transaction_id").toInt(), 70002);
    QCOMPARE(LocalSql::rows("select id||':'||refund_amt from online_pay_order_record order by id"),
        QStringList({ "70001:5.0", "70002:6.0" }));
}

void RegretTest::refundAnsweredLateIsRecorded()
{
    // The service makes the refund but its answer is lost: nothing of the reversal is written, and
    // the refund stays on file as asked. The attempt made again carries the same request, which
    // the service answers as it did, without refunding a second time.
    const qint64 order = sell();
    QVERIFY(order > 0);
    QVERIFY(paidOnline(70001, order, 5));
    LocalSql::run("delete from error");
    m_service->setRefundScript(8, {}, true);
    const QStringList before = state();
    QCOMPARE(regret(order, 1).value("message").toString(), PayMgr::checkingText());
    QCOMPARE(state(), before);
    QCOMPARE(m_service->refundRequests().size(), 1);
    QCOMPARE(one(QString("select orders_tb_id||'|'||transaction_id||'|'||status||'|'||refund_amt from "
                         "online_pay_refund_record")),
        QString("%1|70001|2|5.0").arg(order));
    QCOMPARE(regret(order, 1).value("status").toInt(), 200);
    QCOMPARE(m_service->refundRequests().size(), 2);
    QCOMPARE(m_service->refunds().size(), 1);
    QCOMPARE(one("select status||'|'||refund_amt from online_pay_order_record where id = 70001"), "1017|5.0");
}

void RegretTest::afterMidnightSaleRefreshesItsBusinessDay()
{
    // Sold at 01:30, before the venue's day turns at 08:00: the sale belongs to the day before,
    // and so does the refresh of the day's figures once it is reversed.
    const auto hook = StatementHooks::recompute;
    StatementHooks::recompute = DailyStatementRow::recompute;
    const auto restore = qScopeGuard([hook] { StatementHooks::recompute = hook; });
    QVERIFY(LocalSql::run("insert into stadium (id,openTime,closeTime) values (7,'08','08')"));
    SystemClock::pin(QDateTime(QDate::fromString(businessDay(), Qt::ISODate).addDays(1), QTime(1, 30)));
    const qint64 order = sell();
    QVERIFY(order > 0);
    const QString row = "select * from statement where date = '" + businessDay() + "'";
    Database::refreshStatement(businessDay());
    const QStringList sold = LocalSql::rows(row);
    SystemClock::advance(3600 * 1000);
    QCOMPARE(regret(order, 1, R"("0":{"money":9,"type":3,"is_online_pay":0})").value("status").toInt(), 200);
    const QStringList reversed = LocalSql::rows(row);
    QVERIFY(reversed != sold);
    // Nothing left for a later refresh to correct.
    Database::refreshStatement(businessDay());
    QCOMPARE(LocalSql::rows(row), reversed);
}

void RegretTest::refundLinesBeyondTakingsRefused_data()
{
    QTest::addColumn<bool>("table");
    QTest::addColumn<QString>("pay");
    // The counter sale took 9 in cash; its card part (36) goes back to the card by itself.
    QTest::newRow("card part typed again") << false << R"("0":{"money":45,"type":3,"is_online_pay":0})";
    QTest::newRow("two lines over the cash")
        << false << R"("0":{"money":5,"type":3,"is_online_pay":0},"1":{"money":4.01,"type":1})";
    QTest::newRow("a negative line") << false << R"("0":{"money":-9,"type":3,"is_online_pay":0})";
    QTest::newRow("an amount that is no number") << false << R"("0":{"money":"9元","type":3})";
    // The table bill took 20 in cash and 40 through the aggregate service, which gives it back.
    QTest::newRow("online part typed as cash") << true << R"("0":{"money":60,"type":3,"is_online_pay":0})";
}

void RegretTest::refundLinesBeyondTakingsRefused()
{
    QFETCH(bool, table);
    QFETCH(QString, pay);
    qint64 order = 500;
    if (table) {
        QVERIFY(LocalSql::runAll({
            "insert into billingRecord (id,type,order_id,site_use_fee,already_pay_price,is_pay) values "
            "(50,1,500,60,60,1)",
            "insert into orders (id,type,status,pay_price,order_price,pay_time) values "
            "(500,1,1,60,60,'2026-12-14 14:00:00')",
            "insert into payRecord (billing_record_id,type,pay_type,money,is_pay,status,is_online_pay) "
            "values "
            "(50,1,3,20,1,0,0),(50,1,5,40,1,0,1)",
        }));
        QVERIFY(paidOnline(70001, 500, 40));
    } else {
        order = sell();
        QVERIFY(order > 0);
    }
    LocalSql::run("delete from error");
    const QStringList before = state();
    const QJsonObject reply = regret(order, 1, pay);
    QCOMPARE(reply.value("status").toInt(), 400);
    QVERIFY2(
        reply.value("message").toString().startsWith(QStringLiteral("退款金额")), qPrintable(compact(reply)));
    QCOMPARE(state(), before);
    QVERIFY(m_service->refundRequests().isEmpty());
}

void RegretTest::aggregatePaymentBookedBackWhenGivenBack_data()
{
    QTest::addColumn<int>("isReturn");
    QTest::addColumn<QStringList>("lines"); // pay_type:money of the bill's payments after the reversal
    QTest::newRow("given back") << 1 << QStringList { "3:20.0", "5:40.0", "3:-20.0", "5:-40.0" };
    QTest::newRow("kept") << 0 << QStringList { "3:20.0", "5:40.0", "3:-20.0" };
}

void RegretTest::aggregatePaymentBookedBackWhenGivenBack()
{
    // A table bill paid 20 in cash and 40 through the aggregate payment service.
    QFETCH(int, isReturn);
    QFETCH(QStringList, lines);
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord (id,type,order_id,site_use_fee,already_pay_price,is_pay) values "
        "(50,1,500,60,60,1)",
        "insert into orders (id,type,status,pay_price,order_price,pay_time) values "
        "(500,1,1,60,60,'2026-12-14 14:00:00')",
        "insert into payRecord (billing_record_id,type,pay_type,money,is_pay,status,is_online_pay) values "
        "(50,1,3,20,1,0,0),(50,1,5,40,1,0,1)",
    }));
    QVERIFY(paidOnline(70001, 500, 40));
    QCOMPARE(
        regret(500, isReturn, R"("0":{"money":20,"type":3,"is_online_pay":0})").value("status").toInt(), 200);
    QCOMPARE(
        LocalSql::rows("select pay_type||':'||money from payRecord where billing_record_id = 50 order by id"),
        lines);
    QCOMPARE(m_service->refundRequests().size(), isReturn);
}

// ---- the refund lines, at every door --------------------------------------------------------

void RegretTest::badRefundLinesRefused_data()
{
    QTest::addColumn<QString>("door");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("isReturn");
    QTest::addColumn<QString>("pay"); // the request's "pay" as sent
    QTest::addColumn<QString>("message");

    const QString wrong = QStringLiteral("退款金额有误");
    const QString beyond = QStringLiteral("退款金额不能超过实收金额");
    struct Case
    {
        const char *name;
        const char *pay; // CASH: what the order took in cash; ABOVE / BELOW: a tenth of a cent off
        const char *message;
    };
    // Every order took its money in cash (the counter sale the rest by card).
    const QList<Case> cases {
        { "money without a pay type", R"({"0":{"money":CASH}})", "wrong" },
        { "pay type 99", R"({"0":{"money":CASH,"type":99}})", "wrong" },
        { "three decimals below", R"({"0":{"money":BELOW,"type":3}})", "wrong" },
        { "three decimals above", R"({"0":{"money":ABOVE,"type":3}})", "wrong" },
        { "NaN", R"({"0":{"money":"NaN","type":3}})", "wrong" },
        { "Infinity", R"({"0":{"money":"Infinity","type":3}})", "wrong" },
        { "-Infinity", R"({"0":{"money":"-Infinity","type":3}})", "wrong" },
        { "text", R"({"0":{"money":"abc","type":3}})", "wrong" },
        { "hex text", R"({"0":{"money":"0x10","type":3}})", "wrong" },
        { "below zero", R"({"0":{"money":-5,"type":3}})", "wrong" },
        { "a cent more than the cash", R"({"0":{"money":CASH.01,"type":3}})", "beyond" },
        { "by a channel that took nothing", R"({"0":{"money":5,"type":1}})", "beyond" },
        { "the cash again by another channel", R"({"0":{"money":CASH,"type":3},"1":{"money":1,"type":2}})",
            "beyond" },
        { "type 5 without a transaction", R"({"0":{"money":5,"type":5,"is_online_pay":1,"online_id":777}})",
            "wrong" },
        { "type 5 typed as cash", R"({"0":{"money":5,"type":5,"is_online_pay":0}})", "wrong" },
        { "type 6 without a transaction", R"({"0":{"money":5,"type":6,"is_online_pay":1}})", "wrong" },
        { "cash marked as paid online", R"({"0":{"money":5,"type":3,"is_online_pay":1}})", "wrong" },
        { "a line under a key nothing reads", R"({"1":{"money":5,"type":3}})", "wrong" },
        { "pay as text", R"("CASH")", "wrong" },
    };
    for (const char *door : { "page", "websocket" }) {
        for (const char *kind : { "table", "counter" }) {
            const QString cash = QByteArray(kind) == "table" ? "60" : "9";
            const QString above = QByteArray(kind) == "table" ? "60.004" : "9.004";
            const QString below = QByteArray(kind) == "table" ? "59.999" : "8.999";
            for (const Case &c : cases)
                QTest::addRow("%s, %s, %s", door, kind, c.name)
                    << QString(door) << QString(kind) << 1
                    << QString(c.pay).replace("ABOVE", above).replace("BELOW", below).replace("CASH", cash)
                    << (QByteArray(c.message) == "wrong" ? wrong : beyond);
        }
        // Money taken through the aggregate service goes back only through it, out of the
        // transaction behind it.
        QTest::addRow("%s, online, not given back through the service", door)
            << QString(door) << "table online" << 0
            << R"({"0":{"money":40,"type":5,"is_online_pay":1,"online_id":70001}})" << wrong;
        QTest::addRow("%s, online, another transaction", door)
            << QString(door) << "table online" << 1
            << R"({"0":{"money":40,"type":5,"is_online_pay":1,"online_id":70002}})" << wrong;
        QTest::addRow("%s, online, a cent more than the transaction", door)
            << QString(door) << "table online" << 1
            << R"({"0":{"money":40.01,"type":5,"is_online_pay":1,"online_id":70001}})" << beyond;
        QTest::addRow("%s, online, the online part as cash", door)
            << QString(door) << "table online" << 1 << R"({"0":{"money":20.01,"type":3}})" << beyond;
    }
}

void RegretTest::badRefundLinesRefused()
{
    QFETCH(QString, door);
    QFETCH(QString, kind);
    QFETCH(int, isReturn);
    QFETCH(QString, pay);
    QFETCH(QString, message);
    const qint64 order = seedOrder(kind);
    QVERIFY(order > 0);
    LocalSql::run("delete from error");
    const QJsonObject request
        = json(QString(R"({"id":%1,"is_return":%2,"pay":%3})").arg(order).arg(isReturn).arg(pay));
    QVERIFY2(!request.isEmpty(), qPrintable(pay));
    const QString before = LocalSql::dump();
    const QJsonObject reply = regretBy(door, request);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(LocalSql::dump(), before);
    QVERIFY(m_service->refundRequests().isEmpty());
}

void RegretTest::goodRefundLinesBook_data()
{
    QTest::addColumn<QString>("door");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("pay");
    QTest::addColumn<QStringList>("lines"); // pay_type:money of the order's payments afterwards
    QTest::addColumn<int>("refunds"); // asked of the payment service
    for (const char *door : { "page", "websocket" }) {
        QTest::addRow("%s, table, cash", door)
            << QString(door) << "table"
            << R"({"0":{"money":60,"type":3}})" << QStringList { "3:60.0", "3:-60.0" } << 0;
        // The one reader takes an amount as numeric text, wherever it is summed.
        QTest::addRow("%s, table, cash as numeric text", door)
            << QString(door) << "table"
            << R"({"0":{"money":"60.00","type":3}})" << QStringList { "3:60.0", "3:-60.0" } << 0;
        QTest::addRow("%s, table, cash in two channels' lines", door)
            << QString(door) << "table"
            << R"({"0":{"money":59.99,"type":3},"1":{"money":0.01,"type":3}})"
            << QStringList { "3:60.0", "3:-59.99", "3:-0.01" } << 0;
        QTest::addRow("%s, counter, cash", door)
            << QString(door) << "counter"
            << R"({"0":{"money":9,"type":3}})" << QStringList { "3:9.0", "3:-9.0" } << 0;
        // The service gives the transaction back; its money is booked back once.
        QTest::addRow("%s, table online, cash and the online line", door)
            << QString(door) << "table online"
            << R"({"0":{"money":20,"type":3},"1":{"money":40,"type":5,"is_online_pay":1,"online_id":70001}})"
            << QStringList { "3:20.0", "5:40.0", "3:-20.0", "5:-40.0" } << 1;
        QTest::addRow("%s, table online, cash alone", door)
            << QString(door) << "table online"
            << R"({"0":{"money":20,"type":3}})" << QStringList { "3:20.0", "5:40.0", "3:-20.0", "5:-40.0" }
            << 1;
    }
}

void RegretTest::goodRefundLinesBook()
{
    QFETCH(QString, door);
    QFETCH(QString, kind);
    QFETCH(QString, pay);
    QFETCH(QStringList, lines);
    QFETCH(int, refunds);
    const qint64 order = seedOrder(kind);
    QVERIFY(order > 0);
    const QJsonObject reply
        = regretBy(door, json(QString(R"({"id":%1,"is_return":1,"pay":%2})").arg(order).arg(pay)));
    QCOMPARE(reply.value("status").toInt(), 200);
    const QString owner = kind == "counter" ? QString("billing_record_id = %1 and type = 2").arg(order)
                                            : QString("billing_record_id = 50 and type = 1");
    QCOMPARE(
        LocalSql::rows("select pay_type||':'||money from payRecord where " + owner + " order by id"), lines);
    QCOMPARE(m_service->refundRequests().size(), refunds);
    QCOMPARE(one(QString("select status from orders where id = %1").arg(order)), "5");
}

// ---- the counter sale's stock ---------------------------------------------------------------

void RegretTest::counterSaleReversalLeavesTheStockWhole_data()
{
    QTest::addColumn<QString>("then"); // what the cashier does with the refund order
    QTest::addColumn<QString>("stock"); // "before": as before the sale; "sold": as the sale left it
    QTest::newRow("left waiting") << "nothing"
                                  << "before";
    QTest::newRow("cancelled") << "cancel"
                               << "before";
    QTest::newRow("paid") << "pay"
                          << "sold";
    QTest::newRow("a line returned, then paid") << "return and pay"
                                                << "";
}

void RegretTest::counterSaleReversalLeavesTheStockWhole()
{
    QFETCH(QString, then);
    QFETCH(QString, stock);
    // The stock as the commodity screens show it: the running counts, the batches, the units each
    // commodity's area still has to sell, and the catalogue's totals (units, value at the price,
    // cost of the batches).
    const auto figures = [] {
        QStringList f;
        f << LocalSql::rows("select id||':'||repertory from commodity order by id").join(' ')
          << LocalSql::rows("select id||':'||surplus from commodityInventoryRecord order by id").join(' ');
        for (qint64 commodity : { 5, 6 }) {
            const auto counts
                = tables::commodityInventoryRecord::counts(commodity, 1, "RegretTest", __LINE__);
            f << (counts ? QString::number(counts->available()) : QString("?"));
        }
        const QJsonObject list = CommodityCatalogue::list(QJsonObject());
        for (const char *key : { "repertory", "total_price", "cost_price" })
            f << list.value(key).toVariant().toString();
        return f;
    };
    const QStringList before = figures();
    const qint64 order = sell();
    QVERIFY(order > 0);
    const QStringList sold = figures();
    QVERIFY(sold != before);
    const QJsonObject reply = regret(order, 1, R"("0":{"money":9,"type":3,"is_online_pay":0})");
    QCOMPARE(reply.value("status").toInt(), 200);
    const qint64 copy = reply.value("refund_order_id").toVariant().toLongLong();
    QVERIFY(copy > 0);
    // The goods came back: no line holds them, the refund order waits with the same goods.
    QCOMPARE(figures(), before);
    QCOMPARE(LocalSql::rows(QString("select commodity_id||'x'||number||'|'||is_pay from userBuyRecord where "
                                    "order_id = %1 order by id")
                                .arg(copy)),
        QStringList({ "5x4|0", "6x2|0" }));

    if (then == "cancel") {
        QCOMPARE(Orders().orderDel(int(copy)).value("status").toInt(), 200);
    } else if (then == "pay") {
        const QJsonObject paid = Orders().payTheBill(
            json(QString(R"({"id":%1,"type":2,"pay":{"0":{"type":3,"money":50}}})").arg(copy)));
        QCOMPARE(paid.value("status").toInt(), 200);
    } else if (then == "return and pay") {
        // A line of the copy returned first, then the rest paid: a unit of cola back on the shelf.
        const qint64 line
            = one(QString("select id from userBuyRecord where order_id = %1 and commodity_id = 5").arg(copy))
                  .toLongLong();
        QCOMPARE(Commodity().refund(int(line), 1, 0, 0).value("status").toInt(), 200);
        const QJsonObject paid = Orders().payTheBill(
            json(QString(R"({"id":%1,"type":2,"pay":{"0":{"type":3,"money":40}}})").arg(copy)));
        QCOMPARE(paid.value("status").toInt(), 200);
        QCOMPARE(one("select repertory from commodity where id = 5"), "14");
        QCOMPARE(
            one(QString("select sum(number) from commodityProfit where order_id = %1 and commodity_id = 5")
                    .arg(copy)),
            "3");
        QCOMPARE(LocalSql::rows("select id||':'||surplus from commodityInventoryRecord order by id"),
            QStringList({ "3:0", "7:9", "9:18" }));
        return;
    }
    QCOMPARE(figures(), stock == "sold" ? sold : before);
    // Paid or given back, the copy's lines hold their units as any line.
    QCOMPARE(one("select count(*) from reversalCopyLine"), then == "nothing" ? "2" : "0");
}

// ---- refusals ----------------------------------------------------------------------------------

void RegretTest::refusals_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("message");
    QTest::newRow("not paid") << QStringList { "insert into orders (id,type,status) values (800,2,0)" }
                              << qint64(800) << "订单不存在或状态不正确";
    QTest::newRow("chain-store member")
        << QStringList { "insert into orders (id,type,status,user_cloud_id) values "
                         "(800,2,1,4)" }
        << qint64(800) << "跨店消费不允许反结账";
    QTest::newRow("a bound member of another venue") << QStringList {
        "insert into orders (id,type,status) values (800,2,1)",
        "insert into memberBindingOrder (order_id,order_type,member_id,origin_stadium) values (800,2,1,0),"
        "(800,2,2,9)"
    } << qint64(800) << "跨店消费不允许反结账";
    QTest::newRow("points already spent") << QStringList {
        "insert into orders (id,type,status) values (800,2,1)",
        "insert into memberBindingOrder (order_id,order_type,member_id,origin_stadium) values (800,2,1,0)",
        "insert into userMemberIntegral (member_id,integral,type,order_id) values (1,10,2,800)"
    } << qint64(800) << "反结账失败，会员卡ID:1积分不足，需要:10，当前:5";
    // A refill of 50.00 with 0.50 given, of which the card has spent part: told in yuan.
    QTest::newRow("refill spent since") << QStringList {
        "insert into orders (id,type,status,pay_price,order_price,member_id,user_id) values (800,4,1,50,50,1,11)",
        "insert into memberCardRefillRecord (balance,member_id,top_up,give,type,order_id) values "
        "(50,1,50,0.5,2,800)"
    } << qint64(800) << "反结账失败，会员卡余额不足：需从卡内扣回50.50元，当前余额50.00元";
    QTest::newRow("table order without its bill")
        << QStringList { "insert into orders (id,type,status) values (800,1,1)" } << qint64(800)
        << "未找到账单记录";
    QTest::newRow("card refund order")
        << QStringList { "insert into orders (id,type,status) values (800,5,1)" } << qint64(800)
        << "会员卡退款订单不可反结账";
    QTest::newRow("points order") << QStringList { "insert into orders (id,type,status) values (800,7,1)" }
                                  << qint64(800) << "未知的订单类型";
    QTest::newRow("all its goods returned before")
        << QStringList { "insert into orders (id,type,status) values (800,2,1)" } << qint64(800)
        << "创建退款订单失败";
}

void RegretTest::refusals()
{
    QFETCH(QStringList, setUp);
    QFETCH(qint64, id);
    QFETCH(QString, message);
    QVERIFY(LocalSql::runAll(setUp));
    const QStringList before = state();
    QCOMPARE(compact(regret(id, 1)), compact(QJsonObject { { "status", 400 }, { "message", message } }));
    QCOMPARE(state(), before);
    QVERIFY(m_service->refundRequests().isEmpty());
}

void RegretTest::smartScreenPaymentGivenBack_data()
{
    // outcome: the final state the service reports for the cloud's refund; 0 none within the
    // wait, -1 the cloud refuses the request.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("payment");
    QTest::addColumn<QStringList>("refunds");
    QTest::newRow("refunded") << 8 << QString() << "1017|60.0" << QStringList { "456|500|8|60.0" };
    QTest::newRow("refund failed") << 9 << "在线支付退款失败：退款失败，请手动进行退款" << "8|0.0"
                                   << QStringList {};
    // Applied and still open: the reversal is undone, the refund kept holding its amount until
    // the cloud's result ends it.
    QTest::newRow("no final state in time")
        << 0 << "在线支付退款失败：退款失败" << "8|60.0" << QStringList { "456|500|1|60.0" };
    QTest::newRow("cloud refuses") << -1 << "在线支付退款失败：签名错误" << "8|0.0" << QStringList {};
}

void RegretTest::smartScreenPaymentGivenBack()
{
    QFETCH(int, outcome);
    QFETCH(QString, message);
    QFETCH(QString, payment);
    QFETCH(QStringList, refunds);
    // A table bill paid 60 at the table's smart screen (its order 456 at the cloud).
    QVERIFY(LocalSql::runAll(onlinePaidTableBill()
        << "insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,refund_amt,source) "
           "values (70001,'456',500,8,60,0,1)"));
    SmartScreenCloud screen;
    QVERIFY(screen.start(m_certificates, m_service.get()));
    screen.cloud.setSmartScreenPayment(QStringLiteral("456"), 70001, 60);
    if (outcome > 0)
        m_service->setRefundState(60001, outcome); // the cloud's first refund
    if (outcome < 0)
        screen.cloud.setEnvelopeCheck([](const QString &, const QByteArray &, const QByteArray &) { return false; });
    PayMgr::GetInstance().setRefundWaitMs(1500);
    // The refunds kept after a rollback reach the payment and the mirror queue.
    const QStringList kept { "online_pay_order_record", "sql" };
    const QStringList before = state(kept);

    const QJsonObject reply = regret(500, 1);
    PayMgr::GetInstance().setRefundWaitMs(30000);
    if (message.isEmpty()) {
        QCOMPARE(reply.value("status").toInt(), 200);
        QCOMPARE(one("select status from orders where id = 500"), "5");
    } else {
        QCOMPARE(compact(reply), compact(QJsonObject { { "status", 400 }, { "message", message } }));
        QCOMPARE(state(kept), before);
    }
    // Asked once of the cloud, nothing of the payment service's batch refund.
    QCOMPARE(screen.cloud.refundOrders().size(), outcome < 0 ? 0 : 1);
    if (outcome >= 0) {
        const QJsonObject sent = screen.cloud.refundOrders().first();
        QCOMPARE(sent.value("order_list").toArray().at(0).toObject().value("amount").toDouble(), 60.0);
        QCOMPARE(sent.value("order_list").toArray().at(0).toObject().value("order_id").toInt(), 456);
    }
    QVERIFY(m_service->refundRequests().isEmpty());
    QCOMPARE(one("select status||'|'||refund_amt from online_pay_order_record where id = 70001"), payment);
    QCOMPARE(LocalSql::rows("select id||'|'||orders_tb_id||'|'||status||'|'||refund_amt from "
                            "online_pay_refund_record order by rowid"),
        refunds);
}

// ---- table, assistant, card sale and renewal orders -------------------------------------------

void RegretTest::seedTableOrder()
{
    // Bill 50 (table fee 60, of it 5 rounded off, coupon 10) merged with bill 51 of order 501;
    // paid 45 in cash, erase 5, goods 8 on the bill; the bill's card paid 20 and earned 2 points.
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord "
        "(id,type,order_id,site_use_fee,round_amount,already_pay_price,is_pay,pay_time,"
        "merge_id) values (50,1,500,60,5,45,1,'2026-12-14 14:00:00',0),(51,3,501,10,0,0,1,'2026-12-14 "
        "14:00:00',50)",
        "insert into orders (id,type,status,pay_price,order_price,erase_price,pay_time,member_id) values "
        "(500,1,1,45,50,5,'2026-12-14 14:00:00',1),(501,1,7,0,0,0,'2026-12-14 14:00:00',1)",
        "insert into payRecord (billing_record_id,type,pay_type,money,is_pay,status) values (50,1,3,45,1,0)",
        "insert into userBuyRecord (id,commodity_id,commodity_name,area_id,billing_record_id,order_id,number,"
        "unit_price,buy_unit_price,total_price,is_pay,is_refund) values (201,5,'可乐',1,50,500,1,8,8,8,1,0)",
        "insert into billingCouponRecord (billing_id,total_price,billing_pay_time) values (50,10,'2026-12-14 "
        "14:00:00')",
        "insert into memberCardUseRecord (billing_id,value,member_id,type,status,is_our) values "
        "(50,20,1,1,1,1)",
        "insert into userMemberIntegral (member_id,integral,type,order_id) values (1,2,1,500)",
        "insert into divideRecord (order_id,type,status,worker_id,dividePrice,actual_price) values "
        "(500,2,1,1,12.5,12.5)",
        "insert into income (time,paySite,payComm,order_id) values ('2026-12-14 14:00:00',37,8,500)",
        "insert into erase (time,eraseSite,order_id) values ('2026-12-14 14:00:00',5,500)",
        "update userMember set balance = 30 where id = 1",
        // The day's goods takings hold counter sales only: the table's close adds none of its goods.
        "update statement set poolTablePrice = 200, coupon = 30, commodityPrice = 100, omitLooseChange = 10",
    }));
}

void RegretTest::tableOrder()
{
    seedTableOrder();
    const QJsonObject reply = regret(500, 0, R"("0":{"money":45,"type":3,"is_online_pay":0})");
    QCOMPARE(compact(reply), compact(QJsonObject { { "status", 200 }, { "message", "台费订单反结账成功" } }));
    QCOMPARE(one("select status||'|'||pay_price||'|'||pay_time||'|'||billing_id from orders where id = 500"),
        "5|0.0||50");
    QCOMPARE(LocalSql::rows("select id||':'||type||':'||is_pay from billingRecord order by id"),
        QStringList({ "50:5:0", "51:3:0" }));
    QCOMPARE(one("select is_pay from userBuyRecord where id = 201"), "0");
    QCOMPARE(one("select sum(money)||'|'||count(*) from payRecord where billing_record_id = 50"), "0.0|2");
    QCOMPARE(one("select balance||'|'||integral from userMember where id = 1"), "50.0|3");
    // The counters come down by the fees (less what was rounded off), the coupons and the erase;
    // the bill's goods were never in the day's goods takings (its close adds none), so the 100
    // of the day's counter sales stays.
    QCOMPARE(
        one("select poolTablePrice||'|'||coupon||'|'||commodityPrice||'|'||omitLooseChange from statement"),
        "135.0|20.0|100.0|5.0");
    // The commission is answered and offered again for the next payment.
    QCOMPARE(LocalSql::rows("select order_id||':'||dividePrice||':'||status from divideRecord order by id"),
        QStringList({ "500:12.5:1", "500:-12.5:1", "0:12.5:0" }));
    // The day paid keeps its income and erase rows; the reversal books their negatives at its own time.
    const QString now = SystemClock::now().toString("yyyy-MM-dd hh:mm:ss");
    QCOMPARE(LocalSql::rows("select time||'|'||paySite||'|'||payComm||'|'||job from income order by id"),
        QStringList({ "2026-12-14 14:00:00|37.0|8.0|0", now + "|-37.0|-8.0|0" }));
    QCOMPARE(LocalSql::rows("select time||'|'||eraseSite from erase order by id"),
        QStringList({ "2026-12-14 14:00:00|5.0", now + "|-5.0" }));
    // The table fee less its rounding: kept at the moment paid, given back at the reversal.
    QVERIFY(LocalSql::run("insert or ignore into stadium (id, openTime, closeTime) values (7, '08', '24')"));
    const auto tableFee = [](const QString &at) {
        return TableFeeStatement::report(
            QJsonObject { { "type", -1 }, { "startTime", at }, { "endTime", at } })
            .value("paySite")
            .toString();
    };
    QCOMPARE(tableFee("2026-12-14 14:00:00") + " " + tableFee(now), QString("32.00 -32.00"));
}

void RegretTest::tableOrderPaidAgainReversedAgain()
{
    // The bill is reversed, paid again with the card (20, 2 points) and reversed again: the card
    // and its points come back by what the second payment took, the first one's answered already.
    seedTableOrder();
    QCOMPARE(regret(500, 0, R"("0":{"money":45,"type":3,"is_online_pay":0})").value("status").toInt(), 200);
    QCOMPARE(one("select balance||'|'||integral from userMember where id = 1"), "50.0|3");
    QCOMPARE(one("select sum(integral) from userMemberIntegral where order_id = 500"), "0");
    QVERIFY(LocalSql::runAll({
        "update orders set status = 1, pay_price = 45, pay_time = '2026-12-14 15:00:00' where id = 500",
        "update billingRecord set type = 1, is_pay = 1 where id = 50",
        "insert into memberCardUseRecord (billing_id,value,member_id,type,status,is_our) values "
        "(50,20,1,1,1,1)",
        "insert into userMemberIntegral (member_id,integral,type,order_id) values (1,2,1,500)",
        "update userMember set balance = 30, integral = 5 where id = 1",
    }));
    QCOMPARE(regret(500, 0).value("status").toInt(), 200);
    QCOMPARE(one("select balance||'|'||integral from userMember where id = 1"), "50.0|3");
    QCOMPARE(one("select sum(integral) from userMemberIntegral where order_id = 500"), "0");
    QCOMPARE(one("select sum(value) from memberCardUseRecord where billing_id = 50").toDouble(), 0.0);
}

void RegretTest::tablePassFailingLeavesNothing_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("order update") << "before update of status on orders";
    QTest::newRow("bills reset") << "before update of is_pay on billingRecord";
    QTest::newRow("refund row") << "before insert on payRecord";
    QTest::newRow("card refund") << "before update of balance on userMember";
    QTest::newRow("counters") << "before update on statement";
    QTest::newRow("commission") << "before insert on divideRecord";
    QTest::newRow("income") << "before insert on income";
    QTest::newRow("erase") << "before insert on erase";
}

void RegretTest::tablePassFailingLeavesNothing()
{
    QFETCH(QString, trigger);
    seedTableOrder();
    QVERIFY(paidOnline(70001, 500, 5));
    LocalSql::run("delete from sql");
    LocalSql::run("delete from error");
    QVERIFY(LocalSql::run("create trigger stop " + trigger + " begin select raise(abort, 'stop'); end"));
    const QStringList before = state();
    const QJsonObject reply = regret(500, 1, R"("0":{"money":45,"type":3,"is_online_pay":0})");
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(state(), before);
    QVERIFY(m_service->refundRequests().isEmpty());
}

void RegretTest::seedCardGoodsBill(bool merged)
{
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord (id,type,order_id,site_use_fee,buy_fee,price,already_pay_price,is_pay,"
        "pay_time,merge_id) values (50,1,500,60,20,80,80,1,'2026-12-14 14:00:00',0)",
        "insert into orders (id,type,status,pay_price,order_price,pay_time) values "
        "(500,1,1,60,80,'2026-12-14 14:00:00')",
        "insert into payRecord (id,billing_record_id,type,pay_type,money,is_pay,status,date) values "
        "(900,50,1,3,60,1,0,'2026-12-14 14:00:00')",
        "insert into userBuyRecord (id,commodity_id,commodity_name,area_id,billing_record_id,order_id,number,"
        "unit_price,buy_unit_price,total_price,is_pay,is_refund) values "
        "(201,5,'可乐',1,50,500,2,10,10,20,1,0)",
    }));
    if (merged)
        QVERIFY(LocalSql::runAll({
            "insert into billingRecord "
            "(id,type,order_id,site_use_fee,price,already_pay_price,is_pay,pay_time,"
            "merge_id) values (51,3,501,10,10,10,1,'2026-12-14 14:00:00',50)",
            "insert into orders (id,type,status,pay_price,order_price,pay_time) values "
            "(501,1,7,0,0,'2026-12-14 14:00:00')",
            "insert into payRecord (id,billing_record_id,type,pay_type,money,is_pay,status,date) values "
            "(901,51,1,3,10,1,0,'2026-12-14 13:00:00')",
        }));
}

void RegretTest::tableBillKeepsWhatNoLineGivesBack_data()
{
    QTest::addColumn<bool>("merged");
    QTest::addColumn<QString>("held"); // what the bill holds before, when not as the close left it
    QTest::addColumn<QString>("pay");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("after"); // bill 50|record 51 after; what the bill holds in all
    const QString done = "200 台费订单反结账成功";
    const QString beyond = "400 退款金额不能超过实收金额";
    const auto cash = [](const char *money) {
        return QString(R"("0":{"money":%1,"type":3,"is_online_pay":0})").arg(money);
    };
    // The lines hold 60 (70 with the record merged in); the card's goods (20) no line gives back.
    QTest::newRow("the cash given back, the card's goods kept")
        << false << "" << cash("60") << done << "20.00|-|20.00";
    QTest::newRow("part of the cash given back") << false << "" << cash("25") << done << "55.00|-|55.00";
    QTest::newRow("the card's goods typed as cash too")
        << false << "" << cash("60.01") << beyond << "80.00|-|80.00";
    QTest::newRow("nothing given back, a record merged in holding money") << true << ""
                                                                          << "" << done << "90.00|0.00|90.00";
    QTest::newRow("all the cash given back, a record merged in")
        << true << "" << cash("70") << done << "20.00|0.00|20.00";
    // An older file's bill holding 50 of its line of 60: no more goes back than it holds.
    QTest::newRow("beyond what an older bill holds")
        << false << "50" << cash("50.01") << beyond << "50.00|-|50.00";
    QTest::newRow("all an older bill holds") << false << "50" << cash("50") << done << "0.00|-|0.00";
    QTest::newRow("an older bill, nothing given back") << false << "50"
                                                       << "" << done << "50.00|-|50.00";
}

void RegretTest::tableBillKeepsWhatNoLineGivesBack()
{
    QFETCH(bool, merged);
    QFETCH(QString, held);
    QFETCH(QString, pay);
    QFETCH(QString, reply);
    QFETCH(QString, after);
    seedCardGoodsBill(merged);
    if (!held.isEmpty())
        QVERIFY(LocalSql::run("update billingRecord set already_pay_price = " + held + " where id = 50"));
    const QJsonObject answer = regret(500, 0, pay);
    QCOMPARE(
        QString::number(answer.value("status").toInt()) + ' ' + answer.value("message").toString(), reply);
    const auto stored = [](int id) {
        const QStringList v
            = LocalSql::column(QString("select already_pay_price from billingRecord where id = %1").arg(id));
        return v.isEmpty() ? QString("-") : Money::fixed(v.first().toDouble());
    };
    QCOMPARE(stored(50) + '|' + stored(51) + '|'
            + Money::fixed(tables::billingRecord::heldCents(merged ? "50,51" : "50") / 100.0),
        after);
    // The lines the close took keep their paid mark: the day that took them reads them so.
    QCOMPARE(LocalSql::rows("select is_pay from payRecord where money > 0 order by id"),
        merged ? QStringList({ "1", "1" }) : QStringList({ "1" }));
}

void RegretTest::prepaymentRefundAfterAReversalKeepingMoney_data()
{
    QTest::addColumn<bool>("older"); // the reversal cleared line 900's mark, as an earlier version did
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("held"); // what the bill holds after, in all
    const auto refund = [](const char *price, const char *row) {
        return QString(R"({"id":50,"price":%1,"type":3,"return_pay_id":%2})").arg(price, row);
    };
    // The reversal gave 20 of the 60 in cash back: the bill keeps 40 of line 900, the card's goods
    // (20) and 15 taken in advance since (line 902): 75.
    QTest::newRow("what the reversal left") << false << refund("40", "900") << "200 退款成功！"
                                            << "35.00";
    QTest::newRow("part of it") << false << refund("15", "900") << "200 退款成功！"
                                << "60.00";
    QTest::newRow("beyond what the reversal left") << false << refund("40.01", "900") << "400 请求错误"
                                                   << "75.00";
    QTest::newRow("the reversal's own line") << false << refund("5", "-1") << "400 请求错误"
                                             << "75.00";
    QTest::newRow("taken in advance since") << false << refund("15", "902") << "200 退款成功！"
                                            << "60.00";
    QTest::newRow("an older reversal's line") << true << refund("40", "900") << "200 退款成功！"
                                              << "35.00";
    QTest::newRow("an older reversal's line, beyond what it left")
        << true << refund("40.01", "900") << "400 请求错误"
        << "75.00";
}

void RegretTest::prepaymentRefundAfterAReversalKeepingMoney()
{
    QFETCH(bool, older);
    QFETCH(QString, request);
    QFETCH(QString, reply);
    QFETCH(QString, held);
    seedCardGoodsBill(false);
    QCOMPARE(regret(500, 0, R"("0":{"money":20,"type":3,"is_online_pay":0})").value("status").toInt(), 200);
    QCOMPARE(one("select is_pay from payRecord where id = 900"), "1");
    if (older)
        QVERIFY(LocalSql::run("update payRecord set is_pay = 0 where id = 900"));
    const QString given = one("select id from payRecord where billing_record_id = 50 and money < 0");
    QVERIFY(
        LocalSql::run("insert into payRecord (id,billing_record_id,type,pay_type,money,is_pay,status,date) "
                      "values (902,50,1,3,15,0,0,'2026-12-15 15:30:00')"));
    QVERIFY(
        LocalSql::run("update billingRecord set already_pay_price = already_pay_price + 15 where id = 50"));
    request.replace("\"return_pay_id\":-1", "\"return_pay_id\":" + given);
    LocalSql::run("delete from sql");
    const QStringList before = state();
    const QJsonObject answer = pageReturnPayBalance(json(request));
    QCOMPARE(
        QString::number(answer.value("status").toInt()) + ' ' + answer.value("message").toString(), reply);
    if (answer.value("status").toInt() != 200)
        QCOMPARE(state(), before);
    QCOMPARE(Money::fixed(tables::billingRecord::heldCents("50") / 100.0), held);
    QCOMPARE(one("select is_pay from payRecord where id = 900"), older ? "0" : "1");
}

void RegretTest::mergedTablesStayInTheDaysJournal_data()
{
    QTest::addColumn<QString>("filter"); // the list's own filter beside the span
    QTest::addColumn<QStringList>("listed"); // id:status of the orders the day lists
    QTest::newRow("every order") << "" << QStringList { "501:7", "500:1" };
    QTest::newRow("paid orders") << R"("status":1,)" << QStringList { "500:1" };
    QTest::newRow("table orders") << R"("type":1,)" << QStringList { "501:7", "500:1" };
}

void RegretTest::mergedTablesStayInTheDaysJournal()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, listed);
    // Bill 50 (order 500) with table 51's session (order 501) merged into it, paid together.
    seedCardGoodsBill(true);
    // An older file's order reversed before its journal row was kept: it left the day, as before.
    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status,pay_price,order_price,pay_time) values (502,1,5,0,30,'')",
        "insert into orderReversal (order_id,type,order_price,pay_price,paid_time,time) values "
        "(502,1,30,30,'2026-12-14 12:00:00','2026-12-14 18:00:00')",
        // The venue's hours, which the day's span reads.
        "insert or ignore into stadium (id, openTime, closeTime) values (7, '08', '24')",
    }));
    OrderMgr::connectJournalRow(&OrderJournal::listedRow);
    const auto day = [&filter] {
        const QJsonObject reply
            = Orders().orderList(json(QString(R"({%1"timeType":0,"between":{"column":)"
                                              R"("pay_time","start_time":"2026-12-14 00:00:00",)"
                                              R"("end_time":"2026-12-14 23:59:59"}})")
                                          .arg(filter)));
        QStringList ids;
        for (const QJsonValue row : reply.value("data").toObject())
            ids << row.toObject().value("id").toVariant().toString() + ':'
                    + row.toObject().value("status").toVariant().toString();
        return qMakePair(ids, compact(reply));
    };
    const auto paid = day();
    QCOMPARE(paid.first, listed);
    QCOMPARE(regret(500, 0, R"("0":{"money":70,"type":3,"is_online_pay":0})").value("status").toInt(), 200);
    // Byte for byte as when paid: the rows, their number and the money.
    QCOMPARE(day().second, paid.second);
    OrderMgr::connectJournalRow({});
}

void RegretTest::cardRefundsByKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("card"); // balance|times|integral after
    QTest::addColumn<QString>("use"); // value|balance of the refund's card-use row; empty: none
    QTest::newRow("stored value") << 1 << 30.0 << 20 << "80.0|3.0|100"
                                  << "-30.0|80.0";
    QTest::newRow("table fee") << 5 << 12.5 << 0 << "62.5|3.0|120"
                               << "-12.5|62.5";
    QTest::newRow("times") << 2 << 2.0 << 0 << "50.0|5.0|120"
                           << "-2.0|5.0";
    QTest::newRow("term: points only") << 4 << 1.0 << 10 << "50.0|3.0|110"
                                       << "-1.0|50.0";
    QTest::newRow("nothing paid, nothing earned") << 6 << 0.0 << 0 << "50.0|3.0|120"
                                                  << "";
}

void RegretTest::cardRefundsByKind()
{
    QFETCH(int, kind);
    QFETCH(double, value);
    QFETCH(int, points);
    QFETCH(QString, card);
    QFETCH(QString, use);
    QVERIFY(LocalSql::run(
        QString("insert into userMember (id,type,balance,times,integral,status) values (9,%1,50,3,120,1)")
            .arg(kind)));
    OrderMgr::MemberRefundInfo info;
    info.member_id = 9;
    info.value = value;
    info.integral = points;
    info.type = kind;
    int isReturn = 0;
    QJsonObject reply;
    {
        TransactionScope tx("RegretTest::cardRefundsByKind");
        QVERIFY(OrderMgr::GetInstance().processMultipleMemberRefunds(
            { info }, 300, "300", isReturn, "2026-12-14 15:00:00", 2, reply));
        QVERIFY(tx.commit());
    }
    QCOMPARE(one("select balance||'|'||times||'|'||integral from userMember where id = 9"), card);
    QCOMPARE(one("select value||'|'||balance from memberCardUseRecord where member_id = 9"), use);
    QCOMPARE(one("select status||'|'||billing_id from memberCardUseRecord where member_id = 9"),
        use.isEmpty() ? QString() : QStringLiteral("2|300"));
    QCOMPARE(one("select integral||'|'||order_id from userMemberIntegral where member_id = 9"),
        points > 0 ? QString("-%1|300").arg(points) : QString());
}

void RegretTest::assistantOrder()
{
    // Two services sold at 30 + 10 an hour, one of them merged in from another order.
    QVERIFY(LocalSql::runAll({
        "insert into assistantLevel (id,name) values (1,'金牌')",
        "insert into orders (id,type,status,pay_price,order_price,pay_time) values "
        "(600,6,1,80,80,'2026-12-14 14:00:00')",
        "insert into assistantRecord (id,order_id,merge_id,status,assistant_user_id,assistant_user_name,"
        "assistant_level_id,assistant_level_name,coach_id,number,single_assistant_price,stadium_assistant_"
        "price) values "
        "(61,600,0,1,3,'小美',1,'金牌',0,1,30,10),(62,600,5,1,4,'小丽',1,'金牌',0,1,30,10)",
        "insert into payRecord (billing_record_id,type,pay_type,money,is_pay,status) values (600,6,3,40,1,0),"
        "(600,6,1,20,1,0),(600,6,2,10,1,0),(600,6,4,10,1,0)",
    }));
    g_dStadiumAssistantPrice = 25;
    // Given back in five lines, each by a channel that took it: every one of them is booked.
    const QJsonObject reply = regret(600, 1,
        R"("0":{"money":30,"type":3,"is_online_pay":0},"1":{"money":20,"type":1,"is_online_pay":0},)"
        R"("2":{"money":10,"type":2,"is_online_pay":0},"3":{"money":10,"type":4,"is_online_pay":0},)"
        R"("4":{"money":10,"type":3,"is_online_pay":0})");
    QCOMPARE(
        compact(reply), compact(QJsonObject { { "status", 200 }, { "message", "助教事假订单反结账成功" } }));
    QCOMPARE(one("select status||'|'||pay_price from orders where id = 600"), "5|0.0");
    QCOMPARE(LocalSql::rows("select id||':'||status from assistantRecord where order_id = 600 order by id"),
        QStringList({ "61:4", "62:1" }));
    QCOMPARE(
        one("select sum(money) from payRecord where billing_record_id = 600 and type = 6").toDouble(), 0.0);
    QCOMPARE(
        one("select count(*) from payRecord where billing_record_id = 600 and type = 6 and money < 0"), "5");
    // Both services parked again, at the price they were sold for.
    QCOMPARE(one("select type||'|'||status||'|'||pending||'|'||remark from orders where id > 600"),
        "6|0|1|助教反结账");
    QCOMPARE(LocalSql::rows("select assistant_user_id from assistantRecord where order_id > 600 order by id"),
        QStringList({ "3", "4" }));
}

void RegretTest::cardSaleSumsItsRefills()
{
    // Card 9 was sold with 100 + 20 given and refilled on the same order with 50: both rows
    // come off, not one of them.
    QVERIFY(LocalSql::runAll({
        "insert into userMember (id,user_id,type,balance,integral,status) values (9,11,1,200,30,1)",
        "insert into orders (id,type,status,pay_price,order_price,pay_time,member_id,user_id) values "
        "(700,3,1,150,150,'2026-12-14 14:00:00',9,11)",
        "insert into memberCardRefillRecord (balance,member_id,top_up,give,type,order_id) values "
        "(120,9,100,20,1,700),(170,9,50,0,1,700)",
        "insert into userMemberIntegral (member_id,integral,type,order_id) values (9,15,3,700)",
        "insert into payRecord (billing_record_id,type,pay_type,money,is_pay,status) values (9,3,3,150,1,0)",
        "update statement set memberPrice = 150, memberDepositAmount = 170, memberGiveAmount = 20, "
        "newMemberCount = 1",
    }));
    const QJsonObject reply = regret(700, 0, R"("0":{"money":150,"type":3,"is_online_pay":0})");
    QCOMPARE(compact(reply), compact(QJsonObject { { "status", 200 }, { "message", "充值订单反结账成功" } }));
    QCOMPARE(one("select balance||'|'||integral from userMember where id = 9"), "30.0|15");
    QCOMPARE(
        one("select balance||'|'||top_up||'|'||give||'|'||type from memberCardRefillRecord where top_up < 0"),
        "30.0|-150.0|-20.0|1");
    QCOMPARE(one("select sum(money)||'|'||min(type) from payRecord where billing_record_id = 9"), "0.0|3");
    QCOMPARE(
        one("select memberPrice||'|'||memberDepositAmount||'|'||memberGiveAmount||'|'||newMemberCount from "
            "statement"),
        "0.0|0.0|0.0|0");
    QCOMPARE(one("select status from orders where id = 700"), "5");
}

void RegretTest::twoStepCardMoneyReversedLeavesTheDeposit_data()
{
    QTest::addColumn<bool>("sale"); // else a refill of card 1
    QTest::newRow("card of 100 + 20 sold") << true;
    QTest::newRow("card refilled with 100 + 20") << false;
}

// The day's deposit counts a money card's top-up and gift on every road: what the two-step sale
// or refill puts in, its reversal takes out again, and it is what the refill records hold.
void RegretTest::twoStepCardMoneyReversedLeavesTheDeposit()
{
    QFETCH(bool, sale);
    QVERIFY(LocalSql::runAll({
        "update user set status = 1 where id = 11",
        "insert into memberCard (id,type,name,price,`key`,`value`,is_del) values (3,1,'储值卡',100,100,20,0)",
    }));
    const auto deposit = [] { return one("select printf('%.2f', memberDepositAmount) from statement"); };
    const QString before = deposit();
    const QJsonObject cash { { "0",
        QJsonObject { { "money", 100 }, { "type", 3 }, { "is_online_pay", 0 } } } };
    const QJsonObject pending = sale
        ? CardOrders::salePending(QJsonObject { { "user_id", 11 }, { "card_id", 3 }, { "level_id", 1 } })
        : CardOrders::refillPending(QJsonObject { { "user_id", 11 }, { "member_id", 1 }, { "status", 0 },
            { "balance", 100 }, { "presenter_balance", 20 }, { "order_price", 100 } });
    QCOMPARE(pending.value("status").toInt(), 200);
    const qint64 order = pending.value("order_id").toVariant().toLongLong();
    const QJsonObject request { { "id", order }, { "data", cash }, { "erase_price", 0 } };
    const QJsonObject paid = sale ? CardOrders::salePay(request) : CardOrders::refillPay(request, nullptr);
    QCOMPARE(paid.value("status").toInt(), 200);
    QCOMPARE(deposit(), QString::number(before.toDouble() + 120, 'f', 2));
    QCOMPARE(
        one(QString("select printf('%.2f', sum(top_up+give)) from memberCardRefillRecord where order_id = %1")
                .arg(order)),
        "120.00");

    const QJsonObject reply = regret(order, 0, R"("0":{"money":100,"type":3,"is_online_pay":0})");
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(deposit(), before);
}

void RegretTest::renewalOfATermCard_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("reply");
    QTest::newRow("30 of 90 days") << 30.0 << "2024-03-01 23:59:59"
                                   << "200|续费订单反结账成功";
    QTest::newRow("the whole term") << 90.0 << "2024-01-01 10:00:00"
                                    << "200|续费订单反结账成功";
    QTest::newRow("more than the term") << 91.0 << "2024-03-31 23:59:59"
                                        << "400|反结账失败，会员卡ID:9期限不足，需要:91天，剩余:90天";
    QTest::newRow("an end that is no date") << 1.0 << "2024-02-30 23:59:59"
                                            << "400|反结账失败，会员卡ID:9期限不足，需要:1天，剩余:0天";
}

void RegretTest::renewalOfATermCard()
{
    QFETCH(double, days);
    QFETCH(QString, end);
    QFETCH(QString, reply);
    const QString stored = end.startsWith("2024-02-30") ? end : QStringLiteral("2024-03-31 23:59:59");
    QVERIFY(LocalSql::runAll({
        QString("insert into userMember (id,user_id,type,balance,integral,status,start_time,end_time) values "
                "(9,11,4,0,0,1,'2024-01-01 10:00:00','%1')")
            .arg(stored),
        "insert into orders (id,type,status,pay_price,order_price,pay_time,member_id,user_id) values "
        "(700,4,1,300,300,'2026-12-14 14:00:00',9,11)",
        QString("insert into memberCardRefillRecord (balance,member_id,top_up,give,type,order_id) values "
                "(0,9,%1,0,2,700)")
            .arg(days),
    }));
    const QStringList before = state();
    const QJsonObject answer = regret(700, 0);
    QCOMPARE(
        QString("%1|%2").arg(answer.value("status").toInt()).arg(answer.value("message").toString()), reply);
    QCOMPARE(one("select end_time from userMember where id = 9"), end);
    if (answer.value("status").toInt() != 200)
        QCOMPARE(state(), before);
}

// ---- remote terminals --------------------------------------------------------------------------

void RegretTest::remoteTerminals()
{
    g_bHasRemoteClient = true;
    QVERIFY(LocalSql::run("insert into orders (id,type,status) values (800,7,1)"));
    const QJsonObject request = json(R"({"id":800,"is_return":0})");
    // A member of staff with the order screen's right reaches the reversal; a customer's
    // terminal does not.
    RemoteCaller::openSession("app-1", RemoteCaller::Account { 1, 1, 0, false, { "order" } });
    QCOMPARE(WebsocketC::instance()
                 ->fsend("orders", "regrets", request, WebsocketC::App, "app-1", true)
                 .value("message")
                 .toString(),
        QStringLiteral("未知的订单类型"));
    const auto refused = [&request](int kind, const QString &client) {
        const QJsonObject reply
            = WebsocketC::instance()->fsend("orders", "regrets", request, kind, client, true);
        return reply.value("status").toInt() == 400
            && reply.value("message").toString() != QStringLiteral("未知的订单类型");
    };
    QVERIFY(refused(WebsocketC::SmartScreen, "screen-1"));
    QVERIFY(refused(WebsocketC::MiniProgram, "mini-1"));
    // Nor does a member of staff without that right.
    RemoteCaller::openSession("app-2", RemoteCaller::Account { 2, 2, 0, false, { "trade" } });
    QVERIFY(refused(WebsocketC::App, "app-2"));
}

void RegretTest::aHeldRefundHoldsOnlyItsTerminal_data()
{
    QTest::addColumn<QString>("paid"); // through the payment service, or at the table's smart screen
    QTest::addColumn<QString>("door");
    QTest::addColumn<bool>("answers"); // the refund is answered at last, or never
    for (const char *paid : { "service", "smart screen" })
        for (const char *door : { "websocket", "relay" })
            for (const bool answers : { true, false })
                QTest::addRow("%s, %s, %s", paid, door, answers ? "answered" : "never answered")
                    << paid << door << answers;
}

// The staff app reverses a table bill paid 60.00 online while the refund's answer is held: the
// cashier's thread does not wait on it. Meanwhile another terminal's command over the websocket
// and two relayed through the page are answered, each with its own reply; the reversal is
// answered once the refund is (given back once, the order reversed), or told the service did
// not answer (nothing written, the mirror queue unchanged).
void RegretTest::aHeldRefundHoldsOnlyItsTerminal()
{
    QFETCH(QString, paid);
    QFETCH(QString, door);
    QFETCH(bool, answers);
    const bool screen = paid == QLatin1String("smart screen");
    const bool websocket = door == QLatin1String("websocket");
    g_bHasRemoteClient = true;
    QVERIFY(LocalSql::runAll(onlinePaidTableBill()));
    // A line paid on another bill, which a goods refund may not take back.
    QVERIFY(
        LocalSql::run("insert into userBuyRecord (id,commodity_id,commodity_name,area_id,billing_record_id,"
                      "order_id,number,unit_price,buy_unit_price,total_price,is_pay,is_refund) values "
                      "(901,5,'可乐',1,61,0,1,10,10,10,1,0)"));
    std::atomic<bool> held { true };
    std::atomic<int> asked { 0 };
    SmartScreenCloud screenCloud;
    if (screen) {
        // Paid at the screen (its order 456 at the cloud); the cloud holds its answer.
        QVERIFY(LocalSql::run("insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,"
                              "refund_amt,source) values (70001,'456',500,8,60,0,1)"));
        QVERIFY(screenCloud.start(m_certificates, m_service.get()));
        screenCloud.cloud.setSmartScreenPayment(QStringLiteral("456"), 70001, 60);
        m_service->setRefundState(60001, 8);
        PayServiceStandIn *service = m_service.get();
        screenCloud.cloud.setEnvelopeCheck(
            [&held, &asked, service](const QString &account, const QByteArray &text, const QByteArray &sign) {
                ++asked;
                while (held)
                    QThread::msleep(20);
                return service->verify(account, text, sign);
            });
    } else {
        QVERIFY(paidOnline(70001, 500, 60));
        m_service->holdRefundAnswers(true);
    }
    if (!answers)
        g_httpTimeoutMs = 1500;
    const auto askedOf = [&] { return screen ? asked.load() : m_service->count("/api/pay/batchRefund"); };

    TerminalDoors doors;
    QVERIFY(doors.open(m_certificates));

    const QStringList before = state();
    const QJsonObject reversal { { "id", 500 }, { "is_return", 1 }, { "pay", QJsonObject() } };
    const RemoteCaller::Account staff { 1, 1, 0, false, { "order" } };
    QJsonObject reversalNow;
    if (websocket) {
        RemoteCaller::openSession("app-1", staff);
        doors.send("orders", "regrets", reversal, RemoteCaller::kApp, "app-1");
    } else {
        RemoteCaller::openSession(RemoteCaller::relayedClientId("app-1"), staff);
        reversalNow = doors.relay("orders,regrets", reversal, RemoteCaller::kApp, "app-1");
        QVERIFY2(reversalNow.contains("answerLater"), qPrintable(QJsonDocument(reversalNow).toJson()));
    }
    QVERIFY(QTest::qWaitFor([&] { return askedOf() == 1; }, 5000));

    // Meanwhile: a smart screen and another staff app's goods refund over the websocket, and two
    // terminals through the page.
    doors.send("poolTable", "selectPoolTableCloud", {}, RemoteCaller::kSmartScreen, "screen-2");
    // The staff app's own next command waits for its reversal.
    if (websocket)
        doors.send("orders", "orderLists", {}, RemoteCaller::kApp, "app-1");
    RemoteCaller::openSession("app-2", staff);
    doors.send("commodity", "refunds", QJsonObject { { "0", 901 }, { "1", 1 }, { "2", 0 }, { "3", 3 } },
        RemoteCaller::kApp, "app-2");
    const QJsonObject boardNow
        = doors.relay("poolTable,selectPoolTables", {}, RemoteCaller::kSmartScreen, "screen-2");
    const QJsonObject cloudNow
        = doors.relay("poolTable,selectPoolTableCloud", {}, RemoteCaller::kMiniProgram, "m1");
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !doors.framesTo("screen-2").isEmpty() && !doors.framesTo("app-2").isEmpty()
                && !doors.replyOf(boardNow).isEmpty() && !doors.replyOf(cloudNow).isEmpty();
        },
        5000));
    QCOMPARE(doors.framesTo("screen-2").size(), 1);
    QCOMPARE(doors.framesTo("app-2").size(), 1);
    QCOMPARE(doors.framesTo("app-2").first().value("signal").toString(), QStringLiteral("refunds"));
    QCOMPARE(
        doors.framesTo("app-2").first().value("message").toString(), QStringLiteral("商品已支付，不能退货"));
    QCOMPARE(doors.framesTo("screen-2").first().value("signal").toString(),
        QStringLiteral("selectPoolTableCloud"));
    QCOMPARE(doors.replyOf(boardNow).value("signal").toString(), QStringLiteral("selectPoolTables"));
    QCOMPARE(doors.replyOf(cloudNow).value("signal").toString(), QStringLiteral("selectPoolTableCloud"));
    // The reversal still waits, and nothing of it is written; the cashier's own reversal of the
    // same payment is refused meanwhile.
    QVERIFY(doors.framesTo("app-1").isEmpty());
    QVERIFY(websocket || doors.replyOf(reversalNow).isEmpty());
    QCOMPARE(state(), before);
    const QJsonObject refused = regret(500, 1);
    QCOMPARE(refused.value("status").toInt(), 400);
    QVERIFY(refused.value("message").toString().startsWith(tables::paymentAsk::busyText()));
    QCOMPARE(state(), before);

    if (answers)
        held = false, m_service->holdRefundAnswers(false);
    QJsonObject reply;
    QVERIFY(QTest::qWaitFor(
        [&] {
            reply = websocket ? doors.framesTo("app-1").value(0) : doors.replyOf(reversalNow);
            return !reply.isEmpty();
        },
        15000));
    held = false;
    QCOMPARE(reply.value("signal").toString(), QStringLiteral("regrets"));
    QCOMPARE(askedOf(), 1);
    if (answers) {
        QCOMPARE(reply.value("status").toInt(), 200);
        QCOMPARE(one("select status from orders where id = 500"), "5");
        QCOMPARE(
            one("select status||'|'||refund_amt from online_pay_order_record where id = 70001"), "1017|60.0");
        QCOMPARE(LocalSql::rows(
                     "select transaction_id||'|'||status||'|'||refund_amt from online_pay_refund_record"),
            QStringList { "70001|8|60.0" });
        QCOMPARE(screen ? screenCloud.cloud.refundOrders().size() : m_service->refundRequests().size(), 1);
    } else {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(reply.value("message").toString(), PayMgr::checkingText());
        QCOMPARE(state(), before);
        // The refund asked of the service stays on file, asked, for the re-check.
        QCOMPARE(LocalSql::rows("select count(*) from online_pay_refund_record where status <> 2"),
            QStringList { "0" });
        QCOMPARE(LocalSql::rows("select count(*) from online_pay_refund_record where status = 2"),
            QStringList { "1" });
        QCOMPARE(LocalSql::rows("select count(*) from error"), QStringList { "0" });
    }
    // Answered once; the staff app's next command after it.
    if (websocket) {
        QVERIFY(QTest::qWaitFor([&] { return doors.framesTo("app-1").size() == 2; }, 5000));
        QCOMPARE(doors.framesTo("app-1").at(1).value("signal").toString(), QStringLiteral("orderLists"));
    }
    QTest::qWait(100);
    QCOMPARE(doors.framesTo("app-1").size(), websocket ? 2 : 0);
    RemoteCaller::closeAllSessions();
}

// The service gives the money back while the order was settled otherwise: the reversal cannot book
// it, so the refund is kept, the error recorded and the staff app told; the order is left alone.
void RegretTest::aRefundTheReversalCannotBookIsKept()
{
    g_bHasRemoteClient = true;
    QVERIFY(LocalSql::runAll(onlinePaidTableBill()));
    QVERIFY(paidOnline(70001, 500, 60));
    m_service->holdRefundAnswers(true);
    RemoteCaller::openSession(
        RemoteCaller::relayedClientId("app-1"), RemoteCaller::Account { 1, 1, 0, false, { "order" } });
    auto closed = qScopeGuard([] { RemoteCaller::closeAllSessions(); });
    TerminalDoors doors;
    const QJsonObject now = doors.relay("orders,regrets",
        QJsonObject { { "id", 500 }, { "is_return", 1 }, { "pay", QJsonObject() } }, RemoteCaller::kApp,
        "app-1");
    QVERIFY(now.contains("answerLater"));
    QVERIFY(QTest::qWaitFor([&] { return m_service->count("/api/pay/batchRefund") == 1; }, 5000));
    QVERIFY(LocalSql::run("update orders set status = 5 where id = 500"));
    const QStringList bill
        = LocalSql::rows("select * from billingRecord") + LocalSql::rows("select * from payRecord");

    m_service->holdRefundAnswers(false);
    QJsonObject reply;
    QVERIFY(QTest::qWaitFor([&] { return !(reply = doors.replyOf(now)).isEmpty(); }, 10000));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(),
        QStringLiteral("在线支付已退款60.00元，反结账未完成，请联系管理员处理"));
    QCOMPARE(m_service->refunds().size(), 1);
    QCOMPARE(
        LocalSql::rows("select transaction_id||'|'||status||'|'||refund_amt from online_pay_refund_record"),
        QStringList { "70001|8|60.0" });
    QCOMPARE(one("select refund_amt from online_pay_order_record where id = 70001").toDouble(), 60.0);
    QCOMPARE(LocalSql::rows("select * from billingRecord") + LocalSql::rows("select * from payRecord"), bill);
    QVERIFY(one("select group_concat(value) from error")
                .contains(QStringLiteral("反结账未完成，在线支付已退款")));
}

QTEST_MAIN(RegretTest)
// A smart screen's request that came with an order paid online, refused at the counter: the
// order is reversed with its payment given back by the service, and only then is the request
// refused; a refund the service refuses leaves the request waiting and everything as it was.
void RegretTest::refusedScreenRequest_data()
{
    QTest::addColumn<int>("script");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("request"); // the request's state afterwards
    QTest::newRow("refund made") << int(PayServiceStandIn::RefundsMade) << "操作成功"
                                 << "2";
    QTest::newRow("refund refused") << int(PayServiceStandIn::RefundRefused) << "在线支付退款失败：退款被拒绝"
                                    << "0";
}

void RegretTest::refusedScreenRequest()
{
    QFETCH(int, script);
    QFETCH(QString, message);
    QFETCH(QString, request);
    const qint64 order = sell();
    QVERIFY(order > 0);
    QVERIFY(paidOnline(70001, order, 5));
    QVERIFY(
        LocalSql::run(QString("insert into requestForOrder (id,pooId,type,status,data,create_time,order_id,"
                              "is_alone) values (9,7,1,0,'{}','%1',%2,1)")
                          .arg(SystemClock::now().toString("yyyy-MM-dd hh:mm:ss"))
                          .arg(order)));
    m_service->setRefundScript(PayServiceStandIn::RefundScript(script));
    const QStringList before = state();
    const QJsonObject reply = refuseScreenRequest(json(R"({"id":9,"status":2})"));
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(m_service->refundRequests().size(), 1);
    QCOMPARE(one("select status from requestForOrder where id = 9"), request);
    if (request == "0") {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(state(), before);
        return;
    }
    QCOMPARE(one(QString("select status from orders where id = %1").arg(order)), "5");
    QCOMPARE(one("select status from online_pay_order_record where id = 70001"), "1017");
}

// The same request paid on the table's screen: its money goes back through the cloud's smart-screen
// refund before the request is refused.
void RegretTest::refusedRequestPaidOnTheScreen()
{
    const qint64 order = sell();
    QVERIFY(order > 0);
    QVERIFY(LocalSql::run(QString("insert into online_pay_order_record (id,order_id,orders_tb_id,status,pay_amt,"
                                  "refund_amt,source) values (70001,'456',%1,8,5,0,1)")
                              .arg(order)));
    SmartScreenCloud screen;
    QVERIFY(screen.start(m_certificates, m_service.get()));
    screen.cloud.setSmartScreenPayment(QStringLiteral("456"), 70001, 5);
    m_service->setRefundState(60001, 8);
    PayMgr::GetInstance().setRefundWaitMs(1500);
    QVERIFY(LocalSql::run(QString("insert into requestForOrder (id,pooId,type,status,data,create_time,order_id,"
                                  "is_alone) values (9,7,1,0,'{}','%1',%2,1)")
                              .arg(SystemClock::now().toString("yyyy-MM-dd hh:mm:ss"))
                              .arg(order)));
    const QJsonObject reply = refuseScreenRequest(json(R"({"id":9,"status":2})"));
    PayMgr::GetInstance().setRefundWaitMs(30000);
    QCOMPARE(reply.value("message").toString(), "操作成功");
    QCOMPARE(screen.cloud.refundOrders().size(), 1);
    QVERIFY(m_service->refundRequests().isEmpty());
    QCOMPARE(one(QString("select status from orders where id = %1").arg(order)), "5");
    QCOMPARE(one("select status from online_pay_order_record where id = 70001"), "1017");
    QCOMPARE(one("select status from requestForOrder where id = 9"), "2");
}

#include "RegretTest.moc"
