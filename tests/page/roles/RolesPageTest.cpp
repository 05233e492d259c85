/*
 * Drives the running program's web page with small scripts and compares what it shows with the
 * rows stored in the venue's database. The tests form one story and share one venue: the first
 * makes the role 收银员 and the cashier's account, the second logs in with that account, the third
 * takes a page away from the role, and the last renumbers the accounts. A step polled with
 * waitUntil may need time to come true, while a step run with evaluate gets a single try on a page
 * that is already in place. Run out of order, the later tests lack the role, the account or the
 * login they start from.
 */
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QJsonArray>
#include <QSet>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000051");
const QString kSecret = QStringLiteral("R0les-0wner-pass");
// This account does not exist at the start; the first test creates it through the account form
// with the password below.
const QString kCashier = QStringLiteral("13900000051");
const QString kCashierSecret = QStringLiteral("R0les-cashier-pass");

// Yields the url of each sidebar entry as an array. The home entry is filtered out, so the
// expected sets below leave it out too.
const QString kSidebar = QStringLiteral("[...document.querySelectorAll('.sidebar .sidebar-item')].map((e) => "
                                        "e.dataset.url).filter((u) => u !== 'home')");

} // namespace

// Roles on a freshly registered venue, in the real program: the owner keeps his own
// super-administrator role when the venue's first role is made, a new role is offered in the
// account form at once, and a cashier sees and reaches only the screens his role holds, as the
// role stood when he logged in. Screenshots go to $TAV_SCREENSHOT_DIR when it is set.
class RolesPageTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order they are declared, with initTestCase first and
    // cleanupTestCase last, so a new test has to be placed where its starting state exists. The
    // renumbering of accounts stays at the end because the first test expects the owner under id
    // 1.
    void initTestCase();
    void cleanupTestCase();
    void ownerKeepsHisRoleBesideTheFirstRole();
    void cashierSeesAndReachesOnlyHisScreens();
    void aNarrowedRoleAppliesAtTheNextLogin();
    void anOwnerRegisteredUnderAnotherIdKeepsHisForm();

private:
    // Needs someone logged in already, since it starts from the frame's header, and at least two
    // accounts, since the list check wants more than one entry. Returns false at the first step
    // that fails, without trying the rest.
    bool logInAs(const QString &account, const QString &secret);
    QSet<QString> sidebar();
    QString db() const { return m_venue.db(); }

    // Must stay declared before m_page: members are initialised in declaration order, and the
    // reference below is taken from this object.
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// When this fails, Qt Test skips the test functions, so none of them runs against a venue that did
// not start.
void RolesPageTest::initTestCase()
{
    // Nothing seeded: the venue is as the registration left it.
    QVERIFY2(m_venue.start({}), qPrintable(m_venue.errorText()));
}

void RolesPageTest::cleanupTestCase()
{
    m_venue.stop();
}

// Through the account switch of the frame and the login screen's account list.
bool RolesPageTest::logInAs(const QString &account, const QString &secret)
{
    // Meant to be polled: a call that finds no matching option opens the list if it is closed and
    // answers false, so that the next call can find and click it. The account fills both %1
    // places.
    const QString choose = QStringLiteral(
        "(() => { const s = document.querySelector('.login-account'); if (!s) return false;"
        " const o = [...s.querySelectorAll('.ivu-select-item')].find((x) => x.textContent.includes(%1));"
        " if (o) { o.click(); return s.textContent.includes(%1) }"
        " if (!s.classList.contains('ivu-select-visible')) s.querySelector('.ivu-select-selection').click();"
        " return false })()")
                               .arg(quoted(account));
    // Opened, the list shows every account, not only the one chosen before.
    const QString everyAccount
        = QStringLiteral("(() => { const s = document.querySelector('.login-account'); if (!s) return false;"
                         " if (!s.classList.contains('ivu-select-visible')) { "
                         "s.querySelector('.ivu-select-selection').click();"
                         " return false }"
                         " const items = [...s.querySelectorAll('.ivu-select-item')];"
                         " return items.length > 1 && items.every((x) => x.style.display !== 'none') })()");
    // The order matters: the login button must be there before the list is touched, and the list
    // must show its entries unfiltered before one is chosen. Either landing screen counts as
    // logged in, but the sidebar has to exist as well, because callers read it straight
    // afterwards. This last wait is given its own limit of 60000.
    return m_page.evaluate(click(".frame-header .account")).toBool()
        && m_page.waitUntil(click(".menu-switch"))
        && m_page.waitUntil(
            QStringLiteral("location.hash === '#/login' && !!document.querySelector('.login-submit')"))
        && m_page.waitUntil(everyAccount) && m_page.waitUntil(choose)
        && m_page.evaluate(typeInto(".login-password input", secret)).toBool()
        && m_page.evaluate(click(".login-submit")).toBool()
        && m_page.waitUntil(QStringLiteral("['#/home', '#/generalization'].includes(location.hash) && "
                                           "!!document.querySelector('.sidebar')"),
            60000);
}

