/*
 * Runs ChargeSnapshot against a fresh local database and reads back what it wrote. A snapshot is
 * one row in chargeSetting_copy1 plus the service fee, rules and member prices that belong to it
 * in three more _copy1 tables, tied together by setting_id. Writes also queue statements in the
 * local table sql, so most tests check the copied rows and that queue side by side. The later
 * slots cover copying every setting and the repair at start-up, which also point session records
 * at the new snapshots. Each test relies on init() having seeded setting 5 and emptied the queue.
 */
#include "db/ChargeSnapshot.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

// Snapshots of a charge setting: exact copies, one mirror statement per copied row, all or nothing.
class ChargeSnapshotTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again before every data row, so snapshot
    // ids start from 1 each time.
    void init();
    void cleanup();
    void copiesExactly_data();
    void copiesExactly();
    void queuesEveryCopiedRowOnce();
    void givenSnapshotId();
    void failureHalfWayLeavesNothing_data();
    void failureHalfWayLeavesNothing();
    void missingSetting();
    void everySetting_data();
    void everySetting();
    void startUpRepair_data();
    void startUpRepair();

private:
    // The mirror queue in the order it was written, which the tests compare position by position.
    static QStringList queued() { return LocalSql::column("select value from sql order by id"); }
    static QString count(const QString &table)
    {
        return LocalSql::column("select count(*) from " + table).value(0);
    }

    std::unique_ptr<TestAppDir> m_dir;
};

void ChargeSnapshotTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Both globals show up in results: the stadium id in the where clause of a mirrored update,
    // the operator's name as the snapshot's admin_name.
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("店长");
    // Setting 5: two service-fee rows (only the first is copied), two rules, a flagged member price.
    QVERIFY(LocalSql::run("insert into chargeSetting (id,name,mode_id,starting_fare,the_highest_price) "
                          "values (5,'O''Brien 台球',1,12.3456,12345.67)"));
    // Prices with four decimals are chosen on purpose: rounding to cents anywhere on the way would
    // turn 12.3456 into 12.35 and show up in the copy.
    QVERIFY(LocalSql::run("insert into chargeServeCost (id,set_id,\"end\",price) values (3,5,22,12.3456),(4,5,23,1)"));
    QVERIFY(LocalSql::run("insert into chargeRule (id,set_id,price) values (8,5,12.3456),(9,5,12345.67)"));
    QVERIFY(LocalSql::run("insert into chargeMemberLevel (id,set_id,member_level_id,price,is_del) "
                          "values (11,5,1,9.875,0),(12,5,2,0.1,1)"));
    // Starts the queue empty, so that queued() returns just what the test itself causes.
    QVERIFY(LocalSql::run("delete from sql"));
}

void ChargeSnapshotTest::cleanup()
{
    m_dir.reset();
}

void ChargeSnapshotTest::copiesExactly_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("setting, apostrophe kept")
        << "select name || '|' || admin_name from chargeSetting_copy1"
        << QStringList {"O'Brien 台球|店长"};
    // typeof guards the storage class as well as the value: a price copied as text would print the
    // same digits but report "text".
    QTest::newRow("setting money as stored")
        << "select typeof(starting_fare) || ':' || starting_fare || ' ' || the_highest_price from chargeSetting_copy1"
        << QStringList {"real:12.3456 12345.67"};
    // The last field is the snapshot's id, 1 for the first copy in a fresh database. Fee row 4,
    // with end 22 replaced by 23, must not appear.
    QTest::newRow("first service fee only")
        << "select id || ':' || \"end\" || ':' || price || ':' || setting_id from chargeServeCost_copy1"
        << QStringList {"3:22:12.3456:1"};
    // setting_ids orders the copied rows within the copy table, while setting_id is the snapshot
    // they share; id stays that of the original rule.
    QTest::newRow("rules in order")
        << "select id || ':' || typeof(price) || ':' || price || ':' || setting_id from chargeRule_copy1 "
           "order by setting_ids"
        << QStringList {"8:real:12.3456:1", "9:real:12345.67:1"};
    // Row 12 has is_del 1 and is copied with its flag, so the snapshot keeps the deleted mark
    // instead of dropping the row.
    QTest::newRow("member prices, flagged ones too")
        << "select id || ':' || price || ':' || is_del || ':' || setting_id from chargeMemberLevel_copy1 "
           "order by setting_ids"
        << QStringList {"11:9.875:0:1", "12:0.1:1:1"};
}

void ChargeSnapshotTest::copiesExactly()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QVERIFY(ChargeSnapshot::copy(5));
    QCOMPARE(LocalSql::column(query), expected);
}

