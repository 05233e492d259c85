/*
 * Runs Database::Initialize() against configuration and data files prepared in a TestAppDir, then
 * checks the globals, the ini file and the two connections it leaves behind. One CloudDatabase
 * server is started for the whole class, and the reachable-cloud rows borrow its port. Qt Test
 * calls initTestCase first, then each test function once per row of its _data function with
 * cleanup after every row, and cleanupTestCase last. Results travel through process-wide globals
 * such as g_dbCloud and g_strDbFileName, so a row must reset whatever could carry over from the
 * one before. The cloudAddress rows stand apart and only call CloudAddress::base on a JSON object.
 */
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "services/CloudAddress.h"
#include "db/DataFiles.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "support/CloudDatabase.h"
#include "support/TestAppDir.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlQuery>
#include <QtTest>

// The first steps of start-up: configuration, cloud environment, the two connections.
class DatabaseInitializeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void environmentAndTimers_data();
    void environmentAndTimers();
    void cloudReachable_data();
    void cloudReachable();
    void damagedFilesAreSetAside_data();
    void damagedFilesAreSetAside();
    void cloudAddress_data();
    void cloudAddress();

private:
    static void pointEnvironmentAt(
        TestAppDir &dir, const QString &section, quint16 port, const QString &password);
    CloudDatabase m_cloud;
};

void DatabaseInitializeTest::initTestCase()
{
    // When this check fails Qt Test runs none of the test functions, so the server's own error
    // text is what explains the empty run.
    QVERIFY2(m_cloud.start(), qPrintable(m_cloud.errorText()));
}

void DatabaseInitializeTest::cleanup()
{
    // Runs after each row, so a transaction that a row left open is reported against that row and
    // not a later one.
    QCOMPARE(TransactionScope::depth("sqlite"), 0);
    g_dbCloud.close();
    // The global handle has to let go of the connection before removeDatabase; Qt otherwise warns
    // that "mysql" is still in use, and the name would not be free for the next start.
    g_dbCloud = QSqlDatabase();
    QSqlDatabase::removeDatabase("mysql");
}

void DatabaseInitializeTest::cleanupTestCase()
{
    m_cloud.stop();
}

void DatabaseInitializeTest::pointEnvironmentAt(
    TestAppDir &dir, const QString &section, quint16 port, const QString &password)
{
    dir.setConfig(section, "host", "127.0.0.1");
    dir.setConfig(section, "port", port);
    dir.setConfig(section, "database", CloudDatabase::kDatabase);
    dir.setConfig(section, "name", CloudDatabase::kUser);
    dir.setConfig(section, "pwd", password);
    // Must be written out, because a missing scheme gives https (see cloudAddress_data) and the
    // tests here expect an http address.
    dir.setConfig(section, "cloudScheme", "http");
    dir.setConfig(section, "cloudHost", "127.0.0.1");
}

void DatabaseInitializeTest::environmentAndTimers_data()
{
    // The InFile columns are written before the start, the Run columns are the globals after it,
    // and the After columns are what the ini file holds afterwards.
    QTest::addColumn<QString>("serverUsed"); // "-": no key
    QTest::addColumn<int>("billingInFile"); // 0: no key
    QTest::addColumn<int>("syncInFile");
    QTest::addColumn<QString>("dbFile");
    QTest::addColumn<int>("serverUsedValue");
    QTest::addColumn<int>("billingRun");
    QTest::addColumn<int>("syncRun");
    QTest::addColumn<int>("billingAfter");
    QTest::addColumn<int>("syncAfter");

    // The running values and the stored ones differ when the keys are missing: this start uses 10
    // and 60, while the file receives 30 and 300. Only the "timers set" row has the same pair in
    // both places.
    QTest::newRow("no keys: production") << "-" << 0 << 0 << "/mirtData.db" << 0 << 10 << 60 << 30 << 300;
    QTest::newRow("empty value: production") << "" << 0 << 0 << "/mirtData.db" << 0 << 10 << 60 << 30 << 300;
    QTest::newRow("1: test") << "1" << 0 << 0 << "/test.db" << 1 << 10 << 60 << 30 << 300;
    QTest::newRow("0: development") << "0" << 0 << 0 << "/develop.db" << 0 << 10 << 60 << 30 << 300;
    QTest::newRow("2: development") << "2" << 0 << 0 << "/develop.db" << 2 << 10 << 60 << 30 << 300;
    // Text leaves g_nServerUsed at 0, just as a missing or empty key does, yet those choose
    // /mirtData.db and this chooses /develop.db. The number alone therefore cannot decide the
    // environment.
    QTest::newRow("text: development") << "abc" << 0 << 0 << "/develop.db" << 0 << 10 << 60 << 30 << 300;
    QTest::newRow("timers set") << "-" << 45 << 120 << "/mirtData.db" << 0 << 45 << 120 << 45 << 120;
}

