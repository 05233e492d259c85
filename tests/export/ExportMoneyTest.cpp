/*
 * Feeds hand-built JSON to the export jobs, runs them on the test's own thread and compares the
 * saved workbooks with the expected cells. write() is the common path: it names a new file, runs
 * and deletes the job, and returns a reader that row() and kinds() then query. rowSet() builds the
 * numbered sets that the jobs take as rows. Sheets, rows and columns count from zero; in a kind
 * string T is a text cell, N a number and - an empty one. The refusal test writes no workbook and
 * calls gather() directly.
 */
#include "app/state/globals.h"
#include "export/ExportFinanceStatements.h"
#include "export/ExportStockLists.h"
#include "support/TestClasses.h"
#include "support/Workbook.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// The finance, running-tab, order, payment and stock workbooks read back: sheets, headers, cells
// and their kinds.
class ExportMoneyTest : public QObject
{
    Q_OBJECT

private slots:
    void financeSheetSets_data();
    void financeSheetSets();
    void financeTypeSelectingNothingRefused_data();
    void financeTypeSelectingNothingRefused();
    void financeCells();
    void runningTabWorkbook();
    void paymentJournal();
    void orderReport();
    void memberPayments();
    void orderList();
    void catalogueOfManyCommodities();
    void stockMovements();

private:
    XlsxReader write(ExportJob *job, const QJsonObject &data);
    QTemporaryDir m_dir;
    // Numbers the files, so that two workbooks written in one test never share a path.
    int m_files = 0;
};

namespace {

// Keys are the decimal positions as strings. QJsonObject keeps its keys sorted as text, which puts
// "10" before "2", so a set of more than ten rows also tests that the job restores numeric order.
QJsonObject rowSet(const QList<QJsonObject> &rows)
{
    QJsonObject set;
    for (int i = 0; i < rows.size(); ++i)
        set.insert(QString::number(i), rows.at(i));
    return set;
}

QStringList row(const XlsxReader &book, int sheet, int r)
{
    // value() yields a default row when r is past the end, so a missing row does not itself cause
    // an access out of range.
    return Workbook::texts(book.rows(sheet).value(r));
}

QString kinds(const XlsxReader &book, int sheet, int r)
{
    return Workbook::kinds(book.rows(sheet).value(r));
}

} // namespace

// Takes ownership of the job: auto-delete is off and the job is deleted here after a direct run().
// The data must be set before that.
XlsxReader ExportMoneyTest::write(ExportJob *job, const QJsonObject &data)
{
    const QString path = m_dir.filePath(QStringLiteral("账%1.xlsx").arg(++m_files));
    job->setAutoDelete(false);
    job->setData(QFileInfo(path).fileName(), data, path);
    job->run();
    delete job;
    XlsxReader book;
    // A workbook that does not open is merely warned about here. The reader is returned all the
    // same, and the caller's comparisons fail on it.
    if (!book.open(path))
        qWarning() << book.error();
    return book;
}

// The type is a set of bits: 1 selects the bills, 2 the sales and 4 the members, so 5 gives bills
// and members. Zero stands for all three.
void ExportMoneyTest::financeSheetSets_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("titles");
    const QString bills = QStringLiteral("结账记录");
    const QString sales = QStringLiteral("商品销售明细");
    const QString members = QStringLiteral("会员记录");
    QTest::newRow("0 all") << 0 << QStringList { bills, sales, members };
    QTest::newRow("1") << 1 << QStringList { bills };
    QTest::newRow("2") << 2 << QStringList { sales };
    QTest::newRow("3") << 3 << QStringList { bills, sales };
    QTest::newRow("4") << 4 << QStringList { members };
    QTest::newRow("5") << 5 << QStringList { bills, members };
    QTest::newRow("6") << 6 << QStringList { sales, members };
    QTest::newRow("7") << 7 << QStringList { bills, sales, members };
    // 12 is 8 + 4: the bit for 8 selects no sheet and is ignored, which leaves the members.
    QTest::newRow("12 higher bits ignored") << 12 << QStringList { members };
}

