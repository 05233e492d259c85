#include "app/state/globals.h"
#include "bridge/stadium/Stadium.h"
#include "db/SyncQueue.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "support/CloudDatabase.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>

// The cloud mirror's upload killed (SIGKILL) at random moments: while a long queue goes up in
// batches on either road (the page's cycle and the native upload), with tables added, renamed
// and taken away between batches, and between the queue's draining (its ids starting again under
// a new key) and its next statement. Sometimes the cloud stores a batch and its answer is lost,
// sometimes the configuration is written again without what an earlier version kept there. The
// road runs in a child process (this test run again) against the stand-in cloud of this process;
// each child is the program started again. At the end the queue drains, and the cloud's copy of
// the tables holds every local row once, as it stands here: none twice, none missing.
class UploadKilledTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cloudCopyHoldsEveryRowOnce();

private:
    QStringList cloudRows(const QString &sql);

    CloudDatabase m_cloud;
    HttpStandIn m_http;
    std::unique_ptr<CloudService> m_service;
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

const char *const kChildVariable = "TAV_UPLOAD_KILLED_CHILD";
const char *const kVenue = "10001";
const int kKillPoints = 48;
// A long queue: several batches of 100.
const int kLongQueue = 600;

int queued()
{
    return LocalSql::column(QStringLiteral("select count(*) from sql")).value(0).toInt();
}

void say(const char *marker)
{
    std::printf("%s\n", marker);
    std::fflush(stdout);
}

[[noreturn]] void fail(const char *what)
{
    std::printf("FAILED %s\n", what);
    std::fflush(stdout);
    std::_Exit(5);
}

// One piece of work at the counter, in its own transaction (or the caller's): tables added, now
// and then one renamed or taken away.
void operate(QRandomGenerator &random)
{
    TransactionScope tx("UploadKilledTest::operate");
    const int added = 1 + int(random.bounded(3));
    for (int i = 0; i < added; ++i) {
        const Write::Statement insert(
            QStringLiteral("insert into poolTable (number, pool_table_type_id, remark) values (?, ?, ?)"),
            { int(random.bounded(1000)), 1 + int(random.bounded(4)), QStringLiteral("新台") });
        if (!Write::insert(insert, QStringLiteral("poolTable"), "UploadKilledTest::operate", __LINE__))
            fail("insert");
    }
    const int tables = LocalSql::column(QStringLiteral("select count(*) from poolTable")).value(0).toInt();
    const auto someTable = [&] {
        return LocalSql::column(QStringLiteral("select id from poolTable order by id limit 1 offset %1")
                                    .arg(random.bounded(tables)))
            .value(0);
    };
    if (random.bounded(2) == 0) {
        const QString rename = QStringLiteral("update poolTable set remark = '改%1' where id = %2")
                                   .arg(random.bounded(100000))
                                   .arg(someTable());
        if (!Write::run(rename, Mirror::Update, "UploadKilledTest::operate", __LINE__))
            fail("update");
    }
    if (random.bounded(5) == 0) {
        const QString remove = QStringLiteral("delete from poolTable where id = %1").arg(someTable());
        if (!Write::run(remove, Mirror::Delete, "UploadKilledTest::operate", __LINE__))
            fail("delete");
    }
    if (!tx.commit())
        fail("commit");
}

