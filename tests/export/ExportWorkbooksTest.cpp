/*
 * Feeds hand-built JSON, shaped like the program's reports, to the export jobs and compares the
 * workbooks they write with literal expected text. Each workbook goes to a temporary directory and
 * is read back by a separate reader. Reports that must first be reshaped into rows pass through
 * TableBusinessRows, EraseRows or SetMealRows before a job sees them. Two table-driven tests write
 * no file and check the sheet title and cell rules by themselves. In the sheets row 0 is the
 * header, so data starts at row 1. The tests share only the directory and a file counter, so none
 * relies on another having run.
 */
#include "export/ExportCommodity.h"
#include "export/ExportCouponStatements.h"
#include "export/ExportEraseStatements.h"
#include "export/ExportSetMealStatements.h"
#include "export/ExportTableBusiness.h"
#include "export/XlsxBook.h"
#include "support/TestClasses.h"
#include "support/Workbook.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

// Each workbook written from the rows its report gives and read back cell by cell: sheet titles,
// headers, cell kinds, amounts with their cents, 64-bit ids in full, Chinese text and row order.
class ExportWorkbooksTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs a slot ending in _data first, then calls the slot of the same name once for
    // each row added there. The two names must stay paired.
    void sheetTitles_data();
    void sheetTitles();
    void cells_data();
    void cells();
    void commoditySales();
    void tableBusiness();
    void serviceChargesAndLights();
    void eraseOrders();
    void coupons();
    void setMeals();

private:
    // Writes the job's workbook in this thread and opens it.
    XlsxReader write(ExportJob *job, const QJsonObject &data);
    // Removed with its contents when the test object is destroyed, so the workbooks need no
    // clean-up of their own.
    QTemporaryDir m_dir;
    // Counts up for each workbook, so a test that writes several never reuses a path.
    int m_files = 0;
};

namespace {

// Rows keyed "0", "1", … as the reports give them.
QJsonObject rowSet(const QList<QJsonObject> &rows, int first = 0)
{
    // QJsonObject keeps its keys sorted as text, with "10" before "2". Rows are therefore stored
    // out of order once there are more than ten, and a job has to go by the numeric value of the
    // key.
    QJsonObject set;
    for (int i = 0; i < rows.size(); ++i)
        set.insert(QString::number(first + i), rows.at(i));
    return set;
}

// A row past the end comes back from value() as an empty row, so a missing row shows up as a
// failed comparison and not as an out-of-range access.
QStringList row(const XlsxReader &book, int sheet, int r)
{
    return Workbook::texts(book.rows(sheet).value(r));
}

// One letter per cell, T for text and N for a number. The texts alone can't tell the number 5 from
// the text "5", so tests that care about the kind compare this too.
QString kinds(const XlsxReader &book, int sheet, int r)
{
    return Workbook::kinds(book.rows(sheet).value(r));
}

// An id of sixteen digits, past the six significant digits of a short number text. (Qt 5's JSON
// objects hold numbers as doubles, so an id reaches a job with at most 53 bits of digits.)
const qint64 kLongId = 4503599627370497LL;

} // namespace

// Takes ownership of the job, which must come from new. The Chinese file name makes each write
// also exercise a path outside ASCII.
XlsxReader ExportWorkbooksTest::write(ExportJob *job, const QJsonObject &data)
{
    const QString path = m_dir.filePath(QStringLiteral("导出%1.xlsx").arg(++m_files));
    // The job is run by a direct call and deleted below. Auto-deletion is turned off so that
    // ownership stays here and it can't be deleted twice.
    job->setAutoDelete(false);
    job->setData(QFileInfo(path).fileName(), data, path);
    job->run();
    delete job;
    XlsxReader book;
    // A failed open only logs the reason. The test goes on with the returned reader, and it is the
    // caller's comparison that has to fail.
    if (!book.open(path))
        qWarning() << book.error();
    return book;
}

