/*
 * Drives the light settings and the table board of the running program through scripts in its
 * page, with a RelayBoard at the other end of the serial port. A light command is followed along
 * its path: the click, the message, the last frame the board received, then the card and the
 * stored rows. The tests share one program, one board and one database and build on each other:
 * the first saves the relay board as device type, and the last reads temporaryLight with the rows
 * of the second still in it.
 */
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/RelayBoard.h"
#include "support/TestAppDir.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000033");
const QString kSecret = QStringLiteral("Lights-0wner-pass");
// The program's clock stands still here; the page reckons a light's end on it.
const QString kPinned = QStringLiteral("2026-12-14 15:00:00");

// Builds a script for the raw text, without trimming, to which callers append a comparison. A
// missing element gives undefined, which equals no expected text.
QString textOf(const QString &selector)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent").arg(quoted(selector));
}

QString cardState(int number)
{
    return tableCard(number) + QStringLiteral(".querySelector('.card-state').textContent.trim()");
}

} // namespace

// The light controller in the settings and the lights on the table board, in the real program
// with a relay board on a pseudo-terminal: the port and device type chosen and checked with 连接,
// every light on and off, a table opened with its light on, a temporary light on and off.
// Screenshot "lights.png" goes to $TAV_SCREENSHOT_DIR when it is set.
class LightsScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void deviceSettings();
    void allLights();
    void openingAndTemporaryLight();

private:
    bool openPanel(int number);

    // Declared before m_venue, so it is destroyed after the venue whose program talks to it.
    RelayBoard m_board;
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void LightsScreenTest::initTestCase()
{
    // Started first, because the callback given to startPinned configures the program's directory
    // from this board.
    QVERIFY(m_board.start());
    m_board.setEchoesFrames(true);
    // Two free tables of one type, on channel 1 with numbers 1 and 2. The type's default_set 1
    // leads to the charge setting that a newly opened table gets. The sn row is the network
    // controller that deviceSettings looks for by LX0001.
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
            "member_card_discount, serve, section_type) values (1, '标准计费', 1, 0, 1, 1, 1, 0, 1)",
            "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values (1, 1, 0, "
            "0, 60, 0)",
            "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
            "(1, '中式八球', 1, '1', 1, 1)",
            "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount, "
            "comChannel, "
            "comNumber) values (1, 1, 1, 1, 0, 1, 1, 1, 1), (2, 2, 1, 1, 0, 1, 1, 1, 2)",
            "insert into sn (id, sn, count, device_type, device_serial) values (1, 'LX0001', 4, 6, 9)",
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed, [this](TestAppDir &dir) { m_board.configure(dir); }),
        qPrintable(m_venue.errorText()));
}

void LightsScreenTest::cleanupTestCase()
{
    m_venue.stop();
}

// A panel still open is closed first, so the light actions waited for belong to the table asked
// for. click() returns undefined, and comparing with it turns the click into a true answer. The
// result is a bool for the caller's QVERIFY, since QVERIFY itself leaves with a plain return and
// cannot be used in a function that returns a value.
bool LightsScreenTest::openPanel(int number)
{
    m_page.evaluate(closeTablePanel());
    return m_page.waitUntil(tableCard(number) + QStringLiteral(".click() === undefined"))
        && m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .light-actions')"));
}

