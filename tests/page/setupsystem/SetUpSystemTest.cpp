#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000006");
const QString kSecret = QStringLiteral("System-0wner-pass");

} // namespace

// The system tab of the settings screen in the real program: the venue's switches and the
// assistant statuses its board shows, stored on the settings row; the leave fee's name; the voice
// reminder's interval of service requests chosen, typed key by key, and set back to the defaults.
// Screenshots go to $TAV_SCREENSHOT_DIR.
class SetUpSystemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void switchesAndStatuses();
    void leaveFeeName();
    void reminderIntervals();

private:
    QString db() const { return m_venue.db(); }

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void SetUpSystemTest::initTestCase()
{
    QVERIFY2(m_venue.start([] { return LocalSql::run("update stadiumSeting set isShowAssistantUser = '0,1'"); }),
             qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openScreen("setUp"));
    QVERIFY(m_page.waitUntil(showTab("系统设置")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.system-form .system-save')")));
}

void SetUpSystemTest::cleanupTestCase()
{
    m_venue.stop();
}

void SetUpSystemTest::switchesAndStatuses()
{
    QVERIFY(m_page.evaluate(click(".system-form .system-isShowCommodityAll")).toBool());
    QVERIFY(m_page.waitUntil(tick(".system-form .system-shown", "下班")));
    QVERIFY(m_page.waitUntil(tick(".system-form .system-shown", "上钟")));
    QVERIFY(m_page.evaluate(click(".system-form .system-save")).toBool());
    QVERIFY(m_venue.waitMessage("执行成功"));
    QCOMPARE(storedRows(db(), "select isShowCommodityAll || '|' || isShowAssistantUser || '|' || notShowAssistantUser "
                              "from stadiumSeting"),
             QStringList { "1|0,4|1,2,3" });
}

void SetUpSystemTest::leaveFeeName()
{
    QVERIFY(m_page.evaluate(typeInto(".system-form .system-leave-label input", "病假")).toBool());
    QVERIFY(m_page.evaluate(click(".system-form .system-leave-save")).toBool());
    QVERIFY(m_venue.waitMessage("设置成功"));
    QCOMPARE(storedRows(db(), "select superAssistantMessage from stadiumSeting"), QStringList { "病假" });
    QVERIFY(m_venue.shoot("setup-system.png"));
}

// The four seeded intervals, 1 minute chosen: the third typed to 2 minutes and chosen, then all
// set back.
void SetUpSystemTest::reminderIntervals()
{
    const QString stored = QStringLiteral("select is_select || '|' || custom_interval || '|' || custom_type "
                                          "from voice_reminder_interval_setting order by id");
    const QString third = QStringLiteral(".system-form .system-intervals .interval-line:nth-child(3)");
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelectorAll('.system-form .system-intervals .interval-line').length === 4")));
    QCOMPARE(storedRows(db(), stored), QStringList({ "0|30|0", "1|1|1", "0|3|1", "0|5|1" }));
    QVERIFY(Keyboard::typeKeys(m_page, third + " .interval-value input", "2"));
    QVERIFY(m_page.evaluate(click(third + " .interval-pick")).toBool());
    QVERIFY(m_venue.shoot("setup-system-intervals.png"));
    QVERIFY(m_page.evaluate(click(".system-form .system-intervals-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    QCOMPARE(storedRows(db(), stored), QStringList({ "0|30|0", "0|1|1", "1|2|1", "0|5|1" }));

    QVERIFY(m_page.evaluate(click(".system-form .system-intervals-default")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    QCOMPARE(storedRows(db(), stored), QStringList({ "0|30|0", "1|1|1", "0|3|1", "0|5|1" }));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).value === '3'")
                                 .arg(quoted(third + " .interval-value input"))));
}

QTEST_MAIN(SetUpSystemTest)
#include "SetUpSystemTest.moc"
