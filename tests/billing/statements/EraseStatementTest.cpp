/*
 * Checks the list of orders with money waived by hand, and the repair of assistant orders stored
 * with price 0, on a database built anew for every test and data row. init() settles what a
 * request of "type": 1 covers, through opening hours and a pinned clock, then seeds kDay. Tests
 * send JSON text through json(), read replies through column(), and look into the orders and sql
 * tables to see what was stored or queued. The last test drops the seeded orders, makes its own
 * through card sales and refills, and compares three reports on them.
 */
#include "support/TestClasses.h"

#include "app/StartUp.h"
#include "app/state/globals.h"
#include "billing/members/CardOrders.h"
#include "billing/members/MemberSale.h"
#include "billing/statements/DailyStatementRow.h"
#include "billing/statements/EraseStatement.h"
#include "billing/statements/ShiftReport.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// The erase statement on one seeded day: each order kind with its detail, the filters by kind,
// operator and page, an assistant order stored without its price (shown, not written), and the
// one-time repair of such orders.
class EraseStatementTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds these slots by name: init and cleanup run around every test and every data row,
    // and a slot ending in _data feeds the slot of the same name without that ending. Rename such
    // a pair together.
    void init();
    void cleanup();
    void ordersWithTheirDetail();
    void filters_data();
    void filters();
    void operatorNames();
    void repairStoresOnceMirrored();
    void repairFailingHalfWayLeavesNothing();
    void startUpRepairsOnce();
    void unresolvedPeriod();
    void giftIsNeverAnErase_data();
    void giftIsNeverAnErase();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Text that does not parse gives an empty object and no error, so a slip in a request literal
// arrives as a request without keys.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Replies hold their lists as objects keyed "0", "1", "2". Counting the index up keeps the order
// of the reply; iterating the object would lose it from the eleventh row on, because "10" sorts
// before "2".
QStringList column(const QJsonObject &rows, const char *key)
{
    QStringList values;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonValue v = rows.value(QString::number(i)).toObject().value(key);
        values << (v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 15));
    }
    return values;
}

QStringList storedPrices()
{
    // These are the two orders seeded with price 0. Sorting by id fixes the places: the first
    // value belongs to order 22, the second to order 26.
    return LocalSql::column("select order_price from orders where id in (22, 26) order by id");
}

// The repair adds one row to the sql table for each order it stores, so this count tells a
// mirrored write from no write.
int queued()
{
    return LocalSql::column("select count(*) from sql").value(0).toInt();
}

