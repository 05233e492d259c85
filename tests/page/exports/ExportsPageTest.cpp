/*
 * Drives the real program's export buttons from a test and reads the written workbooks back.
 * initTestCase seeds a local database, pins the clock and starts the program with one fixed answer
 * for its file dialog, so the tests share a single path, m_file, and each export replaces the one
 * before. Each test opens a screen, waits until the wanted period or rows show, clicks an export,
 * waits for its outcome text and only then opens the file. Qt Test runs the slots in declaration
 * order, which matters because salesExports deletes the target folder that later tests write to.
 */
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/Workbook.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000076");
const QString kSecret = QStringLiteral("Exports-0wner-pass");
// Late on the 14th but before midnight, so with opening at 10 today's span starts at 2026-12-14
// 10:00:00, and the card payment seeded at 12:00 falls inside it.
const QString kPinned = QStringLiteral("2026-12-14 23:55:00");
// Spliced as it is into the seed's SQL between single quotes, so it must hold no quote itself. It
// has to be distinctive too, since memberExports searches whole rows for it.
const QString kPayPassword = QStringLiteral("Pay-Secret-77");

// Builds a condition for waitUntil. While the element is missing, the empty object gives an
// undefined textContent and the comparison is false, so polling goes on instead of failing on a
// script error. Both values go in through one arg call, so a %1 or %2 inside the selector or text
// is not replaced again.
QString textIs(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.trim() === %2")
        .arg(quoted(selector), quoted(text));
}

} // namespace

// The export buttons of the sales statement in the real program, the file dialog answered by
// the test: October's goods written to the chosen workbook with the bar filled and the outcome
// shown; the table fees likewise; then the folder gone, and the failure shown at the page.
// Then the member report of today from the "会员" screen, read back without any payment password.
// Then the business report of today through the spreadsheet layer, the grid read back.
// Screenshots "export-progress.png", "export-members.png" and "export-business.png" go to
// $TAV_SCREENSHOT_DIR.
class ExportsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void salesExports();
    void memberExports();
    void billExports();
    void businessReport();

private:
    QTemporaryDir m_out;
    // The one path that answers every file dialog. It is handed over when the program starts, so
    // it stays the same for all tests.
    QString m_file;
    PageVenue m_venue { kOwner, kSecret };
    // Bound to the page owned by m_venue, so it must stay declared after it: members are
    // initialised in declaration order.
    DevToolsPage &m_page = m_venue.page();
};

void ExportsPageTest::initTestCase()
{
    QVERIFY(m_out.isValid());
    // The exports go to a subfolder and not straight into m_out, so that salesExports can delete
    // the target folder while the temporary directory itself stays.
    QVERIFY(QDir(m_out.path()).mkpath(QStringLiteral("报表")));
    m_file = m_out.filePath(QStringLiteral("报表/十月销售.xlsx"));
    // The two October sales are linked differently. The table bill's payment and goods point to
    // billing record 51, while the counter sale has no billing record: its payment carries the
    // order id 502 with type 2, and its goods line has billing record 0 and order 502.
    const auto seed = [] {
        return LocalSql::runAll({
            "update stadium set openTime = '10', closeTime = '2'",
            // October: a table bill paid 100 by WeChat with 4 百威 from the bar, and 2 红牛 from
            // the store room sold at the counter for 12345.67 in cash.
            "insert or replace into poolTableType (id, name) values (1, '中式')",
            "insert or replace into poolTable (id, number, is_virtual, pool_table_type_id) values (3, 3, 0, "
            "1)",
            "insert into commodityArea (id, name) values (31, '吧台'), (32, '仓库')",
            "insert into commodity (id, name, repertory, price, is_del) values (101, '百威', 0, 10, 1), "
            "(102, '红牛', 0, 6, 1)",
            "insert into orders (id, trade_no, type, status, pay_time, pay_price, order_price) values "
            "(501, 'T501', 1, 1, '2026-10-10 12:00:00', 100, 100), "
            "(502, 'C502', 2, 1, '2026-10-10 13:00:00', 12345.67, 12345.67)",
            "insert into billingRecord (id, order_id, type, is_pay, poolNumber, number, start, \"end\", "
            "pay_time, "
            "original_price, site_use_fee, comm) values (51, 501, 1, 1, 3, 3, '2026-10-10 10:00:00', "
            "'2026-10-10 12:00:00', '2026-10-10 12:00:00', 60, 80, 40)",
            "insert into payRecord (billing_record_id, pay_type, type, status, money, date) values "
            "(51, 1, 1, 0, 100, '2026-10-10 12:00:00'), (502, 3, 2, 0, 12345.67, '2026-10-10 13:00:00')",
            "insert into userBuyRecord (billing_record_id, order_id, commodity_id, commodity_name, number, "
            "unit_price, total_price, area_id, is_pay, is_refund, pay_time) values "
            "(51, 501, 101, '百威', 4, 10, 40, 31, 1, 0, '2026-10-10 12:00:00'), "
            "(0, 502, 102, '红牛', 2, 6172.835, 12345.67, 32, 1, 0, '2026-10-10 13:00:00')",
            // October: table 3 lit for 30 minutes to clean it.
            "insert into temporaryLight (pool_id, type, start, \"end\", second, admin, remark) values "
            "(3, 1, '2026-10-12 20:00:00', '2026-10-12 20:30:00', 1800, '王五', '打扫')",
            // Today: 张三 (with a payment password) pays 120.50 with his card.
            "insert into user (id, name, tel, status, add_time, pay_pwd) values (1, '张三', '13900000001', 1, "
            "'2026-12-01 10:00:00', '" + kPayPassword + "')",
            "insert into userMember (id, user_id, card_id, level_id, type, status, name, balance) values "
            "(11, 1, 0, 0, 1, 1, '储值卡', 179.5)",
            "insert into memberCardUseRecord (member_id, billing_id, value, status, type, date, balance, is_our, "
            "gone_stadium) values (11, 0, 120.5, 1, 1, '2026-12-14 12:00:00', 179.5, 1, 0)",
        });
    };
    // m_file must be set before this call, because the path reaches the program through its
    // environment at start.
    QVERIFY2(m_venue.startPinned(kPinned, seed, {}, { { "TAV_PROMPT_FILE", m_file } }),
        qPrintable(m_venue.errorText()));
}

