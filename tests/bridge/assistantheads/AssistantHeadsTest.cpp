#include "app/Prompt.h"
#include "app/state/globals.h"
#include "bridge/charge/Charge.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/SystemClock.h"
#include "services/media/MediaPeers.h"
#include "support/LocalSql.h"
#include "support/TestPicture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QtTest>

// Foremen with their pictures in the photo store (object storage on loopback).
class AssistantHeadsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void addWithoutPicture();
    void pictureSizes_data();
    void pictureSizes();
    void onlyPickedPictures();
    void headIdFollowsTheHighestId();
    void deleteRemovesRowAndPicture();

private:
    static QStringList rows(const QString &sql) { return LocalSql::column(sql); }
    QString picture(const QString &name, qint64 size = 0);
    // The cashier picks the file through the dialog.
    void pick(const QString &path);

    const bool m_registryFirst = QSqlDatabase::connectionNames().isEmpty();
    MediaPeers &m_peers = MediaPeers::get();
    QTemporaryDir m_src;
};

void AssistantHeadsTest::initTestCase()
{
    QVERIFY(m_peers.started);
    QVERIFY(m_src.isValid());
}

void AssistantHeadsTest::init()
{
    resetProgramState();
    g_strAppDirPath = m_peers.dir.path();
    g_strExeDir = m_peers.dir.path();
    g_strDbFileName = QStringLiteral("/mirtData.db");
    g_strStadiumId = QStringLiteral("12");
    m_peers.dir.closeDatabase();
    QFile::remove(m_peers.dir.filePath("mirtData.db"));
    QDir(m_peers.dir.path() + "/system_photo").removeRecursively();
    QVERIFY(m_peers.dir.buildDatabase(true));
    QVERIFY(LocalSql::run("delete from sql"));
    SystemClock::pin(QDateTime(QDate(2025, 3, 1), QTime(8, 0, 0)));
}

void AssistantHeadsTest::cleanup()
{
    Prompt::setFileAnswerer({});
    SystemClock::release();
}

void AssistantHeadsTest::cleanupTestCase()
{
    m_peers.dir.closeDatabase();
}

QString AssistantHeadsTest::picture(const QString &name, qint64 size)
{
    return writeTestPicture(m_src.filePath(name), size, QColor(20, 60, 200));
}

void AssistantHeadsTest::pick(const QString &path)
{
    Prompt::setFileAnswerer([path](const QString &, const QString &, const QString &) { return path; });
    Charge charge;
    QCOMPARE(charge.choosePath().value("status").toInt(), 200);
    Prompt::setFileAnswerer({});
}

void AssistantHeadsTest::addWithoutPicture()
{
    PoolTable table;
    QCOMPARE(table.addAssistantHeads(
                 { { "id", 0 }, { "name", "王领班" }, { "tel", "13900000001" }, { "head_pic", "" } }),
        QJsonDocument::fromJson(R"({"status":200,"message":"新增成功"})").object());
    QCOMPARE(rows("select assistantheadid || '|' || name || '|' || tel || '|' || openid || '|' || head_pic "
                  "|| '|' || "
                  "time || '|' || ossPath from assistantheads"),
        QStringList { "1|王领班|13900000001|||2025-03-01 08:00:00|" });
    QCOMPARE(
        rows("select count(*) from sql where value like '%mirt_sync_assistantheads%'"), QStringList { "1" });
}

void AssistantHeadsTest::pictureSizes_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("status");
    QTest::newRow("2 MiB") << qint64(2097152) << 200;
    QTest::newRow("a byte more") << qint64(2097153) << 400;
}

void AssistantHeadsTest::pictureSizes()
{
    QFETCH(qint64, size);
    QFETCH(int, status);
    const QString file = picture("head.png", size);
    pick(file);
    PoolTable table;
    const QJsonObject reply
        = table.addAssistantHeads({ { "name", "李领班" }, { "tel", "139" }, { "head_pic", file } });
    QCOMPARE(reply.value("status").toInt(), status);
    if (status == 400) {
        QCOMPARE(reply.value("message").toString(), QStringLiteral("请上传2M以内的图片"));
        QVERIFY(rows("select id from assistantheads").isEmpty());
        return;
    }
    const QStringList stored = rows("select head_pic || '|' || ossPath from assistantheads");
    QCOMPARE(stored.size(), 1);
    const QString headPic = stored[0].section('|', 0, 0);
    const QString ossPath = stored[0].section('|', 1);
    QVERIFY2(headPic.startsWith(g_strAppDirPath + "/system_photo/"), qPrintable(headPic));
    QVERIFY(QFile::exists(headPic));
    QVERIFY(ossPath.startsWith(m_peers.webUrlPrefix));
}

void AssistantHeadsTest::onlyPickedPictures()
{
    // A path named by a request (or another terminal) is not copied or published.
    const QString file = picture("elsewhere.png");
    PoolTable table;
    QCOMPARE(
        table.addAssistantHeads({ { "name", "赵领班" }, { "head_pic", file } }).value("status").toInt(), 400);
    QVERIFY(rows("select id from assistantheads").isEmpty());
    QVERIFY(!QDir(g_strAppDirPath + "/system_photo").exists()
        || QDir(g_strAppDirPath + "/system_photo").entryList(QDir::Files).isEmpty());
}

void AssistantHeadsTest::headIdFollowsTheHighestId()
{
    PoolTable table;
    for (int i = 0; i < 4; ++i)
        QCOMPARE(table.addAssistantHeads({ { "name", QString::number(i) } }).value("status").toInt(), 200);
    QCOMPARE(table.deleteAssistantHeads(2).value("message").toString(), QStringLiteral("删除成功"));
    QCOMPARE(table.addAssistantHeads({ { "name", "new" } }).value("status").toInt(), 200);
    QCOMPARE(rows("select assistantheadid from assistantheads where name = 'new'"), QStringList { "5" });
    // A row that is not there: still answered as deleted.
    QCOMPARE(table.deleteAssistantHeads(77).value("status").toInt(), 200);
}

void AssistantHeadsTest::deleteRemovesRowAndPicture()
{
    const QString file = picture("leader.png");
    pick(file);
    PoolTable table;
    QCOMPARE(
        table.addAssistantHeads({ { "name", "钱领班" }, { "head_pic", file } }).value("status").toInt(), 200);
    const QString headPic = rows("select head_pic from assistantheads").value(0);
    QVERIFY(QFile::exists(headPic));
    QVERIFY(LocalSql::run("delete from sql"));
    const QString id = rows("select id from assistantheads").value(0);
    QCOMPARE(table.deleteAssistantHeads(id.toInt()).value("status").toInt(), 200);
    QVERIFY(rows("select id from assistantheads").isEmpty());
    QVERIFY(!QFile::exists(headPic));
    QCOMPARE(
        rows("select count(*) from sql where value like '%delete%assistantheads%'"), QStringList { "1" });
}

QTEST_MAIN(AssistantHeadsTest)
#include "AssistantHeadsTest.moc"
