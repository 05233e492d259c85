#include "app/state/globals.h"
#include "bridge/charge/Charge.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// Charge settings as the settings screen keeps them: created, changed and deleted whole or not
// at all, each save frozen into a snapshot, every row queued for the cloud.
class ChargeSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void create_data();
    void create();
    void createRefused_data();
    void createRefused();
    void failureHalfWayLeavesNothing_data();
    void failureHalfWayLeavesNothing();
    void changeKeepsRunningSessionsSnapshot();
    void change_data();
    void change();
    void newRuleMemberPrices_data();
    void newRuleMemberPrices();
    void deleteRefused_data();
    void deleteRefused();
    void deleteFlagsAndKeepsSnapshots();
    void listAndShow();

private:
    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    static QStringList rows(const QString &sql) { return LocalSql::column(sql); }
    static QStringList queued() { return rows("select value from sql order by id"); }
    // Everything the settings write, to compare before and after a refused change.
    static QStringList everything();

    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Mode 4 with three periods round the clock, member prices for four live levels per period.
QString timeSegmentRequest(int rules)
{
    QString ruleText;
    QString prices;
    const int starts[] = {8, 12, 18};
    const int ends[] = {12, 18, 32};
    for (int r = 0; r < rules; ++r) {
        ruleText += QStringLiteral("%1\"%2\":{\"start_time\":%3,\"end_time\":%4,\"price\":%5,\"section_time\":1}")
                        .arg(r ? "," : "")
                        .arg(r)
                        .arg(starts[r])
                        .arg(ends[r])
                        .arg(20 + r * 10);
        for (int l = 0; l < 4; ++l)
            prices += QStringLiteral("%1\"%2\":{\"member_level_id\":%3,\"price\":%4,\"status\":1}")
                          .arg(r || l ? "," : "")
                          .arg(r * 4 + l)
                          .arg(l + 1)
                          .arg(10 + r * 4 + l);
    }
    return QStringLiteral("{\"set\":{\"name\":\"分时\",\"mode_id\":4},\"section_type\":1,\"rule\":{%1},"
                          "\"chargeMemberLevel\":{%2}}")
        .arg(ruleText, prices);
}

} // namespace

void ChargeSettingsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("店长");
    g_jsonCharge = {};
    g_jsonChargeSetting = {};
    // Four live member levels between deleted ones.
    QVERIFY(LocalSql::run("insert into userMemberLevel (id,name,is_del) values (9,'旧卡',1),(1,'金卡',0),(2,'银卡',0),"
                          "(10,'停用',1),(3,'铜卡',0),(4,'铁卡',0)"));
    QVERIFY(LocalSql::run("delete from sql"));
}

void ChargeSettingsTest::cleanup()
{
    m_dir.reset();
}

QStringList ChargeSettingsTest::everything()
{
    QStringList all;
    for (const char *table : {"chargeSetting", "chargeRule", "chargeServeCost", "chargeMemberLevel", "festivalList",
                              "chargeSetting_copy1", "chargeRule_copy1", "chargeServeCost_copy1",
                              "chargeMemberLevel_copy1", "sql"})
        all << QString::fromLatin1(table) + ": " + rows(QStringLiteral("select count(*) from ") + table).join(',');
    all << rows("select id || '|' || name || '|' || mode_id || '|' || the_highest_price from chargeSetting order by id");
    all << rows("select id || '|' || start_time || '|' || end_time || '|' || price from chargeRule order by id");
    all << rows("select id || '|' || rule_id || '|' || price from chargeMemberLevel order by id");
    all << rows("select value from sql order by id");
    return all;
}

