/*
 * Drives the member screen with clicks and typed keys, then compares what the page shows with the
 * rows in the database and with the calls recorded by the venue's cloud. One seeded venue is
 * started once and shared by the tests, so they build on each other: a rename, a cloud refusal and
 * added members stay in place for the tests that follow. The helpers openEdit and addMember bring
 * the form to a known state, value reads the database as one string, and registrations turns the
 * recorded cloud calls into text that can be compared.
 */
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kRegistered = QStringLiteral("会员添加成功，使用会员本人微信关注公众号，实时掌握会员信息");

} // namespace

// The member list of the "会员" screen in the real program: a member's bills, the edit of a member
// (a number another member holds refused, the payment password never sent), and the registration
// of new members' numbers with the cloud for the WeChat binding, refused and then done. The
// screenshot goes to $TAV_SCREENSHOT_DIR.
class VipMembersPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs private slots in the order declared here, which is not the order of the
    // definitions below. Moving a slot changes the state the later ones find:
    // addedMembersRegistered, for example, expects exactly two members with an id above 13, so it
    // has to run before memberAddedWithACard adds a third.
    void billsOfAMember();
    void editAMember();
    void editToAnotherMembersNumberRefused();
    void registrationRefusedKeepsTheMember();
    void addedMembersRegistered();
    void memberAddedWithACard();
    void cardWithANewMemberOverTheErase();

private:
    // Rows are joined with ';', so an expected text such as "a;b" also fixes the number of rows
    // and their order. A query that finds nothing gives an empty string.
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(';'); }
    // Succeeds once the field holds exactly the typed text, so a field that may already have
    // content is emptied first. The money fields below go through Keyboard::typeKeys directly,
    // without this exact comparison.
    bool type(const QString &selector, const QString &text)
    {
        return Keyboard::typeKeys(m_page, selector, text)
            && m_page.waitUntil(QStringLiteral("document.querySelector(%1).value === %2")
                                    .arg(quoted(selector), quoted(text)));
    }
    bool openEdit(const QString &name);
    bool addMember(const QString &name, const QString &tel);
    // The registrations the cloud received: the numbers of each, in order.
    QStringList registrations();

    PageVenue m_venue { QStringLiteral("13800000067"), QStringLiteral("Vip-members-pass") };
    // Bound to m_venue when the object is built, so it has to stay declared after m_venue: members
    // are initialised in declaration order.
    DevToolsPage &m_page = m_venue.page();
};

void VipMembersPageTest::initTestCase()
{
    // Both seeded members carry sync_type 1, which keeps their numbers out of the registrations
    // expected later. Bill 42 belongs to member 13, while 40 and 41 belong to member 12.
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into user (id,name,tel,serialNumber,status,add_time,pay_pwd,remark,sync_type) values "
            "(12,'王芳','13911112222','M-12',1,'2026-12-01 10:00:00','hashed-secret','',1),"
            " (13,'李四','13933334444','M-13',1,'2026-12-02 10:00:00','','',1)",
            // Paid, parked (paid in part) and open bills of 王芳.
            "insert into billingRecord (id,number,start_admin_id,end_admin_id,start,end,type,is_pay,price,"
            "site_use_fee,round_amount,buy_fee,already_pay_price,user_id) values "
            "(40,3,'收银','收银','2026-12-10 14:00:00','2026-12-10 16:00:00',1,1,88.5,60,0,28.5,88.5,12),"
            "(41,5,'收银','','2026-12-11 14:00:00','',5,0,50,30,0.5,20,10,12),"
            "(42,7,'小李','','2026-12-12 14:00:00','',0,0,0,0,0,0,0,13)",
            "insert into userMemberLevel (id,name,play_discount,play_status,serve_discount,comm_discount,"
            "play_with_discount,rent_out_discount,is_sold_out,is_del) values (1,'金卡',0.9,1,1,1,1,1,0,0)",
            "insert into memberCard (id,name,type,price,\"key\",value,level_id,is_sold_out,is_del) values "
            "(1,'储值500',1,500,500,50,1,0,0)",
            "insert into worker (id,name,tel,is_admin,is_del) values (31,'小王','13700000031',0,0)",
            // The cashier may waive up to 1.00.
            "update admin set eraseMaxLimit = 1",
        });
    };
    QVERIFY2(m_venue.start(seed), qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openScreen("vip"));
    QVERIFY(m_page.waitUntil(showTab("会员与会员卡")));
    // The tests start from this view of the members, so one that switches away has to switch back.
    QVERIFY(m_page.waitUntil(choose(".vip-view", "会员")));
    QVERIFY(m_page.waitUntil(rowShows(".member-table .member-row", { "王芳", "13911112222" })));
}

void VipMembersPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void VipMembersPageTest::billsOfAMember()
{
    QVERIFY(m_page.waitUntil(clickInRow(".member-table .member-row", "王芳", ".member-bills")));
    // For bill 40 the site_use_fee of 60 and the buy_fee of 28.5 make the 88.50 paid. For bill 41
    // the fee shown is 30 - 0.5 = 29.50, with 10.00 paid so far.
    QVERIFY(m_page.waitUntil(rowShows(".bill-table .bill-row", { "3", "已支付", "60.00", "28.50", "88.50" })));
    // A parked bill is not paid; its table fee less what was rounded off.
    QVERIFY(m_page.waitUntil(rowShows(".bill-table .bill-row", { "5", "未支付", "29.50", "20.00", "10.00" })));
    // An exact count, because rowShows alone would not notice an extra row: bill 42 of the other
    // member must not be listed here.
    QCOMPARE(m_page.evaluate(QStringLiteral("document.querySelectorAll('.bill-table .bill-row').length")).toInt(), 2);
    QVERIFY(m_venue.shoot(QStringLiteral("vip-members.png")));
    QVERIFY(m_page.waitUntil(click(".member-bills-list .ivu-modal-close")));
}

// Waiting for the name in the form, not just for the form, keeps the following steps from typing
// before the member's data is there. The name has to be the current one, so after the rename the
// caller passes the new name.
bool VipMembersPageTest::openEdit(const QString &name)
{
    return m_page.waitUntil(clickInRow(".member-table .member-row", name, ".member-edit"))
        && m_page.waitUntil(QStringLiteral(
            "(document.querySelector('.member-form .member-form-name input') || {}).value === %1")
                                .arg(quoted(name)));
}

