/*
 * Sends uploads, downloads and deletes through the shared storage client and compares the results
 * with the files the local object store keeps on disk. The client's keys stay fixed while the
 * store's key pair is switched, which is how a refused signature is produced. Keys passed with a
 * leading slash end up under the venue folder, so "/b.jpg" is stored as "12/b.jpg".
 */
#include "support/TestClasses.h"

#include "MediaPeers.h"
#include "services/media/AliOssMgr.h"
#include "services/media/OssClient.h"

#include <QtTest>

// The client against an object store that checks every request's signature.
class AliOssMgrTest : public QObject
{
    Q_OBJECT

    MediaPeers &peers = MediaPeers::get();
    QTemporaryDir m_dir;

    // The result of the write is not checked here, so a failed write shows up later as a failed
    // upload.
    QString local(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        MediaPeers::write(path, bytes);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(peers.started);
        QVERIFY(m_dir.isValid());
    }

    // Qt Test calls this before each test function and data row, so a case that switched to other
    // keys need not switch back.
    void init() { peers.useShippedKeys(); }

    void chineseNameRoundTrip()
    {
        // 15 bytes repeated 500 times give 7500 bytes, starting with two that are not valid UTF-8,
        // so a detour through text would change them.
        const QByteArray bytes = QByteArray("\xFF\xD8 photo bytes ", 15).repeated(500);
        // Chinese characters, a space and an ampersand need encoding in a request, and client and
        // store must agree on it for the signature to match.
        const std::string key = "/product_head/台球 照片&1.jpg";
        const QString path = local(QStringLiteral("台球 照片.jpg"), bytes);

        const OssUploadResult up = AliOssMgr::GetInstance().uploadObject(key, path.toStdString(), "");
        QVERIFY(up.ok);
        // The returned address is the configured prefix plus the stored name as it stands, without
        // percent-encoding.
        QCOMPARE(QString::fromStdString(up.url),
            peers.webUrlPrefix + QStringLiteral("12/product_head/台球 照片&1.jpg"));
        QCOMPARE(MediaPeers::read(peers.object(QStringLiteral("12/product_head/台球 照片&1.jpg"))), bytes);

        const QString back = m_dir.filePath(QStringLiteral("下载.jpg"));
        QVERIFY(AliOssMgr::GetInstance().downloadObject(key, back.toStdString(), ""));
        QCOMPARE(MediaPeers::read(back), bytes);

        QVERIFY(AliOssMgr::GetInstance().deleteObject(key, ""));
        QVERIFY(!QFile::exists(peers.object(QStringLiteral("12/product_head/台球 照片&1.jpg"))));
    }

    void wrongKeyIsRefusedAndReported()
    {
        const QByteArray before = "the photo that stays";
        const std::string key = "/assistant_head/IMG_x.jpg";
        QVERIFY(AliOssMgr::GetInstance().uploadObject(key, local("old.jpg", before).toStdString(), "").ok);

        peers.useOtherKeys();
        // The store is shared by the tests of this folder and may have refused requests before, so
        // only the difference counts.
        const int refused = peers.store.refusedCount();
        const OssUploadResult up
            = AliOssMgr::GetInstance().uploadObject(key, local("new.jpg", "a replacement").toStdString(), "");
        QVERIFY(!up.ok);
        QVERIFY(up.url.empty());
        QVERIFY(!AliOssMgr::GetInstance().downloadObject(key, m_dir.filePath("d.jpg").toStdString(), ""));
        QVERIFY(!AliOssMgr::GetInstance().deleteObject(key, ""));
        // One refusal each for the upload, the download and the delete.
        QCOMPARE(peers.store.refusedCount(), refused + 3);

        // The refused upload left the old object in place.
        QCOMPARE(MediaPeers::read(peers.object("12/assistant_head/IMG_x.jpg")), before);
    }

    void refusalsWithoutRequest_data()
    {
        QTest::addColumn<int>("what");
        QTest::newRow("delete of an empty key") << 0;
        QTest::newRow("upload of a missing file") << 1;
    }

    void refusalsWithoutRequest()
    {
        QFETCH(int, what);
        const int refused = peers.store.refusedCount();
        if (what == 0)
            QVERIFY(!AliOssMgr::GetInstance().deleteObject("", ""));
        else
            QVERIFY(!AliOssMgr::GetInstance()
                         .uploadObject("/x/none.jpg", m_dir.filePath("none.jpg").toStdString(), "")
                         .ok);
        QCOMPARE(peers.store.refusedCount(), refused);
    }

    void downloadIntoMissingFolder()
    {
        // The object must exist first, so that the failure below comes from the local folder and
        // not from the store.
        QVERIFY(
            AliOssMgr::GetInstance().uploadObject("/x/a.png", local("a.png", "png").toStdString(), "").ok);
        QVERIFY(!AliOssMgr::GetInstance().downloadObject(
            "/x/a.png", m_dir.filePath("no/such/a.png").toStdString(), ""));
    }

    void otherBucket()
    {
        QVERIFY(AliOssMgr::GetInstance()
                    .uploadObject("/b.jpg", local("b.jpg", "b").toStdString(), "db-backup")
                    .ok);
        // The third argument selects the bucket. The venue folder is put in front there too.
        QCOMPARE(MediaPeers::read(peers.store.objectFile("db-backup", "12/b.jpg")), QByteArray("b"));
    }

    // A named host gets the bucket as a subdomain, an IP address gets it as the first path
    // segment. The endpoint's trailing slash is not doubled, a space becomes %20, 台 becomes its
    // three UTF-8 bytes, and the slashes between folders stay.
    void addressStyle_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("url");
        QTest::newRow("service host")
            << "https://oss-cn-shenzhen.aliyuncs.com"
            << "https://system-photo.oss-cn-shenzhen.aliyuncs.com/12/a%20b/%E5%8F%B0.jpg";
        QTest::newRow("address") << "http://127.0.0.1:9000/"
                                 << "http://127.0.0.1:9000/system-photo/12/a%20b/%E5%8F%B0.jpg";
    }

    void addressStyle()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, url);
        // Building an address needs no request, so a client with made-up keys will do.
        QCOMPARE(
            OssClient(endpoint, "id", "secret").objectUrl("system-photo", QStringLiteral("12/a b/台.jpg")),
            url);
    }
};

static RegisterTestClass<AliOssMgrTest> registered;
#include "AliOssMgrTest.moc"