void ChargeSettingsTest::create_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("mode 1 stores one rule of two, end 0")
        << "{\"set\":{\"name\":\"标准\",\"mode_id\":1},\"rule\":{\"0\":{\"start_time\":0,\"end_time\":5,\"price\":30,"
           "\"section_time\":1},\"1\":{\"start_time\":3,\"end_time\":4,\"price\":99}}}"
        << "select start_time || '-' || end_time || ':' || price || ':' || section_time from chargeRule"
        << QStringList {"0-0:30.0:1"};
    QTest::newRow("mode 4 next-day hours, 24 kept")
        << "{\"set\":{\"name\":\"分时\",\"mode_id\":4},\"rule\":{\"0\":{\"start_time\":0,\"end_time\":24,\"price\":20},"
           "\"1\":{\"start_time\":12,\"end_time\":33,\"price\":25}}}"
        << "select start_time || '-' || end_time from chargeRule order by id" << QStringList {"0-24", "12-9"};
    QTest::newRow("member prices per period, four live levels")
        << timeSegmentRequest(3)
        << "select group_concat(member_level_id || '=' || price, ' ') from chargeMemberLevel group by rule_id order by rule_id"
        << QStringList {"1=10.0 2=11.0 3=12.0 4=13.0", "1=14.0 2=15.0 3=16.0 4=17.0", "1=18.0 2=19.0 3=20.0 4=21.0"};
    QTest::newRow("money exact, flags default on, top-level serve and within")
        << "{\"set\":{\"name\":\"O'Brien\",\"mode_id\":2,\"the_highest_price\":12345.67,\"starting_fare\":\"8.5\","
           "\"serve\":0,\"within_hour\":9},\"serve\":1,\"within_hour\":2,\"within_price\":12.3456,"
           "\"serves\":{\"0\":{\"type\":2,\"end\":23,\"price\":5.5,\"min_1\":10}},\"rule\":{\"0\":{\"start_time\":3,\"price\":100}}}"
        << "select name || '|' || the_highest_price || '|' || starting_fare || '|' || serve || '|' || within_hour || '|' "
           "|| within_price || '|' || member_card_deduct || member_card_discount from chargeSetting"
        << QStringList {"O'Brien|12345.67|8.5|1|2|12.35|11"};
    QTest::newRow("service fee stored when serve is on")
        << "{\"set\":{\"name\":\"x\",\"mode_id\":1},\"serve\":1,\"serves\":{\"0\":{\"type\":2,\"end\":23,\"price\":5.5,"
           "\"min_1\":10},\"1\":{\"type\":1}},\"rule\":{\"0\":{\"price\":30}}}"
        << "select type || ':' || \"end\" || ':' || price || ':' || min_1 from chargeServeCost" << QStringList {"2:23:5.5:10"};
    QTest::newRow("serves ignored with serve 0")
        << "{\"set\":{\"name\":\"x\",\"mode_id\":1},\"serve\":0,\"serves\":{\"0\":{\"type\":2,\"price\":5}},"
           "\"rule\":{\"0\":{\"price\":30}}}"
        << "select count(*) from chargeServeCost" << QStringList {"0"};
    QTest::newRow("weekday prices without dates, holidays one row per date")
        << "{\"set\":{\"name\":\"节日\",\"mode_id\":4},\"rule\":{\"0\":{\"start_time\":0,\"end_time\":24,\"price\":20,"
           "\"weekendsholidays\":{\"0\":{\"cardtype\":0,\"Monday\":21,\"Sunday\":27,\"festival1\":30,\"festivalList\":{}},"
           "\"1\":{\"cardtype\":1,\"Monday\":11,\"festival2\":40,\"festivalList\":{\"0\":{\"date\":\"2027-01-01\","
           "\"festivalType\":1},\"1\":{\"date\":\"2027-02-10\",\"festivalType\":2},\"2\":{\"date\":\"2027-10-01\","
           "\"festivalType\":3}}}}}}}"
        << "select cardtype || ':' || ifnull(date,'-') || ':' || festivalType || ':' || Monday || ':' || Sunday || ':' "
           "|| festival1 || ':' || festival2 from festivalList order by rowid"
        << QStringList {"0:-:0:21.0:27.0:30.0:0.0", "1:2027-01-01:1:11.0:0.0:0.0:40.0", "1:2027-02-10:2:11.0:0.0:0.0:40.0",
                        "1:2027-10-01:3:11.0:0.0:0.0:40.0"};
}

