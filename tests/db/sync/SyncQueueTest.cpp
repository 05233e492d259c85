/*
 * Runs the rewriting helpers of Database and the operations of SyncQueue against a newly built
 * local database, and compares what they leave in the queue tables with exact strings. QtTest
 * calls init() before every test function and data row, so each starts with venue 7 and an empty
 * sql table and sees just what it queued itself. Statements go in through Database or
 * SyncQueue::append; they come back through queued(), or through SyncQueue::read where ids,
 * acknowledgement or an open transaction matter. The expected texts spell out the mirror's
 * dialect: prefixed table names, a venue condition and doubled backslashes.
 */
#include "db/SyncQueue.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "support/TestAppDir.h"

#include <QSettings>
#include <QSqlQuery>
#include <QtTest>

// The statements queued for the cloud mirror, read back from the queue tables.
class SyncQueueTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void mirrorRewriting_data();
    void mirrorRewriting();
    void executeUpdateKeepsValuesAndQueues();
    void executeUpdateFailureQueuesNothing();
    void rowCopies_data();
    void rowCopies();
    void wholeTableCopyInBatchesOfTen();
    void wholeRowUpdate();
    void cloudTwinUpdateGoesToSqlCloud();
    void memberDeletionNoticesPerChainVenue();
    void batchAcknowledgeAndIdReset();
    void keyAndIdsStartAgainInOneTransaction();
    void earlierVersionsKeyTakenOverOnce_data();
    void earlierVersionsKeyTakenOverOnce();
    void readDefersWhileATransactionIsOpen();

private:
    static QStringList queued(const QString &table = QStringLiteral("sql"));
    static void exec(const QString &sql);
    static QString firstValue(const QString &sql);

    // Owns the application directory of the current run: init() builds it and cleanup() destroys
    // it, so no data passes from one test to the next.
    std::unique_ptr<TestAppDir> m_dir;
};

// Only sql is read in id order, the order of queuing; rows of another table come in no promised
// order, so compare at most one row from those. A failed select yields no rows and looks like an
// empty queue.
QStringList SyncQueueTest::queued(const QString &table)
{
    QStringList out;
    QSqlQuery q(g_dbLocal);
    q.exec(QStringLiteral("select value from ") + table + (table == "sql" ? " order by id" : ""));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// A failed query, a result without rows and a stored NULL all come back as an empty string, so the
// value expected from it has to be non-empty to prove anything.
QString SyncQueueTest::firstValue(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    return q.exec(sql) && q.next() ? q.value(0).toString() : QString();
}

// QVERIFY2 returns from this helper alone. The failure is recorded against the running test, but
// the caller carries on with its next line.
void SyncQueueTest::exec(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    QVERIFY2(q.exec(sql), qPrintable(sql));
}

// The delete comes after the build because the tests compare the entire queue, and whatever the
// build left in sql would appear in it. If a check fails here, QtTest skips the test function.
void SyncQueueTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    exec("delete from sql");
}

// The clock is released here and not in the test that pins it, since a failed comparison returns
// early and would leave the pinned time to the tests after it.
void SyncQueueTest::cleanup()
{
    m_dir.reset();
    SystemClock::release();
}