// Reads the page once, without waiting, so the frame must already be drawn; with no sidebar the
// result is an empty set. Being a set, it ignores the order of the entries.
QSet<QString> RolesPageTest::sidebar()
{
    QSet<QString> urls;
    for (const QJsonValue &v : m_page.evaluate(kSidebar).toArray())
        urls.insert(v.toString());
    return urls;
}

void RolesPageTest::ownerKeepsHisRoleBesideTheFirstRole()
{
    QVERIFY(m_venue.openScreen("setUp"));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.setup-tabs')")));
    QVERIFY(m_page.waitUntil(showTab("收银账号")));
    QVERIFY(m_page.waitUntil(rowShows(".account-table .account-row", { kOwner, "超级管理员" })));

    // No role of the venue's own yet: the account form says to make one first.
    QVERIFY(m_page.waitUntil(click(".account-add")));
    // The first half guards the second: reading textContent of an element that is not there yet
    // would throw instead of giving false.
    QVERIFY(
        m_page.waitUntil(QStringLiteral("!!document.querySelector('.account-form .account-form-no-role')"
                                        " && document.querySelector('.account-form .account-form-no-role')"
                                        ".textContent.includes('请先在“角色权限”中新增角色')")));
    QVERIFY(m_page.evaluate(click(".account-form .ivu-modal-close")).toBool());

    // The owner's role is listed, holding every permission, without an editor.
    QVERIFY(m_page.waitUntil(showTab("角色权限")));
    QVERIFY(m_page.waitUntil(rowShows(".role-table .role-row", { "超级管理员", "拥有全部权限" })));
    // A false answer means no edit button only because the line above has already seen the row; a
    // missing row would give false as well.
    QVERIFY(!m_page.evaluate(clickInRow(".role-table .role-row", "超级管理员", ".role-edit")).toBool());

    // The venue's first role: four pages.
    QVERIFY(m_page.evaluate(click(".role-add")).toBool());
    // The boxes may appear after the form does, so ticking waits until at least the four needed
    // are there.
    QVERIFY(
        m_page.waitUntil(QStringLiteral("document.querySelectorAll('.role-form .permission').length >= 4")));
    QVERIFY(m_page.evaluate(typeInto(".role-form .role-form-name input", "收银员")).toBool());
    // The page's name is the failure message, which tells which of the four could not be ticked.
    for (const char *page : { "营业", "桌台挂单", "商品挂单", "助教挂单" })
        QVERIFY2(m_page.evaluate(tick(".role-form", page)).toBool(), page);
    QVERIFY(m_page.evaluate(click(".role-form .role-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".role-table .role-row", { "收银员" })));
    const QString roleId = storedRows(db(), "select id from role where name = '收银员'").value(0);
    // A missing role gives an empty string, which converts to 0 and fails here too. Id 1 is the
    // owner's role, as the last test confirms, so the new role must have come after it.
    QVERIFY(roleId.toInt() > 1);
    // Four ticked pages must leave exactly four permission rows under the new role's id.
    QCOMPARE(storedRows(db(), "select count(*) from adminPermission where type = 1 and r_u_id = " + roleId),
        QStringList { "4" });
    QCOMPARE(storedRows(db(), "select r.name from admin a join role r on r.id = a.role_id where a.id = 1"),
        QStringList { "超级管理员" });

    // Opened again, the editor shows the role's own four, not every permission.
    QVERIFY(m_page.evaluate(clickInRow(".role-table .role-row", "收银员", ".role-edit")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelectorAll('.role-form .permission .ivu-checkbox-checked').length === 4")));
    // Rules out a form that lists just the four granted pages: four checked boxes prove something
    // only among more than four.
    QVERIFY(
        m_page.evaluate(QStringLiteral("document.querySelectorAll('.role-form .permission').length")).toInt()
        > 4);
    QVERIFY(m_venue.shoot(QStringLiteral("setup-role-editor.png")));
    QVERIFY(m_page.evaluate(click(".role-form .ivu-modal-close")).toBool());

    // The account form offers the new role at once, and not the owner's.
    QVERIFY(m_page.waitUntil(showTab("收银账号")));
    QVERIFY(m_page.waitUntil(click(".account-add")));
    // An empty account field together with the missing hint shows a fresh form that now knows of a
    // role.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.account-form .account-form-account input').value === ''"
                       " && !document.querySelector('.account-form .account-form-no-role')")));
    // Comparing the whole array checks both sides at once: the new role is offered, and 超级管理员 is
    // not among the choices.
    QCOMPARE(m_page
                 .evaluate(QStringLiteral(
                     "[...document.querySelectorAll('.account-form .account-form-role .ivu-select-item')]"
                     ".map((o) => o.textContent.trim())"))
                 .toArray(),
        QJsonArray { "收银员" });
    QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-account input", kCashier)).toBool());
    QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-name input", "小周")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-password input", kCashierSecret)).toBool());
    QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-rep input", kCashierSecret)).toBool());
    QVERIFY(m_page.waitUntil(pick(".account-form .account-form-role", "收银员")));
    QVERIFY(m_page.evaluate(click(".account-form .account-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".account-table .account-row", { kCashier, "收银员" })));
    QVERIFY(m_page.waitUntil(rowShows(".account-table .account-row", { kOwner, "超级管理员" })));
    // Ties the stored account to the id read earlier, not just to a role of the same name on the
    // screen.
    QCOMPARE(storedRows(db(), "select role_id from admin where account = '" + kCashier + "'"),
        QStringList { roleId });
}

void RolesPageTest::cashierSeesAndReachesOnlyHisScreens()
{
    QVERIFY(logInAs(kCashier, kCashierSecret));
    // Of his four pages, the screens the page has; no settings, no approval records.
    QCOMPARE(sidebar(), (QSet<QString> { "trade", "pooltableorder", "commodityorder", "assistantorder" }));
    QVERIFY(m_venue.shoot(QStringLiteral("frame-cashier.png")));

    // Each refusal names the screen's right and whom to ask for it.
    const QList<QPair<QString, QString>> screens { { "setUp", "设置" }, { "applyRecord", "审批记录" },
        { "assistant", "助教" } };
    for (const auto &screen : screens) {
        // The closing true gives toBool a boolean instead of the assigned string. The assignment
        // changes the hash at once, so finding '#/home' afterwards means the page was sent back,
        // not that it never left.
        QVERIFY(m_page.evaluate(QStringLiteral("location.hash = '#/%1'; true").arg(screen.first)).toBool());
        QVERIFY2(m_page.waitUntil(QStringLiteral("location.hash === '#/home'")), qPrintable(screen.first));
        // For setUp, for example, the message has to ask for the “设置” right.
        QVERIFY(m_venue.waitMessage(QStringLiteral("您无此操作权限：需要“%1”权限，请联系管理员开通").arg(screen.second)));
    }
    // A permitted screen still opens after the three refusals.
    QVERIFY(m_venue.openScreen("pooltableorder"));
}

void RolesPageTest::aNarrowedRoleAppliesAtTheNextLogin()
{
    QVERIFY(logInAs(kOwner, kSecret));
    QVERIFY(sidebar().contains("setUp"));
    QVERIFY(m_venue.openScreen("setUp"));
    QVERIFY(m_page.waitUntil(showTab("角色权限")));
    QVERIFY(m_page.waitUntil(clickInRow(".role-table .role-row", "收银员", ".role-edit")));
    // Waits for the stored rights to be loaded, because the next step is a click on a box that
    // must already be checked in order to clear it.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelectorAll('.role-form .permission .ivu-checkbox-checked').length === 4")));
    // Clears the box, which leaves the role three of its four pages.
    QVERIFY(m_page.evaluate(tick(".role-form", "助教挂单")).toBool());
    QVERIFY(m_page.evaluate(click(".role-form .role-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));

    QVERIFY(logInAs(kCashier, kCashierSecret));
    QCOMPARE(sidebar(), (QSet<QString> { "trade", "pooltableorder", "commodityorder" }));
    // The entry is gone from the sidebar; going to the address directly must be turned back as
    // well.
    QVERIFY(m_page.evaluate(QStringLiteral("location.hash = '#/assistantorder'; true")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/home'")));
}

// The cloud may name the owner's account otherwise than 1: his form still shows his own role,
// fixed, and saves.
void RolesPageTest::anOwnerRegisteredUnderAnotherIdKeepsHisForm()
{
    // Both updates shift by the same 56, so a worker row holding 1 holds 57, just as account 1
    // becomes 57. Rows holding 0 are left alone.
    storedRows(db(), "update worker set is_admin = is_admin + 56 where is_admin > 0");
    storedRows(db(), "update admin set id = id + 56");
    // The results of the two updates are not looked at, so this confirms that they took effect: 1
    // + 56 = 57.
    QCOMPARE(storedRows(db(), "select min(id) from admin"), QStringList { "57" });
    // A new login is needed so that the session is opened under the changed id.
    QVERIFY(logInAs(kOwner, kSecret));
    QVERIFY(m_venue.openScreen("setUp"));
    QVERIFY(m_page.waitUntil(showTab("收银账号")));
    QVERIFY(m_page.waitUntil(clickInRow(".account-table .account-row", kOwner, ".account-edit")));
    // Waits until the form is filled with the owner's data, so that the name typed below is not
    // overwritten by late loading.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.account-form .account-form-account input').value === %1")
            .arg(quoted(kOwner))));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!!document.querySelector('.account-form .account-form-role.ivu-select-disabled')"
                       " && document.querySelector('.account-form "
                       ".account-form-role').textContent.includes('超级管理员')")));
    QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-name input", "老板")).toBool());
    QVERIFY(m_page.evaluate(click(".account-form .account-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("修改成功"));
    // One string checks three things: the id is still 57, the new name was saved, and the role is
    // still 1.
    QCOMPARE(storedRows(db(),
                 "select id || '|' || name || '|' || role_id from admin where account = '" + kOwner + "'"),
        QStringList { "57|老板|1" });
}

// Supplies main() for this test program. The .moc include below is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(RolesPageTest)
#include "RolesPageTest.moc"
