/*
 * Checks the set-meal journal, which lists orders with the details of their bills, and the
 * rankings that come with it or alone. Each run starts from the same rows, inserted by init into a
 * new database under a pinned clock, so a test may delete or drop what it needs. The seed pairs
 * rows that belong in a figure with near copies that do not, differing in status, type, day or
 * bill. The expected lists thus show which rows were picked as well as how they were ordered.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/statements/SetMealStatement.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// The set-meal journal and rankings on one seeded day: a bill with sessions merged into it and
// moved from it, assistants and leases, two payments and a card use; an unbound order; a chain
// customer; a counter set meal; and the narrowing, paging and periods that must not reach SQL.
class SetMealStatementTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void journalWithBillDetail();
    void narrowingAndPaging_data();
    void narrowingAndPaging();
    void rankingsAlone();
    void unresolvedPeriods_data();
    void unresolvedPeriods();
    void failedRead();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Invalid text silently becomes an empty object, so a mistyped request would be sent without its
// fields.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Reads rows by their number keys, because QJsonObject orders keys as text. Numbers are written
// with 15 significant digits: with the default of 6, the price 12395.67 would come out as
// "12395.7". A missing key reads as "0".
QStringList column(const QJsonObject &rows, const char *key)
{
    QStringList values;
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonValue v = rows.value(QString::number(i)).toObject().value(key);
        values << (v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 15));
    }
    return values;
}

// Business day 10:00 to 01:59:59. Tables 5 and 6 show the numbers 1 and 2.
//  order 10  set meal 1, 12345.67, bound to user 1 and member 1 through session 1; session 2 merged
//            into 1, session 3 moved from 1, session 4 merged into 2 (not this bill's first level)
//  order 11  set meal 2, 50, no binding; one commodity kept, one refunded
//  order 12  set meal 1, 30, a customer of another store (userCloud 3) on session 7
//  order 13  set meal 1, 20, a counter order: counted and ranked, not in the journal
//  order 14  set meal 1, the day before
const QStringList kDay = {
    "insert into setMeal (id, name) values (1, '畅打套餐'), (2, '欢唱套餐')",
    "insert into poolTable (id, alias) values (5, 'A5'), (6, 'VIP6')",
    "insert into orders (id, type, set_meal_in_out, pay_price, pay_time) values "
    "(10, 1, 1, 12345.67, '2024-05-22 12:00:00'), (11, 1, 2, 50, '2024-05-22 13:00:00'), "
    "(12, 1, 1, 30, '2024-05-22 14:00:00'), (13, 2, 1, 20, '2024-05-22 14:30:00'), "
    "(14, 1, 1, 99, '2024-05-21 12:00:00'), (15, 1, 0, 7, '2024-05-22 12:00:00')",
    "insert into billingRecord (id, order_id, number, poolNumber, merge_id, exchange_id, user_cloud_id) values "
    "(1, 10, 5, 1, 0, 0, 0), (2, 10, 6, 2, 1, 0, 0), (3, 10, 5, 1, 0, 1, 0), (4, 10, 6, 2, 2, 0, 0), "
    "(7, 12, 6, 2, 0, 0, 3)",
    "insert into memberBindingOrder (order_id, user_id, member_id) values (10, 1, 1), (12, 0, 0)",
    "insert into user (id, name, pay_pwd) values (1, '张三', 'secret')",
    "insert into userCloud (id, name, pay_pwd) values (3, '李四', 'secret')",
    "insert into userMemberLevel (id, name, play_discount, play_status) values (1, '金卡', 8, 1)",
    "insert into userMember (id, level_id, status) values (1, 1, 1)",
    "insert into assistantRecord (id, billing_record_id, type, status, assistant_money, assistant_origin_money) "
    "values (1, 1, 0, 1, 100, 120), (2, 2, 0, 2, 50.5, 60), (3, 1, 0, 4, 999, 999), (4, 3, 1, 1, 10, 12), "
    "(5, 4, 0, 1, 77, 77)",
    "insert into billingCouponRecord (id, billing_id) values (1, 2), (2, 4)",
    "insert into billingEntireDiscountRecord (id, billing_id) values (1, 1)",
    "insert into payRecord (id, billing_record_id, type, pay_type, money) values "
    "(1, 1, 1, 1, 100), (2, 2, 1, 3, 20), (3, 1, 2, 1, 5)",
    "insert into memberCardUseRecord (id, billing_id, is_our, status, value) values "
    "(1, 1, 1, 1, 50), (2, 3, 1, 0, 9), (3, 7, 1, 1, 30)",
    "insert into userBuyRecord (id, order_id, is_refund) values (1, 10, 0), (2, 11, 0), (3, 11, 1)",
};

} // namespace

void SetMealStatementTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    // The schema has to be there before the first insert; a failing QVERIFY leaves init at once,
    // so later steps may rely on the earlier ones.
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    g_strStadiumId = "7";
    // 15:00 is after the opening hour 10 and after the last seeded payment at 14:30, so type 1
    // covers the orders paid on the 22nd.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
    QVERIFY(LocalSql::runAll(kDay));
}

void SetMealStatementTest::cleanup()
{
    // Runs after a failed test as well, so the pinned time does not leak into the next one.
    SystemClock::release();
    m_dir.reset();
}

void SetMealStatementTest::journalWithBillDetail()
{
    const QJsonObject reply = SetMealStatement::journal(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功！");
    const QJsonObject data = reply.value("data").toObject();
    // Latest payment first: 14:00, 13:00, 12:00. The checks below reach the bills by these
    // positions, so order 10 is "2", order 11 is "1" and order 12 is "0".
    QCOMPARE(column(data, "id"), QStringList({ "12", "11", "10" }));
    QCOMPARE(reply.value("total").toInt(), 3);
    // total counts the journal rows, while count and total_price also take in the counter order
    // 13: 12345.67 + 50 + 30 + 20 = 12445.67. Order 15 has no set meal and its 7 is left out.
    QCOMPARE(reply.value("count").toInt(), 4);
    QCOMPARE(reply.value("total_price").toString(), "12445.67");
    QCOMPARE(reply.value("sqlStartTime").toString(), "2024-05-22 10:00:00");

    const QJsonObject bill = data.value("2").toObject();
    QCOMPARE(bill.value("name").toString(), "畅打套餐");
    QCOMPARE(column(bill.value("commodity").toObject(), "id"), QStringList({ "1" }));
    const QJsonObject tables = bill.value("poolTable").toObject();
    // Sessions 2 and 3 hang directly on session 1, one by merge_id and one by exchange_id. Session
    // 4 has the same order id but is merged into session 2, so the links decide here and not the
    // order id.
    QCOMPARE(column(tables, "id"), QStringList({ "1", "2", "3" }));
    QCOMPARE(column(tables, "alias"), QStringList({ "A5", "VIP6", "A5" }));
    QCOMPARE(column(tables, "poolTableNumber"), QStringList({ "1", "2", "1" }));
    // Record 3 is dropped for its status 4 and record 5 because it sits on session 4. That leaves
    // 100 + 50.5 = 150.50, and 120 + 60 = 180.00 before reductions.
    QCOMPARE(column(bill.value("assistantRecord").toObject(), "id"), QStringList({ "1", "2" }));
    QCOMPARE(bill.value("assistant_money").toString(), "150.50");
    QCOMPARE(bill.value("assistant_origin_money").toString(), "180.00");
    // Leases come from the same table as assistants and differ by type 1; this one was recorded on
    // the moved session 3.
    QCOMPARE(column(bill.value("leaseRecord").toObject(), "id"), QStringList({ "4" }));
    QCOMPARE(bill.value("lease_money").toString(), "10.00");
    QCOMPARE(bill.value("lease_origin_money").toString(), "12.00");
    // Coupon 1 is attached to the merged session 2, coupon 2 to session 4, which is not part of
    // the bill.
    QCOMPARE(column(bill.value("billingCouponRecord").toObject(), "id"), QStringList({ "1" }));
    QCOMPARE(column(bill.value("billingEntireDiscountRecord").toObject(), "id"), QStringList({ "1" }));
    // Payments of the merged session count as well. The third record, of type 2, belongs to
    // session 1 by its id but is another kind of payment.
    QCOMPARE(column(bill.value("payRecord").toObject(), "name"), QStringList({ "微信", "现金" }));
    // Use 2 has status 0 and use 3 belongs to session 7, the bill of order 12.
    QCOMPARE(column(bill.value("memberCardUseRecord").toObject(), "id"), QStringList({ "1" }));
    QCOMPARE(column(bill.value("member").toObject(), "levelName"), QStringList({ "金卡" }));
    const QJsonObject user = bill.value("user").toObject().value("0").toObject();
    QCOMPARE(user.value("name").toString(), "张三");
    // The stored pay password must not leave with the reply; a flag tells the caller whether one
    // is set.
    QVERIFY(!user.contains("pay_pwd"));
    QCOMPARE(user.value("has_pay_password").toInt(), 1);

    // No binding: the commodities kept, no session detail.
    const QJsonObject unbound = data.value("1").toObject();
    // Commodities are found through the order, so they need no binding. Row 3 was refunded and is
    // left out.
    QCOMPARE(column(unbound.value("commodity").toObject(), "id"), QStringList({ "2" }));
    // These keys are absent, not empty, when an order has no binding.
    for (const char *key : { "poolTable", "payRecord", "member", "user", "assistant_money" })
        QVERIFY2(!unbound.contains(key), key);

    // Order 12 is bound to user 0 and member 0. Its customer is found through user_cloud_id 3 on
    // session 7, and the password is held back there too.
    const QJsonObject chain = data.value("0").toObject();
    QCOMPARE(chain.value("user").toObject().value("0").toObject().value("name").toString(), "李四");
    QVERIFY(!chain.value("user").toObject().value("0").toObject().contains("pay_pwd"));
    QCOMPARE(chain.value("member").toObject().value("0").toObject().value("typeName").toString(), "加盟店会员");
    const QJsonObject use = chain.value("memberCardUseRecord").toObject().value("0").toObject();
    QCOMPARE(use.value("billing_id").toString(), "7");
    QCOMPARE(use.value("value").toDouble(), 30.0);
    // The seeded card use names no date; the value expected here equals the payment time of the
    // order.
    QCOMPARE(use.value("date").toString(), "2024-05-22 14:00:00");

    QCOMPARE(column(reply.value("countDesc").toObject(), "set_meal_in_out"), QStringList({ "1", "2" }));
    QCOMPARE(column(reply.value("countDesc").toObject(), "count"), QStringList({ "3", "1" }));
    QCOMPARE(column(reply.value("priceDesc").toObject(), "name"), QStringList({ "畅打套餐", "欢唱套餐" }));
    // Set meal 1 earns 12345.67 + 30 + 20 = 12395.67, so the counter order is ranked too.
    QCOMPARE(column(reply.value("priceDesc").toObject(), "price"), QStringList({ "12395.67", "50" }));
}

void SetMealStatementTest::narrowingAndPaging_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("ranked");
    // ids and total follow the narrowing; ranked stays at 2 because the rankings cover all set
    // meals whatever the journal shows.
    QTest::newRow("one set meal") << R"({"setMealId": 1})" << QStringList { "12", "10" } << 2 << 2;
    QTest::newRow("set meal 0 lists all") << R"({"setMealId": 0})" << QStringList { "12", "11", "10" } << 3 << 2;
    // Page 2 with one row per page skips order 12 and shows order 11, while total remains 3.
    QTest::newRow("second page") << R"({"page": {"page": 2, "limit": 1}})" << QStringList { "11" } << 3 << 2;
    QTest::newRow("page 0 starts at the first")
        << R"({"page": {"page": 0, "limit": 2}})" << QStringList { "12", "11" } << 3 << 2;
    QTest::newRow("no limit: every row") << R"({"page": {"page": 1}})" << QStringList { "12", "11", "10" } << 3 << 2;
    // number shortens the two rankings and leaves the journal rows alone.
    QTest::newRow("ranking of one") << R"({"number": 1})" << QStringList { "12", "11", "10" } << 3 << 1;
    QTest::newRow("negative ranking length: all") << R"({"number": -1})" << QStringList { "12", "11", "10" } << 3 << 2;
    QTest::newRow("set meal id as text counts as none")
        << R"({"setMealId": "1 or 1=1"})" << QStringList { "12", "11", "10" } << 3 << 2;
}

void SetMealStatementTest::narrowingAndPaging()
{
    QFETCH(QString, request);
    QFETCH(QStringList, ids);
    QFETCH(int, total);
    QFETCH(int, ranked);
    QJsonObject r = json(request);
    // Added to each request so that the rows state just what they vary; a type given in a row
    // would be overwritten.
    r.insert("type", 1);
    const QJsonObject reply = SetMealStatement::journal(r);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(column(reply.value("data").toObject(), "id"), ids);
    QCOMPARE(reply.value("total").toInt(), total);
    // The same for all rows: the day's count and sum ignore set meal, page and ranking length.
    QCOMPARE(reply.value("count").toInt(), 4);
    QCOMPARE(reply.value("total_price").toString(), "12445.67");
    QCOMPARE(reply.value("countDesc").toObject().size(), ranked);
    QCOMPARE(reply.value("priceDesc").toObject().size(), ranked);
}

void SetMealStatementTest::rankingsAlone()
{
    const QJsonObject reply = SetMealStatement::rankings(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功");
    const QJsonObject data = reply.value("data").toObject();
    const QJsonObject byCount = data.value("countDesc").toObject();
    QCOMPARE(column(byCount, "count"), QStringList({ "3", "1" }));
    // Asked for alone, each ranking carries just the figure it is sorted by.
    QVERIFY(!byCount.value("0").toObject().contains("price"));
    const QJsonObject byPrice = data.value("priceDesc").toObject();
    QCOMPARE(column(byPrice, "name"), QStringList({ "畅打套餐", "欢唱套餐" }));
    QVERIFY(!byPrice.value("0").toObject().contains("count"));
}

void SetMealStatementTest::unresolvedPeriods_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("dropVenue");
    QTest::newRow("no venue row") << R"({"type": 1})" << true;
    // type 0 takes its days from the request, so this text would reach the query if it were not
    // checked as a date.
    QTest::newRow("quote in a day") << R"({"type": 0, "startTime": "' or 1=1--", "endTime": "2024-05-22"})"
                                    << false;
}

void SetMealStatementTest::unresolvedPeriods()
{
    QFETCH(QString, request);
    QFETCH(bool, dropVenue);
    if (dropVenue)
        QVERIFY(LocalSql::run("delete from stadium"));
    // Both replies are computed before the first check, so the two statements have run even if the
    // first comparison fails.
    for (const QJsonObject &reply :
        { SetMealStatement::journal(json(request)), SetMealStatement::rankings(json(request)) }) {
        QCOMPARE(reply.value("status").toInt(), 400);
        QVERIFY(!reply.contains("data"));
    }
    // The six seeded orders, 10 to 15, must still be there after the refused requests.
    QCOMPARE(LocalSql::column("select count(*) from orders").value(0).toInt(), 6);
}

void SetMealStatementTest::failedRead()
{
    // Takes away one of the tables behind the bill details. The whole journal must then fail with
    // 400, since a reply lacking that part would look like a bill without such a discount.
    QVERIFY(LocalSql::run("drop table billingEntireDiscountRecord"));
    const QJsonObject reply = SetMealStatement::journal(json(R"({"type": 1})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), "查询失败");
}

// The static linkage keeps this name to its own file, which lets the other test files use the same
// one.
static RegisterTestClass<SetMealStatementTest> registered;
#include "SetMealStatementTest.moc"