// Business day 10:00 to 01:59:59.
//  20  table-fee order, 100 with assistants of 60 and a lease of 30 on its bill, 2 off, by 王五
//  21  commodity order refunded (status 4), 1.5 off, by O'Brien
//  22  assistant order stored with price 0: paid 80, 20 from a card, 5 off, by 王五
//  23  commodity order with nothing off          24  an order of another kind, 3 off
//  25  commodity order of the day before, 1 off
//  26  assistant order of a member of store 9 (term card), stored with price 0, 4 off
const QStringList kDay = {
    "insert into orders (id, type, status, pay_price, erase_price, order_price, admin_name, pay_time, user_id, "
    "member_id, origin_stadium, user_cloud_id, user_member_cloud_id) values "
    "(20, 1, 1, 100, 2, 100, '王五', '2024-05-22 12:00:00', 0, 0, 0, 0, 0), "
    "(21, 2, 4, 10, 1.5, 10, 'O''Brien', '2024-05-22 13:00:00', 1, 1, 0, 0, 0), "
    "(22, 6, 1, 100, 5, 0, '王五', '2024-05-22 13:30:00', 1, 1, 0, 0, 0), "
    "(23, 2, 1, 10, 0, 10, '王五', '2024-05-22 13:40:00', 0, 0, 0, 0, 0), "
    "(24, 9, 1, 10, 3, 10, '', '2024-05-22 14:00:00', 0, 0, 0, 0, 0), "
    "(25, 2, 0, 10, 1, 10, '王五', '2024-05-21 12:00:00', 0, 0, 0, 0, 0), "
    "(26, 6, 1, 4, 4, 0, '赵六', '2024-05-22 14:30:00', 0, 0, 9, 3, 4)",
    "insert into billingRecord (id, order_id, number, poolNumber) values (30, 20, 5, 1)",
    "insert into memberBindingOrder (order_id, user_id, member_id) values (20, 0, 0)",
    "insert into poolTable (id, alias) values (5, 'A5')",
    "insert into assistantUser (id, head_pic) values (1, 'a.png')",
    "insert into thirdPartyTicket (id, name) values (1, '美团券')",
    "insert into billingCouponRecord (id, billing_id, ticket_id) values (1, 30, 1)",
    "insert into assistantRecord (id, billing_record_id, order_id, type, status, assistant_user_id, "
    "assistant_money, assistant_origin_money, orders_id) values "
    "(1, 30, 20, 0, 1, 1, 60, 70, ''), (2, 30, 20, 1, 1, 1, 30, 30, ''), (3, 0, 22, 0, 1, 1, 95, 95, '22,40')",
    "insert into userBuyRecord (id, order_id, is_refund, is_pay, orders_id) values "
    "(1, 21, 1, 1, '12,15'), (2, 21, 0, 1, ''), (3, 20, 0, 1, '')",
    "insert into user (id, name, pay_pwd) values (1, '张三', 'secret')",
    "insert into userMemberLevel (id, name) values (1, '金卡')",
    "insert into userMember (id, level_id, status) values (1, 1, 0)",
    "insert into payRecord (id, billing_record_id, type, pay_type, money) values "
    "(1, 30, 1, 3, 100), (2, 22, 6, 1, 80), (3, 21, 2, 2, 10)",
    "insert into memberCardUseRecord (id, billing_id, is_our, status, value) values (1, 22, 1, 4, 20)",
    "insert into userCloud (id, stadium_id, name, pay_pwd) values (3, 9, '李四', 'secret')",
    "insert into userMemberLevelCloud (id, stadium_id, name, play_discount, zero_play_discount) values "
    "(1, 9, '月卡', 10, 8)",
    "insert into userMemberCloud (id, stadium_id, level_id, status, type, start_time, end_time) values "
    "(4, 9, 1, 1, 4, '2024-01-01 00:00:00', '2024-01-31 23:59:59')",
};

} // namespace

void EraseStatementTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Hours 10 to 2 carry the business day past midnight, from 22 May 10:00 to 23 May 01:59:59.
    // Without this row a request of type 1 has no period, which unresolvedPeriod() makes use of.
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    g_strStadiumId = "7";
    g_strIsChain = "1";
    // 15:00 is after opening and after the last seeded order of 14:30, so the current day is 22
    // May and order 25, paid on 21 May, falls outside.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
    QVERIFY(LocalSql::runAll(kDay));
    // Has to stay last: it drops whatever the set-up left in the queue, so that queued() counts
    // what the test itself causes.
    QVERIFY(LocalSql::run("delete from sql"));
}

void EraseStatementTest::cleanup()
{
    // The pin is set through a static call and is not held by this object, so it has to be taken
    // back here or it would outlast the test.
    SystemClock::release();
    m_dir.reset();
}

