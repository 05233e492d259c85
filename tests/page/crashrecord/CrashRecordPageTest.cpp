#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000063");
const QString kSecret = QStringLiteral("Crash-0wner-pass");
const QString kPinned = QStringLiteral("2024-05-22 15:00:00");

// The thread of `pid` that carries `name`; 0 when it has none.
qint64 threadNamed(qint64 pid, const QString &name)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + '/' + tid + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            return tid.toLongLong();
    }
    return 0;
}

} // namespace

// The program vanished once with no word after 0.8 was typed into 整单折扣: a trap on the web
// engine's IO thread, which the crash handler did not take. Typed the same way here, the program
// runs on; a trap sent to that thread then leaves a dump naming the signal, the thread and the
// page's last operation.
class CrashRecordPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void typedDiscountAfterTodaysRate();
    void trapOnTheWebEngineThreadIsRecorded();

private:
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Table 1 in play since 14:00 at 36 an hour, with two colas (10.00) on its bill.
void CrashRecordPageTest::initTestCase()
{
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
            "member_card_discount, serve) values (1, '每小时36', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values (1, 1, 0, "
            "0, 36, 0)",
            "insert into chargeSetting_copy1 (setting_id, id, name, mode_id, starting_time, exceed_type, "
            "member_card_deduct, member_card_discount, serve) values (11, 1, '每小时36', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule_copy1 (setting_ids, id, set_id, setting_id, start_time, end_time, price, "
            "section_time) values (1, 1, 1, 11, 0, 0, 36, 0)",
            "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
            "(1, '中式八球', 1, '1', 1, 1)",
            "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount, "
            "comChannel, comNumber) values (1, 1, 1, 1, 1, 1, 1, 1, 1)",
            "insert into orders (id, type, status, source) values (501, 1, 6, 0)",
            "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, "
            "start, "
            "timer, stop_billing_second, site_use_fee, original_price, origin_billing_price, serve_price, "
            "buy_fee, comm, origin_buy_fee, origin_comm, price, user_id, member_id, member_type, is_pay, "
            "start_admin_id, discount) values (51, 0, 1, 1, 501, 1, 11, '2024-05-22 14:00:00', "
            "'2024-05-22 14:00:00', 0, 36, 36, 36, 0, 0, 10, 0, 0, 46, 0, 0, 0, 0, '收银', 1)",
            // Goods beside the table fee: two colas, which a whole-bill discount leaves whole.
            "insert into userBuyRecord (id, billing_record_id, commodity_id, commodity_name, number, "
            "unit_price, org_unit_price, total_price, is_pay, is_refund, buy_time) values "
            "(90, 51, 1, '可乐', 2, 5, 5, 10, 0, 0, '2024-05-22 14:30:00')",
            "insert into commodity (id, name, price, repertory) values (1, '可乐', 5, 100)",
            "insert into entireDiscount (id, type, time, discount, is_auto, next_day) values "
            "(7, 1, '2024-05-22', 0.9, 0, 0)",
            "insert into commodityInventoryRecord (commodity_id, area_id, number, surplus) "
            "values (1, 0, 100, 100)",
        });
    };
    QVERIFY2(m_venue.startPinned(
                 kPinned, seed, [](TestAppDir &dir) { dir.setConfig("TIMER", "billingTimer", 36000); }),
        qPrintable(m_venue.errorText()));
}

void CrashRecordPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void CrashRecordPageTest::typedDiscountAfterTodaysRate()
{
    QVERIFY(m_venue.openTradeBoard(1));
    QVERIFY(m_page.waitUntil(tableCard(1) + QStringLiteral(".click() === undefined")));
    const QString stillPay = QStringLiteral(
        "document.querySelector('.table-panel .checkout-figures .figures-still-pay').textContent");
    const QString field = QStringLiteral(".table-panel .checkout-figures .figures-entire input");
    QVERIFY(m_page.waitUntil(stillPay + QStringLiteral(" === '¥46.00'")));
    // Today's 9折 from the list, then 0.8 typed over it: the bill gets the typed rate, and the
    // field keeps it (the list letting go of its choice once put the bill back to no discount).
    QVERIFY(m_page.waitUntil(pick(".table-panel .checkout-figures .figures-today", QStringLiteral("9折"))));
    QVERIFY(m_page.waitUntil(stillPay + QStringLiteral(" === '¥42.40'")));
    QVERIFY(Keyboard::typeKeys(m_page, field, QStringLiteral("0.8")));
    QVERIFY(m_page.waitUntil(stillPay + QStringLiteral(" === '¥38.80'")));
    QTest::qWait(1000);
    QCOMPARE(m_page.evaluate(stillPay).toString(), QStringLiteral("¥38.80"));
    QCOMPARE(m_page.evaluate(QStringLiteral("document.querySelector('%1').value").arg(field)).toString(),
        QStringLiteral("0.80"));
    QVERIFY(m_venue.shoot(QStringLiteral("checkout-typed-discount.png")));
    // Cleared by the cashier, today's rate leaves the bill undiscounted.
    QVERIFY(m_page.waitUntil(pick(".table-panel .checkout-figures .figures-today", QStringLiteral("9折"))));
    QVERIFY(m_page.waitUntil(stillPay + QStringLiteral(" === '¥42.40'")));
    // The list shows its clear mark only under the mouse.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(() => { const today = document.querySelector('.table-panel .checkout-figures .figures-today');"
        " today.querySelector('.ivu-select-selection').dispatchEvent(new MouseEvent('mouseenter'));"
        " const clear = today.querySelector('.ivu-icon-ios-close-circle'); if (!clear) return false;"
        " clear.click(); return true })()")));
    QVERIFY(m_page.waitUntil(stillPay + QStringLiteral(" === '¥46.00'")));
}

void CrashRecordPageTest::trapOnTheWebEngineThreadIsRecorded()
{
    QVERIFY(m_venue.openTradeBoard(1));
    QVERIFY(m_page.waitUntil(tableCard(1) + QStringLiteral(".click() === undefined")));
    const QString stillPay = QStringLiteral(
        "document.querySelector('.table-panel .checkout-figures .figures-still-pay').textContent");
    QVERIFY(m_page.waitUntil(stillPay + QStringLiteral(" === '¥46.00'")));
    QVERIFY(Keyboard::typeKeys(m_page, QStringLiteral(".table-panel .checkout-figures .figures-entire input"),
        QStringLiteral("0.8")));
    // 36 × 0.8 for the table, the goods as they are.
    QVERIFY(m_page.waitUntil(stillPay + QStringLiteral(" === '¥38.80'")));

    const qint64 pid = m_venue.programPid();
    QVERIFY(pid > 0);
    QVERIFY(::kill(pid_t(pid), 0) == 0); // typed as the cashier did, the program runs on
    const qint64 io = threadNamed(pid, QStringLiteral("Chrome_IOThread"));
    QVERIFY2(io > 0, "the web engine's IO thread is not there");
    QCOMPARE(::syscall(SYS_tgkill, pid_t(pid), pid_t(io), SIGTRAP), 0L);

    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0, 30000);
    const QDir dir(m_venue.appDir().path());
    QStringList dumps;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(dumps = dir.entryList({ QStringLiteral("*.dmp") }, QDir::Files)).isEmpty(), 10000);
    QFile dump(dir.filePath(dumps.first()));
    QVERIFY(dump.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(dump.readAll()).split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("signal %1").arg(SIGTRAP));
    QCOMPARE(lines.value(1), QStringLiteral("thread Chrome_IOThread"));
    // The operation the page asked for last (the board's refresh may have followed the figures).
    QVERIFY2(QRegularExpression(QStringLiteral("^page operation [A-Za-z]+ \\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                 .match(lines.value(2))
                 .hasMatch(),
        qPrintable(lines.value(2)));
}

QTEST_MAIN(CrashRecordPageTest)
#include "CrashRecordPageTest.moc"