void ChargeSettingsTest::create()
{
    QFETCH(QString, request);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);

    Charge charge;
    const QJsonObject reply = charge.chargeInsert(json(request));
    QCOMPARE(reply, (QJsonObject {{"status", 200}, {"message", "添加成功"}}));
    QCOMPARE(rows(query), expected);

    // Every live row is queued once; the first snapshot holds the same rows. The weekday and
    // holiday prices stay on this computer.
    for (const char *table : {"chargeSetting", "chargeRule", "chargeServeCost", "chargeMemberLevel", "festivalList"}) {
        const QString live = QString::fromLatin1(table);
        const int count = rows("select count(*) from " + live).value(0).toInt();
        QCOMPARE(queued().filter("mirt_sync_" + live + "(").size(), live == "festivalList" ? 0 : count);
        if (live != "festivalList")
            QCOMPARE(rows("select count(*) from " + live + "_copy1").value(0).toInt(), live == "chargeSetting" ? 1 : count);
    }
    const QString id = rows("select id from chargeSetting").value(0);
    const QString snapshot = rows("select setting_id from chargeSetting_copy1").value(0);
    QCOMPARE(g_jsonCharge.value(id).toString(), rows("select name from chargeSetting").value(0));
    QVERIFY(g_jsonChargeSetting.contains(snapshot));
}

void ChargeSettingsTest::createRefused_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("levels");
    QTest::addColumn<QString>("message");

    const QString rule = "\"rule\":{\"0\":{\"price\":30}}";
    QTest::newRow("nothing") << "{}" << "" << "缺少set数据！";
    QTest::newRow("no rule") << "{\"set\":{\"name\":\"x\",\"mode_id\":1}}" << "" << "缺少rule数据！";
    QTest::newRow("no name") << "{\"set\":{\"mode_id\":1}," + rule + "}" << "" << "添加失败,请输入名称";
    QTest::newRow("unknown mode") << "{\"set\":{\"name\":\"x\",\"mode_id\":7}," + rule + "}" << "" << "添加数据失败rule！";
    QTest::newRow("time segments without periods") << "{\"set\":{\"name\":\"x\",\"mode_id\":4},\"rule\":{}}" << ""
                                                    << "添加数据失败rule！";
    QTest::newRow("member prices without live levels")
        << "{\"set\":{\"name\":\"x\",\"mode_id\":1}," + rule + ",\"chargeMemberLevel\":{\"0\":{\"member_level_id\":1,"
           "\"price\":5,\"status\":1}}}"
        << "update userMemberLevel set is_del = 1" << "会员价格与会员等级不符，请刷新后重试";
    QTest::newRow("more member prices than rules")
        << "{\"set\":{\"name\":\"x\",\"mode_id\":1}," + rule
               + ",\"chargeMemberLevel\":{\"0\":{},\"1\":{},\"2\":{},\"3\":{},\"4\":{\"member_level_id\":1}}}"
        << "" << "会员价格与会员等级不符，请刷新后重试";
}

void ChargeSettingsTest::createRefused()
{
    QFETCH(QString, request);
    QFETCH(QString, levels);
    QFETCH(QString, message);

    if (!levels.isEmpty())
        QVERIFY(LocalSql::run(levels));
    const QStringList before = everything();
    Charge charge;
    QCOMPARE(charge.chargeInsert(json(request)), (QJsonObject {{"status", 400}, {"message", message}}));
    QCOMPARE(everything(), before);
    QVERIFY(g_jsonCharge.isEmpty());
}

void ChargeSettingsTest::failureHalfWayLeavesNothing_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("change");
    QTest::addColumn<QString>("message");

    QTest::newRow("third rule of a new setting")
        << "create trigger refuse before insert on chargeRule when (select count(*) from chargeRule) >= 2 "
           "begin select raise(abort, 'refused'); end"
        << false << "添加数据失败rule！";
    QTest::newRow("member price of a new setting")
        << "create trigger refuse before insert on chargeMemberLevel when new.price = 17 "
           "begin select raise(abort, 'refused'); end"
        << false << "添加数据失败chargeMemberLevel！";
    QTest::newRow("snapshot of a new setting")
        << "create trigger refuse before insert on chargeRule_copy1 begin select raise(abort, 'refused'); end" << false
        << "添加数据失败set！";
    QTest::newRow("third rule of a change")
        << "create trigger refuse before update on chargeRule when old.start_time = 18 "
           "begin select raise(abort, 'refused'); end"
        << true << "修改数据失败set！2";
    QTest::newRow("member price of a change")
        << "create trigger refuse before update on chargeMemberLevel when old.price = 15 "
           "begin select raise(abort, 'refused'); end"
        << true << "修改数据失败chargeMemberLevel！5";
}

