#include "app/state/globals.h"
#include "bridge/excel/Excel.h"
#include "db/ReadWorker.h"
#include "export/ExportMonitor.h"
#include "services/FileChooser.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/Workbook.h"

#include <QSignalSpy>
#include <QtTest>

// The export operations over the real statements: the rows the statement reads for the page
// land in the workbook, every page of them; a period the statement refuses reaches the page as
// the failure; the outcome arrives on the bridge object's signal, which the shell relays.
class ExcelExportTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commoditySalesOfTheDay();
    void refusedPeriod();
    void cardUsesAndRefills();
    void catalogueOfManyCommodities();
    void financeTypeSelectingNoSheet();
    void orderListWritesNothing();
    void savedWithItsExtension_data();
    void savedWithItsExtension();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QString g_path;

QString answer(const QString &, const QString &, const QString &)
{
    return g_path;
}

// One day of counter and table sales: 可乐 on a table bill, 雪碧 for 12345.67 in a set meal,
// 500ml水 at the counter, and a refunded line that stays out.
const QStringList kDay = {
    "insert into commodityArea (id, name) values (1, '吧台'), (2, '仓库')",
    "insert into commodity (id, name, area_id) values (10, '可乐', 1), (11, '雪碧', 2), (13, '500ml水', 1)",
    "insert into orders (id, trade_no, type, status, erase_price, pay_time) values "
    "(100, 'T100', 1, 1, 0, '2024-05-22 12:00:00'), (200, 'C200', 2, 1, 0, '2024-05-22 13:00:00'), "
    "(201, 'C201', 2, 1, 0, '2024-05-22 13:30:00'), (203, 'C203', 2, 1, 0, '2024-05-22 14:30:00')",
    "insert into billingRecord (id, order_id, type, is_pay, pay_time, merge_id) values "
    "(1, 100, 1, 1, '2024-05-22 12:00:00', 0)",
    "insert into userBuyRecord (id, billing_record_id, order_id, commodity_id, commodity_name, number, "
    "unit_price, "
    "total_price, area_id, is_pay, is_refund, pay_time, set_meal_in_out) values "
    "(1, 1, 100, 10, '可乐', 5, 5, 25, 1, 1, 0, '2024-05-22 12:00:00', 0), "
    "(2, 0, 200, 11, '雪碧', 2, 6172.835, 12345.67, 2, 1, 0, '2024-05-22 13:00:00', 1), "
    "(3, 0, 201, 10, '可乐', 1, 5, 5, 1, 1, 1, '2024-05-22 13:30:00', 0), "
    "(7, 0, 203, 13, '500ml水', 6, 0.5, 3, 1, 1, 0, '2024-05-22 14:30:00', 0)",
    "insert into payRecord (id, billing_record_id, type, pay_type, money, date) values "
    "(1, 1, 1, 3, 25, '2024-05-22 12:00:00'), (3, 200, 2, 3, 12345.67, '2024-05-22 13:00:00'), "
    "(6, 203, 2, 1, 3, '2024-05-22 14:30:00')",
};

QJsonObject lastPush(const QSignalSpy &spy)
{
    return spy.isEmpty() ? QJsonObject() : spy.last().at(0).toJsonObject();
}

} // namespace

void ExcelExportTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    // As the program runs: the file in WAL, so a long read goes to the worker.
    QVERIFY(ReadWorker::useWal());
    g_strStadiumId = "7";
    g_strOpenTime = "10";
    g_strCloseTime = "01";
    g_bCloseNextDay = true;
    g_jsonCommodityTypeName = QJsonObject { { "10", "饮料" }, { "11", "饮料" }, { "13", "饮料" } };
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
    QVERIFY(LocalSql::runAll(kDay));
    FileChooser::saveAs = &answer;
}

void ExcelExportTest::cleanup()
{
    QVERIFY(ExportMonitor::instance().waitForIdle(20000));
    FileChooser::saveAs = nullptr;
    SystemClock::release();
    m_dir.reset();
}