void ExportMoneyTest::financeSheetSets()
{
    QFETCH(int, type);
    QFETCH(QStringList, titles);
    // A period without paid orders: no sets, header rows only.
    const XlsxReader book = write(new ExportStatementCaiwu,
        { { "status", 200 }, { "data", QJsonObject() }, { "sheetSelection", type } });
    // The names are compared in order: selected sheets keep the sequence bills, sales, members.
    QCOMPARE(book.sheetNames(), titles);
    for (int i = 0; i < titles.size(); ++i)
        QCOMPARE(book.rows(i).size(), 1);
}

// Both values have their three low bits clear, so they select no sheet. Unlike 0 they do not mean
// everything and have to be refused.
void ExportMoneyTest::financeTypeSelectingNothingRefused_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("8") << 8;
    QTest::newRow("16") << 16;
}

void ExportMoneyTest::financeTypeSelectingNothingRefused()
{
    QFETCH(int, type);
    // Refused before anything is read: no database is open here.
    const ExportOperation::Rows rows
        = ExportStatementCaiwu::gather({ { "startTime", "2026-10-01 00:00:00" }, { "type", type } });
    // The refusal arrives inside the returned rows, with a status and a message that can be shown
    // to the user.
    QCOMPARE(rows.refusal.value("status").toInt(), 400);
    QCOMPARE(rows.refusal.value("message").toString(), QStringLiteral("请选择要导出的报表"));
}

void ExportMoneyTest::financeCells()
{
    // The values test number handling. The trade number has 20 digits, more than a double can hold
    // exactly, so it must remain text. The id is 2^52 + 1, still exact as a double, and must
    // appear with all its digits instead of an exponent. One amount is a string and the other a
    // number, and both must become number cells.
    const QJsonObject bill { { "trade_no", "20261001123456789012" }, { "orderType", "桌台订单" },
        { "id", 4503599627370497.0 }, { "site_use_fee", "12345.67" }, { "already_pay_price", 12345.67 },
        { "payName", "微信" }, { "pay_time", "2026-10-01 12:00:00" } };
    const QJsonObject sale { { "commodity_name", "可乐" }, { "number", "3" }, { "unit_price", "5.50" },
        { "total_price", "16.50" } };
    const QJsonObject refill { { "tel", "13800001111" }, { "name", "张三" }, { "give", "50.00" },
        { "integral", 10 } };
    const XlsxReader book = write(new ExportStatementCaiwu,
        { { "status", 200 }, { "billrecord", rowSet({ bill }) }, { "comidityrecord", rowSet({ sale }) },
            { "memberFeerecord", rowSet({ refill }) }, { "sheetSelection", 0 } });
    // 25 columns, so the pay time checked further down at index 24 is in the last one.
    QCOMPARE(row(book, 0, 0).size(), 25);
    QCOMPARE(row(book, 0, 0).at(19), QStringLiteral("实收金额"));
    const QStringList cells = row(book, 0, 1);
    QCOMPARE(cells.at(0), QStringLiteral("20261001123456789012"));
    QCOMPARE(cells.at(2), QStringLiteral("4503599627370497"));
    QCOMPARE(cells.at(7), QStringLiteral("12345.67"));
    QCOMPARE(cells.at(19), QStringLiteral("12345.67"));
    const QString k = kinds(book, 0, 1);
    // The first three cells are text although the id was sent as a JSON number.
    QCOMPARE(k.mid(0, 3), QStringLiteral("TTT"));
    QCOMPARE(k.at(7), QLatin1Char('N'));
    QCOMPARE(k.at(19), QLatin1Char('N'));
    // Missing values stay empty, the later columns still in place.
    QCOMPARE(k.at(3), QLatin1Char('-'));
    QCOMPARE(cells.at(24), QStringLiteral("2026-10-01 12:00:00"));
    // Amounts sent as strings are stored as numbers here, so "5.50" reads back as 5.5 and "16.50"
    // as 16.5.
    QCOMPARE(row(book, 1, 1), (QStringList { "可乐", "3", "5.5", "16.5" }));
    QCOMPARE(kinds(book, 1, 1).left(4), QStringLiteral("TNNN"));
    QCOMPARE(row(book, 2, 1).at(0), QStringLiteral("13800001111"));
    // The same holds for the gift amount: "50.00" comes back as 50.
    QCOMPARE(row(book, 2, 1).at(5), QStringLiteral("50"));
    QCOMPARE(row(book, 2, 1).at(9), QStringLiteral("10"));
}

