/*
 * Runs the Bill::Billing session operations against a real local SQLite database and compares the
 * rows they leave behind. The database and its tariffs are built once; before each test or data
 * row, init empties the session tables, pins the clock to 11:30 and puts back a term card holding
 * 100 seconds. Expected durations, fees and card balances therefore follow from the fixture times
 * and the pinned moment. The last test makes one write fail through a trigger and compares a text
 * dump taken before the operation with one taken after it.
 */
#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <ctime>
#include <functional>
#include <optional>

// Lets a test-data column carry a callable, as QTest::addColumn and QFETCH need a registered
// metatype. The macro has to stand at global scope, ahead of the first use of the type.
Q_DECLARE_METATYPE(std::function<bool()>)

namespace {

QString value(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    return q.exec(sql) && q.next() ? q.value(0).toString() : QStringLiteral("<none>");
}

// Every row of the tables the chain operations write, the cloud queue included, as text.
QString dump()
{
    QString text;
    // Only tables listed here are covered by the before-and-after comparisons. poolTable and error
    // are left out: the failing-step test writes to the first itself and expects new rows in the
    // second.
    for (const char *table :
        { "billingRecord", "assistantRecord", "stopRecord", "userMember", "timePauseByDivided", "sql" }) {
        QSqlQuery q(g_dbLocal);
        // A fixed row order is needed, since two dumps are compared as plain strings.
        q.exec(QStringLiteral("select * from %1 order by rowid").arg(QLatin1String(table)));
        while (q.next()) {
            text += QLatin1String(table);
            for (int i = 0; i < q.record().count(); ++i)
                text += QLatin1Char('|') + q.value(i).toString();
            text += QLatin1Char('\n');
        }
    }
    return text;
}

// Takes local time in exactly this format. Any other text parses to an invalid QDateTime, so the
// clock would not be pinned to a usable moment.
void pinAt(const QString &moment)
{
    SystemClock::pin(QDateTime::fromString(moment, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

} // namespace

// Merging, un-merging, moving, discount restart and the self-contained end of a table session on
// the local database, on a pinned clock: what each leaves in the chain, on the bookings and on
// the term card, and that a failing step leaves nothing of the operation behind.
class SessionChainTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the private slots in the order they are declared. initTestCase and
    // cleanupTestCase frame the whole run, init runs before each test and each data row, and a
    // slot ending in _data supplies the rows for the test of the same name.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void mergeFinishesEveryBooking();
    void mergeGivesChainTimeBack_data();
    void mergeGivesChainTimeBack();
    void cancelMergeGivesBothChainsBack();
    void cancelMergeOpensContinuation();
    void moveKeepsOneChain();
    void moveOrCancelRefusesBadInput();
    void discountRestart_data();
    void discountRestart();
    void specialEnd_data();
    void specialEnd();
    void failingStepLeavesNothing_data();
    void failingStepLeavesNothing();

private:
    // Made in initTestCase and dropped in cleanupTestCase, so one database serves all tests and
    // leftovers have to be removed by init.
    std::unique_ptr<TestAppDir> m_dir;
};

void SessionChainTest::initTestCase()
{
    // Fixture times are local times, while startTime is stored as epoch seconds. The zone is fixed
    // before any date is converted, so that 11:30 is 03:30 UTC on every machine.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    // Shared tariffs, which init does not reset. Tables 1, 2 and 4 have type 1: no start fee, 30
    // an hour until 18:00 and 40 after. Table 3 has type 2: 5 free minutes, a start fee of 8, and
    // 50 an hour all day. Charge setting 1 is the only one inserted here, so a booking with
    // charge_id 99 has none.
    QVERIFY(LocalSql::runAll({
        "insert into poolTableType (id,name,open_free_time,is_use_start_fee,starting_price) values "
        "(1,'中式',0,0,0),(2,'斯诺克',5,1,8)",
        "insert into poolTable (id,number,pool_table_type_id) values (1,1,1),(2,2,1),(3,3,2),(4,4,1)",
        "insert into costTimeInterval (id,pool_table_type_id,start_time,end_time,price) values "
        "(1,1,0,18,30),(2,1,18,24,40),(3,2,0,24,50)",
        "insert into chargeSetting (id,mode_id) values (1,1)",
    }));
}

// Runs before each data row as well, so rows do not build on each other. Pinning again matters
// because one test moves the clock to 12:00.
void SessionChainTest::init()
{
    pinAt(QStringLiteral("2024-05-01 11:30:00"));
    // A QVERIFY that fails leaves its test at once, possibly before the trigger is dropped;
    // without this line the trigger would go on refusing writes in later tests. Emptying sql and
    // error lets the tests count their rows from zero.
    QVERIFY(LocalSql::runAll({ "drop trigger if exists refuse", "delete from billingRecord",
        "delete from assistantRecord", "delete from stopRecord", "delete from userMember",
        "delete from userBuyRecord", "delete from sql", "delete from error",
        "insert into userMember (id,type,second) values (5,4,100)" }));
}

void SessionChainTest::cleanupTestCase()
{
    // The pinned clock is process-wide state, so it is handed back before the directory object
    // goes.
    SystemClock::release();
    m_dir.reset();
}

void SessionChainTest::mergeFinishesEveryBooking()
{
    // On merged record 2: a running assistant, a paused assistant and a paused lease (each with an
    // open pause row), and a booking without a charge setting; record 3's booking is not touched.
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord (id,type,number,start) values (1,0,1,'2024-05-01 10:00:00'),"
        "(2,0,2,'2024-05-01 10:00:00'),(3,0,4,'2024-05-01 10:00:00')",
        "insert into assistantRecord "
        "(id,billing_record_id,type,status,charge_id,assistant_user_name,start_time,"
        "timer) values (11,2,0,0,1,'小李','2024-05-01 10:00:00','2024-05-01 11:00:00'),"
        "(12,2,0,3,1,'小王','2024-05-01 10:00:00','2024-05-01 11:00:00'),"
        "(13,2,1,3,1,'球杆','2024-05-01 10:00:00','2024-05-01 11:00:00'),"
        "(14,2,1,0,99,'灯','2024-05-01 10:00:00','2024-05-01 11:00:00'),"
        "(15,3,0,0,1,'小张','2024-05-01 10:00:00','2024-05-01 11:00:00')",
        "insert into stopRecord (switchType,type,parent_id,name,start) values "
        "(0,1,12,'小王','2024-05-01 11:00:00'),(0,1,13,'球杆','2024-05-01 11:10:00')",
    }));

    const QString connection = g_dbLocal.connectionName();
    // Held in an optional so that one test can end its transaction and open a second one under the
    // same variable.
    std::optional<TransactionScope> caller;
    caller.emplace(Q_FUNC_INFO);
    QVERIFY(Bill::Billing().mergeBegin(QStringLiteral("1"), QStringLiteral("2")));

    // In SQLite, joining text with NULL gives NULL, so a booking left without an end_time could
    // not match its expected line. Status 2 is expected whether the booking was running (0) or
    // paused (3) before.
    QCOMPARE(LocalSql::column("select id || ' ' || status || ' ' || end_time from assistantRecord where "
                              "billing_record_id = 2 order by id"),
        (QStringList { "11 2 2024-05-01 11:30:00", "12 2 2024-05-01 11:30:00", "13 2 2024-05-01 11:30:00",
            "14 2 2024-05-01 11:30:00" }));
    // Assistant 15 belongs to record 3, which takes no part in the merge, and has to stay running.
    QCOMPARE(value("select status from assistantRecord where id = 15"), QStringLiteral("0"));
    // Both pause rows closed at the merge, the lease's too.
    QCOMPARE(LocalSql::column("select parent_id || ' ' || switchType || ' ' || \"end\" || ' ' || second from "
                              "stopRecord order by parent_id"),
        (QStringList { "12 1 2024-05-01 11:30:00 1800", "13 1 2024-05-01 11:30:00 1200" }));
    // All four, the one without a charge setting too, are finished through the assistant service
    // and leave what waits for the commit with the caller's transaction.
    QCOMPARE(TransactionScope::stepsWaiting(connection), 4);
    // Finishing the booking with charge_id 99 must not log an error either.
    QCOMPARE(value("select count(*) from error"), QStringLiteral("0"));
    QVERIFY(caller->commit());
    caller.reset();

    // Nothing left to stop: still a success.
    caller.emplace(Q_FUNC_INFO);
    // All bookings of record 2 now have status 2, so the second call finds no work and adds no
    // step to the new transaction.
    QVERIFY(Bill::Billing().mergeBegin(QStringLiteral("1"), QStringLiteral("2")));
    QCOMPARE(TransactionScope::stepsWaiting(connection), 0);
    QVERIFY(caller->commit());
}