// Runs after the last test even when one has failed, since a failed check leaves only its own
// function.
void ExportsPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void ExportsPageTest::salesExports()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("reportFrom")));
    // The click itself answers false, and only a later poll that finds the tab active answers
    // true. A tab not yet drawn also answers false, so the step can be repeated without harm.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(() => { const t = [...document.querySelectorAll('.report-tabs .ivu-tabs-tab')]"
        ".find(e => e.textContent.trim() === '销售报表'); if (!t) return false;"
        " if (t.classList.contains('ivu-tabs-tab-active')) return true; t.click(); return false })()")));
    QVERIFY(m_page.waitUntil(click(".sales-period-0")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.sales-start input')")));
    // The dates are typed once, not polled, which is why the start field is waited for first.
    QVERIFY(m_page.evaluate(typeInto(".sales-start input", QStringLiteral("2026-10-01"))).toBool());
    QVERIFY(m_page.evaluate(typeInto(".sales-end input", QStringLiteral("2026-10-31"))).toBool());
    QVERIFY(m_page.waitUntil(click(".sales-find")));
    // A business day runs from 10:00 to 09:59:59 the next morning, so an end date of 31 October
    // reaches into 1 November. Waiting for this text makes sure the new period is in force before
    // anything is exported.
    QVERIFY(m_page.waitUntil(textIs(".sales-span", "2026-10-01 10:00:00 ~ 2026-11-01 09:59:59")));

    // The goods: every line of the month in the workbook, the bar full, the file named.
    QVERIFY(m_page.waitUntil(click(".sales-tab-goods")));
    QVERIFY(m_page.waitUntil(rowShows(".goods-row", { "红牛", "现金" })));
    QVERIFY(m_page.waitUntil(click(".export-goods .export-start")));
    QVERIFY(m_page.waitUntil(textIs(".export-goods .export-outcome", "导出成功:" + m_file), 20000));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!!document.querySelector('.export-goods .export-saved .export-bar')")));
    XlsxReader book;
    QVERIFY(book.open(m_file));
    QCOMPARE(book.sheetNames().first(), QString("销售流水"));
    const auto sales = book.rows(0);
    // A heading and the two October goods lines. The 13:00 counter sale is expected before the
    // 12:00 table sale.
    QCOMPARE(sales.size(), 3);
    // Two at 6172.835 make 12345.67; the unit price is expected with two decimals, as 6172.84.
    QCOMPARE(Workbook::texts(sales.at(1)).mid(0, 8),
        QStringList({ "502", "C502", "", "红牛", "仓库", "2", "6172.84", "12345.67" }));
    QCOMPARE(Workbook::texts(sales.at(2)).value(3), QString("百威"));
    QVERIFY(m_venue.shoot(QStringLiteral("export-progress.png")));

    // The table fees, the same file chosen again: replaced whole.
    QVERIFY(m_page.waitUntil(click(".sales-tab-fees")));
    QVERIFY(m_page.waitUntil(click(".export-fees .export-start")));
    // Every export reports the same path, so the text alone cannot tell them apart. The
    // .export-fees part of the selector keeps the goods outcome from passing for this one.
    QVERIFY(m_page.waitUntil(textIs(".export-fees .export-outcome", "导出成功:" + m_file), 20000));
    QVERIFY(book.open(m_file));
    // The whole list is compared, so a goods sheet left from the first export would fail here.
    QCOMPARE(book.sheetNames(), QStringList({ "桌台费用流水记录" }));
    // The fee is the seeded site_use_fee of 80, not the original_price of 60, and the time is
    // 10:00 to 12:00. value(1) gives an empty row when there is none, so the comparison fails
    // instead of reading out of range.
    QCOMPARE(Workbook::texts(book.rows(0).value(1)),
        QStringList({ "1", "中式", "3", "0 天 2 小时 0 分钟 0 秒", "80.00", "2.00" }));

    // The folder is gone: the failure and its reason reach the page, no file appears.
    QVERIFY(QDir(m_out.filePath(QStringLiteral("报表"))).removeRecursively());
    QVERIFY(m_page.waitUntil(click(".sales-tab-areas")));
    QVERIFY(m_page.waitUntil(click(".export-areas .export-start")));
    // Only the start is compared, because the reason follows the path. The .export-failed class
    // keeps a success message from matching.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("(document.querySelector('.export-areas .export-failed .export-outcome') || {})"
                       ".textContent?.startsWith(%1)")
            .arg(quoted("导出失败:" + m_file)),
        20000));
    QVERIFY(!QFile::exists(m_file));
}

