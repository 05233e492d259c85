/*
 * Checks how statement updates are booked to a business day, how the day's row comes into being,
 * and how ticket amounts add up per day and kind. A test sets the opening hours in globals, passes
 * Database::statement() a moment and an update written for a calendar day, then looks at which row
 * changed and what was queued for the cloud. The queue lives in the local database, so a rollback
 * takes the queued statements back along with the data. init() pins the clock and empties the
 * queue, which lets the tests compare its whole content.
 */
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QSqlQuery>
#include <QtTest>

// Daily statement rows by business day, and the platform-ticket amounts per day.
class StatementRowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void businessDay_data();
    void businessDay();
    void firstEventOfADayCreatesTheRowAndCounts();
    void failedStatementIsRecorded();
    void recomputationLeavesTheCallersTransactionAlone();
    void ticketAmounts_data();
    void ticketAmounts();

private:
    static void exec(const QString &sql);
    static double coupon(const QString &date);
    static QStringList queued();
    std::unique_ptr<TestAppDir> m_dir;
};

// The QVERIFY2 here leaves only this helper: a failed statement marks the test as failed, but the
// calling test goes on.
void StatementRowTest::exec(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    QVERIFY2(q.exec(sql), qPrintable(sql));
}

// Gives -1 when the query fails or the date has no row, so a missing row is not taken for an
// amount of 0.
double StatementRowTest::coupon(const QString &date)
{
    QSqlQuery q(g_dbLocal);
    return q.exec("select coupon from statement where date = '" + date + "'") && q.next()
        ? q.value(0).toDouble()
        : -1;
}

// Sorted by id so that the list shows the statements in the order they were queued.
QStringList StatementRowTest::queued()
{
    return LocalSql::column("select value from sql order by id");
}

void StatementRowTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2024, 3, 5), QTime(12, 0, 0)));
    g_strStadiumId = "7";
    g_strStatementDate = "2024-03-05";
    // Has to follow buildDatabase(), which provides the database; from here on the queue holds
    // just what the test causes.
    exec("delete from sql");
}

void StatementRowTest::cleanup()
{
    m_dir.reset();
    // The fixed noon of 5 March 2024 must not reach later tests.
    SystemClock::release();
}

// Hours are given as two-digit text. Whether closing falls on the next day or the same one, a
// moment before the opening hour counts for the day before.
void StatementRowTest::businessDay_data()
{
    QTest::addColumn<QString>("openTime");
    QTest::addColumn<QString>("closeTime");
    QTest::addColumn<bool>("closeNextDay");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QString>("day");

    QTest::newRow("08-01: 00:30 belongs to the day before") << "08"
                                                            << "01" << true << "2024-03-05 00:30:00"
                                                            << "2024-03-04";
    // Already closed since 01:00 but not yet open again, so the time still belongs to the 4th.
    QTest::newRow("08-01: 01:30") << "08"
                                  << "01" << true << "2024-03-05 01:30:00"
                                  << "2024-03-04";
    QTest::newRow("08-01: 07:59") << "08"
                                  << "01" << true << "2024-03-05 07:59:59"
                                  << "2024-03-04";
    QTest::newRow("08-01: 08:00 opens the day") << "08"
                                                << "01" << true << "2024-03-05 08:00:00"
                                                << "2024-03-05";
    QTest::newRow("08-01: 23:59") << "08"
                                  << "01" << true << "2024-03-05 23:59:59"
                                  << "2024-03-05";
    // With opening at 00 no moment lies before opening, so midnight itself starts the day.
    QTest::newRow("00-23: 00:00") << "00"
                                  << "23" << false << "2024-03-05 00:00:00"
                                  << "2024-03-05";
    QTest::newRow("00-23: 00:30") << "00"
                                  << "23" << false << "2024-03-05 00:30:00"
                                  << "2024-03-05";
    QTest::newRow("00-23: 07:59") << "00"
                                  << "23" << false << "2024-03-05 07:59:00"
                                  << "2024-03-05";
    QTest::newRow("00-23: 23:59:59") << "00"
                                     << "23" << false << "2024-03-05 23:59:59"
                                     << "2024-03-05";
    QTest::newRow("10-21 same day: 09:00") << "10"
                                           << "21" << false << "2024-03-05 09:00:00"
                                           << "2024-03-04";
    // Closing does not end the business day: 22:30 stays on the 5th although the venue closed at
    // 21.
    QTest::newRow("10-21 same day: after closing") << "10"
                                                   << "21" << false << "2024-03-05 22:30:00"
                                                   << "2024-03-05";
    // The step back crosses the month, and 2024 is a leap year, so the result is 29 February.
    QTest::newRow("first of the month, before opening") << "08"
                                                        << "01" << true << "2024-03-01 00:30:00"
                                                        << "2024-02-29";
}