void ChargeSettingsTest::failureHalfWayLeavesNothing()
{
    QFETCH(QString, trigger);
    QFETCH(bool, change);
    QFETCH(QString, message);

    Charge charge;
    QJsonObject request = json(timeSegmentRequest(3));
    if (change) {
        QCOMPARE(charge.chargeInsert(request).value("status").toInt(), 200);
        // The editor sends the setting back as shown, with every price raised.
        const QJsonObject shown = charge.chargeShow(rows("select id from chargeSetting").value(0).toInt())
                                      .value("data").toObject().value("0").toObject();
        request = QJsonObject {{"id", shown.value("id")}, {"name", "改名"}};
        QJsonObject rules = shown.value("rule").toObject();
        for (const QString &k : rules.keys()) {
            QJsonObject r = rules.value(k).toObject();
            r.insert("price", r.value("price").toDouble() + 1);
            rules.insert(k, r);
        }
        QJsonObject prices = shown.value("chargeMemberLevel").toObject();
        for (const QString &k : prices.keys()) {
            QJsonObject p = prices.value(k).toObject();
            p.insert("price", p.value("price").toDouble() + 1);
            prices.insert(k, p);
        }
        request.insert("rule", rules);
        request.insert("chargeMemberLevel", prices);
    }
    QVERIFY(LocalSql::run(trigger));
    const QStringList before = everything();
    const QJsonObject reply = change ? charge.chargeUpdate(request) : charge.chargeInsert(request);
    QCOMPARE(reply, (QJsonObject {{"status", 400}, {"message", message}}));
    QCOMPARE(everything(), before);
    // The refused statement stays on record although its work was undone.
    QCOMPARE(rows("select function from error").filter("Charge::charge").size(), 1);
}

void ChargeSettingsTest::changeKeepsRunningSessionsSnapshot()
{
    Charge charge;
    QCOMPARE(charge.chargeInsert(json("{\"set\":{\"name\":\"标准\",\"mode_id\":1},\"rule\":{\"0\":{\"price\":30}}}"))
                 .value("status").toInt(),
             200);
    const int id = rows("select id from chargeSetting").value(0).toInt();
    const QString first = rows("select setting_id from chargeSetting_copy1").value(0);
    // A session opened on the first snapshot; a price the cloud wrote with more decimals.
    QVERIFY(LocalSql::run("insert into billingRecord (number,type,charge_id,setting_id) values (3,1," + QString::number(id)
                          + "," + first + ")"));
    QVERIFY(LocalSql::run("update chargeSetting set exceed_price = 12.3456"));
    const QStringList firstSnapshot = rows("select name || '|' || the_highest_price || '|' || exceed_price || '|' || "
                                           "admin_name from chargeSetting_copy1 where setting_id = " + first)
        + rows("select price from chargeRule_copy1 where setting_id = " + first);

    g_strOperatorName = QStringLiteral("收银");
    const QString ruleId = rows("select id from chargeRule").value(0);
    const QJsonObject reply = charge.chargeUpdate(
        json("{\"id\":" + QString::number(id) + ",\"name\":\"新价\",\"the_highest\":1,\"the_highest_price\":12345.67,"
             "\"rule\":{\"0\":{\"id\":" + ruleId + ",\"price\":12345.67,\"festivalList\":{},\"weekendsholidays\":{}}}}"));
    QCOMPARE(reply, (QJsonObject {{"status", 200}, {"message", "修改成功！"}}));

    QCOMPARE(rows("select name || '|' || the_highest_price || '|' || exceed_price || '|' || admin_name from "
                  "chargeSetting_copy1 where setting_id = " + first)
                 + rows("select price from chargeRule_copy1 where setting_id = " + first),
             firstSnapshot);
    const QString second = rows("select max(setting_id) from chargeSetting_copy1").value(0);
    QVERIFY(second.toInt() > first.toInt());
    QCOMPARE(rows("select name || '|' || the_highest_price || '|' || exceed_price || '|' || admin_name from "
                  "chargeSetting_copy1 where setting_id = " + second),
             QStringList {"新价|12345.67|12.3456|收银"});
    QCOMPARE(rows("select setting_id from billingRecord"), QStringList {first});
    QCOMPARE(g_jsonCharge.value(QString::number(id)).toString(), QStringLiteral("新价"));
    QCOMPARE(g_jsonChargeSetting.value(second).toString(), QStringLiteral("12345.67"));
    QCOMPARE(g_jsonChargeSetting.value(first).toString(), QStringLiteral("30.00"));
    QVERIFY(!queued().filter("update mirt_sync_chargeSetting set").isEmpty());
}

