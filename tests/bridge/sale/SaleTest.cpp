#include "app/state/globals.h"
#include "billing/statements/DailyStatementRow.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/orders/Orders.h"
#include "db/StatementHooks.h"
#include "db/TransactionScope.h"
#include "services/CashierQuestion.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCaller.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

// Selling commodities through the commodity bridge: a counter sale's money to the cent (erase,
// pay lines, member card with its level discount, points), a table's purchases, pending orders
// and gifts, the stock checked over all items of an area, the quota asked before anything is
// written, customers' terminals limited to unpaid items, and failures half-way that leave every
// table and the mirror queue as they were.
class SaleTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void counterMoney_data();
    void counterMoney();
    void statementOnTheBusinessDay();
    void cloudMemberSaleRefreshesTheDayRow_data();
    void cloudMemberSaleRefreshesTheDayRow();
    void linesAndOrderAgreeToTheCent();
    void profitOfACardSale();
    void refusals_data();
    void refusals();
    void cashierRights_data();
    void cashierRights();
    void tableSale();
    void pendingAndGift();
    void pendingOrderKeepsItsPrices_data();
    void pendingOrderKeepsItsPrices();
    void parkedOrderReturnedThenPaid();
    void linesAlreadyBoughtAndEarners();
    void forcedFailureLeavesNothing_data();
    void forcedFailureLeavesNothing();
    void quotaAskedOutsideTheTransaction_data();
    void quotaAskedOutsideTheTransaction();

private:
    // Every row of the tables a sale writes or reads for money, and the mirror queue.
    static QStringList state();

    std::unique_ptr<TestAppDir> m_dir;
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

// Items as the page sends them: 可乐 (5, card may pay, retail 10), 薯片 (6, no card, 5),
// 矿泉水 (7, card may pay, no catalogue price).
QString cola(int n, double price = 10)
{
    return QString(R"({"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":%1,"unit_price":%2,)"
                   R"("member_price":8,"interior_price":6})")
        .arg(n)
        .arg(QString::number(price, 'f', 2));
}
QString chips(int n)
{
    return QString(R"({"area_id":1,"commodity_id":6,"commodity_name":"薯片","number":%1,"unit_price":5})")
        .arg(n);
}
QString water(int n, double price)
{
    return QString(R"({"area_id":1,"commodity_id":7,"commodity_name":"矿泉水","number":%1,"unit_price":%2})")
        .arg(n)
        .arg(QString::number(price, 'f', 2));
}
QString items(const QStringList &list)
{
    QStringList keyed;
    for (int i = 0; i < list.size(); ++i)
        keyed << QString(R"("%1":%2)").arg(i).arg(list[i]);
    return "{" + keyed.join(',') + "}";
}
QString cash(double money, int key = 0)
{
    return QString(R"("%1":{"money":%2,"type":3})").arg(key).arg(QString::number(money, 'f', 2));
}

QString g_answer;
bool g_asked = false;
int g_depthWhenAsked = -1;

QString answerQuota(const QString &, const QString &text, const QStringList &)
{
    g_asked = text.contains(QStringLiteral("添加后将超出定额，是否继续？"));
    g_depthWhenAsked = TransactionScope::depth(g_dbLocal.connectionName());
    // A terminal's command served while the dialog waits: its write is its own.
    LocalSql::run("insert into commodityUnits (name) values ('远程')");
    return g_answer;
}

} // namespace

QStringList SaleTest::state()
{
    QStringList rows;
    for (const char *table : { "orders", "userBuyRecord", "commodity", "commodityInventoryRecord",
             "commodityProfit", "payRecord", "memberCardUseRecord", "memberCardUseRecordCloud", "userMember",
             "userMemberIntegral", "billingRecord", "statement", "sql" })
        rows << LocalSql::rows(QString("select * from %1 order by rowid").arg(table));
    return rows;
}

void SaleTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("店长");
    g_strOpenTime = QStringLiteral("08");
    // The login may erase up to 30.00: the whole of the 30.00 sale below.
    g_dEraseMaxLimit = 30;
    g_nCommMember = 0;
    g_nCommInterior = 0;
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 }, { "2", 0 } };
    g_jsonIntegralSetting = QJsonObject { { "commodity", 10 } };
    // Area 1 sells over the counter, area 2 only to tables. Cola has 12 in area 1 (batch 3: 2 at
    // cost 4, batch 7: 10 at cost 6) and 5 in area 2; chips and water 20 each in area 1. Member 1
    // (balance 50, level 1 at 0.9 on commodities), member 2 a table-fee card, member 3 inactive.
    // Record 40 is a running table (order 400), 41 one checked out.
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id,name,price,repertory,allow_mumber_card_pay,member_price,interior_price) "
        "values "
        "(5,'可乐',10,17,1,8,6),(6,'薯片',5,20,0,0,0),(7,'矿泉水',0,20,1,0,0)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(3,5,1,2,2,4),(7,5,1,10,10,6),(8,5,2,5,5,6),(9,6,1,20,20,2),(10,7,1,20,20,0.05)",
        "insert into userMemberLevel (id,name,comm_status,comm_discount,zero_comm_status,zero_comm_discount) "
        "values (1,'金卡',1,0.9,0,1)",
        "insert into userMember (id,user_id,type,balance,integral,status,level_id,name) values "
        "(1,11,1,50,0,1,1,'张三'),(2,12,5,100,0,1,1,'李四'),(3,13,1,100,0,0,1,'王五')",
        "insert into user (id,tel) values (11,'13800000000')",
        "insert into billingRecord (id,type,order_id,number,poolNumber) values (40,0,400,3,3),(41,1,401,4,4)",
    }));
    LocalSql::run("delete from sql");
}