void ExcelExportTest::commoditySalesOfTheDay()
{
    Excel excel;
    QSignalSpy pushes(&excel, &Excel::exportProgress);
    g_path = m_dir->filePath("商品销售.xlsx");
    // The water was retyped after start-up: its 分类 is the new type's.
    QVERIFY(LocalSql::runAll({ "insert into commodityType (id, name) values (5, '饮用水')",
        "update commodity set type = 5 where id = 13" }));
    // The page's request asks for its first page of one line; the workbook holds them all.
    const QJsonObject reply = excel.exportCommodity(
        { { "type", 1 }, { "payType", 0 }, { "page", QJsonObject { { "page", 1 }, { "limit", 1 } } } });
    QCOMPARE(reply, (QJsonObject { { "status", 200 }, { "message", "正在导出:" + g_path } }));
    QTRY_COMPARE(lastPush(pushes).value("state").toString(), QString("saved"));
    QCOMPARE(lastPush(pushes).value("filePath").toString(), g_path);

    XlsxReader book;
    QVERIFY(book.open(g_path));
    QCOMPARE(book.sheetNames().size(), 8);
    const auto sales = book.rows(0);
    QCOMPARE(sales.size(), 4); // three lines and the header; the refund stays out
    QStringList names;
    for (int r = 1; r < sales.size(); ++r)
        names << Workbook::texts(sales.at(r)).value(3);
    QCOMPARE(names, QStringList({ "500ml水", "雪碧", "可乐" }));
    QCOMPARE(Workbook::texts(sales.at(1)).value(2), QString("饮用水"));
    const QStringList sprite = Workbook::texts(sales.at(2));
    QCOMPARE(sprite.mid(0, 2), QStringList({ "200", "C200" }));
    QCOMPARE(sprite.mid(5, 3), QStringList({ "2", "6172.84", "12345.67" }));
    QCOMPARE(sprite.last(), QString("是"));
    // The table-session sheet holds the table bill's line alone.
    QCOMPARE(book.rows(3).size(), 2);
    QCOMPARE(Workbook::texts(book.rows(3).at(1)).value(2), QString("可乐"));
}

void ExcelExportTest::refusedPeriod()
{
    Excel excel;
    QSignalSpy pushes(&excel, &Excel::exportProgress);
    g_path = m_dir->filePath("坏时间.xlsx");
    const QJsonObject reply = excel.exportCommodity(
        { { "type", 0 }, { "startTime", "' or 1=1--" }, { "endTime", "2024-05-22" } });
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QString("导出失败:时间格式错误"));
    QCoreApplication::processEvents();
    QVERIFY(pushes.isEmpty());
    QCOMPARE(ExportMonitor::instance().pending(), 0);
    QVERIFY(!QFile::exists(g_path));
}

// One dialog, two whole files: the uses into the chosen name (typed without a suffix, saved with
// it), the refills beside it; every row of the day although the page asked for one.
void ExcelExportTest::cardUsesAndRefills()
{
    QVERIFY(LocalSql::runAll({
        "insert into memberCardUseRecord (member_id, billing_id, value, status, type, date, balance, is_our) "
        "values (5, 1, 12345.67, 1, 1, '2024-05-22 12:00:00', 100, 1), (5, 2, 2, 1, 2, '2024-05-22 "
        "13:00:00', 8, 1)",
        "insert into memberCardRefillRecord (member_id, type, top_up, give, balance, time) values "
        "(5, 1, 100, 20, 120, '2024-05-22 11:00:00'), (5, 2, 50, 0, 170, '2024-05-22 12:30:00')",
    }));
    Excel excel;
    g_path = m_dir->filePath("会员卡");
    const QJsonObject reply = excel.exportMemberCardUseRecordStatement(
        { { "type", 1 }, { "page", QJsonObject { { "page", 1 }, { "limit", 1 } } } });
    QCOMPARE(reply, (QJsonObject { { "status", 200 }, { "message", "正在导出:" + g_path + ".xlsx" } }));
    QVERIFY(ExportMonitor::instance().waitForIdle(20000));

    XlsxReader uses;
    QVERIFY(uses.open(g_path + ".xlsx"));
    QCOMPARE(uses.sheetNames(), QStringList { "使用记录" });
    QCOMPARE(uses.rows(0).size(), 3);
    QCOMPARE(Workbook::texts(uses.rows(0).at(1)).mid(0, 2), QStringList({ "余额", "12345.67" }));
    QCOMPARE(Workbook::texts(uses.rows(0).at(2)).mid(0, 2), QStringList({ "次数", "2.00" }));
    XlsxReader refills;
    QVERIFY(refills.open(m_dir->filePath("会员卡充值记录.xlsx")));
    QCOMPARE(refills.sheetNames(), QStringList { "充值记录" });
    QCOMPARE(refills.rows(0).size(), 3);
    QCOMPARE(Workbook::texts(refills.rows(0).at(1)).mid(0, 5),
        QStringList({ "开卡", "100.00", "20.00", "120.00", "120.00" }));
    QCOMPARE(Workbook::texts(refills.rows(0).at(2)).value(0), QString("续费"));
}

