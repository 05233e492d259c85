#include "app/state/globals.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>

// Assistants and lease items on a running table: booking under the table's limit and against
// double bookings, back-dating, finishing with the venue's and the assistant's parts, pausing,
// resuming and timing. Every operation is whole or nothing.
class AssistantRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void booking_data();
    void booking();
    void bookedRecord();
    void backDatedWithALength();
    void finishSplit_data();
    void finishSplit();
    void finishStates_data();
    void finishStates();
    void finishNoticesAndFreesAfterTheLastTable();
    void pauseAndResume();
    void pauseTransitions_data();
    void pauseTransitions();
    void timing_data();
    void timing();
    void dividedStops();

private:
    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    static QString value(const QString &sql) { return LocalSql::column(sql).value(0); }
    static QStringList rows(const QString &sql) { return LocalSql::column(sql); }
    // Every row an operation may write, to compare before and after a refusal.
    static QStringList everything();
    static void at(const QString &time)
    {
        SystemClock::pin(QDateTime::fromString("2024-05-01 " + time, "yyyy-MM-dd hh:mm:ss"));
    }

    std::unique_ptr<TestAppDir> m_dir;
};

void AssistantRecordsTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
}

void AssistantRecordsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    g_strStadiumName = "星光台球";
    g_strAdminId = "3";
    g_strOperatorName = "店长";
    at("10:00:00");
    const QStringList seeds {
        "insert into poolTable (id,number,pool_table_type_id) values (1,5,1),(2,6,1)",
        // 10 in play and 11 paused on table 1; 12 parked, 13 ended on table 2.
        "insert into billingRecord (id,number,poolNumber,type,order_id,start,timer) values "
        "(10,1,5,0,100,'2024-05-01 09:00:00','2024-05-01 09:00:00'),"
        "(11,1,5,4,101,'2024-05-01 09:30:00','2024-05-01 09:30:00'),"
        "(12,2,6,5,102,'2024-05-01 08:00:00','2024-05-01 08:00:00'),"
        "(13,2,6,7,103,'2024-05-01 08:00:00','2024-05-01 08:00:00')",
        "insert into assistantLevel (id,name,award_type,award_value,award_total,charge_id) values "
        "(1,'初级',3,30,0,5)",
        "insert into chargeSetting (id,name,mode_id) values (5,'助教计时',1)",
        "insert into chargeSetting_copy1 (id,setting_id,name,mode_id) values "
        "(5,41,'助教计时',1),(5,42,'助教计时',1)",
        "insert into assistantUser "
        "(id,name,tel,type,status,assistant_level_id,group_id,award_type,award_value,"
        "award_total) values (1,'小美','13800000001',0,0,1,2,0,0,0),(2,'小丽','',0,0,1,2,0,0,0),"
        "(3,'小芳','',0,0,1,2,0,0,0),(4,'球杆','',1,0,1,0,0,0,0),(5,'O''Neil','',0,0,1,2,1,50,80)",
        "insert into assistantheads (id,name,tel) values (1,'领班','13900000009')",
        "insert into worker (id,name) values (1,'小王'),(2,'小李'),(3,'老张')",
        "insert into divide_config (ItemName,ItemType,ItemId,divideRate) values ('初级',2,1,10)",
        "insert or replace into setPoolTableAssitantsNums (id,setPoolTableAssitantsNums) values (1,2)",
        "delete from sql",
        "delete from error",
    };
    for (const QString &sql : seeds)
        QVERIFY2(LocalSql::run(sql), qPrintable(sql));
}

void AssistantRecordsTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

QStringList AssistantRecordsTest::everything()
{
    QStringList all;
    all << rows(
        "select id || '|' || status || '|' || ifnull(end_time,'') || '|' || stop_billing_second || '|' || "
        "way_second || '|' || ifnull(timer,'') || '|' || stadium_price from assistantRecord order by id");
    all << rows("select id || '|' || status from assistantUser order by id");
    all << rows("select id || '|' || switchType from stopRecord order by id");
    all << rows("select count(*) from divideRecord");
    all << rows("select count(*) from wxMessagePush");
    all << rows("select value from sql order by id");
    return all;
}

