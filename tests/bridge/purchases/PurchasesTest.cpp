#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/sale/PurchaseRefund.h"
#include "bridge/commodity/Commodity.h"
#include "db/TransactionScope.h"
#include "services/CashierQuestion.h"
#include "services/SystemClock.h"
#include "services/notices/NotifyManager.h"
#include "services/notices/TTsMessageClass.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/BoardPushes.h"
#include "support/LocalSql.h"
#include "support/RecordedPopup.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Returns and additions on purchase lines, their commission lines and the purchase list of a
// table: the line, the stock count, the bill's or the counter order's totals and the commissions
// move together or not at all; paid lines are left to the order reversal.
class PurchasesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, but init and cleanup around each data row as well as each
    // plain test, so rows of one table cannot influence one another.
    void initTestCase();
    void init();
    void cleanup();

    // A slot ending in _data fills the table for the slot of the same name without the ending,
    // which then runs once per row.
    void changes_data();
    void changes();
    void wholeReturnThenNothingLeft();
    void forcedFailuresLeaveNothing_data();
    void forcedFailuresLeaveNothing();
    void quotaAskedBeforeTheTransaction_data();
    void quotaAskedBeforeTheTransaction();
    void reversalMayReturnAPaidLine();
    void returnNotices_data();
    void returnNotices();
    void remoteReturnPushesBoardAndList();
    void commissionLines_data();
    void commissionLines();
    void earnersNamedOnce();
    void purchaseList();

private:
    // Every row of the tables a return or an addition writes, and the queue.
    static QStringList state();
    // First value of the first row, or an empty string if the query finds nothing. A missing row
    // therefore shows up as a mismatch against a non-empty expected value rather than as an
    // out-of-range access.
    static QString one(const QString &sql) { return LocalSql::column(sql).value(0); }

    // Made once and kept for the whole run: init() takes the CA file from here and the remote test
    // takes the server's certificate and key, so both ends of the connection match.
    TestCertificates m_certificates;
    // Replaced in init() and released in cleanup(), so its lifetime is one test or one data row.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QString s_answer;
// The question texts in the order they were put, so a test can check both how often the cashier
// was asked and what was said.
QStringList s_asked;
// Sum of the transaction depths found at the moments of asking. As a sum it keeps a trace of one
// bad question even if later ones come outside a transaction; cleanup() expects 0.
int s_openWhileAsked = 0;
// Optional work to run while the question is on screen, in place of what a real dialog's event
// loop could deliver. Empty unless a test sets it.
std::function<void()> s_meanwhile;

// Stands in for CashierQuestion::show, so it has to keep that signature; title and buttons are
// ignored. It records first and runs s_meanwhile afterwards, so the depth noted is that of the
// caller and not of the extra work.
QString answer(const QString &, const QString &text, const QStringList &)
{
    s_asked << text;
    s_openWhileAsked += TransactionScope::depth(g_dbLocal.connectionName());
    if (s_meanwhile)
        s_meanwhile();
    return s_answer;
}

// Builds the whole expected answer. Comparing against it also fails when an answer carries an
// additional key, not just when status or message differ.
QJsonObject reply(int status, const QString &message)
{
    return QJsonObject { { "status", status }, { "message", message } };
}

// Shared text for the refusal when more units are to be returned than the line holds.
const char *const kTooMany = "商品退款失败，退款数量请不要大于购买数量，如果多次购买同一件商品请分次退货";

} // namespace

// Flattens the tables into one list that two calls can compare. The order by rowid keeps the
// sequence stable between the calls, and including the sql table means that a statement left in
// the queue counts as a change even if the data rows are untouched.
QStringList PurchasesTest::state()
{
    QStringList rows;
    for (const char *table : { "userBuyRecord", "userBuyRecordLine", "commodity", "billingRecord", "orders",
             "divideRecord", "commodityInventoryRecord", "sql" })
        rows << LocalSql::rows(QString("select * from %1 order by rowid").arg(table));
    return rows;
}

void PurchasesTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    // The table is a single instance that outlives the tests, so one filling serves the run. The
    // remote test needs it because it names its commands by channel and signal.
    RemoteCommands::fill(Remote::CommandTable::instance());
    // Popups become recorders, whose contents returnNotices() reads back through
    // RecordedPopup::shown().
    NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
}

void PurchasesTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    // The schema has to exist before the inserts further down can run.
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    // One hour after session 40 began. At 60 an hour that gives 60 for the table, and with 24 for
    // the cola the seeded price of 84; the cigarettes' 50 stand apart in comm. With a moving clock
    // the re-pricing after a change would give different amounts from run to run.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    g_strStadiumId = QStringLiteral("7");
    g_strAdminId = QStringLiteral("3");
    g_strOperatorName = QStringLiteral("店长");
    // Stays off until the remote test has its connection and switches it on itself.
    g_bHasRemoteClient = false;
    // Speech is on for the app and off for the mini program; returnNotices() relies on this
    // difference to tell a spoken notice from one that is merely shown.
    g_nAppTtsType = 1;
    g_nMiniProgramTtsType = 0;
    g_strWebSocketUrl = QStringLiteral("wss://127.0.0.1:1/newwss/"); // nothing answers there
    // Has to be in place before a test reaches the quota question, otherwise the real dialog would
    // wait for a person.
    CashierQuestion::show = answer;
    s_answer = QStringLiteral("确定");
    s_asked.clear();
    s_openWhileAsked = 0;
    s_meanwhile = nullptr;
    // The list of shown popups is shared by the whole program, so notices of an earlier test would
    // otherwise be counted in this one.
    RecordedPopup::shown().clear();
    // Table 3's running session 40 bought cola (line 101: 3 at 8, retail 10) and cigarettes (104: 2 at
    // 25, not card-payable) unpaid, and 1 cola paid (103). The parked counter order 60 holds 2 cola
    // (102). Area 1 keeps 10 cola, so 5 are still free to sell. Three earners share line 101's 10 %.
    QVERIFY(LocalSql::runAll({
        "insert into chargeSetting (id,mode_id,starting_time,serve,exceed_type,section_type,"
        "section_charge_type) values (1,1,0,0,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60)",
        "insert into poolTable (id,number,pool_table_type_id) values (3,3,1)",
        "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\","
        "price,buy_fee,origin_buy_fee,comm,is_quota,quota_pirce,way_type,discount) values "
        "(40,0,1,3,3,0,'2026-12-14 14:00:00','2026-12-14 15:00:00','',84,24,30,50,0,0,1,1)",
        "insert into orders (id,type,status,pending,order_price,pay_price,comm,trade_no) values "
        "(60,2,0,1,16,0,0,'ORDER_60')",
        "insert into commodityType (id,name,sort,is_del) values (1,'饮料',1,0),(2,'香烟',2,0)",
        "insert into commodityUnits (id,name) values (1,'瓶'),(2,'包')",
        "insert into commodity (id,name,type,units,is_del,allow_mumber_card_pay,price,repertory) values "
        "(5,'可乐',1,1,0,1,10,3),(6,'香烟',2,2,0,0,25,8)",
        "insert into commodityArea (id,name,pool_type,is_alone) values (1,'吧台','1',1)",
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus,cost_price) values "
        "(5,1,12,10,2.5),(6,1,10,10,12)",
        "insert into userBuyRecord (id,commodity_id,commodity_name,area_id,billing_record_id,order_id,number,"
        "unit_price,buy_unit_price,org_unit_price,total_price,is_pay,is_refund) values "
        "(101,5,'可乐',1,40,0,3,8,8,10,24,0,0),"
        "(102,5,'可乐',1,0,60,2,8,8,10,16,0,0),"
        "(103,5,'可乐',1,40,0,1,8,8,10,8,1,0),"
        "(104,6,'香烟',1,40,0,2,25,25,25,50,0,0)",
        "insert into worker (id,name) values (1,'小王'),(2,'小李'),(3,'老张')",
        "insert into divide_config (ItemName,ItemType,ItemId,divideRate) values ('饮料',1,1,10)",
        "insert into divideRecord (order_id,type,status,worker_id,worker_name,unit_price,total_price,"
        "divideRate,divideNumber,dividePrice,parent_id,number) values "
        "(0,1,0,1,'小王',8,24,0.05,2,1.2,101,3),(0,1,0,2,'小李',8,24,0.05,2,1.2,101,3),"
        "(0,1,1,3,'老张',8,8,0.1,1,0.8,103,1)",
        "delete from sql",
        "delete from error",
    }));
}

void PurchasesTest::cleanup()
{
    // The cashier is never asked while a transaction is open.
    QCOMPARE(s_openWhileAsked, 0);
    CashierQuestion::show = nullptr;
    SystemClock::release();
    // The directory goes last and the next init() creates another, so triggers and rows added by a
    // test end with it.
    m_dir.reset();
}