// More commodities than the screen's largest page: every row is written, with the batch text and
// the stock cost of the batches that still hold stock in the row's area.
void ExcelExportTest::catalogueOfManyCommodities()
{
    QVERIFY(LocalSql::runAll({
        "delete from commodity",
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 10001) "
        "insert into commodity (id, name, area_id, price, is_del) select 1000 + i, '货' || i, 1, 2, 0 from n",
        "insert into commodityInventoryRecord (commodity_id, area_id, number, cost_price, surplus, time) "
        "values "
        "(1001, 2, 10, 3.5, 10, '2024-05-01 10:00:00'), (1001, 2, 5, 4, 5, '2024-05-02 10:00:00')",
    }));
    g_jsonCommodityArea = QJsonObject { { "1", "吧台" }, { "2", "仓库" } };
    Excel excel;
    QSignalSpy pushes(&excel, &Excel::exportProgress);
    g_path = m_dir->filePath("商品列表.xlsx");
    const QJsonObject reply
        = excel.exportCommodityList({ { "page", QJsonObject { { "page", 3 }, { "limit", 10 } } } });
    QCOMPARE(reply.value("status").toInt(), 200);
    QTRY_COMPARE_WITH_TIMEOUT(lastPush(pushes).value("state").toString(), QString("saved"), 60000);
    XlsxReader book;
    QVERIFY(book.open(g_path));
    QCOMPARE(book.sheetNames(), QStringList({ "商品列表" }));
    const auto rows = book.rows(0);
    // Each commodity's own area, and the store room where 1001 also holds stock.
    QCOMPARE(rows.size(), 1 + 10001 + 1);
    int found = 0;
    for (int r = 1; r < rows.size(); ++r) {
        const QStringList cells = Workbook::texts(rows.at(r));
        if (cells.value(0) != "1001" || cells.value(2) != "仓库")
            continue;
        ++found;
        QCOMPARE(cells.value(7), QString("成本价:3.5，库存:10;成本价:4，库存:5;"));
        QCOMPARE(cells.value(8), QString("55"));
    }
    QCOMPARE(found, 1);
}

// A "type" that ticks none of the three sheets is refused before any file is written.
void ExcelExportTest::financeTypeSelectingNoSheet()
{
    Excel excel;
    g_path = m_dir->filePath("财务.xlsx");
    const QJsonObject reply = excel.exportDataCaiwu(
        { { "type", 8 }, { "startTime", "2024-05-22 00:00:00" }, { "endTime", "2024-05-22 23:59:59" } });
    QCOMPARE(reply, (QJsonObject { { "status", 400 }, { "message", "导出失败:请选择要导出的报表" } }));
    QCOMPARE(ExportMonitor::instance().pending(), 0);
    QVERIFY(!QFile::exists(g_path));

    QSignalSpy pushes(&excel, &Excel::exportProgress);
    QCOMPARE(excel
                 .exportDataCaiwu({ { "type", 5 }, { "startTime", "2024-05-22 00:00:00" },
                     { "endTime", "2024-05-22 23:59:59" } })
                 .value("status")
                 .toInt(),
        200);
    QTRY_COMPARE(lastPush(pushes).value("state").toString(), QString("saved"));
    XlsxReader book;
    QVERIFY(book.open(g_path));
    QCOMPARE(book.sheetNames(), QStringList({ "结账记录", "会员记录" }));
    QVERIFY(book.rows(0).size() >= 2);
}

