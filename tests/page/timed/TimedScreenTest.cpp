#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"

#include <QRegularExpression>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000028");
const QString kSecret = QStringLiteral("Timed-0wner-pass");
// The program runs on this moment (local time, Asia/Shanghai) for the whole test.
const QString kPinned = QStringLiteral("2024-05-22 15:00:00");

QString entry(int id)
{
    return QStringLiteral("document.querySelector(\".table-panel .panel-entry[data-id='%1']\")").arg(id);
}

// The "定时剩余" text of the assistant's row on the open table panel.
QString assistantWay(const QString &name)
{
    return QStringLiteral("[...document.querySelectorAll('.table-panel .assistant-record')]"
                          ".find((r) => r.textContent.includes(%1)).querySelector('.record-way')")
        .arg(quoted(name));
}

// Seconds of a "m分s秒" text (no hours here); -1 for anything else.
int secondsOf(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+)分(\\d+)秒$"));
    const QRegularExpressionMatch m = form.match(text);
    return m.hasMatch() ? m.captured(1).toInt() * 60 + m.captured(2).toInt() : -1;
}

} // namespace

// Timed sessions and timed assistants on the screens, in the real program on a pinned clock
// after the cost pass of start-up: the board counts each timed session down and tells a timed end
// when it falls due (the paused form for a session the timer paused); the table panel counts each
// timed assistant down from what the pass left; the assistants screen shows what each assistant's
// bookings in service come to as the pass stored it. Screenshot "trade-timed.png" goes to
// $TAV_SCREENSHOT_DIR when it is set.
class TimedScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void boardCountdownsAndTimedEnds();
    void assistantCountdowns();
    void statementWindowAtATimedEnd();
    void runningMoneyOfAssistants();

private:
    bool seed();
    bool openPanel(int table, int record);
    QString text(const QString &expression) { return m_page.evaluate(expression).toString(); }
    QString cardWay(int table)
    {
        return text(tableCard(table) + QStringLiteral(".querySelector('.card-way').textContent"));
    }

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// Three timed sessions at 60 an hour: table 1 in play with half an hour left, table 2 in play
// with 3 seconds left (it keeps running at the end), table 3 paused by its timer with nothing
// left. Assistants at 60 an hour, by the minute: 小美 on table 1 timed to end with 900 seconds left as
// counted at 14:50, so the pass at 15:00 leaves her 299; 小丽 on table 2 timed to pause with 1200 left at
// 14:30, which the pass finds run out; 小红 free. 小美's earlier booking on table 3 is over and does not
// count. The stored assistant money is stale: only the pass gives the amounts shown.
bool TimedScreenTest::seed()
{
    return LocalSql::runAll({
        "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
        "member_card_discount, serve) values (1, '标准计费', 1, 0, 1, 1, 1, 0), (2, '助教计费', 1, 0, 1, 1, "
        "1, 0)",
        "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values "
        "(1, 1, 0, 0, 60, 0), (2, 2, 0, 0, 60, 1)",
        "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
        "(1, '中式八球', 1, '1', 1, 1)",
        "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount, "
        "comChannel, "
        "comNumber) values (1, 1, 1, 1, 1, 1, 1, 1, 1), (2, 2, 1, 1, 1, 1, 1, 1, 2), (3, 3, 1, 1, 1, 1, 1, "
        "1, 3)",
        "insert into orders (id, type, status, source) values (400, 1, 0, 0), (401, 1, 0, 0), (402, 1, 0, 0)",
        "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, start, "
        "timer, "
        "stop_billing_second, is_pay, is_charging, start_admin_id, way, way_second, way_type) values "
        "(40, 0, 1, 1, 400, 1, 0, '2024-05-22 14:00:00', '2024-05-22 15:00:00', 0, 0, 0, '收银', 1, 1800, "
        "1), "
        "(41, 0, 2, 2, 401, 1, 0, '2024-05-22 14:30:00', '2024-05-22 15:00:00', 0, 0, 0, '收银', 1, 3, 4), "
        "(42, 4, 3, 3, 402, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:50:00', 0, 0, 0, '收银', 1, 0, 1)",
        "insert into assistantLevel (id, name, charge_id) values (1, '初级', 2)",
        "insert into assistantUser (id, name, tel, type, status, assistant_level_id, is_del) values "
        "(1, '小美', '13900000001', 0, 1, 1, 0), (2, '小丽', '13900000002', 0, 1, 1, 0), "
        "(3, '小红', '13900000003', 0, 0, 1, 0)",
        "insert into assistantRecord (id, billing_record_id, order_id, type, status, number, "
        "set_meal_in_out, "
        "charge_id, setting_id, assistant_level_id, assistant_user_id, assistant_user_name, start_time, "
        "end_time, timer, stop_billing_second, way, way_second, way_type, assistant_money, "
        "assistant_origin_money) values "
        "(60, 40, 400, 0, 0, 0, 0, 2, 0, 1, 1, '小美', '2024-05-22 14:00:00', '', "
        "'2024-05-22 14:50:00', 0, 1, 900, 2, 1, 1), "
        "(61, 41, 401, 0, 0, 0, 0, 2, 0, 1, 2, '小丽', '2024-05-22 14:30:00', '', "
        "'2024-05-22 14:30:00', 0, 1, 1200, 1, 1, 1), "
        "(62, 42, 402, 0, 2, 0, 0, 2, 0, 1, 1, '小美', '2024-05-22 13:00:00', '2024-05-22 13:30:00', "
        "'2024-05-22 13:30:00', 0, 0, 0, 0, 30, 30)",
    });
}

