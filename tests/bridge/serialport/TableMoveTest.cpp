#include "bridge/serialport/MySerialPort.h"
#include "services/CashierQuestion.h"
#include "support/TestClasses.h"

#include "SessionTables.h"

namespace {

QString s_answer;
int s_asked = 0;

QString answer(const QString &, const QString &, const QStringList &)
{
    ++s_asked;
    return s_answer;
}

// Sessions, orders, tables and pauses as a move or its refusal leaves them.
QString stored()
{
    return SessionTables::value(
               "select group_concat(id || ':' || type || ':' || number || ':' || exchange_id, ' ') from billingRecord")
        + "; " + SessionTables::value("select group_concat(use_type, '') from (select use_type from poolTable order by id)") + "; "
        + SessionTables::value("select count(*) from stopRecord where switchType = 0") + "; "
        + SessionTables::value("select ifnull(sum(usePoolTableFrequency), 0) from statement");
}

} // namespace

// Moving a session to another table at 12:00 of a pinned day, with the lights on a relay board:
// the charge setting and snapshot the new record takes, the rule question, the continuity of the
// old record's time, prepaid set-meal time, the timed end's move onto its own table, a paused
// session, the day's counter; and targets that are refused before anything changes.
class TableMoveTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void move_data();
    void move();
    void badTarget_data();
    void badTarget();

private:
    SessionTables m_tables;
    MySerialPort m_port { nullptr, 0 };
};

static RegisterTestClass<TableMoveTest> registered;

void TableMoveTest::initTestCase()
{
    QVERIFY(m_tables.start());
    CashierQuestion::show = answer;
}

void TableMoveTest::cleanupTestCase()
{
    CashierQuestion::show = nullptr;
    m_tables.stop();
}

void TableMoveTest::move_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("lit");
    QTest::addColumn<QString>("counters");

    const QString toTwo = R"({"id":1,"number":2,"pool_id":2})";
    const QString newer = "insert into chargeSetting_copy1 (id,setting_id,mode_id) values (1,101,1)";
    // old: type/is_charging/fee; fresh: table/charge/snapshot/set meal/prepaid/timed end.
    QTest::newRow("other type")
        << QStringList { "insert into chargeSetting_copy1 (id,setting_id,mode_id) values (2,200,1),(2,201,1)" }
        << R"({"id":1,"number":4,"pool_id":4})" << "" << 0 << "2/0/fee" << "4/2/201/0/0/0" << "4" << "1/0";
    QTest::newRow("same type, no newer rule") << QStringList() << toTwo << "" << 0 << "2/0/fee" << "2/1/100/0/0/0"
                                              << "2" << "1/0";
    QTest::newRow("newer rule taken") << QStringList { newer } << toTwo << "按新规则" << 1 << "2/0/fee"
                                      << "2/1/101/0/0/0" << "2" << "1/0";
    QTest::newRow("newer rule declined") << QStringList { newer } << toTwo << "按旧规则" << 1 << "2/0/fee"
                                         << "2/1/100/0/0/0" << "2" << "1/0";
    // Ten minutes into a starting stretch of thirty: one stretch, the old fee dropped.
    QTest::newRow("starting stretch")
        << QStringList { "update chargeSetting set starting_time = 30 where id = 1",
               "update billingRecord set start = '2026-12-14 11:50:00', timer = '2026-12-14 11:50:00'" }
        << toTwo << "" << 0 << "2/1/none" << "2/1/100/0/0/0" << "2" << "1/0";
    QTest::newRow("mode 2, same setting") << QStringList { "update chargeSetting set mode_id = 2 where id = 1" }
                                          << toTwo << "" << 0 << "2/1/none" << "2/1/100/0/0/0" << "2" << "1/0";
    // Three hours bought at 10:00: one hour left goes with the session.
    QTest::newRow("set meal, an hour left")
        << QStringList { "update billingRecord set start = '2026-12-14 10:00:00', set_meal_in_out = 1, "
                         "set_meal_second = 10800, way = 1, way_second = 3600, timer = '2026-12-14 12:00:00'" }
        << toTwo << "" << 0 << "2/0/none" << "2/1/100/1/3600/3600" << "2" << "1/0";
    // The re-pricing before the move leaves a used-up set meal, and a session paused since its
    // last pricing, without a table fee of their own; the move keeps what it left.
    QTest::newRow("set meal used up")
        << QStringList { "update billingRecord set start = '2026-12-14 10:00:00', set_meal_in_out = 1, "
                         "set_meal_second = 3600, way = 1, way_second = 0, timer = '2026-12-14 12:00:00', "
                         "price = 60, site_use_fee = 60" }
        << toTwo << "" << 0 << "2/0/none" << "2/1/100/0/0/0" << "2" << "1/0";
    // The timed end turns the set meal into an ordinary session on its own table: no question,
    // no light switched.
    QTest::newRow("timed end")
        << QStringList { newer,
               "update billingRecord set start = '2026-12-14 10:00:00', set_meal_in_out = 1, "
               "set_meal_second = 3600, way = 1, way_second = 0, timer = '2026-12-14 12:00:00', "
                         "price = 60, site_use_fee = 60" }
        << R"({"id":1,"number":1,"pool_id":1,"light":0,"timer_close_lights":1})" << "按新规则" << 0 << "2/0/fee"
        << "1/1/100/0/0/0" << "1" << "1/0";
    QTest::newRow("paused")
        << QStringList { "update billingRecord set type = 4, price = 60, site_use_fee = 60",
               "insert into stopRecord (switchType,type,status,parent_id,name,name_copy,start) values "
               "(0,0,0,1,'','','2026-12-14 11:40:00')" }
        << toTwo << "" << 0 << "2/0/none" << "2/1/100/0/0/0" << "2" << "1/0";
    QTest::newRow("virtual target") << QStringList() << R"({"id":1,"number":5,"pool_id":5})" << "" << 0 << "2/0/fee"
                                    << "5/2/0/0/0/0" << "5" << "0/1";
}