void DatabaseInitializeTest::environmentAndTimers()
{
    QFETCH(QString, serverUsed);
    QFETCH(int, billingInFile);
    QFETCH(int, syncInFile);
    QFETCH(QString, dbFile);
    QFETCH(int, serverUsedValue);
    QFETCH(int, billingRun);
    QFETCH(int, syncRun);
    QFETCH(int, billingAfter);
    QFETCH(int, syncAfter);

    TestAppDir dir;
    const QString ini = dir.filePath("ini/pelk.ini");
    // "-" leaves the key out altogether, while the empty-string row writes the key with an empty
    // value; both must end in production.
    if (serverUsed != "-")
        dir.setConfig("VERSION", "serverUsed", serverUsed);
    if (billingInFile)
        dir.setConfig("TIMER", "billingTimer", billingInFile);
    if (syncInFile)
        dir.setConfig("TIMER", "syncSqlTimer", syncInFile);
    // Every environment points at a loopback port where nothing listens: the cloud is unreachable
    // (refused at once; a silent host would cost the 5-second connect time-out).
    const quint16 closed = MariaDbServer::freePort();
    for (const char *env : { "ENV_PRODUCTION", "ENV_TEST", "ENV_DEV" })
        pointEnvironmentAt(dir, env, closed, "x");
    // Neighbouring rows expect the same name, for example /develop.db three times running, so a
    // leftover value could pass the comparison without the start having set it.
    g_strDbFileName.clear();

    Database::Initialize();

    QVERIFY(!g_bCloudDbOpen);
    QCOMPARE(g_strDbFileName, dbFile);
    QCOMPARE(g_nServerUsed, serverUsedValue);
    QCOMPARE(g_nBillingTimer, billingRun);
    QCOMPARE(g_nSyncSqlTimer, syncRun);
    QCOMPARE(g_strAppDirPath, dir.path());
    QVERIFY(QFile::exists(ini));
    QSettings written(ini, QSettings::IniFormat);
    // Read from the file and not from the globals, since the two may rightly differ: 30 here
    // against 10 in g_nBillingTimer when no key was given.
    QCOMPARE(written.value("TIMER/billingTimer").toInt(), billingAfter);
    QCOMPARE(written.value("TIMER/syncSqlTimer").toInt(), syncAfter);
    // No clientSecret was configured, so this is the built-in value; cloudReachable checks that a
    // configured one replaces it.
    QCOMPARE(g_strDouyinClientSecret, QString("5e73a3c48231eb572deeaffcd626abcd"));
    QVERIFY(!g_strCloudUrl.isEmpty() && g_strCloudUrl.startsWith("http://") && g_strCloudUrl.endsWith("/"));

    // Without the cloud the local file is opened as it is: created empty, no table made.
    QVERIFY(g_dbLocal.isOpen());
    QVERIFY(QFile::exists(dir.path() + dbFile));
    QCOMPARE(Database::selectCount("select count(*) as count from sqlite_master"), 0);
}

void DatabaseInitializeTest::cloudReachable_data()
{
    QTest::addColumn<QString>("serverUsed");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("dbFile");
    QTest::newRow("production") << ""
                                << "ENV_PRODUCTION"
                                << "/mirtData.db";
    QTest::newRow("test") << "1"
                          << "ENV_TEST"
                          << "/test.db";
}

void DatabaseInitializeTest::cloudReachable()
{
    QFETCH(QString, serverUsed);
    QFETCH(QString, section);
    QFETCH(QString, dbFile);

    TestAppDir dir;
    dir.setConfig("VERSION", "serverUsed", serverUsed);
    // Only the row's own section is pointed at the running server, so reaching the cloud also
    // shows that serverUsed selected that section.
    pointEnvironmentAt(dir, section, m_cloud.port(), CloudDatabase::kPassword);
    dir.setConfig("DOUYIN", "clientSecret", "site-secret");

    Database::Initialize();

    QVERIFY(g_bCloudDbOpen);
    // Start-up closes the cloud connection when it ends; later users open it again.
    QVERIFY(!g_dbCloud.isOpen());
    // Opening without arguments works only if the global kept its host, port and login after
    // start-up closed it.
    QVERIFY(g_dbCloud.open());
    QCOMPARE(g_dbCloud.hostName(), QString("127.0.0.1"));
    QCOMPARE(g_dbCloud.port(), int(m_cloud.port()));
    // A local query, so it is destroyed before cleanup removes the connection it uses.
    QSqlQuery q(g_dbCloud);
    QVERIFY(q.exec("select count(*) from mirt_sync_alone_cloud_tables where type = 0") && q.next());
    QVERIFY(q.value(0).toInt() > 0);
    QCOMPARE(g_strCloudUrl, QString("http://127.0.0.1/"));
    QCOMPARE(g_strDbFileName, dbFile);
    QCOMPARE(g_strDouyinClientSecret, QString("site-secret"));
    QVERIFY(QFile::exists(dir.path() + dbFile));
}