// The caller's condition is put in parentheses before the venue condition is joined on, because
// "and" binds tighter than "or": "where a or b and stadium_id = 7" would match rows of other
// venues for which a holds. The space in "( id = 3)" is the one that followed "where" in the
// input.
void SyncQueueTest::mirrorRewriting_data()
{
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");

    // Ordinary statements come out exactly as the mirror expects them.
    QTest::newRow("update with condition")
        << "update"
        << "UPDATE poolTable SET status = 1 WHERE id = 3;"
        << "update mirt_sync_poolTable set status = 1 where ( id = 3) and stadium_id = 7;";
    // Without a condition of its own, the statement gets the venue condition as its only one;
    // otherwise it would change the rows of all venues in the mirror.
    QTest::newRow("update without condition")
        << "update"
        << "update statement set coupon = 0"
        << "update mirt_sync_statement set coupon = 0 where stadium_id = 7;";
    // Keywords are recognised in any case and come out in lower case, while a table name such as
    // poolTable keeps its capitals.
    QTest::newRow("update in mixed case")
        << "update"
        << "Update poolTable Set status = 1 Where id = 3"
        << "update mirt_sync_poolTable set status = 1 where ( id = 3) and stadium_id = 7;";
    QTest::newRow("delete with condition")
        << "delete"
        << "delete from orders where id = 5;"
        << "delete from mirt_sync_orders where ( id = 5) and stadium_id = 7;";
    // The queued text ends in one semicolon whether or not the input had one.
    QTest::newRow("delete without semicolon")
        << "delete"
        << "delete from coupon where id = 2"
        << "delete from mirt_sync_coupon where ( id = 2) and stadium_id = 7;";
    QTest::newRow("delete in upper case")
        << "delete"
        << "DELETE FROM coupon WHERE id = 2;"
        << "delete from mirt_sync_coupon where ( id = 2) and stadium_id = 7;";
    QTest::newRow("delete without condition") << "delete"
                                              << "delete from coupon;"
                                              << "delete from mirt_sync_coupon where stadium_id = 7;";
    // This path uses a longer prefix and limits by id instead of stadium_id: in the stadium table
    // a venue's number is the row's own id.
    QTest::newRow("venue-wide update") << "alone"
                                       << "update stadium set name = 'A'"
                                       << "update mirt_sync_alone_cloud_stadium set name = 'A' where id = 7;";
    // A condition already present is kept and joined without parentheses, so id = 7 stands twice
    // when the caller has named the venue too. The repetition does not change which row matches.
    QTest::newRow("venue-wide update with condition")
        << "alone"
        << "update stadium set name = 'A' where id = 7;"
        << "update mirt_sync_alone_cloud_stadium set name = 'A' where id = 7 and id = 7;";
    // The Cloud suffix comes off the table name and nothing else is added: no venue condition and
    // no semicolon. The statement's own stadium_id = 12 decides which venue it reaches, not the
    // local venue 7.
    QTest::newRow("cloud twin")
        << "cloud"
        << "update userMemberCloud set balance = balance -10.00 where stadium_id = 12 and id = 3"
        << "update mirt_sync_userMember set balance = balance -10.00 where stadium_id = 12 and id = 3";

    // Quoted values pass through untouched and keep the venue condition in place.
    QTest::newRow("value holding where")
        << "update"
        << "update member set remark = 'no where here' where id = 3;"
        << "update mirt_sync_member set remark = 'no where here' where ( id = 3) and stadium_id = 7;";
    // The only "where" is inside a literal. A plain text search would take it for a condition and
    // leave the statement without a proper venue limit.
    QTest::newRow("value that is where, no condition")
        << "update"
        << "update statement set remark = 'where'"
        << "update mirt_sync_statement set remark = 'where' where stadium_id = 7;";
    // Cutting the text at the first semicolon would lose the closing quote and the whole
    // condition, so only a semicolon outside quotes may count as the end.
    QTest::newRow("value holding semicolon")
        << "update"
        << "update member set remark = 'a;b' where id = 3;"
        << "update mirt_sync_member set remark = 'a;b' where ( id = 3) and stadium_id = 7;";
    // Keywords inside the literal stay in upper case although those around it are lowered, which
    // rules out changing case over the whole text.
    QTest::newRow("value holding a statement")
        << "update"
        << "UPDATE member SET remark = 'UPDATE x SET y WHERE z' WHERE id = 3"
        << "update mirt_sync_member set remark = 'UPDATE x SET y WHERE z' where ( id = 3) and stadium_id = "
           "7;";
    // The doubled apostrophe is one character of the value and not the end of the literal, so the
    // "where" after Brien's closing quote is still found.
    QTest::newRow("value holding apostrophe")
        << "update"
        << "update member set name = 'O''Brien' where id = 4;"
        << "update mirt_sync_member set name = 'O''Brien' where ( id = 4) and stadium_id = 7;";
    QTest::newRow("value holding double quotes")
        << "update"
        << "update member set remark = 'say \"hi\"; ok' where id = 5"
        << "update mirt_sync_member set remark = 'say \"hi\"; ok' where ( id = 5) and stadium_id = 7;";
    QTest::newRow("chinese value")
        << "update"
        << "update commodity set name = '红牛' where id = 9"
        << "update mirt_sync_commodity set name = '红牛' where ( id = 9) and stadium_id = 7;";
    QTest::newRow("chinese value with where and semicolon")
        << "update"
        << "update commodity set name = '可乐;where 冰' where id = 9;"
        << "update mirt_sync_commodity set name = '可乐;where 冰' where ( id = 9) and stadium_id = 7;";
    // Once the C++ escapes are resolved, the input holds C:\temp and the queue C:\\temp. SQLite
    // takes a backslash literally; a dialect with backslash escapes would read \t as a tab.
    QTest::newRow("backslash doubled for the cloud")
        << "update"
        << "update member set remark = 'C:\\temp' where id = 1"
        << "update mirt_sync_member set remark = 'C:\\\\temp' where ( id = 1) and stadium_id = 7;";
    // The first "where" belongs to the sub-select. The venue condition has to go to the outer one,
    // so text within parentheses must be passed over when the condition is looked for.
    QTest::newRow("sub-select keeps its own condition")
        << "update"
        << "update billingRecord set cost = (select sum(cost) from orders where billing_id = 3) where id = 3;"
        << "update mirt_sync_billingRecord set cost = (select sum(cost) from orders where billing_id = 3) "
           "where ( id = 3) and stadium_id = 7;";
    QTest::newRow("delete value with semicolon and where")
        << "delete"
        << "delete from member where name = 'a;where b';"
        << "delete from mirt_sync_member where ( name = 'a;where b') and stadium_id = 7;";
    QTest::newRow("delete value holding delete from")
        << "delete"
        << "delete from member where remark = 'delete from x'"
        << "delete from mirt_sync_member where ( remark = 'delete from x') and stadium_id = 7;";
    QTest::newRow("venue-wide value with where")
        << "alone"
        << "update stadium set name = 'where;'"
        << "update mirt_sync_alone_cloud_stadium set name = 'where;' where id = 7;";
    // Just the table name loses its suffix; the same word in the literal is data and stays.
    QTest::newRow("cloud twin value with Cloud")
        << "cloud"
        << "update userMemberCloud set remark = 'Cloud' where id = 3"
        << "update mirt_sync_userMember set remark = 'Cloud' where id = 3";
}