void EraseStatementTest::ordersWithTheirDetail()
{
    const QJsonObject reply = EraseStatement::report(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功！");
    const QJsonObject data = reply.value("data").toObject();
    // Five of the seven orders: 23 has nothing waived and 25 is of the day before. Their amounts
    // make 4 + 3 + 5 + 1.5 + 2 = 15.50. The newest comes first, so index 0 is order 26 and index 4
    // is order 20, which the blocks below count on.
    QCOMPARE(column(data, "id"), QStringList({ "26", "24", "22", "21", "20" }));
    QCOMPARE(reply.value("total").toInt(), 5);
    QCOMPARE(reply.value("price").toString(), "15.50");

    const QJsonObject table = data.value("4").toObject();
    // The order stores 100; the reply adds the 60 and the 30 of the two assistant records on bill
    // 30, which makes 190.00. The record of type 1 counts as the lease and is left out of the
    // assistantRecord list, hence the single picture below.
    QCOMPARE(table.value("pay_price").toString(), "190.00");
    QCOMPARE(table.value("assistant_money").toString(), "60.00");
    QCOMPARE(table.value("lease_money").toString(), "30.00");
    QCOMPARE(column(table.value("assistantRecord").toObject(), "head_pic"), QStringList({ "a.png" }));
    QCOMPARE(column(table.value("billingCouponRecord").toObject(), "thirdName"), QStringList({ "美团券" }));
    QCOMPARE(column(table.value("poolTable").toObject(), "alias"), QStringList({ "A5" }));
    // A table order's payment hangs on its bill, 30, while the payments of orders 21 and 22 carry
    // the order id itself. pay_type 3 reads 现金 and 2 reads 支付宝.
    QCOMPARE(column(table.value("payRecord").toObject(), "name"), QStringList({ "现金" }));

    const QJsonObject refunded = data.value("3").toObject();
    // Order 21 has two purchase rows, and as a refunded order it lists the one with is_refund 1.
    // The first entry of that row's orders_id, "12,15", becomes beforOrderId.
    QCOMPARE(column(refunded.value("commodity").toObject(), "id"), QStringList({ "1" }));
    QCOMPARE(column(refunded.value("commodity").toObject(), "beforOrderId"), QStringList({ "12" }));
    QCOMPARE(column(refunded.value("payRecord").toObject(), "name"), QStringList({ "支付宝" }));
    QVERIFY(!refunded.value("user").toObject().value("0").toObject().contains("pay_pwd"));
    QVERIFY(!refunded.contains("member")); // the card is not active

    // Shown with the price its payments, card and erased amount make; nothing stored or queued.
    const QJsonObject assistant = data.value("2").toObject();
    // 80 paid, 20 from the card and 5 waived make 105. The 95 on the assistant record plays no
    // part.
    QCOMPARE(assistant.value("order_price").toDouble(), 105.0);
    QCOMPARE(column(assistant.value("assistantRecord").toObject(), "beforOrderId"), QStringList({ "22" }));
    // This is the same card 1, with status 0, that order 21 leaves out: an assistant order shows
    // its card even when it is not active.
    QCOMPARE(column(assistant.value("member").toObject(), "levelName"), QStringList({ "金卡" }));
    QCOMPARE(column(assistant.value("memberCardUseRecord").toObject(), "value"), QStringList({ "20" }));
    QCOMPARE(storedPrices(), QStringList({ "0", "0" }));
    QCOMPARE(queued(), 0);

    const QJsonObject other = data.value("1").toObject();
    // An order of another kind gets no detail at all: the keys have to be absent, not present with
    // empty lists.
    QVERIFY(!other.contains("payRecord"));
    QVERIFY(!other.contains("user"));

    // Order 26 has no local user or card. Its ids 3 and 4 point into the cloud tables, where the
    // rows belong to store 9.
    const QJsonObject chain = data.value("0").toObject();
    const QJsonObject card = chain.value("member").toObject().value("0").toObject();
    // The days the term card covers by its own dates: 1 January 00:00:00 to 31 January 23:59:59
    // makes 31. The pinned day in May, long after its end, does not enter.
    QCOMPARE(card.value("times").toInt(), 31);
    QCOMPARE(card.value("is_chain").toInt(), 1);
    const QJsonObject cloudUser = chain.value("user").toObject().value("0").toObject();
    QCOMPARE(cloudUser.value("name").toString(), "李四");
    QVERIFY(!cloudUser.contains("pay_pwd"));
}

// The rows give just the extra keys, as filters() adds "type": 1. ids is the page asked for, while
// total and price cover every matching order.
void EraseStatementTest::filters_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("price");
    QTest::newRow("commodity orders") << R"({"orderType": 2})" << QStringList { "21" } << 1 << "1.50";
    QTest::newRow("an operator") << R"({"name": "王五"})" << QStringList { "22", "20" } << 2 << "7.00";
    QTest::newRow("an apostrophe in the name") << R"({"name": "O'Brien"})" << QStringList { "21" } << 1 << "1.50";
    // As a LIKE pattern "%" would match every name, so no rows here means that names are compared
    // whole. The empty name in the next row switches the filter off instead of picking order 24,
    // whose operator is empty.
    QTest::newRow("a wildcard is no operator") << R"({"name": "%"})" << QStringList {} << 0 << "0.00";
    QTest::newRow("every operator") << R"({"name": ""})" << QStringList { "26", "24", "22", "21", "20" } << 5
                                    << "15.50";
    // In the order 26, 24, 22, 21, 20, page 2 of size 2 skips two and takes 22 and 21.
    QTest::newRow("second page, totals whole")
        << R"({"page": {"page": 2, "limit": 2}})" << QStringList { "22", "21" } << 5 << "15.50";
    QTest::newRow("operator and page") << R"({"name": "王五", "page": {"page": 1, "limit": 1}})"
                                       << QStringList { "22" } << 2 << "7.00";
    // An unknown key gives status 200 with an empty list, neither an error nor the unfiltered day.
    QTest::newRow("a column orders lack") << R"({"nosuch": 1})" << QStringList {} << 0 << "0.00";
    QTest::newRow("an equality filter") << R"({"status": 4})" << QStringList { "21" } << 1 << "1.50";
}

