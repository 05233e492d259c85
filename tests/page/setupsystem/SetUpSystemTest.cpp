/*
 * Exercises the system tab of the settings screen, with a local HTTP server standing in for the
 * approval service. initTestCase starts that server first, because its address goes into the
 * program's configuration as the venue starts, and then opens the tab. The slots save through the
 * page's separate buttons and compare the settings tables with the expected rows; storeBinding
 * instead counts the requests that reached the server. It binds a store for good within the run,
 * so the refused store has to be tried before the accepted one.
 */
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QJsonDocument>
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
    void storeBinding();

private:
    QString db() const { return m_venue.db(); }

    // The approval service's store binding: two stores for the owner's phone, only 10001 known
    // when binding.
    HttpStandIn m_approval;

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void SetUpSystemTest::initTestCase()
{
    // Any phone but this one gets an empty list with code 0, which is an answer without stores and
    // not an error.
    m_approval.get("/storebindinfo", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content(req.get_param_value("phone") == "13800000001"
                ? R"({"code":0,"data":[{"stadium_id":10001,"name":"一号馆"},{"stadium_id":10002,"name":"二号馆"}]})"
                : R"({"code":0,"data":[]})",
            "application/json");
    });
    // The refusal for stores other than 10001 travels in the JSON code and message; the page is
    // expected to show that message word for word.
    m_approval.post("/api/stadium/device", [](const httplib::Request &req, httplib::Response &res) {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        res.set_content(body.value("stadium_id").toInt() == 10001 ? R"({"code":200})"
                                                                  : R"({"code":404,"message":"门店不存在"})",
            "application/json");
    });
    QVERIFY(m_approval.start());
    QString approval = m_approval.baseUrl();
    // Drops the last character of the base URL, since the paths registered above already begin
    // with a slash.
    approval.chop(1);
    QVERIFY2(
        m_venue.start([] { return LocalSql::run("update stadiumSeting set isShowAssistantUser = '0,1'"); },
            [approval](TestAppDir &dir) { dir.setConfig("ENDPOINTS", "approvalUrl", approval); }),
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
    // tick() toggles. From the seeded 0,1 the two clicks take one status off and put another on,
    // which gives 0,4; the statuses left over, 1,2,3, must land in notShowAssistantUser, so the
    // two columns together always cover 0 to 4 here.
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
    // The leave fee's name has its own save button, apart from the one used for the switches.
    QVERIFY(m_page.evaluate(click(".system-form .system-leave-save")).toBool());
    QVERIFY(m_venue.waitMessage("设置成功"));
    QCOMPARE(storedRows(db(), "select superAssistantMessage from stadiumSeting"), QStringList { "病假" });
    QVERIFY(m_venue.shoot("setup-system.png"));
}

// The four seeded intervals, 1 minute chosen: the third typed to 2 minutes and chosen, then all
// set back.
void SetUpSystemTest::reminderIntervals()
{
    // Each row reads as chosen, interval, type. Ordering by id makes the positions match the lines
    // on the page, so the third row is the line addressed by nth-child(3), which counts from 1.
    const QString stored = QStringLiteral("select is_select || '|' || custom_interval || '|' || custom_type "
                                          "from voice_reminder_interval_setting order by id");
    const QString third = QStringLiteral(".system-form .system-intervals .interval-line:nth-child(3)");
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelectorAll('.system-form .system-intervals .interval-line').length === 4")));
    QCOMPARE(storedRows(db(), stored), QStringList({ "0|30|0", "1|1|1", "0|3|1", "0|5|1" }));
    QVERIFY(Keyboard::typeKeys(m_page, third + " .interval-value input", "2"));
    // Picking the third line must also release the second: the row 1|1|1 becomes 0|1|1 as 0|3|1
    // becomes 1|2|1, leaving exactly one chosen.
    QVERIFY(m_page.evaluate(click(third + " .interval-pick")).toBool());
    QVERIFY(m_venue.shoot("setup-system-intervals.png"));
    QVERIFY(m_page.evaluate(click(".system-form .system-intervals-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    QCOMPARE(storedRows(db(), stored), QStringList({ "0|30|0", "0|1|1", "1|2|1", "0|5|1" }));

    // Restores both the typed value and the choice: the third interval goes back from 2 to 3, and
    // the 1 minute line is chosen again.
    QVERIFY(m_page.evaluate(click(".system-form .system-intervals-default")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    QCOMPARE(storedRows(db(), stored), QStringList({ "0|30|0", "1|1|1", "0|3|1", "0|5|1" }));
    // The field on the page must follow the database back to 3. quoted() turns the selector into a
    // script string before it is put in.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector(%1).value === '3'")
                                 .arg(quoted(third + " .interval-value input"))));
}

// The stores this PC may be bound to, found by the owner's phone; a store the service refuses
// tells its reason, the known one binds, and a second binding in the run is refused natively.
void SetUpSystemTest::storeBinding()
{
    // Five digits only, so the page should ask for an 11-digit number instead of searching.
    QVERIFY(m_page.evaluate(typeInto(".system-form .system-bind-phone input", "12345")).toBool());
    QVERIFY(m_page.evaluate(click(".system-form .system-bind-find")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("请输入11位手机号")));
    QVERIFY(m_page.evaluate(typeInto(".system-form .system-bind-phone input", "13800000001")).toBool());
    QVERIFY(m_page.evaluate(click(".system-form .system-bind-find")).toBool());
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelectorAll('.system-bind-stores .bind-store').length === 2")));
    QVERIFY(m_page.waitUntil(rowShows(".bind-store", { "二号馆", "10002" })));
    // The lookup offers 10002, but the binding endpoint does not know it, which gives a refusal by
    // the service while the PC is still unbound.
    QVERIFY(m_page.evaluate(click(".bind-store[data-id='10002'] .bind-store-bind")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("门店不存在")));
    QVERIFY(m_page.evaluate(click(".bind-store[data-id='10001'] .bind-store-bind")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("绑定门店成功")));
    // scrollIntoView() returns undefined; the comma makes the whole expression yield true, so
    // toBool() passes once the call has run.
    QVERIFY(
        m_page
            .evaluate(QStringLiteral("document.querySelector('.system-bind-stores').scrollIntoView(), true"))
            .toBool());
    QVERIFY(m_venue.shoot("setup-store-binding.png"));
    // Counts only the binding requests, since seen() also holds the lookups by phone.
    const auto binds = [this] {
        int n = 0;
        for (const HttpStandIn::Seen &s : m_approval.seen())
            n += s.path == "/api/stadium/device" ? 1 : 0;
        return n;
    };
    // One request for the refused store and one for the accepted store.
    QCOMPARE(binds(), 2);
    QVERIFY(m_page.evaluate(click(".bind-store[data-id='10002'] .bind-store-bind")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("已经绑定门店")));
    // The count stays at 2, so the last attempt was turned down inside the program and never
    // reached the service.
    QCOMPARE(binds(), 2);
}

QTEST_MAIN(SetUpSystemTest)
#include "SetUpSystemTest.moc"
