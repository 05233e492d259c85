/*
 * Works the card type tab and the level tab of one running program, with one level, one plan and
 * one card in play as the starting rows. After a save or a refusal it waits for the message first
 * and then reads the tables, because the message tells that the program has finished with the
 * request. The slots build on one another's screen: the first two stay on the tab opened by
 * initTestCase, the third switches to the levels, and the fourth edits a row there without
 * switching again.
 */
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000006");
const QString kSecret = QStringLiteral("Vip-0wner-pass");

} // namespace

// The member-card settings of the "会员" screen in the real program: a card plan with its
// commission made through the form, amounts typed key by key and stored to the cent; a plan with
// a card in use refused on delete; a member level whose discount is typed key by key, entered into
// the live charge setting and its newest snapshot only; a discount change refused while a session
// of the level's card runs. Screenshots go to $TAV_SCREENSHOT_DIR.
class VipSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void planThroughTheForm();
    void planInUseRefusedOnDelete();
    void levelThroughTheForm();
    void levelChangeRefusedWhileSessionRuns();

private:
    static bool seed();
    QString db() const { return m_venue.db(); }
    bool type(const QString &selector, const QString &text)
    {
        return Keyboard::typeKeys(m_page, selector, text);
    }

    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

// A level with a card plan and a card of it in use on a running table; one live charge setting
// with two snapshots and a deleted one.
bool VipSettingsTest::seed()
{
    // One chain of rows gives both refusals their reason: billingRecord points at userMember 1,
    // which has plan 1 and level 1. In chargeSetting_copy1 the column id names the setting and
    // setting_id numbers the snapshot: 10 and 11 both belong to setting 1, with 11 the newer, and
    // 12 belongs to the deleted setting 2. The column key is quoted because it is a word of SQL.
    return LocalSql::runAll({
        "insert into userMemberLevel (id,name,play_discount,play_status,serve_discount,comm_discount,"
        "play_with_discount,rent_out_discount) values (1,'金卡',0.9,1,1,1,1,1)",
        "insert into memberCard (id,name,type,price,\"key\",level_id) values (1,'储值500',1,500,500,1)",
        "insert into user (id,name,tel,status) values (1,'老会员','13900000001',1)",
        "insert into userMember (id,user_id,card_id,level_id,type,name,status,balance) values "
        "(1,1,1,1,1,'储值500',1,500)",
        "insert into billingRecord (member_id,type) values (1,0)",
        "insert into chargeSetting (id,name,is_del) values (1,'标准',0),(2,'旧计费',1)",
        "insert into chargeSetting_copy1 (setting_id,id,name) values "
        "(10,1,'标准'),(11,1,'标准'),(12,2,'旧计费')",
    });
}

void VipSettingsTest::initTestCase()
{
    // No start time is given, and none of the rows compared in this class holds a date.
    QVERIFY2(m_venue.start([] { return seed(); }), qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openScreen("vip"));
    QVERIFY(m_page.waitUntil(showTab("会员卡类型")));
    // The seeded plan in the list shows that the data has loaded: its price 500 appears as 500.00
    // and level_id 1 as the level's name.
    QVERIFY(m_page.waitUntil(rowShows(".plan-table .plan-row", { "储值500", "500.00", "金卡" })));
}

void VipSettingsTest::cleanupTestCase()
{
    m_venue.stop();
}

void VipSettingsTest::planThroughTheForm()
{
    // waitUntil runs the click again until it succeeds, which suits a button that may not be drawn
    // yet; evaluate, used further down, runs a script once.
    QVERIFY(m_page.waitUntil(click(".plan-add")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.plan-form .plan-form-name input')")));
    QVERIFY(m_page.evaluate(typeInto(".plan-form .plan-form-name input", "至尊卡")).toBool());
    // Amounts are shown with two decimals once entered, so 88.8 reads 88.80 and 100 reads 100.00
    // in the comparison below, while the percentages 12 and 3 stay whole.
    QVERIFY(type(".plan-form .plan-form-price input", "12345.67"));
    QVERIFY(type(".plan-form .plan-form-value input", "88.8"));
    QVERIFY(type(".plan-form .plan-form-min input", "100"));
    QVERIFY(type(".plan-form .plan-form-rate input", "12"));
    QVERIFY(type(".plan-form .plan-form-rrate input", "3"));
    QVERIFY(m_page.waitUntil(pick(".plan-form .plan-form-level", "金卡")));
    // The form shows what was typed, to the cent, before it is saved.
    QVERIFY(m_page.waitUntil(
        QStringLiteral("JSON.stringify(['.plan-form-price', '.plan-form-value', '.plan-form-min', "
                       "'.plan-form-rate', '.plan-form-rrate']"
                       ".map((c) => document.querySelector('.plan-form ' + c + ' input').value))"
                       " === JSON.stringify(['12345.67', '88.80', '100.00', '12', '3'])")));
    // The select shows its choice in an element of its own and not as the value of an input, so it
    // is checked apart from the amounts.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.plan-form .plan-form-level "
                                            ".ivu-select-selected-value').textContent.trim() === '金卡'")));
    QVERIFY(m_venue.shoot("vip-plans.png"));
    QVERIFY(m_page.evaluate(click(".plan-form .plan-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功"));
    QVERIFY(
        m_page.waitUntil(rowShows(".plan-table .plan-row", { "至尊卡", "12345.67", "88.80", "12% / 3%" })));

    // The form is given no text for key; it is expected to equal the price. The amounts are stored
    // as numbers, so 88.8 and 100 come back without the zeros shown on the page.
    QCOMPARE(storedRows(db(),
                 "select type, price, \"key\", value, minRechargeAmount, level_id, is_sold_out "
                 "from memberCard where name = '至尊卡'"),
        QStringList { "1|12345.67|12345.67|88.8|100|1|0" });
    // The two rates are stored as two rows, 12 under ItemType 4 and 3 under ItemType 5, and the
    // sort makes their order certain. The parentheses around the list keep the macro from taking
    // its comma as the start of another argument.
    QCOMPARE(
        storedRows(db(),
            "select ItemType, divideRate from divide_config where ItemName = '至尊卡' order by ItemType"),
        (QStringList { "4|12", "5|3" }));
}