void SaleTest::cleanup()
{
    CashierQuestion::show = nullptr;
    SystemClock::release();
    m_dir.reset();
}

void SaleTest::counterMoney_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply"); // status|message
    // pay_price|order_price (two decimals)|erase_price|comm|is_free|status of the order; empty: none
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("day"); // commodityPrice (two decimals)|omitLooseChange of the day's statement
    QTest::addColumn<QString>("card"); // balance|integral of member 1, then its use rows "value|balance"

    const QString base = R"({"billing_record_id":0,"is_pay":1,"data":%1,"pay":{%2},"erase_price":%3%4})";
    QTest::newRow("30, erase 2, cash 28")
        << base.arg(items({ cola(2), chips(2) }), cash(28), "2", "") << "200|购买成功"
        << "28.00|28.00|2|10|0|1"
        << "30.00|2"
        << "50|0";
    QTest::newRow("30 all waived") << base.arg(items({ cola(2), chips(2) }), "", "30", "") << "200|购买成功"
                                   << "0.00|0.00|30|10|0|1"
                                   << "30.00|30"
                                   << "50|0";
    QTest::newRow("0.1 + 0.2 pays 0.3")
        << base.arg(items({ water(1, 0.3) }), cash(0.1) + "," + cash(0.2, 1), "0", "") << "200|购买成功"
        << "0.30|0.30|0|0|0|1"
        << "0.30|0"
        << "50|0";
    QTest::newRow("a cent short") << base.arg(items({ cola(2), chips(2) }), cash(27.99), "2", "")
                                  << "400|（商品单卖）收款不足：应收28.00元，已收27.99元，还差0.01元"
                                  << ""
                                  << ""
                                  << "50|0";
    QTest::newRow("large amounts keep their cents")
        << base.arg(items({ water(1, 12345.67) }), cash(12345.67), "0", "") << "200|购买成功"
        << "12345.67|12345.67|0|0|0|1"
        << "12345.67|0"
        << "50|0";
    // Card part 40 at 0.9 is 36, the card holds 50: the chips are paid in cash.
    QTest::newRow("card 40/10 at 0.9, balance 50")
        << base.arg(items({ cola(4), chips(2) }), cash(10), "0", R"(,"member_id":1,"user_id":11)")
        << "200|购买成功"
        << "10.00|46.00|0|10|0|1"
        << "46.00|0"
        << "14|3|36|14";
    QTest::newRow("card 40/10 at 0.9, balance 30: the cash brings 16") << "balance 30:"
            + base.arg(items({ cola(4), chips(2) }), cash(16), "0", R"(,"member_id":1,"user_id":11)")
                                                                       << "200|购买成功"
                                                                       << "16.00|46.00|0|10|0|1"
                                                                       << "46.00|0"
                                                                       << "0|3|30|0";
    QTest::newRow("balance 30, the undiscounted 20 refused")
        << "balance 30:"
            + base.arg(items({ cola(4), chips(2) }), cash(20), "0", R"(,"member_id":1,"user_id":11)")
        << "400|（商品单卖会员余额不足）数据异常，请刷新重试2"
        << ""
        << ""
        << "30|0";
    QTest::newRow("card covers, an erase with no payment")
        << base.arg(items({ cola(4) }), "", "1", R"(,"member_id":1)")
        << "400|会员卡余额充足，不允许抹零，如需抹零先取消抹零支付再赠送"
        << ""
        << ""
        << "50|0";
    // A table-fee card pays no goods, and its level gives them no discount.
    QTest::newRow("table-fee card: the cash pays everything, nothing deducted")
        << base.arg(items({ cola(4), chips(2) }), cash(50), "0", R"(,"member_id":2)") << "200|购买成功"
        << "50.00|50.00|0|10|0|1"
        << "50.00|0"
        << "50|0";
    QTest::newRow("table-fee card: the level's discounted 46 refused")
        << base.arg(items({ cola(4), chips(2) }), cash(46), "0", R"(,"member_id":2)")
        << "400|（商品单卖会员余额充足）数据异常，请刷新重试3"
        << ""
        << ""
        << "50|0";
    QTest::newRow("inactive card refused")
        << base.arg(items({ cola(4) }), "", "0", R"(,"member_id":3)") << "400|会员卡不可用，请刷新重试"
        << ""
        << ""
        << "50|0";
}