void VipMembersPageTest::editAMember()
{
    QVERIFY(openEdit(QStringLiteral("王芳")));
    // The payment password field starts empty: left so, the stored password stays.
    QVERIFY(m_page
                .evaluate(QStringLiteral(
                    "document.querySelector('.member-form .member-form-password input').value === ''"))
                .toBool());
    QVERIFY(m_page.evaluate(typeInto(".member-form .member-form-name input", "王芳芳")).toBool());
    // The serial starts as M-12 and is emptied first, since type() waits for the field to equal
    // the typed text.
    QVERIFY(m_page.evaluate(typeInto(".member-form .member-form-serial input", "")).toBool());
    QVERIFY(type(".member-form .member-form-serial input", "M-0012"));
    // The keyboard has no quote key: the remark is put in as pasted.
    QVERIFY(m_page.evaluate(typeInto(".member-form .member-form-remark input", "it's a VIP")).toBool());
    QVERIFY(m_page.evaluate(click(".member-form .member-form-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("修改成功")));
    QVERIFY(m_page.waitUntil(rowShows(".member-table .member-row", { "王芳芳", "13911112222", "M-0012" })));
    // Six columns are checked in one string. In SQLite a null in any of them makes the whole
    // concatenation null, so a column lost in the save fails the comparison too.
    QCOMPARE(value("select name || '|' || tel || '|' || serialNumber || '|' || remark || '|' || pay_pwd || '|' || "
                   "status from user where id = 12"),
        QStringLiteral("王芳芳|13911112222|M-0012|it's a VIP|hashed-secret|1"));

    // A new payment password typed on the edit replaces it, stored hashed.
    QVERIFY(openEdit(QStringLiteral("王芳芳")));
    QVERIFY(type(".member-form .member-form-password input", "246810"));
    QVERIFY(m_venue.shoot(QStringLiteral("vip-member-password-edit.png")));
    QVERIFY(m_page.evaluate(click(".member-form .member-form-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("修改成功")));
    // The first save showed the same message, so the form going away is a second sign that this
    // save is over. A hidden element has no offsetParent, and the ?. covers a form that was
    // removed altogether.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!document.querySelector('.member-form .member-form-name input')?.offsetParent")));
    const QString stored = value("select pay_pwd from user where id = 12");
    // The exact hash is not fixed here: the value must differ from the old one, must not contain
    // the typed digits and must be longer than 20 characters.
    QVERIFY(stored != QStringLiteral("hashed-secret") && !stored.contains(QStringLiteral("246810"))
        && stored.size() > 20);
    QCOMPARE(
        value("select name || '|' || tel from user where id = 12"), QStringLiteral("王芳芳|13911112222"));
}

void VipMembersPageTest::editToAnotherMembersNumberRefused()
{
    // A snapshot of the whole table, ordered by id so that the two readings compare row by row. It
    // catches a change to either member, the holder of the number included.
    const QString before = value("select * from user order by id");
    QVERIFY(openEdit(QStringLiteral("李四")));
    QVERIFY(m_page.evaluate(typeInto(".member-form .member-form-tel input", "")).toBool());
    QVERIFY(type(".member-form .member-form-tel input", "13911112222"));
    QVERIFY(m_page.evaluate(click(".member-form .member-form-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("会员手机号已存在")));
    QCOMPARE(value("select * from user order by id"), before);
    // The form is closed by hand after the refusal, so that the next test can begin with the add
    // button.
    QVERIFY(m_page.evaluate(click(".member-form .ivu-modal-close")).toBool());
}

// Adding and editing use the same form selectors, so the empty phone field is what shows a blank
// form and not the last member's. It returns right after the click on save; the caller has to wait
// for the message before it reads the database.
bool VipMembersPageTest::addMember(const QString &name, const QString &tel)
{
    return m_page.waitUntil(click(".member-add"))
        && m_page.waitUntil(
            QStringLiteral("(document.querySelector('.member-form .member-form-tel input') || {}).value === ''"))
        && m_page.evaluate(typeInto(".member-form .member-form-name input", name)).toBool()
        && type(".member-form .member-form-tel input", tel)
        && m_page.evaluate(click(".member-form .member-form-save")).toBool();
}

// Each dj_bind_wechat call becomes "id:number,number". Refused calls are included as well.
QStringList VipMembersPageTest::registrations()
{
    QStringList out;
    for (const QJsonObject &call : m_venue.cloud().wechatBindCalls()) {
        // The cloud's list may hold other paths, which must not count as registrations.
        if (call.value("path").toString() != QLatin1String("dj_bind_wechat"))
            continue;
        const QJsonObject fields = call.value("fields").toObject();
        QStringList tels;
        // stadiumArray is a string that itself holds a JSON array, so it is parsed a second time.
        // Text that is not a JSON array gives no numbers, and the entry then ends with the colon.
        for (const QJsonValue &tel : QJsonDocument::fromJson(fields.value("stadiumArray").toString().toUtf8()).array())
            tels << tel.toString();
        out << fields.value("stadium_id").toString() + QLatin1Char(':') + tels.join(QLatin1Char(','));
    }
    return out;
}

// A card sold with the new member, paid in two lines (cash and WeChat, 0.1 waived), its commission
// earned by the staff member ticked: the card list shows the card at once, its gift said as given.
void VipMembersPageTest::memberAddedWithACard()
{
    QVERIFY(m_page.waitUntil(click(".member-add")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("(document.querySelector('.member-form .member-form-tel input') || {}).value === ''")));
    QVERIFY(m_page.evaluate(typeInto(".member-form .member-form-name input", "韩梅")).toBool());
    QVERIFY(type(".member-form .member-form-tel input", "13922220000"));
    // The script answers false until the checkbox exists, then clicks it and answers true, which
    // ends the wait. A further click would untick it again.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(() => { const c = document.querySelector('.member-form .member-sale-on input'); if (!c) return false;"
        " c.click(); return true })()")));
    QVERIFY(m_page.waitUntil(pick(".member-form .member-sale-plan", "储值500（500.00 元）")));
    QVERIFY(m_page.waitUntil(tick(".member-form .member-sale-workers", "小王")));
    // No payment type is picked for the first line; the rows read below expect it to be stored as
    // 3, the cash type.
    QVERIFY(Keyboard::typeKeys(m_page, ".member-form .member-sale-line:nth-child(1) .member-sale-money input", "300"));
    QVERIFY(m_page.waitUntil(click(".member-form .member-sale-more")));
    QVERIFY(m_page.waitUntil(pick(".member-form .member-sale-line:nth-child(2) .member-sale-type", "微信")));
    QVERIFY(Keyboard::typeKeys(m_page, ".member-form .member-sale-line:nth-child(2) .member-sale-money input",
        "199.9"));
    // 500 - 300 - 199.90 leaves 0.10, which is within the cashier's limit of 1.00 set in the seed.
    // Waiting for this sum also makes sure that both amounts have been taken in before the save.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(document.querySelector('.member-form .member-sale-sum') || {}).textContent?.includes('抹零 0.10 元')")));
    QVERIFY(m_page.evaluate(click(".member-form .member-form-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows(QStringLiteral("办卡成功"))));

    const QString user = value("select id from user where tel = '13922220000'");
    QVERIFY(!user.isEmpty());
    // The query has no filter, so it also proves that exactly one card was stored. The balance is
    // the plan's key plus its value: 500 + 50 = 550.00.
    QCOMPARE(value("select user_id || '/' || status || '/' || level_id || '/' || printf('%.2f', balance) "
                   "from userMember"),
        user + QStringLiteral("/1/1/550.00"));
    // The card sale's order (the open bills got theirs at the start).
    QCOMPARE(value("select type || '/' || status || '/' || printf('%.2f|%.2f', pay_price, erase_price) from orders "
                   "where type = 3"),
        QStringLiteral("3/1/499.90|0.10"));
    // Sorting by money makes the result independent of the order in which the two lines were
    // written: 199.90 with type 1, then 300.00 with type 3.
    QCOMPARE(value("select printf('%.2f', money) || '/' || pay_type from payRecord where type = 3 order by money"),
        QStringLiteral("199.90/1;300.00/3"));
    // Again without a filter: one row, for the ticked worker only.
    QCOMPARE(value("select worker_id from divideRecord"), QStringLiteral("31"));
    QVERIFY(m_page.waitUntil(rowShows(".member-table .member-row", { "韩梅", "储值500" })));
    // The card list has it at once, its gift said as given.
    QVERIFY(m_page.waitUntil(choose(".vip-view", "会员卡")));
    QVERIFY(m_page.waitUntil(rowShows(
        ".card-table .card-row", { "韩梅", "13922220000", "储值500", "550.00 元（含累计赠送 50.00）" })));
    // Back to the members, where the next test looks for the add button.
    QVERIFY(m_page.waitUntil(choose(".vip-view", "会员")));
}

// 495.00 in cash for the 500.00 plan would waive 5.00, over the cashier's 1.00: the form says the
// limit and stores nothing, neither the card nor the member. Until an amount is typed nothing is
// waived.
void VipMembersPageTest::cardWithANewMemberOverTheErase()
{
    // Puts the number of card sales and the number of payments into one string. Comparing it
    // before and after works whatever the earlier tests have sold.
    const QString sold = "select count(*) || '/' || (select count(*) from payRecord) from orders where type = 3 "
                         "and status = 1";
    const QString before = value(sold);
    QVERIFY(m_page.waitUntil(click(".member-add")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("(document.querySelector('.member-form .member-form-tel input') || {}).value === ''")));
    QVERIFY(m_page.evaluate(typeInto(".member-form .member-form-name input", "李雷")).toBool());
    QVERIFY(type(".member-form .member-form-tel input", "13922220001"));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(() => { const c = document.querySelector('.member-form .member-sale-on input'); if (!c) return false;"
        " c.click(); return true })()")));
    QVERIFY(m_page.waitUntil(pick(".member-form .member-sale-plan", "储值500（500.00 元）")));
    QVERIFY(m_page.waitUntil(QStringLiteral("(document.querySelector('.member-form .member-sale-sum') || {})"
                                            ".textContent?.includes('实收 0.00 元，抹零 0.00 元')")));
    QVERIFY(Keyboard::typeKeys(m_page, ".member-form .member-sale-line:nth-child(1) .member-sale-money input", "495"));
    // 500 - 495 = 5.00 is shown as waived even though it is over the limit; the refusal comes at
    // the save, where the least accepted amount is 500 - 1 = 499.00.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(document.querySelector('.member-form .member-sale-sum') || {}).textContent?.includes('抹零 5.00 元')")));
    QVERIFY(m_page.evaluate(click(".member-form .member-form-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows(QStringLiteral("抹零最多 ¥1.00，实收不能少于 ¥499.00"))));
    QCOMPARE(value("select count(*) from user where tel = '13922220001'"), QStringLiteral("0"));
    // The form is not closed after this check, so a test added behind this one has to deal with
    // that state first.
    QCOMPARE(value(sold), before);
}

// The cloud refuses: the member stays added and unregistered, and the cashier is told why.
void VipMembersPageTest::registrationRefusedKeepsTheMember()
{
    // The refusal stays set after this test; the next one replaces it.
    m_venue.cloud().refuseMemberRegistration(QStringLiteral("公众号未授权"));
    QVERIFY(addMember(QStringLiteral("韩梅梅"), QStringLiteral("13977778888")));
    QVERIFY(m_page.waitUntil(messageShows(QStringLiteral("同步失败，公众号未授权"))));
    QCOMPARE(value("select name || '|' || sync_type from user where tel = '13977778888'"),
        QStringLiteral("韩梅梅|0"));
    // The refused call counts as one. The two successful edits before it added none, as they would
    // show up here.
    QCOMPARE(registrations().size(), 1);
    QVERIFY(registrations().first().endsWith(QStringLiteral(":13977778888")));
}

// The next member added registers both numbers the cloud does not know yet, once.
void VipMembersPageTest::addedMembersRegistered()
{
    // Has to come before the member is added, since the refusal set by the previous test would
    // otherwise meet this registration too.
    m_venue.cloud().refuseMemberRegistration(QString());
    QVERIFY(addMember(QStringLiteral("李雷"), QStringLiteral("13955556666")));
    QVERIFY(m_page.waitUntil(messageShows(kRegistered)));
    // Ids above 13 leave out the seeded members. The member refused earlier is now marked 1 as
    // well, although only the new one was entered here.
    QCOMPARE(value("select tel || '|' || sync_type from user where id > 13 order by id"),
        QStringLiteral("13977778888|1;13955556666|1"));
    // The refused call and this one: both numbers went out together in a single call, not in one
    // call each.
    QCOMPARE(registrations().size(), 2);
    // The venue's id and the two numbers.
    QVERIFY(!registrations().last().startsWith(QLatin1Char(':')));
    QVERIFY(registrations().last().endsWith(QStringLiteral(":13977778888,13955556666")));
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included below it;
// without that include the program does not link.
QTEST_MAIN(VipMembersPageTest)
#include "VipMembersPageTest.moc"
