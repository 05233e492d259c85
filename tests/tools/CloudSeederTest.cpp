/*
 * Checks the seeded cloud database over real connections: the schema listing, the mirror tables,
 * the configured account and the permission catalogue. The server is started once and shared by
 * all the tests, which run in the order their slots are declared. The last of them empties and
 * refills the permission tables, while the earlier ones read the schema listing or work on rows of
 * venue 42. What the tests expect comes largely from SchemaDefinition and SyncQueue, so the
 * database is held against the same definitions the program uses.
 */
#include "db/SchemaDefinition.h"
#include "db/SyncQueue.h"
#include "support/CloudDatabase.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudSeeder.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

// The stand-in cloud database, as the program and the page meet it: a real MariaDB.
class CloudSeederTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void schemaTableHoldsEveryRow();
    void mirrorTablesTakeRowCopies();
    void accountFromConfigurationCanLogIn();
    void permissionCatalogueFillsOnlyMissingIds();
    void cleanupTestCase();

private:
    CloudDatabase m_cloud;
    QSqlDatabase m_db;
};

void CloudSeederTest::initTestCase()
{
    QVERIFY2(m_cloud.start(), qPrintable(m_cloud.errorText()));
    m_db = m_cloud.open("cloud");
    QVERIFY(m_db.isOpen());
}

void CloudSeederTest::cleanupTestCase()
{
    m_db.close();
    // The member still refers to the connection after close(). Letting go of it first keeps
    // removeDatabase from finding the connection in use, and the server stops once no client is
    // left.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase("cloud");
    m_cloud.stop();
}

void CloudSeederTest::schemaTableHoldsEveryRow()
{
    // The cloud's set alone: nothing the program adds for itself is listed.
    const auto rows = SchemaDefinition::cloudContract().cloudRows();
    QSqlQuery q(m_db);
    // Sorting by id lets the result be compared with the expected rows position by position. The
    // backquotes are needed because `key` is a reserved word in MariaDB.
    QVERIFY(q.exec("select `id`, `type`, `parent_id`, `key`, `value` from mirt_sync_alone_cloud_tables order by id"));
    int n = 0;
    while (q.next()) {
        // Stops at a surplus row before at() would read past the end of the list; the count after
        // the loop catches missing rows.
        QVERIFY(n < rows.size());
        const auto &row = rows.at(n++);
        QCOMPARE(q.value(0).toInt(), row.id);
        QCOMPARE(q.value(1).toInt(), row.type);
        QCOMPARE(q.value(2).toInt(), row.parentId);
        QCOMPARE(q.value(3).toString(), row.key);
        QCOMPARE(q.value(4).toString(), row.value); // Chinese seed text survives the round trip
    }
    QCOMPARE(n, rows.size());
    // The start-up query compares parent_id with a quoted value.
    QVERIFY(q.exec("select count(*) from mirt_sync_alone_cloud_tables where type = 2 and parent_id = "
                   "(select id from mirt_sync_alone_cloud_tables where type = 0 and `key` = 'memberCardType')"));
    QVERIFY(q.next());
    QVERIFY(q.value(0).toInt() >= 1);
}