void AssistantRecordsTest::booking_data()
{
    QTest::addColumn<QStringList>("before"); // statements run first
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");

    const QString serving
        = "insert into assistantRecord (billing_record_id,assistant_user_id,type,status) values "
          "(10,1,0,0),(11,2,0,3)";
    QTest::newRow("limit 2, one of two paused: third refused")
        << QStringList { serving } << R"({"billing_record_id":10,"assistant_user":3})"
        << "此台助教数量已经达到最大值";
    QTest::newRow("a lease item is not limited")
        << QStringList { serving } << R"({"billing_record_id":10,"assistant_user":4})"
        << "添加成功";
    QTest::newRow("limit 0: no maximum")
        << QStringList { serving, "update setPoolTableAssitantsNums set setPoolTableAssitantsNums = 0" }
        << R"({"billing_record_id":10,"assistant_user":3})"
        << "添加成功";
    QTest::newRow("same assistant twice")
        << QStringList { "insert into assistantRecord (billing_record_id,assistant_user_id,type,status) "
                         "values (10,1,0,0)" }
        << R"({"billing_record_id":10,"assistant_user":1})"
        << "请勿重复添加，重新添加需要结束后添加";
    QTest::newRow("same assistant on a merged session") << QStringList { "update billingRecord set merge_id "
                                                                         "= 10 where id = 11",
        "insert into assistantRecord (billing_record_id,assistant_user_id,type,status) values (11,1,0,3)" }
                                                        << R"({"billing_record_id":10,"assistant_user":1})"
                                                        << "请勿重复添加，重新添加需要结束后添加";
    QTest::newRow("again after the first service ended")
        << QStringList { "insert into assistantRecord (billing_record_id,assistant_user_id,type,status) "
                         "values (10,1,0,2)" }
        << R"({"billing_record_id":10,"assistant_user":1})"
        << "添加成功";
    QTest::newRow("back-dated before the session's start, min 0")
        << QStringList {}
        << R"({"billing_record_id":10,"assistant_user":1,"start_time":"2024-05-01 08:59:00"})"
        << "此订单无法补挂，补挂开始时间不能超过最早的开台时间";
    QTest::newRow("back-dated with an unreadable start")
        << QStringList {} << R"({"billing_record_id":10,"assistant_user":1,"start_time":"1 or 1=1"})"
        << "此订单无法补挂";
    // A back-dated service lasts whole minutes, no more than a day, and is over by now (10:00).
    QTest::newRow("back-dated length below zero")
        << QStringList {}
        << R"({"billing_record_id":10,"assistant_user":1,"start_time":"2024-05-01 09:30:00","min":-30})"
        << "此订单无法补挂";
    QTest::newRow("back-dated length of years")
        << QStringList {}
        << R"({"billing_record_id":10,"assistant_user":1,"start_time":"2024-05-01 09:30:00","min":1000000000})"
        << "此订单无法补挂";
    QTest::newRow("back-dated ending after now")
        << QStringList {}
        << R"({"billing_record_id":10,"assistant_user":1,"start_time":"2024-05-01 09:30:00","min":31})"
        << "此订单无法补挂";
    QTest::newRow("back-dated on a parked session")
        << QStringList {}
        << R"({"billing_record_id":12,"assistant_user":1,"start_time":"2024-05-01 09:00:00"})"
        << "此订单无法补挂";
    QTest::newRow("ended session") << QStringList {} << R"({"billing_record_id":13,"assistant_user":1})"
                                   << "当前台子已结束，无法添加计时助教";
    // No checkout would collect a booking on a bill already paid or parked.
    QTest::newRow("paid session")
        << QStringList { "update billingRecord set type = 1, is_pay = 1 where id = 11" }
        << R"({"billing_record_id":11,"assistant_user":1})"
                                  << "当前订单已结账，无法添加计时助教";
    QTest::newRow("parked session") << QStringList {} << R"({"billing_record_id":12,"assistant_user":1})"
                                    << "当前订单已挂单，无法添加计时助教";
    // A player's part of a split bill keeps its kind once paid on its own.
    QTest::newRow("paid part of a split bill")
        << QStringList { "update billingRecord set type = 6, is_pay = 1 where id = 11" }
        << R"({"billing_record_id":11,"assistant_user":1})"
        << "当前订单已结账，无法添加计时助教";
    QTest::newRow("no such session") << QStringList {} << R"({"billing_record_id":99,"assistant_user":1})"
                                     << "添加失败";
    QTest::newRow("no such assistant") << QStringList {} << R"({"billing_record_id":10,"assistant_user":98})"
                                       << "添加失败";
    QTest::newRow("the busy mark fails: the record goes too")
        << QStringList { "create trigger busy before update on assistantUser begin select raise(abort,'no'); "
                         "end" }
        << R"({"billing_record_id":10,"assistant_user":1})"
        << "修改失败";
}

