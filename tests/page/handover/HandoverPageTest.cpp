/*
 * Drives the handover screen of the running program with scripts evaluated in its page, and checks
 * the figures of a shift at the page, in the database and in the printed PDFs. The seeded rows
 * hold one closed shift and two payments not yet handed over, and the sums expected later come
 * from them. The test slots share one program and one print folder and depend on the order they
 * are declared in: the first leaves one printed job behind, the second returns to the handover
 * screen, and the last starts there and expects its receipt as the second job.
 */
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/PrintedPdf.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000070");
const QString kSecret = QStringLiteral("Handover-0wner-pass");
const QString kPrinter = QStringLiteral("交班打印机");

// Gives a script, not a result. A missing element falls back to {}, whose textContent is
// undefined, so the comparison is false instead of throwing and the caller can go on waiting. Both
// values go into one arg() call, so a %1 or %2 inside them is not replaced again.
QString textIs(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.trim() === %2")
        .arg(quoted(selector), quoted(text));
}

// Shows a tab of the handover screen; a tab ignores clicks for a moment after it changed.
QString showHandoverTab(const QString &title)
{
    // Answers true only when the tab is already the active one. The run that clicks answers false,
    // so waitUntil has to evaluate it again, and a click that was ignored is simply repeated.
    return QStringLiteral(
        "(() => { const t = [...document.querySelectorAll('.handover-tabs .ivu-tabs-tab')]"
        ".find((x) => x.textContent.trim() === %1); if (!t) return false;"
        " if (t.classList.contains('ivu-tabs-tab-active')) return true; t.click(); return false })()")
        .arg(quoted(title));
}

} // namespace

// The handover screen in the real program on a pinned clock: past shifts listed, shown and
// reprinted, the operation log filtered, then the open shift's figures, the amount handed in
// typed key by key and the handover, which stamps the shift, prints the receipt and ends the
// login. Screenshot "handover.png" goes to $TAV_SCREENSHOT_DIR.
class HandoverPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pastShiftsAndLog();
    void moneyJournals();
    void handOver();

private:
    // Declared before m_venue, so the folder is removed only after the venue is destroyed.
    QTemporaryDir m_prints;
    PageVenue m_venue { kOwner, kSecret };
    // Bound to the page of m_venue, which therefore has to be declared above it.
    DevToolsPage &m_page = m_venue.page();
};

void HandoverPageTest::initTestCase()
{
    // Shift 1 ended at 14:00 and left 100 in the till. Payments 2 and 3 have job_id 0 and count
    // for the open shift: 120.5 in cash (pay_type 3) and 50 by WeChat (pay_type 1), together the
    // 170.5 of the order. Payment 1 already belongs to shift 1. The update has to follow the
    // insert into payRecord, whose rows it changes.
    const auto seed = [] {
        return LocalSql::runAll({
            "update stadium set printer_name = '" + kPrinter + "', printerSize = 80, printer_font_size = 2",
            "insert into jobLogging (id, current, accept, start_time, end_time, practical_proceeds, "
            "hand_in_money,"
            " be_extant_money, pay_start_id, pay_end_id) values"
            " (1, '老周', '小林', '2026-12-14 09:00:00', '2026-12-14 14:00:00', 99, 99, 100, 1, 1)",
            "insert into payRecord (id, type, pay_type, money, status, is_pay, job_id) values"
            " (1, 1, 3, 99, 1, 1, 1), (2, 1, 3, 120.5, 1, 1, 0), (3, 1, 1, 50, 1, 1, 0)",
            "insert into log (log_level, log_type, description, operator, time) values"
            " ('重要', '营业', '交班', '老周', '2026-12-14 14:00:00'), ('一般', '营业', '开台', '小林', "
            "'2026-12-14 15:00:00')",
            "insert into loglevel (log_level) values ('重要'), ('一般')",
            // The two payments of the shift settle one table bill.
            "update payRecord set date = '2026-12-14 15:00:00', billing_record_id = 1 where id in (2, 3)",
            "insert into billingRecord (id, order_id, type, is_pay, original_price, site_use_fee) values (1, "
            "1, 1, 1, 170.5, 170.5)",
            "insert into orders (id, trade_no, type, status, order_price, pay_price, order_time, pay_time) "
            "values"
            " (1, 'T20261214001', 1, 1, 170.5, 170.5, '2026-12-14 14:10:00', '2026-12-14 15:00:00')",
        });
    };
    QVERIFY(m_prints.isValid());
    QVERIFY2(m_venue.startPinned(QStringLiteral("2026-12-14 18:00:00"), seed, {},
                 { { QStringLiteral("TAV_FILE_PRINTER"), kPrinter + QLatin1Char('=') + m_prints.path() } }),
        qPrintable(m_venue.errorText()));
}

void HandoverPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void HandoverPageTest::pastShiftsAndLog()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("handover")));
    QVERIFY(m_page.waitUntil(showHandoverTab(QStringLiteral("交班记录"))));
    QVERIFY(m_page.waitUntil(rowShows(".past-row", { "老周", "小林", "2026-12-14 14:00:00" })));
    QVERIFY(m_page.waitUntil(click(".past-show")));
    QVERIFY(m_page.waitUntil(textIs(".past-dialog .past-turnoverProceeds .figure-value", "99.00")));
    // click() returns undefined, so the script ends in true to give toBool() something to confirm.
    QVERIFY(
        m_page
            .evaluate(QStringLiteral("document.querySelector('.past-dialog .ivu-modal-close').click(); true"))
            .toBool());
    QVERIFY(m_page.waitUntil(click(".past-print")));
    QVERIFY(m_page.waitUntil(messageShows(QStringLiteral("正在打印"))));
    // The message can come before the file does, so the job count is polled for up to 20 seconds.
    // handOver counts on this being the only job so far.
    QTRY_COMPARE_WITH_TIMEOUT(PrintedPdf::jobs(m_prints.path()).size(), 1, 20000);
    QVERIFY(PrintedPdf::lines(PrintedPdf::jobs(m_prints.path()).at(0))
                .contains(QStringLiteral("结束时间：2026-12-14 14:00:00")));

    QVERIFY(m_page.waitUntil(showHandoverTab(QStringLiteral("操作日志"))));
    QVERIFY(m_page.waitUntil(rowShows(".log-row", { "开台", "小林" })));
    QVERIFY(m_page.evaluate(typeInto(".log-description input", QStringLiteral("交班"))).toBool());
    QVERIFY(m_page.waitUntil(click(".log-find")));
    // The row for 交班 was seeded and could be listed before the search too; the count of one is
    // what shows that the filter worked.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.log-row').length === 1")));
    QVERIFY(m_page.waitUntil(rowShows(".log-row", { "交班", "老周" })));
}

// The report screen's order journal and running tab of today agree on the day's money.
void HandoverPageTest::moneyJournals()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("reportFrom")));
    const auto reportTab = [](const QString &title) {
        return QStringLiteral(
            "(() => { const t = [...document.querySelectorAll('.report-tabs .ivu-tabs-tab')]"
            ".find((x) => x.textContent.trim() === %1); if (!t) return false;"
            " if (t.classList.contains('ivu-tabs-tab-active')) return true; t.click(); return false })()")
            .arg(quoted(title));
    };
    QVERIFY(m_page.waitUntil(reportTab(QStringLiteral("订单流水"))));
    QVERIFY(m_page.waitUntil(
        rowShows(".journal-orders .journal-row", { "T20261214001", "台内", "120.50", "50.00", "微信" })));
    QVERIFY(m_page.waitUntil(textIs(".journal-orders .journal-orderPrice b", "170.50")));
    QVERIFY(m_page.waitUntil(textIs(".journal-orders .journal-price b", "170.50")));
    QVERIFY(m_venue.shoot(QStringLiteral("report-journal.png")));

    QVERIFY(m_page.waitUntil(reportTab(QStringLiteral("收支流水"))));
    // Payments 2 and 3 make the two entries. Payment 1 got neither the date nor the
    // billing_record_id of the seeding update and is not expected here.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.journal-entries .journal-row').length === 2")));
    // The time expected is the order's order_time, 14:10, while the payment itself is dated 15:00.
    QVERIFY(m_page.waitUntil(
        rowShows(".journal-entries .journal-row", { "台内", "现金", "120.50", "2026-12-14 14:10:00" })));
    QVERIFY(m_page.waitUntil(textIs(".journal-entries .journal-price b", "170.50")));
    QVERIFY(m_page.waitUntil(textIs(".journal-entries .journal-orderPrice b", "170.50")));
    // handOver opens no screen of its own but uses the handover tabs, so this screen has to be
    // left open for it.
    QVERIFY(m_venue.openScreen(QStringLiteral("handover")));
}

