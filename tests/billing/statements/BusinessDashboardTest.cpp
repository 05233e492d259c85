#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/statements/BusinessDashboard.h"
#include "services/SystemClock.h"
#include "db/ReadWorker.h"
#include "support/LocalSql.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

#include <sqlite3.h>

// The business statement screen's figures: the trend's windows by period kind, its points, the
// table-fee block and the indicators of a small day.
class BusinessDashboardTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void trendWindows_data();
    void trendWindows();
    void trendLength_data();
    void trendLength();
    void dayFigures();
    void noCustomers();
    void stockOnSaleAsThePeriodEnded_data();
    void stockOnSaleAsThePeriodEnded();
    void stockOnSaleOfPastDaysReadApart_data();
    void stockOnSaleOfPastDaysReadApart();
    void stockOnSaleKeptOnceClosed_data();
    void stockOnSaleKeptOnceClosed();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The screen's 在售商品总额 for a request.
QString forSaleOf(const QJsonObject &request)
{
    return BusinessDashboard::figures(request)
        .value("data")
        .toObject()
        .value("newBusinesColumn")
        .toObject()
        .value("forSale")
        .toString();
}

// The figures as the business screen reads them apart; "fault" when they were not.
QJsonObject figuresReadApart(const QJsonObject &request)
{
    QJsonObject reply;
    bool answered = false;
    const bool apart = BusinessDashboard::figuresApart(
        request, [](QJsonObject figures) { return figures; },
        [&](QJsonObject figures) {
            reply = figures;
            answered = true;
        });
    if (!apart)
        return QJsonObject { { "fault", "read in place" } };
    if (answered)
        return QJsonObject { { "fault", "answered inside the call" } };
    if (!QTest::qWaitFor([&] { return answered; }, 30000))
        return QJsonObject { { "fault", "never answered" } };
    return reply;
}

} // namespace

void BusinessDashboardTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
}

void BusinessDashboardTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

void BusinessDashboardTest::trendWindows_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QStringList>("ends");
    QTest::newRow("months clamp to the month's last day and go on from there")
        << 5 << "2023-07-01 10:00:00"
        << "2023-07-31 01:59:59"
        << QStringList { "2023-07-31 01:59:59", "2023-06-30 01:59:59", "2023-05-30 01:59:59",
               "2023-04-30 01:59:59" };
    QTest::newRow("days") << 1 << "2024-03-01 10:00:00"
                          << "2024-03-02 01:59:59"
                          << QStringList { "2024-03-02 01:59:59", "2024-03-01 01:59:59",
                                 "2024-02-29 01:59:59" };
    QTest::newRow("weeks") << 4 << "2024-05-13 10:00:00"
                           << "2024-05-20 01:59:59"
                           << QStringList { "2024-05-20 01:59:59", "2024-05-13 01:59:59",
                                  "2024-05-06 01:59:59" };
    QTest::newRow("years from a leap day")
        << 7 << "2024-01-01 10:00:00"
        << "2024-02-29 01:59:59"
        << QStringList { "2024-02-29 01:59:59", "2023-02-28 01:59:59", "2022-02-28 01:59:59" };
}

void BusinessDashboardTest::trendWindows()
{
    QFETCH(int, type);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QStringList, ends);
    const auto windows = BusinessDashboard::trendWindows(type, start, end);
    QCOMPARE(windows.size(), 15);
    for (int k = 0; k < ends.size(); ++k)
        QCOMPARE(windows.at(k).second, ends.at(k));
    QCOMPARE(windows.at(14).first.left(4).toInt() <= start.left(4).toInt(), true);
}