void SaleTest::counterMoney()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    QFETCH(QString, order);
    QFETCH(QString, day);
    QFETCH(QString, card);
    if (request.startsWith("balance 30:")) {
        request = request.mid(11);
        QVERIFY(LocalSql::run("update userMember set balance = 30 where id = 1"));
        LocalSql::run("delete from sql");
    }
    const QStringList before = state();
    const QJsonObject answer = Commodity().buyRecord(json(request));
    QCOMPARE(
        QString("%1|%2").arg(answer.value("status").toInt()).arg(answer.value("message").toString()), reply);
    QCOMPARE(
        LocalSql::rows("select printf('%.2f',pay_price),printf('%.2f',order_price),erase_price,comm,is_free,"
                       "status from orders"),
        order.isEmpty() ? QStringList() : QStringList { order });
    QCOMPARE(
        LocalSql::rows(
            "select printf('%.2f',commodityPrice),omitLooseChange from statement where date = '2026-12-14'"),
        day.isEmpty() ? QStringList() : QStringList { day });
    QStringList memberOne = LocalSql::rows("select balance,integral from userMember where id = 1");
    memberOne << LocalSql::rows("select value,balance from memberCardUseRecord");
    QCOMPARE(memberOne.join('|'), card);
    if (answer.value("status").toInt() != 200) {
        QCOMPARE(state(), before);
        return;
    }
    QCOMPARE(answer.value("order_id").toInt(), 1);
    QVERIFY(answer.value("trade_no").toString().startsWith("ORDER_"));
    // Paid lines, each at its charged price; the units left their area's batches.
    QCOMPARE(LocalSql::column("select count(*) from userBuyRecord where is_pay = 0 or pay_time <> "
                              "'2026-12-14 15:00:00' or order_id <> 1"),
        QStringList { "0" });
    QCOMPARE(LocalSql::column("select sum(number) from commodityProfit where type = 1 and order_id = 1"),
        LocalSql::column("select sum(number) from userBuyRecord"));
    QCOMPARE(LocalSql::column("select count(*) from commodityProfit where type <> 1"), QStringList { "0" });
}

void SaleTest::statementOnTheBusinessDay()
{
    // At 01:30 the venue (opening at 08) still works the day before.
    SystemClock::pin(QDateTime(QDate(2026, 12, 15), QTime(1, 30)));
    const QJsonObject answer = Commodity().buyRecord(
        json(QString(R"({"is_pay":1,"data":%1,"pay":{%2}})").arg(items({ chips(1) }), cash(5))));
    QCOMPARE(answer.value("status").toInt(), 200);
    QCOMPARE(LocalSql::rows("select date,commodityPrice from statement"), QStringList { "2026-12-14|5" });
    QCOMPARE(LocalSql::column("select pay_time from orders"), QStringList { "2026-12-15 01:30:00" });
}

// A cloud member's counter sale brings the whole day row up to date once its reply is out (the
// chain's card use follows it); any other sale adds only its own figures to the row.
void SaleTest::cloudMemberSaleRefreshesTheDayRow_data()
{
    QTest::addColumn<QString>("buyer"); // the request's keys naming the buyer
    QTest::addColumn<QString>("day"); // poolOrderNumber|commodityPrice of the day row afterwards
    QTest::newRow("a cloud member") << R"(,"user_cloud_id":31,"user_member_cloud_id":21,"origin_stadium":9)"
                                    << "0|5.0";
    QTest::newRow("a member of this venue") << R"(,"member_id":1,"user_id":11)"
                                            << "99|5.0";
    QTest::newRow("a walk-in") << ""
                               << "99|5.0";
}

void SaleTest::cloudMemberSaleRefreshesTheDayRow()
{
    QFETCH(QString, buyer);
    const auto hook = StatementHooks::recompute;
    StatementHooks::recompute = DailyStatementRow::recompute;
    const auto restore = qScopeGuard([hook] { StatementHooks::recompute = hook; });
    // The day row holds a table-bill count no bill of the day backs: only a refresh mends it.
    QVERIFY(LocalSql::runAll({ "insert into stadium (id,openTime,closeTime) values (7,'08','08')",
        "insert into statement (date,poolOrderNumber,commodityPrice) values ('2026-12-14',99,0)",
        "insert into userMemberLevelCloud (id,stadium_id,name,comm_status,comm_discount) values "
        "(2,9,'连锁卡',0,1)",
        "insert into userMemberCloud (id,stadium_id,user_id,type,balance,status,level_id) values "
        "(21,9,31,1,50,1,2)" }));
    const QJsonObject answer = Commodity().buyRecord(
        json(QString(R"({"is_pay":1,"data":%1,"pay":{%2}%3})").arg(items({ chips(1) }), cash(5), buyer)));
    QCOMPARE(answer.value("status").toInt(), 200);
    // The refresh follows the reply, on the event loop.
    const QString row
        = "select poolOrderNumber || '|' || commodityPrice from statement where date = '2026-12-14'";
    QCOMPARE(LocalSql::column(row), QStringList { "99|5.0" });
    QCoreApplication::processEvents();
    QTEST(LocalSql::column(row).value(0), "day");
}

