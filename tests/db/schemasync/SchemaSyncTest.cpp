/*
 * Runs the program's start-up against a real cloud database server and checks what it makes of the
 * local SQLite file. Before each test the cloud's schema table is seeded again; a test then calls
 * start(), changes the cloud or the file, and calls start() again on the same TestAppDir to act as
 * a later start. Covered are new tables and columns, index rebuilds, refused statements, copied
 * permissions and starts without the cloud. The last tests load the venue row into the global
 * state without the cloud. SQLite hooks count commits and dropped indexes for the one test that
 * checks the transaction.
 */
#include "db/SchemaSync.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SchemaDefinition.h"
#include "db/VenueSettings.h"
#include "services/ProcessLog.h"
#include "support/CloudDatabase.h"
#include "support/TestAppDir.h"
#include "support/UpgradeFile.h"
#include "tools/devcloud/CloudSeeder.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>

namespace {

// Every SQLite connection opened while these are registered counts its commits and the indexes
// it drops.
std::atomic<int> g_commits{0};
// The debug output while a test listens (every message the program would show on the terminal).
QStringList g_debugOutput;
// Stands in for Qt's message handler while a test listens: texts are collected and not passed on
// to the terminal.
void keepDebugOutput(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_debugOutput << text;
}
std::atomic<int> g_indexDrops{0};

// Commit hook. It must return 0, since SQLite turns the commit into a rollback on any other value.
int countCommit(void *)
{
    ++g_commits;
    return 0;
}

// SQLite asks the authorizer while it compiles a statement, so a drop is counted when it is
// prepared. SQLITE_OK lets the action pass; the watched run then behaves like an unwatched one.
int countIndexDrop(void *, int action, const char *, const char *, const char *, const char *)
{
    if (action == SQLITE_DROP_INDEX)
        ++g_indexDrops;
    return SQLITE_OK;
}

// Has the shape of an extension entry point, because sqlite3_auto_extension() calls it for each
// connection that is opened. It must return SQLITE_OK, as an error here would make the opening
// itself fail.
int watchConnection(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    sqlite3_commit_hook(db, countCommit, nullptr);
    sqlite3_set_authorizer(db, countIndexDrop, nullptr);
    return SQLITE_OK;
}

} // namespace

// Start-up against a real cloud database: the local schema follows the cloud's schema table, the
// permission tables follow their cloud copies, and the venue row fills the program-wide state.
class SchemaSyncTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void firstStartCreatesTheWholeSchema();
    void schemaStatementsGoToTheLogFileOnly();
    void laterStartAddsWhatTheCloudAdded();
    void indexesAreRebuiltEveryTenthStart_data();
    void indexesAreRebuiltEveryTenthStart();
    void aLaterStartIsOneTransactionAndReplacesOnlyChangedIndexes();
    void indexesTheCloudLacksAreCreatedFromTheProgramsOwn();
    void unreachableCloudLeavesTheSchemaAlone();
    void programsOwnTablesAreMadeAtEveryStart_data();
    void programsOwnTablesAreMadeAtEveryStart();
    void shortUserCloudIsRecreated();
    void statementsOfOtherShapesAreSkipped();
    void acceptsStatement_data();
    void acceptsStatement();
    void permissionsAboveTheLocalMaximumAreCopied();
    void venueRowFillsTheState_data();
    void venueRowFillsTheState();
    void noVenueRowLeavesTheDefaults();

private:
    void start(TestAppDir &dir, quint16 port);
    bool cloudExec(const QString &sql);
    int cloudTableRowId(const QString &table);
    static QString localIndexSql(const QString &name);
    static QStringList localColumns(const QString &table);

    // One server for the whole class. m_admin is the test's own connection to it, apart from
    // g_dbCloud, which start-up opens and cleanup() removes.
    CloudDatabase m_cloud;
    QSqlDatabase m_admin;
};

void SchemaSyncTest::initTestCase()
{
    QVERIFY2(m_cloud.start(), qPrintable(m_cloud.errorText()));
    m_admin = m_cloud.open("cloud-admin");
    QVERIFY(m_admin.isOpen());
}