void BusinessDashboardTest::trendLength_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("points");
    QTest::newRow("everything") << R"({"type": 9})" << 0;
    QTest::newRow("no type") << "{}" << 0;
    QTest::newRow("picked days") << R"({"type": 0, "startTime": "2024-05-01", "endTime": "2024-05-02"})" << 0;
    QTest::newRow("moments as sent") << R"({"type": -1, "startTime": "2024-05-01", "endTime": "2024-05-02"})"
                                     << 1;
    QTest::newRow("other kind") << R"({"type": 10, "startTime": "2024-05-01", "endTime": "2024-05-02"})" << 1;
    QTest::newRow("today") << R"({"type": 1})" << 15;
}

void BusinessDashboardTest::trendLength()
{
    QFETCH(QString, request);
    QFETCH(int, points);
    const QJsonObject reply = BusinessDashboard::figures(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    const QJsonObject line = reply.value("data").toObject().value("brokenLine").toObject();
    QCOMPARE(line.size(), points);
    if (points == 15) {
        QCOMPARE(line.value("0").toObject().value("time").toString(), "2024-05-22");
        QCOMPARE(line.value("14").toObject().value("time").toString(), "2024-05-08");
    }
}

void BusinessDashboardTest::dayFigures()
{
    g_nPoolTableCount = 2;
    g_dAssistantCount = 4;
    QVERIFY(LocalSql::runAll({
        "insert into poolTable (id, number, use_type) values (11, 1, 1), (12, 2, 0)",
        "insert into billingRecord (id, order_id, type, is_pay, start, \"end\", pay_time, site_use_fee, "
        "round_amount, "
        "serve_price) values (1, 1, 1, 1, '2024-05-22 10:00:00', '2024-05-22 12:00:00', '2024-05-22 "
        "12:00:00', 60, 0.5, 4),"
        "(2, 0, 5, 0, '2024-05-22 13:00:00', '', '', 0, 0, 0)",
        "insert into income (time, paySite, order_id) values ('2024-05-22 12:00:00', 60, 1)",
        "insert into erase (time, eraseSite) values ('2024-05-22 12:00:00', 2)",
        "insert into orders (id, type, status, pay_time, pay_price, order_price, member_id) values "
        "(1, 1, 1, '2024-05-22 12:00:00', 63.5, 63.5, 0), (2, 5, 1, '2024-05-22 14:00:00', 20, 20, 3),"
        "(3, 2, 0, '', 0, 0, 0)",
        "insert into payRecord (type, pay_type, status, money, date) values (1, 3, 0, 63.5, '2024-05-22 "
        "12:00:00'),"
        "(5, 3, 1, -20, '2024-05-22 14:00:00'), (5, 3, 1, -7, '2024-05-21 14:00:00')",
        "insert into assistantRecord (type, status, number, assistant_user_id) values (0, 0, 0, 1)",
    }));
    const QJsonObject reply = BusinessDashboard::figures(json(R"({"type": 1})"));
    QCOMPARE(reply.value("integral").toString(), "86399"); // 10:00:00 to the next opening less a second
    const QJsonObject data = reply.value("data").toObject();
    QCOMPARE(data.value("poolBusines").toObject(),
        json(R"({"status": 200, "paySite": "59.50", "eraseSite": "2.00", "poolTablePrice": "59.50"})"));

    const QJsonObject line = data.value("brokenLine").toObject();
    // Every point sums alike: a card refund is money paid back on each day.
    QCOMPARE(line.value("0").toObject().value("memberCardReturn").toDouble(), 20.0);
    QCOMPARE(line.value("1").toObject().value("memberCardReturn").toDouble(), 7.0);
    QCOMPARE(line.value("0").toObject().value("poolTable").toDouble(), 59.5);

    const QJsonObject c = data.value("newBusinesColumn").toObject();
    QCOMPARE(c.value("openNumber").toString(), "1");
    QCOMPARE(c.value("leisureNumber").toString(), "1");
    QCOMPARE(c.value("openTotal").toString(), "2");
    QCOMPARE(c.value("workNumber").toString(), "1");
    QCOMPARE(c.value("assistantUsageRate").toString(), "25.00");
    QCOMPARE(c.value("leisure").toString(), "3");
    QCOMPARE(c.value("assistantNumber").toString(), "4");
    QCOMPARE(c.value("pendding").toString(), "2");
    QCOMPARE(c.value("settleCount").toString(), "2");
    // 63.50 + 20 paid, the refund of 20 taken off once, over two customers.
    QCOMPARE(c.value("perCustomerTransaction").toString(), "31.75");
    QCOMPARE(c.value("averageSettleCount").toString(), "1.00");
    QCOMPARE(c.value("averageHour").toString(), "2.00");
    QCOMPARE(c.value("rockover").toString(), "0.00");
    QCOMPARE(data.value("busines").toObject().value("status").toInt(), 200);
}

void BusinessDashboardTest::noCustomers()
{
    g_nPoolTableCount = 0;
    const QJsonObject reply = BusinessDashboard::figures(json(R"({"type": 2})"));
    const QJsonObject c = reply.value("data").toObject().value("newBusinesColumn").toObject();
    for (const char *key : { "perCustomerTransaction", "averageSettleCount", "rockover",
             "memberConsumeProportion", "averageHour", "commodityGrossMargin", "memberPerCustomerTransaction",
             "commodityPerCustomerTransaction" })
        QCOMPARE(c.value(key).toString(), "0.00");
    QCOMPARE(reply.value("integral").toString(), "86399");
}

void BusinessDashboardTest::stockOnSaleAsThePeriodEnded_data()
{
    QTest::addColumn<QStringList>("since"); // rows written after yesterday's business day ended
    QTest::addColumn<QString>("yesterday"); // 在售商品总额 of yesterday; today's is 200.00 in each row

    const QString in = "insert into commodityInventoryRecord (commodity_id, number, allot, time) values ";
    const QString line = "insert into userBuyRecord (id, commodity_id, number, billing_record_id, is_pay, "
                         "is_refund, buy_time) values ";
    QTest::newRow("nothing since") << QStringList() << "200.00";
    QTest::newRow("stocked in since") << QStringList { in + "(5, 6, 0, '2024-05-22 12:00:00')" } << "140.00";
    QTest::newRow("stocked out since")
        << QStringList { in + "(5, -4, 0, '2024-05-22 12:00:00')" } << "240.00";
    QTest::newRow("moved between areas since")
        << QStringList { in + "(5, -3, 1, '2024-05-22 12:00:00'), (5, 3, 1, '2024-05-22 12:00:00')" }
        << "200.00";
    QTest::newRow("bought at a table since, unpaid")
        << QStringList { line + "(1, 5, 3, 1, 0, 0, '2024-05-22 12:00:00')" } << "230.00";
    QTest::newRow("bought yesterday, 3 of 5 given back since")
        << QStringList { line + "(1, 5, 2, 1, 0, 0, '2024-05-21 12:00:00')",
               "insert into userBuyRecordLine (record_id, commodity_id, number, time) values "
               "(1, 5, -3, '2024-05-22 12:00:00')" }
        << "170.00";
    QTest::newRow("bought and wholly given back since")
        << QStringList { line + "(1, 5, 2, 1, 0, 1, '2024-05-22 12:00:00')",
               "insert into userBuyRecordLine (record_id, commodity_id, number, time) values "
               "(1, 5, -2, '2024-05-22 13:00:00')" }
        << "200.00";
    // The reversal's copy of the sale holds none of the units the reversal gave back.
    QTest::newRow("a counter sale of yesterday reversed since") << QStringList { line
            + "(1, 5, 3, 0, 1, 1, '2024-05-21 12:00:00'), (2, 5, 3, 0, 0, 0, '2024-05-22 12:00:00')",
        "insert into reversalCopyLine (line_id, order_id) values (2, 9)",
        "insert into goodsReversal (line_id, commodity_id, number, time) values (1, 5, 3, '2024-05-22 "
        "12:00:00')" } << "170.00";
    QTest::newRow("exchanged for points since") << QStringList {
        "insert into integralExchangeRecord (id, type, status, commodity_id, number, time) values "
        "(1, 2, 1, 5, 2, '2024-05-22 12:00:00')"
    } << "220.00";
    QTest::newRow("exchanged for points since and returned") << QStringList {
        "insert into integralExchangeRecord (id, type, status, commodity_id, number, time) values "
        "(1, 2, 0, 5, 2, '2024-05-22 12:00:00'), (2, 0, 0, 0, 1, '2024-05-22 13:00:00')"
    } << "200.00";
}

// A past period's 在售商品总额 is the stock on sale as it ended: today's count less what the dated
// movements since took or brought (20 units at 10.00 now).
void BusinessDashboardTest::stockOnSaleAsThePeriodEnded()
{
    QFETCH(QStringList, since);
    QFETCH(QString, yesterday);
    QVERIFY(LocalSql::run("insert into commodity (id, name, price, repertory) values (5, '可乐', 10, 20)"));
    QVERIFY(LocalSql::runAll(since));
    const auto forSale = [](int type) { return forSaleOf(QJsonObject { { "type", type } }); };
    QCOMPARE(forSale(2), yesterday);
    QCOMPARE(forSale(1), QString("200.00"));
}

void BusinessDashboardTest::stockOnSaleOfPastDaysReadApart_data()
{
    QTest::addColumn<QString>("day"); // a closed business day, 10:00 to 01:59:59 the next morning
    QTest::addColumn<QString>("forSale");
    QTest::newRow("before every movement") << "2024-05-09" << "190.00";
    QTest::newRow("after the stock-in") << "2024-05-14" << "290.00";
    QTest::newRow("after the first sale and the stock-out") << "2024-05-20" << "220.00";
    QTest::newRow("the day before today") << "2024-05-21" << "210.00";
}

// A closed day's first screen read apart: the call is back at once, its figures are read on a
// worker and its 在售商品总额 on workers beside it, in slices of the time since, the cashier's
// connection reading none of it; the figures are those read in place, and for days with
// movements on several days after them the stock is the figure read whole (20 units at 10.00
// now; a stock-in of 10 on the 10th, a sale of 3 on the 15th of which 1 is given back on the
// 21st, a stock-out of 4 on the 18th, a sale of 2 on the 21st, 1 exchanged for points on the 22nd).
void BusinessDashboardTest::stockOnSaleOfPastDaysReadApart()
{
    QFETCH(QString, day);
    QFETCH(QString, forSale);
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id, name, price, repertory) values (5, '可乐', 10, 20)",
        "insert into commodityInventoryRecord (commodity_id, number, allot, time) values "
        "(5, 10, 0, '2024-05-10 12:00:00'), (5, -4, 0, '2024-05-18 12:00:00')",
        "insert into userBuyRecord (id, commodity_id, number, billing_record_id, is_pay, is_refund, buy_time) "
        "values (1, 5, 2, 1, 0, 0, '2024-05-15 12:00:00'), (2, 5, 2, 1, 0, 0, '2024-05-21 12:00:00')",
        "insert into userBuyRecordLine (record_id, commodity_id, number, time) values "
        "(1, 5, -1, '2024-05-21 12:00:00')",
        "insert into integralExchangeRecord (id, type, status, commodity_id, number, time) values "
        "(1, 2, 1, 5, 1, '2024-05-22 12:00:00')",
    }));
    const QDate first = QDate::fromString(day, Qt::ISODate);
    const QJsonObject request { { "type", -1 }, { "startTime", day + " 10:00:00" },
        { "endTime", first.addDays(1).toString(Qt::ISODate) + " 01:59:59" } };
    const auto read = [&request] { return forSaleOf(request); };

    // The movements' reads the cashier's connection runs.
    struct Movements
    {
        static int onTrace(unsigned, void *self, void *, void *text)
        {
            if (strstr(static_cast<const char *>(text), "idx_cir_commodity_time"))
                ++*static_cast<int *>(self);
            return 0;
        }
    };
    QVERIFY(ReadWorker::useWal());
    int here = 0;
    sqlite3 *db = StatementCount::localHandle();
    QVERIFY(db);
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &Movements::onTrace, &here);
    const QJsonObject apart = figuresReadApart(request);
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    QVERIFY2(!apart.contains("fault"), qPrintable(QJsonDocument(apart).toJson()));
    QCOMPARE(apart.value("data").toObject().value("newBusinesColumn").toObject().value("forSale").toString(),
        forSale);
    QCOMPARE(here, 0);
    // Read again in place, as it was kept: the same figures.
    QCOMPARE(read(), forSale);
    QCOMPARE(BusinessDashboard::figures(request), apart);
}