void ChargeSettingsTest::change_data()
{
    QTest::addColumn<QString>("request"); // %1 the setting's id, %2 and %3 its first two rules' ids
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    const QJsonObject ok {{"status", 200}, {"message", "修改成功！"}};
    const QJsonObject refused {{"status", 400}, {"message", "修改失败！"}};
    QTest::newRow("no id") << "{\"name\":\"x\"}" << refused << "select name from chargeSetting" << QStringList {"分时"};
    QTest::newRow("unknown id") << "{\"id\":999,\"name\":\"x\",\"rule\":{\"0\":{\"price\":1}}}" << refused
                                << "select count(*) from chargeRule" << QStringList {"2"};
    QTest::newRow("only the members sent")
        << "{\"id\":%1,\"the_highest_price\":88}" << ok
        << "select name || '|' || mode_id || '|' || the_highest_price from chargeSetting" << QStringList {"分时|4|88.0"};
    QTest::newRow("existing rule as sent, new rule next-day hours")
        << "{\"id\":%1,\"rule\":{\"0\":{\"id\":%2,\"start_time\":26},\"1\":{\"start_time\":26,\"end_time\":30,\"price\":5},"
           "\"2\":{\"start_time\":6,\"end_time\":24,\"price\":5}}}"
        << ok << "select start_time || '-' || end_time from chargeRule order by id"
        << QStringList {"26-12", "12-18", "2-6", "6-24"};
    QTest::newRow("removed rules with their member prices")
        << "{\"id\":%1,\"rule\":{},\"deleteRule\":\"%2, %3\"}" << ok
        << "select (select count(*) from chargeRule) || '/' || (select count(*) from chargeMemberLevel)"
        << QStringList {"0/0"};
    QTest::newRow("removed rules must be ids")
        << "{\"id\":%1,\"rule\":{},\"deleteRule\":\"%2) or (1=1\"}" << refused
        << "select count(*) from chargeRule" << QStringList {"2"};
    QTest::newRow("deleteRule without rule is ignored")
        << "{\"id\":%1,\"deleteRule\":\"%2\"}" << ok << "select count(*) from chargeRule" << QStringList {"2"};
    QTest::newRow("a rule of another setting is not changed")
        << "{\"id\":%1,\"rule\":{\"0\":{\"id\":%2,\"price\":1},\"1\":{\"id\":99999,\"price\":1}}}"
        << QJsonObject {{"status", 400}, {"message", "修改数据失败set！1"}}
        << "select price from chargeRule order by id" << QStringList {"20", "30"};
    QTest::newRow("service fee switched off is left alone")
        << "{\"id\":%1,\"serve\":0,\"serves\":{\"type\":1,\"price\":3}}" << ok << "select count(*) from chargeServeCost"
        << QStringList {"0"};
    QTest::newRow("service fee added")
        << "{\"id\":%1,\"serve\":1,\"serves\":{\"type\":1,\"price\":3,\"min_1\":30}}" << ok
        << "select set_id = %1 and type || price || min_1 = '13.030' from chargeServeCost" << QStringList {"1"};
}