void SessionChainTest::mergeGivesChainTimeBack_data()
{
    QTest::addColumn<QStringList>("records");
    // The seconds added to the card, without the 100 it starts with. Each row inserts record 20,
    // tied to record 21 by exchange_id or merge_id. Record 21 always gives 1800 seconds, 11:00 to
    // 11:30. In the first row record 20 adds 3600 - 600 = 3000, which makes 4800.
    QTest::addColumn<QString>("given");
    // Record 21 is in play since 11:00 and absorbs the chain; merged at 11:30.
    QTest::newRow("closed with pauses + in play") << QStringList { "(20,2,21,0,'2024-05-01 10:00:00',"
                                                                   "'2024-05-01 11:00:00',NULL,600)" }
                                                  << "4800";
    // With an empty end the timer column closes the span: 10:00 to 10:40 is 2400 seconds, plus
    // 1800 gives 4200.
    QTest::newRow("no end written: counted to its timer")
        << QStringList { "(20,3,0,21,'2024-05-01 10:00:00','','2024-05-01 10:40:00',0)" } << "4200";
    // Without either moment record 20 counts as zero, and is not run on to the current time; only
    // the 1800 of record 21 remain.
    QTest::newRow("no end nor timer: nothing")
        << QStringList { "(20,3,0,21,'2024-05-01 10:00:00','','',0)" } << "1800";
    // 600 seconds played less 900 paused would be -300. The record is held at zero, so it takes
    // nothing away from the share of record 21.
    QTest::newRow("paused longer than played: nothing")
        << QStringList { "(20,3,0,21,'2024-05-01 10:00:00','2024-05-01 10:10:00',NULL,900)" } << "1800";
    // Type 4 is counted to the pinned 11:30 and not to its written end of 11:10: 1800 - 300 =
    // 1500, plus 1800 gives 3300.
    QTest::newRow("paused record ends now")
        << QStringList { "(20,4,21,0,'2024-05-01 11:00:00','2024-05-01 11:10:00',NULL,300)" } << "3300";
}