void SaleTest::linesAndOrderAgreeToTheCent()
{
    // Member prices on: 0.9 of a member price of 8.35 charges 7.515 a unit. Two lines of one
    // commodity (two specifications) and a third of two units: what the card pays, the order, the
    // day's goods and the lines' totals are the same cents.
    g_nCommMember = 1;
    const auto line = [](const char *spec, int n) {
        return QString(R"({"area_id":1,"commodity_id":5,"commodity_name":"可乐","specification":"%1",)"
                       R"("number":%2,"unit_price":10,"member_price":8.35})")
            .arg(spec)
            .arg(n);
    };
    const QJsonObject answer = Commodity().buyRecord(
        json(QString(R"({"is_pay":1,"member_id":1,"user_id":11,"data":%1})")
                 .arg(items({ line("冰", 1), line("常温", 1), line("罐", 3) }))));
    QCOMPARE(answer.value("status").toInt(), 200);
    const QString lines = LocalSql::column("select printf('%.2f',sum(total_price)) from userBuyRecord").join("");
    QCOMPARE(LocalSql::column("select printf('%.2f',order_price) from orders").join(""), lines);
    QCOMPARE(LocalSql::column("select printf('%.2f',value) from memberCardUseRecord").join(""), lines);
    QCOMPARE(LocalSql::column("select printf('%.2f',50 - balance) from userMember where id = 1").join(""), lines);
    QCOMPARE(LocalSql::column("select printf('%.2f',commodityPrice) from statement").join(""), lines);
}

void SaleTest::profitOfACardSale()
{
    // Four colas on the card (36 at 0.9) and two chips in cash (10): the 46 the sale brought is
    // allotted to the parts taken, so the day's goods profit is 46 less the costs (8 + 12 + 4).
    const QJsonObject answer = Commodity().buyRecord(json(QString(R"({"is_pay":1,"member_id":1,"user_id":11,)"
                                                                  R"("data":%1,"pay":{%2}})")
                                                              .arg(items({ cola(4), chips(2) }), cash(10))));
    QCOMPARE(answer.value("status").toInt(), 200);
    QCOMPARE(LocalSql::rows("select inventory_id,number,price from commodityProfit order by id"),
        QStringList({ "3|2|12", "7|2|8", "9|2|2" }));
}

void SaleTest::refusals_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");

    QTest::newRow("no items") << R"({"is_pay":0,"data":[]})"
                              << "添加失败，没有商品信息";
    QTest::newRow("two items of one area over its stock together")
        << QString(R"({"data":%1})").arg(items({ cola(7), cola(6) })) << "添加失败，当前区域可乐数量不足";
    QTest::newRow("open purchases of a table count as taken") << QString("open 3:"
                                                                         R"({"data":%1})")
                                                                     .arg(items({ cola(10) }))
                                                              << "添加失败，当前区域可乐数量不足";
    QTest::newRow("an area that does not sell over the counter")
        << R"({"data":{"0":{"area_id":2,"commodity_id":5,"commodity_name":"可乐","number":1,"unit_price":10}}})"
        << "此商品区域下不允许单卖";
    QTest::newRow("no quantity") << R"({"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐"}}})"
                                 << "添加失败，数据中缺少商品数量";
    QTest::newRow("a negative quantity")
        << QString(R"({"data":%1})").arg(items({ cola(-2) })) << "添加失败，数据中缺少商品数量";
    QTest::newRow("a table bill that does not exist")
        << QString(R"({"billing_record_id":99,"data":%1})").arg(items({ cola(1) }))
        << "添加失败，未查询到当前台子的账单";
    QTest::newRow("a table already checked out")
        << QString(R"({"billing_record_id":41,"data":%1})").arg(items({ cola(1) }))
        << "台子已结账添加失败，请单独购买！";
    QTest::newRow("a mini-program paying cash")
        << QString(R"({"server":2,"is_pay":1,"data":%1,"pay":{%2}})").arg(items({ chips(1) }), cash(5))
        << "您无此操作权限";
    QTest::newRow("a smart screen giving a gift")
        << QString(R"({"server":4,"is_pay":1,"is_free":1,"data":%1})").arg(items({ chips(1) }))
        << "您无此操作权限";
    QTest::newRow("a mini-program asking for the staff price")
        << QString(R"({"server":2,"billing_record_id":40,"interior_id":3,"data":%1})").arg(items({ cola(1) }))
        << "您无此操作权限";
    QTest::newRow("a mini-program's command paying cash, without saying so")
        << QString(R"(served:{"is_pay":1,"data":%1,"pay":{%2}})").arg(items({ chips(1) }), cash(5))
        << "您无此操作权限";
    // Goods of a set meal are in the meal's price: the table would never pay for them.
    QTest::newRow("a mini-program hanging goods as a set meal's")
        << QString(R"({"server":2,"billing_record_id":40,"set_meal_in_out":1,"data":%1})").arg(items({ cola(2) }))
        << "您无此操作权限";
    // The table's own line 1 holds 3 colas: a customer's terminal neither returns nor adds to it.
    QTest::newRow("a mini-program taking a table's line down to 1")
        << QString(R"(open 3:{"server":2,"billing_record_id":40,"data":{"0":{"id":1,%1}})").arg(cola(1).mid(1))
        << "您无此操作权限";
    QTest::newRow("a smart screen's counter request raising a table's line")
        << QString(R"(open 3:{"server":4,"data":{"0":{"id":1,%1}})").arg(cola(5).mid(1)) << "您无此操作权限";
    // Prices are the catalogue's: a terminal holds no right to change them.
    QTest::newRow("a mini-program's command hanging a cola at 0.01")
        << QString(R"(served:{"billing_record_id":40,"data":%1})").arg(items({ cola(1, 0.01) }))
        << "您无此操作权限";
    QTest::newRow("a smart screen's request hanging a cola at 0.01")
        << QString(R"({"server":4,"billing_record_id":40,"data":%1})").arg(items({ cola(1, 0.01) }))
        << "您无此操作权限";
    QTest::newRow("a negative payment")
        << QString(R"({"is_pay":1,"data":%1,"pay":{%2,%3}})").arg(items({ chips(1) }), cash(10), cash(-5, 1))
        << "（商品单卖）数据异常，请刷新重试";
    // A typed unit price is an amount like any other: whole cents, finite, within the column, no
    // sign; never read as none, nor as the catalogue's.
    for (const char *price :
        { "2.005", R"("NaN")", R"("Infinity")", R"("-Infinity")", "-10", "1e-9", "1e10", R"("abc")", "true" })
        QTest::addRow("a water at %s", price)
            << QString(R"({"is_pay":1,"data":{"0":{"area_id":1,"commodity_id":7,"commodity_name":"矿泉水",)"
                       R"("number":1,"unit_price":%1},"1":%2},"pay":{%3}})")
                   .arg(QLatin1String(price), chips(1), cash(5))
            << "（商品单卖）数据异常，请刷新重试";
}