void EraseStatementTest::filters()
{
    QFETCH(QString, request);
    QFETCH(QStringList, ids);
    QFETCH(int, total);
    QFETCH(QString, price);
    QJsonObject r = json(request);
    r.insert("type", 1);
    const QJsonObject reply = EraseStatement::report(r);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(column(reply.value("data").toObject(), "id"), ids);
    QCOMPARE(reply.value("total").toInt(), total);
    QCOMPARE(reply.value("price").toString(), price);
    // All seven seeded orders are still there, whatever text the request carried.
    QCOMPARE(LocalSql::column("select count(*) from orders").value(0).toInt(), 7);
}

void EraseStatementTest::operatorNames()
{
    const QJsonObject reply = EraseStatement::operatorNames();
    QCOMPARE(reply.value("status").toInt(), 200);
    const QJsonObject names = reply.value("data").toObject();
    // Each name comes once, although 王五 stands on four orders, and the empty name of order 24
    // counts as one. Keys start at "1" here, unlike the lists that column() reads.
    QCOMPARE(names.size(), 4);
    QVERIFY(!names.contains("0"));
    QStringList all;
    for (int i = 1; i <= 4; ++i)
        all << names.value(QString::number(i)).toString();
    all.sort();
    QCOMPARE(all, QStringList({ "", "O'Brien", "王五", "赵六" }));
}

void EraseStatementTest::repairStoresOnceMirrored()
{
    // The result is the number of orders stored, 0 when none is left to repair, and an empty
    // optional on failure. Order 26 has no payment or card row, so its price is the waived 4
    // alone; adding its pay_price would make 8.
    QCOMPARE(EraseStatement::repairAssistantOrderPrices(), std::optional<int>(2));
    QCOMPARE(storedPrices(), QStringList({ "105", "4" }));
    QCOMPARE(queued(), 2);
    QCOMPARE(EraseStatement::repairAssistantOrderPrices(), std::optional<int>(0));
    QCOMPARE(queued(), 2);
    // Now stored, the statement shows the stored price.
    const QJsonObject reply = EraseStatement::report(json(R"({"type": 1, "orderType": 6})"));
    QCOMPARE(column(reply.value("data").toObject(), "order_price"), QStringList({ "4", "105" }));
}

void EraseStatementTest::repairFailingHalfWayLeavesNothing()
{
    // The trigger refuses order 26 and lets 22 through. That 22 still reads 0 afterwards, with an
    // empty queue, shows that the updates and their queue entries stand or fall together.
    QVERIFY(LocalSql::run("create trigger refuse before update of order_price on orders when new.id = 26 "
                          "begin select raise(abort, 'refused'); end"));
    QCOMPARE(EraseStatement::repairAssistantOrderPrices(), std::optional<int>());
    QCOMPARE(storedPrices(), QStringList({ "0", "0" }));
    QCOMPARE(queued(), 0);
}