void ExportMoneyTest::runningTabWorkbook()
{
    // Twelve rows, with hours from 10 to 21 and amounts from "0.50" to "11.50". The amount names
    // the position, so a row out of order is noticed.
    QList<QJsonObject> journal;
    for (int i = 0; i < 12; ++i)
        journal << QJsonObject { { "date", QStringLiteral("2026-10-01 %1:00:00").arg(10 + i) },
            { "money", QStringLiteral("%1.50").arg(i) }, { "statusName", "已支付" }, { "typeName", "台费" },
            { "payTypeName", "微信" } };
    // Strings and numbers are mixed on purpose, and many figures of the income sheet are left out,
    // to show what a missing one becomes.
    const QJsonObject figures { { "sqlStartTime", "2026-10-01 08:00:00" },
        { "sqlEndTime", "2026-10-02 07:59:59" }, { "settleCount", 3 }, { "site_use_fee", "120.00" },
        { "couponPayPrice", 12.5 }, { "earning", "300.00" } };
    // The second table type carries nothing but a name, so its fees have to be filled in by the
    // job.
    const QJsonObject statistics { { "status", 200 },
        { "poolFrequency",
            rowSet({ { { "name", "中式台" }, { "site_use_fee", "100.00" }, { "buy_fee", "20.00" } },
                { { "name", "斯诺克" } } }) },
        { "newMember",
            rowSet({ { { "tel", "13800001111" }, { "name", "张三" }, { "levelName", "金卡" } } }) },
        { "newMemberCount", 1 },
        { "renewMember",
            rowSet({ { { "tel", "13900002222" }, { "name", "李四" }, { "payName", "现金" }, { "give", "50" },
                { "top_up", 200.5 } } }) },
        { "renewMemberCount", 1 },
        { "commodity",
            rowSet({ { { "commodity_name", "可乐" }, { "count", 3 }, { "name", "瓶" },
                { "total_price", 16.5 } } }) } };
    // The job takes four replies under their own keys, each with its own status. The member
    // journal is a success without rows.
    const XlsxReader book = write(new ExportStatementRunningTab,
        { { "runningTab",
              QJsonObject { { "status", 200 }, { "sqlStartTime", "2026-10-01 08:00:00" },
                  { "sqlEndTime", "2026-10-02 07:59:59" }, { "data", rowSet(journal) } } },
            { "memberRunningTab", QJsonObject { { "status", 200 }, { "data", QJsonObject() } } },
            { "business", QJsonObject { { "status", 200 }, { "data", figures } } },
            { "statistics", statistics } });
    QCOMPARE(book.sheetNames(),
        (QStringList { "交易流水", "会员卡扣流水", "收入统计", "各种桌台消费比例", "发放会员卡", "充值记录",
            "商品销售" }));
    // Row 0 of all seven sheets: start, an empty cell, end.
    const QStringList period { "2026-10-01 08:00:00", "", "2026-10-02 07:59:59" };
    for (int s = 0; s < 7; ++s)
        QCOMPARE(row(book, s, 0), period);

    // Every journal row, in numeric order (the eleventh after the tenth).
    QCOMPARE(book.rows(0).size(), 2 + 12);
    QCOMPARE(row(book, 0, 1).at(0), QStringLiteral("收银员点击结账时间"));
    // Journal rows begin at index 2, below the period row and the header row.
    for (int i = 0; i < 12; ++i)
        QCOMPARE(row(book, 0, 2 + i).at(1), QStringLiteral("%1.50").arg(i));
    // An empty journal still gets its period row and its header row.
    QCOMPARE(book.rows(1).size(), 2);

    // The income sheet: the period row and exactly 55 label/value rows.
    const auto income = book.rows(2);
    QCOMPARE(income.size(), 1 + 55);
    QCOMPARE(row(book, 2, 1), QStringList { "〖收入统计报表〗" });
    // From 08:00:00 to 07:59:59 on the next day is one second short of 24 hours. A full day is
    // expected, so the closing second counts as part of the period.
    QCOMPARE(row(book, 2, 5), (QStringList { "统计时长", "1天0时0分" }));
    QCOMPARE(row(book, 2, 7), (QStringList { "结帐记录", "3" }));
    QCOMPARE(row(book, 2, 8), (QStringList { "充值记录", "1" }));
    // A separator is a single cell of 32 dashes and counts among the 55 rows, so it shifts the
    // rows after it like any other line.
    QCOMPARE(row(book, 2, 10), QStringList { QString(32, QLatin1Char('-')) });
    // Figures are shown as they were sent: the string "120.00" keeps its zeros, the number 12.5
    // becomes "12.5", and a missing figure turns into "0".
    QCOMPARE(row(book, 2, 14), (QStringList { "桌 台 费：", "120.00" }));
    QCOMPARE(row(book, 2, 30), (QStringList { "优 惠 券支付：", "12.5" }));
    QCOMPARE(row(book, 2, 31), (QStringList { "临时打折优惠：", "0" }));
    QCOMPARE(row(book, 2, 40), QStringList { "充值,收取现金" });
    QCOMPARE(row(book, 2, 43), QStringList { "消费,卡内扣除：" });
    QCOMPARE(row(book, 2, 53), QStringList { "商品免单" });
    QCOMPARE(row(book, 2, 55), QStringList { QString(32, QLatin1Char('-')) });
    // Starts at 1 to leave out the period row. No cell of the income sheet may be a number, so its
    // figures are text throughout.
    for (int r = 1; r < income.size(); ++r)
        QVERIFY2(!kinds(book, 2, r).contains(QLatin1Char('N')), qPrintable(QString::number(r)));

    // The closing empty row of the last table type holds no cell.
    QCOMPARE(book.rows(3).size(), 1 + 2 + 8 - 1);
    QCOMPARE(row(book, 3, 3), QStringList { "中式台" });
    QCOMPARE(row(book, 3, 4), (QStringList { "球桌费", "100.00" }));
    // A table type takes four rows: its name, 球桌费, 商品费 and an empty one. The first starts at index
    // 3 and the second at 7, which puts the second 商品费 at 9. That type was sent without fees, and
    // a missing fee is written as 0.00.
    QCOMPARE(row(book, 3, 9), (QStringList { "商品费", "0.00" }));
    QCOMPARE(row(book, 4, 3), QStringList { "共发放了 1 张会员卡" });
    QCOMPARE(row(book, 4, 4), (QStringList { "13800001111", "张三", "金卡" }));
    QCOMPARE(row(book, 5, 3), QStringList { "共 1 个充值记录" });
    // The amount really stored is payment plus gift: 200.5 + 50 = 250.50. Both amounts are shown
    // with two decimals, whether sent as a string or a number.
    QCOMPARE(
        row(book, 5, 4), (QStringList { "13900002222", "李四", "现金", "赠送：50.00", "实际存入：250.50" }));
    // The total 16.5 is padded to "16.50" here, while the finance workbook shows the same amount
    // as 16.5.
    QCOMPARE(row(book, 6, 3), (QStringList { "可乐", "3", "瓶", "16.50" }));
}