void BusinessDashboardTest::stockOnSaleKeptOnceClosed_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("onAWorker"); // read as a period of more than a day is, apart
    QTest::addColumn<bool>("kept");
    QTest::newRow("a closed day") << "2024-05-20 10:00:00"
                                  << "2024-05-21 01:59:59" << false << true;
    QTest::newRow("a closed week read apart") << "2024-05-13 10:00:00"
                                              << "2024-05-20 01:59:59" << true << true;
    QTest::newRow("a period ended minutes ago") << "2024-05-22 10:00:00"
                                                << "2024-05-22 14:40:00" << false << false;
}

// A period over for an hour keeps its units on sale once counted, priced at the catalogue's prices
// when read again: after a price change it reads as a count would. A period that ended minutes
// ago is counted again: a stock-in dated within it may still be committed (here at 14:35, once the
// screen was read at 15:00). A period read apart keeps its units all the same.
void BusinessDashboardTest::stockOnSaleKeptOnceClosed()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, onAWorker);
    QFETCH(bool, kept);
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id, name, price, repertory) values (5, '可乐', 10, 20), (6, '雪碧', 4, 5)",
        "insert into commodityInventoryRecord (commodity_id, number, allot, time) values "
        "(5, 10, 0, '2024-05-10 12:00:00'), (5, -4, 0, '2024-05-18 12:00:00'), (6, 5, 0, '2024-05-21 "
        "12:00:00')",
        "insert into userBuyRecord (id, commodity_id, number, billing_record_id, is_pay, is_refund, "
        "buy_time) "
        "values (1, 5, 2, 1, 0, 0, '2024-05-15 12:00:00'), (2, 5, 2, 1, 0, 0, '2024-05-21 12:00:00')",
    }));
    QVERIFY(ReadWorker::useWal());
    const QJsonObject request { { "type", -1 }, { "startTime", start }, { "endTime", end } };
    const auto read = [&] {
        if (!onAWorker)
            return forSaleOf(request);
        const QJsonObject reply = ReadWorker::reply([&] { return BusinessDashboard::figures(request); });
        return reply.value("data")
            .toObject()
            .value("newBusinesColumn")
            .toObject()
            .value("forSale")
            .toString();
    };
    const QString first = read();
    QVERIFY(!first.isEmpty());
    const QString keptRows
        = "select count(*) from stockOnSaleKept where end_time = '" + end + "' and commodity_id = 0";
    QTRY_COMPARE(LocalSql::column(keptRows).value(0), QString(kept ? "1" : "0"));

    QVERIFY(LocalSql::runAll({
        "update commodity set price = price * 2",
        "insert into commodityInventoryRecord (commodity_id, number, allot, time) values "
        "(5, 6, 0, '2024-05-22 14:35:00')",
        "update commodity set repertory = repertory + 6 where id = 5",
    }));
    const QString again = read();
    QVERIFY(LocalSql::run("delete from stockOnSaleKept"));
    const QString counted = read();
    QCOMPARE(again, counted);
    if (kept)
        QCOMPARE(again.toDouble(), first.toDouble() * 2);
}

static RegisterTestClass<BusinessDashboardTest> registered;

#include "BusinessDashboardTest.moc"