void TimedScreenTest::initTestCase()
{
    QVERIFY2(m_venue.startPinned(
                 kPinned, [this] { return seed(); },
                 [](TestAppDir &dir) { dir.setConfig("TIMER", "billingTimer", 36000); }),
        qPrintable(m_venue.errorText()));
    // The program's clock stands at the pinned moment while the page's runs on the machine's: the
    // panel counts on from the moment the program gives with the table view, never its own clock.
    // The start-up pass has priced the bookings (and ended 小丽's countdown) before the page shows.
    QCOMPARE(storedRows(m_venue.db(), "select id, status, way_second from assistantRecord order by id"),
        QStringList({ "60|0|299", "61|3|-601", "62|2|0" }));
    QVERIFY(m_venue.openTradeBoard(3));
}

void TimedScreenTest::cleanupTestCase()
{
    m_venue.stop();
}

bool TimedScreenTest::openPanel(int table, int record)
{
    m_page.evaluate(closeTablePanel());
    return m_page.waitUntil(tableCard(table) + QStringLiteral(".click() === undefined"))
        && m_page.waitUntil(QStringLiteral("!!") + entry(record));
}

// Table 1 counts down from its half hour; table 2's three seconds run out on the page and its end
// is told once; table 3, paused by its timer, is told in the paused form at once.
void TimedScreenTest::boardCountdownsAndTimedEnds()
{
    const QString paused = QStringLiteral(
        "[中式八球-3号桌台]已自动暂停关灯，请在[营业-桌台挂单]中进行结账或在[订单]中查看详情");
    const QString ended = QStringLiteral("[中式八球-2号桌台]定时已结束！请注意结账");
    const QString notices
        = QStringLiteral("[...document.querySelectorAll('.ivu-notice-notice')].map((n) => n.textContent)");

    const int first = secondsOf(cardWay(1));
    QVERIFY2(first > 0 && first <= 1800, qPrintable(cardWay(1)));
    QVERIFY(m_page.waitUntil(QStringLiteral("(() => { const t = %1.querySelector('.card-way').textContent;"
                                            " const m = /^(\\d+)分(\\d+)秒$/.exec(t);"
                                            " return !!m && m[1] * 60 + +m[2] < %2 })()")
                                 .arg(tableCard(1))
                                 .arg(first)));
    QVERIFY(m_page.waitUntil(notices + QStringLiteral(".some((t) => t.includes(%1))").arg(quoted(paused))));

    QVERIFY(m_page.waitUntil(
        tableCard(2) + QStringLiteral(".querySelector('.card-way').textContent === '已超时'")));
    QVERIFY(m_page.waitUntil(notices + QStringLiteral(".some((t) => t.includes(%1))").arg(quoted(ended))));
    QCOMPARE(text(tableCard(3) + QStringLiteral(".querySelector('.card-way').textContent")),
        QStringLiteral("0分0秒"));
    QCOMPARE(text(tableCard(3) + QStringLiteral(".querySelector('.card-state').textContent.trim()")),
        QStringLiteral("已暂停"));

    // Each end is told once, however often the board is read again.
    QVERIFY(m_page.waitUntil(clickText(".trade-status .ivu-radio-wrapper", "空闲")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.trade-board .table-card').length === 0")));
    QVERIFY(m_page.waitUntil(clickText(".trade-status .ivu-radio-wrapper", "全部")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.trade-board .table-card').length === 3")));
    QCOMPARE(
        m_page.evaluate(notices + QStringLiteral(".filter((t) => t.includes('号桌台]')).length")).toInt(), 2);
}

// 小美 counts down from the 299 seconds the pass left her; 小丽, paused at her end, stands still
// with her overrun. The panel and the board both show it.
void TimedScreenTest::assistantCountdowns()
{
    QVERIFY(openPanel(2, 41));
    QVERIFY(m_page.waitUntil(rowShows(".table-panel .assistant-record", { "小丽", "已暂停" })));
    QCOMPARE(text(assistantWay("小丽") + QStringLiteral(".textContent")), QStringLiteral("超时10分1秒"));

    QVERIFY(openPanel(1, 40));
    QVERIFY(m_page.waitUntil(rowShows(".table-panel .assistant-record", { "小美", "服务中" })));
    const int first = secondsOf(text(assistantWay("小美") + QStringLiteral(".textContent")));
    QVERIFY2(
        first > 0 && first <= 299, qPrintable(text(assistantWay("小美") + QStringLiteral(".textContent"))));
    QVERIFY(m_page.waitUntil(QStringLiteral("(() => { const m = /^(\\d+)分(\\d+)秒$/.exec(%1.textContent);"
                                            " return !!m && m[1] * 60 + +m[2] < %2 })()")
                                 .arg(assistantWay("小美"))
                                 .arg(first)));
    QVERIFY(
        m_page.waitUntil(tableCard(1) + QStringLiteral(".querySelector('.card-way').textContent !== ''")));
    QVERIFY(m_venue.shoot(QStringLiteral("trade-timed.png")));
}

// Table 2 goes on billing at its end and asks for checkout: a pass that finds its end 10 seconds
// past tells the cashier a bill is waiting.
void TimedScreenTest::statementWindowAtATimedEnd()
{
    storedRows(m_venue.db(),
        "update billingRecord set timer = '2024-05-22 14:59:50', way_second = 0 where id = 41");
    QVERIFY(openPanel(2, 41));
    QVERIFY(m_page.waitUntil(entry(41) + QStringLiteral(".querySelector('.entry-refresh').click() === undefined")));
    QVERIFY(m_page.waitUntil(messageShows(QStringLiteral("您有新的待结桌台账单，请及时查看！"))));
    // Billing goes on: the session is still in play, 10 seconds past its end.
    QCOMPARE(storedRows(m_venue.db(), "select type, way_second from billingRecord where id = 41"),
        QStringList { "0|-10" });
}

// The money of the bookings in service, as the pass stored it, to the cent: 小美's ended booking
// on table 3 does not count, 小红 serves nobody.
void TimedScreenTest::runningMoneyOfAssistants()
{
    m_page.evaluate(closeTablePanel());
    const QStringList stored = storedRows(m_venue.db(),
        "select assistant_user_name, printf('%.2f', sum(assistant_money)) from assistantRecord "
        "where status in (0, 3) and type = 0 group by assistant_user_id order by assistant_user_id");
    QCOMPARE(stored, QStringList({ "小美|60.00", "小丽|30.00" }));

    QVERIFY(m_venue.openScreen(QStringLiteral("assistant")));
    const auto moneyOf = [](const QString &name) {
        return QStringLiteral(
            "[...document.querySelectorAll('.assistant-list .assistant-item')]"
            ".find((r) => r.textContent.includes(%1)).querySelector('.assistant-money').textContent")
            .arg(quoted(name));
    };
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.assistant-list .assistant-item').length === 3")));
    QVERIFY(m_page.waitUntil(moneyOf("小美") + QStringLiteral(" === '60.00'")));
    QCOMPARE(text(moneyOf("小丽")), QStringLiteral("30.00"));
    QCOMPARE(text(moneyOf("小红")), QStringLiteral("—"));
}

QTEST_MAIN(TimedScreenTest)
#include "TimedScreenTest.moc"
