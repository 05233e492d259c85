#include "app/state/globals.h"
#include "billing/rights/RootConsent.h"
#include "bridge/initialize/Initialize.h"
#include "services/FileChooser.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/ObjectStoreStandIn.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kBucket = QStringLiteral("venue-db-backup");
// The replaced dialog and the download test meet here: the path offered comes out in s_proposed,
// the cashier's choice goes in through s_answer.
QString s_proposed;
QString s_answer;

// The second argument is a full suggested path, file name included. A null string returned stands
// for a cancelled dialog.
QString saveAs(const QString &, const QString &folder, const QString &)
{
    s_proposed = folder;
    return s_answer;
}

} // namespace

// The venue's database copies in object storage: listed newest first, every page, only the
// venue's own; one saved where the cashier says, never over the database in use.
class BackupsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void listsOwnCopiesNewestFirst();
    void download_data();
    void download();

private:
    void put(const QString &key, const QByteArray &content, const QDateTime &modified);

    QTemporaryDir m_storeFolder;
    QTemporaryDir m_saveFolder;
    std::unique_ptr<ObjectStoreStandIn> m_store;
    std::unique_ptr<TestAppDir> m_dir;
};

void BackupsTest::initTestCase()
{
    // The id and secret must match those init writes to the configuration, or the store would
    // refuse the requests.
    m_store = std::make_unique<ObjectStoreStandIn>(m_storeFolder.path(), "backup-reader", "backup-secret");
    QVERIFY(m_store->start());
    // One key a page: the listing must follow the pages.
    m_store->setPageSize(1);
    const QDateTime may1(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    put("12/2024-05-01 10:00:00.db", "first", may1);
    // 23 hours after 10:00 on May 1 is 09:00 on May 2, the time in the key.
    put("12/2024-05-02 09:00:00.db", "second", may1.addSecs(23 * 3600));
    // This copy and the next have the latest file times, so they would head the list if they were
    // not left out.
    put("12/old/2024-04-01 09:00:00.db", "in a folder", may1.addDays(5));
    put("13/2024-05-03 09:00:00.db", "another venue", may1.addDays(6));
    FileChooser::saveAs = &saveAs;
}

void BackupsTest::put(const QString &key, const QByteArray &content, const QDateTime &modified)
{
    const QString path = m_store->objectFile(kBucket, key);
    // QFile does not create folders, so the object's folder has to exist before the open.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Written out before the time is set, because a later write would move the modification time
    // to now.
    file.flush();
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

void BackupsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase());
    QVERIFY(QSqlQuery(g_dbLocal).exec("insert into admin (id, account, password, name, role_id) values (1, 'o', 'root-pw', 'o', 1)"));
    m_dir->setConfig("OSS", "backupEndpoint", m_store->endpoint());
    m_dir->setConfig("OSS", "backupBucketName", kBucket);
    m_dir->setConfig("OSS", "accessKeyId", "backup-reader");
    m_dir->setConfig("OSS", "accessKeySecret", "backup-secret");
    g_strStadiumId = QStringLiteral("12");
    g_httpTimeoutMs = 5000;
    // A consent left by an earlier row could let the row without the owner's password through.
    RootConsent::clear();
}

void BackupsTest::cleanupTestCase()
{
    // Other test classes can run in the same program and must not reach this file's dialog.
    FileChooser::saveAs = nullptr;
    m_store->stop();
    m_dir.reset();
}

void BackupsTest::listsOwnCopiesNewestFirst()
{
    // The store counts listings over its whole life, so only the difference belongs to this call.
    const int pages = m_store->listingCount();
    const QJsonObject reply = Initialize::instance().returnAllDB();
    QCOMPARE(reply.value("message").toString(), QStringLiteral("返回成功"));
    QCOMPARE(QJsonDocument(reply.value("data").toObject()).toJson(QJsonDocument::Compact),
             QByteArray(R"({"0":"12/2024-05-02 09:00:00.db","1":"12/2024-05-01 10:00:00.db"})"));
    // With one key a page, a single request could not have returned both copies.
    QVERIFY(m_store->listingCount() - pages >= 2);
    QCOMPARE(m_store->refusedCount(), 0);

    // Without the bucket's address the list is empty, and still an answer.
    m_dir->setConfig("OSS", "backupEndpoint", "http://127.0.0.1:9");
    const QJsonObject offline = Initialize::instance().returnAllDB();
    QCOMPARE(offline.value("status").toInt(), 200);
    QCOMPARE(offline.value("data").toObject(), QJsonObject());
}

void BackupsTest::download_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("answer"); // the path the cashier picks: "" cancels, "live" the database in use
    QTest::addColumn<bool>("consent");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("saved");

    QTest::newRow("saved") << "12/2024-05-02 09:00:00.db" << "copy.db" << true << "下载成功" << QByteArray("second");
    QTest::newRow("cancelled") << "12/2024-05-02 09:00:00.db" << "" << true << "取消选择！" << QByteArray();
    QTest::newRow("another venue's copy") << "13/2024-05-03 09:00:00.db" << "copy.db" << true << "参数错误"
                                          << QByteArray();
    QTest::newRow("a copy in a folder") << "12/old/2024-04-01 09:00:00.db" << "copy.db" << true << "参数错误"
                                        << QByteArray();
    QTest::newRow("over the database in use") << "12/2024-05-02 09:00:00.db" << "live" << true
                                              << "不能覆盖正在使用的数据库" << QByteArray();
    // The key has the right form for this venue, so only the store can tell that the copy is
    // missing.
    QTest::newRow("no such copy") << "12/2024-06-01 09:00:00.db" << "copy.db" << true << "网络错误" << QByteArray();
    QTest::newRow("without the owner's password") << "12/2024-05-02 09:00:00.db" << "copy.db" << false
                                                  << "请先验证超级管理员密码" << QByteArray();
}

void BackupsTest::download()
{
    QFETCH(QString, key);
    QFETCH(QString, answer);
    QFETCH(bool, consent);
    QFETCH(QString, message);
    QFETCH(QByteArray, saved);
    // Named after the data row, so a file saved by one row cannot disturb the check of another in
    // the shared folder.
    const QString target = QDir(m_saveFolder.path()).filePath(QTest::currentDataTag() + QStringLiteral(".db"));
    s_answer = answer == "live" ? g_dbLocal.databaseName() : answer.isEmpty() ? QString() : target;
    s_proposed.clear();
    const qint64 liveSize = QFileInfo(g_dbLocal.databaseName()).size();
    if (consent)
        QCOMPARE(Initialize::instance().checkRootPwd("root-pw").value("status").toInt(), 200);

    const QJsonObject reply = Initialize::instance().updownloadDB(key);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), saved.isEmpty() ? 400 : 200);
    if (!saved.isEmpty()) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), saved);
        // The suggestion drops the venue's prefix and the ending, and turns the colons of the time
        // into hyphens, since Windows allows no colon in a file name.
        QCOMPARE(s_proposed, QDir(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
                                 .filePath("2024-05-02 09-00-00"));
    } else {
        QVERIFY(!QFile::exists(target));
    }
    // For the "live" row the target was never the answer, so this size is what shows that the
    // database was not overwritten with the copy's six bytes.
    QCOMPARE(QFileInfo(g_dbLocal.databaseName()).size(), liveSize);
}

static RegisterTestClass<BackupsTest> registered;
#include "BackupsTest.moc"
