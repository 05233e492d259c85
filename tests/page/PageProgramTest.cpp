#include "app/state/globals.h"
#include "bridge/initialize/Initialize.h"
#include "db/Database.h"
#include "support/CloudDatabase.h"
#include "support/DevToolsPage.h"
#include "support/PageScript.h"
#include "support/LocalSql.h"
#include "support/RunningProgram.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/CloudSeeder.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000002");
const QString kSecret = QStringLiteral("Page-0wner-pass");

// The page's login store, as JSON text.
const QString kLoginState = QStringLiteral(
    "JSON.stringify(document.querySelector('#app').__vue_app__.config.globalProperties.$pinia.state.value.login)");

} // namespace

// The real program shows the bundled page against the stand-in cloud: login screen, a refused
// and a good login, the frame with the sidebar the permissions allow, back to the login screen.
// Screenshots go to $TAV_SCREENSHOT_DIR when it is set.
class PageProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void loginScreenShows();
    void loginShowsFrameAndLogsOut();
    void settingsKeepChargeSettings();
    void settingsKeepLevelsAndSetMeals();
    void drainUploadsQueue();

private:
    void shoot(const QString &name);
    bool registerVenue();
    bool seedSettings();

    CloudDatabase m_cloud;
    HttpStandIn m_http;
    std::unique_ptr<CloudService> m_service;
    std::unique_ptr<TestAppDir> m_appDir;
    // The "page" permissions of the registered venue: url by id.
    QMap<int, QString> m_pagePermissions;
    int m_permissionCount = 0;
    QTemporaryDir m_tmp;
    std::unique_ptr<RunningProgram> m_program;
    DevToolsPage m_page;
};

// Registers a venue through the first-run login the way the program does it, then lets go of
// the local database so that the program has it to itself.
bool PageProgramTest::registerVenue()
{
    Database::Initialize();
    if (!g_dbLocal.isOpen())
        return false;
    const QJsonObject reply = Initialize(nullptr, 0).login(kOwner, kSecret, 1);
    if (reply.value("status").toInt() != 200) {
        qWarning() << "registration:" << reply.value("message").toString();
        return false;
    }
    QSqlQuery q(g_dbLocal);
    if (!q.exec("select id, channel, url from permission"))
        return false;
    while (q.next()) {
        ++m_permissionCount;
        if (q.value(1).toString().compare("page", Qt::CaseInsensitive) == 0)
            m_pagePermissions.insert(q.value(0).toInt(), q.value(2).toString());
    }
    if (!seedSettings())
        return false;
    g_dbCloud.close();
    g_dbCloud = QSqlDatabase();
    QSqlDatabase::removeDatabase("mysql");
    m_appDir->closeDatabase();
    return m_permissionCount > 0;
}

// What the venue has before the settings screen opens: two member levels, a charge setting that
// two table types use, and commodities.
bool PageProgramTest::seedSettings()
{
    return LocalSql::run("insert into userMemberLevel (name) values ('金卡'), ('银卡')")
           && LocalSql::run("insert into chargeSetting (id, name, mode_id, exceed_type, member_card_deduct, "
                            "member_card_discount) values (1, '标准计费', 1, 1, 1, 1)")
           && LocalSql::run("insert into chargeRule (set_id, start_time, end_time, price, section_time) "
                            "values (1, 0, 0, 30, 1)")
           && LocalSql::run("insert into poolTableType (name, default_set, else_choose_set) "
                            "values ('中式八球', 1, ''), ('斯诺克', 0, '1')")
           && LocalSql::run("insert into commodity (name, price) values ('可乐', 5), ('矿泉水', 3)");
}