void PurchasesTest::changes_data()
{
    // The three numbers are passed to Commodity::refund in this order. Type 0 returns units and
    // type 1 adds them to the line.
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("type");
    QTest::addColumn<QJsonObject>("expected");
    // Reads and what they give ("read=>value"); none: nothing changed at all.
    QTest::addColumn<QStringList>("checks");

    // 3 units less 1 leave 2 at 8, so the total falls from 24 to 16, and each of the two unsettled
    // shares becomes 16 × 0.05 = 0.8. The shelf count rises from 3 to 4, and the return is logged
    // as its own row with number -1 under table 3.
    QTest::newRow("return 1 of 3 at 8 from a table")
        << 101 << 1 << 0 << reply(200, "商品退款成功")
        << QStringList {
               // The session is re-priced after the commit: the statements are read as they ran.
               "select count(*) from sql where value like "
               "'%userBuyRecord set number = number - 1,total_price = 16.00 where ( id = 101)%'=>1",
               "select number||'|'||is_refund from userBuyRecord where id = 101=>2|0",
               "select repertory from commodity where id = 5=>4",
               "select pool_id||'|'||status||'|'||order_id||'|'||record_id||'|'||number||'|'||time||'|'||"
               "commodity_id||'|'||commodity_name||'|'||admin_id||'|'||admin_name||'|'||type "
               "from userBuyRecordLine=>3|0|0|101|-1|2026-12-14 15:00:00|5|可乐|3|店长|0",
               // Queued as they ran: the bill loses 8 and the retail 10 of the unit.
               "select count(*) from sql where value like '%billingRecord set price = price - 8.00, "
               "buy_fee = buy_fee-8.00, origin_buy_fee = origin_buy_fee-10.00 where ( id = 40)%'=>1",
               // Unsettled commissions follow the line; the settled one of line 103 stays.
               "select group_concat(number||'/'||total_price||'/'||dividePrice, ' ') from divideRecord "
               "where parent_id = 101=>2/16.0/0.8 2/16.0/0.8",
               "select dividePrice from divideRecord where parent_id = 103=>0.8",
           };
    // Cigarettes have allow_mumber_card_pay 0, so their amount sits in the bill's comm: 50 less
    // one unit at 25. The shelf count goes from 8 to 9.
    QTest::newRow("return of a line not card-payable lowers comm")
        << 104 << 1 << 0 << reply(200, "商品退款成功")
        << QStringList { "select count(*) from sql where value like "
                         "'%billingRecord set comm = comm-25.00 where ( id = 40)%'=>1",
               "select repertory from commodity where id = 6=>9" };
    QTest::newRow("return from a parked counter order: its price, no return line")
        << 102 << 1 << 0 << reply(200, "商品退款成功")
        << QStringList { "select order_price||'|'||pay_price from orders where id = 60=>8.0|0.0",
               "select count(*) from userBuyRecordLine=>0" };
    QTest::newRow("return of more than the line") << 101 << 4 << 0 << reply(400, kTooMany) << QStringList();
    // Zero units is refused with the general failure text, not with the one about too many.
    QTest::newRow("return of none") << 101 << 0 << 0 << reply(400, "商品退款失败") << QStringList();
    QTest::newRow("no such line") << 999 << 1 << 0 << reply(400, "没有此购买记录") << QStringList();
    QTest::newRow("paid line: no return")
        << 103 << 1 << 0 << reply(400, "商品已支付，不能退货") << QStringList();
    QTest::newRow("paid line: no addition")
        << 103 << 1 << 1 << reply(400, "商品已支付，不能添加") << QStringList();

    // 3 + 2 units at 8 make 40, the shelf count goes from 3 to 1, and each unsettled share becomes
    // 40 × 0.05 = 2. Additions leave no row in userBuyRecordLine, unlike returns from a table.
    QTest::newRow("addition to a table line")
        << 101 << 2 << 1 << reply(200, "商品添加成功")
        << QStringList {
               "select count(*) from sql where value like "
               "'%userBuyRecord set number = number+2,total_price = 40.00 where ( id = 101)%'=>1",
               "select number from userBuyRecord where id = 101=>5",
               "select repertory from commodity where id = 5=>1",
               "select count(*) from sql where value like '%billingRecord set price = price + 16.00, "
               "buy_fee = buy_fee + 16.00, origin_buy_fee = origin_buy_fee + 16.00 where ( id = 40)%'=>1",
               "select group_concat(number||'/'||total_price||'/'||dividePrice, ' ') from divideRecord "
               "where parent_id = 101=>5/40.0/2.0 5/40.0/2.0",
               "select count(*) from userBuyRecordLine=>0",
           };
    // 10 in the batches less 3 + 2 unpaid leaves 5: this line's own unpaid units count as taken.
    QTest::newRow("addition beyond the area's stock")
        << 101 << 6 << 1 << reply(400, "当前商品库存不足") << QStringList();
    // One more unit at 8 takes the order from 16 to 24, while pay_price stays 0 because the order
    // is still unpaid.
    QTest::newRow("addition to a counter line raises what the order costs")
        << 102 << 1 << 1 << reply(200, "商品添加成功")
        << QStringList { "select order_price||'|'||pay_price from orders where id = 60=>24.0|0.0" };
    // A negative addition is turned down, so it cannot serve as a return that bypasses the
    // return's own checks and log row.
    QTest::newRow("addition of a negative count")
        << 101 << -2 << 1 << reply(400, "商品添加失败") << QStringList();
}