// The page's cycle as its drain runs it: the batch from the bridge, posted to the cloud as JSON
// with its hash, and the outcome reported back, a failed one too.
void pageCycle(Stadium &stadium)
{
    const QJsonObject list = stadium.syncSqlList(QJsonObject { { "limit", 100 } });
    int status = 400;
    if (list.value(QStringLiteral("status")).toInt() == 200) {
        const QString data = list.value(QStringLiteral("data")).toString();
        const QJsonObject body { { "querysql", data },
            { "stadium_id", list.value(QStringLiteral("stadium_id")) },
            { "sqlHash",
                QString::fromLatin1(
                    QCryptographicHash::hash(data.toUtf8(), QCryptographicHash::Md5).toHex()) },
            { "sqlIds", list.value(QStringLiteral("sqlIds")) },
            { "queueKey", list.value(QStringLiteral("queueKey")) } };
        QNetworkRequest request(QUrl(g_strCloudUrl + QStringLiteral("api/single/sync_new_data")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
        HttpOutcome outcome;
        const QJsonObject cloud = HttpMgr::BlockingRequest(request, &bytes, 60000, outcome);
        if (cloud.contains(QStringLiteral("status")))
            status = cloud.value(QStringLiteral("status")).toInt();
    }
    stadium.syncSqlBack(QJsonObject {
        { "sqlLastId", list.value(QStringLiteral("sqlLastId")).toInt() }, { "status", status } });
}

// One upload on a road picked at random.
void upload(QRandomGenerator &random, Stadium &stadium)
{
    if (random.bounded(2) == 0)
        pageCycle(stadium);
    else
        stadium.CloudSql();
}

// The child: the venue's database and the stand-in cloud's address; works and uploads until it
// is killed. "long": the queue is made long first. "drain": the queue is drained; "DRAINED" is
// said just before the upload that finds it empty and starts its ids again, and the work goes on
// a moment later.
int runChild()
{
    const QStringList args = qEnvironmentVariable(kChildVariable).split(QLatin1Char('|'));
    if (args.size() != 4)
        return 2;
    resetProgramState();
    SystemClock::resolveLocalZone();
    g_strAppDirPath = args.at(0);
    g_strExeDir = args.at(0);
    g_strDbFileName = QStringLiteral("/mirtData.db");
    g_dbLocal = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sqlite"));
    g_dbLocal.setDatabaseName(g_strAppDirPath + g_strDbFileName);
    if (!g_dbLocal.open())
        return 3;
    g_strStadiumId = QString::fromLatin1(kVenue);
    g_strCloudUrl = args.at(1);
    const bool drain = args.at(2) == QLatin1String("drain");
    QRandomGenerator random(args.at(3).toUInt());
    Stadium stadium;

    if (!drain && queued() < kLongQueue) {
        TransactionScope tx("UploadKilledTest::longQueue");
        while (queued() < kLongQueue)
            operate(random);
        if (!tx.commit())
            fail("long queue");
    }
    say("READY");
    if (drain) {
        while (queued() > 0)
            upload(random, stadium);
        // The next upload reads the queue empty: its ids start again, under a new key.
        say("DRAINED");
        upload(random, stadium);
        QThread::msleep(random.bounded(20));
    }
    for (;;) {
        operate(random);
        for (int i = int(random.bounded(3)); i > 0; --i)
            upload(random, stadium);
    }
}

} // namespace

QStringList UploadKilledTest::cloudRows(const QString &sql)
{
    QStringList out;
    {
        QSqlDatabase cloud = m_cloud.open(QStringLiteral("uploadkilled"));
        out = LocalSql::rows(sql, cloud);
        cloud.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("uploadkilled"));
    return out;
}

void UploadKilledTest::initTestCase()
{
    QVERIFY2(m_cloud.start(), qPrintable(m_cloud.errorText()));
    m_service = std::make_unique<CloudService>(m_cloud.account());
    m_service->install(m_http);
    QVERIFY(m_http.start());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase());
    QVERIFY(LocalSql::run(QStringLiteral("delete from sql")));
    g_strStadiumId = QString::fromLatin1(kVenue);
    g_strCloudUrl = m_http.baseUrl();
}

void UploadKilledTest::cleanupTestCase()
{
    m_http.stop();
    m_dir.reset();
    m_cloud.stop();
}