void PageProgramTest::initTestCase()
{
    QVERIFY2(m_cloud.start(), qPrintable(m_cloud.errorText()));
    {
        QSqlDatabase cloud = m_cloud.open("catalogue");
        CloudSeeder seeder;
        QVERIFY2(seeder.seedPermissionCatalogue(cloud), qPrintable(seeder.errorText()));
        cloud.close();
    }
    QSqlDatabase::removeDatabase("catalogue");
    m_service = std::make_unique<CloudService>(m_cloud.account());
    m_service->install(m_http);
    QVERIFY(m_http.start());

    m_appDir = std::make_unique<TestAppDir>();
    QVERIFY(m_appDir->isValid());
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_http.port());
    m_appDir->setConfig("ENV_PRODUCTION", "host", "127.0.0.1");
    m_appDir->setConfig("ENV_PRODUCTION", "port", m_cloud.port());
    m_appDir->setConfig("ENV_PRODUCTION", "database", CloudDatabase::kDatabase);
    m_appDir->setConfig("ENV_PRODUCTION", "name", CloudDatabase::kUser);
    m_appDir->setConfig("ENV_PRODUCTION", "pwd", CloudDatabase::kPassword);
    m_appDir->setConfig("ENV_PRODUCTION", "cloudScheme", "http"); // the plain stand-in on loopback
    m_appDir->setConfig("ENV_PRODUCTION", "cloudHost", host);
    m_appDir->setConfig("ENV_PRODUCTION", "firstLoginUrl", "http://" + host);
    m_appDir->setConfig("UPDATE", "host", host);
    m_appDir->setConfig("UPDATE", "testHost", host);
    QVERIFY(registerVenue());

    m_program = std::make_unique<RunningProgram>(m_appDir->path(), m_tmp.path());
    const quint16 port = m_program->enableDevTools();
    QVERIFY(m_program->start());
    QVERIFY(m_page.attach(port, QStringLiteral("qrc:/pages/index.html")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.body.classList.contains('qt-mode')"
                                            " && !!document.querySelector('.login-page .login-submit')"),
                             60000));
}

void PageProgramTest::cleanupTestCase()
{
    m_program.reset();
    m_http.stop();
    m_appDir.reset();
    m_cloud.stop();
}