void ExportWorkbooksTest::sheetTitles_data()
{
    // The values streamed into each row must follow the order and types of these columns.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("written");
    // 32 bytes of UTF-8: cut after the last whole character within 31.
    QTest::newRow("32 bytes") << "台内商品销售排行(数量)"
                              << "台内商品销售排行(数量";
    // The 11 letters leave 20 of the 31 bytes. Six Chinese characters take 18, and the seventh
    // would end at byte 32, so it is dropped whole and the title ends at 29 bytes.
    QTest::newRow("cut inside a character") << "abcdefghijk台内商品销售排行"
                                            << "abcdefghijk台内商品销售";
    QTest::newRow("forbidden characters") << "a\\b*c/d:e?f[g]"
                                          << "a_b_c_d_e_f_g_";
    // 28 letters and digits plus 4 bytes make 32, one too many. The emoji is two UTF-16 units in a
    // QString, so a cut by unit could leave half a character behind; it must go as a whole.
    QTest::newRow("four-byte character")
        << QString("abcdefghijklmnopqrstuvwxyz01") + QString::fromUtf8("😀") << "abcdefghijklmnopqrstuvwxyz01";
    // Nine characters of three bytes make 27, within the limit, so the title stays as it is.
    QTest::newRow("short") << "优惠券使用排行记录"
                           << "优惠券使用排行记录";
}

void ExportWorkbooksTest::sheetTitles()
{
    QFETCH(QString, title);
    QFETCH(QString, written);
    QCOMPARE(XlsxBook::sheetTitle(title), written);
}

void ExportWorkbooksTest::cells_data()
{
    // The enums travel as int because a column of an enum type would need that type declared to
    // Qt's meta-type system.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("fallback");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("cellKind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    const int T = ExportJob::Cell::Text, N = ExportJob::Cell::Number, E = ExportJob::Cell::Empty;
    auto k = [](CellKind c) { return int(c); };
    auto f = [](Fallback c) { return int(c); };
    // In a number cell the amount sits in the number field and the text stays empty. Text cells
    // are the reverse, with the number left at 0.
    QTest::newRow("money keeps its cents")
        << k(CellKind::Money) << f(Fallback::Empty) << QJsonValue(12345.67) << N << "" << 12345.67;
    // Reports also send amounts as text. Money parses them, so "128.50" still becomes the number
    // 128.5.
    QTest::newRow("money from text") << k(CellKind::Money) << f(Fallback::Empty) << QJsonValue("128.50") << N
                                     << "" << 128.5;
    // MoneyText gives a text cell with two decimals, so 12.5 becomes "12.50" and, in the next row,
    // the text "3" becomes "3.00".
    QTest::newRow("money text") << k(CellKind::MoneyText) << f(Fallback::Empty) << QJsonValue(12.5) << T
                                << "12.50" << 0.0;
    QTest::newRow("money text of text")
        << k(CellKind::MoneyText) << f(Fallback::Empty) << QJsonValue("3") << T << "3.00" << 0.0;
    // Ids are text cells because spreadsheets keep about 15 significant digits of a number, and
    // this id has 16.
    QTest::newRow("64-bit id in full")
        << k(CellKind::Id) << f(Fallback::Empty) << QJsonValue(kLongId) << T << "4503599627370497" << 0.0;
    // Seven digits are one more than the six a default number format keeps, which would turn this
    // into 1.23457e+06.
    QTest::newRow("count in full") << k(CellKind::Count) << f(Fallback::Empty) << QJsonValue(1234567) << N
                                   << "" << 1234567.0;
    // An id of 19 digits is beyond what a double holds exactly, so text must pass through without
    // being converted to a number.
    QTest::newRow("id as text") << k(CellKind::Id) << f(Fallback::Empty) << QJsonValue("1234567890123456789")
                                << T << "1234567890123456789" << 0.0;
    QTest::newRow("text of a number")
        << k(CellKind::Text) << f(Fallback::Empty) << QJsonValue(1234567) << T << "1234567" << 0.0;
    QTest::newRow("text of an amount")
        << k(CellKind::Text) << f(Fallback::Empty) << QJsonValue(12345.67) << T << "12345.67" << 0.0;
    QTest::newRow("missing is empty")
        << k(CellKind::Text) << f(Fallback::Empty) << QJsonValue() << E << "" << 0.0;
    QTest::newRow("null count is empty")
        << k(CellKind::Count) << f(Fallback::Empty) << QJsonValue(QJsonValue::Null) << E << "" << 0.0;
    // The fallback zero is formatted like any other amount of this kind, giving "0.00" and not
    // "0".
    QTest::newRow("missing price is zero")
        << k(CellKind::MoneyText) << f(Fallback::Zero) << QJsonValue() << T << "0.00" << 0.0;
    // The expected 7 is the position that cells() hands to ExportJob::cell. Change both together.
    QTest::newRow("rank is the position")
        << k(CellKind::Count) << f(Fallback::Position) << QJsonValue() << N << "" << 7.0;
    QTest::newRow("value keeps its kind")
        << k(CellKind::Value) << f(Fallback::Empty) << QJsonValue(12) << N << "" << 12.0;
}

