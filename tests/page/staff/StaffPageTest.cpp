/*
 * Drives the settings screen through scripts run in its page and checks an action twice: by the
 * message or row the page then shows, and by the rows stored in the database. Qt Test runs the
 * slots in the order they are declared, and they share one venue, page and database. Data
 * therefore passes from slot to slot: the role made first is picked for the cashier's account, and
 * that account's worker then leads the assistant group. Reordering or dropping a slot can break
 * those after it.
 */
#include "app/state/globals.h"
#include "db/Database.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

using namespace PageScript;

namespace {

// Doubles as the text that identifies the owner's row in the account table.
const QString kOwner = QStringLiteral("13800000003");
const QString kSecret = QStringLiteral("Staff-0wner-pass");
// Must be text the page would not contain for another reason, because the test searches the whole
// body's HTML for it.
const QString kCashierSecret = QStringLiteral("Cashier-pass-1");

} // namespace

// The staff and venue tabs of the settings screen in the real program: a role with permissions
// and an account made through the forms, the refusals with the native side's messages, no
// password in what the page shows, a venue setting and an interval price changed.
// Screenshots go to $TAV_SCREENSHOT_DIR when it is set.
class StaffPageTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the test slots, and a failure here keeps them from running.
    void initTestCase();
    void cleanupTestCase();
    void rolesKeepTheirPermissions();
    void accountsAreMadeAndRefused();
    void staffFollowTheirAccounts();
    void venueSettingsAreStored();
    void intervalPricesAreChanged();

private:
    void shoot(const QString &name);
    bool seed();
    bool waitMessage(const QString &text);
    QString db() const { return m_venue.db(); }

    // Must stay declared before m_page: members are initialised in declaration order, and m_page
    // binds to the page this object owns or hands out.
    PageVenue m_venue {kOwner, kSecret};
    DevToolsPage &m_page = m_venue.page();
};

// Two table types; the super-administrator role is the registration's.
bool StaffPageTest::seed()
{
    // The order of the rows matters: intervalPricesAreChanged expects 中式八球 to be the selected type
    // and its id to be 1.
    return LocalSql::run("insert into poolTableType (name, default_set, else_choose_set) "
                         "values ('中式八球', 0, ''), ('斯诺克', 0, '')");
}

void StaffPageTest::initTestCase()
{
    // The seeding goes in as a callback, so start() decides when it runs and can report its
    // failure through errorText().
    QVERIFY2(m_venue.start([this] { return seed(); }),
             qPrintable(m_venue.errorText()));
    // A click is wrapped in waitUntil where the element may not be there yet, and run once through
    // evaluate where an earlier step has already waited for it.
    QVERIFY(m_page.waitUntil(click(".sidebar-item[data-url='setUp']")));
    // The hash can change before the screen is drawn, so the tabs themselves are awaited too. The
    // !! turns the element into a plain boolean for the script's result.
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/setUp' && !!document.querySelector('.setup-tabs')")));
}

void StaffPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void StaffPageTest::shoot(const QString &name)
{
    // A failing QVERIFY returns from this helper alone: the test is marked as failed, but the
    // calling slot carries on.
    QVERIFY(m_venue.shoot(name));
}

bool StaffPageTest::waitMessage(const QString &text)
{
    return m_venue.waitMessage(text);
}