void SyncQueueTest::mirrorRewriting()
{
    QFETCH(QString, helper);
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    // init() empties sql only, so the other queue table is emptied here.
    exec("delete from sqlCloud");
    if (helper == "update")
        Database::syncUpdate(statement);
    else if (helper == "delete")
        Database::syncDelete(statement);
    else if (helper == "alone")
        Database::syncAloneCloudUpdate(statement);
    else
        QVERIFY(Database::syncCloudUpdate(statement, "12"));
    const QString table = helper == "cloud" ? "sqlCloud" : "sql";
    QCOMPARE(queued(table), QStringList { expected });
    // A cloud twin statement belongs in one queue. A second copy in sql would be sent under the
    // venue's own queue as well.
    if (helper == "cloud")
        QVERIFY(queued().isEmpty());
}

// The seed row is inserted with a plain query, which queues nothing, so the single queued
// statement must come from executeUpdate. The semicolon in the value has to survive both locally
// and in the copy.
void SyncQueueTest::executeUpdateKeepsValuesAndQueues()
{
    exec("insert into commodity (id, name) values (1, 'x')");
    QVERIFY(Database::executeUpdate("update commodity set name = 'a;b' where id = 1;"));
    QCOMPARE(Database::selectValue("select name from commodity where id = 1", "name"), QString("a;b"));
    QCOMPARE(queued(),
        QStringList { "update mirt_sync_commodity set name = 'a;b' where ( id = 1) and stadium_id = 7;" });
}

// A statement that fails locally must not reach the mirror, or the two would drift apart. The
// error row names the function and holds the statement without its final semicolon.
void SyncQueueTest::executeUpdateFailureQueuesNothing()
{
    QVERIFY(!Database::executeUpdate("update noSuchTable set a = 1;"));
    QVERIFY(queued().isEmpty());
    QCOMPARE(
        Database::selectValue("select function from error", "function"), QString("Database::executeUpdate"));
    QCOMPARE(
        Database::selectValue("select value from error", "value"), QString("update noSuchTable set a = 1"));
}

// The key is matched against member_id and not id, so key 5 picks three rows, which travel in one
// insert. The venue is appended as a last column, hence the '7' that closes each tuple.
void SyncQueueTest::rowCopies_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("expected");
    const QString head
        = "insert into mirt_sync_probe(`id`,`member_id`,`name`,`amount`,`big`,stadium_id) value";
    QTest::newRow("no row") << 99 << QStringList();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: read as one it would become
    // 9007199254740992. Integers therefore have to be copied as integers. The NULL name comes out
    // as ''.
    QTest::newRow("three rows, exact numbers, quotes and NULL")
        << 5
        << QStringList { head
               + "('1','5','O''Brien','12345.67','9007199254740993','7'),"
                 "('2','5','','0.1','0','7'),"
                 "('3','5','可乐;where','131072.01','-3','7');" };
    // Number columns left empty by an older writer: a strict cloud refuses '' for a number.
    QTest::newRow("empty numbers are NULL") << 7 << QStringList { head + "('6','7','',NULL,NULL,'7');" };
    // A card's 22.00 less 18.40, held as the nearest binary value, goes as the file shows it.
    QTest::newRow("a real as the file shows it") << 8 << QStringList { head + "('8','8','卡','3.6','1','7');" };
}