void ChargeSettingsTest::change()
{
    QFETCH(QString, request);
    QFETCH(QJsonObject, reply);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);

    Charge charge;
    // Two periods with member prices for the four levels.
    QJsonObject made = json(timeSegmentRequest(2));
    QCOMPARE(charge.chargeInsert(made).value("status").toInt(), 200);
    const QString id = rows("select id from chargeSetting").value(0);
    const QStringList rules = rows("select id from chargeRule order by id");
    const QStringList before = everything();
    const int snapshots = rows("select count(*) from chargeSetting_copy1").value(0).toInt();

    const QString text = request.contains("%3") ? request.arg(id, rules.value(0), rules.value(1))
                         : request.contains("%2") ? request.arg(id, rules.value(0))
                         : request.contains("%1") ? request.arg(id)
                                                  : request;
    QCOMPARE(charge.chargeUpdate(json(text)), reply);
    QCOMPARE(rows(query.contains("%1") ? query.arg(id) : query), expected);
    if (reply.value("status").toInt() == 200) {
        QCOMPARE(rows("select count(*) from chargeSetting_copy1").value(0).toInt(), snapshots + 1);
    } else {
        QCOMPARE(everything(), before);
    }
}

void ChargeSettingsTest::newRuleMemberPrices_data()
{
    QTest::addColumn<int>("extra");
    QTest::addColumn<QJsonObject>("reply");

    QTest::newRow("one block per new rule") << 4 << QJsonObject {{"status", 200}, {"message", "修改成功！"}};
    QTest::newRow("a block past the rules")
        << 5 << QJsonObject {{"status", 400}, {"message", "会员价格与会员等级不符，请刷新后重试"}};
}

void ChargeSettingsTest::newRuleMemberPrices()
{
    QFETCH(int, extra);
    QFETCH(QJsonObject, reply);

    // The editor adds a third period to a setting of two and prices it for the four levels; the
    // new entries cannot know the new rule's id.
    Charge charge;
    QCOMPARE(charge.chargeInsert(json(timeSegmentRequest(2))).value("status").toInt(), 200);
    const QJsonObject shown =
        charge.chargeShow(rows("select id from chargeSetting").value(0).toInt()).value("data").toObject().value("0").toObject();
    QJsonObject rules = shown.value("rule").toObject();
    rules.insert("2", QJsonObject {{"start_time", 18}, {"end_time", 32}, {"price", 30}, {"section_time", 1}});
    QJsonObject prices = shown.value("chargeMemberLevel").toObject();
    for (int l = 0; l < extra; ++l)
        prices.insert(QString::number(8 + l),
                      QJsonObject {{"member_level_id", l % 4 + 1}, {"price", 7 + l}, {"status", 1}, {"rule_id", 0}});
    const QJsonObject request {{"id", shown.value("id")}, {"rule", rules}, {"chargeMemberLevel", prices}};
    const QStringList before = everything();

    QCOMPARE(charge.chargeUpdate(request), reply);
    if (reply.value("status").toInt() != 200) {
        QCOMPARE(everything(), before);
        return;
    }
    const QString newRule = rows("select max(id) from chargeRule").value(0);
    QCOMPARE(rows("select member_level_id || '=' || price from chargeMemberLevel where rule_id = " + newRule + " order by id"),
             QStringList({"1=7.0", "2=8.0", "3=9.0", "4=10.0"}));
    QCOMPARE(rows("select count(*) from chargeMemberLevel"), QStringList {"12"});
    // The next detail shows the new rule's block priced.
    const QJsonObject again = charge.chargeShow(shown.value("id").toInt()).value("data").toObject().value("0").toObject();
    QCOMPARE(again.value("chargeMemberLevel").toObject().value("11").toObject().value("price").toDouble(), 10.0);
}