// The configured pseudo-terminal is offered; a controller that answers the probe is connected,
// a silent one is told by its type.
void LightsScreenTest::deviceSettings()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("setUp")));
    QVERIFY(m_page.waitUntil(showTab(QStringLiteral("设备"))));
    QVERIFY(m_page.waitUntil(textOf(".device-port .ivu-select-selected-value") + QStringLiteral(" === ")
        + quoted(m_board.pcPort())));

    const auto connect = [&](const QString &expected) {
        return m_page.waitUntil(click(".device-connect"))
            && m_page.waitUntil(textOf(".device-status") + QStringLiteral(" === ") + quoted(expected));
    };
    QVERIFY(m_page.waitUntil(pick(".device-type", "3 塔维灯控器")));
    // The device type stays the same for both attempts, so the board's answer to the probe is the
    // one thing that changes between success and failure.
    m_board.setAnswersProbe(true);
    QVERIFY(m_page.waitUntil(click(".device-save")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("设置成功")));
    QVERIFY(connect(QStringLiteral("连接成功")));
    m_board.setAnswersProbe(false);
    // Blanked so that the text read next was written by the second attempt.
    m_page.evaluate(QStringLiteral("document.querySelector('.device-status').textContent = ''"));
    QVERIFY(connect(QStringLiteral("连接失败，请检查串口线、电源线、串口设备的选择")));

    QVERIFY(m_page.waitUntil(pick(".device-type", "1 串口继电器板")));
    QVERIFY(m_page.waitUntil(click(".device-save")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("设置成功")));
    // The board still leaves the probe unanswered, yet type 1 gets its own text rather than the
    // failure.
    QVERIFY(connect(QStringLiteral("非塔维灯控器，确保数据线插好即可")));
    QCOMPARE(m_board.waitForLast(QStringLiteral("FF 00 2F 2F 55")).last(), QStringLiteral("FF 00 2F 2F 55"));
    // Cleared so that frames of this test cannot satisfy the waits of the next ones.
    m_board.clear();

    // Network controllers are listed with their own switches; without the broker none is sent.
    QVERIFY(m_page.waitUntil(pick(".device-type", "6 网络灯控器")));
    QVERIFY(m_page.waitUntil(textOf(".device-controllers tbody") + QStringLiteral(".includes('LX0001')")));
    QVERIFY(m_page.waitUntil(click(".device-controllers .controller-on")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("无线灯控器连接已断开，请及时检查")));
    // Type 6 was picked but not saved, so type 1 is still the stored one for the later tests.
    // Picking it again removes the controller list.
    QVERIFY(m_page.waitUntil(pick(".device-type", "1 串口继电器板")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('.device-controllers')")));
}

void LightsScreenTest::allLights()
{
    QVERIFY(m_venue.openTradeBoard(2));
    QVERIFY(m_page.waitUntil(click(".lights-all-on")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("开灯成功")));
    // A single frame is expected for both tables, not one lightFrame for each.
    QCOMPARE(
        m_board.waitForLast(QStringLiteral("AA CC CC 55 94 E3")).last(), QStringLiteral("AA CC CC 55 94 E3"));
    QVERIFY(m_page.waitUntil(cardState(1) + QStringLiteral(" === '临时开灯' && ") + cardState(2)
        + QStringLiteral(" === '临时开灯'")));

    QVERIFY(m_page.waitUntil(click(".lights-all-off")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("关灯成功")));
    QCOMPARE(
        m_board.waitForLast(QStringLiteral("AA DD DD 66 94 E3")).last(), QStringLiteral("AA DD DD 66 94 E3"));
    QVERIFY(m_page.waitUntil(
        cardState(1) + QStringLiteral(" === '空闲' && ") + cardState(2) + QStringLiteral(" === '空闲'")));
    // Two rows, one for each table, whose type adds up to 2. The next test looks up running lights
    // with type = 0, so these ended ones do not disturb it.
    QCOMPARE(
        storedRows(m_venue.db(), "select count(*), sum(type) from temporaryLight"), QStringList { "2|2" });
    m_board.clear();
}

void LightsScreenTest::openingAndTemporaryLight()
{
    QVERIFY(openPanel(1));
    QVERIFY(m_page.waitUntil(typeInto(".table-panel .open-message input", "老客户")));
    QVERIFY(m_page.waitUntil(click(".table-panel .open-table")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("开启成功")));
    QCOMPARE(
        m_board.waitForLast(RelayBoard::lightFrame(1, true)).last(), RelayBoard::lightFrame(1, true));
    QVERIFY(m_board.relayOn(0, 1));
    // Table 1, type 0, and charge_id 1 from the default_set of its table type.
    QCOMPARE(storedRows(m_venue.db(), "select number, type, charge_id, message from billingRecord"),
        QStringList { "1|0|1|老客户" });
    QVERIFY(m_page.waitUntil(cardState(1) + QStringLiteral(" === '计费中'")));

    QVERIFY(openPanel(2));
    QVERIFY(m_page.waitUntil(click(".table-panel .light-on")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("开灯成功")));
    QCOMPARE(
        m_board.waitForLast(RelayBoard::lightFrame(2, true)).last(), RelayBoard::lightFrame(2, true));
    // Thirty minutes from the program's now, whatever this PC's clock says (the page counts on from
    // the table view's moment for the second or two it took to click).
    QCOMPARE(storedRows(
                 m_venue.db(), "select way_second, substr(start, 1, 16) from temporaryLight where type = 0"),
        QStringList { "1800|2026-12-14 15:00" });
    // 15:00 plus 1800 seconds is 15:30. The text is cut to 16 characters because the seconds
    // depend on how long the click took.
    QCOMPARE(
        storedRows(m_venue.db(), "select substr(temporary_light_switch, 1, 16) from poolTable where id = 2"),
        QStringList { "2026-12-14 15:30" });
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .light-off')")));
    m_page.evaluate(QStringLiteral("document.querySelector('.table-panel .ivu-drawer-close').click()"));
    QVERIFY(m_page.waitUntil(cardState(2) + QStringLiteral(" === '临时开灯'")));
    QVERIFY(m_venue.shoot(QStringLiteral("lights.png")));

    QVERIFY(openPanel(2));
    QVERIFY(m_page.waitUntil(click(".table-panel .light-off")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("关灯成功")));
    QCOMPARE(
        m_board.waitForLast(RelayBoard::lightFrame(2, false)).last(), RelayBoard::lightFrame(2, false));
    QVERIFY(!m_board.relayOn(0, 2));
    QVERIFY(m_page.waitUntil(cardState(2) + QStringLiteral(" === '空闲'")));

    // A light whose end has passed is switched off by the board's watcher.
    m_board.clear();
    // Puts an expired light straight into the tables: it started in 2020 with 60 seconds to run,
    // so its end lies years before the pinned clock.
    QVERIFY(runStored(m_venue.db(),
        { "update poolTable set use_type = 1, temporary_light_switch = '2020-01-01 00:00:00' where id = 2",
            "insert into temporaryLight (pool_id, admin, start, remark, way_second) values "
            "(2, '前台', '2020-01-01 00:00:00', '', 60)" }));
    QVERIFY(m_page.waitUntil(clickText(".trade-status .ivu-radio-wrapper", "空闲")));
    QVERIFY(m_page.waitUntil(clickText(".trade-status .ivu-radio-wrapper", "全部")));
    // The manual switch-off above ended with this same frame; the board was cleared before the
    // rows were written, so the one matched here has to be new.
    QCOMPARE(
        m_board.waitForLast(RelayBoard::lightFrame(2, false)).last(), RelayBoard::lightFrame(2, false));
    QVERIFY(m_page.waitUntil(cardState(2) + QStringLiteral(" === '空闲'")));
    // The inserted row has to be ended as well, not just the relay switched.
    QCOMPARE(
        storedRows(m_venue.db(), "select count(*) from temporaryLight where type = 0"), QStringList { "0" });
}

QTEST_MAIN(LightsScreenTest)
#include "LightsScreenTest.moc"