void ExportMoneyTest::paymentJournal()
{
    QList<QJsonObject> rows;
    // Order numbers of seven digits matter: QString::number() on a double gives six significant
    // digits by default, which would turn 1234567 into "1.23457e+06".
    for (int i = 0; i < 12; ++i)
        rows << QJsonObject { { "order_id", 1234567 + i }, { "date", "2026-10-01 10:00:00" },
            { "payTypeName", "微信" }, { "money", 10 + i }, { "statusName", "已支付" },
            { "typeName", "台费" } };
    // This job takes the numbered rows directly, without a status or a "data" key around them.
    const XlsxReader book = write(new ExportRunningTabStatement, rowSet(rows));
    QCOMPARE(book.sheetNames(), QStringList { "交易记录报表" });
    QCOMPARE(row(book, 0, 0),
        (QStringList { "订单号", "支付时间", "支付方式", "支付金额(￥)", "支付状态", "支付类型" }));
    QCOMPARE(book.rows(0).size(), 13);
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(row(book, 0, 1 + i).at(0), QString::number(1234567 + i));
        // A whole amount gets two decimals as well: 10 is written as "10.00".
        QCOMPARE(row(book, 0, 1 + i).at(3), QStringLiteral("%1.00").arg(10 + i));
    }
    // All six columns are text, the amount included.
    QCOMPARE(kinds(book, 0, 1), QStringLiteral("TTTTTT"));
}

