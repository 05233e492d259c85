#include "app/state/globals.h"
#include "db/Database.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"

#include <QDir>
#include <QSqlDatabase>
#include <QtTest>

#include <memory>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000021");
const QString kSecret = QStringLiteral("Trade-0wner-pass");
// The program and this test run on one clock pinned here: the seeded times are fixed.
const QString kPinned = QStringLiteral("2026-12-14 15:00:00");

QString cardNumbers()
{
    return QStringLiteral(
        "[...document.querySelectorAll('.trade-board .card-number')].map((e) => e.textContent).join()");
}

} // namespace

// The trade screen in the real program over a seeded venue: the cards show each table's state,
// played time and amount with the pending counters; the status filter and the arrangement re-read
// the board; a table's panel shows its session with purchases and assistants, and the set-meal
// panel what a set meal holds. Screenshots go to $TAV_SCREENSHOT_DIR when it is set.
class TradeBoardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cardsShowTheirState();
    void filterAndArrangement();
    void tablePanel();

private:
    bool seed();

    PageVenue m_venue {kOwner, kSecret};
    DevToolsPage &m_page = m_venue.page();
    QString m_start; // when table 3's session started
};

// The venue's tables and sessions: table 1 idle, 2 disabled, 3 in play with
// purchases and an assistant, 4 paused with a set meal. Table 4's type sorts first by weight, so
// the arrangement by number moves it. The times lie before the start of the run; a session in
// play counts its played time from its start to now on the program's clock, not to its last cost
// pass (`timer`), which the board does not redo.
bool TradeBoardTest::seed()
{
    const QDateTime base = SystemClock::now();
    const auto at = [&](int minutesAgo) {
        return base.addSecs(-60 * minutesAgo).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    };
    m_start = at(120);
    QStringList seed {
        "insert into chargeSetting (id, name, mode_id, member_card_deduct) values (1, '标准计费', 1, 1)",
        "insert into chargeRule (set_id, start_time, end_time, price, section_time) values (1, 0, 0, 30, 1)",
        "insert into chargeSetting_copy1 (setting_id, id, name, mode_id, member_card_deduct) values "
        "(11, 1, '标准计费', 1, 1)",
        "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
        "(1, '中式八球', 1, '1', 1, 2), (2, '斯诺克', 1, '1', 2, 1)",
        "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, comChannel, "
        "comNumber) values (1, 1, 1, 1, 0, 2, 1, 1), (2, 2, 1, 0, 0, 2, 1, 2), (3, 3, 1, 1, 1, 2, 1, 3), "
        "(4, 4, 2, 1, 1, 1, 1, 4)",
        // Marked as no longer charged, so that the program's cost pass leaves the amounts as seeded.
        "insert into billingRecord (id, type, number, poolNumber, setting_id, start, timer, "
        "stop_billing_second, site_use_fee, comm, serve_price, buy_fee, original_price, message, is_pay, "
        "start_admin_id, set_meal_in_out, is_charging) values "
        "(40, 0, 3, 3, 11, '%1', '%2', 0, 45.6, 0, 0, 15, 45.6, '老客', 0, '收银', 0, 1), "
        "(50, 4, 4, 4, 11, '%3', '%4', 300, 20, 0, 0, 0, 20, '', 0, '收银', 1, 1)",
        "insert into assistantUser (id, name, tel, type, head_pic) values (1, '小美', '131', 0, 'a.png')",
        "insert into assistantRecord (id, billing_record_id, assistant_user_id, assistant_user_name, type, "
        "status, number, set_meal_in_out, start_time, end_time, timer, add_time, assistant_money, "
        "assistant_origin_money) values (1, 40, 1, '小美', 0, 1, 0, 0, '%5', '', '%2', '%5', 12.5, 15), "
        "(2, 50, 1, '小美', 0, 1, 0, 1, '%3', '', '', '%3', 0, 0)",
        "insert into commodity (id, name, units, head_pic) values (1, '可乐', 1, ''), (2, '红牛', 1, '')",
        "insert into userBuyRecord (id, billing_record_id, commodity_id, commodity_name, number, unit_price, "
        "total_price, is_pay, buy_time, specification, attribute, is_refund, set_meal_in_out) values "
        "(70, 40, 1, '可乐', 2, 5, 10, 0, '%6', '', '', 0, 0), "
        "(71, 40, 2, '红牛', 1, 5, 5, 0, '%7', '', '', 0, 0), "
        "(72, 50, 1, '可乐', 1, 0, 0, 0, '%8', '', '', 0, 1)",
        "insert into setMeal (id, name, price, allow_mumber_card_pay) values (1, '畅打套餐', 99, 0)",
        // Two parked table bills, one unpaid commodity order.
        "insert into billingRecord (id, type, number, poolNumber, is_pay) values (60, 5, 1, 1, 0), "
        "(61, 5, 2, 2, 0)",
        "insert into orders (type, status, source) values (2, 0, 0)",
    };
    const QStringList times { m_start, at(30), at(40), at(20), at(110), at(90), at(80), at(35) };
    for (QString &sql : seed)
        for (int i = 0; i < times.size(); ++i)
            sql.replace(QStringLiteral("'%") + QString::number(i + 1) + QLatin1Char('\''),
                QLatin1Char('\'') + times.at(i) + QLatin1Char('\''));
    bool seeded = true;
    for (const QString &sql : seed)
        if (!LocalSql::run(sql)) {
            qWarning() << "seed:" << sql;
            seeded = false;
        }
    return seeded;
}