void ExportWorkbooksTest::cells()
{
    QFETCH(int, kind);
    QFETCH(int, fallback);
    QFETCH(QJsonValue, value);
    QFETCH(int, cellKind);
    QFETCH(QString, text);
    QFETCH(double, number);
    // The key "k" must match the one used to fill the row below; "h" is only the header and plays
    // no part in the cell's value.
    const ExportColumn column { "h", "k", CellKind(kind), Fallback(fallback) };
    QJsonObject r;
    if (!value.isUndefined())
        r.insert("k", value);
    const ExportJob::Cell c = ExportJob::cell(column, r, 7);
    QCOMPARE(int(c.kind), cellKind);
    QCOMPARE(c.text, text);
    // For doubles QCOMPARE accepts a tiny relative difference, so amounts such as 12345.67 need
    // not match to the last bit.
    QCOMPARE(c.number, number);
}

void ExportWorkbooksTest::commoditySales()
{
    QList<QJsonObject> lines;
    for (int i = 0; i < 12; ++i) {
        lines << QJsonObject { { "order_id", i == 0 ? QJsonValue(kLongId) : QJsonValue(100 + i) },
            { "trade_no", QString("T%1").arg(i) }, { "typeName", "饮料" },
            { "commodity_name", QString("商品%1").arg(i) }, { "area", "吧台" }, { "number", 2 },
            { "unit_price", i == 0 ? 6172.835 : 12.5 }, { "total_price", i == 0 ? 12345.67 : 25 },
            { "cost_price", "3.00" }, { "profit", "22.00" }, { "payType", "微信+现金" },
            { "buy_time", "2026-12-14 10:00:00" }, { "pay_time", "2026-12-14 11:00:00" },
            { "set_meal_in_out", i == 1 ? 2 : 0 } };
    }
    // Has no rank field: the rank in the sheet has to come from the row's position.
    const QJsonObject ranked { { "typeName", "饮料" }, { "name", "可乐" }, { "number", 3 },
        { "total_price", 12345.67 } };
    // The table-side report has no ranking sets and there is no per-area amount report at all.
    // Their sheets must still be written, with a header and no rows.
    const QJsonObject data {
        { "commidityBusines",
            QJsonObject { { "status", 200 }, { "data", rowSet(lines) },
                { "commidityNumberDesc", rowSet({ ranked, ranked }) },
                { "commidityPriceDesc", rowSet({ ranked }) } } },
        { "poolCommidityBusines",
            QJsonObject { { "data",
                rowSet({ QJsonObject { { "order_id", 7 }, { "typeName", "饮料" },
                    { "commodity_name", "红牛" }, { "number", 1 }, { "unit_price", 12.5 },
                    { "payType", "现金" }, { "total_price", 12.5 } } }) } } },
        { "areaBusinesCountDesc",
            QJsonObject { { "data",
                rowSet({ QJsonObject { { "name", "吧台" },
                             { "data",
                                 rowSet({ QJsonObject { { "typeName", "饮料" }, { "commodity_name", "可乐" },
                                              { "count", 5 }, { "price", 15 } },
                                     QJsonObject { { "typeName", "饮料" }, { "commodity_name", "雪碧" },
                                         { "count", 1 }, { "price", 3 } } }) } },
                    QJsonObject { { "name", "仓库" }, { "data", QJsonObject() } },
                    QJsonObject { { "name", "包厢" },
                        { "data",
                            rowSet({ QJsonObject { { "typeName", "零食" }, { "commodity_name", "薯片" },
                                { "count", 4 }, { "price", 40 } } }) } } }) } } },
    };
    const XlsxReader book = write(new ExportCommodity, data);
    // Later checks address sheets by index, so this order matters to them. The fifth and sixth
    // titles have lost their closing bracket to the 31-byte limit.
    QCOMPARE(book.sheetNames(),
        QStringList(
            { "销售流水", "销售排行(数量)", "销售排行(金额)", "台内商品销售流水", "台内商品销售排行(数量",
                "台内商品销售排行(金额", "销售排行(按区域总量)", "销售排行(按区域金额)" }));
    QCOMPARE(book.creator(), QString("Incognito"));
    QCOMPARE(book.frozenRows(0), 1);
    QCOMPARE(row(book, 0, 0),
        QStringList({ "订单流水号", "订单号", "分类", "商品名", "区域", "数量", "单价", "总价", "总成本",
            "利润", "支付方式", "下单时间", "支付时间", "套餐" }));
    // The unit price 6172.835 is read back at two decimals as 6172.84. Cost and profit arrive as
    // the texts "3.00" and "22.00" but become numbers, hence 3 and 22.
    QCOMPARE(row(book, 0, 1),
        QStringList({ "4503599627370497", "T0", "饮料", "商品0", "吧台", "2", "6172.84", "12345.67", "3",
            "22", "微信+现金", "2026-12-14 10:00:00", "2026-12-14 11:00:00", "否" }));
    // The amounts are number cells: a spreadsheet sums them.
    QCOMPARE(kinds(book, 0, 1), QString("TTTTTNNNNNTTTT"));
    QCOMPARE(row(book, 0, 2).last(), QString("是"));
    // Twelve lines in the report's order: the eleventh and twelfth come last.
    QCOMPARE(book.rows(0).size(), 13);
    for (int i = 0; i < 12; ++i)
        QCOMPARE(row(book, 0, i + 1).at(3), QString("商品%1").arg(i));
    QCOMPARE(row(book, 1, 1), QStringList({ "1", "饮料", "可乐", "3", "12345.67" }));
    // The same object was put in twice, so only its position can make this rank 2.
    QCOMPARE(row(book, 1, 2).first(), QString("2"));
    QCOMPARE(kinds(book, 1, 1), QString("NTTNN"));
    // Fields the report leaves out become empty cells for the two times, but a missing
    // set_meal_in_out still gives 否.
    QCOMPARE(
        row(book, 3, 1), QStringList({ "7", "饮料", "红牛", "1", "12.5", "现金", "12.5", "", "", "否" }));
    QCOMPARE(book.rows(4).size(), 1); // header alone
    // Per area, the rank starts again; an area without sales adds nothing.
    QCOMPARE(row(book, 6, 1), QStringList({ "1", "饮料", "可乐", "吧台", "5", "15" }));
    QCOMPARE(row(book, 6, 2), QStringList({ "2", "饮料", "雪碧", "吧台", "1", "3" }));
    QCOMPARE(row(book, 6, 3), QStringList({ "1", "零食", "薯片", "包厢", "4", "40" }));
    // No per-area amounts were supplied, so the header is the only row.
    QCOMPARE(book.rows(7).size(), 1);
}