void ChargeSnapshotTest::queuesEveryCopiedRowOnce()
{
    QVERIFY(ChargeSnapshot::copy(5));
    const QStringList statements = queued();
    // Listed in the order the copy writes: setting, fee, two rules, two member prices. That makes
    // six statements; the second fee row is not copied and so must not be queued. Prices appear as
    // quoted text with all their digits.
    const QList<QPair<QString, QString>> expected = {
        {"chargeSetting_copy1", "'O''Brien 台球'"}, {"chargeServeCost_copy1", "'12.3456'"},
        {"chargeRule_copy1", "'12.3456'"}, {"chargeRule_copy1", "'12345.67'"},
        {"chargeMemberLevel_copy1", "'9.875'"}, {"chargeMemberLevel_copy1", "'0.1'"}};
    QCOMPARE(statements.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QVERIFY2(statements[i].startsWith("insert into mirt_sync_" + expected[i].first + "("), qPrintable(statements[i]));
        QVERIFY2(statements[i].contains(expected[i].second), qPrintable(statements[i]));
        // One value list per statement, so rows are not gathered into a multi-row insert.
        QCOMPARE(statements[i].count(" value("), 1);
    }
}

void ChargeSnapshotTest::givenSnapshotId()
{
    // The second argument sets the snapshot's id instead of letting the copy number it; here it
    // equals the setting's own id.
    QVERIFY(ChargeSnapshot::copy(5, 5));
    QCOMPARE(LocalSql::column("select setting_id from chargeSetting_copy1"), QStringList {"5"});
    QCOMPARE(LocalSql::column("select distinct setting_id from chargeRule_copy1"), QStringList {"5"});
    // The id is taken now; a second copy under it fails and leaves the first alone.
    QVERIFY(!ChargeSnapshot::copy(5, 5));
    // Still the two rules of the first copy. Four would mean the failed attempt had left its rows
    // behind.
    QCOMPARE(count("chargeRule_copy1"), QStringLiteral("2"));
    // A later snapshot gets an id above every one used so far.
    QVERIFY(ChargeSnapshot::copy(5));
    // With 5 in use the next free number is 5 + 1 = 6.
    QCOMPARE(LocalSql::column("select setting_id from chargeSetting_copy1 order by setting_id"),
             (QStringList {"5", "6"}));
}

void ChargeSnapshotTest::failureHalfWayLeavesNothing_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<int>("rowsBefore");

    // rowsBefore is how many rows the table takes before the insert is blocked: 0 stops the first
    // one, 1 lets the first through and stops the second. Together the rows break the copy at its
    // start, in the middle and at its very last insert.
    QTest::newRow("snapshot row") << "chargeSetting_copy1" << 0;
    QTest::newRow("service fee") << "chargeServeCost_copy1" << 0;
    QTest::newRow("second rule") << "chargeRule_copy1" << 1;
    QTest::newRow("second member price") << "chargeMemberLevel_copy1" << 1;
}

void ChargeSnapshotTest::failureHalfWayLeavesNothing()
{
    QFETCH(QString, table);
    QFETCH(int, rowsBefore);
    // raise(abort) undoes just the failing insert and leaves the transaction open, so removing the
    // rows already copied is up to the code under test.
    QVERIFY(LocalSql::run(QString("create trigger stop before insert on %1 when (select count(*) from %1) >= %2 "
                                  "begin select raise(abort, 'stop'); end")
                              .arg(table)
                              .arg(rowsBefore)));

    // The caller's own work in the same transaction survives the failed copy.
    TransactionScope tx("caller");
    QVERIFY(Write::run(QStringLiteral("update chargeSetting set name = 'x' where id = 5"), Mirror::Update, "caller",
                       __LINE__));
    // The copy runs inside the caller's open transaction and may undo only its own part; rolling
    // back everything would also lose the renamed setting.
    QVERIFY(!ChargeSnapshot::copy(5));
    QVERIFY(tx.commit());

    for (const char *copy : {"chargeSetting_copy1", "chargeServeCost_copy1", "chargeRule_copy1", "chargeMemberLevel_copy1"})
        QCOMPARE(count(copy), QStringLiteral("0"));
    // The queue is a table in the same database, so the statements of the failed copy vanish with
    // its rows and the caller's remains. The mirrored form wraps the condition in brackets and
    // adds the stadium id set in init().
    QCOMPARE(queued(), QStringList {"update mirt_sync_chargeSetting set name = 'x' where ( id = 5) and stadium_id = 7;"});
    QCOMPARE(LocalSql::column("select name from chargeSetting"), QStringList {"x"});
}

void ChargeSnapshotTest::missingSetting()
{
    QVERIFY(!ChargeSnapshot::copy(99));
    QCOMPARE(count("chargeSetting_copy1"), QStringLiteral("0"));
    QCOMPARE(queued(), QStringList());
    // A missing setting is reported in the error table as well as by the return value, under this
    // fixed function name.
    QCOMPARE(LocalSql::column("select function from error"), QStringList {"Charge::chargeCopy"});
}

void ChargeSnapshotTest::everySetting_data()
{
    QTest::addColumn<bool>("unpointedOnly");
    QTest::addColumn<QStringList>("settingIds");

    // Sessions start with setting_id 0 and 30. Here both are moved to the snapshot of their charge
    // id, 5 and 6.
    QTest::newRow("all sessions") << false << QStringList {"5", "6"};
    // Only the session at 0 is moved; the one at 30 keeps the snapshot it already has.
    QTest::newRow("sessions without snapshot") << true << QStringList {"5", "30"};
}