void AssistantRecordsTest::booking()
{
    QFETCH(QStringList, before);
    QFETCH(QString, request);
    QFETCH(QString, message);
    for (const QString &sql : before)
        QVERIFY2(LocalSql::run(sql), qPrintable(sql));
    QVERIFY(LocalSql::run("delete from sql"));
    const QStringList stored = everything();

    PoolTable table;
    const QJsonObject reply = table.addAssistant(json(request));
    QCOMPARE(reply.value("message").toString(), message);
    if (message == "添加成功") {
        QCOMPARE(reply.value("status").toInt(), 200);
        QVERIFY(everything() != stored);
    } else {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(everything(), stored);
    }
}

void AssistantRecordsTest::bookedRecord()
{
    PoolTable table;
    at("10:20:00");
    QCOMPARE(table
                 .addAssistant(json(R"({"billing_record_id":10,"assistant_user":1,"way":1,"way_second":3600,
        "way_type":2,"divedePerson":"1,99,2,3"})"))
                 .value("message")
                 .toString(),
        QString("添加成功"));
    QCOMPARE(table.addAssistant(json(R"({"billing_record_id":10,"assistant_user":5,"set_meal_in_out":1})"))
                 .value("status")
                 .toInt(),
        200);

    // The level's settings for 小美, her own for O'Neil (kind 1 earns nothing); the newest snapshot.
    // The booking is priced at once: the pass counts 小美's timed hour to one second ahead.
    QCOMPARE(
        rows(
            "select "
            "group_id||'|'||setting_id||'|'||way||'|'||way_second||'|'||way_type||'|'||award_type||'|'||"
            "award_value||'|'||award_total||'|'||charge_id||'|'||assistant_level_name||'|'||start_time||'|'||"
            "timer||'|'||add_time||'|'||type||'|'||set_meal_in_out||'|'||status||'|'||assistant_user_name "
            "from assistantRecord order by id"),
        (QStringList { "2|42|1|3599|2|3|30.0|0.0|5|初级|2024-05-01 10:20:00|2024-05-01 10:20:01|2024-05-01 "
                       "10:20:00|0|0|0|小美",
            "2|42|0|0|0|1|0.0|80.0|5|初级|2024-05-01 10:20:00|2024-05-01 10:20:00|2024-05-01 "
            "10:20:00|0|1|0|O'Neil" }));
    QCOMPARE(
        rows("select status from assistantUser where id in (1,5) order by id"), (QStringList { "1", "1" }));
    // One unsettled commission row per worker that exists, counted among them; a booking has no
    // price yet, so no share.
    QCOMPARE(
        rows(
            "select "
            "worker_name||'|'||divideRate||'|'||divideNumber||'|'||type||'|'||parent_id||'|'||order_id||'|'||"
            "units_id||'|'||units_name||'|'||status from divideRecord order by id"),
        (QStringList {
            "小王|0.0|3|2|1|100|1|初级|0", "小李|0.0|3|2|1|100|1|初级|0", "老张|0.0|3|2|1|100|1|初级|0" }));
    // Booking notices: the assistant and the foreman; none for a record without a tel but the foreman's.
    QCOMPARE(rows("select type from wxMessagePush order by id"), (QStringList { "6", "6", "6" }));
    QVERIFY(value("select message from wxMessagePush order by id limit 1").contains("13800000001"));
    QVERIFY(rows("select value from sql").filter("insert into mirt_sync_assistantRecord").size() == 2);
    QCOMPARE(value("select count(*) from error"), QString("0"));
}