void SchemaSyncTest::init()
{
    // Every test starts from the cloud as the definitions describe it.
    CloudSeeder seeder;
    QVERIFY2(seeder.seed(m_admin), qPrintable(seeder.errorText()));
    // The seeded permissions are replaced by a known set, three permissions of two types, so the
    // copies can be counted. The doubled apostrophe stores a single one and tests the quoting of
    // the copy.
    QVERIFY(cloudExec("delete from mirt_sync_alone_cloud_permission"));
    QVERIFY(cloudExec("delete from mirt_sync_alone_cloud_permissionType"));
    QVERIFY(cloudExec("insert into mirt_sync_alone_cloud_permissionType (id, name) values (1, '页面'), (2, '操作')"));
    QVERIFY(cloudExec("insert into mirt_sync_alone_cloud_permission (id, channel, url, name, type) values "
                      "(1, 'module', 'sidebar', '侧边栏', 1), (2, 'page', 'home', '首页', 1), "
                      "(3, 'page', 'erasePrice', '抹零''s', 2)"));
}

// Drops the connections that a start leaves in the globals. It runs after each test and also
// inside start(), so that two starts in one process do not share a connection.
void SchemaSyncTest::cleanup()
{
    g_dbCloud.close();
    // Qt requires that no QSqlDatabase object still refers to a connection when removeDatabase()
    // is called, so the global is emptied first.
    g_dbCloud = QSqlDatabase();
    QSqlDatabase::removeDatabase("mysql");
    g_dbLocal.close();
}

// The same order as in cleanup(): close, let go of the object, remove the name. The server stops
// last, when the connection no longer needs it.
void SchemaSyncTest::cleanupTestCase()
{
    m_admin.close();
    m_admin = QSqlDatabase();
    QSqlDatabase::removeDatabase("cloud-admin");
    m_cloud.stop();
}

// Acts as one program start: writes the cloud's address and login into the configuration, drops
// the connections of the start before and calls Database::Initialize(). A second call with the
// same dir is a later start on the same files. Passing a port on which no server listens gives a
// start without the cloud.
void SchemaSyncTest::start(TestAppDir &dir, quint16 port)
{
    dir.setConfig("VERSION", "serverUsed", "1");
    dir.setConfig("ENV_TEST", "host", "127.0.0.1");
    dir.setConfig("ENV_TEST", "port", port);
    dir.setConfig("ENV_TEST", "database", CloudDatabase::kDatabase);
    dir.setConfig("ENV_TEST", "name", CloudDatabase::kUser);
    dir.setConfig("ENV_TEST", "pwd", CloudDatabase::kPassword);
    dir.setConfig("ENV_TEST", "cloudHost", "127.0.0.1");
    cleanup();
    Database::Initialize();
}

bool SchemaSyncTest::cloudExec(const QString &sql)
{
    QSqlQuery q(m_admin);
    if (q.exec(sql))
        return true;
    // A QVERIFY around the call shows only the expression, so the statement and the server's
    // message are printed here.
    qWarning() << sql << q.lastError().text();
    return false;
}