void ExportMoneyTest::orderReport()
{
    // superAssistantLabel() reads this global, so it has to be set before the label is taken
    // below.
    g_strSuperAssistantMessage = QStringLiteral("夜场");
    // The label is taken when the rows are read, on the caller's thread.
    QJsonObject data = rowSet({ { { "id", 1234567 }, { "trade_no", "T1" }, { "order_type", "未知" },
        { "cash", "12345.67" }, { "original_pool_price_new", "30.00" }, { "remark", "备注" } } });
    // The label travels in the same object as the numbered rows, under a key that is not a number.
    data.insert("label", superAssistantLabel());
    // Cleared before the job runs. Had the job read the global instead of the label in its data,
    // the two header checks below would fail.
    g_strSuperAssistantMessage.clear();
    const XlsxReader book = write(new ExportOrderStatement, data);
    QCOMPARE(book.sheetNames(), QStringList { "订单报表" });
    const QStringList header = row(book, 0, 0);
    QCOMPARE(header.size(), 30);
    QCOMPARE(header.at(15), QStringLiteral("夜场原价"));
    QCOMPARE(header.at(23), QStringLiteral("夜场优惠"));
    const QStringList cells = row(book, 0, 1);
    QCOMPARE(cells.at(0), QStringLiteral("1234567"));
    QCOMPARE(cells.at(2), QStringLiteral("未知"));
    // Amounts are number cells in this report, so "12345.67" keeps its value and "30.00" reads
    // back as 30.
    QCOMPARE(cells.at(6), QStringLiteral("12345.67"));
    QCOMPARE(kinds(book, 0, 1).at(6), QLatin1Char('N'));
    QCOMPARE(cells.at(13), QStringLiteral("30"));
    QCOMPARE(cells.at(29), QStringLiteral("备注"));
    // A missing amount leaves its cell empty rather than 0, and the columns after it stay in
    // place.
    QCOMPARE(kinds(book, 0, 1).at(9), QLatin1Char('-'));
    // With the global empty, the label falls back to its default.
    QCOMPARE(superAssistantLabel(), QStringLiteral("事假"));
}

void ExportMoneyTest::memberPayments()
{
    // The payment types cover two known codes and one unknown: 1 is 微信, 6 is 聚合固码, and 7 has no
    // name and falls back to 未知.
    const XlsxReader book = write(new ExportPayRecordStatement,
        rowSet({ { { "money", 100 }, { "pay_type", 1 }, { "date", "2026-10-01 10:00:00" } },
            { { "money", 12.5 }, { "pay_type", 7 }, { "date", "2026-10-02 10:00:00" } },
            { { "money", 3 }, { "pay_type", 6 } } }));
    QCOMPARE(book.sheetNames(), QStringList { "支付记录" });
    QCOMPARE(row(book, 0, 0), (QStringList { "支付金额", "支付类型", "支付时间" }));
    QCOMPARE(row(book, 0, 1), (QStringList { "100.00", "微信", "2026-10-01 10:00:00" }));
    QCOMPARE(row(book, 0, 2), (QStringList { "12.50", "未知", "2026-10-02 10:00:00" }));
    // The date was not sent. An empty last cell gives no text, so the row reads back with two
    // entries instead of three.
    QCOMPARE(row(book, 0, 3), (QStringList { "3.00", "聚合固码" }));
}