void StatementRowTest::businessDay()
{
    QFETCH(QString, openTime);
    QFETCH(QString, closeTime);
    QFETCH(bool, closeNextDay);
    QFETCH(QString, moment);
    QFETCH(QString, day);
    g_strOpenTime = openTime;
    g_strCloseTime = closeTime;
    g_bCloseNextDay = closeNextDay;
    // All days that can be expected already have a row, so no case here creates one and the queue
    // holds the update alone.
    exec("insert into statement (date) values ('2024-02-29'),('2024-03-01'),('2024-03-04'),('2024-03-05')");
    // The update names the calendar day of the moment, as a caller would write it.
    // Database::statement() has to swap in the business day: for 00:30 on the 5th with opening at
    // 08, the amount must land on the 4th.
    const QString calendarDay = moment.left(10);

    QVERIFY(Database::statement(
        moment, "update statement set coupon = coupon + 12345.67 where date = '" + calendarDay + "';"));
    // Looks at all four rows, so an amount booked to the wrong day or to two days is noticed.
    for (const char *d : { "2024-02-29", "2024-03-01", "2024-03-04", "2024-03-05" })
        QCOMPARE(coupon(d), day == QLatin1String(d) ? 12345.67 : 0.0);
    // The cloud text has the business day too. The original condition is put in brackets before
    // the venue condition is added, and the semicolon stays at the end.
    QCOMPARE(queued(),
        QStringList { "update mirt_sync_statement set coupon = coupon + 12345.67 where ( date = '" + day
            + "') and stadium_id = 7;" });
}

void StatementRowTest::firstEventOfADayCreatesTheRowAndCounts()
{
    g_strOpenTime = "08";
    g_strCloseTime = "01";
    g_bCloseNextDay = true;
    // An older row alone, so the event on the 5th has to create its own before it can count.
    exec("insert into statement (date) values ('2024-03-03')");

    QVERIFY(Database::statement("2024-03-05 10:00:00",
        "update statement set usePoolTableFrequency = usePoolTableFrequency + 1 where date = '2024-03-05'"));
    // The value 1 shows that the update ran after the insert; run before it, the update would have
    // matched no row.
    QCOMPARE(Database::selectValue(
                 "select usePoolTableFrequency as n from statement where date = '2024-03-05'", "n"),
        QString("1"));
    QCOMPARE(g_strStatementDate, QString("2024-03-05"));
    const QStringList sent = queued();
    // The insert is queued ahead of the update, since the cloud also needs the row before it can
    // count on it.
    QCOMPARE(sent.size(), 2);
    QVERIFY2(sent[0].startsWith("insert into mirt_sync_statement("), qPrintable(sent[0]));
    QVERIFY(sent[0].contains("'2024-03-05'"));
    QVERIFY(sent[1].startsWith("update mirt_sync_statement set usePoolTableFrequency"));

    // The next event of the day finds its row.
    QVERIFY(Database::statement("2024-03-06 00:30:00",
        "update statement set usePoolTableFrequency = usePoolTableFrequency + 1 where date = '2024-03-06'"));
    QCOMPARE(Database::selectValue(
                 "select usePoolTableFrequency as n from statement where date = '2024-03-05'", "n"),
        QString("2"));
    QCOMPARE(Database::selectCount("select count(*) as count from statement"), 2);
}

// One call fails on an unknown column, the other on a moment that is not a date. Both return
// false, leave a row in the error table and queue nothing, so the cloud does not get a change the
// local database refused.
void StatementRowTest::failedStatementIsRecorded()
{
    g_strOpenTime = "00";
    g_strCloseTime = "23";
    g_bCloseNextDay = false;
    exec("insert into statement (date) values ('2024-03-05')");
    QVERIFY(!Database::statement(
        "2024-03-05 10:00:00", "update statement set no_such = 1 where date = '2024-03-05'"));
    QVERIFY(!Database::statement("yesterday", "update statement set coupon = 1 where date = '2024-03-05'"));
    QCOMPARE(
        Database::selectCount("select count(*) as count from error where function = 'Database::statement'"),
        2);
    QVERIFY(queued().isEmpty());
}

