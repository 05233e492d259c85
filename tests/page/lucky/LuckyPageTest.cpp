/*
 * Creates a lucky-draw activity through the form of the running program and follows it to the
 * credited prize, checking page and database on the way. The single test is one chain: the
 * activity saved offline is put online, then drawn, then its record is read. The outcome is fixed
 * by the data, with one member to draw and one prize at probability 100. Page changes are awaited
 * with waitUntil, while a plain evaluate runs once and needs its element to be there already.
 */
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000082");
const QString kSecret = QStringLiteral("Lucky-0wner-pass");

QString textIs(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.trim() === %2")
        .arg(quoted(selector), quoted(text));
}

} // namespace

// The lucky-draw screen in the real program on a pinned clock (2026-12-14 15:00): an activity
// created with a points prize for the venue's members, listed as ended while offline, put
// online, its wheel spun and the prize credited to the member drawn, and its draw record
// listed. Screenshot "lucky.png" goes to $TAV_SCREENSHOT_DIR.
class LuckyPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void createPutOnlineAndDraw();

private:
    PageVenue m_venue { kOwner, kSecret };
    // Refers to the page of m_venue, so m_venue has to stay declared first.
    DevToolsPage &m_page = m_venue.page();
};

void LuckyPageTest::initTestCase()
{
    // The member starts with 40 points, the base for the check after the draw. The seeded activity
    // is online but begins on 2026-12-21, a week after the pinned day, so it is listed as 未开始 and
    // later drops out of the 进行中 filter.
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into user (id,name,tel,status) values (12,'王芳','13911112222',1)",
            "insert into userMember (id,user_id,level_id,type,name,status,balance,integral) values "
            "(12,12,0,1,'储值卡',1,50,40)",
            "insert into activity (name,startTime,endTime,range,raffleStart,raffleEnd,checkPerson,foundDate,isOnline) "
            "values ('下周活动','2026-12-21','2026-12-22',1,'10:00','22:00','小李','2026-12-01 09:00:00',1)",
        });
    };
    QVERIFY2(m_venue.startPinned(QStringLiteral("2026-12-14 15:00:00"), seed), qPrintable(m_venue.errorText()));
}

void LuckyPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void LuckyPageTest::createPutOnlineAndDraw()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("lucky")));
    QVERIFY(m_page.waitUntil(rowShows(".lucky-row", { "下周活动", "未开始", "单人匿名" })));

    QVERIFY(m_page.waitUntil(click(".lucky-add")));
    // The fields below are filled by scripts evaluated once, so the form has to be there first.
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.lucky-form .form-name input')")));
    QVERIFY(m_page.evaluate(typeInto(".lucky-form .form-name input", QStringLiteral("周年庆抽奖"))).toBool());
    // The period, 12-14 to 12-20 and 10:00 to 22:00, contains the pinned 15:00, which the later
    // check for 进行中 relies on.
    QVERIFY(m_page.evaluate(typeInto(".lucky-form .form-start-day", QStringLiteral("2026-12-14"))).toBool());
    QVERIFY(m_page.evaluate(typeInto(".lucky-form .form-start-time", QStringLiteral("10:00"))).toBool());
    QVERIFY(m_page.evaluate(typeInto(".lucky-form .form-end-day", QStringLiteral("2026-12-20"))).toBool());
    QVERIFY(m_page.evaluate(typeInto(".lucky-form .form-end-time", QStringLiteral("22:00"))).toBool());
    QVERIFY(m_page.evaluate(typeInto(".lucky-form .form-check input", QStringLiteral("小李"))).toBool());
    QVERIFY(m_page.waitUntil(pick(".lucky-form .form-range", QStringLiteral("本店所有会员"))));
    QVERIFY(m_page.evaluate(typeInto(".lucky-form .prize-name input", QStringLiteral("积分大奖"))).toBool());
    QVERIFY(m_page.waitUntil(pick(".lucky-form .prize-type", QStringLiteral("积分"))));
    // The points field is awaited after the prize type is picked, because keys are typed into it
    // below.
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.lucky-form .prize-integral input')")));
    QVERIFY(Keyboard::typeKeys(m_page, QStringLiteral(".lucky-form .prize-amount input"), QStringLiteral("5")));
    QVERIFY(Keyboard::typeKeys(m_page, QStringLiteral(".lucky-form .prize-probability input"), QStringLiteral("100")));
    QVERIFY(Keyboard::typeKeys(m_page, QStringLiteral(".lucky-form .prize-integral input"), QStringLiteral("30")));
    QVERIFY(m_page.waitUntil(click(".lucky-form .form-save")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加成功")));
    // The join leaves out the seeded activity, which has no prize. In the new row 2 is the range
    // 本店所有会员, 0 is offline, and 4 is the prize type 积分.
    QCOMPARE(storedRows(m_venue.db(),
                 "select a.name,a.range,a.isOnline,p.name,p.amount,p.probability,p.prizeType,p.integral "
                 "from activity a join prize p on p.activityID = a.id"),
        QStringList { QStringLiteral("周年庆抽奖|2|0|积分大奖|5|100|4|30") });

    // New activities start offline: inside their period they show as ended until put online.
    QVERIFY(m_page.waitUntil(rowShows(".lucky-row", { "周年庆抽奖", "已结束", "本店所有会员", "5" })));
    // Both activities have a row, so the button is looked up in the row with the new name.
    QVERIFY(m_page.waitUntil(clickInRow(".lucky-row", QStringLiteral("周年庆抽奖"), QStringLiteral(".lucky-online"))));
    QVERIFY(m_venue.waitMessage(QStringLiteral("修改成功")));
    QVERIFY(m_page.waitUntil(rowShows(".lucky-row", { "周年庆抽奖", "进行中" })));
    QVERIFY(m_page.waitUntil(choose(".lucky-status", QStringLiteral("进行中"))));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.lucky-row').length === 1")));

    QVERIFY(m_page.waitUntil(clickInRow(".lucky-row", QStringLiteral("周年庆抽奖"), QStringLiteral(".lucky-wheel"))));
    QVERIFY(m_page.waitUntil(textIs(".lucky-draw .wheel-slot .slot-label", "积分大奖")));
    QVERIFY(m_page.waitUntil(click(".lucky-draw .wheel-spin")));
    const QString won = QStringLiteral("已为姓名 王芳 手机号 13911112222 充值30积分成功");
    QVERIFY(m_page.waitUntil(textIs(".lucky-draw .wheel-result", won), 20000));
    // 40 seeded points plus the 30 of the prize.
    QCOMPARE(storedRows(m_venue.db(), "select integral from userMember where id = 12"), QStringList { "70" });
    // The draw stores the member as a text of name and phone, not as an id.
    QCOMPARE(storedRows(m_venue.db(), "select username,prizename from prizeOrder"),
        QStringList { QStringLiteral("姓名 王芳 手机号 13911112222|积分大奖") });
    // One of the 5 prizes is gone, so 4 remain.
    QVERIFY(m_page.waitUntil(rowShows(".lucky-row", { "周年庆抽奖", "4" })));
    QVERIFY(m_venue.shoot(QStringLiteral("lucky.png")));

    QVERIFY(m_page.evaluate(QStringLiteral("document.querySelector('.lucky-draw .ivu-modal-close').click(); true")).toBool());
    QVERIFY(m_page.waitUntil(clickInRow(".lucky-row", QStringLiteral("周年庆抽奖"), QStringLiteral(".lucky-records"))));
    // The draw time follows the pinned clock and is matched to the minute only.
    QVERIFY(m_page.waitUntil(rowShows(".lucky-record-list .record-row", { "王芳", "积分大奖", "2026-12-14 15:00" })));
}

QTEST_MAIN(LuckyPageTest)
#include "LuckyPageTest.moc"