void ExportWorkbooksTest::tableBusiness()
{
    // Twelve table types: walked as 0, 1, 2, … 11, not in the text order of their keys.
    QJsonObject types;
    // Type 0 gets two tables, type 4 none and each other type one, which makes 12 data rows in
    // all.
    for (int t = 0; t < 12; ++t) {
        QJsonObject tables;
        if (t == 0) {
            // The table number comes once as text and once as a number, and both must read the
            // same way. 90061 seconds is 86400 + 3600 + 60 + 1, one of each unit.
            tables = rowSet(
                { QJsonObject { { "number", "3" }, { "site_use_fee", "128.50" }, { "duration", 90061 } },
                    QJsonObject { { "number", 5 }, { "site_use_fee", "0.00" }, { "duration", 0 } } });
        } else if (t != 4) {
            tables = rowSet({ QJsonObject {
                { "number", QString::number(t + 10) }, { "site_use_fee", "1.00" }, { "duration", 3600 } } });
        }
        types.insert(
            QString::number(t), QJsonObject { { "name", QString("类型%1").arg(t) }, { "data", tables } });
    }
    // Flattens the types and their tables into one set of rows, which both jobs below then take
    // unchanged.
    const QJsonObject rows = TableBusinessRows::fromReport({ { "status", 200 }, { "data", types } });

    const XlsxReader cost = write(new ExportBusinessCostStatement, rows);
    QCOMPARE(cost.sheetNames(), QStringList({ "桌台费用流水记录" }));
    QCOMPARE(row(cost, 0, 0),
        QStringList({ "排名", "桌台类型", "球桌号", "使用时长", "总台费", "使用时长（小数）" }));
    // 90061 / 3600 is 25.017, written as 25.02 hours.
    QCOMPARE(
        row(cost, 0, 1), QStringList({ "1", "类型0", "3", "1 天 1 小时 1 分钟 1 秒", "128.50", "25.02" }));
    // A duration of 0 still prints all four units, and the rank goes on to 2 within the same type.
    QCOMPARE(row(cost, 0, 2), QStringList({ "2", "类型0", "5", "0 天 0 小时 0 分钟 0 秒", "0.00", "0.00" }));
    // Row 3 is the first table of type 1, where the rank starts again at 1.
    QCOMPARE(row(cost, 0, 3).mid(0, 2), QStringList({ "1", "类型1" }));
    // The type without tables adds no row; the rest follow in numeric order.
    QStringList order;
    // Starts at 3 to pass over the header and the two rows of type 0.
    for (int r = 3; r < cost.rows(0).size(); ++r)
        order << row(cost, 0, r).at(1);
    QCOMPARE(order,
        QStringList(
            { "类型1", "类型2", "类型3", "类型5", "类型6", "类型7", "类型8", "类型9", "类型10", "类型11" }));

    const XlsxReader duration = write(new ExportBusinessDurationStatement, rows);
    QCOMPARE(duration.sheetNames(), QStringList({ "桌台时长流水记录" }));
    QCOMPARE(row(duration, 0, 0),
        QStringList({ "排名", "桌台类型", "球桌号", "总台费", "使用时长", "使用时长（小数）" }));
    // Same values as in the cost sheet, with the charge and the duration in swapped columns.
    QCOMPARE(row(duration, 0, 1),
        QStringList({ "1", "类型0", "3", "128.50", "1 天 1 小时 1 分钟 1 秒", "25.02" }));
    QCOMPARE(duration.rows(0).size(), cost.rows(0).size());
}

