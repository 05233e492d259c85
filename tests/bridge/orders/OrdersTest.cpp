/*
 * Runs order requests against a small seeded database at a pinned time and compares the replies
 * with written-out ids, totals, texts and golden JSON files. One database directory and one Orders
 * object serve the whole class. Before each test function and each data row the fixture tables are
 * emptied and seeded again and the globals that shape the replies are set back, so a test may
 * change rows freely. Requests go to Orders directly, except where OrderMgr or OrderDetail is
 * called itself and where the last test sends the list request through the remote channel and
 * expects the same data as a local call.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/orders/OrderMgr.h"
#include "bridge/orders/Orders.h"
#include "billing/orders/OrderDetail.h"
#include "db/Database.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tests/bridge/orders/OrderFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

#include <ctime>
#include "support/BuildPaths.h"

// The order journal and the order detail over a venue's orders of every kind (OrderFixture):
// which orders each request lists and in what order, the totals, one golden reply per kind,
// the bound members, the remote command, and that reading changes nothing stored.
class OrdersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void list_data();
    void list();
    void secondPage();
    void totals_data();
    void totals();
    void detailOfEachKind_data();
    void detailOfEachKind();
    void refundInfo_data();
    void refundInfo();
    void assistantsInTheSummaryByKind_data();
    void assistantsInTheSummaryByKind();
    void boundMembers();
    void reprintShowsThePaymentAsItStands();
    void readingWritesNothing();
    void remoteList();

private:
    std::unique_ptr<TestAppDir> m_dir;
    Orders m_orders;
};

static RegisterTestClass<OrdersTest> registered;

namespace {

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The "id" of each row of a set, in order.
QString ids(const QJsonObject &set)
{
    QStringList out;
    // Rows are keyed 0, 1 and so on as text, and the walk ends at the first missing key. An id
    // that came back as text instead of a number would show as 0. Rows with the ids 11 and 10 give
    // 11,10.
    for (int i = 0; set.contains(QString::number(i)); ++i)
        out << QString::number(set.value(QString::number(i)).toObject().value("id").toInt());
    return out.join(QLatin1Char(','));
}

int count(const QString &table)
{
    return LocalSql::column("select count(*) from " + table).value(0).toInt();
}

// Order 4, the renewal paid at 09:30, is absent here because the business day starts at 10:00; the
// customer search below has no span and so ends with it.
const QString kPaidToday = QStringLiteral("3,2,13,1,9,8,7,6,5");
const QString kCustomer = QStringLiteral("3,1,9,8,7,5,4");

} // namespace

void OrdersTest::initTestCase()
{
    // Fixes the zone for local time conversions whatever the machine is set to; tzset makes the C
    // library take the new value. It comes before anything that may ask for the time.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    g_bHasRemoteClient = true;
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void OrdersTest::init()
{
    SystemClock::pin(OrderFixture::kNow);
    // Emptied first, since the seed brings fixed ids and rows that an earlier test added or
    // changed must not stay: secondPage leaves orders 100 to 139, for instance.
    for (const QString &table : OrderFixture::tables())
        QVERIFY(LocalSql::run("delete from " + table));
    QVERIFY(LocalSql::runAll(OrderFixture::seed()));
    g_jsonPoolTableTypeById = QJsonObject { { "1", "中式" } };
    g_jsonThirdPartyTicketType = QJsonObject { { "2", "美团" } };
    g_strSuperAssistantMessage = QStringLiteral("助教");
    g_nRoundNumbers = 0;
    // As the business-day tracking leaves it at 00:50: the venue closes the next morning and the
    // 14th's business day still runs.
    g_bCloseNextDay = true;
    g_strUsageRateDate = QStringLiteral("2026-12-14");
}

void OrdersTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void OrdersTest::list_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("expected"); // ids in list order

    QTest::newRow("unpaid, every kind and date, latest change first") << R"({"status":0})" << "11,10";
    QTest::newRow("unpaid goods, no span: newest id first") << R"({"type":2,"status":0})" << "10";
    // Order 10 is unpaid goods and is found by the row above, but a span asks for orders paid
    // within it, so here the list is empty.
    QTest::newRow("unpaid goods within a span: paid in it only") << R"({"type":2,"status":0,"timeType":1})" << "";
    QTest::newRow("paid today: the business day runs past midnight") << R"({"status":1,"timeType":1})" << kPaidToday;
    QTest::newRow("paid between two given times") << R"({"status":1,"timeType":-1,"between":{
        "start_time":"2026-12-14 15:00:00","end_time":"2026-12-14 18:00:00","column":"order_time"}})"
                                                  << "9,8,7,6,5";
    QTest::newRow("flags of 0 add no condition")
        << R"({"status":1,"timeType":1,"pending":0,"is_free":0,"is_discount":0})" << kPaidToday;
    QTest::newRow("free orders only") << R"({"status":1,"is_free":1})" << "13";
    QTest::newRow("customer by name") << R"({"status":1,"name":"张","sreachType":1})" << kCustomer;
    QTest::newRow("customer by phone") << R"({"status":1,"name":"0000","sreachType":1})" << kCustomer;
    QTest::newRow("table by number") << R"({"status":1,"name":"3","sreachType":2})" << "13,1";
    // Order 1 covers two tables, 3号 and 贵宾, so it turns up under the number as well as under the
    // alias.
    QTest::newRow("table by alias") << R"({"status":1,"name":"贵宾","sreachType":2})" << "1";
    QTest::newRow("nobody matches") << R"({"status":1,"name":"李四","sreachType":1})" << "";
    QTest::newRow("a search of no kind finds nothing") << R"({"status":1,"name":"张","sreachType":3})" << "";
    QTest::newRow("an empty name is no search") << R"({"status":0,"name":"","sreachType":1})" << "11,10";
    // The search text has to be matched as plain characters. Read as part of the statement, its or
    // 1=1 would list orders and the result would not be empty.
    QTest::newRow("a quote in the search") << R"({"status":1,"name":"张' or 1=1 --","sreachType":1})" << "";
    QTest::newRow("a quote in a filter value") << R"({"status":"1' or '1'='1"})" << "";
    QTest::newRow("a key that is no column lists nothing") << R"({"status":1,"nokey":1})" << "";
    // Same result as the goods row without the flag: asking for temporary orders neither adds them
    // nor hides the ordinary order 10.
    QTest::newRow("temporary orders are never listed") << R"({"type":2,"status":0,"is_temporary":1})" << "10";
    QTest::newRow("one order by id") << R"({"id":2})" << "2";
}

void OrdersTest::list()
{
    QFETCH(QString, request);
    QFETCH(QString, expected);
    const QJsonObject reply = m_orders.orderList(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("查询成功！"));
    const QJsonObject data = reply.value("data").toObject();
    QVERIFY2(!data.contains("message"), "a failed read was listed as a row");
    QCOMPARE(ids(data), expected);
    // The expected total is read off the id text: 11,10 has one comma, so two orders. It can be
    // compared with the rows because none of these lists is cut by a page.
    QCOMPARE(reply.value("total").toInt(), expected.isEmpty() ? 0 : expected.count(',') + 1);
    for (int i = 0; data.contains(QString::number(i)); ++i) {
        const QJsonObject row = data.value(QString::number(i)).toObject();
        QCOMPARE(row.value("order_id"), row.value("id"));
    }
    QCOMPARE(count("error"), 0);
}

void OrdersTest::secondPage()
{
    // Adds 40 paid goods orders, 100 to 139, one minute apart from 11:00 to 11:39. They share one
    // update_time, so that column cannot give the expected order.
    QVERIFY(LocalSql::run("with recursive n(i) as (select 0 union all select i + 1 from n where i < 39) "
                          "insert into orders (id,type,status,pay_time,update_time) select 100 + i, 2, 1, "
                          "datetime('2026-12-14 11:00:00', '+' || i || ' minutes'), '2026-12-14 11:00:00' from n"));
    const QJsonObject reply = m_orders.orderList(json(R"({"type":2,"status":1,"page":{"page":2,"limit":15}})"));
    // Order 2 (23:30) first, then 139 down to 100: rows 15 to 29 are 125 down to 111.
    QStringList expected;
    for (int id = 125; id >= 111; --id)
        expected << QString::number(id);
    QCOMPARE(ids(reply.value("data").toObject()), expected.join(','));
    QCOMPARE(reply.value("total").toInt(), 41);
}

// The sums work out as 70 + 36 + 200 + 80 + 120 = 506 and, for the customer, 70 + 200 + 100 + 80 =
// 450; a refund counts with a plus. The free order 13 is among those paid today but adds nothing
// to the total.
void OrdersTest::totals_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("orderTotalPrice");
    QTest::addColumn<QString>("freePrice");
    QTest::addColumn<QString>("span");

    // Table 70, goods 36, card sale 200 (keyed by the card), card refund 80 (by its refund
    // record), assistants 120; the renewal of 09:30 lies in the day before. The customer's: table
    // 70, card sale 200, renewal 100, refund 80.
    QTest::newRow("paid today") << R"({"status":1,"timeType":1})"
                                << "506.00"
                                << "12345.67"
                                << "2026-12-14 10:00:00/2026-12-15 09:59:59";
    // The list holds only orders 11 and 10, yet the free price is that of order 13: without a
    // search it is summed apart from the listed orders.
    QTest::newRow("unpaid: nothing paid, free orders of every date") << R"({"status":0})"
                                                                      << "0.00"
                                                                      << "12345.67"
                                                                      << "/";
    QTest::newRow("search: free orders among those found") << R"({"status":1,"name":"张","sreachType":1})"
                                                            << "450.00"
                                                            << "0"
                                                            << "/";
    QTest::newRow("table search finds the free bill") << R"({"status":1,"name":"3","sreachType":2})"
                                                       << "70.00"
                                                       << "12345.67"
                                                       << "/";
}

void OrdersTest::totals()
{
    QFETCH(QString, request);
    QFETCH(QString, orderTotalPrice);
    QFETCH(QString, freePrice);
    QFETCH(QString, span);
    const QJsonObject reply = m_orders.orderList(json(request));
    QCOMPARE(reply.value("orderTotalPrice").toString(), orderTotalPrice);
    QCOMPARE(reply.value("freePrice").toString(), freePrice);
    QCOMPARE(reply.value("sqlStartTime").toString() + "/" + reply.value("sqlEndTime").toString(), span);
}

void OrdersTest::detailOfEachKind_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("1 table bill with a merged record, coupon and assistant") << 1;
    QTest::newRow("2 goods order with a merged line and an earner") << 2;
    QTest::newRow("3 card sale") << 3;
    QTest::newRow("4 card renewal") << 4;
    QTest::newRow("5 card refund") << 5;
    QTest::newRow("6 assistant order paid on a smart screen") << 6;
    QTest::newRow("7 points") << 7;
    QTest::newRow("8 refill at the venue") << 8;
    QTest::newRow("9 refill away, term card") << 9;
    QTest::newRow("10 unpaid goods order") << 10;
    QTest::newRow("13 free table bill") << 13;
}

void OrdersTest::detailOfEachKind()
{
    QFETCH(int, id);
    // The golden file holds both views of an order, its detail and its row in the list, so a
    // change in either shows.
    const QJsonObject listed = m_orders.orderList(QJsonObject { { "id", id } });
    const QJsonObject reply { { "orderShow", m_orders.orderShow(QJsonObject { { "id", id } }) },
        { "orderList", listed.value("data").toObject().value("0") } };
    const QByteArray text = QJsonDocument(reply).toJson(QJsonDocument::Indented);
    // Looks for the key and for a password value in both views, and does so before the golden file
    // can be written, so a failing reply never becomes the expected one.
    QVERIFY2(!text.contains("pay_pwd") && !text.contains("secret-pwd"), "the payment password left the program");
    const QString path = BuildPaths::source(QStringLiteral("tests/bridge/orders/golden/order-")) + QString::number(id) + ".json";
    // With this variable set the run replaces the expected replies and returns before comparing,
    // so only the password check above still counts.
    if (qEnvironmentVariableIsSet("TAV_WRITE_GOLDEN")) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        return;
    }
    QFile in(path);
    QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(path));
    const QJsonObject expected = QJsonDocument::fromJson(in.readAll()).object();
    // Compared as JSON, so key order and indentation do not matter. The reply is left beside the
    // golden file for a diff; a golden file that does not parse gives an empty object and fails
    // here too.
    if (reply != expected) {
        QFile got(path + ".actual");
        if (got.open(QIODevice::WriteOnly))
            got.write(text);
    }
    QVERIFY2(reply == expected, qPrintable(QStringLiteral("differs from ") + path + "; see .actual"));
}

void OrdersTest::refundInfo_data()
{
    QTest::addColumn<QString>("payments"); // source:money;…
    QTest::addColumn<QString>("expected");
    QTest::newRow("no payments") << "" << R"({"can_direct_refund":1})";
    QTest::newRow("smart screen only") << "1:120" << R"({"can_direct_refund":1,"id":6,"return_pay_id":1,"pay_type":5})";
    // One payment of source 0 is enough to turn can_direct_refund to 0; the rest still describes
    // the smart screen's payment, id 1, not the second one.
    QTest::newRow("smart screen and counter")
        << "1:120;0:30" << R"({"can_direct_refund":0,"id":6,"return_pay_id":1,"pay_type":5})";
    QTest::newRow("a tenth of a cent is no payment") << "0:0.001" << R"({"can_direct_refund":1})";
}

void OrdersTest::refundInfo()
{
    QFETCH(QString, payments);
    QFETCH(QString, expected);
    QJsonObject rows;
    int i = 0;
    // 1:120;0:30 gives row 0 with source 1 and money 120 and row 1 with source 0 and money 30.
    // Skipping empty parts matters for the empty text, which would otherwise make one row with
    // source 0 and money 0.
    for (const QString &p : payments.split(';', Qt::SkipEmptyParts))
    {
        rows.insert(QString::number(i), QJsonObject { { "id", i + 1 }, { "billing_record_id", 6 }, { "pay_type", 5 },
                                            { "source", p.section(':', 0, 0).toInt() },
                                            { "money", p.section(':', 1).toDouble() } });
        ++i;
    }
    QCOMPARE(OrderDetail::buildRefundInfo(rows), json(expected));
}

// The summary names a table bill's timed assistant 助教, never the venue's label of its own
// kind (事假 by default), which goes with hours of that kind and with assistant orders.
void OrdersTest::assistantsInTheSummaryByKind_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("number"); // of table bill 1's assistant record
    QTest::addColumn<QString>("label"); // the venue's label of its own kind
    QTest::addColumn<QString>("summary");
    const QString tables = QStringLiteral("球桌：中式_3号,球桌：中式_贵宾,商品：可乐x2,");
    // The record's number decides: 0 is a timed service, named 助教 without a count, while 2 below
    // takes the venue's label and adds x2.
    QTest::newRow("a timed service on a table bill") << 1 << 0 << "事假" << tables + "助教：小美";
    QTest::newRow("hours of the venue's kind on a table bill") << 1 << 2 << "事假" << tables + "事假：小美x2";
    // The number 0 is written to record 1 alone, which belongs to the table bill. Order 6 keeps
    // its own record, hence the x2.
    QTest::newRow("an assistant order") << 6 << 0 << "事假"
                                        << "事假：小美x2";
    QTest::newRow("the venue's own label") << 6 << 0 << "陪练"
                                           << "陪练：小美x2";
}

void OrdersTest::assistantsInTheSummaryByKind()
{
    QFETCH(int, order);
    QFETCH(int, number);
    QFETCH(QString, label);
    g_strSuperAssistantMessage = label;
    QVERIFY(LocalSql::run(QString("update assistantRecord set number = %1 where id = 1").arg(number)));
    const QJsonObject reply = m_orders.orderList(json(QString(R"({"id":%1})").arg(order)));
    QCOMPARE(reply.value("status").toInt(), 200);
    QTEST(reply.value("data").toObject().value("0").toObject().value("orderDetail").toString(), "summary");
}

void OrdersTest::boundMembers()
{
    OrderMgr &mgr = OrderMgr::GetInstance();
    // The update has no where clause, so every userMember row gets this span, the bound one
    // included.
    QVERIFY(LocalSql::runAll({ "update userMember set start_time = '2024-01-01 10:00:00', end_time = "
                               "'2024-01-31 09:00:00'",
        "insert into memberCardUseRecord (id,billing_id,member_id,value,type,status,is_our) values (9,2,1,6,1,2,1)" }));
    const QJsonObject member = mgr.GetOrderBindingMembers("1").value("0").toObject();
    // The 1st to the 31st, both dates counted, make 31; the time between them is an hour short of
    // 30 days.
    QCOMPARE(member.value("times").toInt(), 31);
    QCOMPARE(member.value("bingding_id").toInt(), 1);
    QCOMPARE(member.value("leveInfo").toObject().value("level_name").toString(), QStringLiteral("金卡"));
    const QJsonObject user = mgr.GetOrderBindingUser("1").value("0").toObject();
    QVERIFY(!user.contains("pay_pwd"));
    QCOMPARE(user.value("has_pay_password").toInt(), 1);
    // Without billing ids the order's own id is matched; a list that is no ids matches nothing.
    QCOMPARE(ids(mgr.GetOrderBindingCardUse(2, "2", QString())), QStringLiteral("9"));
    QCOMPARE(mgr.GetOrderBindingCardUse(2, "2", "1) or (1=1").size(), 0);
    QCOMPARE(mgr.GetOrderBindingCardUse(2, "2", QString()).value("0").toObject().value("member_type").toInt(), 4);
    QCOMPARE(mgr.GetMemberLevelInfo(0, 99), QJsonObject());
    // A discount card without an end runs for one day.
    QVERIFY(LocalSql::run("update userMember set type = 6, end_time = ''"));
    QCOMPARE(mgr.GetOrderBindingMembers("1").value("0").toObject().value("times").toInt(), 1);
}

// Order 1 reversed at 21:00 (its card use and its cash given back) and paid again at 21:30: its
// printable lines hold the payment as it stands, once, not its history.
void OrdersTest::reprintShowsThePaymentAsItStands()
{
    // Bill 11 is order 1's. After these rows the card use comes to 10 - 10 + 10 and the cash to 50
    // - 50 + 50, with each step still stored, while the 20 paid by 微信 is untouched.
    QVERIFY(LocalSql::runAll({
        "insert into memberCardUseRecord (id,billing_id,member_id,value,type,status,is_our,deduct_value) values "
        "(30,11,1,-10,1,1,1,0),(31,11,1,10,1,1,1,0)",
        "insert into payRecord (id,billing_record_id,pay_type,money,date,type,is_online_pay,source,status) values "
        "(70,11,3,-50,'2026-12-14 21:00:00',1,0,0,1),(71,11,3,50,'2026-12-14 21:30:00',1,0,0,0)",
    }));
    const QJsonObject lines = m_orders.orderList(QJsonObject { { "id", 1 } })
                                  .value("data").toObject().value("0").toObject().value("stringData").toObject();
    QStringList printed;
    for (int i = 0; lines.contains(QString::number(i)); ++i) {
        const QJsonObject l = lines.value(QString::number(i)).toObject();
        // v2 may be a number or text; toString on a JSON number would give an empty string, so it
        // goes through QVariant.
        printed << l.value("v1").toString() + l.value("v2").toVariant().toString() + l.value("v3").toString();
    }
    // filter returns every line that holds the word, so comparing with a list of one checks both
    // the text and that it is printed once.
    QCOMPARE(printed.filter(QStringLiteral("会员卡抵扣")), QStringList { QStringLiteral("会员卡抵扣：¥10.00") });
    QCOMPARE(printed.filter(QStringLiteral("现金")), QStringList { QStringLiteral("线下支付（现金）：¥50.00") });
    QCOMPARE(printed.filter(QStringLiteral("微信")), QStringList { QStringLiteral("线下支付（微信）：¥20.00") });
    // The cash line printed is the one that stands: the payment's number and time.
    QVERIFY(printed.contains(QStringLiteral("支付单号：71")));
    QVERIFY(printed.contains(QStringLiteral("支付时间：2026-12-14 21:30:00")));
}

void OrdersTest::readingWritesNothing()
{
    const auto fingerprint = [] {
        QFile file(g_dbLocal.databaseName());
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        // The file's bytes alone could miss a change that SQLite still holds outside the main
        // file, as with write-ahead logging; the rows read back through the connection would show
        // it.
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
            + LocalSql::rows("select * from sql").join('\n').toUtf8()
            + LocalSql::rows("select id,order_price from orders order by id").join('\n').toUtf8();
    };
    // Gives the sql table a row to lose: if it were empty, a read that removed entries from it
    // would go unnoticed.
    QVERIFY(LocalSql::run("insert into sql (id,value) values (1,'update mirt_sync_orders set remark = 1')"));
    const QByteArray before = fingerprint();
    // An unreadable file gives an empty fingerprint, and two empty ones would compare as equal.
    QVERIFY(!before.isEmpty());
    for (const char *request : { R"({"status":0})", R"({"status":1,"timeType":1})", R"({"type":2,"status":0})",
             R"({"status":1,"name":"张","sreachType":1})", R"({"status":1,"name":"3","sreachType":2})", "{}" })
        m_orders.orderList(json(request));
    for (int id = 1; id <= 13; ++id) {
        m_orders.orderShow(QJsonObject { { "id", id } });
        m_orders.orderList(QJsonObject { { "id", id } });
    }
    QCOMPARE(fingerprint(), before);
    QCOMPARE(count("error"), 0);
}

void OrdersTest::remoteList()
{
    const QJsonObject request = json(R"({"status":1,"timeType":1,"page":{"page":1,"limit":15}})");
    // The local reply is the yardstick. It holds the nine orders of kPaidToday, so the checks for
    // unequal data below are not made against an empty list.
    const QJsonObject page = m_orders.orderList(request);

    RemoteCaller::openSession("app-1", RemoteCaller::Account { 1, 1, 0, false, { "order" } });
    const QJsonObject remote = WebsocketC::instance()->fsend("orders", "orderLists", request, WebsocketC::App, "app-1", true);
    QCOMPARE(remote.value("data"), page.value("data"));
    QCOMPARE(remote.value("orderTotalPrice"), page.value("orderTotalPrice"));
    QVERIFY(!QJsonDocument(remote).toJson().contains("pay_pwd"));

    // An account without the order screen's right is refused, and so is a customer's terminal.
    RemoteCaller::openSession("app-2", RemoteCaller::Account { 2, 2, 0, false, { "trade" } });
    // Asks only that the day's list is not handed out; the form of the refusal is left open.
    QVERIFY(WebsocketC::instance()->fsend("orders", "orderLists", request, WebsocketC::App, "app-2", true)
                .value("data")
            != page.value("data"));
    QVERIFY(WebsocketC::instance()
                ->fsend("orders", "orderLists", request, WebsocketC::SmartScreen, "screen-1", true)
                .value("data")
        != page.value("data"));
}

#include "OrdersTest.moc"