void ExportMoneyTest::orderList()
{
    // An order without a customer, as user_id is 0. With is_alias 0 the table is shown by its
    // number, and the blank remark and the zero erase_price test values that are present but
    // empty.
    const QJsonObject atTable { { "type", 1 }, { "pay_time", "2026-10-01 12:00:00" },
        { "pay_price", "48.50" }, { "erase_price", 0 }, { "user_id", 0 }, { "admin_name", "收银员" },
        { "remark", "" }, { "poolTable", rowSet({ { { "is_alias", 0 }, { "poolNumber", 5 } } }) },
        { "commodity",
            rowSet({ { { "commodity_name", "cola" }, { "unit_price", 3 }, { "number", 2 },
                         { "total_price", 6 } },
                { { "commodity_name", "tea" }, { "unit_price", 12.5 }, { "number", 1 },
                    { "total_price", 12.5 } } }) },
        { "payRecord",
            rowSet({ { { "name", "现金" }, { "money", 10 } }, { { "name", "微信" }, { "money", 8.5 } } }) } };
    // Here is_alias is 1, so the alias wins over the number 5. The customer is set but the user
    // object is empty, which has to leave bare brackets instead of dropping the cell.
    const QJsonObject member { { "type", 1 }, { "pay_time", "2026-10-02 12:00:00" }, { "user_id", 9 },
        { "poolTable", rowSet({ { { "is_alias", 1 }, { "alias", "VIP1" }, { "poolNumber", 5 } } }) },
        { "user", QJsonObject() }, { "member", rowSet({ { { "type", 1 }, { "name", "金卡" } } }) },
        { "memberCardUseRecord", rowSet({ { { "balance", "88.00" } } }) } };
    // A member card of type 6 is shown by its name alone, whereas type 1 above gets 储值卡 in front
    // of it.
    const QJsonObject discountCard { { "type", 1 }, { "user_id", 9 },
        { "user", rowSet({ { { "name", "张三" }, { "tel", "13800001111" } } }) },
        { "member", rowSet({ { { "type", 6 }, { "name", "八折卡" } } }) } };
    // An order of type 2 with a price and a cashier. Neither is expected in its row, where the pay
    // time is the one filled cell.
    const QJsonObject counterSale { { "type", 2 }, { "pay_time", "2026-10-03 12:00:00" }, { "pay_price", 6 },
        { "admin_name", "收银员" } };
    const XlsxReader book = write(new ExportOrder, rowSet({ atTable, member, discountCard, counterSale }));
    QCOMPARE(book.sheetNames(), QStringList { "订单记录" });
    QCOMPARE(row(book, 0, 0).size(), 14);
    const QStringList first = row(book, 0, 1);
    // Commodities are joined as name:price×number=total with a semicolon after each, and the
    // fourth cell is their sum: 6 + 12.5 = 18.5. Payments are joined in the same manner, 10 + 8.5
    // making up the 48.5 less the table's share.
    QCOMPARE(first.mid(0, 8),
        (QStringList { "桌台订单", "5", "cola:3×2=6;tea:12.5×1=12.5;", "18.5", "2026-10-01 12:00:00", "48.5",
            "0", "现金:10;微信:8.5;" }));
    QCOMPARE(first.at(12), QStringLiteral("收银员"));
    // The sum of the commodities is a number cell, while the list they are joined into is text.
    QCOMPARE(kinds(book, 0, 1).mid(0, 4), QStringLiteral("TNTN"));
    // No customer: the three customer cells and the empty top-up stay empty.
    QCOMPARE(kinds(book, 0, 1).mid(8, 4), QStringLiteral("----"));
    const QStringList second = row(book, 0, 2);
    QCOMPARE(second.at(1), QStringLiteral("VIP1"));
    QCOMPARE(second.at(8), QStringLiteral("()"));
    QCOMPARE(second.at(10), QStringLiteral("储值卡;金卡"));
    QCOMPARE(second.at(11), QStringLiteral("88"));
    QCOMPARE(row(book, 0, 3).at(8), QStringLiteral("张三(13800001111)"));
    QCOMPARE(row(book, 0, 3).at(10), QStringLiteral("八折卡"));
    // Four empty texts come first because the pay time keeps its place in the fifth column.
    QCOMPARE(row(book, 0, 4), (QStringList { "", "", "", "", "2026-10-03 12:00:00" }));
}