void CloudSeederTest::mirrorTablesTakeRowCopies()
{
    QSqlQuery q(m_db);
    // A row copy names every local column in backquotes (MySQL words such as `explain` and `end`
    // included) and appends the venue id.
    QVERIFY2(q.exec("insert into mirt_sync_commoditySpecification (`id`,`name`,`status`,`explain`,"
                    "`stadium_id`) values ('3','大杯','2','说明',42)"),
             qPrintable(q.lastError().text()));
    QVERIFY(q.exec("update mirt_sync_commoditySpecification set `explain` = '加冰' where (id = 3) and "
                   "stadium_id = 42"));
    QVERIFY(q.exec("select `explain`, name from mirt_sync_commoditySpecification where stadium_id = 42 and "
                   "id = 3"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("加冰"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("大杯"));
    QVERIFY2(q.exec("insert into mirt_sync_billingRecord (`id`,`end`,`stadium_id`) values "
                    "('4','2024-05-01 10:00:00',42)"),
             qPrintable(q.lastError().text()));

    // Only the tables the cloud mirrors have a mirror table: a statement queued for one the
    // program keeps local is refused, as the cloud refuses it.
    for (const QString &table : SchemaDefinition::fromResources().tableNames()) {
        // Deleting no rows still succeeds, so the outcome tells just whether the mirror table
        // exists. The comparison works both ways: a mirrored table must accept the statement and a
        // local one must refuse it. For mirrored tables this also clears what was inserted for
        // venue 42.
        const bool ran = q.exec(QStringLiteral("delete from mirt_sync_%1 where stadium_id = 42").arg(table));
        QVERIFY2(ran == SyncQueue::isMirrored(table), qPrintable(table + ": " + q.lastError().text()));
    }
    // The loop alone would also pass if every table were mirrored on both sides; one table named
    // as local rules that out.
    QVERIFY(!SyncQueue::isMirrored("festivalList"));
}

void CloudSeederTest::accountFromConfigurationCanLogIn()
{
    // A second connection under its own name, opened by hand with the account constants, so that
    // login itself is tested apart from the shared connection.
    QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "as-venue");
    db.setHostName("127.0.0.1");
    db.setPort(m_cloud.port());
    db.setDatabaseName(CloudDatabase::kDatabase);
    db.setUserName(CloudDatabase::kUser);
    db.setPassword(CloudDatabase::kPassword);
    QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    QVERIFY(q.exec("select count(*) from mirt_sync_alone_cloud_tables where type = 0"));
    QVERIFY(q.next());
    // The listing holds one row of type 0 for each table of the cloud's contract.
    QCOMPARE(q.value(0).toInt(), SchemaDefinition::cloudContract().tables().size());
    // Both the query and the handle keep the connection in use, so each is replaced by an empty
    // one before removeDatabase.
    q = QSqlQuery();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("as-venue");
}

void CloudSeederTest::permissionCatalogueFillsOnlyMissingIds()
{
    QSqlQuery q(m_db);
    QVERIFY(q.exec("delete from mirt_sync_alone_cloud_permission"));
    QVERIFY(q.exec("delete from mirt_sync_alone_cloud_permissionType"));
    // Planted before seeding under an id that the catalogue also uses, with a name of its own, to
    // show that an existing row is kept.
    QVERIFY(q.exec("insert into mirt_sync_alone_cloud_permission (id, channel, url, name, type) "
                   "values (6, 'page', 'vip', '会员管理', 1)"));
    CloudSeeder seeder;
    QVERIFY2(seeder.seedPermissionCatalogue(m_db), qPrintable(seeder.errorText()));
    // With all ids present by now, a second run must succeed and add nothing; the counts below
    // would show duplicates.
    QVERIFY2(seeder.seedPermissionCatalogue(m_db), qPrintable(seeder.errorText())); // again: nothing doubles

    QVERIFY(q.exec("select name from mirt_sync_alone_cloud_permission where id = 6"));
    QVERIFY(q.next());
    // Still the planted name, so the seeder did not overwrite row 6.
    QCOMPARE(q.value(0).toString(), QStringLiteral("会员管理"));
    QVERIFY(q.exec("select name, url from mirt_sync_alone_cloud_permission where id = 58"));
    QVERIFY(q.next());
    // Id 58 was absent after the deletes, so this row can only have come from the seeder.
    QCOMPARE(q.value(0).toString(), QStringLiteral("设置"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("setUp"));
    QVERIFY(q.exec("select count(*) from mirt_sync_alone_cloud_permission where channel = 'page' and type = 1"));
    QVERIFY(q.next());
    // The planted row is a page of type 1 too and is one of the 19, so a second copy of it under
    // another id would make 20.
    QCOMPARE(q.value(0).toInt(), 19);
    QVERIFY(q.exec("select count(*) from mirt_sync_alone_cloud_permission where url in ('erasePrice', 'unlimitedDiscounts')"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 2);
    QVERIFY(q.exec("select count(*) from mirt_sync_alone_cloud_permissionType"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 2);
}

// Constructed during static initialisation, so the class is on the list before main walks through
// it.
static RegisterTestClass<CloudSeederTest> registered;

#include "CloudSeederTest.moc"