void TradeBoardTest::initTestCase()
{
    QVERIFY2(m_venue.startPinned(kPinned, [this] { return seed(); }), qPrintable(m_venue.errorText()));
    QVERIFY(m_page.waitUntil(click(".sidebar-item[data-url='trade']")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/trade'")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.trade-board .table-card').length === 4")));
}

void TradeBoardTest::cleanupTestCase()
{
    m_venue.stop();
}

// States, played time, amounts and marks of the cards; the counters of pending orders.
void TradeBoardTest::cardsShowTheirState()
{
    // By type weight first: the snooker table leads.
    QCOMPARE(m_page.evaluate(cardNumbers()).toString(), QStringLiteral("4号台,1号台,2号台,3号台"));
    const auto state = [&](int number) {
        return m_page
            .evaluate(tableCard(number) + QStringLiteral(".querySelector('.card-state').textContent.trim()"))
            .toString();
    };
    QCOMPARE(state(1), QStringLiteral("空闲"));
    QCOMPARE(state(2), QStringLiteral("禁用"));
    QCOMPARE(state(3), QStringLiteral("计费中"));
    QCOMPARE(state(4), QStringLiteral("已暂停"));
    // 45.60 table fee + 15 commodities + 12.50 assistant as the last cost pass left them; played for
    // the two hours since its start (the last cost pass was half an hour ago), and a minute more
    // while the test got here.
    QCOMPARE(
        m_page.evaluate(tableCard(3) + QStringLiteral(".querySelector('.card-price').textContent")).toString(),
        QStringLiteral("¥73.10"));
    QVERIFY(m_page
                .evaluate(tableCard(3)
                    + QStringLiteral(".querySelector('.card-played').textContent.match(/^2小时[01]分/) !== null"))
                .toBool());
    QVERIFY(m_page
                .evaluate(tableCard(3) + QStringLiteral(".textContent.includes('商品') && ") + tableCard(3)
                    + QStringLiteral(".textContent.includes('助教')"))
                .toBool());
    // The paused session: 20 minutes less the 5 paused before, a pause that goes on counting.
    QCOMPARE(
        m_page.evaluate(tableCard(4) + QStringLiteral(".querySelector('.card-played').textContent")).toString(),
        QStringLiteral("15分0秒"));
    QCOMPARE(
        m_page.evaluate(tableCard(4) + QStringLiteral(".querySelector('.card-price').textContent")).toString(),
        QStringLiteral("¥20.00"));
    QVERIFY(m_page.evaluate(tableCard(4) + QStringLiteral(".textContent.includes('套餐')")).toBool());
    QVERIFY(!m_page.evaluate(tableCard(1) + QStringLiteral(".querySelector('.card-price')")).toBool());
    QCOMPARE(
        m_page.evaluate(QStringLiteral("document.querySelector('.pending-pool b').textContent")).toString(),
        QStringLiteral("2"));
    QCOMPARE(
        m_page.evaluate(QStringLiteral("document.querySelector('.pending-comm b').textContent")).toString(),
        QStringLiteral("1"));
    QCOMPARE(m_page.evaluate(QStringLiteral("document.querySelector('.pending-assistant b').textContent"))
                 .toString(),
        QStringLiteral("0"));

    const QString dir = qEnvironmentVariable("TAV_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        QTest::qWait(2000); // let the fonts settle
        QVERIFY(m_page.screenshot(dir + QStringLiteral("/trade.png")));
    }
}

// Each status filter lists its tables; the arrangement by number drops the type order.
void TradeBoardTest::filterAndArrangement()
{
    const auto filter = [&](const QString &label) {
        return m_page.evaluate(clickText(".trade-status .ivu-radio-wrapper", label)).toBool();
    };
    QVERIFY(filter("使用中"));
    QVERIFY(m_page.waitUntil(cardNumbers() + QStringLiteral(" === '4号台,3号台'")));
    QVERIFY(filter("空闲"));
    QVERIFY(m_page.waitUntil(cardNumbers() + QStringLiteral(" === '1号台'")));
    QVERIFY(filter("禁用"));
    QVERIFY(m_page.waitUntil(cardNumbers() + QStringLiteral(" === '2号台'")));
    QVERIFY(filter("全部"));
    QVERIFY(m_page.waitUntil(cardNumbers() + QStringLiteral(" === '4号台,1号台,2号台,3号台'")));

    QVERIFY(m_page.evaluate(click(".trade-serial .ivu-select-selection")).toBool());
    QVERIFY(m_page.waitUntil(clickText(".trade-serial .ivu-select-item", "按桌台编号")));
    QVERIFY(m_page.waitUntil(cardNumbers() + QStringLiteral(" === '1号台,2号台,3号台,4号台'")));
}

// Table 3's panel: its session with times, amounts, purchases and the assistant; table 4's set meal.
void TradeBoardTest::tablePanel()
{
    QVERIFY(m_page.evaluate(tableCard(3) + QStringLiteral(".click() === undefined")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .panel-entry')")));
    const auto panel = [&](const QString &selector) {
        return m_page
            .evaluate(
                QStringLiteral("document.querySelector('.table-panel %1').textContent.trim()").arg(selector))
            .toString();
    };
    QCOMPARE(panel(".entry-start"), m_start);
    QCOMPARE(panel(".entry-site"), QStringLiteral("¥45.60"));
    QCOMPARE(panel(".entry-buy"), QStringLiteral("¥15.00"));
    QCOMPARE(panel(".entry-type"), QStringLiteral("计费中"));
    QVERIFY(panel(".entry-message").contains(QStringLiteral("老客")));
    QCOMPARE(m_page
                 .evaluate(QStringLiteral(
                     "[...document.querySelectorAll('.table-panel .buy-row')]"
                     ".map((r) => r.textContent.includes('可乐') || r.textContent.includes('红牛'))"
                     ".join()"))
                 .toString(),
        QStringLiteral("true,true"));
    QVERIFY(panel(".entry-assistants").contains(QStringLiteral("小美")));
    QVERIFY(panel(".entry-assistants").contains(QStringLiteral("12.50")));

    const QString dir = qEnvironmentVariable("TAV_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QTest::qWait(1500);
        QVERIFY(m_page.screenshot(dir + QStringLiteral("/trade-detail.png")));
    }

    // The paused table's set meal and what was taken under it.
    QVERIFY(m_page
                .evaluate(QStringLiteral(
                    "document.querySelector('.table-panel .ivu-drawer-close').click() === undefined"))
                .toBool());
    QVERIFY(m_page.waitUntil(tableCard(4) + QStringLiteral(".click() === undefined")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .entry-set-meal')")));
    QVERIFY(m_page.evaluate(click(".table-panel .entry-set-meal")).toBool());
    QVERIFY(m_page.waitUntil(
        QStringLiteral("(document.querySelector('.set-meal-panel .set-meal-name') || {}).textContent"
                       " === '畅打套餐（¥99.00）'")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.set-meal-panel .set-meal-commodity')"
                                            ".textContent.includes('可乐')"
                                            " && document.querySelector('.set-meal-panel .set-meal-serve')"
                                            ".textContent.includes('131')")));
}

QTEST_MAIN(TradeBoardTest)
#include "TradeBoardTest.moc"