void PurchasesTest::changes()
{
    QFETCH(int, id);
    QFETCH(int, number);
    QFETCH(int, type);
    QFETCH(QJsonObject, expected);
    QFETCH(QStringList, checks);
    // Has to be taken before the call, since it is the reference for the rows that must leave
    // nothing behind.
    const QStringList before = state();
    QCOMPARE(Commodity().refund(id, number, type, 0), expected);
    // An empty list of checks means a refusal, and then the tables and the queue have to be
    // identical, not merely the line itself.
    if (checks.isEmpty())
        QCOMPARE(state(), before);
    // The text before the first arrow is the query and everything after it the expected value, so
    // a query must not contain the arrow itself.
    for (const QString &check : checks)
        QCOMPARE(one(check.section("=>", 0, 0)), check.section("=>", 1));
    // The seeded bill has is_quota 0, so even the additions go through without a question.
    QVERIFY(s_asked.isEmpty()); // no quota on this bill
}

void PurchasesTest::wholeReturnThenNothingLeft()
{
    // Returning all 3 units takes another path than a partial return: the quantity is not reduced
    // to 0, the line is marked refunded instead.
    QCOMPARE(Commodity().refund(101, 3, 0, 0), reply(200, "商品退款成功"));
    // The line keeps its quantity and total and counts as refunded.
    QCOMPARE(
        one("select number||'|'||total_price||'|'||is_refund from userBuyRecord where id = 101"), "3|24.0|1");
    // The full quantity goes back to the shelf: 3 + 3.
    QCOMPARE(one("select repertory from commodity where id = 5"), "6");
    QCOMPARE(LocalSql::column("select status from divideRecord where parent_id = 101"), QStringList());
    // A settled commission of a wholly returned line was paid out: it stays.
    QVERIFY(LocalSql::run("update divideRecord set parent_id = 102 where parent_id = 103"));
    QCOMPARE(Commodity().refund(102, 2, 0, 0), reply(200, "商品退款成功"));
    QCOMPARE(LocalSql::column("select status from divideRecord where parent_id = 102"), QStringList { "1" });
    // A refunded line is treated as if it did not exist, so the same goods cannot be given back a
    // second time.
    QCOMPARE(Commodity().refund(101, 1, 0, 0), reply(400, "没有此购买记录"));
}

void PurchasesTest::forcedFailuresLeaveNothing_data()
{
    // Each row names one write to be made to fail. The trigger text is the middle part of a create
    // trigger statement, and the message is the general failure text of a return or of an
    // addition.
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("message");

    QTest::newRow("return: the line") << 101 << 0 << "before update on userBuyRecord"
                                      << "商品退款失败";
    QTest::newRow("return: the return line") << 101 << 0 << "before insert on userBuyRecordLine"
                                             << "商品退款失败";
    // Limited to the repertory column, so updates of the commodity row that leave that column
    // alone are not stopped.
    QTest::newRow("return: the stock count") << 101 << 0 << "before update of repertory on commodity"
                                             << "商品退款失败";
    QTest::newRow("return: the bill") << 101 << 0 << "before update on billingRecord"
                                      << "商品退款失败";
    QTest::newRow("return: the counter order") << 102 << 0 << "before update on orders"
                                               << "商品退款失败";
    QTest::newRow("return: the commissions") << 101 << 0 << "before update on divideRecord"
                                             << "商品退款失败";
    QTest::newRow("addition: the stock count") << 101 << 1 << "before update of repertory on commodity"
                                               << "商品添加失败";
    QTest::newRow("addition: the bill") << 101 << 1 << "before update on billingRecord"
                                        << "商品添加失败";
    QTest::newRow("addition: the counter order") << 102 << 1 << "before update on orders"
                                                 << "商品添加失败";
    QTest::newRow("addition: the commissions") << 101 << 1 << "before update on divideRecord"
                                               << "商品添加失败";
}

void PurchasesTest::forcedFailuresLeaveNothing()
{
    QFETCH(int, id);
    QFETCH(int, type);
    QFETCH(QString, trigger);
    QFETCH(QString, message);
    // With raise(abort) SQLite undoes just the failing statement and keeps the transaction open.
    // Writes made earlier in the same change therefore vanish only if the code rolls back, which
    // is what the comparison shows. The trigger is created before the snapshot and lives in this
    // row's database.
    QVERIFY(LocalSql::run("create trigger stop " + trigger + " begin select raise(abort, 'stop'); end"));
    const QStringList before = state();
    // One unit is valid for both lines and both types, so the trigger is the reason for the
    // failure. The error table is not part of state(), which lets the failure be recorded there
    // without breaking the comparison.
    QCOMPARE(Commodity().refund(id, 1, type, 0), reply(400, message));
    QCOMPARE(state(), before);
    // Recorded (the quota's look at the bill may record its own failed writes too).
    QVERIFY(one("select count(*) from error").toInt() >= 1);
}

