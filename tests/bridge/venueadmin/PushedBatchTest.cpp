/*
 * Feeds Stadium::syncSqlExec signed batches of numbered SQL statements and checks both the reply
 * and what the local database holds afterwards. The tests sign with the key that init() stores in
 * the config, through CloudService::signedBatch or, where signing time and batch id matter,
 * PushedBatch::signature. batch() covers signing, vetting and rollback, followUpOfTheLastMarker()
 * what a notice_qt marker sets off, and deliveredAgain() repeats and the time window under a
 * pinned clock. The database handle, the clock and the armed level changes live outside the test
 * object, so tests share them.
 */
#include "db/PushedBatch.h"
#include "app/state/globals.h"
#include "billing/staff/AssistantLevelChanges.h"
#include "bridge/stadium/Stadium.h"
#include "services/SystemClock.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudService.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

// Has to be the same key in the config and in the signing calls, or every batch would be refused
// as unsigned.
const QByteArray kVenueKey = "venue-10001-key";

// Joins the first column of the result with commas, so two coaches read as "one,ten". A query that
// fails gives the same empty string as one without rows.
QString column(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    QStringList rows;
    if (q.exec(sql))
        while (q.next())
            rows << q.value(0).toString();
    return rows.join(',');
}

} // namespace

// Statement batches pushed down by the cloud: signed by the venue's key, vetted, run all or
// nothing in the order of their numbers.
class PushedBatchTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void batch_data();
    void batch();
    void followUpOfTheLastMarker();
    void deliveredAgain_data();
    void deliveredAgain();

private:
    // Replaced in init(): the new directory is made before the assignment destroys the previous
    // one.
    std::unique_ptr<TestAppDir> m_dir;
};

// Qt Test runs this before each test function and again before each data row, so no row sees the
// changes of another.
void PushedBatchTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase());
    m_dir->setConfig("SYNC", "pushKey", QString::fromLatin1(kVenueKey));
    QSqlQuery q(g_dbLocal);
    // The row that the duplicate admin insert in batch_data() collides with; batch() expects it to
    // stay the only one.
    QVERIFY(q.exec("insert into admin (id, account, name, role_id) values (1, 'owner', 'owner', 1)"));
    QVERIFY(q.exec("insert into coach (id, name) values (1, 'one')"));
}

// The update goes before arm(), so that by then no row has status 0, the status of the row that
// followUpOfTheLastMarker() leaves armed.
void PushedBatchTest::cleanup()
{
    QSqlQuery(g_dbLocal).exec("update assistantUpgradeLevel set status = 2");
    AssistantLevelChanges::arm();
}