void SaleTest::refusals()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    if (request.startsWith("open 3:")) {
        request = request.mid(7);
        QVERIFY(LocalSql::run("insert into userBuyRecord (commodity_id,area_id,billing_record_id,number) "
                              "values (5,1,40,3)"));
    }
    const bool served = request.startsWith("served:");
    if (served)
        request = request.mid(7);
    const QStringList before = state();
    std::unique_ptr<RemoteCaller::Serving> serving;
    if (served)
        serving = std::make_unique<RemoteCaller::Serving>(RemoteCaller::kMiniProgram, QStringLiteral("c1"));
    const QJsonObject answer = Commodity().buyRecord(json(request));
    serving.reset();
    QCOMPARE(compact(answer), compact(QJsonObject { { "status", 400 }, { "message", message } }));
    QCOMPARE(state(), before);
}

// A cashier's role limits a counter sale as it limits a table's bill: a gift takes the right to
// give bills away, an erase the right to erase, a price other than the catalogue's the right to
// set the catalogue's prices (the line keeps the catalogue's price beside the one charged).
void SaleTest::cashierRights_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("rights");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>(
        "lines"); // unit_price|org_unit_price|buy_unit_price|total_price; empty: unchecked

    const QString base = R"({"billing_record_id":0,"is_pay":1,"data":%1,"pay":{%2},"erase_price":%3%4})";
    const QString erase = base.arg(items({ cola(2), chips(2) }), cash(28), "2", "");
    const QString gift = base.arg(items({ chips(1) }), "", "0", R"(,"is_free":1)");
    const QString plain = base.arg(items({ chips(1) }), cash(5), "0", "");
    const QString cheap = base.arg(items({ cola(2, 0.01) }), cash(0.02), "0", "");
    const QString dear
        = base.arg(items({ chips(1).replace("\"unit_price\":5", "\"unit_price\":7") }), cash(7), "0", "");
    const QStringList all { "trade", "erasePrice", "unlimitedDiscounts", "order", "vip" };
    QTest::newRow("erase without the right") << erase << QStringList { "trade" } << 400 << "";
    QTest::newRow("erase with the right") << erase << QStringList { "trade", "erasePrice" } << 200 << "";
    QTest::newRow("gift without the right") << gift << QStringList { "trade", "erasePrice" } << 400 << "";
    QTest::newRow("gift with the right")
        << gift << QStringList { "trade", "unlimitedDiscounts" } << 200 << "";
    QTest::newRow("plain sale, no money rights") << plain << QStringList { "trade" } << 200 << "5|5|5|5";
    QTest::newRow("cola at 0.01, every other right") << cheap << all << 400 << "";
    QTest::newRow("chips above the catalogue, no right") << dear << QStringList { "trade" } << 400 << "";
    QTest::newRow("cola at 0.01 with the right")
        << cheap << QStringList { "trade", "commodity" } << 200 << "0.01|10|0.01|0.02";
    QTest::newRow("catalogue prices, no right")
        << base.arg(items({ cola(2) }), cash(20), "0", "") << QStringList { "trade" } << 200 << "10|10|10|20";
}

void SaleTest::cashierRights()
{
    QFETCH(QString, request);
    QFETCH(QStringList, rights);
    QFETCH(int, status);
    QFETCH(QString, lines);
    const QString role = g_strRoleId;
    const QStringList held = g_listOperatorPermissions;
    g_strRoleId = QStringLiteral("2");
    g_listOperatorPermissions = rights;
    const QStringList before = state();
    const QJsonObject answer = Commodity().buyRecord(json(request));
    g_strRoleId = role;
    g_listOperatorPermissions = held;
    QCOMPARE(answer.value("status").toInt(), status);
    if (status == 400) {
        QCOMPARE(answer.value("message").toString(), QStringLiteral("您无此操作权限"));
        QCOMPARE(state(), before);
    }
    if (!lines.isEmpty())
        QCOMPARE(LocalSql::rows(
                     "select printf('%g|%g|%g|%g',unit_price,org_unit_price,buy_unit_price,total_price) "
                     "from userBuyRecord"),
            QStringList { lines });
}