void SyncQueueTest::rowCopies()
{
    QFETCH(int, key);
    QFETCH(QStringList, expected);
    exec("create table probe (id integer primary key, member_id integer, name text, amount real, big "
         "integer)");
    exec("insert into probe values (1, 5, 'O''Brien', 12345.67, 9007199254740993)");
    exec("insert into probe values (2, 5, NULL, 0.1, 0)");
    exec("insert into probe values (3, 5, '可乐;where', 131072.01, -3)");
    exec("insert into probe values (4, 6, 'other', 1, 1)");
    // SQLite keeps text that is no number as text even in an integer column, so big really holds
    // '' here while amount holds NULL. Both have to come out as NULL.
    exec("insert into probe values (6, 7, '', NULL, '')");
    // In binary the difference is 3.6000000000000014. Rounded to 15 significant digits it is 3.6;
    // printed with 17 digits the copy would carry the tail along.
    exec("insert into probe values (8, 8, '卡', 22.00 - 18.40, 1)");
    // The result is false for keys with rows as well as for key 99 without any, so it does not
    // tell a caller whether something was queued.
    QVERIFY(!Database::syncInsert(key, "probe", "member_id"));
    QCOMPARE(queued(), expected);
    exec("delete from sql");
    // Leaves the same text as syncInsert for this table. The queue is emptied in between so that
    // the second call is judged by itself.
    Database::syncInsertWithoutData(key, "probe", "member_id");
    QCOMPARE(queued(), expected);
}

// 25 rows become three inserts of 10, 10 and 5 tuples. The columns pay_param and result are
// missing from the column list altogether, so their contents never enter the queue.
void SyncQueueTest::wholeTableCopyInBatchesOfTen()
{
    exec("create table probe (id integer primary key, name text, pay_param text, result text)");
    for (int i = 1; i <= 25; ++i)
        exec(QString("insert into probe values (%1, 'n%1', 'secret', 'r')").arg(i));
    Database::createAll("probe");
    const QStringList rows = queued();
    QCOMPARE(rows.size(), 3);
    QVector<int> counts;
    for (const QString &r : rows) {
        QVERIFY(r.startsWith("insert into mirt_sync_probe(`id`,`name`,stadium_id) value('"));
        QVERIFY(!r.contains("secret"));
        // Counts the separators between tuples; ten tuples have nine of them, hence the + 1.
        counts << r.count("),(") + 1;
    }
    QCOMPARE(counts, (QVector<int> { 10, 10, 5 }));
    QVERIFY(rows[2].endsWith("('25','n25','7');"));

    exec("delete from sql");
    exec("delete from probe");
    // An empty table must queue nothing, since an insert without a tuple is not valid SQL.
    Database::createAll("probe");
    QVERIFY(queued().isEmpty());

    // A column `data` is left out of requestForOrder only.
    exec("delete from sql");
    exec("insert into requestForOrder (id, data) values (3, 'payload')");
    Database::syncInsertWithoutData(3, "requestForOrder", "id");
    QVERIFY(!queued().value(0).contains("payload"));
    QVERIFY(!queued().value(0).contains("`data`"));
}

// updateAll sends every column as a quoted literal, the id and the numbers included, and turns a
// NULL name into ''. It picks the row by id and adds the venue condition.
void SyncQueueTest::wholeRowUpdate()
{
    exec("create table probe (id integer primary key, name text, amount real)");
    exec("insert into probe values (4, 'it''s', 12345.67)");
    exec("insert into probe values (5, NULL, 0)");
    Database::updateAll("probe", "4");
    Database::updateAll("probe", "5");
    // There is no row 6, so this call adds nothing and the queue ends with two statements.
    Database::updateAll("probe", "6");
    QCOMPARE(queued(),
        (QStringList {
            "update mirt_sync_probe set `id`='4',`name`='it''s',`amount`='12345.67' where id = 4 and "
            "stadium_id = 7;",
            "update mirt_sync_probe set `id`='5',`name`='',`amount`='0' where id = 5 and stadium_id = 7;",
        }));
}