void TableMoveTest::move()
{
    QFETCH(QStringList, setUp);
    QFETCH(QString, request);
    QFETCH(QString, answer);
    SessionTables::pin("2026-12-14 12:00:00");
    QVERIFY(m_tables.reset(SessionTables::session(1, 1, "2026-12-14 11:00:00")
        + QStringList { "update billingRecord set setting_id = 100",
            "insert into chargeSetting_copy1 (id,setting_id,mode_id,starting_time,serve,member_card_deduct,"
            "member_card_discount,exceed_type,section_type,section_charge_type) values (1,100,1,0,0,1,1,1,1,1)",
            "insert into chargeRule_copy1 (id,set_id,setting_id,start_time,end_time,price,section_time) values "
            "(11,1,100,0,24,60,60)" }
        + setUp));
    s_answer = answer;
    s_asked = 0;

    const QJsonObject reply = m_port.exchange(SessionTables::json(request));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("换台成功"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QTEST(s_asked, "asked");
    QTEST(SessionTables::value("select type || '/' || is_charging || '/' || case when site_use_fee > 0 then 'fee' "
                               "else 'none' end from billingRecord where id = 1"),
        "old");
    QTEST(SessionTables::value("select number || '/' || charge_id || '/' || setting_id || '/' || set_meal_in_out || "
                               "'/' || set_meal_second || '/' || way_second from billingRecord where type = 0 and "
                               "id = (select exchange_id from billingRecord where id = 1)"),
        "fresh");
    QCOMPARE(SessionTables::value("select count(*) from stopRecord where switchType = 0"), QStringLiteral("0"));
    QTEST(m_tables.lit(), "lit");
    QTEST(SessionTables::value("select ifnull(sum(usePoolTableFrequency), 0) || '/' || "
                               "ifnull(sum(usePoolTableFrequencyVirtual), 0) from statement"),
        "counters");
}

void TableMoveTest::badTarget_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing") << QStringList() << 99 << "转台的球桌不存在，无法换台！";
    QTest::newRow("disabled") << QStringList { "update poolTable set status = 0 where id = 2" } << 2
                              << "转台的球桌为禁用状态，无法换台！";
    QTest::newRow("in use") << SessionTables::session(2, 2, "2026-12-14 11:30:00") << 2
                            << "转台的球桌已被占用，无法换台！";
    // A write that fails takes the whole move back, the freed source table included.
    QTest::newRow("failed write")
        << QStringList { "create trigger refusesWrite before update of type on billingRecord begin "
                         "select raise(abort, 'refused'); end" }
        << 2 << "关台错误";
}

void TableMoveTest::badTarget()
{
    QFETCH(QStringList, setUp);
    QFETCH(int, target);
    SessionTables::pin("2026-12-14 12:00:00");
    QVERIFY(m_tables.reset(SessionTables::session(1, 1, "2026-12-14 11:00:00") + setUp));
    const QString before = stored();
    const QString lit = m_tables.lit();

    const QJsonObject reply
        = m_port.exchange(SessionTables::json(QStringLiteral(R"({"id":1,"pool_id":%1})").arg(target)));
    QCOMPARE(reply.value("status").toInt(), 400);
    QTEST(reply.value("message").toString(), "message");
    QCOMPARE(stored(), before);
    QCOMPARE(m_tables.lit(), lit);
}

#include "TableMoveTest.moc"