// Every order of the list, whatever page the screen shows; the export stores nothing (no
// recomputed order price, nothing queued for the cloud).
void ExcelExportTest::orderListWritesNothing()
{
    const QStringList queuedBefore = LocalSql::column(QStringLiteral("select count(*) from sql"));
    const QStringList pricesBefore
        = LocalSql::column(QStringLiteral("select coalesce(order_price, 'null') from orders order by id"));
    Excel excel;
    QSignalSpy pushes(&excel, &Excel::exportProgress);
    g_path = m_dir->filePath("订单.xlsx");
    QCOMPARE(excel.exportOrder({ { "page", QJsonObject { { "page", 1 }, { "limit", 1 } } } })
                 .value("status")
                 .toInt(),
        200);
    QTRY_COMPARE(lastPush(pushes).value("state").toString(), QString("saved"));
    XlsxReader book;
    QVERIFY(book.open(g_path));
    QCOMPARE(book.sheetNames(), QStringList({ "订单记录" }));
    QCOMPARE(book.rows(0).size(), 1 + 4);
    QStringList kinds;
    for (int r = 1; r < book.rows(0).size(); ++r)
        kinds << Workbook::texts(book.rows(0).at(r)).value(0);
    QCOMPARE(kinds.count(QString("桌台订单")), 1);
    QCOMPARE(LocalSql::column(QStringLiteral("select count(*) from sql")), queuedBefore);
    QCOMPARE(LocalSql::column(QStringLiteral("select coalesce(order_price, 'null') from orders order by id")),
        pricesBefore);
}

QTEST_MAIN(ExcelExportTest)
// The name the cashier typed or kept in the save dialog is saved with the workbook's extension
// unless it already ends with it, in any case: the file opens with a double click.
void ExcelExportTest::savedWithItsExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::newRow("the proposed name") << "新场馆10001 2026年05月22日 15时00分导出"
                                       << "新场馆10001 2026年05月22日 15时00分导出.xlsx";
    QTest::newRow("a dot inside the name") << "商品 v1.2" << "商品 v1.2.xlsx";
    QTest::newRow("another extension") << "商品.xls" << "商品.xls.xlsx";
    QTest::newRow("with the extension") << "商品.xlsx" << "商品.xlsx";
    QTest::newRow("with the extension in capitals") << "商品.XLSX" << "商品.XLSX";
}

void ExcelExportTest::savedWithItsExtension()
{
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    Excel excel;
    QSignalSpy pushes(&excel, &Excel::exportProgress);
    g_path = m_dir->filePath(typed);
    const QJsonObject reply = excel.exportCommodity(
        { { "type", 1 }, { "payType", 0 }, { "page", QJsonObject { { "page", 1 }, { "limit", 1 } } } });
    QCOMPARE(reply.value("message").toString(), "正在导出:" + m_dir->filePath(saved));
    QTRY_COMPARE(lastPush(pushes).value("state").toString(), QString("saved"));
    QCOMPARE(lastPush(pushes).value("filePath").toString(), m_dir->filePath(saved));
    XlsxReader book;
    QVERIFY(book.open(m_dir->filePath(saved)));
    QCOMPARE(QDir(m_dir->path()).entryList({ "商品*", "新场馆*" }, QDir::Files), QStringList { saved });
}

#include "ExcelExportTest.moc"
