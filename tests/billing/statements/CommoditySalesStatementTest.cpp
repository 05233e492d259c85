/*
 * Runs the goods, table, area, profit and payment-record statements against a local database
 * seeded with a small set of rows, and compares their replies with figures worked out by hand.
 * init() builds the database, sets the venue globals, pins the clock and loads kDay; cleanup()
 * lets go of the clock and the directory. Requests are JSON text parsed by json() and, where today
 * is meant, given their period by withToday(). Replies hold rows keyed "0", "1" and so on, which
 * column() flattens into a list that can be compared in order. The expected totals, rankings and
 * filter results share the rows of kDay, so changing one seeded row moves the figures of several
 * tests at once.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/statements/CommodityProfitStatement.h"
#include "billing/statements/CommoditySalesStatement.h"
#include "billing/statements/PaymentRecordStatement.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// The commodity statements on one seeded day of sales: the sales list with how each line was
// paid, its area, order, profit and cost; the filters by payment, name and area; the table and
// area views; the profit per commodity; a member's payment rows; and the periods and texts
// that must not reach a statement.
class CommoditySalesStatementTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before and cleanup() after each test function, and again for each data
    // row of a data-driven one. Tests can therefore insert fixed ids, drop the venue or rename a
    // table without affecting the next run.
    void init();
    void cleanup();
    void salesLines();
    // Qt Test pairs a slot with its table by name: salesFilters() runs once for each row that
    // salesFilters_data() adds. Renaming one without the other breaks the pair, and QFETCH then
    // has no data to read.
    void salesFilters_data();
    void salesFilters();
    void unitProfitAndCost_data();
    void unitProfitAndCost();
    void pagingAndRankingLength();
    void tableSales();
    void areaSales();
    void areaLineShowsItsFirstLine();
    void commodityProfit_data();
    void commodityProfit();
    void memberPayments_data();
    void memberPayments();
    void unresolvedPeriods_data();
    void unresolvedPeriods();
    void failedRead();

private:
    // Owned for the length of one test run: init() makes it before any SQL is run, and cleanup()
    // resets it.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QJsonObject json(const QString &text)
{
    // Text that does not parse yields an empty object, not an error. A typing slip in a request
    // below therefore asks for the unfiltered statement, and shows up only as wrong figures.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QJsonObject withToday(QJsonObject request)
{
    // Replaces any "type" already in the request, so requests for another kind of period must not
    // pass through here. Type 1 is the business day of the pinned clock.
    request.insert("type", 1);
    return request;
}

// Values of `key` over the rows of a row set, in key order "0", "1", ….
QStringList column(const QJsonObject &rows, const char *key)
{
    QStringList values;
    for (int i = 0; i < rows.size(); ++i) {
        // Rows are looked up by number because QJsonObject keeps its keys in text order, where
        // "10" comes before "2". Walking the object would scramble a list of more than ten rows.
        const QJsonValue v = rows.value(QString::number(i)).toObject().value(key);
        // Fifteen significant digits print 12345.67 as "12345.67" and 25.0 as "25", without binary
        // rounding noise. A key that is absent or null also comes out as "0", so a test that must
        // tell absent from zero has to use contains().
        values << (v.isString() ? v.toString() : QString::number(v.toDouble(), 'g', 15));
    }
    return values;
}

int rowCount()
{
    // Taken before and after a statement, this shows whether text from the request managed to add
    // or delete sales lines.
    return LocalSql::column("select count(*) from userBuyRecord").value(0).toInt();
}

// The day's sales (the business day runs from 10:00 to 09:59:59 the next morning):
//  1  table bill 1 (order 100), 5 可乐 for 25 in area 1; the bill was paid by card and cash,
//     the bill merged into it (2) by WeChat
//  2  counter order 200, 2 雪碧 for 12345.67 in area 2, part of a set meal, paid in cash and by
//     a pay type the statement does not know (9)
//  3  counter order 201, 可乐, refunded          4  table bill 1, 可乐, not paid
//  5  可乐 sold the day before (order 300)
//  6  counter order 202 (no order row), 1 "50%果汁" for 8 in an area that does not exist,
//     paid by a chain-store card and WeChat
//  7  counter order 203, 6 "500ml水" for 3 in area 1, paid in cash
const QStringList kDay = {
    "insert into commodityArea (id, name) values (1, '吧台'), (2, '仓库')",
    "insert into commodity (id, name, area_id) values (10, '可乐', 1), (11, '雪碧', 2), (12, '50%果汁', 1), "
    "(13, '500ml水', 1)",
    "insert into orders (id, trade_no, type, status, erase_price, pay_time) values "
    "(100, 'T100', 1, 1, 0, '2024-05-22 12:00:00'), (200, 'C200', 2, 1, 1.5, '2024-05-22 13:00:00'), "
    "(201, 'C201', 2, 1, 0, '2024-05-22 13:30:00'), (203, 'C203', 2, 1, 0, '2024-05-22 14:30:00')",
    "insert into billingRecord (id, order_id, type, is_pay, pay_time, merge_id) values "
    "(1, 100, 1, 1, '2024-05-22 12:00:00', 0), (2, 100, 1, 1, '2024-05-22 12:00:00', 1)",
    "insert into userBuyRecord (id, billing_record_id, order_id, commodity_id, commodity_name, number, "
    "unit_price, "
    "total_price, area_id, is_pay, is_refund, pay_time, set_meal_in_out) values "
    "(1, 1, 100, 10, '可乐', 5, 5, 25, 1, 1, 0, '2024-05-22 12:00:00', 0), "
    "(2, 0, 200, 11, '雪碧', 2, 6172.835, 12345.67, 2, 1, 0, '2024-05-22 13:00:00', 1), "
    "(3, 0, 201, 10, '可乐', 1, 5, 5, 1, 1, 1, '2024-05-22 13:30:00', 0), "
    "(4, 1, 100, 10, '可乐', 1, 5, 5, 1, 0, 0, '2024-05-22 12:10:00', 0), "
    "(5, 0, 300, 10, '可乐', 4, 5, 20, 1, 1, 0, '2024-05-21 12:00:00', 0), "
    "(6, 0, 202, 12, '50%果汁', 1, 8, 8, 99, 1, 0, '2024-05-22 14:00:00', 0), "
    "(7, 0, 203, 13, '500ml水', 6, 0.5, 3, 1, 1, 0, '2024-05-22 14:30:00', 0)",
    "insert into payRecord (id, billing_record_id, type, pay_type, money, date) values "
    "(1, 1, 1, 3, 10, '2024-05-22 12:00:00'), (2, 2, 1, 1, 15, '2024-05-22 12:00:00'), "
    "(3, 200, 2, 3, 12000, '2024-05-22 13:00:00'), (4, 200, 2, 9, 345.67, '2024-05-22 13:00:00'), "
    "(5, 202, 2, 1, 8, '2024-05-22 14:00:00'), (6, 203, 2, 3, 3, '2024-05-22 14:30:00')",
    "insert into memberCardUseRecord (billing_id, is_our, status, type, value) values (1, 1, 1, 1, 5)",
    "insert into memberCardUseRecordCloud (billing_id, status, value) values (202, 2, 1)",
    // Batches: 501 and 502 of 可乐 in area 1; 503 of 雪碧 in area 1 (sold from area 2); 504 of the
    // juice in area 5.
    "insert into commodityInventoryRecord (id, commodity_id, area_id, cost_price) values "
    "(501, 10, 1, 2), (502, 10, 1, 3), (503, 11, 1, 1.25), (504, 12, 5, 0), (505, 10, 1, 1)",
    "insert into commodityProfit (commodity_id, order_id, inventory_id, number, price, type) values "
    "(10, 100, 501, 3, 9, 1), (10, 100, 502, 4, 8, 1), (11, 200, 503, 2, 6, 1), (12, 202, 504, 1, -4, 1), "
    "(10, 300, 505, 4, 100, 1)",
    "insert into income (payComm, time) values (10, '2024-05-22 15:00:00')",
    "insert into erase (eraseComm, time) values (2, '2024-05-22 15:00:00')",
};

} // namespace

void CommoditySalesStatementTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // The id has to match g_strStadiumId below, because the statements answer a failure when the
    // venue row cannot be found, as unresolvedPeriods() checks.
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    g_strStadiumId = "7";
    g_strOpenTime = "10";
    g_strCloseTime = "01";
    g_bCloseNextDay = true;
    // Keyed by commodity id. Commodities 12 and 13 are left out on purpose of the checks that
    // expect an empty typeName for them.
    g_jsonCommodityTypeName = QJsonObject { { "10", "饮料" }, { "11", "饮料" } };
    // 15:00 lies between the 10:00 opening and the next one, so "today" is the business day of 22
    // May. Lines dated later than 15:00 still belong to it, since the period ends at 09:59:59 the
    // next morning.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
    // Seeded last, into a database that already has its venue. The ids are fixed because the
    // expected lists below name them.
    QVERIFY(LocalSql::runAll(kDay));
}

void CommoditySalesStatementTest::cleanup()
{
    // Ends the pin set by init(), so that classes run later in the same process do not inherit 22
    // May as their present.
    SystemClock::release();
    m_dir.reset();
}

void CommoditySalesStatementTest::salesLines()
{
    const QJsonObject reply = CommoditySalesStatement::report(withToday({}));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功！");
    const QJsonObject data = reply.value("data").toObject();
    QCOMPARE(column(data, "id"), QStringList({ "7", "6", "2", "1" }));
    QCOMPARE(reply.value("total").toInt(), 4);

    const QJsonObject table = data.value("3").toObject();
    QCOMPARE(table.value("payType").toString(), "会员卡+现金+微信"); // the merged session's WeChat too
    QCOMPARE(table.value("area").toString(), "吧台");
    QCOMPARE(table.value("trade_no").toString(), "T100");
    QCOMPARE(table.value("typeName").toString(), "饮料");
    // The order's profit rows for this commodity give 9 + 8 = 17 over 3 + 4 = 7 units. The line
    // sold 5 units, so it gets 17 / 7 * 5 = 12.142…, shown as 12.14.
    QCOMPARE(table.value("profit").toString(), "12.14");
    // Cost goes through the batches in the order booked: 3 units at 2 from the first, then the
    // remaining 2 units at 3 from the second, 6 + 6 = 12.00.
    QCOMPARE(table.value("cost_price").toString(), "12.00");
    const QJsonObject counter = data.value("2").toObject();
    // Pay type 9 has no name and reads as unknown instead of being dropped. The last part comes
    // from set_meal_in_out being 1, not from a pay record.
    QCOMPARE(counter.value("payType").toString(), "现金+未知+套餐免单");
    QCOMPARE(counter.value("area").toString(), "仓库");
    QCOMPARE(counter.value("total_price").toDouble(), 12345.67);
    const QJsonObject juice = data.value("1").toObject();
    // The card use of a counter sale is found by order id 202, while that of table bill 1 is found
    // by its session id. Each comes from a different card table, hence the different names.
    QCOMPARE(juice.value("payType").toString(), "云会员+微信");
    QCOMPARE(juice.value("area").toString(), "区域数据不存在");
    // Order 202 has no row in orders, so the key is left out altogether. column() would hide that
    // by reading "0", which is why contains() is used.
    QVERIFY(!juice.contains("trade_no"));
    QCOMPARE(juice.value("typeName").toString(), "");

    // 6 + 1 + 2 + 5 units over the four listed lines.
    QCOMPARE(reply.value("count").toInt(), 14);
    // 3 + 8 + 12345.67 + 25, sent as text with two decimals, whereas a line's own total_price is a
    // number.
    QCOMPARE(reply.value("total_price").toString(), "12381.67");
    QCOMPARE(reply.value("profit").toString(), "19.00"); // 9 + 8, 6, −4; not the day before's 100
    // The income row's 10 plus 12356.67, the sum of the three counter sales (12345.67 + 8 + 3).
    // The 25 of the table bill is not in it.
    QCOMPARE(reply.value("payComm").toString(), "12366.67");
    // The erase row's 2 plus the 1.5 erased on counter order 200.
    QCOMPARE(reply.value("eraseComm").toString(), "3.50");
    // Units sold are 6, 5, 2 and 1, so the water leads here. By amount (12345.67, 25, 8 and 3) it
    // comes last, which keeps the two rankings from being mistaken for each other.
    QCOMPARE(
        column(reply.value("commidityNumberDesc").toObject(), "id"), QStringList({ "13", "10", "11", "12" }));
    QCOMPARE(
        column(reply.value("commidityPriceDesc").toObject(), "id"), QStringList({ "11", "10", "12", "13" }));
    QCOMPARE(reply.value("commidityPriceDesc").toObject().value("0").toObject().value("typeName").toString(),
        "饮料");
    QCOMPARE(reply.value("sqlStartTime").toString(), "2024-05-22 10:00:00");
    // The day ends one second before the next opening at 10, not at either closing hour set in
    // init().
    QCOMPARE(reply.value("sqlEndTime").toString(), "2024-05-23 09:59:59");
}

void CommoditySalesStatementTest::salesFilters_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("profit");
    QTest::newRow("member card") << R"({"payType": 5})" << QStringList { "1" } << 5 << "25.00"
                                 << "17.00";
    QTest::newRow("cash, table and counter")
        << R"({"payType": 3})" << QStringList { "7", "2", "1" } << 13 << "12373.67"
        << "23.00";
    QTest::newRow("WeChat: the line's own session or order")
        << R"({"payType": 1})" << QStringList { "6" } << 1 << "8.00"
        << "-4.00";
    QTest::newRow("no Alipay payment") << R"({"payType": 2})" << QStringList {} << 0 << "0.00"
                                       << "0.00";
    QTest::newRow("name with a wildcard taken literally")
        << R"({"name": "50%"})" << QStringList { "6" } << 1 << "8.00"
        << "-4.00";
    // As a wildcard, an underscore would match any name of one character or more and list all four
    // lines.
    QTest::newRow("underscore matches no name") << R"({"name": "_"})" << QStringList {} << 0 << "0.00"
                                                << "0.00";
    QTest::newRow("apostrophe in the name")
        << R"({"name": "O'Brien' or 1=1--"})" << QStringList {} << 0 << "0.00"
        << "0.00";
    QTest::newRow("area") << R"({"area_id": 1})" << QStringList { "7", "1" } << 11 << "28.00"
                          << "17.00";
    QTest::newRow("name and area together")
        << R"({"name": "可乐", "area_id": 1})" << QStringList { "1" } << 5 << "25.00"
        << "17.00";
    QTest::newRow("name, area and card")
        << R"({"name": "可乐", "area_id": 1, "payType": 5})" << QStringList { "1" } << 5 << "25.00"
        << "17.00";
}

void CommoditySalesStatementTest::salesFilters()
{
    QFETCH(QString, request);
    QFETCH(QStringList, ids);
    // Counted before the request runs, to be compared at the end: text from a name filter must not
    // change the table.
    const int before = rowCount();
    const QJsonObject reply = CommoditySalesStatement::report(withToday(json(request)));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(column(reply.value("data").toObject(), "id"), ids);
    // No page is asked for in these rows, so the total equals the number of lines returned.
    QCOMPARE(reply.value("total").toInt(), ids.size());
    QTEST(reply.value("count").toInt(), "count");
    QTEST(reply.value("total_price").toString(), "amount");
    QTEST(reply.value("profit").toString(), "profit");
    // Neither the rankings nor the income and erase follow the filters.
    QCOMPARE(reply.value("commidityNumberDesc").toObject().size(), 4);
    // The same figure as in salesLines(), whatever the filter, and four commodities in the ranking
    // even when no line matches.
    QCOMPARE(reply.value("payComm").toString(), "12366.67");
    QCOMPARE(rowCount(), before);
}

void CommoditySalesStatementTest::unitProfitAndCost_data()
{
    // One counter line of `number` units of commodity 20 in area 1 (order 900), with the profit
    // rows "units:profit:cost:area" of its order, in the order booked.
    QTest::addColumn<int>("number");
    // Fields in order: units, profit of those units, unit cost, area of the batch. Batches are
    // separated by commas, and an empty text means the order has no profit rows.
    QTest::addColumn<QString>("batches");
    QTest::addColumn<QString>("profit");
    QTest::addColumn<QString>("cost");
    // The stock rows' profit per unit weighted by their units (17 over 7), as a reversal keeps it.
    QTest::newRow("two batches, profit weighted by their units") << 5 << "3:9:2:1,4:8:3:1"
                                                                  << "12.14"
                                                       << "12.00";
    // Profit and cost treat the two missing units differently. Profit is scaled to the whole line,
    // 9 / 3 * 5 = 15.00, while cost covers just the units booked, 3 * 2 = 6.00.
    QTest::newRow("batches holding only 3 units") << 5 << "3:9:2:1"
                                                  << "15.00"
                                                  << "6.00";
    // The batch lies in area 2 and the sale in area 1. The order's profit row is still used, 10 /
    // 4 * 4 = 10.00, and so is the batch's cost, 4 * 1.5 = 6.00.
    QTest::newRow("batch of another area: order's profit over its units") << 4 << "4:10:1.5:2"
                                                                          << "10.00"
                                                                          << "6.00";
    // -3 / 2 * 2 = -3.00: the sign is kept and not cut off at zero. The cost is 2 * 1 = 2.00.
    QTest::newRow("a loss stays a loss") << 2 << "2:-3:1:2"
                                         << "-3.00"
                                                       << "2.00";
    QTest::newRow("no profit rows") << 3 << ""
                                    << "0.00"
                                    << "0.00";
    // Formatting with too few significant digits would turn 12345.67 into 12345.7 or an exponent,
    // and one cent of cost into nothing.
    QTest::newRow("large amounts keep their cents") << 1 << "1:12345.67:0.01:1"
                                                    << "12345.67"
                                                    << "0.01";
}

void CommoditySalesStatementTest::unitProfitAndCost()
{
    QFETCH(int, number);
    QFETCH(QString, batches);
    QVERIFY(LocalSql::run(
        QStringLiteral("insert into userBuyRecord (billing_record_id, order_id, commodity_id, "
                       "commodity_name, number, total_price, area_id, is_pay, is_refund, pay_time) "
                       "values (0, 900, 20, '台球巧粉', %1, 1, 1, 1, 0, '2024-05-22 14:50:00')")
            .arg(number)));
    // Batch ids start at 901, clear of the 501 to 505 of kDay, and rise in the order of the text,
    // so the first batch listed is also the first booked.
    int batch = 900;
    for (const QString &b : batches.split(',', Qt::SkipEmptyParts)) {
        // f holds units, profit, cost and area. The two inserts below take them in a different
        // order: area then cost for the batch, units then profit for the profit row.
        const QStringList f = b.split(':');
        ++batch;
        QVERIFY(LocalSql::runAll({
            QStringLiteral(
                "insert into commodityInventoryRecord (id, commodity_id, area_id, cost_price) values "
                "(%1, 20, %2, %3)")
                .arg(batch)
                .arg(f[3], f[2]),
            QStringLiteral(
                "insert into commodityProfit (commodity_id, order_id, inventory_id, number, price, type) "
                "values (20, 900, %1, %2, %3, 1)")
                .arg(batch)
                .arg(f[0], f[1]),
        }));
    }
    const QJsonObject line
        = CommoditySalesStatement::report(withToday({})).value("data").toObject().value("0").toObject();
    QCOMPARE(line.value("commodity_id").toInt(), 20);
    QTEST(line.value("profit").toString(), "profit");
    QTEST(line.value("cost_price").toString(), "cost");
}

void CommoditySalesStatementTest::pagingAndRankingLength()
{
    // The full list is 7, 6, 2, 1, so the second page of two holds 2 and 1. The total counts the
    // lines before paging, and "number" cuts the rankings alone.
    QJsonObject reply = CommoditySalesStatement::report(
        withToday(json(R"({"page": {"page": 2, "limit": 2}, "number": 2})")));
    QCOMPARE(column(reply.value("data").toObject(), "id"), QStringList({ "2", "1" }));
    QCOMPARE(reply.value("total").toInt(), 4);
    QCOMPARE(reply.value("commidityNumberDesc").toObject().size(), 2);
    // A page past the end is an empty list with status and totals intact, and a ranking length of
    // 0 means no entries, not all of them.
    reply = CommoditySalesStatement::report(
        withToday(json(R"({"page": {"page": 3, "limit": 10}, "number": 0})")));
    QCOMPARE(reply.value("data").toObject().size(), 0);
    QCOMPARE(reply.value("total").toInt(), 4);
    QCOMPARE(reply.value("commidityPriceDesc").toObject().size(), 0);
    QCOMPARE(reply.value("count").toInt(), 14);
    // Lines paid in cash, the second page of two.
    reply = CommoditySalesStatement::report(
        withToday(json(R"({"payType": 3, "page": {"page": 2, "limit": 2}})")));
    QCOMPARE(column(reply.value("data").toObject(), "id"), QStringList({ "1" }));
    // The cash lines are 7, 2 and 1. Filtering comes before paging, so the total is 3 and the
    // second page holds only the last of them.
    QCOMPARE(reply.value("total").toInt(), 3);
}

void CommoditySalesStatementTest::tableSales()
{
    // A "number" of 1 asks for a single ranking entry, which is all that one table line can fill
    // anyway.
    QJsonObject reply = CommoditySalesStatement::tableReport(withToday(json(R"({"number": 1})")));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功！");
    // The unpaid line of the same session is not listed, nor are counter sales.
    QCOMPARE(column(reply.value("data").toObject(), "id"), QStringList({ "1" }));
    QCOMPARE(reply.value("total").toInt(), 1);
    const QJsonObject line = reply.value("data").toObject().value("0").toObject();
    QCOMPARE(line.value("payType").toString(), "会员卡+现金"); // its own session only
    QCOMPARE(line.value("typeName").toString(), "饮料");
    QCOMPARE(reply.value("count").toInt(), 5);
    QCOMPARE(reply.value("total_price").toString(), "25.00");
    QCOMPARE(column(reply.value("commidityNumberDesc").toObject(), "name"), QStringList({ "可乐" }));
    QCOMPARE(column(reply.value("commidityPriceDesc").toObject(), "total_price"), QStringList({ "25" }));

    // The filter leaves no line, since the WeChat payment belongs to the merged session, but the
    // count stays at 5. Unlike in report(), the sum of units does not follow the payment filter
    // here.
    reply = CommoditySalesStatement::tableReport(withToday(json(R"({"payType": 1})")));
    QCOMPARE(reply.value("total").toInt(), 0);
    QCOMPARE(reply.value("count").toInt(), 5);
    reply = CommoditySalesStatement::tableReport(withToday(json(R"({"payType": 5})")));
    QCOMPARE(column(reply.value("data").toObject(), "id"), QStringList({ "1" }));
}

void CommoditySalesStatementTest::areaSales()
{
    // With descType 1 the lines of an area are ordered by units, 6 before 5. Without it they go by
    // amount, 25 before 3, as the second request below shows.
    QJsonObject reply = CommoditySalesStatement::areaReport(withToday(json(R"({"descType": 1})")));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功");
    // Re-keyed by area name, so the checks do not depend on the order in which the areas are
    // returned.
    QJsonObject areas;
    for (const QJsonValue &area : reply.value("data").toObject())
        areas.insert(area.toObject().value("name").toString(), area.toObject().value("data"));
    QCOMPARE(column(areas.value("吧台").toObject(), "commodity_id"), QStringList({ "13", "10" }));
    QCOMPARE(column(areas.value("吧台").toObject(), "count"), QStringList({ "6", "5" }));
    QCOMPARE(column(areas.value("吧台").toObject(), "typeName"), QStringList({ "", "饮料" }));
    QCOMPARE(column(areas.value("仓库").toObject(), "price"), QStringList({ "12345.67" }));
    // Every area's lines, that of an area no longer there included; two decimals.
    QCOMPARE(reply.value("count").toInt(), 14);
    QCOMPARE(reply.value("total_price").toString(), "12381.67");

    // Narrows the list to area 1, while total_price stays that of every area.
    reply = CommoditySalesStatement::areaReport(withToday(json(R"({"typeId": 1})")));
    QCOMPARE(reply.value("data").toObject().size(), 1);
    QCOMPARE(
        column(reply.value("data").toObject().value("0").toObject().value("data").toObject(), "commodity_id"),
        QStringList({ "10", "13" }));
    QCOMPARE(reply.value("total_price").toString(), "12381.67");
}

// A commodity's line of an area shows the detail of its first line paid in the period, as paid,
// whatever a later reversal does to that line or the order its lines are read in.
void CommoditySalesStatementTest::areaLineShowsItsFirstLine()
{
    // A second sale of 可乐 in area 1 (order 204, 2 for 10) after table bill 1's.
    QVERIFY(LocalSql::run(
        "insert into userBuyRecord (id, billing_record_id, order_id, commodity_id, commodity_name, number, "
        "unit_price, total_price, area_id, is_pay, is_refund, pay_time, set_meal_in_out) values "
        "(8, 0, 204, 10, '可乐', 2, 5, 10, 1, 1, 0, '2024-05-22 16:00:00', 0)"));
    // Finds the line by commodity, as its place among the area's lines is not what is tested.
    // Returns an empty object when there is none.
    const auto cola = [] {
        const QJsonObject reply = CommoditySalesStatement::areaReport(withToday(json(R"({"typeId": 1})")));
        const QJsonObject lines
            = reply.value("data").toObject().value("0").toObject().value("data").toObject();
        for (const QJsonValue &line : lines)
            if (line.toObject().value("commodity_id").toInt() == 10)
                return line.toObject();
        return QJsonObject();
    };
    const QJsonObject closed = cola();
    // Also rules out an empty object, which would make the final comparison pass with nothing on
    // either side.
    QCOMPARE(closed.value("id").toInt(), 1);
    QCOMPARE(closed.value("pay_time").toString(), "2024-05-22 12:00:00");
    // 5 units of table bill 1 and 2 of order 204 are summed into one line. Sold at 16:00, the
    // second sale lies after the pinned clock but within the business day.
    QCOMPARE(closed.value("count").toInt(), 7);
    // Table bill 1 reversed the next day: its line kept as paid, the line no longer paid.
    QVERIFY(LocalSql::runAll({
        "insert into goodsReversal (line_id, order_id, billing_record_id, commodity_id, commodity_name, "
        "area_id, number, unit_price, total_price, profit, cost, paid_time, time) values "
        "(1, 100, 1, 10, '可乐', 1, 5, 5, 25, 8, 17, '2024-05-22 12:00:00', '2024-05-23 11:00:00')",
        "update userBuyRecord set is_pay = 0, pay_time = null where id = 1",
    }));
    QCOMPARE(cola(), closed);
}

void CommoditySalesStatementTest::commodityProfit_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("commodities");
    QTest::addColumn<QStringList>("profits");
    // The commodities expected in the profit ranking, which "number" may cut shorter than the list
    // itself.
    QTest::addColumn<QStringList>("byProfit");
    // 可乐's profit is that of the day's sale only, not the day before's 100; 500ml水 has none.
    QTest::newRow("every paid sale") << "{}" << QStringList { "10", "11", "12" }
                                     << QStringList { "17", "6", "-4" } << QStringList { "10", "11", "12" };
    QTest::newRow("cash") << R"({"payType": 3})" << QStringList { "10", "11" } << QStringList { "17", "6" }
                          << QStringList { "10", "11" };
    // The list keeps all three commodities; just the ranking stops at two.
    QTest::newRow("two in the rankings") << R"({"number": 2})" << QStringList { "10", "11", "12" }
                                         << QStringList { "17", "6", "-4" } << QStringList { "10", "11" };
}

void CommoditySalesStatementTest::commodityProfit()
{
    QFETCH(QString, request);
    QFETCH(QStringList, commodities);
    const QJsonObject reply = CommodityProfitStatement::report(withToday(json(request)));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功！");
    const QJsonObject data = reply.value("data").toObject();
    QCOMPARE(column(data, "commodity_id"), commodities);
    QTEST(column(data, "price"), "profits");
    QCOMPARE(reply.value("total").toInt(), commodities.size());
    // Rows "0" and "1" are commodities 10 and 11 under each request of the table, so their details
    // can be checked without a case of their own. The 4 units sold the day before are not in the
    // 5.
    QCOMPARE(data.value("0").toObject().value("sale").toInt(), 5);
    QCOMPARE(data.value("0").toObject().value("payType").toString(), "会员卡+现金");
    QCOMPARE(data.value("1").toObject().value("payType").toString(), "现金+未知+套餐免单");
    QTEST(column(reply.value("commidityPriceDesc").toObject(), "commodity_id"), "byProfit");
}

void CommoditySalesStatementTest::memberPayments_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("ids");
    // What billing_record_id points to depends on the record's type: 21 names an order, 22 a
    // session whose order is the member's, 23 the member itself and 24 a memberReturn row. The ids
    // run from the newest payment to the oldest.
    QTest::newRow("orders, table bill, card, return")
        << R"({"member_id": 7})" << QStringList { "24", "23", "22", "21" };
    QTest::newRow("filtered by pay type")
        << R"({"member_id": 7, "pay_type": 3})" << QStringList { "24", "23", "21" };
    // Three of the four rows fill the first page, leaving the oldest, 21, for the second.
    QTest::newRow("a page") << R"({"member_id": 7, "page": {"page": 2, "limit": 3}})" << QStringList { "21" };
    // Member 8 has no orders at all, so this row is found only if card payments do not depend on
    // them.
    QTest::newRow("only card payments without orders") << R"({"member_id": 8})" << QStringList { "25" };
    // An unknown key leads to an empty list with status 200, not to a failure and not to the
    // unfiltered list.
    QTest::newRow("not a column") << R"({"member_id": 7, "bogus": 1})" << QStringList {};
}

void CommoditySalesStatementTest::memberPayments()
{
    QFETCH(QString, request);
    // Three rows must stay out: 26 because its order was paid the day before although the payment
    // is dated today, 27 because its order has status 0, and 28 because it is itself dated the day
    // before.
    QVERIFY(LocalSql::runAll({
        "insert into orders (id, type, status, member_id, pay_time) values "
        "(400, 2, 1, 7, '2024-05-22 11:00:00'), (401, 1, 1, 7, '2024-05-22 11:30:00'), "
        "(402, 2, 1, 7, '2024-05-21 11:00:00'), (403, 2, 0, 7, '2024-05-22 11:00:00')",
        "insert into billingRecord (id, order_id) values (40, 401)",
        "insert into memberReturn (id, member_id, time) values (60, 7, '2024-05-22 12:00:00')",
        "insert into payRecord (id, billing_record_id, type, pay_type, money, date) values "
        "(21, 400, 2, 3, 5, '2024-05-22 11:00:00'), (22, 40, 1, 1, 30, '2024-05-22 11:30:00'), "
        "(23, 7, 3, 3, 200, '2024-05-22 11:40:00'), (24, 60, 5, 3, -50, '2024-05-22 12:00:00'), "
        "(25, 8, 3, 2, 100, '2024-05-22 12:00:00'), (26, 402, 2, 3, 5, '2024-05-22 11:00:00'), "
        "(27, 403, 2, 3, 5, '2024-05-22 11:00:00'), (28, 7, 3, 3, 200, '2024-05-21 11:40:00')",
    }));
    const QJsonObject reply = PaymentRecordStatement::report(withToday(json(request)));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "查询成功");
    QTEST(column(reply.value("data").toObject(), "id"), "ids");
    // With a page, the total counts rows beyond the ones returned, so the two match only without
    // it.
    if (!request.contains("page"))
        QCOMPARE(reply.value("total").toInt(), reply.value("data").toObject().size());
}

void CommoditySalesStatementTest::unresolvedPeriods_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("venue");
    QTest::addColumn<QString>("message");
    QTest::newRow("injection in a day")
        << R"({"type": 0, "startTime": "' or 1=1--", "endTime": "2024-05-22"})" << true << "时间格式错误";
    QTest::newRow("injection in a moment") << R"({"type": -1, "startTime": "2024-05-22 00:00:00' or '1'='1",
        "endTime": "2024-05-22 23:00:00"})" << true
                                           << "时间格式错误";
    // The request itself is valid; the period fails because the opening hours cannot be read,
    // hence a message different from that of a malformed time.
    QTest::newRow("no venue row") << R"({"type": 1})" << false << "列表查询失败";
}

void CommoditySalesStatementTest::unresolvedPeriods()
{
    QFETCH(QString, request);
    QFETCH(bool, venue);
    if (!venue)
        QVERIFY(LocalSql::run("delete from stadium"));
    const int before = rowCount();
    // Not passed through withToday(), which would replace the type 0 or -1 under test with 1.
    const QJsonObject asked = json(request);
    // All five statements run before anything is checked, so the row count at the end covers each
    // of them.
    const QJsonObject replies[] = { CommoditySalesStatement::report(asked),
        CommoditySalesStatement::tableReport(asked), CommoditySalesStatement::areaReport(asked),
        CommodityProfitStatement::report(asked), PaymentRecordStatement::report(asked) };
    for (const QJsonObject &reply : replies) {
        QCOMPARE(reply.value("status").toInt(), 400);
        QTEST(reply.value("message").toString(), "message");
        QVERIFY(!reply.contains("data"));
    }
    QCOMPARE(rowCount(), before);
}

// A read that fails answers a failure, not zeros that would pass for real figures.
void CommoditySalesStatementTest::failedRead()
{
    // Renaming makes every query on the table fail while the rest of the database stays usable.
    // The other tables still hold sales, so a statement that ignored the error would answer with
    // plausible totals.
    QVERIFY(LocalSql::run("alter table commodityProfit rename to commodityProfitGone"));
    // The in-table statement reads its lines' profit as the goods statement does.
    for (const QJsonObject &reply : { CommoditySalesStatement::report(withToday({})),
             CommodityProfitStatement::report(withToday({})), CommoditySalesStatement::tableReport(withToday({})) }) {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(reply.value("message").toString(), "查询失败");
        QVERIFY(!reply.contains("profit"));
    }
}

// Constructed during static initialisation; nothing else in this file refers to the class. The
// .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
static RegisterTestClass<CommoditySalesStatementTest> registered;
#include "CommoditySalesStatementTest.moc"