void SessionChainTest::mergeGivesChainTimeBack()
{
    QFETCH(QStringList, records);
    QFETCH(QString, given);
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord (id,type,exchange_id,merge_id,start,\"end\",timer,stop_billing_second) "
        "values "
            + records.join(',') + ",(21,0,0,0,'2024-05-01 11:00:00','',NULL,0)",
        "update billingRecord set billing_time = '2024-05-01 10:00:00'",
    }));
    // The member id is a JSON number here and a string in the undo test; both forms have to be
    // accepted.
    QVERIFY(Bill::Billing().mergeCalculateDeadlineCardTime(
        QJsonObject { { "after", "21" }, { "before", "20" }, { "memberId", 5 } }));
    QCOMPARE(value("select second - 100 from userMember where id = 5"), given);
    // Both records start with a billing_time, and the operation has to clear it on the whole
    // chain, not just on the record that goes on.
    QCOMPARE(
        LocalSql::column("select billing_time from billingRecord order by id"), (QStringList { "", "" }));
    // Exactly one queued statement may add to the card's seconds, however many records the chain
    // has.
    QCOMPARE(value("select count(*) from sql where value like '%mirt_sync_userMember%second+%'"),
        QStringLiteral("1"));
}

void SessionChainTest::cancelMergeGivesBothChainsBack()
{
    // Later than the end of record 30, so the two spans differ: record 30 stops at 11:40 while
    // record 31 runs on to the pinned 12:00.
    pinAt(QStringLiteral("2024-05-01 12:00:00"));
    // Detached record 30 played 11:00 to 11:40 inside target 31, in play since 10:00.
    QVERIFY(
        LocalSql::runAll({ "insert into billingRecord (id,type,merge_id,start,\"end\",billing_time) values "
                           "(30,3,31,'2024-05-01 11:00:00','2024-05-01 11:40:00','2024-05-01 11:00:00'),"
                           "(31,0,0,'2024-05-01 10:00:00','','2024-05-01 10:00:00')" }));
    // The caller's list already holds the detached record: counted once.
    QVERIFY(Bill::Billing().cancelMergeCalculateDeadlineCardTime(QJsonObject {
        { "billingRecordId", Database::relatedBillingIds("31") }, { "id", "30" }, { "memberId", "5" } }));
    // Record 31 gives 7200 seconds and record 30 gives 2400; with the 100 on the card that is
    // 9700. Counting record 30 twice would show 12100.
    QCOMPARE(value("select second from userMember where id = 5"), QStringLiteral("9700"));
    QCOMPARE(
        LocalSql::column("select billing_time from billingRecord order by id"), (QStringList { "", "" }));
}