void StaffPageTest::rolesKeepTheirPermissions()
{
    QVERIFY(m_page.waitUntil(showTab("角色权限")));
    // The built-in role's row shows that the list has loaded before the form is opened.
    QVERIFY(m_page.waitUntil(rowShows(".role-table .role-row", {"超级管理员"})));

    // A new role with the whole first group of the catalogue and one permission of the second.
    QVERIFY(m_page.evaluate(click(".role-add")).toBool());
    // Groups 0 and 1 are both used below, so at least two must have been drawn.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.role-form .group').length >= 2")));
    QVERIFY(m_page.evaluate(typeInto(".role-form .role-form-name input", "收银员")).toBool());
    QVERIFY(m_page.evaluate(clickWithin(".role-form .group", 0, ".group-all input")).toBool());
    QVERIFY(m_page.evaluate(clickWithin(".role-form .group", 1, ".permission input")).toBool());
    // The selector counts ticks inside .permission elements, so the group's own "all" box is not
    // included.
    const int ticked = m_page.evaluate(QStringLiteral("document.querySelectorAll('.role-form .permission .ivu-checkbox-checked').length"))
                           .toInt();
    // At least one permission from the first group plus one from the second makes 2.
    QVERIFY(ticked >= 2);
    // The ids are read from the page's data-permission attributes, so the test holds no list of
    // its own and keeps working when the catalogue changes.
    const QJsonArray tickedIds = m_page
                                     .evaluate(QStringLiteral("[...document.querySelectorAll('.role-form .permission')]"
                                                              ".filter((p) => p.querySelector('.ivu-checkbox-checked'))"
                                                              ".map((p) => Number(p.dataset.permission))"))
                                     .toArray();
    QVERIFY(m_page.evaluate(click(".role-form .role-form-save")).toBool());
    QVERIFY(waitMessage("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".role-table .role-row", {"收银员"})));
    // value(0) gives an empty string when no row matches. The check that follows stops the test
    // before that empty text is appended to the SQL below.
    const QString roleId = storedRows(db(), "select id from role where name = '收银员'").value(0);
    QVERIFY(!roleId.isEmpty());
    QStringList expected;
    for (const QJsonValue &v : tickedIds)
        expected << QString::number(v.toInt());
    // The query below has no "order by", so both lists are sorted before comparing. They sort as
    // text, with "10" before "9", which does no harm because both sides sort alike.
    expected.sort();
    // A role's grants are the rows with type 1 whose r_u_id is the role's id.
    QStringList stored = storedRows(db(), "select permission_id from adminPermission where type = 1 and r_u_id = " + roleId);
    stored.sort();
    QCOMPARE(stored, expected);
    // Ties together the two separate readings of the page, the number of ticked boxes and the list
    // of ticked ids.
    QCOMPARE(stored.size(), ticked);

    // Opened again, the form shows the role's grants.
    QVERIFY(m_page.evaluate(clickInRow(".role-table .role-row", "收银员", ".role-edit")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.role-form .permission .ivu-checkbox-checked').length === %1")
                                 .arg(ticked)));
    QVERIFY(m_page.evaluate(click(".role-form .ivu-modal-close")).toBool());

    // The same name again, and the super administrator's role: refused with the native messages.
    QVERIFY(m_page.waitUntil(click(".role-add")));
    // The form has just shown the role 收银员. Waiting for an empty name makes sure it was reset, as
    // text typed earlier could be overwritten.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.role-form .group').length >= 2"
                                            " && document.querySelector('.role-form .role-form-name input').value === ''")));
    QVERIFY(m_page.evaluate(typeInto(".role-form .role-form-name input", "收银员")).toBool());
    QVERIFY(m_page.evaluate(clickWithin(".role-form .group", 1, ".permission input")).toBool());
    QVERIFY(m_page.evaluate(click(".role-form .role-form-save")).toBool());
    QVERIFY(waitMessage("角色名已存在，添加失败"));
    QVERIFY(m_page.evaluate(click(".role-form .ivu-modal-close")).toBool());
    QCOMPARE(storedRows(db(), "select count(*) from role where name = '收银员'"), QStringList {"1"});

    QVERIFY(m_page.waitUntil(clickInRow(".role-table .role-row", "超级管理员", ".role-delete")));
    // The refusal arrives only once the question has been confirmed, so the dialog has to be
    // accepted first.
    QVERIFY(m_page.waitUntil(click(".ivu-modal-confirm-footer .ivu-btn-primary")));
    QVERIFY(waitMessage("此角色系统定义为超级管理员角色，不可删除！"));
    QCOMPARE(storedRows(db(), "select name from role where id = 1"), QStringList {"超级管理员"});
}