void SaleTest::tableSale()
{
    // A mini-program hangs two colas and a chips on table 40: unpaid lines of the table's order,
    // the running count lowered, the batches untouched, the table's figures raised.
    const QJsonObject answer
        = Commodity().buyRecord(json(QString(R"({"server":2,"billing_record_id":40,"is_pay":0,"data":%1})")
                                         .arg(items({ cola(2), chips(1) }))));
    QCOMPARE(compact(answer), compact(QJsonObject { { "status", 200 }, { "message", "添加成功" } }));
    QCOMPARE(
        LocalSql::rows("select billing_record_id,commodity_id,number,unit_price,total_price,is_pay,order_id,"
                       "pay_time,org_unit_price,buy_unit_price from userBuyRecord order by id"),
        QStringList({ "40|5|2|10|20|0|400||10|10", "40|6|1|5|5|0|400||5|5" }));
    QCOMPARE(
        LocalSql::column("select repertory from commodity order by id"), QStringList({ "15", "19", "20" }));
    QCOMPARE(LocalSql::column("select sum(surplus) from commodityInventoryRecord"), QStringList { "57" });
    QCOMPARE(LocalSql::rows("select price,buy_fee,comm,origin_buy_fee from billingRecord where id = 40"),
        QStringList { "20|20|5|25" });
    QCOMPARE(LocalSql::column("select count(*) from orders"), QStringList { "0" });

    // With member prices on, a table whose bill has a member buys at the member price; the staff
    // price of a staff member's table wins.
    g_nCommMember = 1;
    g_nCommInterior = 1;
    QVERIFY(LocalSql::run("update billingRecord set member_id = 1 where id = 40"));
    Commodity().buyRecord(json(QString(R"({"billing_record_id":40,"data":%1})").arg(items({ cola(1) }))));
    QVERIFY(LocalSql::run("update billingRecord set interior_id = 9 where id = 40"));
    Commodity().buyRecord(json(QString(R"({"billing_record_id":40,"data":%1})").arg(items({ cola(1) }))));
    QCOMPARE(LocalSql::rows("select unit_price,buy_unit_price from userBuyRecord where id > 2 order by id"),
        QStringList({ "8|8", "6|6" }));
}

void SaleTest::pendingAndGift()
{
    const QJsonObject pending = Commodity().buyRecord(
        json(QString(R"({"is_pay":0,"is_temporary":1,"remark":"","data":%1,"member_id":1})")
                 .arg(items({ cola(2), chips(1) }))));
    QCOMPARE(pending.value("status").toInt(), 200);
    QCOMPARE(pending.value("message").toString(), QString("添加成功"));
    QCOMPARE(pending.value("order_id").toInt(), 1);
    // The pending order holds the card part after the level discount; nothing is deducted and the
    // batches wait for its payment.
    QCOMPARE(LocalSql::rows("select status,pending,is_temporary,pay_price,order_price,comm from orders"),
        QStringList { "0|1|1|0|18|5" });
    QCOMPARE(LocalSql::column("select count(*) from userBuyRecord where is_pay = 0 and order_id = 1"),
        QStringList { "2" });
    QCOMPARE(LocalSql::column("select count(*) from commodityProfit"), QStringList { "0" });
    QCOMPARE(LocalSql::column("select balance from userMember where id = 1"), QStringList { "50" });

    const QJsonObject gift
        = Commodity().buyRecord(json(QString(R"({"is_free":1,"is_pay":1,"billing_record_id":0,)"
                                             R"("interior_id":0,"remark":"赠送商品","data":%1,)"
                                             R"("pay":{%2}})")
                                         .arg(items({ chips(2) }), cash(10))));
    QCOMPARE(gift.value("message").toString(), QString("赠送成功"));
    QCOMPARE(LocalSql::rows("select is_free,status,pay_price,order_price from orders where id = 2"),
        QStringList { "1|1|0|10" });
    // A gift books no money, counts its value among the day's goods and leaves the stock.
    QCOMPARE(LocalSql::column("select count(*) from payRecord"), QStringList { "0" });
    QCOMPARE(LocalSql::column("select commodityPrice from statement"), QStringList { "10" });
    QCOMPARE(LocalSql::rows("select number,price,type from commodityProfit where order_id = 2"),
        QStringList { "2|-4|1" });
}

void SaleTest::pendingOrderKeepsItsPrices_data()
{
    QTest::addColumn<QString>("buyer");
    QTest::addColumn<QString>("units"); // unit_price of the lines once the order is priced for payment
    QTest::addColumn<QString>("goods"); // what the payment asks for the goods
    QTest::newRow("staff") << R"("interior_id":9)" << "6" << "12.00";
    QTest::newRow("member, paid without a card") << R"("member_id":1,"user_id":11)" << "8" << "16.00";
}

