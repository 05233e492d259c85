/*
 * Replays sequences of pause openings and closings through Database::stopRecord and compares three
 * results for each sequence: the reply statuses, the rows left in stopRecord and the number of
 * statements queued in the sql table. Each test gets a new local database, an emptied queue and a
 * clock pinned at 2024-03-05 10:00:00, so start, end and second come out exact. The data rows
 * write the steps as text; pauses() splits them and moves the pinned clock before each call. A
 * second test lets triggers refuse the insert and then the update, to see how a failed write is
 * answered.
 */
#include "app/state/globals.h"
#include "db/Database.h"
#include "services/SystemClock.h"
#include "support/TestAppDir.h"

#include <QSqlQuery>
#include <QtTest>

// Pause rows opened and closed for tables and assistants.
class PauseRecordTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pauses_data();
    void pauses();
    void failedWriteIsReported();

private:
    static QStringList rows();
    static int queued();
    std::unique_ptr<TestAppDir> m_dir;
};

// Joins the eight columns of each row with '|', in id order, so a case can state the whole table
// as text. An open pause has no end and shows as "10:00:00||0"; NULL and empty text look the same
// here.
QStringList PauseRecordTest::rows()
{
    QStringList out;
    QSqlQuery q(g_dbLocal);
    // END is an SQL keyword, so the column of that name has to be quoted.
    q.exec("select switchType,type,status,parent_id,name,start,\"end\",second from stopRecord order by id");
    while (q.next()) {
        QStringList r;
        for (int i = 0; i < 8; ++i)
            r << q.value(i).toString();
        out << r.join('|');
    }
    return out;
}

int PauseRecordTest::queued()
{
    return Database::selectCount("select count(*) as count from sql");
}

void PauseRecordTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    QSqlQuery q(g_dbLocal);
    // The queue starts at zero, so queued() counts only what the test itself adds.
    QVERIFY(q.exec("delete from sql"));
    SystemClock::pin(QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0)));
}

void PauseRecordTest::cleanup()
{
    m_dir.reset();
    SystemClock::release();
}

void PauseRecordTest::pauses_data()
{
    // Steps "closing,type,status,parent,name@seconds later"; the replies' statuses; the rows left.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("queuedStatements");

    // 330 seconds after 10:00:00 is 10:05:30. The closing step sends status 0 and no name, yet the
    // row keeps status 1 and name 12 from the opening.
    QTest::newRow("pause then continue 5 min 30 s later")
        << QStringList { "0,0,1,7,12@0", "1,0,0,7,@330" } << QList<int> { 200, 200 }
        << QStringList { "1|0|1|7|12|2024-03-05 10:00:00|2024-03-05 10:05:30|330" } << 2;
    QTest::newRow("continue without a pause")
        << QStringList { "1,0,0,7,@0" } << QList<int> { 400 } << QStringList {} << 0;
    // The opening at 60 answers 200 but leaves the start at 10:00:00, so the close at 120 gives
    // 120 seconds and not 60. The close at 180 finds nothing open. Only the first opening and the
    // first close queue a statement, hence 2.
    QTest::newRow("second pause of a paused record adds nothing")
        << QStringList { "0,1,0,7,小王@0", "0,1,0,7,小王@60", "1,1,0,7,@120", "1,1,0,7,@180" }
        << QList<int> { 200, 200, 200, 400 }
        << QStringList { "1|1|0|7|小王|2024-03-05 10:00:00|2024-03-05 10:02:00|120" } << 2;
    // The pause was opened with type 1 and the close asks for type 0, so it matches nothing and
    // the row stays open.
    QTest::newRow("tables and assistants apart")
        << QStringList { "0,1,0,7,小王@0", "1,0,0,7,@60" } << QList<int> { 200, 400 }
        << QStringList { "0|1|0|7|小王|2024-03-05 10:00:00||0" } << 1;
    QTest::newRow("name with a quote") << QStringList { "0,1,0,9,O'Neil@0" } << QList<int> { 200 }
                                       << QStringList { "0|1|0|9|O'Neil|2024-03-05 10:00:00||0" } << 1;
    QTest::newRow("closed pause can be followed by a new one")
        << QStringList { "0,0,0,7,3@0", "1,0,0,7,@10", "0,0,0,7,3@20", "1,0,0,7,@50" }
        << QList<int> { 200, 200, 200, 200 }
        << QStringList { "1|0|0|7|3|2024-03-05 10:00:00|2024-03-05 10:00:10|10",
               "1|0|0|7|3|2024-03-05 10:00:20|2024-03-05 10:00:50|30" }
        << 4;
}

void PauseRecordTest::pauses()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, statuses);
    QFETCH(QStringList, expected);
    QFETCH(int, queuedStatements);

    const QDateTime start = SystemClock::now();
    QList<int> replies;
    for (const QString &step : steps) {
        // "1,0,0,7,@330" gives the offset 330 and five fields; split() keeps empty parts, so a[4]
        // exists even without a name. Offsets count from the common start, not from the step
        // before.
        const QStringList at = step.split('@');
        const QStringList a = at[0].split(',');
        SystemClock::pin(start.addSecs(at[1].toInt()));
        const QJsonObject reply
            = Database::stopRecord(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt(), a[4], QString());
        replies << reply.value("status").toInt();
        QCOMPARE(reply.value("message").toString(),
            QString(reply.value("status").toInt() == 200 ? "执行成功" : "未查询到可暂停的记录"));
    }
    QCOMPARE(replies, statuses);
    QCOMPARE(rows(), expected);
    QCOMPARE(queued(), queuedStatements);
}

void PauseRecordTest::failedWriteIsReported()
{
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec(
        "create trigger refuse before insert on stopRecord begin select raise(abort, 'refused'); end"));
    QCOMPARE(Database::stopRecord(0, 0, 0, 7, "3", "").value("status").toInt(), 400);
    QVERIFY(q.exec("drop trigger refuse"));
    QCOMPARE(Database::stopRecord(0, 0, 0, 7, "3", "").value("status").toInt(), 200);

    QVERIFY(q.exec(
        "create trigger refuse before update on stopRecord begin select raise(abort, 'refused'); end"));
    QCOMPARE(Database::stopRecord(1, 0, 0, 7, "", "").value("status").toInt(), 400);
    // switchType is still 0: the refused update left the pause open.
    QCOMPARE(rows().value(0).split('|').value(0), QString("0"));
    QCOMPARE(
        Database::selectCount("select count(*) as count from error where function = 'Database::stopRecord'"),
        2);
    // Only the one accepted opening was queued; the two refused writes left an error row each and
    // no statement.
    QCOMPARE(queued(), 1);
}

QTEST_GUILESS_MAIN(PauseRecordTest)
#include "PauseRecordTest.moc"