void DatabaseInitializeTest::damagedFilesAreSetAside_data()
{
    QTest::addColumn<QString>("file");
    // "-": a good file of its kind; "~": no file; "+": a good database with the journal of a
    // transaction that a killed run left unfinished
    QTest::addColumn<QByteArray>("content");
    // Refusing and setting aside are separate results: a lost database is refused although there
    // is no file to rename.
    QTest::addColumn<bool>("venueRecorded"); // the configuration knows this computer's venue
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("setAside");
    // This row and the next hold the same empty file. Only the recorded venue differs, and it
    // turns an acceptable fresh database into one that must have lost its data.
    QTest::newRow("empty database of a venue") << "test.db" << QByteArray() << true << true << true;
    QTest::newRow("empty database a start without the cloud left")
        << "test.db" << QByteArray() << false << false << false;
    QTest::newRow("lost database of a venue") << "test.db" << QByteArray("~") << true << true << false;
    QTest::newRow("garbage database") << "test.db" << QByteArray("not a database, just text\n").repeated(40) << false
                                      << true << true;
    // The length 16 keeps the terminating NUL, which belongs to SQLite's file signature. With 4080
    // filler bytes the file is 4096 long, so a check of the signature alone would accept it.
    QTest::newRow("database whose header alone is right")
        << "test.db" << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\x7f') << true << true << true;
    QTest::newRow("good database") << "test.db" << QByteArray("-") << true << false << false;
    QTest::newRow("database with the journal of a killed write")
        << "test.db" << QByteArray("+") << true << false << false;
    QTest::newRow("empty configuration") << "ini/pelk.ini" << QByteArray() << false << true << true;
    // The explicit length of 26 is needed because a plain C string would end at the first NUL.
    QTest::newRow("configuration with NUL bytes")
        << "ini/pelk.ini" << QByteArray("[VERSION]\nserverUsed=1\0\0\0\n", 26) << false << true << true;
}