void SaleTest::pendingOrderKeepsItsPrices()
{
    QFETCH(QString, buyer);
    QFETCH(QString, units);
    QFETCH(QString, goods);
    // Parked at the staff or member price; priced again for its payment, it keeps that price.
    g_nCommMember = 1;
    g_nCommInterior = 1;
    const QJsonObject parked = Commodity().buyRecord(
        json(QString(R"({"is_pay":0,"remark":"","data":%1,%2})").arg(items({ cola(2) }), buyer)));
    QCOMPARE(parked.value("status").toInt(), 200);
    QCOMPARE(LocalSql::column("select unit_price from userBuyRecord"), QStringList { units });
    const QJsonObject priced = Orders().calculateOrderPrice(QJsonObject { { "id", 1 } });
    QCOMPARE(priced.value("status").toInt(), 200);
    QCOMPARE(LocalSql::column("select unit_price from userBuyRecord"), QStringList { units });
    QCOMPARE(priced.value("data").toObject().value("commodity").toString(), goods);
}

void SaleTest::parkedOrderReturnedThenPaid()
{
    // Three colas parked, one taken back, the order paid: two units leave the oldest batch once.
    Commodity().buyRecord(json(QString(R"({"is_pay":0,"remark":"","data":%1})").arg(items({ cola(3) }))));
    QCOMPARE(Commodity().refund(1, 1, 0, 0).value("status").toInt(), 200);
    const QJsonObject pay { { "id", 1 }, { "type", 2 }, { "pay", json(QString("{%1}").arg(cash(20))) } };

    // Stock that left the area meanwhile: the payment is refused and leaves everything as it was.
    QVERIFY(LocalSql::run("update commodityInventoryRecord set surplus = case id when 3 then 1 else 0 end where id in (3,7)"));
    LocalSql::run("delete from sql");
    const QStringList before = state();
    const QJsonObject short_ = Orders().payTheBill(pay);
    QCOMPARE(short_.value("status").toInt(), 400);
    QCOMPARE(state(), before);

    QVERIFY(LocalSql::run("update commodityInventoryRecord set surplus = case id when 3 then 2 else 10 end "
                          "where id in (3,7)"));
    const QJsonObject paid = Orders().payTheBill(pay);
    QCOMPARE(paid.value("message").toString(), QString("支付成功"));
    QCOMPARE(LocalSql::rows("select id,surplus from commodityInventoryRecord where id in (3,7) order by id"),
        QStringList({ "3|0", "7|10" }));
    QCOMPARE(LocalSql::rows("select inventory_id,number,price,type from commodityProfit"), QStringList { "3|2|12|1" });
    QCOMPARE(LocalSql::rows("select status,printf('%.2f',pay_price),printf('%.2f',order_price) from orders"),
        QStringList { "1|20.00|20.00" });

    // Two more parked and paid by member card: the card's 20 is what their profit is made of.
    Commodity().buyRecord(json(QString(R"({"is_pay":0,"remark":"","data":%1})").arg(items({ cola(2) }))));
    const QJsonObject byCard { { "id", 2 }, { "type", 2 }, { "deduction", 20 }, { "has_member", 1 },
        { "member",
            QJsonObject { { "0",
                QJsonObject { { "member_id", 1 }, { "member_type", 1 }, { "user_id", 11 }, { "card_pay", 20 },
                    { "card_name", "金卡" } } } } } };
    QCOMPARE(Orders().payTheBill(byCard).value("message").toString(), QString("支付成功"));
    QCOMPARE(LocalSql::column("select balance from userMember where id = 1"), QStringList { "30" });
    QCOMPARE(LocalSql::rows("select inventory_id,number,price from commodityProfit where order_id = 2"),
        QStringList { "7|2|8" });
}

void SaleTest::linesAlreadyBoughtAndEarners()
{
    // Table 40 holds 3 colas on line 1. The page sends the table's purchases back with line 1 at
    // 5 and one new chips whose commission two staff share: the line gains 2 by its addition, the
    // chips get a line of their own with a commission line per earner.
    QVERIFY(LocalSql::runAll({
        "update commodity set type = 1 where id = 6",
        "insert into userBuyRecord (id,commodity_id,commodity_name,area_id,billing_record_id,order_id,number,"
        "unit_price,org_unit_price,buy_unit_price,total_price,is_pay) values "
        "(1,5,'可乐',1,40,400,3,10,10,10,30,0)",
        "update commodity set repertory = repertory - 3 where id = 5",
        "insert into worker (id,name) values (1,'小王'),(2,'小李')",
        "insert into divide_config (ItemName,ItemType,ItemId,divideRate) values ('零食',1,1,10)",
    }));
    QString withLine = cola(5);
    withLine.insert(1, R"("id":1,)");
    QString earned = chips(1);
    earned.insert(1, R"("divedePerson":"1,2",)");
    const QJsonObject answer = Commodity().buyRecord(
        json(QString(R"({"billing_record_id":40,"is_pay":0,"data":%1})").arg(items({ withLine, earned }))));
    QCOMPARE(compact(answer), compact(QJsonObject { { "status", 200 }, { "message", "添加成功" } }));
    QCOMPARE(LocalSql::rows("select id,commodity_id,number from userBuyRecord order by id"),
        QStringList({ "1|5|5", "2|6|1" }));
    QCOMPARE(
        LocalSql::column("select repertory from commodity order by id"), QStringList({ "12", "19", "20" }));
    QCOMPARE(LocalSql::rows("select parent_id,worker_id from divideRecord order by id"),
        QStringList({ "2|1", "2|2" }));

    // Back to 1: the line returns 4.
    QString fewer = cola(1);
    fewer.insert(1, R"("id":1,)");
    QCOMPARE(Commodity()
                 .buyRecord(json(QString(R"({"billing_record_id":40,"data":%1})").arg(items({ fewer }))))
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(LocalSql::column("select number from userBuyRecord where id = 1"), QStringList { "1" });
    QCOMPARE(LocalSql::column("select repertory from commodity where id = 5"), QStringList { "16" });
}

void SaleTest::forcedFailureLeavesNothing_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("purchase line") << "before insert on userBuyRecord";
    QTest::newRow("running count") << "before update of repertory on commodity";
    QTest::newRow("order") << "before insert on orders";
    QTest::newRow("order figures") << "before update of order_price on orders";
    QTest::newRow("pay line") << "before insert on payRecord";
    QTest::newRow("card") << "before update of balance on userMember";
    QTest::newRow("card use") << "before insert on memberCardUseRecord";
    QTest::newRow("batch") << "before update of surplus on commodityInventoryRecord";
    QTest::newRow("profit") << "before insert on commodityProfit";
}