void HandoverPageTest::handOver()
{
    // The frame's dialog shows the same open shift from any screen.
    QVERIFY(m_page.waitUntil(click(".frame-header .account")));
    QVERIFY(m_page.waitUntil(click(".menu-handover")));
    QVERIFY(m_page.waitUntil(textIs(".handover-dialog .till-cash", "220.50")));
    // 上缴金额 starts at the cash in the till.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.handover-dialog .hand-in input').value === '220.50'")));
    QVERIFY(m_page.waitUntil(textIs(".handover-dialog .left-in-till", "0.00")));
    // Turnover counts both payments, 120.50 + 50.00, whatever the channel; the till counts the
    // cash one alone, on top of what shift 1 left.
    QVERIFY(m_page.waitUntil(textIs(".handover-dialog .shift-turnoverProceeds .figure-value", "170.50")));
    QVERIFY(m_page
                .evaluate(QStringLiteral(
                    "document.querySelector('.handover-dialog .ivu-modal-close').click(); true"))
                .toBool());
    // The checks below use the same class names without the dialog in front, and querySelector
    // takes the first match, so the dialog's copies have to be gone first.
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('.handover-dialog .till-cash')")));

    QVERIFY(m_page.waitUntil(showHandoverTab(QStringLiteral("交班"))));
    QVERIFY(m_page.waitUntil(textIs(".shift-turnoverProceeds .figure-value", "170.50")));
    // The open shift begins where the last one ended, at the end_time of jobLogging row 1.
    QVERIFY(m_page.waitUntil(textIs(".shift-start", "2026-12-14 14:00:00")));
    QVERIFY(m_page.waitUntil(textIs(".till-cash", "220.50"))); // 120.50 taken and 100 left before
    QVERIFY(m_page.waitUntil(rowShows(".shift-channel-row", { "现金", "120.50", "1" })));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.hand-in input').value === '220.50'")));

    QVERIFY(m_page
                .evaluate(QStringLiteral(
                    "document.querySelector('.hand-in input').scrollIntoView({ block: 'center' }); true"))
                .toBool());
    QTest::qWait(300);
    QVERIFY(Keyboard::typeKeys(m_page, QStringLiteral(".hand-in input"), QStringLiteral("200.5")));
    // 220.50 in the till less the 200.5 typed.
    QVERIFY(m_page.waitUntil(textIs(".left-in-till", "20.00")));
    QVERIFY(m_page.evaluate(typeInto(".accept input", QStringLiteral("小王"))).toBool());
    QVERIFY(m_page.evaluate(typeInto(".remark input", QStringLiteral("零钱已点清"))).toBool());
    QVERIFY(m_venue.shoot(QStringLiteral("handover.png")));

    QVERIFY(m_page.waitUntil(click(".handover-ok")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/login'"), 20000));
    // Row 2 is the one the handover adds, as only id 1 was seeded. It holds 200.5 handed in, 20
    // left and 170.5 turnover. The cashier's name is taken from the newest login record, so the
    // expected text does not fix it.
    QCOMPARE(storedRows(m_venue.db(),
                 "select `current`, accept, hand_in_money, be_extant_money, practical_proceeds, remark from "
                 "jobLogging"
                 " where id = 2"),
        QStringList {
            QStringLiteral("%1|小王|200.5|20|170.5|零钱已点清")
                .arg(storedRows(m_venue.db(), "select name from adminLoginLog order by id desc limit 1")
                         .value(0)) });
    // Both open payments went from job_id 0 to the new shift 2; payment 1 keeps shift 1.
    QCOMPARE(storedRows(m_venue.db(), "select group_concat(job_id) from payRecord order by id"),
        QStringList { QStringLiteral("1,2,2") });
    // Checked before the login further down, while the newest record is still the login that the
    // handover ended.
    QCOMPARE(storedRows(m_venue.db(), "select status from adminLoginLog order by id desc limit 1"),
        QStringList { "0" });
    // Job 0 is the reprint from pastShiftsAndLog, so the receipt is the second one, at index 1.
    QTRY_COMPARE_WITH_TIMEOUT(PrintedPdf::jobs(m_prints.path()).size(), 2, 20000);
    const QStringList receipt = PrintedPdf::lines(PrintedPdf::jobs(m_prints.path()).at(1));
    QVERIFY(receipt.contains(QStringLiteral("预留金额：20.00")));
    QVERIFY(receipt.contains(QStringLiteral("备注：零钱已点清")));

    // The next shift, nothing taken yet: 上缴金额 starts at what the last one left in the till.
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.login-page .login-submit')")));
    QVERIFY(m_page.evaluate(typeInto(".login-password input", kSecret)).toBool());
    QVERIFY(m_page.evaluate(click(".login-submit")).toBool());
    QVERIFY(
        m_page.waitUntil(QStringLiteral("['#/home', '#/generalization'].includes(location.hash)"), 60000));
    QVERIFY(m_page.waitUntil(click(".frame-header .account")));
    QVERIFY(m_page.waitUntil(click(".menu-handover")));
    // The till holds just the rest of the last shift, 220.50 - 200.50.
    QVERIFY(m_page.waitUntil(textIs(".handover-dialog .till-cash", "20.00")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.handover-dialog .hand-in input').value === '20.00'")));
    QVERIFY(m_page.waitUntil(textIs(".handover-dialog .left-in-till", "0.00")));
}

// The Q_OBJECT class is defined in this source file, so its moc output is included below instead
// of being built from a header.
QTEST_MAIN(HandoverPageTest)
#include "HandoverPageTest.moc"