void PurchasesTest::quotaAskedBeforeTheTransaction_data()
{
    // The server number tells where the request comes from: 0 and 1 may put the question to the
    // cashier, 3 is the app.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("server");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<bool>("asked");

    // Declining counts as a handled request: the status is 200 and the message alone says that
    // nothing was added. Callers cannot tell the outcome from the status.
    QTest::newRow("cashier says no") << "取消" << 0 << reply(200, "取消添加商品") << true;
    QTest::newRow("cashier goes on") << "确定" << 0 << reply(200, "商品添加成功") << true;
    QTest::newRow("the page's own code for the PC") << "确定" << 1 << reply(200, "商品添加成功") << true;
    // Nobody at a terminal can answer the counter's dialog.
    QTest::newRow("from the app") << "确定" << 3 << reply(400, WebsocketC::counterOnlyMessage()) << false;
}

void PurchasesTest::quotaAskedBeforeTheTransaction()
{
    QFETCH(QString, answer);
    QFETCH(int, server);
    QFETCH(QJsonObject, expected);
    // The bill stands at 60 + 24 = 84. Five more cola at 8 bring it to 124, past the quota of 100,
    // and 5 is also exactly what the area can still sell, so the stock check does not refuse
    // first.
    QFETCH(bool, asked);
    // One hour at 60 and the goods stand near a quota of 100.
    QVERIFY(LocalSql::run("update billingRecord set is_quota = 1, quota_pirce = 100 where id = 40"));
    s_answer = answer;
    // Work the dialog's event loop delivers meanwhile runs and is stored on its own.
    s_meanwhile = [] { QCOMPARE(Commodity().addUnits("听").value("status").toInt(), 200); };
    // Needed for the rows that must leave the quantity alone, whether by the cashier's refusal or
    // by the app's.
    const QString lineBefore = one("select number from userBuyRecord where id = 101");
    QCOMPARE(Commodity().refund(101, 5, 1, server), expected);
    // Exactly one question per addition, and none at all for the app's request.
    QCOMPARE(s_asked.size(), asked ? 1 : 0);
    if (asked)
        QVERIFY(s_asked.first().contains("添加后将超出定额，是否继续？"));
    // The unit added during the question is there even when the cashier then declines, so it does
    // not depend on the addition's outcome. Without a question the extra work does not run and no
    // such unit exists.
    QCOMPARE(one("select count(*) from commodityUnits where name = '听'"), asked ? "1" : "0");
    // 3 + 5 = 8 after success; otherwise the quantity read before the call.
    QCOMPARE(one("select number from userBuyRecord where id = 101"),
        expected.value("message").toString() == QStringLiteral("商品添加成功") ? "8" : lineBefore);
}

void PurchasesTest::reversalMayReturnAPaidLine()
{
    // The order reversal gives a paid line back with its money, inside its own transaction.
    {
        // The inner block ends the scope before the reads below, so they see what was committed.
        // The return joins the caller's transaction and is stored by the caller's commit.
        TransactionScope tx("OrderMgr::processCommodityOrderRegret");
        QCOMPARE(PurchaseRefund::returnForReversal(103, 1), reply(200, "商品退款成功"));
        QVERIFY(tx.commit());
    }
    QCOMPARE(one("select is_refund from userBuyRecord where id = 103"), "1");
    // One cola back on the shelf: 3 + 1. The return also leaves its log row, as one from a table
    // does.
    QCOMPARE(one("select repertory from commodity where id = 5"), "4");
    QCOMPARE(one("select count(*) from userBuyRecordLine where record_id = 103"), "1");
}

void PurchasesTest::returnNotices_data()
{
    // An empty text in spoken or shown means that this channel must stay silent. Server 2 is the
    // mini program, 3 the app and 4 the smart screen.
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<QString>("shown");

    QTest::newRow("app return, spoken and shown") << 101 << 1 << 3 << "收到APP端商品退货请求"
                                                  << "收到APP端商品退货请求";
    QTest::newRow("mini-program return, speech off: shown") << 101 << 1 << 2 << ""
                                                            << "收到小程序端商品退货请求";
    // A notice tells that a request came in, not that it succeeded, so an unknown line is still
    // announced. A request for more units than the line holds is not, as the last row shows.
    QTest::newRow("smart screen, no such line: still told") << 999 << 1 << 4 << "收到智慧屏端商品退货请求"
                                                            << "收到智慧屏端商品退货请求";
    QTest::newRow("from the counter: nothing") << 101 << 1 << 0 << ""
                                               << "";
    QTest::newRow("too many: nothing told") << 101 << 9 << 3 << ""
                                            << "";
}

