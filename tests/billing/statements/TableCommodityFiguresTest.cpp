#include "support/TestClasses.h"

#include "billing/statements/TableCommodityFigures.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// The table figures over tables whose shown numbers differ from their ids: sessions name the
// table by its id.
class TableCommodityFiguresTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void figures_data();
    void figures();
    void reversedSinceReadsAsPaid();
    void failedRead();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Table id 11 shows number 5 (type 1 "中式"), id 12 shows 1 (type 2 "斯诺克"), id 5 shows 9 (no
// type). Sessions 1 and 2 on table 11 in the span, 3 on table 12, 4 on table 5, 5 on table 11 the
// day after the span.
const QStringList kTables = {
    "insert into poolTableType (id, name) values (1, '中式'), (2, '斯诺克')",
    "insert into poolTable (id, number, pool_table_type_id) values (11, 5, 1), (12, 1, 2), (5, 9, 0)",
    "insert into billingRecord (id, number, start, stop_billing_second, site_use_fee, round_amount) values "
    "(1, 11, '2024-05-31 10:00:00', 60, 30, 0.5), (2, 11, '2024-05-31 20:00:00', 0, 20, 0), "
    "(3, 12, '2024-05-30 12:00:00', 30, 50, 0), (4, 5, '2024-05-30 13:00:00', 5, 7, 0), "
    "(5, 11, '2024-06-01 10:00:00', 100, 99, 0)",
    "insert into userBuyRecord (billing_record_id, is_pay, is_refund, number, total_price) values "
    "(1, 1, 0, 1, 10), (2, 1, 0, 1, 8.5), (2, 0, 0, 1, 3), (3, 1, 0, 2, 12), (3, 1, 1, 1, 6), (4, 1, 0, 1, 1), "
    "(5, 1, 0, 1, 1000)",
};

} // namespace

void TableCommodityFiguresTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::runAll(kTables));
}

void TableCommodityFiguresTest::cleanup()
{
    m_dir.reset();
}

void TableCommodityFiguresTest::figures_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("data");
    const QString day = R"("startTime": "2024-05-30 00:00:00", "endTime": "2024-05-31 23:59:59")";
    QTest::newRow("number 5 is table 11") << "numberAndPrice" << "{" + day + R"(, "type": 5})"
                                          << R"({"nCostNum": 3, "nUsedTotalPrice": 2, "nTableFee": 18.5})";
    QTest::newRow("number 1 is table 12, a refund left out") << "numberAndPrice" << "{" + day + R"(, "type": 1})"
                                                             << R"({"nCostNum": 2, "nUsedTotalPrice": 1, "nTableFee": 12})";
    QTest::newRow("every table") << "numberAndPrice" << "{" + day + "}"
                                 << R"({"nCostNum": 6, "nUsedTotalPrice": 4, "nTableFee": 31.5})";
    QTest::newRow("a number no table shows") << "numberAndPrice" << "{" + day + R"(, "type": 11})"
                                             << R"({"nCostNum": 0, "nUsedTotalPrice": 0, "nTableFee": 0})";
    QTest::newRow("end as a date alone") << "numberAndPrice"
                                         << R"({"startTime": "2024-05-30", "endTime": "2024-05-31", "type": 5})"
                                         << R"({"nCostNum": 0, "nUsedTotalPrice": 0, "nTableFee": 0})";
    QTest::newRow("table of number 5") << "table" << "{" + day + R"(, "type": 5})"
                                       << R"({"nCostNum": 3, "nUsedTotalTime": 60, "nUsedTotalPrice": 18.5, "nTableFee": 49.5})";
    QTest::newRow("every table's fees") << "table" << "{" + day + "}"
                                        << R"({"nCostNum": 6, "nUsedTotalTime": 95, "nUsedTotalPrice": 31.5, "nTableFee": 106.5})";
    QTest::newRow("type 2") << "tableType" << "{" + day + R"(, "type": 2})"
                            << R"({"nCostNum": 2, "nUsedTotalTime": 30, "nUsedTotalPrice": 12, "nTableFee": 50})";
    QTest::newRow("every typed table") << "tableType" << "{" + day + "}"
                                       << R"({"nCostNum": 5, "nUsedTotalTime": 90, "nUsedTotalPrice": 30.5, "nTableFee": 99.5})";
    // Compared as text: the quote sorts before every date, the statement stays whole.
    QTest::newRow("a quote in the span stays text")
        << "table" << R"({"startTime": "' or 1=1 --", "endTime": "2024-05-30 23:59:59", "type": 5})"
        << R"({"nCostNum": 0, "nUsedTotalTime": 0, "nUsedTotalPrice": 0, "nTableFee": 0})";
}

void TableCommodityFiguresTest::figures()
{
    QFETCH(QString, operation);
    QFETCH(QString, request);
    QFETCH(QString, data);
    const QJsonObject r = QJsonDocument::fromJson(request.toUtf8()).object();
    const QJsonObject reply = operation == "numberAndPrice" ? TableCommodityFigures::byNumberAndPrice(r)
        : operation == "table"                             ? TableCommodityFigures::byTable(r)
                                                           : TableCommodityFigures::byTableType(r);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "列表查询成功");
    QCOMPARE(reply.value("data").toObject(), QJsonDocument::fromJson(data.toUtf8()).object());
    QVERIFY(!reply.contains("sqlStartTime"));
}

// A session reversed after the span reads its fee as that reversal kept it (the reversal prices
// the bill again, a later payment stores its own fee); one reversed within the span as it stands.
void TableCommodityFiguresTest::reversedSinceReadsAsPaid()
{
    QVERIFY(LocalSql::runAll({
        // Session 3 paid at 50 less 8 of a discount, reversed twice after the span and now priced at
        // 50; session 1 reversed within it.
        "insert into billingReversal (line_id, site_use_fee, round_amount, pay_time, time) values "
        "(3, 42, 0, '2024-05-30 14:00:00', '2024-06-01 11:00:00'), "
        "(3, 45, 0, '2024-06-01 12:00:00', '2024-06-02 11:00:00'), "
        "(1, 25, 0, '2024-05-31 11:00:00', '2024-05-31 12:00:00')",
    }));
    const QJsonObject day { { "startTime", "2024-05-30 00:00:00" }, { "endTime", "2024-05-31 23:59:59" } };
    QJsonObject snooker = day;
    snooker.insert("type", 2);
    QCOMPARE(
        TableCommodityFigures::byTableType(snooker).value("data").toObject().value("nTableFee").toDouble(),
        42.0);
    QJsonObject table12 = day;
    table12.insert("type", 1);
    QCOMPARE(
        TableCommodityFigures::byTable(table12).value("data").toObject().value("nTableFee").toDouble(), 42.0);
    QCOMPARE(
        TableCommodityFigures::byTable(day).value("data").toObject().value("nTableFee").toDouble(), 98.5);
    // Read from after the first reversal, the session reads as its second payment kept it.
    const QJsonObject later { { "startTime", "2024-05-30 00:00:00" }, { "endTime", "2024-06-01 11:30:00" },
        { "type", 1 } };
    QCOMPARE(
        TableCommodityFigures::byTable(later).value("data").toObject().value("nTableFee").toDouble(), 45.0);
}

void TableCommodityFiguresTest::failedRead()
{
    QVERIFY(LocalSql::run("drop table userBuyRecord"));
    const QJsonObject reply = TableCommodityFigures::byTable(QJsonObject { { "type", 5 } });
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), "查询失败");
}

static RegisterTestClass<TableCommodityFiguresTest> registered;
#include "TableCommodityFiguresTest.moc"