void AssistantRecordsTest::backDatedWithALength()
{
    PoolTable table;
    QVERIFY(
        LocalSql::run("insert into assistantUserTimer (time,assistant_id) values ('2024-05-01 12:00:00',1)"));
    const QJsonObject reply = table.addAssistant(
        json(R"({"billing_record_id":10,"assistant_user":1,"start_time":"2024-05-01 08:30:00","min":"30"})"));
    QCOMPARE(reply.value("message").toString(), QString("添加成功"));
    QCOMPARE(value("select status||'|'||start_time||'|'||end_time from assistantRecord"),
        QString("2|2024-05-01 08:30:00|2024-05-01 09:00:00"));
    // Ended at once: the assistant is free, with no leave pending.
    QCOMPARE(value("select status from assistantUser where id = 1"), QString("0"));
    QCOMPARE(value("select count(*) from assistantUserTimer"), QString("0"));
}

void AssistantRecordsTest::finishSplit_data()
{
    QTest::addColumn<double>("money");
    QTest::addColumn<int>("awardType");
    QTest::addColumn<double>("awardValue");
    QTest::addColumn<double>("awardTotal");
    QTest::addColumn<int>("setMeal");
    QTest::addColumn<QString>("parts"); // stadium_price|assistant_pirce|assistant_money

    QTest::newRow("percentage") << 100.0 << 3 << 30.0 << 0.0 << 0 << "30.00|70.00|100.00";
    QTest::newRow("share of a total") << 90.0 << 2 << 20.0 << 60.0 << 0 << "30.00|60.00|90.00";
    QTest::newRow("fixed amount") << 90.0 << 2 << 20.0 << 0.0 << 0 << "20.00|70.00|90.00";
    QTest::newRow("fixed amount above the money") << 12.5 << 2 << 20.0 << 0.0 << 0 << "12.50|0.00|12.50";
    QTest::newRow("no commission") << 100.0 << 1 << 30.0 << 0.0 << 0 << "0.00|100.00|100.00";
    QTest::newRow("no money") << 0.0 << 3 << 30.0 << 0.0 << 0 << "0.00|0.00|0.00";
    QTest::newRow("set meal") << 50.0 << 3 << 30.0 << 0.0 << 1 << "0.00|0.00|50.00";
    QTest::newRow("cents kept on large amounts")
        << 12345.67 << 3 << 10.0 << 0.0 << 0 << "1234.57|11111.10|12345.67";
}

void AssistantRecordsTest::finishSplit()
{
    QFETCH(double, money);
    QFETCH(int, awardType);
    QFETCH(double, awardValue);
    QFETCH(double, awardTotal);
    QFETCH(int, setMeal);
    QFETCH(QString, parts);
    QVERIFY(LocalSql::run(
        QString("insert into assistantRecord (id,billing_record_id,assistant_user_id,type,status,"
                "start_time,assistant_money,award_type,award_value,award_total,set_meal_in_out) values "
                "(7,10,1,0,0,'2024-05-01 09:00:00',%1,%2,%3,%4,%5)")
            .arg(money, 0, 'f', 2)
            .arg(awardType)
            .arg(awardValue)
            .arg(awardTotal)
            .arg(setMeal)));
    PoolTable table;
    QCOMPARE(table.finishAssistant(json(R"({"assistant_id":7})")).value("message").toString(),
        QString("修改成功"));
    QCOMPARE(value("select printf('%.2f|%.2f|%.2f', stadium_price, assistant_pirce, assistant_money) from "
                   "assistantRecord"),
        parts);
    QCOMPARE(value("select status||'|'||end_time from assistantRecord"), QString("2|2024-05-01 10:00:00"));
}

void AssistantRecordsTest::finishStates_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored"); // status|end_time|pay_time

    const QString end = R"("end_time":"2024-05-01 09:40:00")";
    QTest::newRow("in service") << 0 << "{}"
                                << "修改成功"
                                << "2|2024-05-01 10:00:00|";
    QTest::newRow("paused, given end") << 3 << "{" + end + "}"
                                       << "修改成功"
                                       << "2|2024-05-01 09:40:00|";
    QTest::newRow("in service, paid") << 0 << R"({"isPay":1})"
                                      << "修改成功"
                                      << "1|2024-05-01 10:00:00|2024-05-01 10:00:00";
    QTest::newRow("finished twice") << 2 << "{}"
                                    << "已结束，请勿重复请求"
                                    << "2|2024-05-01 09:30:00|";
    QTest::newRow("finished again on purpose") << 2 << R"({"statusInt":1})"
                                               << "修改成功"
                                               << "2|2024-05-01 10:00:00|";
    QTest::newRow("finished, then paid keeps its end") << 2 << R"({"statusInt":1,"isPay":1})"
                                                       << "修改成功"
                                                       << "1|2024-05-01 09:30:00|2024-05-01 10:00:00";
    QTest::newRow("paid is not revived") << 1 << "{}"
                                         << "助教已结账，无法结束"
                                         << "1|2024-05-01 09:30:00|";
    QTest::newRow("paid is not paid again") << 1 << R"({"isPay":1})"
                                            << "助教已结账，无法结束"
                                            << "1|2024-05-01 09:30:00|";
    QTest::newRow("removed is not revived") << 4 << "{}"
                                            << "助教已移除，无法结束"
                                            << "4|2024-05-01 09:30:00|";
    QTest::newRow("unreadable end") << 0 << R"({"end_time":"now'"})"
                                    << "修改失败"
                                    << "0|2024-05-01 09:30:00|";
}