// Returns the id of the table's own row (type 0), which the rows for its columns and its first
// data name as parent_id. The result is 0 when there is no such row or the query fails; tests that
// need the id check for that.
int SchemaSyncTest::cloudTableRowId(const QString &table)
{
    QSqlQuery q(m_admin);
    q.prepare("select id from mirt_sync_alone_cloud_tables where type = 0 and `key` = ?");
    q.addBindValue(table);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// SQLite keeps the text of each CREATE INDEX, so comparing it tells which definition of an index
// the file holds. An index that does not exist gives an empty string.
QString SchemaSyncTest::localIndexSql(const QString &name)
{
    QSqlQuery q(g_dbLocal);
    q.prepare("select sql from sqlite_master where type = 'index' and name = ?");
    q.addBindValue(name);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

QStringList SchemaSyncTest::localColumns(const QString &table)
{
    QStringList names;
    QSqlQuery q(g_dbLocal);
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (q.next())
        names << q.value(1).toString();
    return names;
}

void SchemaSyncTest::firstStartCreatesTheWholeSchema()
{
    TestAppDir dir;
    start(dir, m_cloud.port());
    QVERIFY(g_bCloudDbOpen);

    // Compare with the definitions built directly on an empty database.
    const SchemaDefinition schema = SchemaDefinition::fromResources();
    {
        // The inner block ends the life of ref and its queries before removeDatabase() is called
        // for the name below.
        QSqlDatabase ref = QSqlDatabase::addDatabase("QSQLITE", "reference");
        ref.setDatabaseName(":memory:");
        QVERIFY(ref.open());
        QVERIFY(schema.createAll(ref, false));
        QSqlQuery r(ref);
        // Names beginning with sqlite_ belong to SQLite itself, such as its automatic indexes, and
        // are not part of the definitions.
        QVERIFY(r.exec("select type, name, sql from sqlite_master where name not like 'sqlite_%' order by name"));
        int items = 0;
        while (r.next()) {
            ++items;
            QSqlQuery l(g_dbLocal);
            // Each object of the reference must exist locally under the same type and name, and
            // its stored text must match to the letter.
            l.prepare("select sql from sqlite_master where type = ? and name = ?");
            l.addBindValue(r.value(0));
            l.addBindValue(r.value(1));
            QVERIFY2(l.exec() && l.next(), qPrintable(r.value(1).toString() + " missing"));
            QCOMPARE(l.value(0).toString(), r.value(2).toString());
        }
        // With an empty reference the loop would compare nothing and still pass; the minimum count
        // rules that out.
        QVERIFY(items > 200);
    }
    QSqlDatabase::removeDatabase("reference");

    // Statements after creation wait for the first-run login; the index counter is not started.
    QCOMPARE(Database::selectCount("select count(*) as count from setting"), 0);
    // Asks whether the key exists at all, since a missing counter and a counter of 0 would read as
    // the same number.
    QVERIFY(!QSettings(dir.filePath("ini/pelk.ini"), QSettings::IniFormat).contains("SURPLUS/DropIndex"));
    // The permission tables come in whole, texts as they are.
    QCOMPARE(Database::selectCount("select count(*) as count from permission"), 3);
    QCOMPARE(Database::selectValue("select name from permission where id = 3", "name"), QString("抹零's"));
    QCOMPARE(Database::selectCount("select count(*) as count from permissionType"), 2);
}

// The schema's statements of a start are in the process log file, not on the terminal.
void SchemaSyncTest::schemaStatementsGoToTheLogFileOnly()
{
    QTemporaryDir logDir;
    const QString logPath = logDir.filePath(QStringLiteral("tavlog.txt"));
    QVERIFY(ProcessLog::init(logPath));
    g_debugOutput.clear();
    // The previous handler is kept and put back after the start, so later tests print as usual.
    const QtMessageHandler previous = qInstallMessageHandler(keepDebugOutput);
    {
        TestAppDir dir;
        start(dir, m_cloud.port());
    }
    qInstallMessageHandler(previous);
    // The log is shut down before it is opened for reading, so the checks work on the finished
    // file.
    ProcessLog::shutdown();

    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    // Proves that the statements were logged at all; without it, the check for a quiet terminal
    // could pass because nothing was written anywhere.
    QVERIFY2(logged.count(QStringLiteral("CREATE TABLE ")) > 100, qPrintable(logged.left(3000)));
    QVERIFY(logged.contains(QStringLiteral("CREATE INDEX ")));
    const QString shown = g_debugOutput.join(QLatin1Char('\n'));
    QVERIFY2(!shown.contains(QStringLiteral("CREATE TABLE")) && !shown.contains(QStringLiteral("CREATE INDEX")),
             qPrintable(shown.left(2000)));
}

// The first start builds the file from the seeded cloud, rows are then added to the cloud's schema
// table, and the second start has to bring in just the difference.
void SchemaSyncTest::laterStartAddsWhatTheCloudAdded()
{
    TestAppDir dir;
    start(dir, m_cloud.port());
    QVERIFY(!localColumns("activity").contains("remark_extra"));

    const int parent = cloudTableRowId("activity");
    QVERIFY(parent > 0);
    // 90001 adds a new column to an existing table. 90002 names a column the table already has and
    // must be passed over, since SQLite refuses a duplicate. 90003 to 90005 bring a new table, a
    // further column for it and its first row; the last two point to 90003 as their parent.
    QVERIFY(cloudExec(QStringLiteral("insert into mirt_sync_alone_cloud_tables (id, type, parent_id, `key`, `value`) values "
                                     "(90001, 1, %1, 'remark_extra', 'ALTER TABLE activity ADD remark_extra text'), "
                                     "(90002, 1, %1, 'name', 'ALTER TABLE activity ADD name text'), "
                                     "(90003, 0, 0, 'brandNew', 'CREATE TABLE brandNew (id integer PRIMARY KEY, label text)'), "
                                     "(90004, 1, 90003, 'extra', 'ALTER TABLE brandNew ADD extra integer DEFAULT 0'), "
                                     "(90005, 2, 90003, 'brandNew', 'INSERT INTO brandNew (id, label) VALUES (1, ''种子'')')")
                      .arg(parent)));
    start(dir, m_cloud.port());

    QVERIFY(localColumns("activity").contains("remark_extra"));
    QCOMPARE(localColumns("activity").count("name"), 1);
    // A table new to an existing file gets its columns and its statements after creation.
    QCOMPARE(localColumns("brandNew"), (QStringList{"id", "label", "extra"}));
    QCOMPARE(Database::selectValue("select label from brandNew where id = 1", "label"), QString("种子"));
    // The first start wrote no counter, so the second one leaves it at 1.
    QCOMPARE(QSettings(dir.filePath("ini/pelk.ini"), QSettings::IniFormat).value("SURPLUS/DropIndex").toInt(), 1);
    // The file marks the one column added to a table it had, for the repairs that fill such a
    // column; a new file's columns and a new table's are whole from the start.
    QCOMPARE(Database::selectValue(
                 "select group_concat(tableName || '.' || columnName) as added from addedColumn", "added"),
        QString("activity.remark_extra"));
}

// The counter before the start decides: 0 and 10 lead to a rebuild, 1 and 9 do not. The start
// numbers are one higher than the counter.
void SchemaSyncTest::indexesAreRebuiltEveryTenthStart_data()
{
    QTest::addColumn<int>("counter"); // SURPLUS/DropIndex before the start
    QTest::addColumn<bool>("rebuilt");
    QTest::newRow("start 1") << 0 << true;
    QTest::newRow("start 2") << 1 << false;
    QTest::newRow("start 10") << 9 << false;
    QTest::newRow("start 11") << 10 << true;
}

void SchemaSyncTest::indexesAreRebuiltEveryTenthStart()
{
    QFETCH(int, counter);
    QFETCH(bool, rebuilt);

    TestAppDir dir;
    start(dir, m_cloud.port());
    const QString before = localIndexSql("idx_statement_date");
    QCOMPARE(before, QString("CREATE INDEX idx_statement_date ON statement(date)"));

    // The cloud changes the index; only a rebuild replaces the local one.
    QVERIFY(cloudExec("update mirt_sync_alone_cloud_tables set `value` = "
                      "'CREATE INDEX idx_statement_date ON statement(date, id)' "
                      "where type = 3 and `key` = 'idx_statement_date'"));
    // Set between the two starts, so the second one believes that this many counted starts have
    // gone before.
    dir.setConfig("SURPLUS", "DropIndex", counter);
    dir.setConfig("SURPLUS", "deleteFromPermission", 1);
    start(dir, m_cloud.port());

    // Without a rebuild the old text must remain, although the cloud already has the new one.
    QCOMPARE(localIndexSql("idx_statement_date"),
             rebuilt ? QString("CREATE INDEX idx_statement_date ON statement(date, id)") : before);
    // The counter goes up by one whether or not the indexes were rebuilt: 9 becomes 10 and 10
    // becomes 11.
    QCOMPARE(QSettings(dir.filePath("ini/pelk.ini"), QSettings::IniFormat).value("SURPLUS/DropIndex").toInt(),
             counter + 1);
    // Every other index is still there either way.
    QCOMPARE(localIndexSql("idx_billingRecord_pay_time"),
             QString("CREATE INDEX idx_billingRecord_pay_time ON billingRecord(pay_time)"));
}

void SchemaSyncTest::aLaterStartIsOneTransactionAndReplacesOnlyChangedIndexes()
{
    TestAppDir dir;
    start(dir, m_cloud.port());
    QVERIFY(cloudExec("update mirt_sync_alone_cloud_tables set `value` = "
                      "'CREATE INDEX idx_statement_date ON statement(date, id)' "
                      "where type = 3 and `key` = 'idx_statement_date'"));
    const int parent = cloudTableRowId("activity");
    QVERIFY(cloudExec(QStringLiteral("insert into mirt_sync_alone_cloud_tables (id, type, parent_id, `key`, `value`) values "
                                     "(90011, 1, %1, 'remark_one', 'ALTER TABLE activity ADD remark_one text'), "
                                     "(90012, 1, %1, 'remark_two', 'ALTER TABLE activity ADD remark_two text')")
                          .arg(parent)));
    dir.setConfig("SURPLUS", "DropIndex", 10); // a rebuild start
    dir.setConfig("SURPLUS", "deleteFromPermission", 1);

    // Calls SchemaSync::run() directly, so that commits from the rest of Database::Initialize()
    // are not counted. g_dbCloud still has its settings from the start above and only needs to be
    // opened.
    QVERIFY(g_dbCloud.open());
    Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
    g_commits = 0;
    g_indexDrops = 0;
    // Works only on connections opened from here on. g_dbLocal, open since the first start, is not
    // watched, and the counts come from the connection made during run(). The cast is needed
    // because SQLite declares the parameter as a plain function without arguments.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(watchConnection));
    SchemaSync::run(ini, g_strAppDirPath + g_strDbFileName);
    // Unregistered before the first check, because a failing QCOMPARE returns at once and would
    // leave the hooks on the connections of later tests.
    sqlite3_reset_auto_extension();
    g_dbCloud.close();

    // Two added columns and one replaced index share a single commit, so a start that is cut off
    // in the middle leaves the old schema whole.
    QCOMPARE(g_commits.load(), 1);
    QCOMPARE(g_indexDrops.load(), 1); // only the index the cloud changed
    QCOMPARE(localIndexSql("idx_statement_date"), QString("CREATE INDEX idx_statement_date ON statement(date, id)"));
    QVERIFY(localColumns("activity").contains("remark_one") && localColumns("activity").contains("remark_two"));
    QCOMPARE(localIndexSql("idx_billingRecord_pay_time"),
             QString("CREATE INDEX idx_billingRecord_pay_time ON billingRecord(pay_time)"));
}

// Statements name the date indexes they read a period by; a cloud schema table without one must
// not leave a file without it, on its first start or any later one.
void SchemaSyncTest::indexesTheCloudLacksAreCreatedFromTheProgramsOwn()
{
    // With these two rows gone from the cloud, the index texts expected below can only come from
    // the program's own definitions.
    QVERIFY(cloudExec("delete from mirt_sync_alone_cloud_tables where type = 3 and `key` in "
                      "('idx_temporaryLight_end', 'idx_billingRecord_end')"));
    TestAppDir dir;
    start(dir, m_cloud.port());
    QCOMPARE(localIndexSql("idx_temporaryLight_end"),
        QString("CREATE INDEX idx_temporaryLight_end ON temporaryLight(\"end\")"));
    QCOMPARE(localIndexSql("idx_billingRecord_end"),
        QString("CREATE INDEX idx_billingRecord_end ON billingRecord(\"end\")"));

    // A file made before they existed gets them at its next start.
    QVERIFY(Database::onlyExecute("DROP INDEX idx_temporaryLight_end"));
    QVERIFY(Database::onlyExecute("DROP INDEX idx_billingRecord_end"));
    dir.setConfig("SURPLUS", "deleteFromPermission", 1);
    start(dir, m_cloud.port());
    QCOMPARE(localIndexSql("idx_temporaryLight_end"),
        QString("CREATE INDEX idx_temporaryLight_end ON temporaryLight(\"end\")"));
    QCOMPARE(localIndexSql("idx_billingRecord_end"),
        QString("CREATE INDEX idx_billingRecord_end ON billingRecord(\"end\")"));
}

void SchemaSyncTest::unreachableCloudLeavesTheSchemaAlone()
{
    TestAppDir dir;
    start(dir, m_cloud.port());
    const int tables = Database::selectCount("select count(*) as count from sqlite_master where type = 'table'");
    // A change waiting in the cloud; it must not show up locally after a start that cannot reach
    // the server.
    QVERIFY(cloudExec(QStringLiteral("insert into mirt_sync_alone_cloud_tables (id, type, parent_id, `key`, `value`) values "
                                     "(90001, 1, %1, 'remark_extra', 'ALTER TABLE activity ADD remark_extra text')")
                          .arg(cloudTableRowId("activity"))));

    start(dir, MariaDbServer::freePort());
    QVERIFY(!g_bCloudDbOpen);
    // Losing the cloud must not keep the program from its local database.
    QVERIFY(g_dbLocal.isOpen());
    QVERIFY(!localColumns("activity").contains("remark_extra"));
    QCOMPARE(Database::selectCount("select count(*) as count from sqlite_master where type = 'table'"), tables);
    // The first start writes no counter, and a start without the cloud must not count as a later
    // start either.
    QVERIFY(!QSettings(dir.filePath("ini/pelk.ini"), QSettings::IniFormat).contains("SURPLUS/DropIndex"));
}

// A file whose schema came from the cloud's schema table alone gets the program's own tables,
// columns and indexes at its next start, with the cloud or without it; its rows stay.
void SchemaSyncTest::programsOwnTablesAreMadeAtEveryStart_data()
{
    QTest::addColumn<bool>("offline");
    QTest::newRow("with the cloud") << false;
    QTest::newRow("without the cloud") << true;
}

void SchemaSyncTest::programsOwnTablesAreMadeAtEveryStart()
{
    QFETCH(bool, offline);
    TestAppDir dir;
    start(dir, m_cloud.port());
    // A row written before the upgrade; the last check on this file looks for the same id, member
    // and value.
    QVERIFY(
        Database::onlyExecute("insert into memberCardUseRecord (id, member_id, value) values (4, 9, 12.5)"));
    QString error;
    QVERIFY2(UpgradeFile::toCloudContract(g_dbLocal, &error), qPrintable(error));
    // These three checks confirm that a column, a table and an index are really gone. Otherwise
    // the checks after the next start would pass on what the first start had made.
    QVERIFY(!localColumns("memberCardUseRecord").contains("request_key"));
    QCOMPARE(localColumns("incomeRounding"), QStringList());
    QVERIFY(localIndexSql("idx_billingRecord_end").isEmpty());

    dir.setConfig("SURPLUS", "deleteFromPermission", 1);
    start(dir, offline ? MariaDbServer::freePort() : m_cloud.port());
    QCOMPARE(g_bCloudDbOpen, !offline);
    QCOMPARE(
        localColumns("incomeRounding"), (QStringList { "income_id", "order_id", "time", "round_amount" }));
    // A column added by ALTER TABLE goes to the end of the table, so the added one has to be the
    // last.
    QVERIFY(localColumns("memberCardUseRecord").endsWith("request_key"));
    QVERIFY(localColumns("error").contains("undone"));
    QCOMPARE(localIndexSql("idx_mcur_request_key"),
        QString("CREATE INDEX idx_mcur_request_key ON memberCardUseRecord(request_key, gone_stadium)"));
    QCOMPARE(localIndexSql("idx_billingRecord_end"),
        QString("CREATE INDEX idx_billingRecord_end ON billingRecord(\"end\")"));
    QCOMPARE(Database::selectCount("select count(*) as count from memberCardUseRecord where id = 4 and "
                                   "member_id = 9 and value = 12.5"),
        1);
    // A new file without the cloud stays empty: its schema comes with the cloud's at a later start.
    TestAppDir fresh;
    start(fresh, MariaDbServer::freePort());
    // sqlite_master has a row for each table and index, so 0 means that not even the program's own
    // tables were made.
    QCOMPARE(Database::selectCount("select count(*) as count from sqlite_master"), 0);
}

void SchemaSyncTest::shortUserCloudIsRecreated()
{
    TestAppDir dir;
    start(dir, m_cloud.port());
    const QStringList full = localColumns("userCloud");
    // Makes sure that the table of 13 columns built below is shorter than the real one.
    QVERIFY(full.size() >= 14);
    QVERIFY(Database::onlyExecute("DROP TABLE userCloud"));
    QStringList cols;
    for (int i = 0; i < 13; ++i)
        cols << QStringLiteral("c%1 text").arg(i);
    QVERIFY(Database::onlyExecute("CREATE TABLE userCloud (" + cols.join(", ") + ")"));

    start(dir, m_cloud.port());
    // The full list has to match, so the short table was replaced and not extended: its columns c0
    // to c12 are gone.
    QCOMPARE(localColumns("userCloud"), full);
}

void SchemaSyncTest::statementsOfOtherShapesAreSkipped()
{
    TestAppDir dir;
    start(dir, m_cloud.port());
    // This row is the witness: dropping the table, deleting from it or changing its names would
    // each alter what is read at the end.
    QVERIFY(Database::onlyExecute("insert into admin (account, name) values ('boss', '老板')"));
    const int admin = cloudTableRowId("admin");
    // Each row breaks another rule, in order: a DROP where a table should be created, a second
    // statement after a valid one, an UPDATE in place of an added column, a table other than the
    // parent's, a DELETE stored as an index, and a created name that differs from the key.
    QVERIFY(cloudExec(QStringLiteral(
        "insert into mirt_sync_alone_cloud_tables (id, type, parent_id, `key`, `value`) values "
        "(90001, 0, 0, 'evil', 'DROP TABLE admin'), "
        "(90002, 0, 0, 'twice', 'CREATE TABLE twice (id integer); DELETE FROM admin'), "
        "(90003, 1, %1, 'hacked', 'UPDATE admin SET name = ''x'''), "
        "(90004, 1, %1, 'other', 'ALTER TABLE orders ADD other text'), "
        "(90005, 3, 0, 'idx', 'DELETE FROM admin'), "
        "(90006, 0, 0, 'mismatch', 'CREATE TABLE admin2 (id integer)')").arg(admin)));
    start(dir, m_cloud.port());

    QCOMPARE(Database::selectValue("select name from admin where account = 'boss'", "name"), QString("老板"));
    QCOMPARE(Database::selectCount("select count(*) as count from sqlite_master where name in ('twice', 'admin2')"), 0);
    QVERIFY(!localColumns("orders").contains("other"));
}

// The type decides which shape is accepted: 0 creates the named table, 1 adds a column to it, 2
// inserts into it, and 3 creates an index or runs VACUUM and comes with no table name here. A
// single statement is expected in each case.
void SchemaSyncTest::acceptsStatement_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("create") << 0 << "admin" << "CREATE TABLE admin (id integer)" << true;
    // Keywords in lower case, no space before the bracket and one closing semicolon are all
    // allowed.
    QTest::newRow("create lower case") << 0 << "admin" << "create table admin(id integer);" << true;
    QTest::newRow("create another table") << 0 << "admin" << "CREATE TABLE orders (id integer)" << false;
    // The table name must be compared as a whole; a test for the beginning alone would accept
    // adminX for admin.
    QTest::newRow("create with prefix name") << 0 << "admin" << "CREATE TABLE adminX (id integer)" << false;
    QTest::newRow("two statements") << 0 << "admin" << "CREATE TABLE admin (id integer); DROP TABLE orders" << false;
    // A semicolon inside a quoted text does not end the statement, so a plain search for the
    // character would refuse this one wrongly.
    QTest::newRow("semicolon in a default") << 0 << "a" << "CREATE TABLE a (t text DEFAULT ';')" << true;
    QTest::newRow("add column") << 1 << "orders" << "ALTER TABLE orders ADD note text" << true;
    QTest::newRow("add backquoted") << 1 << "commodity" << "ALTER TABLE commodity ADD `ossPath` text;" << true;
    QTest::newRow("add to another table") << 1 << "orders" << "ALTER TABLE admin ADD note text" << false;
    QTest::newRow("rename") << 1 << "orders" << "ALTER TABLE orders RENAME TO x" << false;
    QTest::newRow("drop column") << 1 << "orders" << "ALTER TABLE orders DROP COLUMN note" << false;
    QTest::newRow("seed") << 2 << "setting" << "INSERT INTO setting (uz_front) VALUES (0)" << true;
    QTest::newRow("seed another table") << 2 << "setting" << "INSERT INTO admin (account) VALUES ('x')" << false;
    QTest::newRow("delete") << 2 << "setting" << "DELETE FROM setting" << false;
    QTest::newRow("index") << 3 << "" << "CREATE INDEX idx_a ON orders(pay_time)" << true;
    QTest::newRow("vacuum") << 3 << "" << "VACUUM;" << true;
    QTest::newRow("drop index") << 3 << "" << "DROP INDEX idx_a" << false;
    QTest::newRow("index then delete") << 3 << "" << "CREATE INDEX i ON a(x); DELETE FROM a" << false;
    // The statement would pass as type 0; it is refused because type 7 has no accepted shape.
    QTest::newRow("unknown type") << 7 << "a" << "CREATE TABLE a (id integer)" << false;
}

void SchemaSyncTest::acceptsStatement()
{
    QFETCH(int, type);
    QFETCH(QString, table);
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    QCOMPARE(SchemaSync::acceptsStatement(type, table, value), accepted);
}

void SchemaSyncTest::permissionsAboveTheLocalMaximumAreCopied()
{
    TestAppDir dir;
    dir.setConfig("SURPLUS", "deleteFromPermission", 1);
    start(dir, m_cloud.port());
    // Local rows up to 40 (the venue's own), the cloud up to 45.
    QVERIFY(Database::onlyExecute("delete from permission"));
    QVERIFY(Database::onlyExecute("insert into permission (id, channel, url, name, type) values (40, 'page', 'local', '本地', 1)"));
    QVERIFY(cloudExec("delete from mirt_sync_alone_cloud_permission"));
    QStringList rows;
    // Ids 30 to 45 overlap the local maximum of 40. %1 stands three times in the pattern and is
    // replaced each time, so row 45 gets the url p45 and a name with an apostrophe.
    for (int id = 30; id <= 45; ++id)
        rows << QStringLiteral("(%1, 'page', 'p%1', '权限%1''x', 1)").arg(id);
    QVERIFY(cloudExec("insert into mirt_sync_alone_cloud_permission (id, channel, url, name, type) values " + rows.join(",")));

    start(dir, m_cloud.port());
    // One local row plus the five cloud rows 41 to 45. Ids 30 to 39 stay out although the local
    // table lacks them, because only ids above the local maximum are copied.
    QCOMPARE(Database::selectCount("select count(*) as count from permission"), 6);
    QCOMPARE(Database::selectCount("select count(*) as count from permission where id between 41 and 45"), 5);
    QCOMPARE(Database::selectValue("select name from permission where id = 45", "name"), QString("权限45'x"));
    // Id 40 exists on both sides with different urls; the local row wins.
    QCOMPARE(Database::selectValue("select url from permission where id = 40", "url"), QString("local"));
}

void SchemaSyncTest::venueRowFillsTheState_data()
{
    QTest::addColumn<int>("open");
    QTest::addColumn<int>("close");
    QTest::addColumn<int>("usageRateType");
    QTest::addColumn<QString>("openText");
    QTest::addColumn<QString>("closeText");
    QTest::addColumn<bool>("nextDay");
    QTest::addColumn<int>("daySeconds");

    // The closing text is the last open hour, one before the closing hour, so 2 becomes "01". From
    // 9 to 2 on the next day is 17 hours, or 61200 seconds.
    QTest::newRow("9 to 2") << 9 << 2 << 0 << "09" << "01" << true << 61200;
    // Closing at 0 has hour 23 as its last and stays on the same date; 10 to midnight is 14 hours,
    // or 50400 seconds.
    QTest::newRow("closing 0") << 10 << 0 << 0 << "10" << "23" << false << 50400;
    // Closing at 24 gives the same texts as 0 but counts a full day of 86400 seconds.
    QTest::newRow("closing 24") << 10 << 24 << 0 << "10" << "23" << false << 86400;
    // Closing after the opening hour ends the day on the same date.
    QTest::newRow("8 to 22") << 8 << 22 << 0 << "08" << "21" << false << 86400;
    QTest::newRow("10 to 23") << 10 << 23 << 0 << "10" << "22" << false << 86400;
    // Equal hours mean open around the clock: the last hour is 07 of the next day.
    QTest::newRow("equal hours") << 8 << 8 << 0 << "08" << "07" << true << 86400;
    // The same hours as in the first case, but usage rate type 1 replaces the 61200 seconds by a
    // full day.
    QTest::newRow("whole day by setting") << 9 << 2 << 1 << "09" << "01" << true << 86400;
}

void SchemaSyncTest::venueRowFillsTheState()
{
    QFETCH(int, open);
    QFETCH(int, close);
    QFETCH(int, usageRateType);
    QFETCH(QString, openText);
    QFETCH(QString, closeText);
    QFETCH(bool, nextDay);
    QFETCH(int, daySeconds);

    TestAppDir dir;
    QVERIFY(dir.buildDatabase());
    // The globals keep their values from one data row to the next, so a true left by an earlier
    // case is cleared first.
    g_bCloseNextDay = false;
    QVERIFY(Database::onlyExecute(QStringLiteral(
        "insert into stadium (id, name, tel, openTime, closeTime, usageRateType, token, is_chain, vip_discount) "
        "values (1024, '星光台球', '010-1234', '%1', '%2', %3, 'tok', 1, 0.85)").arg(open).arg(close).arg(usageRateType)));
    QVERIFY(Database::onlyExecute("insert into income (time) values ('2025-02-01 10:00:00')"));

    QVERIFY(VenueSettings::load());
    QCOMPARE(g_strStadiumId, QString("1024"));
    QCOMPARE(g_strStadiumName, QString("星光台球"));
    QCOMPARE(g_strOpenTime, openText);
    QCOMPARE(g_strCloseTime, closeText);
    QCOMPARE(g_bCloseNextDay, nextDay);
    QCOMPARE(g_nUsageRateSeconds, daySeconds);
    QCOMPARE(g_strMeituanToken, QString("tok"));
    // One token column of the venue row fills both token globals.
    QCOMPARE(g_strPlatformToken, QString("tok"));
    QCOMPARE(g_strIsChain, QString("1"));
    QCOMPARE(g_dVipDiscount, 0.85);
    // The test inserts nothing for this time, so it holds the default; the income time below comes
    // from the row inserted above.
    QCOMPARE(g_strUserCloudTime, QString("2019-01-01 00:00:00"));
    QCOMPARE(g_strIncomeTime, QString("2025-02-01 10:00:00"));
}

void SchemaSyncTest::noVenueRowLeavesTheDefaults()
{
    TestAppDir dir;
    QVERIFY(dir.buildDatabase());
    // Emptied before the load, since the id of an earlier test would still be here and hide
    // whether load() left it alone.
    g_strStadiumId.clear();
    QVERIFY(!VenueSettings::load());
    QVERIFY(g_strStadiumId.isEmpty());
    QCOMPARE(g_strSuperAssistantMessage, QString("事假"));
    QCOMPARE(g_strShowAssistantStatus, QString("0,1,2"));
    QCOMPARE(g_strHideAssistantStatus, QString("3,4"));

    QVERIFY(Database::onlyExecute("insert into poolTable (number) values (1), (2)"));
    // Counting the tables does not depend on a venue row: the two rows just inserted are found
    // although load() has answered false.
    VenueSettings::loadCounts();
    QCOMPARE(g_nPoolTableCount, 2);
}

QTEST_GUILESS_MAIN(SchemaSyncTest)
#include "SchemaSyncTest.moc"