void PageProgramTest::shoot(const QString &name)
{
    const QString dir = qEnvironmentVariable("TAV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // Let the fonts and the transitions settle.
    QTest::qWait(3500);
    QVERIFY(m_page.screenshot(dir + '/' + name));
}

void PageProgramTest::loginScreenShows()
{
    QCOMPARE(m_page.evaluate(QStringLiteral("document.title")).toString(), QStringLiteral("塔维计费系统"));
    QCOMPARE(m_page.evaluate(QStringLiteral("location.hash")).toString(), QStringLiteral("#/login"));
    // The page is laid out for 1920 px and scaled to the window.
    QVERIFY(m_page.evaluate(QStringLiteral("Math.abs(Number(document.body.style.zoom) - innerWidth / 1920) < 1e-6"))
                .toBool());
    // The libraries the page loads by name are there, qwebchannel.js among them.
    QVERIFY(m_page.evaluate(QStringLiteral("typeof QWebChannel === 'function' && typeof _ === 'function'"
                                           " && typeof echarts === 'object' && typeof Decimal === 'function'"))
                .toBool());
    shoot(QStringLiteral("login.png"));
}

void PageProgramTest::loginShowsFrameAndLogsOut()
{
    // The registered owner is preselected from the account list.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.login-account').textContent.includes(%1)")
                                 .arg(quoted(kOwner))));

    // A wrong password is refused with the native side's message and the screen stays.
    QVERIFY(m_page.evaluate(typeInto(".login-password input", "not-the-password")).toBool());
    QVERIFY(m_page.evaluate(click(".login-submit")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.ivu-message')"
                                            " && document.querySelector('.ivu-message').textContent.includes('密码错误')")));
    QCOMPARE(m_page.evaluate(QStringLiteral("location.hash")).toString(), QStringLiteral("#/login"));

    QVERIFY(m_page.evaluate(typeInto(".login-password input", kSecret)).toBool());
    QVERIFY(m_page.evaluate(click(".login-submit")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("['#/home', '#/generalization'].includes(location.hash) && !!document.querySelector('.frame .sidebar')"),
                             60000));

    // The permissions came with the login: the owner holds every one of the venue's.
    const QJsonObject login = QJsonDocument::fromJson(m_page.evaluate(kLoginState).toString().toUtf8()).object();
    QVERIFY(login.value("loggedIn").toBool());
    const QJsonObject permission = login.value("permission").toObject();
    QCOMPARE(permission.size(), m_permissionCount);
    for (const QJsonValue &p : permission)
        QVERIFY(p.toObject().value("checked").toBool());
    // No password reached the page, neither typed nor answered.
    QVERIFY(!m_page.evaluate(kLoginState).toString().contains(kSecret));
    QVERIFY(!m_page.evaluate(kLoginState).toString().contains("password"));

    // The sidebar: the home entry and every built screen whose page permission the login holds.
    const QJsonArray routes = m_page
                                  .evaluate(QStringLiteral("document.querySelector('#app').__vue_app__.config"
                                                           ".globalProperties.$router.getRoutes().map((r) => r.name)"))
                                  .toArray();
    QSet<QString> expected{QStringLiteral("home")};
    for (const QString &url : qAsConst(m_pagePermissions))
        if (routes.contains(url))
            expected.insert(url);
    const QJsonArray shown = m_page
                                 .evaluate(QStringLiteral("[...document.querySelectorAll('.sidebar .sidebar-item')]"
                                                          ".map((e) => e.dataset.url)"))
                                 .toArray();
    QSet<QString> shownUrls;
    for (const QJsonValue &v : shown)
        shownUrls.insert(v.toString());
    QCOMPARE(shownUrls, expected);
    QCOMPARE(shown.size(), expected.size());
    QVERIFY(m_page.evaluate(QStringLiteral("document.querySelector('.frame-header .operator').textContent.trim()"))
                .toString()
                .size()
            > 0);
    // No cloud websocket answers here: the top bar says so once the first cost pass has looked
    // (it once said 网络正常 whatever the connection).
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.frame-header .net').textContent.trim() === '网络断开'"),
        30000));
    shoot(QStringLiteral("frame.png"));

    // Logging out through the account switch: back to the login screen with the account kept,
    // and the frame is closed until the next login.
    QVERIFY(m_page.evaluate(click(".frame-header .account")).toBool());
    QVERIFY(m_page.waitUntil(click(".menu-switch")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/login' && !!document.querySelector('.login-submit')")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.login-account').textContent.includes(%1)")
                                 .arg(quoted(kOwner))));
    QVERIFY(!QJsonDocument::fromJson(m_page.evaluate(kLoginState).toString().toUtf8()).object().value("loggedIn").toBool());
    QVERIFY(m_page.evaluate(QStringLiteral("location.hash = '#/home'; true")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/login'")));
}

// The settings screen: a time-segment charge setting made through the form reaches the store as
// the form showed it, is listed, changed with a snapshot per change, and a setting that table
// types use is refused with the native side's message.
void PageProgramTest::settingsKeepChargeSettings()
{
    const QString db = m_appDir->filePath(QStringLiteral("mirtData.db"));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/login' && !!document.querySelector('.login-submit')")));
    QVERIFY(m_page.evaluate(typeInto(".login-password input", kSecret)).toBool());
    QVERIFY(m_page.evaluate(click(".login-submit")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("['#/home', '#/generalization'].includes(location.hash)"), 60000));
    QVERIFY(m_page.waitUntil(click(".sidebar-item[data-url='setUp']")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/setUp'"
                                            " && document.querySelector('.charge-table').textContent.includes('标准计费')")));

    // A new setting: periods 0-12, 12-18 and 18-24, member prices on the second one, a service fee.
    QVERIFY(m_page.evaluate(click(".charge-add")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.charge-form .charge-form-name input')")));
    QVERIFY(m_page.evaluate(typeInto(".charge-form .charge-form-name input", "夜场分时段")).toBool());
    QVERIFY(m_page.evaluate(clickText(".charge-form .charge-form-mode label", "分时段计费")).toBool());
    QVERIFY(m_page.waitUntil(click(".charge-form .period-add")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.charge-form .period-row').length === 2")));
    QVERIFY(m_page.evaluate(click(".charge-form .period-add")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.charge-form .period-row').length === 3")));
    const QStringList prices {"20", "30", "40.5"};
    for (int i = 0; i < prices.size(); ++i)
        QVERIFY(m_page.evaluate(typeInto(QStringLiteral(".charge-form .period-row:nth-child(%1) .period-price input").arg(i + 1),
                                         prices.at(i)))
                    .toBool());
    QVERIFY(m_page.evaluate(clickText(".charge-form .period-row:nth-child(2) .period-vip label", "自定义计费")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelectorAll('.charge-form .period-row:nth-child(2) .member-price input').length === 2")));
    QVERIFY(m_page.evaluate(typeInto(".charge-form .period-row:nth-child(2) .member-price:nth-child(1) input", "25")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".charge-form .period-row:nth-child(2) .member-price:nth-child(2) input", "28")).toBool());
    QVERIFY(m_page.evaluate(click(".charge-form .charge-form-serve")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.charge-form .serves .ranges input').length === 2")));
    QVERIFY(m_page.evaluate(typeInto(".charge-form .serves .ranges .serve-minutes input", "30")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".charge-form .serves .ranges .serve-price input", "5")).toBool());
    QVERIFY(m_page.evaluate(click(".charge-form .charge-form-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("添加成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.charge-table').textContent.includes('夜场分时段')")));

    const QStringList setting = storedRows(db, "select id, mode_id, section_type, exceed_type, serve from chargeSetting "
                                               "where name = '夜场分时段' and is_del = 0");
    QCOMPARE(setting.size(), 1);
    const QString id = setting.first().section('|', 0, 0);
    QCOMPARE(setting.first().section('|', 1), QStringLiteral("4|1|9|1"));
    QCOMPARE(storedRows(db, "select start_time, end_time, printf('%.2f', price) from chargeRule where set_id = " + id + " order by id"),
             (QStringList {"0|12|20.00", "12|18|30.00", "18|24|40.50"}));
    // The member prices of the second period, by level; the other periods' levels pay the period price.
    QCOMPARE(storedRows(db, "select m.member_level_id, m.status, printf('%.2f', m.price) from chargeMemberLevel m join chargeRule r on "
                            "r.id = m.rule_id where m.set_id = " + id + " and r.start_time = 12 order by m.member_level_id"),
             (QStringList {"1|1|25.00", "2|1|28.00"}));
    QCOMPARE(storedRows(db, "select count(*) from chargeMemberLevel where status = 0 and set_id = " + id),
             QStringList {"4"});
    QCOMPARE(storedRows(db, "select count(*) from festivalList where ruleId in (select id from chargeRule where set_id = "
                            + id + ")"),
             QStringList {"9"});
    QCOMPARE(storedRows(db, "select type, min_1, printf('%.2f', price) from chargeServeCost where set_id = " + id),
             QStringList {"1|30|5.00"});

    // Changed through the editor: a new name and a new price of the first period.
    QVERIFY(m_page.evaluate(clickInRow(".charge-table .charge-row", "夜场分时段", ".charge-edit")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.charge-form .charge-form-name input').value === '夜场分时段'"
                                            " && document.querySelectorAll('.charge-form .period-row').length === 3")));
    QVERIFY(m_page.evaluate(typeInto(".charge-form .charge-form-name input", "夜场分时段二")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".charge-form .period-row:nth-child(1) .period-price input", "22")).toBool());
    QVERIFY(m_page.evaluate(click(".charge-form .charge-form-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("修改成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.charge-table').textContent.includes('夜场分时段二')")));
    QCOMPARE(storedRows(db, "select start_time, end_time, printf('%.2f', price) from chargeRule where set_id = " + id + " order by id"),
             (QStringList {"0|12|22.00", "12|18|30.00", "18|24|40.50"}));
    QCOMPARE(storedRows(db, "select printf('%.2f', price) from chargeMemberLevel where status = 1 and set_id = " + id + " order by id"),
             (QStringList {"25.00", "28.00"}));

    // The detail lists the two snapshots, newest first.
    QVERIFY(m_page.evaluate(clickInRow(".charge-table .charge-row", "夜场分时段二", ".charge-show")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.charge-detail .snapshot').length === 2")));
    const QJsonArray versions = m_page
                                    .evaluate(QStringLiteral("[...document.querySelectorAll('.charge-detail .snapshot')]"
                                                             ".map((s) => Number(s.dataset.settingId))"))
                                    .toArray();
    QCOMPARE(versions.size(), 2);
    QVERIFY(versions.at(0).toInt() > versions.at(1).toInt());
    QVERIFY(m_page.evaluate(QStringLiteral("document.querySelectorAll('.charge-detail .snapshot')[0].textContent"))
                .toString()
                .contains(QStringLiteral("22.00")));
    QVERIFY(m_page.evaluate(click(".charge-detail .ivu-drawer-close")).toBool());

    // The seeded setting is the default of one table type and a choice of another: refused.
    QVERIFY(m_page.waitUntil(clickInRow(".charge-table .charge-row", "标准计费", ".charge-delete")));
    QVERIFY(m_page.waitUntil(click(".ivu-modal-confirm-footer .ivu-btn-primary")));
    QVERIFY(m_page.waitUntil(messageShows("中式八球已选择为默认计费规则 斯诺克已选择为可选计费规则 无法删除")));
    QCOMPARE(storedRows(db, "select is_del from chargeSetting where id = 1"), QStringList {"0"});
    shoot(QStringLiteral("setup-charge.png"));
}

// The other two tabs against the native operations: an assistant level on the new charge
// setting, which then keeps that setting from being deleted, and a set meal with a commodity.
void PageProgramTest::settingsKeepLevelsAndSetMeals()
{
    const QString db = m_appDir->filePath(QStringLiteral("mirtData.db"));
    const QString chargeId = storedRows(db, "select id from chargeSetting where name = '夜场分时段二'").value(0);
    QVERIFY(!chargeId.isEmpty());

    QVERIFY(m_page.waitUntil(showTab("助教等级")));
    QVERIFY(m_page.waitUntil(click(".level-add")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.level-form .level-form-name input')")));
    QVERIFY(m_page.evaluate(typeInto(".level-form .level-form-name input", "初级助教")).toBool());
    QVERIFY(m_page.evaluate(click(".level-form .level-form-charge .ivu-select-selection")).toBool());
    QVERIFY(m_page.waitUntil(clickText(".level-form .level-form-charge .ivu-select-item", "夜场分时段二")));
    QVERIFY(m_page.evaluate(typeInto(".level-form .level-form-single input", "50")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".level-form .level-form-class-rate input", "30")).toBool());
    QVERIFY(m_page.evaluate(click(".level-form .level-form-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("添加成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("[...document.querySelectorAll('.level-table .level-row')]"
                                            ".some((r) => r.textContent.includes('初级助教') && r.textContent.includes('夜场分时段二'))")));
    QCOMPARE(storedRows(db, "select type, charge_id, printf('%.2f', single_assistant_price) from assistantLevel "
                            "where name = '初级助教' and is_del = 0"),
             QStringList {"0|" + chargeId + "|50.00"});
    QCOMPARE(storedRows(db, "select ItemType, divideRate from divide_config where ItemName = '初级助教' order by ItemType"),
             (QStringList {"2|30", "3|0"}));

    // The level now uses the charge setting.
    QVERIFY(m_page.waitUntil(showTab("计费方式")));
    QVERIFY(m_page.waitUntil(clickInRow(".charge-table .charge-row", "夜场分时段二", ".charge-delete")));
    QVERIFY(m_page.waitUntil(click(".ivu-modal-confirm-footer .ivu-btn-primary")));
    QVERIFY(m_page.waitUntil(messageShows("助教级别:初级助教,正在使用此计费规则 无法删除")));

    // A set meal on a table type and a commodity, both picked from the native lists.
    QVERIFY(m_page.waitUntil(showTab("套餐")));
    QVERIFY(m_page.waitUntil(click(".meal-add")));

    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.meal-form .meal-form-name input')")));
    QVERIFY(m_page.evaluate(typeInto(".meal-form .meal-form-name input", "畅打两小时")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".meal-form .meal-form-price input", "88.5")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".meal-form .meal-form-minutes input", "120")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(() => { const l = [...document.querySelectorAll('.meal-form .meal-form-tables .ivu-checkbox-wrapper')]"
        ".find((w) => w.textContent.includes('中式八球')); if (!l) return false;"
        " l.querySelector('input').click(); return true })()")));
    QVERIFY(m_page.evaluate(click(".meal-form .meal-add-commodity")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.meal-form .meal-commodity .ivu-select-selection')")));
    QVERIFY(m_page.evaluate(click(".meal-form .meal-commodity .ivu-select-selection")).toBool());
    QVERIFY(m_page.waitUntil(clickText(".meal-form .meal-commodity .ivu-select-item", "可乐")));
    QVERIFY(m_page.evaluate(typeInto(".meal-form .meal-commodity .commodity-number input", "2")).toBool());
    QVERIFY(m_page.evaluate(click(".meal-form .meal-form-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("添加成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("[...document.querySelectorAll('.meal-table .meal-row')].some((r) =>"
                                            " r.textContent.includes('畅打两小时') && r.textContent.includes('中式八球')"
                                            " && r.textContent.includes('可乐×2'))")));
    QCOMPARE(storedRows(db, "select printf('%.2f', price), second, poolTable_type_id, week from setMeal where name = '畅打两小时'"),
             QStringList {"88.50|7200|1|1,2,3,4,5,6,7"});
    QCOMPARE(storedRows(db, "select c.commodity_id, c.number, c.commodity_name from setMealCommodity c join setMeal m on "
                            "m.id = c.set_meal_id where m.name = '畅打两小时'"),
             QStringList {"1|2|可乐"});
}

void PageProgramTest::drainUploadsQueue()
{
    // The registration and the login queued statements for the cloud; the page's drain takes
    // them from the native queue, posts them with their hash and acknowledges them. The first
    // cycle runs 30 s after the page loaded, a later one when the login came after it.
    QTRY_VERIFY_WITH_TIMEOUT(m_service->jsonUploads() > 0, 150000);
    const QStringList received = m_service->received();
    QVERIFY(!received.isEmpty());
    QVERIFY(std::any_of(received.begin(), received.end(),
                        [](const QString &sql) { return sql.contains("mirt_sync_stadium"); }));
}

QTEST_MAIN(PageProgramTest)
#include "PageProgramTest.moc"