// Besides the text, the row in sqlCloud holds the venue passed as second argument and a timestamp.
// The pinned 14:15:22 and 83 ms give 20240305141522083: the milliseconds are padded to three
// digits, so all stamps have equal length.
void SyncQueueTest::cloudTwinUpdateGoesToSqlCloud()
{
    SystemClock::pin(QDateTime(QDate(2024, 3, 5), QTime(14, 15, 22, 83)));
    QVERIFY(Database::syncCloudUpdate("update userMemberLevelCloud set name = 'x' where id = 1", "12"));
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("select value, stadium_id, timestamp from sqlCloud") && q.next());
    QCOMPARE(q.value(0).toString(), QString("update mirt_sync_userMemberLevel set name = 'x' where id = 1"));
    QCOMPARE(q.value(1).toString(), QString("12"));
    QCOMPARE(q.value(2).toString(), QString("20240305141522083"));
}

// One message is built for each venue in the chain list, in list order and with the own venue 7
// included. stadium_id runs through 7, 8 and 9 while origin_stadium stays 7.
void SyncQueueTest::memberDeletionNoticesPerChainVenue()
{
    g_listChainVenue = QStringList { "7", "8", "9" };
    const QJsonArray messages = Database::syncDelMemberMessages(42);
    QCOMPARE(messages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QJsonObject m = messages[i].toObject();
        QCOMPARE(m.value("stadium_id").toInt(), 7 + i);
        // With the varying field taken out, the rest is compared as a whole object, which also
        // catches an unexpected extra field.
        m.remove("stadium_id");
        QCOMPARE(m,
            (QJsonObject { { "channel", "initialize" }, { "signal", "syncDelMember" }, { "server", 4 },
                { "origin_stadium", 7 }, { "member_id", 42 } }));
    }
    g_listChainVenue.clear();
}

// Follows three statements through the queue. read(2) returns the oldest two with lastId 2,
// acknowledge(2) drops them, and the next read gives the third under its old id 3.
void SyncQueueTest::batchAcknowledgeAndIdReset()
{
    for (const char *statement : { "update a set x = 1", "update b set p = 'C:\\t'", "update c set x = 3" })
        QVERIFY(SyncQueue::append(statement));

    SyncQueue::Batch batch = SyncQueue::read(2);
    // Queued in the cloud's dialect: the backslash in the literal is doubled.
    QCOMPARE(batch.statements, (QStringList { "update a set x = 1", "update b set p = 'C:\\\\t'" }));
    QCOMPARE(batch.lastId, qint64(2));

    // Acknowledging by the last id read, and not by emptying the table, keeps a statement with a
    // higher id, such as one appended after the read.
    QVERIFY(SyncQueue::acknowledge(batch.lastId));
    batch = SyncQueue::read(10);
    QCOMPARE(batch.statements, QStringList { "update c set x = 3" });
    QCOMPARE(batch.lastId, qint64(3));

    QVERIFY(SyncQueue::acknowledge(batch.lastId));
    batch = SyncQueue::read(10);
    QVERIFY(batch.statements.isEmpty());
    // A lastId of 0 marks an empty batch; it cannot be mistaken for a real one because ids start
    // at 1.
    QCOMPARE(batch.lastId, qint64(0));
    SyncQueue::resetIds();
    QVERIFY(SyncQueue::append("update d set x = 4"));
    // Without the reset the new statement would have got id 4.
    QCOMPARE(SyncQueue::read(10).lastId, qint64(1));
}

