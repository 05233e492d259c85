#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/RelayBoard.h"
#include "support/TestAppDir.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000048");
const QString kSecret = QStringLiteral("Minute-0wner-pass");
// The program's clock runs on from here (local time, Asia/Shanghai): the next minute is seconds away.
const QString kStarted = QStringLiteral("2024-05-22 15:10:50");

QString pay(const QString &selector)
{
    return QStringLiteral(".table-panel .checkout-pay ") + selector;
}

QString text(const QString &selector)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.trim()").arg(quoted(selector));
}

} // namespace

// A running table's payment panel on a clock that runs: the bill shown, the cash typed, then the
// minute rolls before 结账. The panel follows the bill (an untouched line too), and the click
// charges what the panel shows, never refused for the minute it did not show. Screenshot
// "checkout-minute.png" goes to $TAV_SCREENSHOT_DIR when it is set.
class CheckoutMinutePageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void clickChargesWhatIsShown();
    void clickAfterAnUnseenMinute();

private:
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(QLatin1Char(',')); }

    RelayBoard m_board;
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Tables 1 and 2 (relays 1 and 2) in play since 14:00 at 60 an hour, priced by the minute.
void CheckoutMinutePageTest::initTestCase()
{
    QVERIFY(m_board.start());
    m_board.setEchoesFrames(true);
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
            "member_card_discount, serve) values (1, '标准计费', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values "
            "(1, 1, 0, 0, 60, 0)",
            "insert into chargeSetting_copy1 (setting_id, id, name, mode_id, starting_time, exceed_type, "
            "member_card_deduct, member_card_discount, serve) values (11, 1, '标准计费', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule_copy1 (setting_ids, id, set_id, setting_id, start_time, end_time, price, "
            "section_time) values (1, 1, 1, 11, 0, 0, 60, 0)",
            "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
            "(1, '中式八球', 1, '1', 1, 1)",
            "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount, "
            "comChannel, comNumber) values (1, 1, 1, 1, 1, 1, 1, 1, 1), (2, 2, 1, 1, 1, 2, 1, 1, 2)",
            "insert into orders (id, type, status, source) values (400, 1, 6, 0), (401, 1, 6, 0)",
            "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, "
            "timer, stop_billing_second, site_use_fee, original_price, origin_billing_price, serve_price, "
            "buy_fee, comm, origin_buy_fee, price, user_id, member_id, member_type, is_pay, start_admin_id, "
            "discount) values (40, 0, 1, 1, 400, 1, 11, '2024-05-22 14:00:00', '2024-05-22 14:00:00', 0, 60, "
            "60, 60, 0, 0, 0, 0, 60, 0, 0, 0, 0, '收银', 1), (41, 0, 2, 2, 401, 1, 11, '2024-05-22 14:00:00', "
            "'2024-05-22 14:00:00', 0, 60, 60, 60, 0, 0, 0, 0, 60, 0, 0, 0, 0, '收银', 1)",
        });
    };
    QVERIFY2(m_venue.startRunning(kStarted, seed,
                 [this](TestAppDir &dir) {
                     dir.setConfig("TIMER", "billingTimer", 36000);
                     m_board.configure(dir);
                 }),
        qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openTradeBoard(2));
}

void CheckoutMinutePageTest::cleanupTestCase()
{
    m_venue.stop();
}

