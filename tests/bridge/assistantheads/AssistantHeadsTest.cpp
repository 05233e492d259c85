#include "app/Prompt.h"
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/charge/Charge.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/SystemClock.h"
#include "services/media/MediaPeers.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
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
    void updateReplacesThePicture_data();
    void updateReplacesThePicture();
    void updateTakesNoRemotePath();
    void assistantLimit_data();
    void assistantLimit();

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

void AssistantHeadsTest::updateReplacesThePicture_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("newPicture");
    QTest::newRow("new picture") << false << true;
    QTest::newRow("picture removed") << false << false;
    // The row keeps its picture when the update fails; the new copy goes.
    QTest::newRow("update fails") << true << true;
}

void AssistantHeadsTest::updateReplacesThePicture()
{
    QFETCH(bool, refused);
    QFETCH(bool, newPicture);
    const QString first = picture("first.png");
    pick(first);
    PoolTable table;
    QCOMPARE(table.addAssistantHeads({ { "name", "孙领班" }, { "head_pic", first } }).value("status").toInt(),
        200);
    const QStringList old
        = rows("select id || '|' || head_pic || '|' || ossPath from assistantheads").value(0).split('|');
    QVERIFY(QFile::exists(old[1]));
    // Unchanged when the request hands back the stored address.
    QCOMPARE(
        table.updateAssistantHeads({ { "id", old[0].toInt() }, { "name", "孙领班" }, { "head_pic", old[2] } })
            .value("message")
            .toString(),
        QStringLiteral("更新成功"));
    QCOMPARE(
        rows("select head_pic || '|' || ossPath from assistantheads"), QStringList { old[1] + '|' + old[2] });

    QString second;
    SystemClock::advance(1000); // the store names its copies by the time
    if (newPicture) {
        second = picture("second.png");
        pick(second);
    }
    if (refused)
        QVERIFY(LocalSql::run("create trigger refuse_head before update on assistantheads begin "
                              "select raise(abort, 'refused'); end"));
    const QJsonObject reply = table.updateAssistantHeads(
        { { "id", old[0].toInt() }, { "name", "孙领班" }, { "tel", "138" }, { "head_pic", second } });
    QCOMPARE(
        reply.value("message").toString(), refused ? QStringLiteral("更新失败") : QStringLiteral("更新成功"));
    const QStringList now
        = rows("select head_pic || '|' || ossPath || '|' || tel from assistantheads").value(0).split('|');
    if (refused) {
        QCOMPARE(now, (QStringList { old[1], old[2], "" }));
        QVERIFY(QFile::exists(old[1]));
        QCOMPARE(QDir(g_strAppDirPath + "/system_photo/" + QFileInfo(old[1]).dir().dirName())
                     .entryList(QDir::Files)
                     .size(),
            1);
        return;
    }
    QVERIFY(!QFile::exists(old[1]));
    QCOMPARE(now[2], QStringLiteral("138"));
    if (newPicture) {
        QVERIFY(now[0] != old[1] && QFile::exists(now[0]));
        QVERIFY(now[1].startsWith(m_peers.webUrlPrefix));
    } else {
        QCOMPARE(now[0] + now[1], QString());
    }
}

void AssistantHeadsTest::updateTakesNoRemotePath()
{
    PoolTable table;
    QCOMPARE(table.addAssistantHeads({ { "name", "周领班" } }).value("status").toInt(), 200);
    const int id = rows("select id from assistantheads").value(0).toInt();
    // Picked at the counter once, but named by another terminal's request: not taken.
    const QString file = picture("remote.png");
    pick(file);
    g_bHasRemoteClient = true;
    // Relayed for the owner at the counter, who may change the settings.
    g_strRoleId = QStringLiteral("1");
    Remote::CommandTable commands;
    RemoteCommands::fill(commands);
    WebsocketC client(&commands);
    const QJsonObject reply = client.fsend("poolTable", "updateAssistantHeadss",
        { { "id", id }, { "name", "周领班" }, { "head_pic", file } }, WebsocketC::PageRelay, "", true);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("更新失败"));
    QCOMPARE(rows("select head_pic || ossPath from assistantheads"), QStringList { "" });
    // A path never picked is refused at the counter too.
    QCOMPARE(table.updateAssistantHeads({ { "id", id }, { "head_pic", picture("other.png") } })
                 .value("message")
                 .toString(),
        QStringLiteral("更新失败"));
    // The cashier's own pick is taken.
    QCOMPARE(table.updateAssistantHeads({ { "id", id }, { "head_pic", file } }).value("message").toString(),
        QStringLiteral("更新成功"));
}

void AssistantHeadsTest::assistantLimit_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QJsonValue>("numbers");
    QTest::addColumn<QString>("setReply");
    QTest::addColumn<QString>("stored");
    QTest::newRow("set") << QString() << QJsonValue(3) << "设置成功"
                         << "查询成功 3";
    QTest::newRow("no limit") << QString() << QJsonValue(0) << "设置成功"
                              << "查询成功 0";
    QTest::newRow("not a number") << QString() << QJsonValue("three") << "设置失败"
                                  << "查询成功 2";
    QTest::newRow("update fails")
        << "create trigger refuse_limit before update on setPoolTableAssitantsNums begin "
           "select raise(abort, 'refused'); end"
        << QJsonValue(3) << "设置失败"
        << "查询成功 2";
    QTest::newRow("no row") << "delete from setPoolTableAssitantsNums" << QJsonValue(3) << "设置失败"
                            << "查询失败 0";
}

void AssistantHeadsTest::assistantLimit()
{
    QFETCH(QString, setUp);
    QFETCH(QJsonValue, numbers);
    QVERIFY(LocalSql::run("update setPoolTableAssitantsNums set setPoolTableAssitantsNums = 2"));
    if (!setUp.isEmpty())
        QVERIFY(LocalSql::run(setUp));
    PoolTable table;
    QTEST(
        table.setPoolTableAssitantsNums({ { "numbers", numbers } }).value("message").toString(), "setReply");
    const QJsonObject read = table.getPoolTableAssitantsNums();
    QTEST(read.value("message").toString() + ' ' + QString::number(read.value("number").toInt()), "stored");
    // Kept on this computer only.
    QCOMPARE(
        rows("select count(*) from sql where value like '%setPoolTableAssitantsNums%'"), QStringList { "0" });
}

QTEST_MAIN(AssistantHeadsTest)
#include "AssistantHeadsTest.moc"