void ExportWorkbooksTest::serviceChargesAndLights()
{
    // The first row has is_alias 1 and shows its alias; the second has 0 and shows its table
    // number.
    const QJsonObject charges { { "status", 200 },
        { "data",
            rowSet({ QJsonObject { { "order_id", kLongId }, { "is_alias", 1 }, { "alias", "VIP一号" },
                         { "poolNumber", 1 }, { "serve_price", 12345.67 }, { "serve_second", 59 },
                         { "end_admin_id", "老板" }, { "pay_time", "2026-12-14 12:00:00" } },
                QJsonObject { { "order_id", 9 }, { "is_alias", 0 }, { "poolNumber", 12 },
                    { "serve_price", 5 }, { "serve_second", 3725 } } }) } };
    const XlsxReader service = write(new ExportServiceChargeBusines, charges);
    QCOMPARE(service.sheetNames(), QStringList({ "服务费报表" }));
    QCOMPARE(row(service, 0, 0),
        QStringList({ "订单编号", "桌台号", "服务费", "服务时长", "服务时长(小数)", "停止计费操作人员",
            "支付时间" }));
    // 59 seconds hold no full minute, so the duration is 0分钟, while the decimal column still gives
    // 59 / 3600 = 0.016, written as 0.02.
    QCOMPARE(row(service, 0, 1),
        QStringList(
            { "4503599627370497", "VIP一号", "12345.67", "0分钟", "0.02", "老板", "2026-12-14 12:00:00" }));
    QCOMPARE(kinds(service, 0, 1), QString("TTNTTTT"));
    // 3725 seconds are 62 full minutes, and the 5 left over are dropped; 3725 / 3600 gives 1.03.
    // The operator and payment time are absent, and empty cells at the end of a row don't appear
    // in the list read back.
    QCOMPARE(row(service, 0, 2), QStringList({ "9", "12", "5", "62分钟", "1.03" }));
    // The table column is a number cell here but text in the row above, where it holds an alias.
    QCOMPARE(kinds(service, 0, 2).left(3), QString("TNN"));

    const QJsonObject light { { "poolNumber", 12 }, { "poolAlias", "" }, { "admin", "小王" },
        { "start", "10:00" }, { "end", "11:02" }, { "second", 3725 }, { "remark", "打扫" } };
    // "data" fills the first sheet and "desc" the ranking, each in the order given.
    const XlsxReader lights = write(new ExportTemporaryLightBusines,
        { { "data", rowSet({ light }) },
            { "desc", rowSet({ light, QJsonObject { { "poolNumber", 3 }, { "second", 60 } } }) } });
    QCOMPARE(lights.sheetNames(), QStringList({ "临时开灯记录", "排行" }));
    QCOMPARE(row(lights, 0, 0),
        QStringList(
            { "球桌号", "球桌别名", "员工", "开始时间", "结束时间", "使用时间", "使用时间", "备注" }));
    // Unlike the service charges, this duration keeps its seconds: 3725 is 62 × 60 + 5.
    QCOMPARE(
        row(lights, 0, 1), QStringList({ "12", "", "小王", "10:00", "11:02", "62分钟5秒", "1.03", "打扫" }));
    // The table number is a text cell in the record sheet but a number cell in the ranking,
    // checked below.
    QCOMPARE(kinds(lights, 0, 1).left(1), QString("T"));
    QCOMPARE(row(lights, 1, 1), QStringList({ "1", "12", "", "62分钟5秒", "1.03" }));
    QCOMPARE(kinds(lights, 1, 1).left(2), QString("NN"));
    QCOMPARE(row(lights, 1, 2), QStringList({ "2", "3", "", "1分钟0秒", "0.02" }));
}