// The start-up step repairs once; the key then keeps it from running again, and a refused
// repair leaves the key for the next start.
void EraseStatementTest::startUpRepairsOnce()
{
    QVERIFY(LocalSql::run("create trigger refuse before update of order_price on orders when new.id = 26 "
                          "begin select raise(abort, 'refused'); end"));
    // 0 marks the repair as still to be done.
    m_dir->setConfig("SURPLUS", "RepairAssistantOrderPrice", 0);
    StartUp::repairAssistantOrderPrices();
    QCOMPARE(storedPrices(), QStringList({ "0", "0" }));

    QVERIFY(LocalSql::run("drop trigger refuse"));
    StartUp::repairAssistantOrderPrices();
    QCOMPARE(storedPrices(), QStringList({ "105", "4" }));
    QCOMPARE(queued(), 2);

    // Gives the repair work again. The price staying 0 shows that the key stops the third call,
    // not a lack of orders to mend.
    QVERIFY(LocalSql::run("update orders set order_price = 0 where id = 22"));
    StartUp::repairAssistantOrderPrices();
    QCOMPARE(storedPrices(), QStringList({ "0", "4" }));
    QCOMPARE(queued(), 2);
}

void EraseStatementTest::unresolvedPeriod()
{
    QVERIFY(LocalSql::run("delete from stadium"));
    const QJsonObject reply = EraseStatement::report(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QVERIFY(!reply.contains("data"));
    // Type 0 takes its period from the request, and a start that is no date is answered with 400.
    const QJsonObject injected
        = EraseStatement::report(json(R"({"type": 0, "startTime": "' or 1=1--", "endTime": "2024-05-22"})"));
    QCOMPARE(injected.value("status").toInt(), 400);
}

// A static object, so it is constructed before main runs and hands the class over as its template
// argument.
static RegisterTestClass<EraseStatementTest> registered;
// Money given onto a card (a refill's gift, a card prize, a card given away) is a gift, never a
// hand erase: the open shift, the daily row and the erase statement show only what was waived by
// hand, old refill and card-sale rows that kept their gift as erase included, and the refill
// record holds the gift.
void EraseStatementTest::giftIsNeverAnErase_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("erased");
    QTest::addColumn<QString>("give"); // the refill record's gift; empty without a record

    QTest::newRow("refill with a gift") << "refill"
                                        << "0.00"
                                        << "10";
    QTest::newRow("card prize") << "prize"
                                << "0.00"
                                << "100";
    // An order of 100 that credits 100 + 20 is settled with 95 in cash and 5 waived. The 5 counts
    // as erased and the 20 as the gift.
    QTest::newRow("two-step refill, gift and 5.00 off") << "two-step"
                                                        << "5.00"
                                                        << "20";
    QTest::newRow("older refill that kept its gift as erase") << "old refill"
                                                              << "0.00"
                                                              << "";
    // The plan credits 100 + 20 and nothing is paid, so the whole 120 is a gift.
    QTest::newRow("card given away") << "given away"
                                     << "0.00"
                                     << "120";
    QTest::newRow("older card given away, its price kept as erase") << "old given away"
                                                                    << "0.00"
                                                                    << "";
    // A report that showed 0.00 for everything would pass most rows; this one and the two-step
    // refill demand a real 5.00.
    QTest::newRow("hand erase of 5.00 on a table") << "table"
                                                   << "5.00"
                                                   << "";
}

void EraseStatementTest::giftIsNeverAnErase()
{
    QFETCH(QString, kind);
    QFETCH(QString, erased);
    QFETCH(QString, give);
    // The seeded orders carry waived amounts of their own, 15.50 for the day, which would mix into
    // every figure compared below.
    QVERIFY(LocalSql::run("delete from orders"));
    QVERIFY(LocalSql::run("delete from erase"));
    QVERIFY(
        LocalSql::run("insert into userMember (id, user_id, level_id, status, type, balance, give_balance) "
                      "values (2, 1, 1, 1, 1, 0, 0)"));
    const QJsonObject cash { { "0", QJsonObject { { "money", 100 }, { "type", 3 } } } };

    if (kind == "refill") {
        const QJsonObject reply
            = MemberSale::refill(QJsonObject { { "id", 2 }, { "type", 1 }, { "status", 1 },
                { "balance", 100 }, { "presenter_balance", 10 }, { "card_id", 0 }, { "data", cash } });
        QCOMPARE(reply.value("status").toInt(), 200);
    } else if (kind == "prize") {
        // As the lucky draw credits a card prize.
        const QJsonObject reply
            = MemberSale::refill(QJsonObject { { "id", 2 }, { "type", 1 }, { "status", 1 }, { "is_free", 1 },
                { "balance", 0 }, { "presenter_balance", 100 }, { "card_id", 0 } });
        QCOMPARE(reply.value("status").toInt(), 200);
    } else if (kind == "two-step") {
        // Two calls make one refill: the first opens the order and returns its id, the second
        // settles that id.
        const QJsonObject pending
            = CardOrders::refillPending(QJsonObject { { "user_id", 1 }, { "member_id", 2 }, { "status", 0 },
                { "balance", 100 }, { "presenter_balance", 20 }, { "order_price", 100 } });
        QCOMPARE(pending.value("status").toInt(), 200);
        const QJsonObject paid = CardOrders::refillPay(
            QJsonObject { { "id", pending.value("order_id") },
                { "data", QJsonObject { { "0", QJsonObject { { "money", 95 }, { "type", 3 } } } } },
                { "erase_price", 5 } },
            nullptr);
        QCOMPARE(paid.value("status").toInt(), 200);
    } else if (kind == "given away") {
        // A plan of 100 + 20 for 100, its whole price waived.
        QVERIFY(LocalSql::run(
            "insert into memberCard (id, type, `key`, value, price) values (5, 1, 100, 20, 100)"));
        const QJsonObject reply
            = MemberSale::issue(QJsonObject { { "user_id", 1 }, { "level_id", 1 }, { "id", 5 }, { "type", 1 },
                { "price", 0 }, { "erase_price", 100 }, { "pay_type", 3 }, { "name", "卡" } });
        QCOMPARE(reply.value("status").toInt(), 200);
        // Joining the column also proves the number of orders: a second one would read "0,0". The
        // 100 sent as erase_price is not stored as such.
        QCOMPARE(LocalSql::column("select erase_price from orders").join(','), QString("0"));
    } else if (kind == "old given away") {
        QVERIFY(LocalSql::run(
            "insert into orders (id, type, status, is_free, order_price, pay_price, erase_price, "
            "pay_time, user_id) values (40, 3, 1, 0, 0, 0, 100, '2024-05-22 14:00:00', 1)"));
    } else if (kind == "old refill") {
        QVERIFY(LocalSql::run(
            "insert into orders (id, type, status, is_free, order_price, pay_price, erase_price, "
            "pay_time, member_id) values (40, 4, 1, 0, 100, 100, 10, '2024-05-22 14:00:00', 2)"));
    } else {
        QVERIFY(LocalSql::run(
            "insert into orders (id, type, status, is_free, order_price, pay_price, erase_price, "
            "pay_time) values (40, 1, 1, 0, 60, 55, 5, '2024-05-22 14:00:00')"));
        // The checkout splits a table bill's erase by fee.
        QVERIFY(LocalSql::run("insert into erase (time, eraseSite, order_id) values ('2024-05-22 14:00:00', 5, 40)"));
    }

    const bool any = erased != "0.00";
    const QJsonObject shift = ShiftReport::open();
    QCOMPARE(shift.value("erasePrice").toString(), erased);
    QCOMPARE(shift.value("eraseTimes").toInt(), any ? 1 : 0);
    QCOMPARE(shift.value("discounts_total").toString(), erased);
    // The bounds are written out here, and they are the same business day that the other two
    // reports work out from the clock and the opening hours.
    const QJsonObject day = DailyStatementRow::figures({}, "2024-05-22 10:00:00", "2024-05-23 01:59:59");
    QCOMPARE(day.value("omitLooseChange").toString(), erased);
    const QJsonObject statement = EraseStatement::report(json(R"({"type": 1})"));
    QCOMPARE(statement.value("price").toString(), erased);
    QCOMPARE(statement.value("total").toInt(), any ? 1 : 0);
    // No record joins to an empty string, which is what the rows with an empty give expect; two
    // records would show as a list with a comma.
    QCOMPARE(LocalSql::column("select give from memberCardRefillRecord").join(','), give);
}

#include "EraseStatementTest.moc"