void ChargeSettingsTest::deleteRefused_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("message");

    const QString snooker = "insert into poolTableType (id,name,default_set,else_choose_set) values (2,'斯诺克',0,'');";
    QTest::newRow("parked session, table by number")
        << snooker + "insert into poolTable (id,pool_table_type_id,alias,is_alias) values (7,2,'VIP',0);"
                     "insert into billingRecord (number,type,charge_id) values (7,5,%1)"
        << "此计费规则正在使用，无法删除！“斯诺克”中的“7号台”正在“挂单中”";
    QTest::newRow("session on a table by alias, before the type check")
        << "insert into poolTableType (id,name,default_set) values (2,'中式',%1);"
           "insert into poolTable (id,pool_table_type_id,alias,is_alias) values (7,2,'VIP',1);"
           "insert into billingRecord (number,type,charge_id) values (7,0,%1)"
        << "此计费规则正在使用，无法删除！“中式”中的“VIP”正在“计费中”";
    QTest::newRow("paused session on a table gone")
        << "insert into billingRecord (number,type,charge_id) values (12,4,%1)"
        << "此计费规则正在使用，无法删除！“”中的“12号台”正在“暂停中”";
    QTest::newRow("default and optional table types")
        << "insert into billingRecord (number,type,charge_id) values (7,1,%1);"
           "insert into poolTableType (id,name,default_set,else_choose_set) values (1,'A',%1,''),(2,'B',%1,'8'),"
           "(3,'C',0,'8,%1,%1');"
           "insert into assistantLevel (name,charge_id,type,is_del) values ('初级',%1,0,0)"
        << " A、B已选择为默认计费规则 C、C已选择为可选计费规则 无法删除";
    QTest::newRow("default types only")
        << "insert into poolTableType (id,name,default_set) values (1,'A',%1)" << " A已选择为默认计费规则  无法删除";
    QTest::newRow("assistant level")
        << "insert into assistantLevel (name,charge_id,type,is_del) values ('停用',%1,0,1),('初级',%1,0,0)"
        << "助教级别:初级,正在使用此计费规则 无法删除";
    QTest::newRow("lease level")
        << "insert into assistantLevel (name,charge_id,type,is_del) values ('球杆',%1,1,0)"
        << "租赁级别:球杆,正在使用此计费规则 无法删除";
}

void ChargeSettingsTest::deleteRefused()
{
    QFETCH(QString, setUp);
    QFETCH(QString, message);

    Charge charge;
    QCOMPARE(charge.chargeInsert(json(timeSegmentRequest(1))).value("status").toInt(), 200);
    const QString id = rows("select id from chargeSetting").value(0);
    for (const QString &statement : setUp.arg(id).split(';'))
        QVERIFY(LocalSql::run(statement));
    const QStringList before = everything();
    QCOMPARE(charge.chargeDelete(id.toInt()), (QJsonObject {{"status", 400}, {"message", message}}));
    QCOMPARE(everything(), before);
}

void ChargeSettingsTest::deleteFlagsAndKeepsSnapshots()
{
    Charge charge;
    QCOMPARE(charge.chargeInsert(json("{\"set\":{\"name\":\"节日\",\"mode_id\":4},\"serve\":1,\"serves\":{\"0\":{\"price\":2}},"
                                      "\"rule\":{\"0\":{\"start_time\":0,\"end_time\":24,\"price\":20,\"weekendsholidays\":"
                                      "{\"0\":{\"cardtype\":0,\"Monday\":21,\"festivalList\":{}}}}}}"))
                 .value("status").toInt(),
             200);
    const int id = rows("select id from chargeSetting").value(0).toInt();
    // Sessions that are over do not hold the setting.
    QVERIFY(LocalSql::run("insert into billingRecord (number,type,charge_id) values (1,1,1),(2,2,1),(3,3,1),(4,6,1),(5,7,1)"));
    QVERIFY(LocalSql::run("delete from sql"));

    QCOMPARE(charge.chargeDelete(id), (QJsonObject {{"status", 200}, {"message", "删除成功"}}));
    QCOMPARE(rows("select group_concat(is_del) from (select is_del from chargeSetting union all select is_del from "
                  "chargeRule union all select is_del from chargeServeCost)"),
             QStringList {"1,1,1"});
    QCOMPARE(rows("select count(*) from festivalList"), QStringList {"0"});
    QCOMPARE(queued().filter("update mirt_sync_charge").size(), 4);
    // The weekday and holiday prices stay on this computer: the cloud has no mirror of them.
    QCOMPARE(queued().filter("festivalList").size(), 0);
    QVERIFY(charge.chargeList().value("data").toObject().isEmpty());
    const QJsonObject shown = charge.chargeShow(id);
    QCOMPARE(shown.value("data").toObject().value("0").toObject().value("is_del").toInt(), 1);
    QCOMPARE(shown.value("oldData").toObject().size(), 1);
}