void StaffPageTest::accountsAreMadeAndRefused()
{
    const QString phone = QStringLiteral("13900000001");
    QVERIFY(m_page.waitUntil(showTab("收银账号")));
    QVERIFY(m_page.waitUntil(rowShows(".account-table .account-row", {kOwner})));

    // The phone is the same in both calls, which is what makes the second one a duplicate. A
    // failing QVERIFY leaves only the lambda, so the slot then goes on to its next check.
    auto fillNew = [&](const QString &name) {
        QVERIFY(m_page.waitUntil(click(".account-add")));
        QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.account-form .account-form-account input').value === ''")));
        QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-account input", phone)).toBool());
        QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-name input", name)).toBool());
        QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-password input", kCashierSecret)).toBool());
        QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-rep input", kCashierSecret)).toBool());
        // The role comes from rolesKeepTheirPermissions; without it there is no such option to
        // pick.
        QVERIFY(m_page.waitUntil(pick(".account-form .account-form-role", "收银员")));
        QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-erase input", "10")).toBool());
        QVERIFY(m_page.evaluate(click(".account-form .account-form-save")).toBool());
    };
    fillNew(QStringLiteral("小李"));
    QVERIFY(waitMessage("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".account-table .account-row", {phone, "小李", "收银员"})));
    const QString roleId = storedRows(db(), "select id from role where name = '收银员'").value(0);
    // printf fixes the limit at two decimals, so the typed "10" is compared as 10.00 however the
    // column holds it. storedRows joins a row's columns with "|".
    QCOMPARE(storedRows(db(), "select name, role_id, type, password, printf('%.2f', eraseMaxLimit) from admin where account = '" + phone + "'"),
             QStringList {"小李|" + roleId + "|2|" + kCashierSecret + "|10.00"});
    // The id finds the same account after the edit below has changed its name.
    const QString adminId = storedRows(db(), "select id from admin where account = '" + phone + "'").value(0);
    // is_admin holds the id of the linked account here, not a yes or no flag. The worker takes its
    // name and tel from the account's name and phone.
    QCOMPARE(storedRows(db(), "select name, tel, is_del from worker where is_admin = " + adminId),
             QStringList {"小李|" + phone + "|0"});

    // The same account again is refused, and nothing is added.
    fillNew(QStringLiteral("小李的同号"));
    QVERIFY(waitMessage("账号已存在"));
    // The refusal leaves the form open, so it is closed by hand before a row is edited.
    QVERIFY(m_page.evaluate(click(".account-form .ivu-modal-close")).toBool());
    QCOMPARE(storedRows(db(), "select count(*) from admin where account = '" + phone + "'"), QStringList {"1"});

    // An edit starts without a password and keeps the stored one when none is typed.
    QVERIFY(m_page.waitUntil(clickInRow(".account-table .account-row", phone, ".account-edit")));
    // Once the stored name is in its field the form has been filled, and only then do empty
    // password fields mean anything.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.account-form .account-form-name input').value === '小李'")));
    // The two values are joined, so one comparison with the empty string covers both fields.
    QCOMPARE(m_page.evaluate(QStringLiteral("document.querySelector('.account-form .account-form-password input').value"
                                            " + document.querySelector('.account-form .account-form-rep input').value"))
                 .toString(),
             QString());
    QVERIFY(m_page.evaluate(typeInto(".account-form .account-form-name input", "小李二")).toBool());
    QVERIFY(m_page.evaluate(click(".account-form .account-form-save")).toBool());
    QVERIFY(waitMessage("修改成功"));
    QVERIFY(m_page.waitUntil(rowShows(".account-table .account-row", {phone, "小李二"})));
    QCOMPARE(storedRows(db(), "select name, password from admin where id = " + adminId),
             QStringList {"小李二|" + kCashierSecret});

    // Neither password is anywhere on the page.
    QVERIFY(!m_page.evaluate(QStringLiteral("document.body.innerHTML")).toString().contains(kCashierSecret));
    // innerHTML includes attributes and hidden elements, not just the text in view.
    QVERIFY(!m_page.evaluate(QStringLiteral("document.body.innerHTML")).toString().contains(kSecret));
    shoot(QStringLiteral("setup-staff.png"));

    // The super administrator cannot be deleted.
    const QString first = storedRows(db(), "select account from admin where id = 1").value(0);
    // The row is found by its account text, and an empty one could not identify it.
    QVERIFY(!first.isEmpty());
    QVERIFY(m_page.waitUntil(clickInRow(".account-table .account-row", first, ".account-delete")));
    QVERIFY(m_page.waitUntil(click(".ivu-modal-confirm-footer .ivu-btn-primary")));
    QVERIFY(waitMessage("此角色系统定义为超级管理员角色，不可删除！"));
    QCOMPARE(storedRows(db(), "select count(*) from admin where id = 1"), QStringList {"1"});
}

// The staff list shows the account's worker under its edited name; an only assistant group
// cannot be deleted.
void StaffPageTest::staffFollowTheirAccounts()
{
    QVERIFY(m_page.waitUntil(showTab("员工/教练/分组")));
    QVERIFY(m_page.waitUntil(rowShows(".worker-table .worker-row", {"小李二", "收银员"})));

    QVERIFY(m_page.evaluate(clickText(".staff-kind label", "助教分组")).toBool());
    QVERIFY(m_page.waitUntil(click(".group-add")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.group-form .group-form-name input')")));
    QVERIFY(m_page.evaluate(typeInto(".group-form .group-form-name input", "A组")).toBool());
    // An option reads as the worker's name with the phone in full-width brackets. Both come from
    // accountsAreMadeAndRefused and must change along with it.
    QVERIFY(m_page.waitUntil(pick(".group-form .group-form-leader", "小李二（13900000001）")));
    QVERIFY(m_page.evaluate(click(".group-form .group-form-save")).toBool());
    QVERIFY(waitMessage("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".group-table .group-row", {"A组", "小李二"})));
    QVERIFY(m_page.waitUntil(clickInRow(".group-table .group-row", "A组", ".group-delete")));
    QVERIFY(m_page.waitUntil(click(".ivu-modal-confirm-footer .ivu-btn-primary")));
    QVERIFY(waitMessage("助教分组至少保留一个，删除失败"));
    // Deletion is recorded in is_del, so 0 shows that the group was kept. The refusal depends on
    // this being the only group.
    QCOMPARE(storedRows(db(), "select is_del from assistantGroup where name = 'A组'"), QStringList {"0"});

    // A new coach's gender is the cashier's choice: none is ticked, and the coach is not saved
    // until one is.
    QVERIFY(m_page.evaluate(clickText(".staff-kind label", "教练")).toBool());
    QVERIFY(m_page.waitUntil(click(".coach-add")));
    QVERIFY(
        m_page.waitUntil(QStringLiteral("!!document.querySelector('.coach-form .coach-form-name input')")));
    QCOMPARE(m_page
                 .evaluate(QStringLiteral("document.querySelectorAll('.coach-form .coach-form-gender "
                                          ".ivu-radio-wrapper-checked').length"))
                 .toInt(),
        0);
    // Name and phone are both filled in, leaving gender as the one missing choice.
    QVERIFY(m_page.evaluate(typeInto(".coach-form .coach-form-name input", "王教练")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".coach-form .coach-form-tel input", "13900000077")).toBool());
    QVERIFY(m_page.evaluate(click(".coach-form .coach-form-save")).toBool());
    QVERIFY(waitMessage("请选择性别"));
    QCOMPARE(storedRows(db(), "select count(*) from coach where name = '王教练'"), QStringList { "0" });
    shoot("setup-coach-gender.png");
    // The form stayed open with its entries after the refusal, so ticking 女 is all the second save
    // needs. It is stored as 2.
    QVERIFY(m_page.evaluate(clickText(".coach-form .coach-form-gender .ivu-radio-wrapper", "女")).toBool());
    QVERIFY(m_page.evaluate(click(".coach-form .coach-form-save")).toBool());
    QVERIFY(waitMessage("添加成功"));
    QCOMPARE(storedRows(db(), "select gender from coach where name = '王教练'"), QStringList { "2" });
}

void StaffPageTest::venueSettingsAreStored()
{
    QVERIFY(m_page.waitUntil(showTab("场馆设置")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.venue-form .venue-name input')")));
    QVERIFY(m_page.evaluate(typeInto(".venue-form .venue-name input", "塔维一号店")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".venue-form .venue-linkman input", "王经理")).toBool());
    QVERIFY(m_page.waitUntil(pick(".venue-form .venue-open", "09:00")));
    // A closing time after midnight is offered as the next day's (次日).
    QVERIFY(m_page.waitUntil(pick(".venue-form .venue-close", "次日02:00")));
    QVERIFY(m_page.evaluate(clickText(".venue-form .venue-round label", "四舍五入")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".venue-form .venue-welcome input", "欢迎光临")).toBool());
    QVERIFY(m_page.evaluate(click(".venue-form .venue-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("修改成功")));
    // Times are stored as two-digit hours: 09:00 becomes 09 and 次日02:00 becomes 02. The rounding
    // choice 四舍五入 is stored as 3. The row with id 0 is left out, and exactly one other row is
    // expected.
    QCOMPARE(storedRows(db(), "select name, linkMan, openTime, closeTime, roundNumbers, top_welcome from stadium where id != 0"),
             QStringList {"塔维一号店|王经理|09|02|3|欢迎光临"});
    // Read back from the stored row.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.venue-form .venue-name input').value === '塔维一号店'")));
    shoot(QStringLiteral("setup-venue.png"));
    // The next slot waits for this same text after its own save, so a message still on show could
    // satisfy that wait too early.
    QVERIFY(m_page.waitUntil(QStringLiteral("!(%1)").arg(messageShows("修改成功"))));
}

// A band added through the tab, then its price changed: the listed band goes back with its id,
// so it is changed in place rather than added again.
void StaffPageTest::intervalPricesAreChanged()
{
    // A script expression rather than a result: it is spliced into a later script and evaluated
    // there afresh.
    const QString first = QStringLiteral("document.querySelector('.interval-row')");
    QVERIFY(m_page.waitUntil(showTab("时段价格")));
    // The band is added to the selected table type, so the selection must have settled on 中式八球
    // first.
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.interval-type .ivu-select-selected-value')"
                                            " && document.querySelector('.interval-type').textContent.includes('中式八球')"
                                            " && !!document.querySelector('.interval-add')")));
    QVERIFY(m_page.evaluate(click(".interval-add")).toBool());
    // The list starts empty. With exactly one row, the plain .interval-row selectors below can
    // mean no other.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.interval-row').length === 1")));
    QVERIFY(m_page.evaluate(typeInto(".interval-row .band-name input", "夜场")).toBool());
    QVERIFY(m_page.waitUntil(pick(".interval-row .band-start", "18:00")));
    QVERIFY(m_page.waitUntil(pick(".interval-row .band-end", "24:00")));
    QVERIFY(m_page.evaluate(typeInto(".interval-row .band-price input", "40.5")).toBool());
    QVERIFY(m_page.evaluate(click(".interval-save")).toBool());
    QVERIFY(waitMessage("修改成功"));
    // Midnight as an end is stored as 24, not 0, so the end stays greater than the start. There is
    // no "where" because this band should be the only row in the table.
    QCOMPARE(storedRows(db(), "select pool_table_type_id, start_time, end_time, printf('%.2f', price), name from costTimeInterval"),
             QStringList {"1|18|24|40.50|夜场"});
    const QString id = storedRows(db(), "select id from costTimeInterval").value(0);
    // Waits until the listed row carries its stored id, which the next save needs. The leading %1
    // guards against a moment with no row while the list is redrawn; dataset values are strings,
    // hence the quoted id.
    QVERIFY(m_page.waitUntil(QStringLiteral("%1 && %1.dataset.band === %2").arg(first, quoted(id))));

    QVERIFY(m_page.evaluate(typeInto(".interval-row .band-price input", "45")).toBool());
    QVERIFY(m_page.evaluate(click(".interval-save")).toBool());
    QVERIFY(waitMessage("修改成功"));
    // The same id and a single row show that the price was updated in place: 45 replaces 40.5 and
    // the hours stay 18 to 24.
    QCOMPARE(storedRows(db(), "select id, start_time, end_time, printf('%.2f', price), name from costTimeInterval"),
             QStringList {id + "|18|24|45.00|夜场"});

    // A new band over hours another band prices would never be used: refused before saving.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.interval-row').length === 1")));
    QVERIFY(m_page.evaluate(click(".interval-add")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.interval-row').length === 2")));
    // Two rows match now, so the script picks the last one, the new band. Setting value from a
    // script fires no event, so the input event is sent by hand to let the page notice the text.
    QVERIFY(m_page.evaluate(QStringLiteral("(() => { const l = [...document.querySelectorAll('.interval-row .band-name input')]; const i = l[l.length - 1];"
                                           " i.value = '通宵'; i.dispatchEvent(new Event('input', { bubbles: true })); return true })()"))
                .toBool());
    // The new band's hours are not picked here: the test relies on the ones it starts with
    // overlapping 18 to 24.
    QVERIFY(m_page.evaluate(click(".interval-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("“夜场”与“通宵”的时间重叠")));
    // Still one row, so the refused save stored nothing.
    QCOMPARE(storedRows(db(), "select count(*) from costTimeInterval"), QStringList {"1"});
}

// Supplies main() with the application object. The moc include after it is needed because the
// Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(StaffPageTest)
#include "StaffPageTest.moc"