// Each row is one run of batch(). An empty errorSql goes with success, or with a batch refused as
// a whole, where no single statement is to blame.
void PushedBatchTest::batch_data()
{
    QTest::addColumn<QByteArray>("statements");
    QTest::addColumn<QString>("signing"); // "venue", "none", "other key", "changed after"
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("errorSql");
    QTest::addColumn<QString>("coaches"); // names of table coach afterwards, by id
    QTest::addColumn<QString>("errors"); // error rows written

    const QString before = "one";
    // QJsonObject keeps its keys sorted as text, which puts "10" before "2". Run in that order,
    // the update would find no coach 2 and the names would end as "one,two"; sorted as numbers,
    // the insert comes first and they end as "one,ten".
    QTest::newRow("numbers in order: 10 after 2")
        << QByteArray(R"J({"10":{"sql":"update coach set name = 'ten' where id = 2"},
                          "2":{"sql":"insert into coach (id, name) values (2, 'two')"}})J")
        << "venue" << 200 << QString() << "one,ten" << QString();
    // Admin 1 exists from init(), so statement 1 fails, but only that statement is dropped:
    // coaches 2 and 3 are both stored and the status stays 200. The failure is still logged, and
    // the trailing spaces are part of the expected text.
    QTest::newRow("the admin the venue has is skipped")
        << QByteArray(R"J({"0":{"sql":"insert into coach (id, name) values (2, 'a')"},
                          "1":{"sql":"insert into admin (id, account) values (1, 'dup')"},
                          "2":{"sql":"insert into coach (id, name) values (3, 'b')"}})J")
        << "venue" << 200 << QString() << "one,a,b" << "insert into admin (id, account) values (1, 'dup')   ";
    // The same kind of collision in table coach is not forgiven: coach 2 from statement 0 is
    // undone as well. The error row has to outlast that rollback.
    QTest::newRow("a duplicate elsewhere fails all")
        << QByteArray(R"J({"0":{"sql":"insert into coach (id, name) values (2, 'a')"},
                          "1":{"sql":"insert into coach (id, name) values (1, 'dup')"}})J")
        << "venue" << 400 << "insert into coach (id, name) values (1, 'dup')" << before
        << "insert into coach (id, name) values (1, 'dup')";
    // Statement 0 is valid by itself, yet coach 1 keeps its name, and coach 5 from statement 2
    // must not appear.
    QTest::newRow("syntax error: nothing applied, nothing after it")
        << QByteArray(R"J({"0":{"sql":"update coach set name = 'x' where id = 1"},
                          "1":{"sql":"updat coach set name = 'y'"},
                          "2":{"sql":"insert into coach (id, name) values (5, 'z')"}})J")
        << "venue" << 400 << "updat coach set name = 'y'" << before << "updat coach set name = 'y'";
    // The error row holds a fixed text instead of a statement, because the batch is turned down
    // before any statement is looked at singly.
    QTest::newRow("unsigned") << QByteArray(R"J({"0":{"sql":"update coach set name = 'x'"}})J") << "none" << 400
                              << QString() << before << "unsigned statement batch";
    QTest::newRow("another key") << QByteArray(R"J({"0":{"sql":"update coach set name = 'x'"}})J") << "other key"
                                 << 400 << QString() << before << "unsigned statement batch";
    QTest::newRow("changed after signing") << QByteArray(R"J({"0":{"sql":"update coach set name = 'x'"}})J")
                                           << "changed after" << 400 << QString() << before
                                           << "unsigned statement batch";
    // The harmless update in front of the refused statement must leave no trace either.
    QTest::newRow("table definition")
        << QByteArray(R"J({"0":{"sql":"update coach set name = 'x'"},"1":{"sql":"drop table coach"}})J") << "venue"
        << 400 << "drop table coach" << before << "drop table coach";
    QTest::newRow("the sync queue") << QByteArray(R"J({"0":{"sql":"delete from sql"}})J") << "venue" << 400
                                    << "delete from sql" << before << "delete from sql";
    // The first semicolon is inside a string literal and ends nothing; the second one does, and a
    // further statement follows it. Vetting has to tell the two apart, and the whole text is
    // reported as the failing statement.
    QTest::newRow("a second statement hidden behind the first")
        << QByteArray(R"J({"0":{"sql":"update coach set name = 'x;y'; delete from admin"}})J") << "venue" << 400
        << "update coach set name = 'x;y'; delete from admin" << before
        << "update coach set name = 'x;y'; delete from admin";
    // sqlite_master is SQLite's own schema table, which exists in every database without being one
    // of the venue's.
    QTest::newRow("a table the venue does not have")
        << QByteArray(R"J({"0":{"sql":"insert into sqlite_master values (1)"}})J") << "venue" << 400
        << "insert into sqlite_master values (1)" << before << "insert into sqlite_master values (1)";
    // The counterpart of the hidden statement: a semicolon in the literal and one at the very end,
    // with nothing after it, are both accepted.
    QTest::newRow("a quoted semicolon is text") << QByteArray(R"J({"0":{"sql":"update coach set name = 'a;b';"}})J")
                                                << "venue" << 200 << QString() << "a;b" << QString();
    QTest::newRow("empty batch") << QByteArray("{}") << "venue" << 200 << QString() << before << QString();
}

