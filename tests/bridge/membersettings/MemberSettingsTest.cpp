/*
 * Exercises MemberCard and User directly, and in the last test through WebsocketC, against a
 * database built anew for each run. A test seeds rows with LocalSql, calls one or more operations
 * with a JSON request, then compares the reply, the stored rows and the `sql` table, where
 * statements wait for the mirror. Rows written through LocalSql do not show up in that queue, so
 * its size counts just what the operation under test produced. The expected ids and counts rest on
 * the seed rows of init() and, for pricing, of seedSettings(). A change to either seed therefore
 * shifts numbers in many tests.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/membercard/MemberCard.h"
#include "bridge/user/User.h"
#include "services/PasswordHash.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// Card plans, card kinds, member levels and member records as the settings screen and the
// remote terminals keep them: each operation stored whole or not at all, every stored row
// queued for the cloud mirror, the card password never in the clear.
class MemberSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt runs this before each test function, and before each data row of a data-driven one, so no
    // row sees what the previous row wrote.
    void init();
    void cleanup();

    void addPlanStoresAmountsAndRates();
    // Qt pairs a slot ending in _data with the slot of the same name without it, runs it first and
    // then calls the test once per row. Renaming one of the two breaks the pair.
    void planRefusals_data();
    void planRefusals();
    void listPlans_data();
    void listPlans();
    void editPlanRenamesItsCardsAndRates();
    void stopSaleChangesOnlyTheFlag();
    void deletePlan();
    void cardKindsLeavePlansAlone();
    void deleteCardKindInUse_data();
    void deleteCardKindInUse();

    void newLevelEntersLiveSettingsAndNewestSnapshot();
    void newLevelWithoutSettings();
    void newLevelFailingHalfWayLeavesNothing();
    void levelChangeWhileSessionOpen_data();
    void levelChangeWhileSessionOpen();
    void deleteLevel();
    void listLevels();

    void addUserKeepsOnlyTheHash();
    void addUserRefusals_data();
    void addUserRefusals();
    void deleteUser_data();
    void deleteUser();
    void telephoneCheck_data();
    void telephoneCheck();
    void purchasesOfARecord();
    void remoteTerminals();

private:
    // Malformed text gives an empty object, not an error, so a typing mistake in a request shows
    // up as an operation called without any keys.
    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    // Tests that need several columns join them with || in the SQL. A null in one of the joined
    // columns makes the whole text null, so such a check also proves that each column was filled.
    static QStringList rows(const QString &sql) { return LocalSql::column(sql); }
    // Gives an empty string when no row matches; deleteUser() relies on that to recognise a row
    // that is really gone.
    static QString one(const QString &sql) { return rows(sql).value(0); }
    // Ordered by id, that is in the order of queueing, so mirror[0] is the first statement an
    // operation queued.
    static QStringList queued() { return rows("select value from sql order by id"); }
    // A reply without a numeric status reads as 0, which matches neither 200 nor 400 and so fails
    // both kinds of check.
    static int status(const QJsonObject &reply) { return reply.value("status").toInt(); }

    std::unique_ptr<TestAppDir> m_dir;
};

void MemberSettingsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    // A failed check in init() makes Qt skip the test function, so no test runs on a half-built
    // database.
    QVERIFY(m_dir->buildDatabase(true));
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("店长");
    // Level 3 and plan 3 are deleted and must stay out of lists, yet they occupy their ids: the
    // next plan or level gets id 4. Plan 2 is stopped but not deleted. Card 1 is the one usable
    // card (status 1); cards 2 and 3 are used up. The delete has to stay last, so that queued()
    // starts out empty.
    QVERIFY(LocalSql::runAll({
        "insert into userMemberLevel (id,name,play_discount,serve_discount,play_status,is_del) values "
        "(1,'金卡',0.8,0.9,1,0),(2,'银卡',0.9,1,1,0),(3,'旧级',1,1,0,1)",
        "insert into memberCard (id,name,type,price,\"key\",level_id,is_sold_out,is_del) values "
        "(1,'储值500',1,500,500,1,0,0),(2,'次卡10',2,100,10,2,1,0),(3,'旧卡',1,50,50,1,0,1)",
        // Cards of plan 1 (two) and plan 2 (one); card 3's level is 1 but its plan is 2.
        "insert into userMember (id,user_id,card_id,level_id,type,name,status) values "
        "(1,1,1,1,1,'储值500',1),(2,2,1,1,1,'储值500',0),(3,3,2,1,2,'次卡10',0)",
        "delete from sql",
    }));
}

void MemberSettingsTest::cleanup()
{
    // Released here because the assignment in init() builds the new directory before it drops the
    // old one; without the reset two of them would exist for a moment.
    m_dir.reset();
}

// ---- card plans ----

void MemberSettingsTest::addPlanStoresAmountsAndRates()
{
    MemberCard card;
    // The values are chosen to show losses in formatting. With six significant digits 1234567
    // would become 1.23457e+06 and 12345.67 would become 12345.7. The apostrophe in the name would
    // end an SQL string that is not escaped. new_rate is expected in the divide_config row of
    // ItemType 4, rnew_rate in the one of ItemType 5.
    const QJsonObject reply = card.addCard(json(
        "{\"name\":\"O'Neil 卡\",\"type\":1,\"price\":1234567,\"key\":12345.67,\"value\":99.5,\"level_id\":2,"
        "\"minRechargeAmount\":100,\"maxGiveAmount\":20.05,\"new_rate\":12,\"rnew_rate\":12.5}"));
    QCOMPARE(status(reply), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("添加成功"));
    // The new plan is row 4, after the three seeded ones. Joined with ||, a real number keeps its
    // decimal point, hence 1234567.0 and 100.0.
    QCOMPARE(rows("select name || '|' || price || '|' || \"key\" || '|' || value || '|' || minRechargeAmount "
                  "|| '|' "
                  "|| maxGiveAmount from memberCard where id = 4"),
        QStringList { "O'Neil 卡|1234567.0|12345.67|99.5|100.0|20.05" });
    // A rate with a fraction reads as 0.
    QCOMPARE(rows("select ItemName || '|' || ItemType || '|' || ItemId || '|' || divideRate from "
                  "divide_config order by ItemType"),
        (QStringList { "O'Neil 卡|4|4|12", "O'Neil 卡|5|4|0" }));
    // One statement for the plan and one for each of its two rates. The plan has to come first,
    // since its id goes into the ItemId of the rate rows.
    const QStringList mirror = queued();
    QCOMPARE(mirror.size(), 3);
    QVERIFY(mirror[0].contains("memberCard") && mirror[0].contains("1234567") && !mirror[0].contains("e+06"));
}

void MemberSettingsTest::planRefusals_data()
{
    // Columns are declared before the first row, and their names and types must match the QFETCH
    // calls of the test.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    // The messages are compared exactly, punctuation included: the refusals for a missing name
    // have an ASCII comma, the one for the hours a full-width one.
    QTest::newRow("no name") << "{\"type\":1,\"price\":10}"
                             << "添加失败,请输入名称";
    // Two spaces count as no name, so a check for an empty string alone would not be enough.
    QTest::newRow("blank name") << "{\"name\":\"  \",\"type\":1}"
                                << "添加失败,请输入名称";
    // From 22 to 6 would run past midnight; a term card (type 4) whose start lies after its end is
    // refused, not read as a night window.
    QTest::newRow("term card hours reversed") << "{\"name\":\"夜卡\",\"type\":4,\"start\":22,\"end\":6}"
                                              << "添加失败，限制使用时段有误";
}

void MemberSettingsTest::planRefusals()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    MemberCard card;
    const QJsonObject reply = card.addCard(json(request));
    QCOMPARE(status(reply), 400);
    QCOMPARE(reply.value("message").toString(), message);
    // Three is the number of seeded plans, the deleted one included, so a refused request has
    // added no row of any kind.
    QCOMPARE(one("select count(*) from memberCard"), QStringLiteral("3"));
    QVERIFY(queued().isEmpty());
}

void MemberSettingsTest::listPlans_data()
{
    // The request is a QJsonValue so that one column can hold both forms of the call: a bare
    // number for the kind, or an object with filters.
    QTest::addColumn<QJsonValue>("request");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("kind 0: every live plan") << QJsonValue(0) << QStringList { "储值500", "次卡10" };
    QTest::newRow("kind 2") << QJsonValue(2) << QStringList { "次卡10" };
    // A missing is_sold_out means on sale, not unfiltered: plan 2 is stopped and drops out. The
    // value 2 in the next row is what lifts the filter.
    QTest::newRow("empty object: on sale") << QJsonValue(QJsonObject()) << QStringList { "储值500" };
    QTest::newRow("sold out 2: both")
        << QJsonValue(json("{\"is_sold_out\":2}")) << QStringList { "储值500", "次卡10" };
    QTest::newRow("stopped times cards")
        << QJsonValue(json("{\"type\":2,\"is_sold_out\":1}")) << QStringList { "次卡10" };
}

void MemberSettingsTest::listPlans()
{
    QFETCH(QJsonValue, request);
    QFETCH(QStringList, names);
    // The third row also has ItemId 1 but belongs to ItemType 2. If rates were looked up by ItemId
    // alone, its 50 could turn up as a rate of plan 1.
    QVERIFY(LocalSql::run("insert into divide_config (ItemName,ItemType,ItemId,divideRate) values "
                          "('储值500',4,1,8),('储值500',5,1,3),('金卡',2,1,50)"));
    MemberCard card;
    // Picks the overload by the type of the request: filters go to the object form, a plain number
    // to the int form. The two replies differ in total_balance, which is checked at the end of the
    // loop.
    const QJsonObject reply
        = request.isObject() ? card.selCard(request.toObject()) : card.selCard(request.toInt());
    QCOMPARE(status(reply), 200);
    const QJsonObject data = reply.value("data").toObject();
    QStringList listed;
    // The rows come as an object keyed "0", "1" and so on, and QJsonObject iterates in key order.
    // Keys sort as text, so "10" would come before "2"; with at most two rows the order is that of
    // the list.
    for (const QJsonValue &row : data)
        listed << row.toObject().value("name").toString();
    QCOMPARE(listed, names);
    for (const QJsonValue &value : data) {
        const QJsonObject row = value.toObject();
        if (row.value("id").toInt() == 1) {
            // Cards sold from the plan, whatever their level; the rates of its own item types.
            QCOMPARE(row.value("number").toInt(), 2);
            QCOMPARE(row.value("new_rate").toInt(), 8);
            QCOMPARE(row.value("rnew_rate").toInt(), 3);
            QCOMPARE(row.value("level_name").toString(), QStringLiteral("金卡"));
        } else {
            // Card 3 is counted although it is used up, and so is card 2 for plan 1: the number
            // covers cards of any status.
            QCOMPARE(row.value("number").toInt(), 1);
            // Plan 2 has no row in divide_config, and a plan without rates reads as 0.
            QCOMPARE(row.value("new_rate").toInt(), 0);
        }
        // The int form of the call reports total_balance, the object form leaves the key out.
        QCOMPARE(row.contains("total_balance"), !request.isObject());
    }
}

void MemberSettingsTest::editPlanRenamesItsCardsAndRates()
{
    MemberCard card;
    // Plan 4 gets rate rows of its own, so that the edits of plan 1 below can be shown to leave
    // them alone.
    QCOMPARE(status(card.addCard(
                 json("{\"name\":\"月卡\",\"type\":1,\"price\":10,\"new_rate\":5,\"rnew_rate\":6}"))),
        200);
    // Holds the ids of plan 4's two rate rows, the only ones in the table so far, since init()
    // seeds none.
    const QString before = one("select group_concat(id) from divide_config");

    // Without a name the edit would blank every card's name: refused, nothing written.
    QJsonObject reply = card.upCard(json("{\"id\":1,\"price\":600}"));
    QCOMPARE(status(reply), 400);
    QCOMPARE(one("select price from memberCard where id = 1"), QStringLiteral("500"));

    // Plan 1 has no rate rows yet, so this edit has to insert both, while the next edit has to
    // find and update them.
    reply = card.upCard(
        json("{\"id\":1,\"name\":\"储值 O'K\",\"price\":12345.67,\"new_rate\":9,\"rnew_rate\":4}"));
    QCOMPARE(status(reply), 200);
    QCOMPARE(
        one("select name || '|' || price from memberCard where id = 1"), QStringLiteral("储值 O'K|12345.67"));
    QCOMPARE(rows("select name from userMember where card_id = 1"), (QStringList { "储值 O'K", "储值 O'K" }));
    // Card 3 has level 1, like the cards of plan 1, but was sold from plan 2. It keeps its name
    // because cards are matched by card_id.
    QCOMPARE(one("select name from userMember where id = 3"), QStringLiteral("次卡10"));
    QCOMPARE(rows("select ItemName || '|' || ItemType || '|' || divideRate from divide_config where ItemId = "
                  "1 order by ItemType"),
        (QStringList { "储值 O'K|4|9", "储值 O'K|5|4" }));
    QCOMPARE(one("select group_concat(id) from divide_config where ItemId = 4"), before);
    // A second edit rewrites the plan's two rows, it never adds more.
    const QString rows1 = one("select group_concat(id) from divide_config where ItemId = 1");
    QCOMPARE(
        status(card.upCard(json("{\"id\":1,\"name\":\"储值 O'K\",\"new_rate\":7,\"rnew_rate\":2}"))), 200);
    // The same ids as before the second edit show that the rows were updated in place; deleting
    // and inserting them again could give the same rates under new ids.
    QCOMPARE(one("select group_concat(id) from divide_config where ItemId = 1"), rows1);
    QCOMPARE(rows("select divideRate from divide_config where ItemId = 1 order by ItemType"),
        (QStringList { "7", "2" }));

    // A key that is no plan column (or the deletion flag) refuses the whole edit.
    for (const char *bad :
        { "{\"id\":99,\"name\":\"x\",\"new_rate\":5}", "{\"id\":1,\"name\":\"x\",\"balance\":1}",
            "{\"id\":1,\"name\":\"x\",\"is_del\":1}", "{\"id\":1,\"name\":\"x\",\"price = 0, name\":1}" }) {
        // The earlier edits have already filled the queue, so it is compared with a copy taken
        // just before the call. The first request has valid keys but names plan 99, which does not
        // exist: its new_rate must not leave a rate row behind in the queue.
        const QStringList mirror = queued();
        QCOMPARE(status(card.upCard(json(bad))), 400);
        QCOMPARE(queued(), mirror);
    }
    // None of the refused requests got as far as its name "x", although that key is valid by
    // itself: the keys are judged together before anything is written.
    QCOMPARE(one("select name || '|' || is_del from memberCard where id = 1"), QStringLiteral("储值 O'K|0"));
}

void MemberSettingsTest::stopSaleChangesOnlyTheFlag()
{
    QVERIFY(LocalSql::run(
        "insert into divide_config (ItemName,ItemType,ItemId,divideRate) values ('储值500',4,1,8)"));
    MemberCard card;
    // An edit without a name is accepted here because it carries the sale flag alone; with a price
    // instead, as in the edit test, the missing name is a reason to refuse.
    QCOMPARE(status(card.upCard(json("{\"id\":1,\"is_sold_out\":1}"))), 200);
    QCOMPARE(
        one("select name || '|' || is_sold_out from memberCard where id = 1"), QStringLiteral("储值500|1"));
    QCOMPARE(rows("select name from userMember where card_id = 1"), (QStringList { "储值500", "储值500" }));
    // The name 储值500 and the rate 8 are joined without a separator, which gives 储值5008.
    QCOMPARE(rows("select ItemName || divideRate from divide_config"), QStringList { "储值5008" });
    // Just the plan row is queued: the cards and the rate row are not rewritten with unchanged
    // values.
    QCOMPARE(queued().size(), 1);
}

void MemberSettingsTest::deletePlan()
{
    MemberCard card;
    // Card 1 is still usable and blocks the deletion; card 2 of the same plan is used up and would
    // not.
    QJsonObject reply = card.deCard(1);
    QCOMPARE(status(reply), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("删除失败,已有用户使用此卡！"));
    QCOMPARE(one("select is_del from memberCard where id = 1"), QStringLiteral("0"));

    // Plan 2's only card is used up.
    reply = card.deCard(2);
    QCOMPARE(status(reply), 200);
    QCOMPARE(reply.value("id").toInt(), 2);
    // The row stays and only its flag changes, so card 3 still points to an existing plan.
    QCOMPARE(one("select is_del from memberCard where id = 2"), QStringLiteral("1"));
    QCOMPARE(queued().size(), 1);
}

void MemberSettingsTest::cardKindsLeavePlansAlone()
{
    MemberCard card;
    const QString plans = rows("select * from memberCard order by id").join(';');
    QCOMPARE(status(card.addCardType(json("{\"name\":\"联名卡\"}"))), 200);
    // The database is built with five kinds, the ones listed at the end of this test, so the new
    // kind gets id 6.
    QCOMPARE(one("select id from memberCardType where name = '联名卡'"), QStringLiteral("6"));

    QCOMPARE(status(card.upCardType(json("{\"id\":1,\"name\":\"储值 VIP\"}"))), 200);
    QCOMPARE(one("select name from memberCardType where id = 1"), QStringLiteral("储值 VIP"));
    // Deletion has its own call, deCardType, which checks for use first. Letting an edit set
    // is_del would bypass that check.
    QCOMPARE(status(card.upCardType(json("{\"id\":1,\"is_del\":1}"))), 400);
    QCOMPARE(status(card.upCardType(json("{\"id\":1,\"name\":\"\"}"))), 400);

    const QJsonObject reply = card.deCardType(6);
    QCOMPARE(status(reply), 200);
    QCOMPARE(reply.value("id").toInt(), 6);
    QCOMPARE(one("select is_del from memberCardType where id = 6"), QStringLiteral("1"));
    // Plan 1 shares its id with kind 1 and plan 6 would with kind 6: neither is touched.
    QCOMPARE(rows("select * from memberCard order by id").join(';'), plans);

    QStringList kinds;
    for (const QJsonValue &row : card.selCardType().value("data").toObject())
        kinds << row.toObject().value("name").toString();
    QCOMPARE(kinds, (QStringList { "储值 VIP", "次卡", "小时卡", "期限卡", "台费卡" }));
}

void MemberSettingsTest::deleteCardKindInUse_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("expected");
    // A live plan blocks its kind even when it is stopped and its cards are used up, as kind 2
    // shows. A deleted plan and used-up cards do not count.
    QTest::newRow("live plan and usable card") << 1 << 400;
    QTest::newRow("stopped live plan, used-up card") << 2 << 400;
    QTest::newRow("deleted plan and used-up card only") << 3 << 200;
}

void MemberSettingsTest::deleteCardKindInUse()
{
    QFETCH(int, kind);
    QFETCH(int, expected);
    // Gives kind 3 a past: plan 3, already deleted, moves to it and gets one card with status 0.
    // Without these rows the third case would merely delete a kind nobody ever used.
    QVERIFY(LocalSql::runAll({ "update memberCard set type = 3 where id = 3",
        "insert into userMember (user_id,card_id,type,status) values (5,3,3,0)" }));
    MemberCard card;
    const QJsonObject reply = card.deCardType(kind);
    QCOMPARE(status(reply), expected);
    QCOMPARE(one(QStringLiteral("select is_del from memberCardType where id = %1").arg(kind)),
        expected == 200 ? QStringLiteral("1") : QStringLiteral("0"));
}

// ---- member levels ----

namespace {

// Three live settings and a deleted one: setting 2 has its member prices switched on, settings
// 1 and 2 have two snapshots each, the deleted setting 4 one.
bool seedSettings()
{
    // In chargeSetting_copy1 setting_id is the snapshot's own number and id the setting it was
    // taken from. The newest snapshots are thus 12 for setting 1 and 13 for setting 2, while
    // setting 3 has none. Setting 2 counts as switched on because one of its rows has status 1,
    // though its row for level 2 has 0. The final delete leaves the queue empty for the test.
    return LocalSql::runAll({
        "insert into chargeSetting (id,name,is_del) values "
        "(1,'标准',0),(2,'会员',0),(3,'夜场',0),(4,'停用',1)",
        "insert into chargeMemberLevel (member_level_id,set_id,status,price) values "
        "(1,2,1,20),(2,2,0,25),(1,1,0,30)",
        "insert into chargeSetting_copy1 (setting_id,id,name) values "
        "(10,1,'标准'),(11,2,'会员'),(12,1,'标准'),"
        "(13,2,'会员'),(14,4,'停用')",
        "delete from sql",
    });
}

} // namespace

void MemberSettingsTest::newLevelEntersLiveSettingsAndNewestSnapshot()
{
    QVERIFY(seedSettings());
    MemberCard card;
    const QJsonObject reply = card.addUserMemberLevel(
        json("{\"name\":\"钻石\",\"play_discount\":0.85,\"serve_discount\":1,\"comm_discount\":0.95,\"play_"
             "status\":1,"
             "\"zero_play_discount\":0.9,\"zero_play_status\":1,\"is_sold_out\":0}"));
    QCOMPARE(status(reply), 200);
    // is_skip is 1 when the new level was entered into settings, and comes with the message asking
    // to revise the pricing rules. newLevelWithoutSettings() covers the 0.
    QCOMPARE(reply.value("is_skip").toInt(), 1);
    QCOMPARE(reply.value("message").toString(),
        QStringLiteral("添加成功，请及时修改计费规则中使用到的自定义计费规则"));
    QCOMPARE(one("select name || '|' || play_discount || '|' || comm_discount || '|' || zero_play_status "
                 "from userMemberLevel "
                 "where id = 4"),
        QStringLiteral("钻石|0.85|0.95|1"));
    // The new row takes its status from the setting: 1 for setting 2, where another level is
    // switched on, 0 for setting 1 and for setting 3, which had no member price at all. Prices
    // start at 0. The deleted setting 4 gets no row.
    QCOMPARE(rows("select set_id || ':' || status || ':' || price from chargeMemberLevel where "
                  "member_level_id = 4 order by set_id"),
        (QStringList { "1:0:0.0", "2:1:0.0", "3:0:0.0" }));
    // The last figure is 1 when a snapshot copy has the id of the live price row it was made from.
    // Snapshots 10 and 11 are passed over as older ones, and 14 because its setting is deleted.
    QCOMPARE(rows("select c.setting_id || ':' || c.set_id || ':' || c.status || ':' || (c.id = m.id) from "
                  "chargeMemberLevel_copy1 c "
                  "join chargeMemberLevel m on m.member_level_id = 4 and m.set_id = c.set_id where "
                  "c.member_level_id = 4 "
                  "order by c.setting_id"),
        (QStringList { "12:1:0:1", "13:2:1:1" }));
    // The level, three prices and two snapshot copies, each queued.
    QCOMPARE(queued().size(), 6);
}

void MemberSettingsTest::newLevelWithoutSettings()
{
    MemberCard card;
    // No setting is seeded here, so there is nothing to enter the level into and the reply carries
    // the short message.
    const QJsonObject reply = card.addUserMemberLevel(json("{\"name\":\"普通\",\"play_discount\":1}"));
    QCOMPARE(status(reply), 200);
    QCOMPARE(reply.value("is_skip").toInt(), 0);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("添加成功"));
    QCOMPARE(status(card.addUserMemberLevel(json("{\"play_discount\":1}"))), 400);
}

void MemberSettingsTest::newLevelFailingHalfWayLeavesNothing()
{
    QVERIFY(seedSettings());
    // The snapshot copies cannot be written: the level and its member prices go too.
    QVERIFY(LocalSql::run("create trigger refuse before insert on chargeMemberLevel_copy1 "
                          "begin select raise(abort, 'refused'); end"));
    const QString before = LocalSql::dump({ "sql" });
    MemberCard card;
    const QJsonObject reply = card.addUserMemberLevel(json("{\"name\":\"钻石\",\"play_discount\":0.85}"));
    QCOMPARE(status(reply), 400);
    QCOMPARE(LocalSql::dump({ "sql" }), before);
    QVERIFY(queued().isEmpty());
    // The cause has to stay readable in the error table even though the level's own writes are
    // undone.
    QVERIFY(!rows("select value from error").isEmpty());
}

void MemberSettingsTest::levelChangeWhileSessionOpen_data()
{
    // The change is a piece of JSON text without braces; the test places it after the id, once for
    // level 1 and once for level 2.
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("sessionType");
    QTest::addColumn<int>("expected");
    QTest::newRow("table discount, playing") << "\"play_discount\":0.7" << 0 << 400;
    QTest::newRow("service discount, paused") << "\"serve_discount\":0.5" << 4 << 400;
    QTest::newRow("goods discount, pending") << "\"comm_discount\":0.5" << 5 << 400;
    QTest::newRow("assistant discount") << "\"play_with_discount\":0.5" << 0 << 400;
    QTest::newRow("lease discount") << "\"rent_out_discount\":0.5" << 0 << 400;
    QTest::newRow("zero-balance discount") << "\"zero_play_discount\":0.5" << 0 << 400;
    QTest::newRow("switch off") << "\"play_status\":0" << 0 << 400;
    QTest::newRow("zero-balance switch") << "\"zero_serve_status\":1" << 0 << 400;
    // The seed already gives level 1 the values 0.8 and 1. What counts is whether a value differs,
    // not whether its key is present, so a form that sends back all its fields can still be saved.
    QTest::newRow("same values") << "\"play_discount\":0.8,\"play_status\":1" << 0 << 200;
    QTest::newRow("name and sale only") << "\"name\":\"金卡 O'K\",\"is_sold_out\":1" << 0 << 200;
    // A session of type 7 no longer blocks the change, unlike types 0, 4 and 5 in the rows above.
    QTest::newRow("ended, awaiting checkout") << "\"play_discount\":0.7" << 7 << 200;
}

void MemberSettingsTest::levelChangeWhileSessionOpen()
{
    QFETCH(QString, change);
    QFETCH(int, sessionType);
    QFETCH(int, expected);
    // Card 2 of level 1 is used up, yet its session still prices with the level.
    QVERIFY(LocalSql::run(
        QStringLiteral("insert into billingRecord (member_id,type) values (2,%1)").arg(sessionType)));
    // member_id in the billing record is the id of a userMember row, not of a user; the level is
    // reached through that card.
    const QString before = rows("select * from userMemberLevel where id = 1").join(';');
    MemberCard card;
    const QJsonObject reply = card.upUserMemberLevel(json("{\"id\":1," + change + "}"));
    QCOMPARE(status(reply), expected);
    // These checks have to come before the edit of level 2 below, which succeeds and would put its
    // own statement into the queue.
    if (expected == 400) {
        QCOMPARE(reply.value("message").toString(),
            QStringLiteral("正在使用该类型会员卡开台，修改折扣会导致计费错误！"));
        QCOMPARE(rows("select * from userMemberLevel where id = 1").join(';'), before);
        QVERIFY(queued().isEmpty());
    }
    // Level 2 has no card: any change passes.
    QCOMPARE(status(card.upUserMemberLevel(json("{\"id\":2," + change + "}"))), 200);
}

void MemberSettingsTest::deleteLevel()
{
    QVERIFY(seedSettings());
    QVERIFY(LocalSql::run(
        "insert into chargeMemberLevel_copy1 (id,setting_id,member_level_id,set_id) values (1,12,1,2)"));
    MemberCard card;
    QJsonObject reply = card.deUserMemberLevel(json("{\"id\":1}"));
    // The plans are checked before the cards, so the message names plan 1 although card 1 would
    // block the deletion too. Plan 3 also has level 1 but is deleted and not named.
    QCOMPARE(status(reply), 400);
    QCOMPARE(reply.value("message").toString(),
        QStringLiteral("删除失败，已绑定会员卡不允许删除，请先删除(储值500)"));

    // With the plan out of the way the second check is reached, and card 1 with status 1 now
    // refuses the deletion.
    QVERIFY(LocalSql::run("update memberCard set is_del = 1 where id = 1"));
    reply = card.deUserMemberLevel(json("{\"id\":1}"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("删除失败，有会员卡正在使用此会员等级"));

    // Cards 2 and 3 of this level are used up from the start, so after card 1 no usable card is
    // left.
    QVERIFY(LocalSql::run("update userMember set status = 0 where id = 1"));
    reply = card.deUserMemberLevel(json("{\"id\":1}"));
    QCOMPARE(status(reply), 200);
    QCOMPARE(reply.value("id").toInt(), 1);
    QCOMPARE(one("select is_del from userMemberLevel where id = 1"), QStringLiteral("1"));
    // Two rows because the seed gives level 1 a price in setting 1 and in setting 2; both are
    // flagged and kept.
    QCOMPARE(
        rows("select is_del from chargeMemberLevel where member_level_id = 1"), (QStringList { "1", "1" }));
    QCOMPARE(
        rows("select is_del from chargeMemberLevel_copy1 where member_level_id = 1"), QStringList { "1" });
    QCOMPARE(rows("select is_del from chargeMemberLevel where member_level_id = 2"), QStringList { "0" });
    // The level, its two price rows and one snapshot copy make four. The count covers the whole
    // test, so it also shows that the two refused attempts queued nothing.
    QCOMPARE(queued().size(), 4);
}

void MemberSettingsTest::listLevels()
{
    QVERIFY(LocalSql::run("update userMemberLevel set is_sold_out = 1 where id = 2"));
    MemberCard card;
    auto names = [](const QJsonObject &reply) {
        QStringList out;
        for (const QJsonValue &row : reply.value("data").toObject())
            out << row.toObject().value("name").toString();
        return out;
    };
    // Without an argument the sale flag is ignored; with an object, a missing is_sold_out means on
    // sale. Level 3 is deleted and appears in none of the four lists.
    QCOMPARE(names(card.selUserMemberLevel()), (QStringList { "金卡", "银卡" }));
    QCOMPARE(names(card.selUserMemberLevel(QJsonObject())), QStringList { "金卡" });
    QCOMPARE(names(card.selUserMemberLevel(json("{\"is_sold_out\":1}"))), QStringList { "银卡" });
    QCOMPARE(names(card.selUserMemberLevel(json("{\"is_sold_out\":2}"))), (QStringList { "金卡", "银卡" }));
}

// ---- member records ----

namespace {

// A global because a Qt message handler is a plain function and cannot carry a reference to a
// test's own list.
QStringList g_logLines;

// Does not pass messages on, so nothing is printed while it is installed.
void keepLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_logLines << message;
}

} // namespace

void MemberSettingsTest::addUserKeepsOnlyTheHash()
{
    const QString password = QStringLiteral("731946");
    g_logLines.clear();
    // No check stands between installing and restoring the handler: a failing QCOMPARE returns
    // from the function at once and would leave keepLog in place for the following tests.
    const QtMessageHandler previous = qInstallMessageHandler(keepLog);
    User user;
    const QJsonObject reply
        = user.addUser(json("{\"name\":\"O'Hara\",\"tel\":\"138'0013\",\"pay_pwd\":\"731946\","
                            "\"birthday\":\"1990-01-02\",\"serialNumber\":\"A1\",\"keys\":\"FP-TEMPLATE\","
                            "\"remark\":\"常客\"}"));
    qInstallMessageHandler(previous);

    QCOMPARE(status(reply), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("添加成功"));
    const int id = reply.value("id").toInt();
    QVERIFY(id > 0);
    QCOMPARE(reply.value("user_id").toInt(), id);

    const QString stored = one("select pay_pwd from user where id = " + QString::number(id));
    QVERIFY(PasswordHash::isHashed(stored));
    QVERIFY(PasswordHash::verify(stored, password));
    // One digit off, to show that verify() compares the password and does not accept any
    // well-formed hash.
    QVERIFY(!PasswordHash::verify(stored, QStringLiteral("731947")));
    QCOMPARE(one("select name || '|' || tel || '|' || `keys` || '|' || status from user"),
        QStringLiteral("O'Hara|138'0013|FP-TEMPLATE|1"));

    // Nowhere in the clear: not the reply, a queued statement, an error row or a log line.
    QVERIFY(!QJsonDocument(reply).toJson().contains(password.toUtf8()));
    const QStringList mirror = queued();
    QVERIFY(!mirror.isEmpty());
    // The mirror does receive the password column, but as the very hash stored here.
    QVERIFY(mirror.join('\n').contains(stored));
    for (const QStringList &texts : { mirror, rows("select value from error"), g_logLines })
        for (const QString &text : texts)
            QVERIFY2(!text.contains(password), qPrintable(text));
    // The fingerprint stays on this PC; the day's new members count one.
    QVERIFY(!mirror.join('\n').contains("FP-TEMPLATE"));
    QCOMPARE(one("select newUser from statement"), QStringLiteral("1"));

    // The telephone number with its apostrophe is now taken.
    QCOMPARE(status(user.checkTelExist(json("{\"telphone\":\"138'0013\"}"))), 400);
    // With an id in the request that member's own number does not count as taken, so a record can
    // be saved again without changing the number.
    QCOMPARE(
        status(user.checkTelExist(json(QStringLiteral("{\"telphone\":\"138'0013\",\"id\":%1}").arg(id)))),
        200);
    // Pasted into the SQL unescaped, this text would make the condition true for every row and
    // give 400. The 200 shows it was compared as a plain number that nobody has.
    QCOMPARE(status(user.checkTelExist(json("{\"telphone\":\"138' or '1'='1\"}"))), 200);
}

void MemberSettingsTest::addUserRefusals_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("expected");
    QTest::newRow("no name") << "{\"tel\":\"139\"}"
                             << "添加失败,请输入名称" << 400;
    QTest::newRow("number of an active member") << "{\"name\":\"b\",\"tel\":\"13800000001\"}"
                                                << "会员手机号已存在" << 400;
    // The telephone number 139 is free, so the refusal can only come from the member number S1.
    QTest::newRow("member number taken") << "{\"name\":\"b\",\"tel\":\"139\",\"serialNumber\":\"S1\"}"
                                         << "会员编号已存在" << 400;
    // The holder of this number has status 0; a deleted member gives the number free again.
    QTest::newRow("number of a deleted member") << "{\"name\":\"b\",\"tel\":\"13800000002\"}"
                                                << "添加成功" << 200;
    // Member d of the seed is active and has an empty member number too, so a plain comparison
    // would refuse this request.
    QTest::newRow("empty member numbers not checked")
        << "{\"name\":\"b\",\"tel\":\"139\",\"serialNumber\":\"\"}"
        << "添加成功" << 200;
}

void MemberSettingsTest::addUserRefusals()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(int, expected);
    QVERIFY(LocalSql::run("insert into user (name,tel,serialNumber,status) values ('a','13800000001','S1',1),"
                          "('c','13800000002','',0),('d','13800000003','',1)"));
    User user;
    const QJsonObject reply = user.addUser(json(request));
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(status(reply), expected);
    // Three members are seeded by this test, so four means that exactly one was added.
    QCOMPARE(one("select count(*) from user"), expected == 200 ? QStringLiteral("4") : QStringLiteral("3"));
    if (expected == 400)
        QVERIFY(queued().isEmpty());
}

void MemberSettingsTest::deleteUser_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("message");
    // The status expected afterwards: 1 for untouched, 0 for flagged as deleted, and empty when
    // the row itself is gone, since one() gives an empty string for no row.
    QTest::addColumn<QString>("left");
    QTest::newRow("a usable card among used-up ones") << 1 << "请先删除会员对应的会员卡 然后才能删除会员"
                                                      << "1";
    QTest::newRow("used-up cards only") << 2 << "会员逻辑删除成功"
                                        << "0";
    QTest::newRow("no card") << 9 << "会员物理删除成功"
                             << "";
}

void MemberSettingsTest::deleteUser()
{
    QFETCH(int, id);
    QFETCH(QString, message);
    QFETCH(QString, left);
    QVERIFY(LocalSql::run(
        "insert into user (id,name,tel,status) values (1,'a','1',1),(2,'b','2',1),(9,'c','3',1)"));
    // Member 1 now has the usable card 1 and, after it, a used-up one. A check that looked at just
    // one of the two cards could wrongly let the deletion through.
    QVERIFY(LocalSql::run("insert into userMember (user_id,status) values (1,0)"));
    User user;
    const QJsonObject reply = user.delUser(id);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(one(QStringLiteral("select status from user where id = %1").arg(id)), left);
    // Either kind of deletion queues one statement, a refusal none.
    QCOMPARE(queued().size(), status(reply) == 200 ? 1 : 0);
}

void MemberSettingsTest::telephoneCheck_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("tel");
    QTest::addColumn<int>("expected");
    QTest::newRow("assistant head") << 3 << "131" << 400;
    QTest::newRow("deleted coach") << 2 << "132" << 200;
    QTest::newRow("coach") << 2 << "133" << 400;
    QTest::newRow("deleted assistant") << 1 << "134" << 200;
    // 135 exists as a member's number. The type selects the one table to search, so the same
    // number may belong to a member and to an assistant.
    QTest::newRow("member number is no assistant") << 1 << "135" << 200;
    QTest::newRow("member") << 0 << "135" << 400;
}

void MemberSettingsTest::telephoneCheck()
{
    QFETCH(int, type);
    QFETCH(QString, tel);
    QFETCH(int, expected);
    // One number per table, or two where a deleted entry is to be told from a live one, so a hit
    // in the wrong table would show in the result.
    QVERIFY(LocalSql::runAll({ "insert into assistantheads (tel) values ('131')",
        "insert into coach (tel,is_del) values ('132',1),('133',0)",
        "insert into assistantUser (tel,is_del) values ('134',1)",
        "insert into user (tel,status) values ('135',1)" }));
    User user;
    const QJsonObject reply = user.checkTelExist(QJsonObject { { "type", type }, { "telphone", tel } });
    QCOMPARE(status(reply), expected);
    QCOMPARE(reply.value("message").toString(),
        expected == 400 ? QStringLiteral("手机号已存在") : QStringLiteral("手机号不存在"));
}

void MemberSettingsTest::purchasesOfARecord()
{
    QVERIFY(LocalSql::run(
        "insert into userBuyRecord (billing_record_id,commodity_name,number,unit_price,total_price,is_pay,"
        "buy_time) values (5,'可乐',2,12345.67,24691.34,1,'2026-12-14 10:00:00')"));
    User user;
    QJsonObject reply = user.buy(5);
    QCOMPARE(status(reply), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("查询成功！"));
    const QJsonObject line = reply.value("data").toObject().value("0").toObject();
    // The amount arrives as text with all its digits; cut to six significant ones it would read
    // 12345.7.
    QCOMPARE(line.value("unit_price").toString(), QStringLiteral("12345.67"));
    QCOMPARE(line.value("is_pay").toString(), QStringLiteral("已支付"));
    // No line of record 6, and none of record 0 either: those are the counter's, of every order.
    QVERIFY(LocalSql::run("insert into userBuyRecord (billing_record_id,commodity_name) values (0,'柜台')"));
    // Finding nothing is not an error: the status stays 200 and data is empty.
    for (const int record : { 6, 0 }) {
        reply = user.buy(record);
        QCOMPARE(status(reply), 200);
        QVERIFY(reply.value("data").toObject().isEmpty());
    }
}

// Terminals reach the same operations by their remote names; an int argument travels under "0".
// A terminal that is not a logged-in member of staff gets nothing done.
void MemberSettingsTest::remoteTerminals()
{
    // Has to come before the first fsend, which finds the operations by their remote names in this
    // shared table.
    RemoteCommands::fill(Remote::CommandTable::instance());
    // The flag is global and outlives the test, so its old value is kept and put back at the end.
    const bool hadClient = g_bHasRemoteClient;
    g_bHasRemoteClient = true;
    WebsocketC *ws = WebsocketC::instance();

    // The remote name selCards stands for selCard, and the 2 under "0" reaches its int form, so
    // the answer is the one listPlans() expects for kind 2.
    const QJsonObject plans
        = ws->fsend("memberCard", "selCards", json("{\"0\":2}"), WebsocketC::PageRelay, QString(), true);
    QCOMPARE(plans.value("data").toObject().size(), 1);
    QCOMPARE(plans.value("data").toObject().value("0").toObject().value("name").toString(),
        QStringLiteral("次卡10"));
    // Kind 1 still has a live plan and a usable card: the rules of the local call hold for a
    // remote one as well.
    QCOMPARE(ws->fsend("memberCard", "deCardTypes", json("{\"0\":1}"), WebsocketC::PageRelay, QString(), true)
                 .value("status")
                 .toInt(),
        400);

    g_logLines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepLog);
    const QJsonObject added = ws->fsend("user", "addUsers",
        json("{\"name\":\"远程\",\"tel\":\"13700000000\",\"pay_pwd\":\"468213\",\"server\":3}"),
        WebsocketC::PageRelay, QString(), true);
    qInstallMessageHandler(previous);
    // Makes sure the handler caught something; over an empty list the loop below would pass
    // without checking anything.
    QVERIFY(!g_logLines.isEmpty());
    for (const QString &line : g_logLines)
        QVERIFY2(!line.contains("468213"), qPrintable(line));
    QCOMPARE(added.value("message").toString(), QStringLiteral("添加成功"));
    QVERIFY(!QJsonDocument(added).toJson().contains("468213"));
    // The password came in readable form with the request, yet what is stored is its hash, as with
    // a member added at the PC.
    QVERIFY(PasswordHash::verify(
        one("select pay_pwd from user where tel = '13700000000'"), QStringLiteral("468213")));

    // The app of someone who is not logged in.
    const QString before = one("select count(*) from user");
    // Sent as the app, with an unknown sender and the last argument false. The test does not fix
    // which status comes back, just that it is not 200; the member count below shows that nothing
    // was stored.
    QVERIFY(ws->fsend("user", "addUsers", json("{\"name\":\"x\",\"tel\":\"1\",\"server\":3}"),
                  WebsocketC::App, QStringLiteral("stranger"), false)
                .value("status")
                .toInt()
        != 200);
    QCOMPARE(one("select count(*) from user"), before);
    g_bHasRemoteClient = hadClient;
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file
// has to be included below because the Q_OBJECT class is declared in this .cpp and not in a
// header.
QTEST_GUILESS_MAIN(MemberSettingsTest)
#include "MemberSettingsTest.moc"
