#include "bridge/serialport/MySerialPort.h"
#include "support/TestClasses.h"

#include "SessionTables.h"

namespace {

// The sessions, orders and tables as a merge or its refusal leaves them.
QString stored()
{
    return SessionTables::value(
               "select group_concat(id || ':' || type || ':' || merge_id || ':' || ifnull(\"end\", ''), ' ') "
               "from billingRecord")
        + "; " + SessionTables::value("select group_concat(id || ':' || status, ' ') from orders") + "; "
        + SessionTables::value("select group_concat(use_type, '') from (select use_type from poolTable order by id)") + "; "
        + SessionTables::value("select count(*) from stopRecord where switchType = 0") + "/"
        + SessionTables::value("select count(*) from billingRecordFlash");
}

} // namespace

// Merging a table's session into another table's bill and undoing it, at a pinned time with the
// lights on a relay board: what the merge and both undos store and switch, the segment pauses of
// a time-of-day session, and targets that must be refused with nothing changed.
class TableMergeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_tables.start()); }
    void cleanupTestCase() { m_tables.stop(); }
    void merge_data();
    void merge();
    void undo_data();
    void undo();
    void segmentPauses_data();
    void segmentPauses();
    void refusedTargets_data();
    void refusedTargets();
    void failedWriteKeepsBothBills();
    void undoAfterTheBillClosed_data();
    void undoAfterTheBillClosed();

private:
    SessionTables m_tables;
    MySerialPort m_port { nullptr, 0 };
};

static RegisterTestClass<TableMergeTest> registered;

void TableMergeTest::merge_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<bool>("flash");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("rest");

    QTest::newRow("running") << QStringList() << false << "3:2:2026-12-14 12:00:00" << "0/0";
    // An ended session joins with its own end, and its checkout flash stops.
    QTest::newRow("ended, flashing")
        << QStringList { "update billingRecord set type = 7, \"end\" = '2026-12-14 11:50:00' where id = 1",
               "insert into billingRecordFlash (billing_id,type,number) values (1,0,1)" }
        << true << "3:2:2026-12-14 11:50:00" << "0/0";
    // A paused session's open pause is closed.
    QTest::newRow("paused") << QStringList { "update billingRecord set type = 4 where id = 1",
        "insert into stopRecord (switchType,type,status,parent_id,name,name_copy,start) values "
        "(0,0,0,1,'','','2026-12-14 11:40:00')" } << false
                            << "3:2:2026-12-14 12:00:00" << "0/0";
}

