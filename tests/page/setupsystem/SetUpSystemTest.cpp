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
// assistant statuses its board shows, stored on the settings row; the leave fee's name.
// Screenshots go to $TAV_SCREENSHOT_DIR.
class SetUpSystemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void switchesAndStatuses();
    void leaveFeeName();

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

QTEST_MAIN(SetUpSystemTest)
#include "SetUpSystemTest.moc"