// The key names one run of ids. When ids start again at 1 the key has to change with them,
// otherwise a new id 1 could not be told from an earlier id 1 under the same key. Between resets,
// key() returns the same value on each call.
void SyncQueueTest::keyAndIdsStartAgainInOneTransaction()
{
    QVERIFY(SyncQueue::append("update a set x = 1"));
    const QString first = SyncQueue::key();
    QVERIFY(!first.isEmpty());
    QCOMPARE(SyncQueue::key(), first);

    // A queue that still holds statements keeps its ids and its key.
    SyncQueue::resetIds();
    QCOMPARE(SyncQueue::key(), first);
    // Empties the queue, which is the condition for resetIds() to take effect in the steps below.
    QVERIFY(SyncQueue::acknowledge(SyncQueue::read(10).lastId));

    // Undone with the work around it, neither the ids nor the key start again.
    {
        TransactionScope tx("SyncQueueTest");
        SyncQueue::resetIds();
        tx.rollback();
    }
    QCOMPARE(SyncQueue::key(), first);
    QVERIFY(SyncQueue::append("update b set x = 2"));
    // Id 2 shows that the counter was put back along with the key; had the reset survived the
    // rollback, this would be 1.
    QCOMPARE(SyncQueue::read(10).lastId, qint64(2));
    QVERIFY(SyncQueue::acknowledge(2));

    // The queue is empty and no transaction surrounds the call, so this time both key and ids
    // start again.
    SyncQueue::resetIds();
    const QString second = SyncQueue::key();
    QVERIFY(!second.isEmpty() && second != first);
    QVERIFY(SyncQueue::append("update c set x = 3"));
    QCOMPARE(SyncQueue::read(10).lastId, qint64(1));
    // Both live in the database file; the configuration is not written.
    QCOMPARE(firstValue("select queue_key from syncQueueKey"), second);
    QSettings ini(m_dir->filePath("ini/pelk.ini"), QSettings::IniFormat);
    QVERIFY(!ini.contains("SYNC/queueKey"));
}

void SyncQueueTest::earlierVersionsKeyTakenOverOnce_data()
{
    QTest::addColumn<bool>("idsCounted");
    QTest::addColumn<bool>("takenOver");

    // Statements counted under the configuration's key go on under it, or the cloud would run
    // again those it ran before the update.
    QTest::newRow("ids counted under the configuration's key") << true << true;
    // A queue whose ids start at 1 needs no old key: a new one cannot meet ids the cloud has seen.
    QTest::newRow("no ids counted yet") << false << false;
}

// The old key must be in the configuration before key() is first called, because that call decides
// between taking it over and making a new one. The two appended statements are what makes ids
// counted.
void SyncQueueTest::earlierVersionsKeyTakenOverOnce()
{
    QFETCH(bool, idsCounted);
    QFETCH(bool, takenOver);
    const QString earlier = QStringLiteral("6f1c1f9e-5b0a-4d77-9f0e-0a4c2b1d3e55");
    m_dir->setConfig("SYNC", "queueKey", earlier);
    if (idsCounted) {
        QVERIFY(SyncQueue::append("update a set x = 1"));
        QVERIFY(SyncQueue::append("update a set x = 2"));
    }
    const QString key = SyncQueue::key();
    QVERIFY(!key.isEmpty());
    QCOMPARE(key == earlier, takenOver);

    // Taken over once: what becomes of the configuration later changes nothing.
    m_dir->setConfig("SYNC", "queueKey", QStringLiteral("written-by-another-copy"));
    QCOMPARE(SyncQueue::key(), key);
    {
        // QSettings writes its changes at the latest when destroyed, so the block makes sure the
        // group is gone from the file before key() is called again.
        QSettings ini(m_dir->filePath("ini/pelk.ini"), QSettings::IniFormat);
        ini.remove("SYNC");
    }
    QCOMPARE(SyncQueue::key(), key);
    // Taking over the key must not renumber: the two statements keep ids 1 and 2.
    if (idsCounted)
        QCOMPARE(SyncQueue::read(10).lastId, qint64(2));
}

// The first statement is stored before the transaction opens and the second inside it. After the
// rollback only the first may be read.
void SyncQueueTest::readDefersWhileATransactionIsOpen()
{
    QVERIFY(SyncQueue::append("update a set x = 1"));
    {
        TransactionScope tx("SyncQueueTest");
        QVERIFY(SyncQueue::append("update a set x = 2"));
        // Not yet stored: an upload would send a statement that may never be.
        const SyncQueue::Batch during = SyncQueue::read(10);
        QVERIFY(during.deferred);
        // Even the statement stored earlier is held back: a deferred batch is empty as a whole. A
        // caller has to look at deferred to tell this from a queue with nothing in it.
        QVERIFY(during.statements.isEmpty());
        tx.rollback();
    }
    const SyncQueue::Batch after = SyncQueue::read(10);
    QVERIFY(!after.deferred);
    QCOMPARE(after.statements, QStringList { "update a set x = 1" });
}

// The class with Q_OBJECT is defined in this .cpp, so the output of moc has to be included after
// it. The guiless main needs no display.
QTEST_GUILESS_MAIN(SyncQueueTest)
#include "SyncQueueTest.moc"