void ExportWorkbooksTest::eraseOrders()
{
    // The totals 11 and 10 add up to the 21 expected as the goods total.
    const QJsonObject lines = rowSet({ QJsonObject { { "commodity_name", "可乐" }, { "unit_price", 5.5 },
                                           { "number", 2 }, { "total_price", 11 } },
        QJsonObject {
            { "commodity_name", "红牛" }, { "unit_price", 10 }, { "number", 1 }, { "total_price", 10 } } });
    // Has a member and a user but no payRecord, which leads to the card payment text and to a
    // customer written as name and phone number.
    const QJsonObject member { { "id", 3 }, { "erase_price", 0.5 }, { "pay_price", 20.5 },
        { "order_time", "2026-12-14 12:00:00" }, { "remark", "老客" }, { "admin_name", "收银员" },
        { "commodity", lines }, { "member", rowSet({ QJsonObject { { "id", 1 } } }) },
        { "user", rowSet({ QJsonObject { { "name", "张三" }, { "tel", "139" } } }) } };
    // Neither member nor user, so the customer is 游客. It is exported both as a goods order and as
    // a table order, with different amounts.
    const QJsonObject cash { { "id", kLongId }, { "erase_price", 0.5 }, { "pay_price", 15.5 },
        { "commodity", QJsonObject() },
        { "payRecord", rowSet({ QJsonObject { { "name", "微信" } }, QJsonObject { { "name", "现金" } } }) } };
    // Has both a member and a payRecord: the card text must win over 现金. The interior_id of 1
    // makes the customer 员工, with the message as the remark.
    const QJsonObject staff { { "id", 5 }, { "erase_price", 1 },
        { "poolTable",
            rowSet({ QJsonObject { { "poolNumber", 8 }, { "price", 12345.67 }, { "interior_id", 1 },
                { "message", "员工练球" } } }) },
        { "member", rowSet({ QJsonObject { { "id", 1 } } }) },
        { "payRecord", rowSet({ QJsonObject { { "name", "现金" } } }) } };

    QJsonObject goodsRows;
    int n = 0;
    // The second argument of EraseRows::row picks the layout: false for goods orders, true for
    // table orders.
    for (const QJsonObject &order : { member, cash })
        goodsRows.insert(QString::number(++n), EraseRows::row(order, false));
    const XlsxReader goods = write(new ExportCommodityOrdersStatement, goodsRows);
    QCOMPARE(goods.sheetNames(), QStringList({ "商品订单" }));
    QCOMPARE(row(goods, 0, 0),
        QStringList({ "订单编号", "商品", "订单总价", "商品总价", "手动优惠", "支付方式", "支付时间", "客户",
            "备注", "操作人" }));
    // Each goods entry ends in two spaces, the last one too. The order total is pay_price, 20.5,
    // while the card amount is 21.00.
    QCOMPARE(row(goods, 0, 1),
        QStringList({ "3", "可乐:5.5 x 2  红牛:10 x 1  ", "20.5", "21", "0.5", "卡抵扣:21.00",
            "2026-12-14 12:00:00", "张三(139)", "老客", "收银员" }));
    // The names in payRecord are joined with a plus sign and followed by pay_price at two
    // decimals. With no goods the text is empty and the goods total 0.
    QCOMPARE(row(goods, 0, 2),
        QStringList({ "4503599627370497", "", "15.5", "0", "0.5", "微信+现金:15.50", "", "游客" }));

    QJsonObject tableRows;
    // size() is read before the insert, so the keys are "1" and "2".
    for (const QJsonObject &order : { staff, cash })
        tableRows.insert(QString::number(tableRows.size() + 1), EraseRows::row(order, true));
    const XlsxReader tables = write(new ExportEraseBusinesStatement, tableRows);
    QCOMPARE(tables.sheetNames(), QStringList({ "桌台费订单" }));
    QCOMPARE(row(tables, 0, 0).mid(0, 4), QStringList({ "订单编号", "桌台号", "商品", "订单总价" }));
    // The card amount is the table price less the discount: 12345.67 − 1 = 12344.67.
    QCOMPARE(row(tables, 0, 1),
        QStringList({ "5", "8", "", "12345.67", "0", "1", "卡抵扣:12344.67", "", "员工", "员工练球" }));
    // No table bill: table 0 and a price of 0 less the discount.
    QCOMPARE(row(tables, 0, 2).mid(0, 9),
        QStringList({ "4503599627370497", "0", "", "0", "0", "0.5", "微信+现金:-0.50", "", "游客" }));
}