void SaleTest::forcedFailureLeavesNothing()
{
    QFETCH(QString, trigger);
    QVERIFY(LocalSql::run("create trigger stop " + trigger + " begin select raise(abort, 'stop'); end"));
    const QStringList before = state();
    const QJsonObject answer = Commodity().buyRecord(json(QString(R"({"is_pay":1,"data":%1,"pay":{%2},)"
                                                                  R"("member_id":1,"user_id":11})")
                                                              .arg(items({ cola(4), chips(2) }), cash(10))));
    QCOMPARE(compact(answer), compact(QJsonObject { { "status", 400 }, { "message", "添加失败" } }));
    QCOMPARE(state(), before);
    QCOMPARE(LocalSql::column("select count(*) from error"), QStringList { "1" });
}

void SaleTest::quotaAskedOutsideTheTransaction_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("byLine");
    QTest::newRow("no: nothing written") << "取消"
                                         << "取消添加商品" << false;
    QTest::newRow("yes: the sale is recorded") << "确定"
                                               << "添加成功" << false;
    QTest::newRow("no to units added to a line") << "取消"
                                                 << "取消添加商品" << true;
    QTest::newRow("yes to units added to a line") << "确定"
                                                  << "添加成功" << true;
}

void SaleTest::quotaAskedOutsideTheTransaction()
{
    QFETCH(QString, answer);
    QFETCH(QString, message);
    // Record 40 has played an hour at 60 under a quota of 100: 45 of goods reach it.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(11, 0)));
    QVERIFY(LocalSql::runAll({
        "insert into chargeSetting "
        "(id,mode_id,starting_time,serve,exceed_type,section_type,section_charge_type) "
        "values (1,1,0,0,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60)",
        "update billingRecord set charge_id = 1,start = '2026-12-14 10:00:00',timer = '2026-12-14 11:00:00',"
        "\"end\" = '',is_quota = 1,quota_pirce = 100,way_type = 1,discount = 1 where id = 40",
    }));
    LocalSql::run("delete from sql");
    g_answer = answer;
    g_asked = false;
    g_depthWhenAsked = -1;
    CashierQuestion::show = &answerQuota;
    const QStringList before = state();
    QFETCH(bool, byLine);
    // The goods come as a new line, or as the table's cola line brought from 1 to 5.
    QString request = QString(R"({"billing_record_id":40,"data":%1})").arg(items({ cola(4), chips(1) }));
    if (byLine) {
        QVERIFY(LocalSql::run(
            "insert into userBuyRecord (id,commodity_id,commodity_name,area_id,billing_record_id,order_id,number,"
            "unit_price,org_unit_price,buy_unit_price,total_price,is_pay) values (1,5,'可乐',1,40,400,1,10,10,10,10,0)"));
        LocalSql::run("delete from sql");
        QString line = cola(5);
        line.insert(1, R"("id":1,)");
        request = QString(R"({"billing_record_id":40,"data":%1})").arg(items({ line, chips(1) }));
    }
    const QStringList beforeLine = state();
    const QJsonObject reply = Commodity().buyRecord(json(request));
    QVERIFY(g_asked);
    QCOMPARE(g_depthWhenAsked, 0);
    QCOMPARE(compact(reply), compact(QJsonObject { { "status", 200 }, { "message", message } }));
    // The terminal's write stays whatever the cashier answers.
    QCOMPARE(
        LocalSql::column("select count(*) from commodityUnits where name = '远程'"), QStringList { "1" });
    if (answer == "取消")
        QCOMPARE(state(), byLine ? beforeLine : before);
    else
        QCOMPARE(LocalSql::column("select sum(number) from userBuyRecord where billing_record_id = 40"),
            QStringList { byLine ? "6" : "5" });
}

QTEST_MAIN(SaleTest)
#include "SaleTest.moc"