void AssistantRecordsTest::finishStates()
{
    QFETCH(int, status);
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(QString, stored);
    QVERIFY(LocalSql::run(
        QString("insert into assistantRecord (id,billing_record_id,assistant_user_id,type,status,"
                "start_time,end_time,assistant_money,award_type,award_value) values "
                "(7,10,1,0,%1,'2024-05-01 09:00:00','2024-05-01 09:30:00',60,3,50)")
            .arg(status)));
    QVERIFY(LocalSql::run("update assistantUser set status = 1 where id = 1"));
    const QStringList before = everything();
    QJsonObject r = json(request);
    r.insert("assistant_id", 7);
    PoolTable table;
    QCOMPARE(table.finishAssistant(r).value("message").toString(), message);
    QCOMPARE(value("select status||'|'||ifnull(end_time,'')||'|'||ifnull(pay_time,'') from assistantRecord"),
        stored);
    if (message != "修改成功") {
        QCOMPARE(everything(), before);
        return;
    }
    QCOMPARE(value("select printf('%.2f|%.2f', stadium_price, assistant_pirce) from assistantRecord"),
        QString("30.00|30.00"));
    QVERIFY(rows("select value from sql").filter("update mirt_sync_assistantRecord set").size() == 1);
    QCOMPARE(value("select status from assistantUser where id = 1"), QString("0"));
}

void AssistantRecordsTest::finishNoticesAndFreesAfterTheLastTable()
{
    // 小美 serves on table 1 (paused since 10:00, 300 s paused before) and on table 2.
    QVERIFY(LocalSql::run(
        "insert into assistantRecord (id,billing_record_id,assistant_user_id,assistant_user_name,type,"
        "status,start_time,stop_billing_second) values (7,10,1,'小美',0,3,'2024-05-01 10:00:00',300),"
        "(8,12,1,'小美',0,0,'2024-05-01 10:00:00',0)"));
    QVERIFY(LocalSql::run("insert into stopRecord (switchType,type,status,parent_id,name,start) values "
                          "(0,1,0,7,'小美','2024-05-01 10:30:00')"));
    QVERIFY(LocalSql::run("update assistantUser set status = 1 where id = 1"));
    at("11:05:00");
    PoolTable table;
    QCOMPARE(table.finishAssistant(json(R"({"assistant_id":7})")).value("status").toInt(), 200);
    QCOMPARE(value("select switchType||'|'||end||'|'||second from stopRecord"),
        QString("1|2024-05-01 11:05:00|2100"));
    QCOMPARE(value("select status from assistantUser where id = 1"), QString("1"));
    // The foreman and the assistant, each with the service's length less its pauses.
    const QStringList notices = rows("select message from wxMessagePush where type = 7 order by id");
    QCOMPARE(notices.size(), 2);
    for (const QString &n : notices) {
        const QJsonObject data = json(n);
        QCOMPARE(data.value("keyword5").toString(), QString("1:0"));
        QCOMPARE(data.value("keyword2").toString(), QString("5"));
        QCOMPARE(data.value("keyword1").toString(), QString("星光台球"));
    }

    QCOMPARE(table.finishAssistant(json(R"({"assistant_id":8})")).value("status").toInt(), 200);
    QCOMPARE(value("select status from assistantUser where id = 1"), QString("0"));
    // Finished again on purpose: the foreman hears of it once more, the assistant not.
    QCOMPARE(table.finishAssistant(json(R"({"assistant_id":8,"statusInt":1})")).value("status").toInt(), 200);
    QCOMPARE(value("select count(*) from wxMessagePush where type = 7"), QString("5"));
}