void ExportWorkbooksTest::coupons()
{
    // The first order has two online coupons and the second has none, which covers both the joined
    // and the empty form.
    const QJsonObject journal { { "status", 200 },
        { "data",
            rowSet({ QJsonObject { { "order_id", kLongId }, { "poolNumber", 3 }, { "is_alias", 0 },
                         { "type", "美团" }, { "name", "两小时券" }, { "pay_price", 12345.67 },
                         { "onlineCoupon",
                             rowSet({ QJsonObject { { "receipt_code", "A1" }, { "timestamp", "10:00" } },
                                 QJsonObject { { "receipt_code", "B2" }, { "timestamp", "10:05" } } }) } },
                QJsonObject { { "order_id", 2 }, { "poolNumber", 4 }, { "is_alias", 1 }, { "alias", "贵宾" },
                    { "type", "本地" }, { "name", "代金券" }, { "pay_price", 30 } } }) } };
    const XlsxReader book = write(new ExportStatementCoupon, journal);
    QCOMPARE(book.sheetNames(), QStringList({ "优惠券流水记录" }));
    QCOMPARE(
        row(book, 0, 0), QStringList({ "订单号", "桌台号", "渠道", "券名", "券码", "购券金额", "验券时间" }));
    // Codes and check times are joined with commas in the same order, so the first time belongs to
    // the first code.
    QCOMPARE(row(book, 0, 1),
        QStringList({ "4503599627370497", "3", "美团", "两小时券", "A1,B2", "12345.67", "10:00,10:05" }));
    // is_alias 1 puts the alias in the table column. Without online coupons the code is empty, and
    // the row ends at the price because the time cell is empty as well.
    QCOMPARE(row(book, 0, 2), QStringList({ "2", "贵宾", "本地", "代金券", "", "30" }));

    QList<QJsonObject> names;
    // Eleven rows bring in the key "10", which sorts before "2" as text.
    for (int i = 0; i < 11; ++i)
        names << QJsonObject { { "name", QString("券%1").arg(i) }, { "price", 50 }, { "total_price", 100 },
            { "pay_price", 12.5 }, { "total_pay_price", 25 }, { "Count", 2 }, { "is_third_party", "否" } };
    const XlsxReader ranking = write(new ExportCouponRankingStatement, { { "data", rowSet(names) } });
    QCOMPARE(ranking.sheetNames(), QStringList({ "优惠券使用排行记录" }));
    QCOMPARE(row(ranking, 0, 0),
        QStringList(
            { "排名", "优惠券名称", "券面值", "总面值", "券单价", "总实收", "核销数量", "是否第三方券" }));
    QCOMPARE(row(ranking, 0, 1), QStringList({ "1", "券0", "50", "100", "12.5", "25", "2", "否" }));
    // Keys start at 0 and ranks at 1, so key "10" is rank 11. In text order the last row would
    // hold 券9.
    QCOMPARE(row(ranking, 0, 11).mid(0, 2), QStringList({ "11", "券10" }));
}