void ChargeSnapshotTest::everySetting()
{
    QFETCH(bool, unpointedOnly);
    QFETCH(QStringList, settingIds);
    QVERIFY(LocalSql::run("insert into chargeSetting (id,name) values (6,'夜场')"));
    QVERIFY(LocalSql::run("insert into billingRecord (charge_id,setting_id) values (5,0),(6,30)"));
    QVERIFY(LocalSql::run("insert into assistantRecord (charge_id,setting_id) values (5,0),(6,30)"));

    QVERIFY(ChargeSnapshot::copyEverySetting(unpointedOnly, "Initialize::firstLogin"));
    // Each snapshot takes its setting's own id as its number, which is why sessions can be pointed
    // at it by charge_id. The admin is the system's fixed name and not the operator set in init().
    QCOMPARE(LocalSql::column("select setting_id || ':' || id || ':' || admin_name from chargeSetting_copy1"),
             (QStringList {"5:5:系统设置", "6:6:系统设置"}));
    QCOMPARE(LocalSql::column("select setting_id from billingRecord order by rowid"), settingIds);
    QCOMPARE(LocalSql::column("select setting_id from assistantRecord order by rowid"), settingIds);
    // The same two updates in both modes, although the first mode moves four session rows and the
    // second two: updates are queued per statement, not per changed row.
    QCOMPARE(queued().filter("update mirt_sync_").size(), 2);
}

void ChargeSnapshotTest::startUpRepair_data()
{
    QTest::addColumn<QString>("flags"); // chargeSettingCopy/chargeSettingCopyFix before; "" unset
    QTest::addColumn<bool>("withSetting");
    QTest::addColumn<QStringList>("snapshots");
    QTest::addColumn<QStringList>("sessions");
    QTest::addColumn<QString>("flagsAfter");

    // Setting 5 gets snapshot 5 beside the old 40. Only the session without a snapshot is moved,
    // and both flags are set.
    QTest::newRow("first start") << "" << true << QStringList {"5", "40"} << QStringList {"5", "40"} << "1/1";
    // With no setting to copy the flags stay unset, so the state still counts as a first start the
    // next time.
    QTest::newRow("first start without a setting") << "" << false << QStringList {"40"} << QStringList {"0", "40"} << "/";
    // The first flag set and the second not: old snapshots are dropped, 40 included, and both
    // sessions move to the new 5.
    QTest::newRow("rebuild") << "1/0" << true << QStringList {"5"} << QStringList {"5", "5"} << "1/1";
    // Nothing is touched, not even the session that still has 0.
    QTest::newRow("done") << "1/1" << true << QStringList {"40"} << QStringList {"0", "40"} << "1/1";
}

void ChargeSnapshotTest::startUpRepair()
{
    QFETCH(QString, flags);
    QFETCH(bool, withSetting);
    QFETCH(QStringList, snapshots);
    QFETCH(QStringList, sessions);
    QFETCH(QString, flagsAfter);

    // An older snapshot of setting 5; a session without snapshot and one on the old one.
    QVERIFY(LocalSql::run("insert into chargeSetting_copy1 (id,setting_id,name) values (5,40,'旧')"));
    QVERIFY(LocalSql::run("insert into billingRecord (id,charge_id,setting_id) values (1,5,0),(2,5,40)"));
    if (!withSetting)
        QVERIFY(LocalSql::run("delete from chargeSetting"));
    const QString path = g_strAppDirPath + "/repair.ini";
    {
        // The inner scope ends this object before the file is opened again below, so the flags are
        // checked as read from the file and not from the memory of the object that set them.
        Ini::EasyIni ini(path);
        if (!flags.isEmpty()) {
            ini.setValue("SURPLUS", "chargeSettingCopy", flags.section('/', 0, 0).toInt());
            ini.setValue("SURPLUS", "chargeSettingCopyFix", flags.section('/', 1, 1).toInt());
        }
        ChargeSnapshot::repairAtStartUp(ini);
    }
    Ini::EasyIni ini(path);
    QCOMPARE(LocalSql::column("select setting_id from chargeSetting_copy1 order by setting_id"), snapshots);
    QCOMPARE(LocalSql::column("select setting_id from billingRecord order by id"), sessions);
    // An unset flag reads as an empty string, so two unset flags give "/".
    QCOMPARE(ini.value("SURPLUS", "chargeSettingCopy").toString() + "/" + ini.value("SURPLUS", "chargeSettingCopyFix").toString(),
             flagsAfter);
    if (flags == "1/0") {
        // The removal of old snapshots is queued for the mirror as well; without it the mirrored
        // table would keep snapshot 40.
        QCOMPARE(queued().filter("delete from mirt_sync_chargeSetting_copy1").size(), 1);
        // The rebuilt snapshot is admin "系统设置"; the next one numbers on from it.
        QCOMPARE(LocalSql::column("select admin_name from chargeSetting_copy1"), QStringList {"系统设置"});
        QVERIFY(ChargeSnapshot::copy(5));
        QCOMPARE(LocalSql::column("select max(setting_id) from chargeSetting_copy1"), QStringList {"6"});
    }
}

QTEST_GUILESS_MAIN(ChargeSnapshotTest)
#include "ChargeSnapshotTest.moc"