void DatabaseInitializeTest::damagedFilesAreSetAside()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, venueRecorded);
    QFETCH(bool, refused);
    QFETCH(bool, setAside);
    // Fixes the time stamp in the set-aside name: 13 December 2026, 9:30:05 becomes
    // damaged-20261213093005 below.
    SystemClock::pin(QDateTime(QDate(2026, 12, 13), QTime(9, 30, 5)));
    TestAppDir dir;
    dir.setConfig("VERSION", "serverUsed", "1");
    dir.setConfig("ENV_TEST", "host", "127.0.0.1");
    dir.setConfig("ENV_TEST", "port", 1); // no cloud: nothing may reach it anyway
    if (venueRecorded)
        dir.setConfig("SURPLUS", "stadiumId", 10001);
    if (content == "~") {
        QFile::remove(dir.filePath(file));
    } else if (content == "-") {
        QSqlDatabase good = QSqlDatabase::addDatabase("QSQLITE", "good");
        good.setDatabaseName(dir.filePath(file));
        QVERIFY(good.open());
        QVERIFY(QSqlQuery(good).exec("create table a (id integer)"));
        good.close();
        // The handle must be dropped before removeDatabase, and the temporary query above is
        // already gone by then.
        good = QSqlDatabase();
        QSqlDatabase::removeDatabase("good");
    } else if (content == "+") {
        // The files as a kill in the middle of the transaction leaves them: copied while it runs,
        // pages of it already in the database file.
        QSqlDatabase writer = QSqlDatabase::addDatabase("QSQLITE", "writer");
        writer.setDatabaseName(dir.filePath("writer.db"));
        QVERIFY(writer.open());
        QSqlQuery q(writer);
        QVERIFY(q.exec("create table a (id integer, text text)") && q.exec("insert into a values (1, 'kept')"));
        // A cache of one page forces SQLite to write changed pages into the database file before
        // any commit, after saving the originals in the journal. With a larger cache the inserts
        // could stay in memory and the copy would hold no unfinished write.
        QVERIFY(q.exec("pragma cache_size = 1") && q.exec("begin"));
        // Adds ids 2 to 501, about 100 KB of text, far more than the cache holds. Row 1 was
        // committed earlier and is the only one that may survive.
        for (int i = 0; i < 500; ++i)
            QVERIFY(q.exec(QString("insert into a values (%1, '%2')").arg(i + 2).arg(QString(200, 'x'))));
        QVERIFY(QFile::copy(dir.filePath("writer.db"), dir.filePath(file)));
        // SQLite finds a journal by the database's name plus "-journal", so the copy has to be
        // renamed along with its database. Both copies must be taken before the rollback, which
        // ends the transaction and its journal.
        QVERIFY(QFile::copy(dir.filePath("writer.db-journal"), dir.filePath(file + "-journal")));
        QVERIFY(q.exec("rollback"));
        q = QSqlQuery();
        writer.close();
        writer = QSqlDatabase();
        QSqlDatabase::removeDatabase("writer");
    } else {
        // The file object ends with this block, so the content is flushed and closed before the
        // first start. For the configuration rows it replaces the settings written above.
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // A refused row starts twice: the second start finds the file already gone and must still
    // refuse. An accepted row leaves after one start.
    for (int start = 1; start <= 2; ++start) {
        Database::Initialize();
        QCOMPARE(!DataFiles::refusal().isEmpty(), refused);
        if (!refused)
            break;
        // Nothing is built in the damaged file's place, at this start or the next.
        QVERIFY(!QFile::exists(dir.filePath(file)));
        QVERIFY(!g_dbLocal.isOpen());
    }
    const QFileInfo info(dir.filePath(file));
    // Looks beside the original, which is the ini folder for the configuration rows. The
    // comparison demands exactly one copy, so the second start must not have produced another.
    const QStringList aside = info.dir().entryList({info.fileName() + ".damaged-*"}, QDir::Files);
    QCOMPARE(aside, setAside ? QStringList{info.fileName() + ".damaged-20261213093005"} : QStringList());
    if (setAside) {
        QFile kept(info.dir().filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The copy must match byte for byte, NUL bytes included, so the damaged data stays
        // available for recovery.
        QCOMPARE(kept.readAll(), content);
    }
    if (refused)
        QVERIFY(DataFiles::refusal().contains(info.fileName()));
    if (content == "+") {
        // The unfinished transaction is undone, and its journal gone with it.
        QVERIFY(g_dbLocal.isOpen());
        QSqlQuery rows(g_dbLocal);
        // The count and the joined text together show that the committed row survived and none of
        // the 500 inserts did.
        QVERIFY(rows.exec("select count(*), group_concat(text) from a") && rows.next());
        QCOMPARE(rows.value(0).toInt(), 1);
        QCOMPARE(rows.value(1).toString(), QString("kept"));
        QVERIFY(!QFile::exists(dir.filePath(file + "-journal")));
    }
    // The refusal and the pinned clock outlive this function, so both are put back for the rows
    // and tests that follow.
    DataFiles::setRefusal(QString());
    SystemClock::release();
}

void DatabaseInitializeTest::cloudAddress_data()
{
    QTest::addColumn<QString>("scheme"); // "-": no key
    QTest::addColumn<QString>("base");
    // Statements and accounts go to the cloud over https unless a deployment says otherwise.
    QTest::newRow("no scheme") << "-" << "https://cloud.example:8443";
    QTest::newRow("empty") << "" << "https://cloud.example:8443";
    QTest::newRow("https") << "https" << "https://cloud.example:8443";
    // Spaces and upper case around the word are tolerated: " HTTP " counts as http.
    QTest::newRow("http, as a deployment may say") << " HTTP " << "http://cloud.example:8443";
    // An unknown scheme falls back to https and is neither passed through nor reported.
    QTest::newRow("anything else") << "ftp" << "https://cloud.example:8443";
}

void DatabaseInitializeTest::cloudAddress()
{
    QFETCH(QString, scheme);
    QFETCH(QString, base);
    QJsonObject env{{"cloudHost", "cloud.example:8443"}};
    if (scheme != "-")
        env.insert("cloudScheme", scheme);
    // The base keeps the port from cloudHost and has no trailing slash, unlike g_strCloudUrl,
    // which must end in one.
    QCOMPARE(CloudAddress::base(env), base);
}

// Creates a QCoreApplication, so the tests run without a display. The .moc include below is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(DatabaseInitializeTest)
#include "DatabaseInitializeTest.moc"