void AssistantRecordsTest::pauseAndResume()
{
    QVERIFY(LocalSql::run(
        "insert into assistantRecord (id,billing_record_id,assistant_user_id,assistant_user_name,type,"
        "status,start_time,timer,stop_billing_second) values "
        "(7,10,1,'小美',0,0,'2024-05-01 09:00:00','2024-05-01 09:00:00',120)"));
    PoolTable table;
    QCOMPARE(table.assistantStop(json(R"({"id":7,"status":3,"assistant_money":999,"type":1})"))
                 .value("message")
                 .toString(),
        QString("修改成功"));
    QCOMPARE(
        value("select status||'|'||timer||'|'||stop_billing_second||'|'||assistant_money||'|'||type from "
              "assistantRecord"),
        QString("3|2024-05-01 10:00:00|120|0.0|0"));
    at("10:05:00");
    QCOMPARE(table.assistantStop(json(R"({"id":7,"status":0,"stop_billing_second":0})"))
                 .value("message")
                 .toString(),
        QString("修改成功"));
    QCOMPARE(value("select status||'|'||timer||'|'||stop_billing_second from assistantRecord"),
        QString("0|2024-05-01 10:05:00|420"));
    QCOMPARE(value("select type||'|'||switchType||'|'||parent_id||'|'||name||'|'||second from stopRecord"),
        QString("1|1|7|小美|300"));
    QCOMPARE(
        rows("select value from sql").filter("update mirt_sync_assistantRecord set status = ").size(), 2);
}

void AssistantRecordsTest::pauseTransitions_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requested");
    QTest::addColumn<QString>("message");

    QTest::newRow("pausing a finished record") << 2 << 3 << "助教已经结束";
    QTest::newRow("pausing a paid record") << 1 << 3 << "助教已经结束";
    QTest::newRow("pausing a paused record") << 3 << 3 << "助教已暂停";
    QTest::newRow("resuming a running record") << 0 << 0 << "助教未暂停";
    QTest::newRow("a removed record") << 4 << 0 << "未查询到可暂停的助教";
}

void AssistantRecordsTest::pauseTransitions()
{
    QFETCH(int, status);
    QFETCH(int, requested);
    QFETCH(QString, message);
    QVERIFY(LocalSql::run(
        QString("insert into assistantRecord (id,billing_record_id,assistant_user_id,type,status,"
                "start_time,timer) values (7,10,1,0,%1,'2024-05-01 09:00:00','2024-05-01 09:00:00')")
            .arg(status)));
    const QStringList before = everything();
    PoolTable table;
    const QJsonObject reply = table.assistantStop(QJsonObject { { "id", 7 }, { "status", requested } });
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(everything(), before);
}

void AssistantRecordsTest::timing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("stopped");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored"); // way|way_second|way_type|timer

    QTest::newRow("whole order, 25 minutes in")
        << 0 << "09:35:00" << 0 << R"({"type":1,"way":1,"way_second":3600,"way_type":2})"
        << "定时成功"
        << "1|2099|2|2024-05-01 10:00:00";
    QTest::newRow("whole order less its pauses")
        << 0 << "09:35:00" << 300 << R"({"type":1,"way":1,"way_second":3600,"way_type":1})"
        << "定时成功"
        << "1|2399|1|2024-05-01 10:00:00";
    QTest::newRow("from now, 30 seconds in")
        << 0 << "09:59:30" << 0 << R"({"type":0,"way":1,"way_second":3600,"way_type":2})"
        << "定时成功"
        << "1|3569|2|2024-05-01 10:00:00";
    QTest::newRow("from now, 2 minutes in")
        << 0 << "09:58:00" << 0 << R"({"type":0,"way":1,"way_second":3600,"way_type":2})"
        << "定时成功"
        << "1|3599|2|2024-05-01 10:00:00";
    QTest::newRow("whole order already exceeded")
        << 3 << "09:45:00" << 0 << R"({"type":1,"way":1,"way_second":600,"way_type":2})"
        << "定时成功"
        << "1|-301|2|2024-05-01 10:00:00";
    QTest::newRow("cancelled") << 0 << "09:45:00" << 0
                               << R"({"type":1,"way":0,"way_second":600,"way_type":2})"
                               << "取消定时成功"
                               << "0|0|0|2024-05-01 10:00:00";
    QTest::newRow("finished") << 2 << "09:45:00" << 0 << R"({"type":1,"way":1,"way_second":600,"way_type":2})"
                              << "助教已经结束"
                              << "0|0|0|2024-05-01 09:45:00";
    QTest::newRow("removed") << 4 << "09:45:00" << 0 << R"({"type":1,"way":1,"way_second":600,"way_type":2})"
                             << "定时失败"
                             << "0|0|0|2024-05-01 09:45:00";
}