void PurchasesTest::returnNotices()
{
    QFETCH(int, id);
    QFETCH(int, number);
    QFETCH(int, server);
    QFETCH(QString, spoken);
    QFETCH(QString, shown);
    // A spy records nothing that was emitted before it existed, so it has to be set up ahead of
    // the call.
    QSignalSpy started(TTsMessageClass::instance(), &TTsMessageClass::started);
    // The answer is not looked at here; changes() covers it, and two of the rows are refusals on
    // purpose.
    Commodity().refund(id, number, 0, server);
    // Joins the first argument of every signal seen so far. A notice spoken twice gives a longer
    // text and fails the comparison.
    auto texts = [&] {
        QStringList t;
        for (const QList<QVariant> &args : started)
            t << args.first().toString();
        return t.join(',');
    };
    // An expected empty text would match at once, before a late announcement could arrive, so
    // silence is given 100 ms to be disproved.
    if (spoken.isEmpty())
        QTest::qWait(100);
    // Speech may start after refund() has returned, hence the retrying comparison.
    QTRY_COMPARE(texts(), spoken);
    QStringList contents;
    for (const NotifyItem &item : RecordedPopup::shown())
        contents << item.content;
    QCOMPARE(contents.join(','), shown);
}

void PurchasesTest::remoteReturnPushesBoardAndList()
{
    // Plays the cloud's end of the websocket and keeps the frames it receives, with the
    // certificate that matches the caFile set in init().
    StandInCloud cloud;
    QVERIFY(cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    WebsocketC *client = WebsocketC::instance();
    // Earlier pushes tried the address where nothing answers.
    client->closeConnection();
    client->openConnection(cloud.url());
    // Waits for a first frame too, so that what the client sends on connecting is already in the
    // list before the counting starts.
    QVERIFY(QTest::qWaitFor([&] { return client->isConnected() && !cloud.frames.isEmpty(); }));
    // Switched on after the connection stands; init() turns it off again for the next test.
    g_bHasRemoteClient = true;
    // The session name has to be the one passed to fsend below, as the call is made on that
    // session's behalf.
    RemoteCaller::openSession("app-1", RemoteCaller::Account { 1, 1, 0, false, { "order" } });
    // Counts over all frames since the connection, not from a given index. The expected values
    // further down are therefore running totals: 0 after the refusal, 1 after the return.
    auto lists = [&] {
        return std::count_if(cloud.frames.begin(), cloud.frames.end(), [](const QJsonObject &f) {
            return f.value("channel") == QLatin1String("commodity")
                && f.value("signal") == QLatin1String("commodityLists");
        });
    };

    // A paid line is refused to the app too: no board, no list.
    int from = cloud.frames.size();
    QCOMPARE(
        client
            ->fsend("commodity", "refunds", QJsonObject { { "0", 103 }, { "1", 1 }, { "2", 0 }, { "3", 3 } },
                WebsocketC::App, "app-1", false)
            .value("message")
            .toString(),
        QStringLiteral("商品已支付，不能退货"));
    QCOMPARE(boardPushesUntilMarker(cloud, from), QStringList());
    QCOMPARE(lists(), 0);

    // Moved forward so that the board pushes are looked for among the frames of the next call.
    from = cloud.frames.size();
    QCOMPARE(
        client
            ->fsend("commodity", "refunds", QJsonObject { { "0", 101 }, { "1", 1 }, { "2", 0 }, { "3", 3 } },
                WebsocketC::App, "app-1", false)
            .value("status")
            .toInt(),
        200);
    QCOMPARE(boardPushesUntilMarker(cloud, from), QStringList { "selectPoolTables" });
    // The list push may come in after the board's, so the count is retried. A single accepted
    // return gives a single list.
    QTRY_COMPARE(lists(), 1);
    QCOMPARE(one("select number from userBuyRecord where id = 101"), "2");

    // A customer's terminal may not return anything.
    QCOMPARE(
        client
            ->fsend("commodity", "refunds", QJsonObject { { "0", 101 }, { "1", 1 }, { "2", 0 }, { "3", 2 } },
                WebsocketC::MiniProgram, "mp-1", false)
            .value("status")
            .toInt(),
        400);
    QCOMPARE(one("select number from userBuyRecord where id = 101"), "2");
    // A table's purchases, the record at key "0", for the customer who scanned its code too.
    QCOMPARE(client
                 ->fsend("poolTable", "showPoolTables", QJsonObject { { "0", 3 } }, WebsocketC::MiniProgram,
                     "mp-1", false)
                 .value("status")
                 .toInt(),
        200);
    // Asks for session 40 after its table was opened by the same customer session in the call
    // above.
    const QJsonObject list
        = client->fsend("commodity", "buyLists", QJsonObject { { "0", 40 } }, WebsocketC::MiniProgram, "mp-1", false);
    QCOMPARE(list.value("status").toInt(), 200);
    QCOMPARE(list.value("data").toObject().size(), 3);
    // Sessions and connection are shared by the whole program, so they are closed here rather than
    // left to the next test.
    RemoteCaller::closeAllSessions();
    client->closeConnection();
}

void PurchasesTest::commissionLines_data()
{
    // The request is kept as JSON text, so a row can show exactly which keys are sent, which are
    // left out, and whether an id is a number or a string.
    QTest::addColumn<QString>("request");
    // Per earner: worker|order_id|actual_price|time|status|unit_price|total_price|divideRate|
    // divideNumber|dividePrice|units_name|units_id|number|admin_id|admin_name
    QTest::addColumn<QStringList>("rows");

    // Line 105: 10 units at the charged 10 (list price 12), so 100 × 10 % shared by three.
    QTest::newRow("100 × 10 % among three")
        << R"({"id": 105, "number": 10, "order_id": "60", "is_pay": 0, "is_free": 0, "divedePerson": "1,2,3"})"
        << QStringList { "1|60|0||0|10|100|0.0333|3|3.33|瓶|1|10|3|店长",
               "2|60|0||0|10|100|0.0333|3|3.33|瓶|1|10|3|店长",
               "3|60|0||0|10|100|0.0334|3|3.34|瓶|1|10|3|店长" };
    // 24 × 10 % is 2.4. The first two get a rate of 0.033, or 0.792 each, and the last takes the
    // remaining 0.034, or 0.816, so that the shares add up to 2.4 again.
    QTest::newRow("24 among three, the last takes the rounding")
        << R"({"id": 101, "number": 3, "order_id": "60", "is_pay": 0, "is_free": 0, "divedePerson": "1,2,3"})"
        << QStringList { "1|60|0||0|8|24|0.033|3|0.792|瓶|1|3|3|店长",
               "2|60|0||0|8|24|0.033|3|0.792|瓶|1|3|3|店长", "3|60|0||0|8|24|0.034|3|0.816|瓶|1|3|3|店长" };
    // One earner takes the full 10 % of 24, which is 2.4. The order id comes as a number here and
    // as a string in other rows; both are accepted.
    QTest::newRow("paid: settled at once with its time and amount")
        << R"({"id": 101, "number": 3, "order_id": 60, "is_pay": 1, "is_free": 0, "divedePerson": "2"})"
        << QStringList { "2|60|24|2026-12-14 15:00:00|1|8|24|0.1|1|2.4|瓶|1|3|3|店长" };
    // Rate, status and time are written as for a paid line, but the amount paid and the share are
    // 0.
    QTest::newRow("free: shares without amounts")
        << R"({"id": 101, "number": 3, "order_id": "60", "is_pay": 1, "is_free": 1, "divedePerson": "2"})"
        << QStringList { "2|60|0|2026-12-14 15:00:00|1|8|24|0.1|1|0|瓶|1|3|3|店长" };
    // Names that match no worker are dropped before the division: divideNumber is 1 and worker 2
    // gets the whole 0.1, not a third of it.
    QTest::newRow("an id that is no worker earns nothing")
        << R"({"id": 101, "number": 3, "order_id": "60", "is_pay": 0, "is_free": 0, "divedePerson": "2,x,99"})"
        << QStringList { "2|60|0||0|8|24|0.1|1|2.4|瓶|1|3|3|店长" };
    // Only type 1 has a rate in divide_config, so cigarettes yield a row with rate and share 0.
    // The request leaves out is_pay and is_free, and the line is then handled as unpaid.
    QTest::newRow("a type without a rate")
        << R"({"id": 104, "number": 2, "order_id": "0", "divedePerson": "1"})"
        << QStringList { "1|0|0||0|25|50|0|1|0|包|2|2|3|店长" };
    // The id is refused as a whole; it is not cut down to its leading 60.
    QTest::newRow("order id with SQL in it: nothing")
        << R"({"id": 101, "number": 3, "order_id": "60 or 1=1", "divedePerson": "1"})" << QStringList();
    QTest::newRow("no such line: nothing")
        << R"({"id": 999, "number": 3, "order_id": "60", "divedePerson": "1"})" << QStringList();
}

void PurchasesTest::commissionLines()
{
    QFETCH(QString, request);
    QFETCH(QStringList, rows);
    QVERIFY(LocalSql::run("delete from divideRecord"));
    QVERIFY(LocalSql::run(
        "insert into userBuyRecord (id,commodity_id,commodity_name,area_id,billing_record_id,order_id,number,"
        "unit_price,buy_unit_price,org_unit_price,total_price,is_pay) values "
        "(105,5,'可乐',1,0,60,10,12,10,12,100,0)"));
    // The answer is left aside here, as the rows written are the subject; earnersNamedOnce()
    // checks the answers.
    Commodity().upBuyRecord(QJsonDocument::fromJson(request.toUtf8()).object());
    // The share is rounded to four places so that floating-point noise in the product does not
    // decide the comparison.
    QCOMPARE(
        LocalSql::rows("select worker_id,order_id,actual_price,time,status,unit_price,total_price,divideRate,"
                       "divideNumber,round(dividePrice,4),units_name,units_id,number,admin_id,admin_name "
                       "from divideRecord order by id"),
        rows);
    // One queued statement per earner, and none for a request that was refused.
    QCOMPARE(one("select count(*) from sql"), QString::number(rows.size()));
}

// The cashier names a line's earners once: line 101 already has its two, so naming them again is
// refused and pays nothing twice; a line without earners gets them; a request that cannot be
// written answers so and leaves nothing.
void PurchasesTest::earnersNamedOnce()
{
    const QString commissions = QStringLiteral(
        "select parent_id||'|'||worker_id||'|'||status||'|'||round(dividePrice,4) from divideRecord order by id");
    // The three seeded commissions, used below as the unchanged state and later as the start of
    // the extended one.
    const QStringList before = LocalSql::rows(commissions);
    QCOMPARE(Commodity().upBuyRecord(QJsonObject { { "id", 101 }, { "number", 3 }, { "order_id", 0 },
                 { "is_pay", 0 }, { "is_free", 0 }, { "divedePerson", "3" } }),
        reply(400, "该商品已设置提成"));
    QCOMPARE(LocalSql::rows(commissions), before);

    QCOMPARE(Commodity().upBuyRecord(QJsonObject { { "id", 104 }, { "number", 2 }, { "order_id", "60 or 1=1" },
                 { "divedePerson", "1" } }),
        reply(400, "提成设置失败"));
    QCOMPARE(LocalSql::rows(commissions), before);
    // Neither of the two refusals may leave a statement in the queue.
    QCOMPARE(one("select count(*) from sql"), "0");

    // A line of the counter order without earners: 16 × 10 % for one worker gives 1.6, unsettled
    // because is_pay is 0. The new row has the highest id and so comes last in the list.
    QCOMPARE(Commodity().upBuyRecord(QJsonObject { { "id", 102 }, { "number", 2 }, { "order_id", 60 },
                 { "is_pay", 0 }, { "is_free", 0 }, { "divedePerson", "3" } }),
        reply(200, "提成设置成功"));
    QCOMPARE(LocalSql::rows(commissions), before + QStringList { "102|3|0|1.6" });
    QCOMPARE(one("select count(*) from sql"), "1");
}

void PurchasesTest::purchaseList()
{
    const QJsonObject list = Commodity().buyList(40);
    QCOMPARE(list.value("status").toInt(), 200);
    QCOMPARE(list.value("message").toString(), QStringLiteral("列表查询成功"));
    const QJsonObject data = list.value("data").toObject();
    QCOMPARE(data.keys(), (QStringList { "0", "1", "2" }));
    // Values go out as display text: numbers as strings, amounts with two decimals and the payment
    // state in words. buy_time is empty because the seed gives the line no time.
    QCOMPARE(data.value("0").toObject(),
        (QJsonObject { { "id", "101" }, { "commodity_name", "可乐" }, { "number", "3" },
            { "unit_price", "8.00" }, { "total_price", "24.00" }, { "is_pay", "未支付" },
            { "buy_time", "" } }));
    QCOMPARE(data.value("1").toObject().value("is_pay").toString(), QStringLiteral("已支付"));
    QCOMPARE(data.value("2").toObject().value("total_price").toString(), QStringLiteral("50.00"));
    // A session without purchase lines gets a failure answer, not an empty list.
    QCOMPARE(Commodity().buyList(41), reply(400, "列表查询失败"));
    // Record 0 names no table: the counter's sales of every order are nobody's purchase list.
    QCOMPARE(Commodity().buyList(0), reply(400, "列表查询失败"));
}

// The class with Q_OBJECT is declared in this .cpp, so the generated moc source has to be included
// after it for the test slots to be found and linked.
QTEST_MAIN(PurchasesTest)
#include "PurchasesTest.moc"