void ExportMoneyTest::catalogueOfManyCommodities()
{
    QJsonObject rows;
    // 10001 rows give keys of up to five digits. Sorted as text "9999" would come last, so finding
    // 商品10000 in the last row proves numeric order. Even rows name area 8, odd ones area 7, and
    // row 0 alone has cost batches.
    for (int i = 0; i < 10001; ++i)
        rows.insert(QString::number(i),
            QJsonObject { { "id", 1000 + i }, { "name", QStringLiteral("商品%1").arg(i) },
                { "area_id", i % 2 ? 7 : 8 }, { "godownEntryTotal", 20 }, { "saleTotal", 5 },
                { "total_repertory", 15 }, { "presellPrice", "45.00" },
                { "cost",
                    i == 0 ? QJsonValue(rowSet({ { { "cost_price", 3.5 }, { "surplus", 10 } },
                        { { "cost_price", "4.00" }, { "surplus", 5 } } }))
                           : QJsonValue(QJsonObject()) },
                { "price", 2 }, { "member_price", "2.5" }, { "repertory", -3 }, { "type_name", "饮料" },
                { "units_name", "瓶" } });
    // The area names come along in the data, keyed by id. Only 7 is listed, so area 8 cannot be
    // resolved.
    const XlsxReader book = write(new ExportCommodityList,
        { { "status", 200 }, { "data", rows }, { "areaNames", QJsonObject { { "7", "吧台" } } } });
    QCOMPARE(book.sheetNames(), QStringList { "商品列表" });
    QCOMPARE(book.rows(0).size(), 1 + 10001);
    QCOMPARE(row(book, 0, 0).size(), 15);
    const QStringList first = row(book, 0, 1);
    QCOMPARE(first.at(0), QStringLiteral("1000"));
    QCOMPARE(first.at(2), QString()); // area 8 no longer exists
    // One entry for each batch, closed by a semicolon. The prices lose trailing zeros, so the
    // string "4.00" is shown as 4.
    QCOMPARE(first.at(7), QStringLiteral("成本价:3.5，库存:10;成本价:4，库存:5;"));
    // The stock value is the sum over the batches of price times quantity: 3.5 × 10 + 4 × 5 = 55.
    QCOMPARE(first.at(8), QStringLiteral("55"));
    QCOMPARE(first.at(9), QStringLiteral("2.00"));
    QCOMPARE(first.at(10), QStringLiteral("2.50"));
    QCOMPARE(first.at(11), QString());
    // A negative stock keeps its sign and is not raised to zero.
    QCOMPARE(first.at(12), QStringLiteral("-3"));
    // One letter for each of the 15 columns. Quantities and the stock value are numbers; the
    // prices are text, which keeps their two decimals.
    QCOMPARE(kinds(book, 0, 1), QStringLiteral("TT-NNNTTNTT-NTT"));
    const QStringList last = row(book, 0, 10001);
    QCOMPARE(last.at(1), QStringLiteral("商品10000"));
    // Row 2 holds index 1, whose area 7 has a name.
    QCOMPARE(row(book, 0, 2).at(2), QStringLiteral("吧台"));
    // Without batches the cost text stays empty, but the stock value is written as 0.
    QCOMPARE(last.at(7), QString());
    QCOMPARE(last.at(8), QStringLiteral("0"));
}

void ExportMoneyTest::stockMovements()
{
    // One movement out of stock, so the quantity is negative.
    const XlsxReader book = write(new ExportCommodityInventoryRecord,
        { { "status", 200 },
            { "data",
                rowSet({ { { "commodity_id", 12 }, { "area", "吧台" }, { "commodity_name", "可乐" },
                    { "type", "饮料" }, { "number", -3 }, { "cost_price", 2 }, { "surplus", 7 },
                    { "time", "2026-10-01 10:00:00" }, { "admin_name", "店长" } } }) } });
    QCOMPARE(book.sheetNames(), QStringList { "库存记录" });
    QCOMPARE(row(book, 0, 0).at(5), QStringLiteral("成本价￥"));
    // The quantity keeps its sign and no decimals, while the cost price 2 is written as "2.00".
    QCOMPARE(row(book, 0, 1),
        (QStringList { "12", "吧台", "可乐", "饮料", "-3", "2.00", "7", "2026-10-01 10:00:00", "店长" }));
}

static RegisterTestClass<ExportMoneyTest> registerExportMoneyTest;

#include "ExportMoneyTest.moc"