void UploadKilledTest::cloudCopyHoldsEveryRowOnce()
{
    const QString twice = QStringLiteral(
        "select id, count(*) from mirt_sync_poolTable where stadium_id = %1 group by id having count(*) > 1")
                              .arg(QLatin1String(kVenue));
    // The children have the file to themselves.
    m_dir->closeDatabase();
    // Seeded: a failing kill point is found again by its number.
    QRandomGenerator random(20261218);
    int keyDropped = 0;
    for (int point = 0; point < kKillPoints; ++point) {
        const bool drain = point % 2 == 1;
        const int killAfter = drain ? int(random.bounded(60)) : 50 + int(random.bounded(1500));
        const bool lostAnswer = random.bounded(3) == 0;
        const bool dropKey = random.bounded(4) == 0;
        const quint32 seed = random.generate();
        const QByteArray where = QStringLiteral("kill point %1 (%2, kill %3 ms%4%5)")
                                     .arg(point)
                                     .arg(drain ? "after draining" : "long queue")
                                     .arg(killAfter)
                                     .arg(lostAnswer ? ", an answer lost" : "")
                                     .arg(dropKey ? ", configuration written again" : "")
                                     .toUtf8();
        if (dropKey) {
            // The configuration as an earlier copy of it, or another writer, leaves it: without
            // the section an earlier version kept the queue's key in.
            QSettings ini(m_dir->filePath(QStringLiteral("ini/pelk.ini")), QSettings::IniFormat);
            ini.remove(QStringLiteral("SYNC"));
            ++keyDropped;
        }
        m_service->loseUploadAnswers(lostAnswer ? 1 : 0);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable,
            QStringList { m_dir->path(), m_http.baseUrl(), drain ? "drain" : "long", QString::number(seed) }
                .join('|'));
        child.setProcessEnvironment(environment);
        child.setStandardErrorFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY2(child.waitForStarted(10000), where.constData());
        const QByteArray marker = drain ? "DRAINED" : "READY";
        QByteArray output;
        // Waited for without this process's events: the stand-in cloud answers on threads of its
        // own, and the kill follows the marker closely.
        while (!output.contains(marker) && child.waitForReadyRead(120000))
            output += child.readAllStandardOutput();
        QVERIFY2(output.contains(marker), (where + ": " + output).constData());
        QThread::msleep(ulong(killAfter));
        output += child.readAllStandardOutput();
        QVERIFY2(child.state() == QProcess::Running, (where + ": " + output).constData());
        QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
        QVERIFY(child.waitForFinished(10000));
        // A row the cloud holds twice is one too many at once, whatever comes later.
        const QStringList doubled = cloudRows(twice);
        QVERIFY2(doubled.isEmpty(), (where + ": " + doubled.join(' ').toUtf8()).constData());
    }
    m_service->loseUploadAnswers(0);
    QVERIFY(keyDropped > 0);

    // Started once more, the queue drains to its end.
    QVERIFY(m_dir->reopenDatabase());
    Stadium stadium;
    for (int i = 0; i < 1000 && queued() > 0; ++i)
        stadium.CloudSql();
    QCOMPARE(queued(), 0);

    const QString columns = QStringLiteral("id, number, pool_table_type_id, remark");
    const QStringList local
        = LocalSql::rows(QStringLiteral("select %1 from poolTable order by id").arg(columns));
    const QStringList cloud = cloudRows(
        QStringLiteral("select %1 from mirt_sync_poolTable where stadium_id = %2 order by id, remark")
            .arg(columns, QLatin1String(kVenue)));
    qInfo() << "tables here" << local.size() << "in the cloud" << cloud.size() << "statements run"
            << m_service->received().size();
    QVERIFY(local.size() > kLongQueue);
    QVERIFY2(cloudRows(twice).isEmpty(), qPrintable(cloudRows(twice).join(' ')));
    // None missing, none left that was taken away here, each as it was last changed here.
    const QSet<QString> localSet(local.begin(), local.end());
    const QSet<QString> cloudSet(cloud.begin(), cloud.end());
    QStringList missing = (localSet - cloudSet).values();
    QStringList extra = (cloudSet - localSet).values();
    missing.sort();
    extra.sort();
    QVERIFY2(missing.isEmpty(), qPrintable("missing in the cloud: " + missing.mid(0, 20).join(' ')));
    QVERIFY2(extra.isEmpty(), qPrintable("in the cloud only: " + extra.mid(0, 20).join(' ')));
    QCOMPARE(cloud, local);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild();
    UploadKilledTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "UploadKilledTest.moc"