void VipSettingsTest::planInUseRefusedOnDelete()
{
    QVERIFY(m_page.waitUntil(clickInRow(".plan-table .plan-row", "储值500", ".plan-delete")));
    QVERIFY(m_page.waitUntil(confirmShown("确定删除“储值500”吗？")));
    QVERIFY(m_venue.waitMessage("删除失败,已有用户使用此卡！"));
    // The plan's row is still there with its mark at 0, so the refusal came before anything was
    // written.
    QCOMPARE(storedRows(db(), "select is_del from memberCard where id = 1"), QStringList { "0" });
}

void VipSettingsTest::levelThroughTheForm()
{
    QVERIFY(m_page.waitUntil(showTab("会员等级")));
    // The page shows a discount as tenths: 0.9 reads 9折, and the 0.85 and 0.95 typed below read
    // 8.5折 and 9.5折.
    QVERIFY(m_page.waitUntil(rowShows(".member-level-table .member-level-row", { "金卡", "9折" })));
    QVERIFY(m_page.waitUntil(click(".member-level-add")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!!document.querySelector('.member-level-form .member-level-form-name input')")));
    QVERIFY(m_page.evaluate(typeInto(".member-level-form .member-level-form-name input", "钻石")).toBool());
    // A fee has its own switch next to its discount. Two are switched on here; the serve fee is
    // left alone and must be stored as discount 1 with status 0.
    QVERIFY(m_page.evaluate(click(".member-level-form .fee-play_discount .fee-on input")).toBool());
    QVERIFY(type(".member-level-form .fee-play_discount .fee-discount input", "0.85"));
    QVERIFY(m_page.evaluate(click(".member-level-form .fee-comm_discount .fee-on input")).toBool());
    QVERIFY(type(".member-level-form .fee-comm_discount .fee-discount input", "0.95"));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.member-level-form .fee-play_discount .fee-discount input').value === '0.85'"
        " && document.querySelector('.member-level-form .fee-comm_discount .fee-discount input').value === "
        "'0.95'")));
    QVERIFY(m_venue.shoot("vip-levels.png"));
    QVERIFY(m_page.evaluate(click(".member-level-form .member-level-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("添加成功"));
    QVERIFY(
        m_page.waitUntil(rowShows(".member-level-table .member-level-row", { "钻石", "8.5折", "9.5折" })));

    QCOMPARE(
        storedRows(db(),
            "select play_discount, play_status, comm_discount, comm_status, serve_discount, serve_status, "
            "is_sold_out from userMemberLevel where name = '钻石'"),
        QStringList { "0.85|1|0.95|1|1|0|0" });
    // The live setting and its newest snapshot carry the level at price 0; the deleted one not.
    QCOMPARE(storedRows(db(),
                 "select set_id, price from chargeMemberLevel where member_level_id = "
                 "(select id from userMemberLevel where name = '钻石')"),
        QStringList { "1|0" });
    // Snapshot 11 alone is expected. Snapshot 10 belongs to the same setting but is older, so it
    // must stay as it was.
    QCOMPARE(storedRows(db(),
                 "select setting_id from chargeMemberLevel_copy1 where member_level_id = "
                 "(select id from userMemberLevel where name = '钻石')"),
        QStringList { "11" });
}

void VipSettingsTest::levelChangeRefusedWhileSessionRuns()
{
    QVERIFY(
        m_page.waitUntil(clickInRow(".member-level-table .member-level-row", "金卡", ".member-level-edit")));
    // The stored 0.9 appears as 0.90 once the form is filled. Typing before that could mix with
    // the value still being loaded.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.member-level-form .fee-play_discount "
                                            ".fee-discount input').value === '0.90'")));
    QVERIFY(type(".member-level-form .fee-play_discount .fee-discount input", "0.8"));
    QVERIFY(m_page.evaluate(click(".member-level-form .member-level-form-save")).toBool());
    QVERIFY(m_venue.waitMessage("正在使用该类型会员卡开台，修改折扣会导致计费错误！"));
    // The old discount is still stored, so the check on the running session came before the
    // update.
    QCOMPARE(
        storedRows(db(), "select play_discount from userMemberLevel where id = 1"), QStringList { "0.9" });
}

QTEST_MAIN(VipSettingsTest)
#include "VipSettingsTest.moc"