void PushedBatchTest::batch()
{
    QFETCH(QByteArray, statements);
    QFETCH(QString, signing);
    QFETCH(int, status);
    QFETCH(QString, errorSql);
    QFETCH(QString, coaches);
    QFETCH(QString, errors);
    QJsonObject request = QJsonDocument::fromJson(statements).object();
    // "none" matches no branch, so the request goes out as parsed, without a signature.
    if (signing == "venue")
        request = CloudService::signedBatch(request, kVenueKey);
    else if (signing == "other key")
        request = CloudService::signedBatch(request, "another-venue");
    else if (signing == "changed after") {
        // Signing comes first, then statement 0 is swapped, so the signature belongs to the 'x'
        // text while the batch carries 'y'. Were it accepted, the coach would be named "y" instead
        // of "one".
        request = CloudService::signedBatch(request, kVenueKey);
        request.insert("0", QJsonObject { { "sql", "update coach set name = 'y'" } });
    }
    // Taken before the call, because only the growth of the queue matters, not what setting up the
    // database left in it.
    const int queued = column("select count(*) from sql").toInt();

    Stadium stadium;
    const QJsonObject reply = stadium.syncSqlExec(request);
    QCOMPARE(reply.value("status").toInt(), status);
    // A field that is absent reads as an empty string, so this also holds for replies without
    // errorSql.
    QCOMPARE(reply.value("errorSql").toString(), errorSql);
    if (!errorSql.isEmpty())
        QVERIFY(!reply.value("errorMessage").toString().isEmpty());
    QCOMPARE(column("select name from coach order by id"), coaches);
    // All matching rows are joined, so this also shows that nothing beyond the expected error was
    // logged.
    QCOMPARE(column("select value from error where function = 'Stadium::syncSqlExec'"), errors);
    QCOMPARE(column("select count(*) from admin"), QStringLiteral("1"));
    // What comes from the cloud's mirror is not sent back to it.
    QCOMPARE(column("select count(*) from sql").toInt(), queued);
}

// Sends three batches in a fixed order: one that fails, one whose last marker is empty and one
// marked for the level changes. Only the third may arm anything.
void PushedBatchTest::followUpOfTheLastMarker()
{
    // Far in the future, so the change is still waiting while the test runs.
    const QString due = QStringLiteral("2099-01-01 00:00:00");
    Stadium stadium;
    // The batch fails, yet its last marker re-arms the level changes it may have touched.
    const QJsonObject reply = stadium.syncSqlExec(CloudService::signedBatch(
        QJsonDocument::fromJson(QStringLiteral(R"J({"0":{"sql":"insert into assistantUpgradeLevel (id, status, time) values (7, 0, '%1')",
                                                   "notice_qt":"assistantUpgradeLevel"},
                                               "1":{"sql":"updat x","notice_qt":"assistantUpgradeLevel"}})J")
                                    .arg(due)
                                    .toUtf8())
            .object(),
        kVenueKey));
    QCOMPARE(reply.value("status").toInt(), 400);
    // The insert of id 7 was rolled back with the batch, so arming finds no row to wait for.
    QCOMPARE(AssistantLevelChanges::armed(), QList<qint64>());
    // Written straight to the table, past syncSqlExec, so the row exists but nothing has armed it
    // yet.
    QSqlQuery(g_dbLocal).exec("insert into assistantUpgradeLevel (id, status, time) values (7, 0, '" + due + "')");
    // Only the last marker counts: an empty one after "entireDiscount" runs nothing; then a
    // batch marked for the level changes arms the one waiting.
    stadium.syncSqlExec(CloudService::signedBatch(
        QJsonDocument::fromJson(R"J({"0":{"sql":"update coach set name = 'a'","notice_qt":"assistantUpgradeLevel"},
                                    "1":{"sql":"update coach set name = 'b'","notice_qt":""}})J")
            .object(),
        kVenueKey));
    // Statement 0 carries the marker and row 7 is waiting, yet the empty marker of statement 1 is
    // the one that counts.
    QCOMPARE(AssistantLevelChanges::armed(), QList<qint64>());
    stadium.syncSqlExec(CloudService::signedBatch(
        QJsonDocument::fromJson(R"J({"0":{"sql":"update coach set name = 'c'","notice_qt":"assistantUpgradeLevel"}})J").object(),
        kVenueKey));
    // Row 7 has not changed since the previous batch, so the marker alone makes the difference.
    QCOMPARE(AssistantLevelChanges::armed(), QList<qint64> { 7 });
}