void StatementRowTest::recomputationLeavesTheCallersTransactionAlone()
{
    g_strOpenTime = "08";
    g_strCloseTime = "01";
    g_bCloseNextDay = true;
    exec("insert into statement (date) values ('2024-03-04')");
    {
        // Stands for a caller that is in the middle of its own transaction when the statement row
        // is needed.
        TransactionScope caller("checkout");
        exec("insert into coach (name) values ('part of the checkout')");
        // A new day's row recomputes the newest row first.
        QVERIFY(Database::statement(
            "2024-03-05 09:00:00", "update statement set coupon = coupon + 1 where date = '2024-03-05'"));
        Database::refreshStatementPayColumns("2024-03-04 10:00:00");
        // A depth of 1 means the inner work neither committed nor rolled back the caller's scope
        // and left none of its own open.
        QCOMPARE(TransactionScope::depth(g_dbLocal.connectionName()), 1);
        caller.rollback();
    }
    // The rollback removes the coach row, the new statement row for the 5th and the queued
    // statements; the row for the 4th was inserted before the scope and stays. An inner commit
    // would have kept some of them.
    QCOMPARE(Database::selectCount("select count(*) as count from coach"), 0);
    QCOMPARE(Database::selectCount("select count(*) as count from statement"), 1);
    QVERIFY(queued().isEmpty());
}

void StatementRowTest::ticketAmounts_data()
{
    // Calls "ticket,amount,add"; the stored amounts "date|ticket|data".
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("dateRows");

    // Amounts have no lower limit at zero: taking 12.5 from nothing stores -12.50.
    QTest::newRow("taking away from nothing")
        << QStringList { "1000,12.5,0" } << QStringList { "2024-03-05|1000|-12.50" } << 1;
    // 20 - 12.5 + 0.01 = 7.51, gathered in one stored amount for the day and kind.
    QTest::newRow("added and taken") << QStringList { "1000,20,1", "1000,12.5,0", "1000,0.01,1" }
                                     << QStringList { "2024-03-05|1000|7.51" } << 1;
    QTest::newRow("kinds apart") << QStringList { "1000,20,1", "1001,12345.67,1" }
                                 << QStringList { "2024-03-05|1000|20.00", "2024-03-05|1001|12345.67" } << 1;
    // A kind that is not a number is refused before anything is written, so not even a date row
    // appears.
    QTest::newRow("kind not a number") << QStringList { "1000 or 1=1,5,1" } << QStringList {} << 0;
}

void StatementRowTest::ticketAmounts()
{
    QFETCH(QStringList, calls);
    QFETCH(QStringList, stored);
    QFETCH(int, dateRows);
    for (const QString &call : calls) {
        const QStringList a = call.split(',');
        // The third field picks the direction: 1 adds the amount, 0 takes it away.
        Database::thirdPartyTicketStatementValue("2024-03-05", a[0], a[1].toDouble(), a[2].toInt());
    }
    // Called twice for the same new day to show that the second call adds no further date row;
    // this day accounts for the + 1 in the count below.
    QVERIFY(Database::thirdPartyTicketStatement("2024-03-06"));
    QVERIFY(Database::thirdPartyTicketStatement("2024-03-06"));

    QSqlQuery q(g_dbLocal);
    // The inner join leaves out 2024-03-06, which has a date row but no amounts.
    QVERIFY(q.exec("select d.date, v.ticket_id, v.data from thirdPartyTicketStatementValue v join "
                   "thirdPartyTicketStatementDate d on d.id = v.date_id order by v.ticket_id"));
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString() + '|' + q.value(1).toString() + '|'
                + QString::number(q.value(2).toDouble(), 'f', 2);
    QCOMPARE(rows, stored);
    QCOMPARE(
        Database::selectCount("select count(*) as count from thirdPartyTicketStatementDate"), dateRows + 1);
    // Amounts in the queued text must be plain decimals, not numbers with an exponent.
    for (const QString &s : queued())
        QVERIFY2(!s.contains("e+"), qPrintable(s));
}

// The statement tests touch no widgets either, so they run without a GUI application.
QTEST_GUILESS_MAIN(StatementRowTest)
#include "StatementRowTest.moc"