void AssistantRecordsTest::timing()
{
    QFETCH(int, status);
    QFETCH(QString, start);
    QFETCH(int, stopped);
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(QString, stored);
    QVERIFY(LocalSql::run(
        QString("insert into assistantRecord (id,billing_record_id,assistant_user_id,type,status,"
                "start_time,timer,stop_billing_second) values (7,10,1,0,%1,'2024-05-01 %2',"
                "'2024-05-01 %2',%3)")
            .arg(status)
            .arg(start)
            .arg(stopped)));
    QJsonObject r = json(request);
    r.insert("id", 7);
    PoolTable table;
    QCOMPARE(table.assistantTiming(r).value("message").toString(), message);
    QCOMPARE(value("select way||'|'||way_second||'|'||way_type||'|'||timer from assistantRecord"), stored);
}

void AssistantRecordsTest::dividedStops()
{
    // Time-of-day charging: 10 to 22 and 22 to 2; the pause since 21:50 continues at 22:20.
    QVERIFY(LocalSql::run("update chargeSetting set mode_id = 4 where id = 5"));
    QVERIFY(LocalSql::run("insert into chargeSetting (id,name,mode_id) values (6,'按时',1)"));
    QVERIFY(LocalSql::run(
        "insert into chargeRule (id,set_id,start_time,end_time) values (51,5,10,22),(52,5,22,2)"));
    QVERIFY(LocalSql::run(
        "insert into assistantRecord (id,billing_record_id,assistant_user_id,type,status,charge_id,"
        "start_time,timer,assistant_user_name) values "
        "(7,10,1,0,3,5,'2024-05-01 20:00:00','2024-05-01 21:50:00','小美'),"
        "(8,10,2,0,0,5,'2024-05-01 20:00:00','2024-05-01 21:50:00','小丽'),"
        "(9,10,3,0,3,6,'2024-05-01 20:00:00','2024-05-01 21:50:00','小芳'),"
        "(6,10,4,1,3,5,'2024-05-01 21:00:00','','球杆')"));
    QVERIFY(LocalSql::run(
        "update billingRecord set charge_id = 5, timer = '2024-05-01 21:50:00' where id in (10,11)"));
    Initialize::instance().modeId4StopAssistant("7,8,9,6", "2024-05-01 22:20:00");
    // Only the paused bookings of a mode-4 setting; an empty timer counts from the start.
    QCOMPARE(rows("select billingRecordId||'|'||ruleId||'|'||Date||'|'||start||'|'||stopBillingSecond from "
                  "timePauseByDivided where type = 1 order by billingRecordId, start"),
        (QStringList { "6|51|2024-05-01|10|3600", "6|52|2024-05-01|22|1200", "7|51|2024-05-01|10|600",
            "7|52|2024-05-01|22|1200" }));
    Initialize::instance().modeId4StopAssistant("7 or 1=1", "2024-05-01 22:20:00");
    QCOMPARE(value("select count(*) from timePauseByDivided"), QString("4"));

    // Sessions: the paused one books, the one in play does not.
    Initialize::instance().modeId4StopBilling(10, "2024-05-01 22:20:00");
    Initialize::instance().modeId4StopBilling(11, "2024-05-01 22:20:00");
    QCOMPARE(rows("select billingRecordId||'|'||ruleId||'|'||start||'|'||stopBillingSecond from "
                  "timePauseByDivided where type = 0 order by start"),
        (QStringList { "11|51|10|600", "11|52|22|1200" }));
    QVERIFY(rows("select value from sql").filter("insert into mirt_sync_timePauseByDivided").size() == 6);
}

QTEST_MAIN(AssistantRecordsTest)
#include "AssistantRecordsTest.moc"