void ChargeSettingsTest::listAndShow()
{
    Charge charge;
    QCOMPARE(charge.chargeList(), (QJsonObject {{"status", 200}, {"message", "查询成功！"}, {"data", QJsonObject {}}}));
    QVERIFY(LocalSql::run("update userMemberLevel set is_del = 1 where id > 2"));
    // Mode 4 with three periods, prices for levels 1 and 2; weekday prices for walk-ins and level 1.
    QVERIFY(LocalSql::run("insert into chargeSetting (id,name,mode_id) values (5,'分时',4),(6,'小时',1)"));
    QVERIFY(LocalSql::run("insert into chargeRule (id,set_id,start_time,end_time,price) values (11,5,8,12,20),(12,5,12,18,25),"
                          "(13,5,18,8,30),(21,6,0,0,40)"));
    QVERIFY(LocalSql::run("insert into chargeMemberLevel (id,member_level_id,set_id,status,price,rule_id) values "
                          "(1,1,5,1,12.345,11),(2,2,5,1,0,12),(3,2,6,1,0,0)"));
    QVERIFY(LocalSql::run("insert into festivalList (ruleId,cardtype,Monday,date,festivalType) values (11,0,21,null,0),"
                          "(11,1,22,'2027-01-01',1),(11,1,22,'2027-02-10',2)"));

    const QJsonObject list = charge.chargeList().value("data").toObject();
    QCOMPARE(list.size(), 2);
    const QJsonObject segments = list.value("0").toObject();
    const QJsonObject prices = segments.value("chargeMemberLevel").toObject();
    QCOMPARE(prices.size(), 6);
    QStringList pairs;
    for (int k = 0; k < 6; ++k) {
        const QJsonObject e = prices.value(QString::number(k)).toObject();
        pairs << QString::number(e.value("rule_id").toInt()) + ":" + QString::number(e.value("member_level_id").toInt());
    }
    QCOMPARE(pairs, QStringList({"11:1", "11:2", "12:1", "12:2", "13:1", "13:2"}));
    QCOMPARE(prices.value("0").toObject().value("price").toDouble(), 12.345);
    QCOMPARE(segments.value("rule").toObject().value("0").toObject().value("festivalList").toObject().size(), 3);
    QCOMPARE(segments.value("model").toObject().value("0").toObject().value("name").toString(), QStringLiteral("分时段计费"));
    // A level set to its own price of 0 still needs a price: lit in the list for both forms.
    QCOMPARE(segments.value("is_light").toInt(), 1);
    QCOMPARE(list.value("1").toObject().value("is_light").toInt(), 1);
    QCOMPARE(list.value("1").toObject().value("chargeMemberLevel").toObject().value("1").toObject().value("ids").toInt(), 2);

    // The detail lights only the per-period form, and gives level 2 the first level's holiday
    // dates at price 0, once.
    QCOMPARE(charge.chargeShow(6).value("data").toObject().value("0").toObject().value("is_light").toInt(), 0);
    QCOMPARE(rows("select cardtype || ':' || date || ':' || festivalType || ':' || Monday from festivalList where "
                  "cardtype = 2 order by rowid"),
             QStringList({"2:2027-01-01:1:0.0", "2:2027-02-10:2:0.0"}));
    QCOMPARE(queued().filter("festivalList").size(), 0);
    charge.chargeShow(5);
    QCOMPARE(rows("select count(*) from festivalList"), QStringList {"5"});
}

QTEST_GUILESS_MAIN(ChargeSettingsTest)
#include "ChargeSettingsTest.moc"