void ExportsPageTest::memberExports()
{
    // Makes the folder again after salesExports removed it; mkpath also succeeds when it is
    // already there, so this test can run alone.
    QVERIFY(QDir(m_out.path()).mkpath(QStringLiteral("报表")));
    QVERIFY(m_venue.openScreen(QStringLiteral("vip")));
    QVERIFY(m_page.waitUntil(showTab(QStringLiteral("会员报表"), QStringLiteral(".vip-tabs"))));
    QVERIFY(m_page.waitUntil(textIs(".members-span", "2026-12-14 10:00:00 ~ 2026-12-15 09:59:59")));
    QVERIFY(m_page.waitUntil(rowShows(".rank-row", { "张三" })));
    QVERIFY(m_page.waitUntil(click(".export-members .export-start")));
    QVERIFY(m_page.waitUntil(textIs(".export-members .export-outcome", "导出成功:" + m_file), 20000));
    QVERIFY(m_venue.shoot(QStringLiteral("export-members.png")));

    XlsxReader book;
    QVERIFY(book.open(m_file));
    QCOMPARE(book.sheetNames(),
        QStringList({ "会员卡消费时长", "会员卡消费金额", "发卡记录", "充值记录", "会员卡退费" }));
    // Sheet 1 is 会员卡消费金额. The seeded balance 179.5 and payment 120.5 are expected with two
    // decimals.
    QCOMPARE(Workbook::texts(book.rows(1).value(1)),
        QStringList({ "1", "张三", "13900000001", "179.50", "0小时0分", "120.50", "2026-12-01 10:00:00" }));
    // Goes through every sheet, headings included, since the password could turn up in a column no
    // other check reads.
    for (int sheet = 0; sheet < book.sheetNames().size(); ++sheet)
        for (const auto &row : book.rows(sheet))
            QVERIFY(!Workbook::texts(row).join('|').contains(kPayPassword));
}