void SessionChainTest::cancelMergeOpensContinuation()
{
    // Old record 40 had absorbed 41 by a move; 42 is another session.
    QVERIFY(LocalSql::runAll(
        { "insert into billingRecord (id,type,number,merge_id,exchange_id,charge_id,setting_id) "
          "values (40,3,2,44,0,1,4),(41,2,1,0,40,1,0),(42,0,4,0,0,1,0)" }));
    QVERIFY(Bill::Billing().cancelMerge(
        QStringLiteral("2024-05-01 11:30:00"), 2, QStringLiteral("张三"), QStringLiteral("40")));
    // cancelMerge reports only success or failure, so the new record is found as the highest id.
    const QString fresh = value("select max(id) from billingRecord");
    // The new record takes the table number, operator and start moment from the call, and
    // charge_id 1 and setting_id 4 from record 40. 1714534200 is 11:30 in the zone set by
    // initTestCase. Both links are 0, as it is the new head of the chain.
    QCOMPARE(
        value("select type || ' ' || number || ' ' || poolNumber || ' ' || start || ' ' || startTime || ' ' "
              "|| start_admin_id || ' ' || charge_id || ' ' || setting_id || ' ' || exchange_id || ' ' || "
              "merge_id from billingRecord where id = "
            + fresh),
        QStringLiteral("0 2 2 2024-05-01 11:30:00 1714534200 张三 1 4 0 0"));
    // Record 40 changes from type 3 to 2 and loses its merge link to 44. Record 41 is repointed
    // from 40 straight to the new record, so the chain stays one level deep. Record 42 keeps its
    // values.
    QCOMPARE(LocalSql::column(
                 "select id || ' ' || type || ' ' || merge_id || ' ' || exchange_id from billingRecord "
                 "where id < 43 order by id"),
        (QStringList { "40 2 0 " + fresh, "41 2 0 " + fresh, "42 0 0 0" }));
    // The new record, 40 and 41.
    QCOMPARE(Database::relatedBillingIds(fresh).split(',').size(), 3);
    // The fresh row is copied to the cloud whole.
    QCOMPARE(value("select count(*) from sql where value like '%billingRecord%'"), QStringLiteral("2"));
}