void PushedBatchTest::deliveredAgain_data()
{
    // Subtracted from the pinned time, so a negative age means a batch signed later than it
    // arrives.
    QTest::addColumn<qint64>("age"); // seconds between signing and arrival
    QTest::addColumn<bool>("withId");
    QTest::addColumn<bool>("restart"); // the program restarts before the batch comes again
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("coaches"); // after the first delivery and the second

    // The statement appends an x to the name: one run gives "onex", a second would give "onexx".
    QTest::newRow("delivered twice") << qint64(0) << true << false << 200 << "执行成功"
                                     << "onex";
    // The batch must still be recognised after the database has been reopened. An age of 60
    // seconds is expected to lie inside the window.
    QTest::newRow("delivered again after a restart") << qint64(60) << true << true << 200 << "执行成功"
                                                     << "onex";
    // Built from the constant, so the row stays just outside the window if its length is changed.
    QTest::newRow("signed too long ago")
        << qint64(PushedBatch::kWindowSeconds + 10) << true << false << 400 << "批次已过期"
        << "one";
    QTest::newRow("signed in the future")
        << -qint64(PushedBatch::kWindowSeconds + 10) << true << false << 400 << "批次已过期"
        << "one";
    // The signature is valid here, since it is made without the id; the batch is refused because a
    // repeat of it could not be recognised.
    QTest::newRow("no batch id") << qint64(0) << false << false << 400 << "参数错误"
                                 << "one";
}

// A batch runs once, and only near the time it was signed: a delivery repeated (a lost answer,
// a replay) answers as the first did and changes nothing.
void PushedBatchTest::deliveredAgain()
{
    QFETCH(qint64, age);
    QFETCH(bool, withId);
    QFETCH(bool, restart);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, coaches);
    const qint64 now = QDateTime(QDate(2026, 12, 15), QTime(15, 0)).toSecsSinceEpoch();
    // Pinned before the batch is delivered, so its age is exactly the one in the data row.
    SystemClock::pin(QDateTime::fromSecsSinceEpoch(now));
    QJsonObject batch { { "0", QJsonObject { { "sql", "update coach set name = name || 'x'" } } },
        { "time", now - age } };
    if (withId)
        batch.insert("batch_id", "B-7");
    // Has to come last: the signature is made from the batch with its time and id already in
    // place, and before sign itself is added.
    batch.insert("sign", QString::fromLatin1(PushedBatch::signature(batch, kVenueKey)));

    const QString queued = column("select count(*) from sql");
    Stadium stadium;
    const QJsonObject first = stadium.syncSqlExec(batch);
    QCOMPARE(first.value("status").toInt(), status);
    QCOMPARE(first.value("message").toString(), message);
    if (restart)
        QVERIFY(m_dir->reopenDatabase());
    // Moves the clock between the deliveries, so the equal answers do not depend on both arriving
    // at the same instant.
    SystemClock::advance(1000);
    const QJsonObject again = stadium.syncSqlExec(batch);
    // Compares the whole reply, so a refused batch must be refused again in the same words.
    QCOMPARE(again, first);
    QCOMPARE(column("select name from coach order by id"), coaches);
    QCOMPARE(column("select count(*) from sql"), queued);
    // Lets the clock go again, as the pinned time would otherwise carry over into later tests.
    SystemClock::release();
}

static RegisterTestClass<PushedBatchTest> registered;
#include "PushedBatchTest.moc"