void TableMergeTest::merge()
{
    QFETCH(QStringList, setUp);
    QFETCH(bool, flash);
    SessionTables::pin("2026-12-14 12:00:00");
    QVERIFY(m_tables.reset(SessionTables::session(1, 1, "2026-12-14 11:00:00")
        + SessionTables::session(2, 2, "2026-12-14 11:30:00") + setUp));
    g_nOutTip = flash ? 5 : 0;
    g_nOutTable = flash ? 1 : 0;
    QCOMPARE(m_tables.lit(), QStringLiteral("1,2"));

    const QJsonObject reply = m_port.merge(SessionTables::json(R"({"before":1,"after":2})"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("并台成功"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QTEST(SessionTables::value("select type || ':' || merge_id || ':' || \"end\" from billingRecord where id = 1"),
        "source");
    QCOMPARE(SessionTables::value("select status from orders where id = 101"), QStringLiteral("7"));
    QCOMPARE(SessionTables::value("select group_concat(use_type, '') from (select use_type from poolTable order by id)"),
        QStringLiteral("01000"));
    QTEST(SessionTables::value("select count(*) from stopRecord where switchType = 0") + "/"
            + SessionTables::value("select count(*) from billingRecordFlash"),
        "rest");
    QCOMPARE(m_tables.lit(), QStringLiteral("2"));
}

void TableMergeTest::undo_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("lit");

    // Ten minutes merged count as ten minutes paused; the clock runs again from now.
    QTest::newRow("restored") << 1 << "0/0//600/2026-12-14 12:10:00" << "6" << "1,2";
    QTest::newRow("parked") << 0 << "5/0/2026-12-14 12:00:00/0/2026-12-14 12:10:00" << "0" << "2";
}

void TableMergeTest::undo()
{
    QFETCH(int, type);
    SessionTables::pin("2026-12-14 12:00:00");
    QVERIFY(m_tables.reset(
        SessionTables::session(1, 1, "2026-12-14 11:00:00") + SessionTables::session(2, 2, "2026-12-14 11:30:00")));
    QCOMPARE(m_port.merge(SessionTables::json(R"({"before":1,"after":2})")).value("status").toInt(), 200);

    SessionTables::pin("2026-12-14 12:10:00");
    const QJsonObject reply
        = m_port.cancelMerge(SessionTables::json(QStringLiteral(R"({"id":1,"type":%1})").arg(type)));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("取消并台成功"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QTEST(SessionTables::value("select type || '/' || merge_id || '/' || \"end\" || '/' || stop_billing_second || "
                               "'/' || timer from billingRecord where id = 1"),
        "record");
    QTEST(SessionTables::value("select status from orders where id = 101"), "order");
    QCOMPARE(SessionTables::value("select use_type from poolTable where id = 1"), QString::number(type ? 1 : 0));
    QTEST(m_tables.lit(), "lit");

    // Undone once: a second undo finds no merged record.
    const QJsonObject again = m_port.cancelMerge(SessionTables::json(R"({"id":1,"type":1})"));
    QCOMPARE(again.value("status").toInt(), 400);
    QCOMPARE(again.value("message").toString(), QStringLiteral("台费记录错误，请刷新后重试"));
}

void TableMergeTest::segmentPauses_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QString>("pauses");

    // Rule 20-22 covers 21:30-22:00 whole, rule 22-24 22:00-23:10: no second lost at 22:00.
    QTest::newRow("fresh") << QStringList() << "41/2026-12-14/20/22/1800 42/2026-12-14/22/24/4200";
    QTest::newRow("added to earlier pauses")
        << QStringList { "insert into timePauseByDivided (type,billingRecordId,stopBillingSecond,ruleId,Date,start,"
                         "\"end\") values (0,1,100,41,'2026-12-14',20,22)" }
        << "41/2026-12-14/20/22/1900 42/2026-12-14/22/24/4200";
    // The session is priced under its snapshot, whatever the setting says now: the merged
    // stretch is booked by window only under a time-of-day snapshot.
    const auto snapshot = [](int snapshotMode, int liveMode) {
        return QStringList {
            QStringLiteral("insert into chargeSetting_copy1 (setting_id,id,mode_id,starting_time,serve,"
                           "member_card_deduct,member_card_discount,exceed_type,section_type,"
                           "section_charge_type) values (9,4,%1,0,0,1,1,1,1,1)")
                .arg(snapshotMode),
            "insert into chargeRule_copy1 (id,set_id,start_time,end_time,price,section_time,setting_id) "
            "values (41,4,20,22,60,0,9),(42,4,22,24,90,0,9)",
            "update billingRecord set setting_id = 9 where id = 1",
            QStringLiteral("update chargeSetting set mode_id = %1 where id = 4").arg(liveMode),
        };
    };
    QTest::newRow("time-of-day snapshot, the setting by the hour now")
        << snapshot(4, 1) << "41/2026-12-14/20/22/1800 42/2026-12-14/22/24/4200";
    QTest::newRow("snapshot by the hour, the setting by time of day now") << snapshot(1, 4) << "";
}

void TableMergeTest::segmentPauses()
{
    QFETCH(QStringList, setUp);
    SessionTables::pin("2026-12-14 21:30:00");
    QVERIFY(m_tables.reset(SessionTables::session(1, 1, "2026-12-14 20:00:00", 4)
        + SessionTables::session(2, 2, "2026-12-14 20:30:00") + setUp));
    QCOMPARE(m_port.merge(SessionTables::json(R"({"before":1,"after":2})")).value("status").toInt(), 200);
    SessionTables::pin("2026-12-14 23:10:00");
    QCOMPARE(m_port.cancelMerge(SessionTables::json(R"({"id":1,"type":1})")).value("status").toInt(), 200);
    QTEST(SessionTables::value("select group_concat(ruleId || '/' || Date || '/' || start || '/' || \"end\" || '/' || "
                               "stopBillingSecond, ' ') from (select * from timePauseByDivided where type = 0 and "
                               "billingRecordId = 1 order by ruleId)"),
        "pauses");
}

void TableMergeTest::refusedTargets_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing") << 99 << "台费记录错误，请刷新后重试";
    QTest::newRow("itself") << 1 << "参数错误，请退出重试";
    QTest::newRow("own group") << 6 << "参数错误，请退出重试";
    QTest::newRow("checked out") << 7 << "参数错误，请退出重试";
    QTest::newRow("parked") << 8 << "参数错误，请退出重试";
}

void TableMergeTest::refusedTargets()
{
    QFETCH(int, target);
    SessionTables::pin("2026-12-14 12:00:00");
    QVERIFY(m_tables.reset(SessionTables::session(1, 1, "2026-12-14 11:00:00")
        + SessionTables::session(6, 3, "2026-12-14 11:00:00") + SessionTables::session(7, 4, "2026-12-14 10:00:00", 2, 1)
        + SessionTables::session(8, 5, "2026-12-14 10:00:00", 2, 5)
        + QStringList { "update billingRecord set exchange_id = 1 where id = 6",
              "update billingRecord set is_pay = 1 where id = 7", "update poolTable set use_type = 0 where id in (4,5)" }));
    const QString before = stored();
    const QString lit = m_tables.lit();

    const QJsonObject reply
        = m_port.merge(SessionTables::json(QStringLiteral(R"({"before":1,"after":%1})").arg(target)));
    QCOMPARE(reply.value("status").toInt(), 400);
    QTEST(reply.value("message").toString(), "message");
    QCOMPARE(stored(), before);
    QCOMPARE(m_tables.lit(), lit);
}

void TableMergeTest::failedWriteKeepsBothBills()
{
    SessionTables::pin("2026-12-14 12:00:00");
    // The order is the last row the merge writes: everything before it must go back.
    QVERIFY(m_tables.reset(SessionTables::session(1, 1, "2026-12-14 11:00:00")
        + SessionTables::session(2, 2, "2026-12-14 11:30:00")
        + QStringList { "update billingRecord set type = 4 where id = 1",
            "insert into stopRecord (switchType,type,status,parent_id,name,name_copy,start) values "
            "(0,0,0,1,'','','2026-12-14 11:40:00')",
            "create trigger refusesWrite before update on orders begin select raise(abort, 'refused'); end" }));
    const QString before = stored();

    const QJsonObject reply = m_port.merge(SessionTables::json(R"({"before":1,"after":2})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("并台错误"));
    QCOMPARE(stored(), before);
    QCOMPARE(m_tables.lit(), QStringLiteral("1,2"));
}

void TableMergeTest::undoAfterTheBillClosed_data()
{
    QTest::addColumn<QStringList>("closing");

    // Paid: every record of the bill is paid, the merged one keeps its type.
    QTest::newRow("paid") << QStringList { "update billingRecord set is_pay = 1", "update billingRecord set type = 1 where id = 2" };
    QTest::newRow("parked") << QStringList { "update billingRecord set type = 5 where id = 2" };
}

void TableMergeTest::undoAfterTheBillClosed()
{
    QFETCH(QStringList, closing);
    SessionTables::pin("2026-12-14 12:00:00");
    QVERIFY(m_tables.reset(
        SessionTables::session(1, 1, "2026-12-14 11:00:00") + SessionTables::session(2, 2, "2026-12-14 11:30:00")));
    QCOMPARE(m_port.merge(SessionTables::json(R"({"before":1,"after":2})")).value("status").toInt(), 200);
    for (const QString &sql : closing)
        QVERIFY(LocalSql::run(sql));
    const QString before = stored();
    const QString lit = m_tables.lit();

    // The merged stretch is in the closed bill: bringing it back would bill it twice.
    SessionTables::pin("2026-12-14 12:10:00");
    for (int type : { 0, 1 }) {
        const QJsonObject reply
            = m_port.cancelMerge(SessionTables::json(QStringLiteral(R"({"id":1,"type":%1})").arg(type)));
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(reply.value("message").toString(), QStringLiteral("台费记录错误，请刷新后重试"));
    }
    QCOMPARE(stored(), before);
    QCOMPARE(m_tables.lit(), lit);
}

#include "TableMergeTest.moc"