void SessionChainTest::moveKeepsOneChain()
{
    // Old record 50 (charge 1, snapshot 7); 51 had moved into it, 52 had been merged into it.
    QVERIFY(LocalSql::runAll(
        { "insert into billingRecord (id,type,number,merge_id,exchange_id,charge_id,setting_id,"
          "user_id,member_id) values (50,0,1,0,0,1,7,3,5),(51,2,2,0,50,1,7,3,5),"
          "(52,3,4,50,0,1,7,0,0)" }));
    // Returns the id of the new record, or 0 when the move is refused or fails. The last two
    // arguments are the user id and the member id, both stored on the new record.
    const int fresh = Bill::Billing().exchangeBegin(QStringLiteral("2024-05-01 11:30:00"), 3,
        QStringLiteral("张三"), QStringLiteral("50"), QStringLiteral("3"), QStringLiteral("5"));
    QVERIFY(fresh > 52);
    // No link from the fresh record to itself; the charge setting goes on with the session.
    QCOMPARE(
        value(QStringLiteral("select type || ' ' || number || ' ' || poolNumber || ' ' || user_id || ' ' || "
                             "member_id || ' ' || charge_id || ' ' || setting_id || ' ' || exchange_id from "
                             "billingRecord where id = %1")
                  .arg(fresh)),
        QStringLiteral("0 3 3 3 5 1 7 0"));
    // Records 50, 51 and 52 all point straight at the new record. Record 52 also keeps its
    // merge_id of 50, so the earlier merge can still be read from the data.
    QCOMPARE(LocalSql::column(
                 "select id || ' ' || merge_id || ' ' || exchange_id from billingRecord where id < 53 "
                 "order by id"),
        (QStringList { QStringLiteral("50 0 %1").arg(fresh), QStringLiteral("51 0 %1").arg(fresh),
            QStringLiteral("52 50 %1").arg(fresh) }));
    QCOMPARE(Database::relatedBillingIds(QString::number(fresh)).split(',').size(), 4);
}

// Each call breaks one precondition: an empty user id, an id that is not a number, a moment that
// cannot be parsed, a table number that does not exist, an unknown record, or an id list that
// holds more than ids.
void SessionChainTest::moveOrCancelRefusesBadInput()
{
    QVERIFY(LocalSql::runAll({ "insert into billingRecord (id,type,number) values (60,0,1)" }));
    const QString before = dump();
    Bill::Billing billing;
    QCOMPARE(billing.exchangeBegin("2024-05-01 11:30:00", 3, "张三", "60", "", "5"), 0);
    QCOMPARE(billing.exchangeBegin("2024-05-01 11:30:00", 3, "张三", "60 or 1=1", "3", "5"), 0);
    QCOMPARE(billing.exchangeBegin("later", 3, "张三", "60", "3", "5"), 0);
    QVERIFY(!billing.cancelMerge("2024-05-01 11:30:00", 99, "张三", "60"));
    QVERIFY(!billing.cancelMerge("2024-05-01 11:30:00", 2, "张三", "x"));
    QVERIFY(!billing.mergeCalculateDeadlineCardTime(QJsonObject { { "after", "999" }, { "memberId", 5 } }));
    QVERIFY(!billing.cancelMergeCalculateDeadlineCardTime(
        QJsonObject { { "billingRecordId", "60) or (1=1" }, { "id", "60" }, { "memberId", 5 } }));
    // The dump includes the sql table, so a refused call must not have queued anything for the
    // cloud either.
    QCOMPARE(dump(), before);
    // A quote in the operator's name is a name, not statement text.
    QVERIFY(billing.exchangeBegin("2024-05-01 11:30:00", 3, "O'Brien", "60", "0", "0") > 60);
    QCOMPARE(value("select start_admin_id from billingRecord where id > 60"), QStringLiteral("O'Brien"));
}

void SessionChainTest::discountRestart_data()
{
    // The target fee is the original price times the rate, and the cut is what the current fee
    // lies above it. 33.33 at 0.9 is 29.997, rounded to 30.00, so the cut is 3.33.
    QTest::addColumn<QString>("fee");
    QTest::addColumn<QString>("original");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("cut");
    QTest::addColumn<QString>("after");
    QTest::newRow("33.33 at 0.9") << "33.33"
                                  << "33.33" << 0.9 << "3.33"
                                  << "30.00";
    QTest::newRow("100 at 0.8") << "100"
                                << "100" << 0.8 << "20.00"
                                << "80.00";
    // The rate applies to the original 100, not to the reduced 90: the target is 80, so only 10
    // more comes off.
    QTest::newRow("after a member discount") << "90"
                                             << "100" << 0.8 << "10.00"
                                             << "80.00";
    // The fee of 70 already lies below the target of 80. The restart must not raise it again.
    QTest::newRow("deeper discount already") << "70"
                                             << "100" << 0.8 << "0.00"
                                             << "70.00";
    QTest::newRow("rate 1") << "33.33"
                            << "33.33" << 1.0 << "0.00"
                            << "33.33";
    // A rate of 1.5 would make the table dearer; it is refused, with a cut of zero and no change.
    QTest::newRow("rate above 1 refused") << "33.33"
                                          << "33.33" << 1.5 << "0.00"
                                          << "33.33";
}