// The bill shown with 100 in cash typed for it; the minute rolls while the panel is open: the bill,
// the change and the figures beside it follow, and 结账 books exactly what the panel last showed.
void CheckoutMinutePageTest::clickChargesWhatIsShown()
{
    QVERIFY(m_page.waitUntil(tableCard(1) + QStringLiteral(".click() === undefined")));
    QVERIFY(m_page.waitUntil(text(pay(".pay-still")) + QStringLiteral("?.startsWith('¥')")));
    // An untouched line follows the bill.
    QVERIFY(m_page.waitUntil(text(pay(".pay-total")) + QStringLiteral(" === ") + text(pay(".pay-still"))));
    QVERIFY(Keyboard::typeKeys(m_page, pay(".pay-line .pay-money input"), QStringLiteral("100")));
    QVERIFY(m_page.waitUntil(text(pay(".pay-total")) + QStringLiteral(" === '¥100.00'")));
    const QString shown = m_page.evaluate(text(pay(".pay-still"))).toString();

    // The minute rolls with the panel open (within a minute and the panel's few seconds): what is
    // due grows, the typed cash stays and the change shrinks by as much.
    QVERIFY(m_page.waitUntil(text(pay(".pay-still")) + QStringLiteral(" !== ") + quoted(shown), 75000));
    const QString due = m_page.evaluate(text(pay(".pay-still"))).toString().mid(1);
    QVERIFY2(due.toDouble() > shown.mid(1).toDouble(), qPrintable(shown + " -> " + due));
    QCOMPARE(m_page.evaluate(text(".table-panel .checkout-figures .figures-still-pay")).toString(),
        QStringLiteral("¥") + due);
    const QString change = QString::number(100 - due.toDouble(), 'f', 2);
    QVERIFY(m_page.waitUntil(text(pay(".pay-difference.change")) + QStringLiteral(".includes(")
        + quoted(QStringLiteral("¥") + change) + QStringLiteral(")")));
    m_page.evaluate(QStringLiteral("document.querySelector('.table-panel .checkout-pay').scrollIntoView()"));
    QVERIFY(m_venue.shoot(QStringLiteral("checkout-minute.png")));

    // Every message the page shows, kept: a refusal for the minute must not be among them.
    m_page.evaluate(QStringLiteral("window.shownMessages = []; new MutationObserver(() =>"
                                   " document.querySelectorAll('.ivu-message-notice-content-text').forEach((n) =>"
                                   " window.shownMessages.push(n.textContent.trim()))).observe(document.body,"
                                   " { childList: true, subtree: true })"));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector(%1).disabled").arg(quoted(pay(".pay-settle")))));
    // The figures the click goes by: those on the screen at the moment it is made.
    const QString clicked = m_page.evaluate(text(pay(".pay-still"))).toString().mid(1);
    QVERIFY(m_page.evaluate(click(pay(".pay-settle"))).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
    const QString messages = m_page.evaluate(QStringLiteral("window.shownMessages.join('|')")).toString();
    QVERIFY2(!messages.contains(QStringLiteral("支付金额不足")) && !messages.contains(QStringLiteral("应收已更新")),
        qPrintable(messages));
    QCOMPARE(value("select group_concat(pay_type || ':' || printf('%.2f', money)) from payRecord "
                   "where billing_record_id = 40"),
        QStringLiteral("3:") + clicked);
    QCOMPARE(value("select status || '/' || printf('%.2f', pay_price) from orders where id = 400"),
        QStringLiteral("1/") + clicked);
    QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = 40"), QStringLiteral("1/1"));
}

// The minute rolls between the panel's last figures and 结账 (the panel's own re-asks held off, as
// when the click comes within the seconds after the roll): the click shows the new bill and pays
// nothing; the next click pays the bill now shown.
void CheckoutMinutePageTest::clickAfterAnUnseenMinute()
{
    // The panel opened now starts no timer of its own.
    m_page.evaluate(QStringLiteral("window.keptSetInterval = window.setInterval; window.setInterval = () => 0"));
    m_page.evaluate(closeTablePanel());
    QVERIFY(m_page.waitUntil(tableCard(2) + QStringLiteral(".click() === undefined")));
    QVERIFY(m_page.waitUntil(text(".table-panel .checkout-panel[data-billing-id=\"41\"] .pay-still")
        + QStringLiteral("?.startsWith('¥')")));
    m_page.evaluate(QStringLiteral("window.setInterval = window.keptSetInterval"));
    QVERIFY(Keyboard::typeKeys(m_page, pay(".pay-line .pay-money input"), QStringLiteral("100")));
    QVERIFY(m_page.waitUntil(text(pay(".pay-total")) + QStringLiteral(" === '¥100.00'")));
    const QString shown = m_page.evaluate(text(pay(".pay-still"))).toString();

    QTest::qWait(61000);
    QCOMPARE(m_page.evaluate(text(pay(".pay-still"))).toString(), shown);
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector(%1).disabled").arg(quoted(pay(".pay-settle")))));
    QVERIFY(m_page.evaluate(click(pay(".pay-settle"))).toBool());
    QVERIFY(m_page.waitUntil(text(pay(".pay-still")) + QStringLiteral(" !== ") + quoted(shown)));
    const QString due = m_page.evaluate(text(pay(".pay-still"))).toString();
    QVERIFY2(due.mid(1).toDouble() > shown.mid(1).toDouble(), qPrintable(shown + " -> " + due));
    QVERIFY(m_venue.waitMessage(QStringLiteral("应收已更新为 %1，请核对后再结账").arg(due)));
    QCOMPARE(value("select count(*) || '/' || (select type || '/' || is_pay from billingRecord where id = 41) "
                   "from payRecord where billing_record_id = 41"),
        QStringLiteral("0/0/0"));

    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector(%1).disabled").arg(quoted(pay(".pay-settle")))));
    QVERIFY(m_page.evaluate(click(pay(".pay-settle"))).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
    QCOMPARE(value("select group_concat(pay_type || ':' || printf('%.2f', money)) from payRecord "
                   "where billing_record_id = 41"),
        QStringLiteral("3:") + due.mid(1));
}

QTEST_MAIN(CheckoutMinutePageTest)
#include "CheckoutMinutePageTest.moc"