void ExportWorkbooksTest::setMeals()
{
    // B comes before A, A appears twice and B has number 3, so the expected text can show sorting,
    // grouping and what is counted.
    const QJsonObject order { { "id", kLongId }, { "name", "畅玩套餐" }, { "pay_price", 58.5 },
        { "pay_time", "2026-12-14 12:00:00" },
        { "commodity",
            rowSet({ QJsonObject { { "commodity_name", "B" }, { "buy_time", "11:00" }, { "number", 3 } },
                QJsonObject { { "commodity_name", "A" } }, QJsonObject { { "commodity_name", "A" } } }) },
        { "assistantRecord",
            rowSet({ QJsonObject { { "assistant_user_name", "小红" }, { "assistant_level_name", "金牌" } },
                QJsonObject { { "assistant_user_name", "小兰" } } }) },
        { "leaseRecord",
            rowSet({ QJsonObject { { "assistant_user_name", "球杆" }, { "assistant_level_name", "一级" } },
                QJsonObject { { "assistant_user_name", "手套" }, { "assistant_level_name", "二级" } } }) } };
    // Has none of the three lists, to show what each column holds without them.
    const QJsonObject bare { { "id", 2 }, { "name", "单人套餐" }, { "pay_price", 30 } };
    const XlsxReader journal = write(new ExportSetMealJournalAccountStatement,
        { { "1", SetMealRows::journalRow(order) }, { "2", SetMealRows::journalRow(bare) } });
    QCOMPARE(journal.sheetNames(), QStringList({ "套餐流水报表" }));
    QCOMPARE(row(journal, 0, 0),
        QStringList({ "订单号", "名称", "商品", "助教", "租赁", "价格", "购买时间", "支付时间" }));
    // Goods are sorted by name and count their entries, not the number field: two entries make A x
    // 2, and B stays at x 1 despite its 3. Only the first assistant is shown, whereas all lease
    // records follow one another with nothing between them. The buying time is the one B carries.
    QCOMPARE(row(journal, 0, 1),
        QStringList({ "4503599627370497", "畅玩套餐", "A x 2  B x 1  ", "名称：小红 等级：金牌",
            "名称：球杆  等级：一级名称：手套  等级：二级", "58.5", "11:00", "2026-12-14 12:00:00" }));
    // With no assistant the column still holds its two labels, while goods and leases are empty.
    QCOMPARE(row(journal, 0, 2), QStringList({ "2", "单人套餐", "", "名称： 等级：", "", "30" }));

    QJsonObject ranked;
    // Keys start at 1 here. The count falls as the key rises, 12 − 1 = 11 down to 12 − 11 = 1, so
    // each row can be told apart by its count.
    for (int i = 1; i <= 11; ++i)
        ranked.insert(QString::number(i),
            QJsonObject { { "name", QString("套餐%1").arg(i) }, { "price", 12345.67 }, { "count", 12 - i } });
    const XlsxReader byNumber = write(new ExportSetMealRankingByNumberStatement, ranked);
    QCOMPARE(byNumber.sheetNames(), QStringList({ "套餐记录按数量" }));
    QCOMPARE(row(byNumber, 0, 0), QStringList({ "排名", "套餐名", "数量", "金额" }));
    QCOMPARE(row(byNumber, 0, 1), QStringList({ "1", "套餐1", "11", "12345.67" }));
    // Sorted as text, key "11" would be third and "9" last; finding 套餐11 here shows that the keys
    // are read as numbers.
    QCOMPARE(row(byNumber, 0, 11), QStringList({ "11", "套餐11", "1", "12345.67" }));
    const XlsxReader byAmount = write(new ExportSetMealRankingByAmountStatement, ranked);
    QCOMPARE(byAmount.sheetNames(), QStringList({ "套餐记录按金额" }));
    // Takes the same rows as the ranking by number but puts the amount before the count.
    QCOMPARE(row(byAmount, 0, 1), QStringList({ "1", "套餐1", "12345.67", "11" }));
}

// Constructed during static initialisation, before main runs. The include below brings in the
// generated meta-object code, which a Q_OBJECT class defined in a .cpp file needs in order to
// link.
static RegisterTestClass<ExportWorkbooksTest> registerExportWorkbooksTest;
#include "ExportWorkbooksTest.moc"