void SessionChainTest::discountRestart()
{
    QFETCH(QString, fee);
    QFETCH(QString, original);
    QFETCH(double, rate);
    QFETCH(QString, cut);
    QFETCH(QString, after);
    // price = table fee + 20 of commodities.
    QVERIFY(LocalSql::runAll(
        { QStringLiteral("insert into billingRecord (id,type,site_use_fee,original_price,price) "
                         "values (70,7,%1,%2,%1+20)")
                .arg(fee, original) }));
    Bill::Billing billing;
    QCOMPARE(QString::number(billing.discountRestartCalculateCost("70", rate), 'f', 2), cut);
    // The total comes down with the table fee.
    const QString stored
        = QStringLiteral("select printf('%.2f', site_use_fee) || ' ' || printf('%.2f', price - "
                         "site_use_fee) from billingRecord where id = 70");
    QCOMPARE(value(stored), after + " 20.00");
    // The same restart again cuts nothing more.
    QCOMPARE(billing.discountRestartCalculateCost("70", rate), 0.0);
    QCOMPARE(value(stored), after + " 20.00");
    // One queue entry after two calls shows that the repeated restart wrote nothing. When the
    // first call cuts nothing, the queue stays empty.
    QCOMPARE(value("select count(*) from sql").toInt(), cut == QLatin1String("0.00") ? 0 : 1);
}

void SessionChainTest::specialEnd_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<double>("paid");
    QTest::addColumn<QString>("fee");
    QTest::addColumn<QString>("remark");
    // 75.00 equals two and a half hours at 30, although 155 minutes were played; charged by the
    // minute it would be 77.50.
    QTest::newRow("2 h 35 min in one band") << 1 << "2024-05-01 10:00:00"
                                            << "2024-05-01 12:35:00" << 0.0 << "75.00"
                                            << "台费：75.00元，共计155分钟。应收取：75.00元。";
    // The session crosses the price change at 18:00: 30 for the first hour and a full 40 for the
    // 55 minutes after it.
    QTest::newRow("1 h 55 min across bands") << 1 << "2024-05-01 17:00:00"
                                             << "2024-05-01 18:55:00" << 0.0 << "70.00"
                                             << "台费：70.00元，共计115分钟。应收取：70.00元。";
    // 70 minutes at 40 an hour is 46.666..., kept to the cent as 46.67 and not rounded to whole
    // yuan.
    QTest::newRow("cents kept") << 1 << "2024-05-01 19:00:00"
                                << "2024-05-01 20:10:00" << 0.0 << "46.67"
                                << "台费：46.67元，共计70分钟。应收取：46.67元。";
    // The remark ends in one of three ways: 100 paid against 70 gives a refund of 30, 50 paid
    // leaves 20 to collect, and an equal amount leaves nothing to pay.
    QTest::newRow("paid more: refund") << 1 << "2024-05-01 17:00:00"
                                       << "2024-05-01 18:55:00" << 100.0 << "70.00"
                                       << "台费：70.00元，共计115分钟。已收：100.00元。应退回：30.00元。";
    QTest::newRow("paid part") << 1 << "2024-05-01 17:00:00"
                               << "2024-05-01 18:55:00" << 50.0 << "70.00"
                               << "台费：70.00元，共计115分钟。已收：50.00元。应继续收取：20.00元。";
    // 20 minutes cost a full hour of 30 on a table type without a start fee. The remark leaves out
    // the minute count here, as it does in the start-fee rows.
    QTest::newRow("under an hour, no start fee") << 1 << "2024-05-01 10:00:00"
                                                 << "2024-05-01 10:20:00" << 30.0 << "30.00"
                                                 << "台费：30.00元。已收：30.00元。无需再收取费用。";
    // On table 3, 3 minutes lie within the 5 free ones, 15 minutes cost the start fee of 8, and 25
    // minutes cost a full hour of 50. The remarks are compared character by character, including
    // the space before 8.00 in the next row.
    QTest::newRow("start fee: free minutes") << 3 << "2024-05-01 10:00:00"
                                             << "2024-05-01 10:03:00" << 0.0 << "0.00"
                                             << "开台未达到起步时间 5 分钟，此次开台免费。无需再收取费用。";
    QTest::newRow("start fee: 15 min") << 3 << "2024-05-01 10:00:00"
                                       << "2024-05-01 10:15:00" << 0.0 << "8.00"
                                       << "台费： 8.00元。应收取：8.00元。";
    QTest::newRow("start fee: 25 min") << 3 << "2024-05-01 10:00:00"
                                       << "2024-05-01 10:25:00" << 0.0 << "50.00"
                                       << "台费：50.00元。应收取：50.00元。";
}