// The bill statements' tabs export their own statement of the period picked: October's lights.
void ExportsPageTest::billExports()
{
    // No folder is made here: the test relies on the one from initTestCase or, after salesExports,
    // from memberExports.
    QVERIFY(m_venue.openScreen(QStringLiteral("reportFrom")));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(() => { const t = [...document.querySelectorAll('.report-tabs .ivu-tabs-tab')]"
        ".find(e => e.textContent.trim() === '账单报表'); if (!t) return false;"
        " if (t.classList.contains('ivu-tabs-tab-active')) return true; t.click(); return false })()")));
    QVERIFY(m_page.waitUntil(click(".bills-period-0")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.bills-start input')")));
    QVERIFY(m_page.evaluate(typeInto(".bills-start input", QStringLiteral("2026-10-01"))).toBool());
    QVERIFY(m_page.evaluate(typeInto(".bills-end input", QStringLiteral("2026-10-31"))).toBool());
    QVERIFY(m_page.waitUntil(click(".bills-find")));
    QVERIFY(m_page.waitUntil(textIs(".bills-span", "2026-10-01 10:00:00 ~ 2026-11-01 09:59:59")));
    QVERIFY(m_page.waitUntil(click(".bills-tab-lights")));
    QVERIFY(m_page.waitUntil(rowShows(".light-row", { "王五", "打扫" })));
    QVERIFY(m_page.waitUntil(click(".export-lights .export-start")));
    QVERIFY(m_page.waitUntil(textIs(".export-lights .export-outcome", "导出成功:" + m_file), 20000));

    XlsxReader book;
    QVERIFY(book.open(m_file));
    QCOMPARE(book.sheetNames().first(), QString("临时开灯记录"));
    const auto lights = book.rows(0);
    // A heading and the single light of 12 October.
    QCOMPARE(lights.size(), 2);
    const QStringList row = Workbook::texts(lights.at(1));
    QCOMPARE(row.value(0), QString("3"));
    QCOMPARE(row.value(2), QString("王五"));
    QCOMPARE(row.value(3), QString("2026-10-12 20:00:00"));
    QCOMPARE(row.last(), QString("打扫"));
}

void ExportsPageTest::businessReport()
{
    QVERIFY(QDir(m_out.path()).mkpath(QStringLiteral("报表")));
    QVERIFY(m_venue.openScreen(QStringLiteral("reportFrom")));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(() => { const t = [...document.querySelectorAll('.report-tabs .ivu-tabs-tab')]"
        ".find(e => e.textContent.trim() === '营业报表'); if (!t) return false;"
        " if (t.classList.contains('ivu-tabs-tab-active')) return true; t.click(); return false })()")));
    // No dates are picked here; the report is expected to open on today's span.
    QVERIFY(m_page.waitUntil(textIs(".report-span", "2026-12-14 10:00:00 ~ 2026-12-15 09:59:59")));
    QVERIFY(m_page.waitUntil(click(".export-business .export-start")));
    QVERIFY(m_page.waitUntil(textIs(".export-business .export-outcome", "导出成功:" + m_file), 20000));
    QVERIFY(m_venue.shoot(QStringLiteral("export-business.png")));

    XlsxReader book;
    QVERIFY(book.open(m_file));
    QCOMPARE(book.sheetNames().size(), 1);
    const auto grid = book.rows(0);
    // This check must come before the at() calls below, which read up to index 13 and need the row
    // to exist.
    QCOMPARE(grid.size(), 14);
    QCOMPARE(Workbook::texts(grid.at(0)).mid(0, 3), QStringList({ "微信支付", "支付宝支付", "现金支付" }));
    QCOMPARE(Workbook::texts(grid.at(6)).first(), QString("线下收入"));
    QCOMPARE(Workbook::texts(grid.at(12)), QStringList({ "查询开始时间", "查询结束时间" }));
    QCOMPARE(Workbook::texts(grid.at(13)), QStringList({ "2026-12-14 10:00:00", "2026-12-15 09:59:59" }));
    QCOMPARE(Workbook::kinds(grid.at(13)), QString("TT"));

    // The finance workbook of the period shown, with the sheets ticked: the member records left out.
    QVERIFY(m_page.waitUntil(click(".finance-sheet-4")));
    // The click takes the tick away, so it counts on sheet 4 being ticked when the page opens.
    QVERIFY(m_page.waitUntil(click(".export-finance .export-start")));
    QVERIFY(m_page.waitUntil(textIs(".export-finance .export-outcome", "导出成功:" + m_file), 20000));
    QVERIFY(book.open(m_file));
    QCOMPARE(book.sheetNames(), QStringList({ "结账记录", "商品销售明细" }));
}

QTEST_MAIN(ExportsPageTest)
#include "ExportsPageTest.moc"