void SessionChainTest::specialEnd()
{
    QFETCH(int, table);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(double, paid);
    QFETCH(QString, fee);
    QFETCH(QString, remark);
    QVERIFY(LocalSql::runAll(
        { QStringLiteral("insert into billingRecord (id,type,number,start,already_pay_price) "
                         "values (80,0,%1,'%2',%3)")
                .arg(table)
                .arg(start)
                .arg(paid) }));
    // No record id is passed: the open record 80 is found through its table number. The fee
    // follows the end moment given here and not the pinned clock, which most rows overrun.
    QVERIFY(Bill::Billing().specialEnd(end, table, QStringLiteral("7"), 3, QStringLiteral("81"), 5));
    // The record is closed as type 3 and linked to 81. With no commodities on it, the total price
    // equals the table fee.
    QCOMPARE(
        value(
            "select type || ' ' || merge_id || ' ' || \"end\" || ' ' || end_admin_id || ' ' || "
            "printf('%.2f', site_use_fee) || ' ' || printf('%.2f', price) from billingRecord where id = 80"),
        QStringLiteral("3 81 %1 7 %2 %2").arg(end, fee));
    QCOMPARE(value("select remark from billingRecord where id = 80"), remark);
    // The card had 100 seconds: none are left, never fewer.
    QCOMPARE(value("select second from userMember where id = 5"), QStringLiteral("0"));
}

void SessionChainTest::failingStepLeavesNothing_data()
{
    // The text that follows "create trigger refuse". raise(abort) makes SQLite reject that one
    // update with an error, which stands in for a write failing halfway through an operation.
    QTest::addColumn<QString>("trigger");
    // Whether the surrounding transaction may still commit after the operation has failed.
    QTest::addColumn<bool>("callerCommits");
    // Returns true on success. The lambdas capture nothing and create their own Billing, so they
    // can run long after this function has returned.
    QTest::addColumn<std::function<bool()>>("operation");
    const QString member = QStringLiteral("before update on userMember begin select raise(abort, 'no'); end");
    QTest::newRow("merge: a pause row not closed")
        << "before update on stopRecord begin select raise(abort, 'no'); end" << false
        << std::function<bool()>([] { return Bill::Billing().mergeBegin("90", "91"); });
    QTest::newRow("merge: term card not written") << member << false << std::function<bool()>([] {
        return Bill::Billing().mergeCalculateDeadlineCardTime({ { "after", "90" }, { "memberId", 5 } });
    });
    QTest::newRow("undo merge: term card not written") << member << false << std::function<bool()>([] {
        return Bill::Billing().cancelMergeCalculateDeadlineCardTime(
            { { "billingRecordId", "90" }, { "id", "91" }, { "memberId", 5 } });
    });
    // The trigger does not fire on inserts, so a continuation record can already be in the table
    // when the update is refused. It has to vanish with the rest.
    QTest::newRow("undo merge: old record not repointed")
        << "before update on billingRecord when new.type = 2 begin select raise(abort, 'no'); end" << false
        << std::function<bool()>(
               [] { return Bill::Billing().cancelMerge("2024-05-01 11:30:00", 2, "张三", "91"); });
    QTest::newRow("move: old record not repointed")
        << "before update on billingRecord when new.exchange_id != 0 begin select raise(abort, 'no'); end"
        << false << std::function<bool()>([] {
               return Bill::Billing().exchangeBegin("2024-05-01 11:30:00", 3, "张三", "90", "0", "0") != 0;
           });
    QTest::newRow("end: term card not written") << member << false << std::function<bool()>([] {
        return Bill::Billing().specialEnd("2024-05-01 11:30:00", 1, "7", 3, "90", 5);
    });
    // The restart undoes its own part and reports no cut; the caller's work goes on.
    QTest::newRow("discount restart: second record not cut")
        << "before update on billingRecord when new.id = 91 begin select raise(abort, 'no'); end" << true
        << std::function<bool()>(
               [] { return Bill::Billing().discountRestartCalculateCost("90,91", 0.5) != 0; });
}

void SessionChainTest::failingStepLeavesNothing()
{
    QFETCH(QString, trigger);
    QFETCH(bool, callerCommits);
    QFETCH(std::function<bool()>, operation);
    // 91 was merged into 90 at 11:00 with a paused lease; both play on table 1's type.
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord (id,type,number,merge_id,start,\"end\",site_use_fee,original_price,price,"
        "billing_time) values (90,0,1,0,'2024-05-01 10:00:00','',40,40,40,'2024-05-01 10:00:00'),"
        "(91,3,2,90,'2024-05-01 10:30:00','2024-05-01 11:00:00',20,20,20,'2024-05-01 10:30:00')",
        "insert into assistantRecord "
        "(id,billing_record_id,type,status,charge_id,assistant_user_name,start_time) "
        "values (95,91,0,0,1,'小李','2024-05-01 10:30:00'),(96,91,1,3,1,'球杆','2024-05-01 10:30:00')",
        "insert into stopRecord (switchType,type,parent_id,name,start) values (0,1,96,'球杆','2024-05-01 "
        "10:50:00')",
    }));
    // Created after the fixture and before the first dump, so that it affects only the operation
    // under test.
    QVERIFY(LocalSql::run("create trigger refuse " + trigger));
    const QString before = dump();
    {
        TransactionScope caller("SessionChainTest::failingStepLeavesNothing");
        // Work of the caller, done before the operation. It shows afterwards whether the whole
        // transaction was undone or only the operation's part.
        QVERIFY(LocalSql::run("update poolTable set remark = 'caller' where id = 4"));
        QVERIFY(!operation());
        // For most rows the failed operation also makes the outer commit return false, so a caller
        // that ignored the result could not save half of the work.
        QCOMPARE(caller.commit(), callerCommits);
    }
    QVERIFY(LocalSql::run("drop trigger refuse"));
    QCOMPARE(dump(), before);
    // The error entry has to outlast the rollback, or the cause of the failure would be lost with
    // the data.
    QVERIFY(value("select count(*) from error") != QLatin1String("0"));
    QCOMPARE(value("select remark from poolTable where id = 4"),
        callerCommits ? QStringLiteral("caller") : QString());
    // No transaction may stay open on the connection, or the next test would run inside it.
    QCOMPARE(TransactionScope::depth(g_dbLocal.connectionName()), 0);
    // init does not reset poolTable. A mark committed by one row would otherwise still be there
    // when a later row expects it to be gone.
    QVERIFY(LocalSql::run("update poolTable set remark = NULL where id = 4"));
}

// The test class is declared in this source file, so the moc output is included here, after the
// class; without it the slots and the meta-object would be undefined.
QTEST_MAIN(SessionChainTest)
#include "SessionChainTest.moc"
