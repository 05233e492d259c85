/*
 * Saves pictures and videos through the photo store and compares three places: the returned paths,
 * the local folder and the object store. A successful save gives the local file and the object the
 * same name and bytes, while a refused one returns two empty paths. Deleting needs the local path
 * and the object's address to fit together. The clock is pinned for the whole class and moved on
 * before each case. Video checks adapt to whether ffmpeg is installed.
 */
#include "support/TestClasses.h"

#include "MediaPeers.h"
#include "services/SystemClock.h"
#include "services/media/SystemPhotoMgr.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

// The photo store: names, folders and quality by size, the transcoder without a shell, and
// uploads and deletes whose failures leave the caller's old picture alone.
class SystemPhotoMgrTest : public QObject
{
    Q_OBJECT

    MediaPeers &peers = MediaPeers::get();
    QTemporaryDir m_src;
    bool m_ffmpeg = false;

    SystemPhotoMgr &store() { return SystemPhotoMgr::GetInstance(); }
    // Returned local paths start with "/system_photo", so tests append them to the application
    // directory and not to this folder.
    QString root() const { return peers.dir.path() + "/system_photo"; }

    QString picture(const QString &name, int width = 64, int height = 48)
    {
        const QString path = m_src.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(10, 120, 200));
        // Only a png suffix, in upper or lower case, gives PNG data. Other names hold JPEG data,
        // so "d.gif" is a readable picture with an unsupported name.
        image.save(path, QFileInfo(path).suffix().toLower() == "png" ? "PNG" : "JPG", 100);
        return path;
    }

    // A folder that does not exist gives an empty list as well, which is why unsupportedPicture
    // also checks that the folder exists.
    QStringList filesIn(const QString &sub) const { return QDir(root() + sub).entryList(QDir::Files); }

private slots:
    void initTestCase()
    {
        QVERIFY(peers.started);
        QVERIFY(m_src.isValid());
        m_ffmpeg = !QStandardPaths::findExecutable("ffmpeg").isEmpty();
        SystemClock::pin(QDateTime(QDate(2024, 1, 31), QTime(15, 30, 45, 123)));
    }

    void init()
    {
        peers.useShippedKeys();
        // Runs before each data row, so no two rows save at the same pinned time.
        SystemClock::advance(7);
    }

    // The pin reaches beyond this class, so it has to be lifted for code that runs later in the
    // process.
    void cleanupTestCase() { SystemClock::release(); }

    // Telling values: size in bytes, ratio, and the encoder parameters that follow.
    void ratioBySize_data()
    {
        // The ratio is the size as a whole percentage of 2 MiB, rounded down and capped at 100:
        // 20971 bytes are 0.99998 percent and give 0, 209716 give 10, and 5 MiB would be 250 but
        // gives 100. Quality is 100 minus the ratio, and the PNG level is the ratio divided by 10
        // without its remainder, so 25 gives 75 and 2. The video rate factor falls from 35 to 18.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("rateFactor");
        QTest::newRow("small") << qint64(20971) << 0 << 100 << 0 << 35;
        QTest::newRow("tenth") << qint64(209716) << 10 << 90 << 1 << 33;
        QTest::newRow("512 KiB") << qint64(524288) << 25 << 75 << 2 << 30;
        QTest::newRow("1 MiB") << qint64(1048576) << 50 << 50 << 5 << 26;
        QTest::newRow("almost 2 MiB") << qint64(1992295) << 95 << 5 << 9 << 18;
        QTest::newRow("2 MiB") << qint64(2097152) << 100 << 0 << 10 << 18;
        QTest::newRow("5 MiB") << qint64(5 * 1048576) << 100 << 0 << 10 << 18;
    }

    void ratioBySize()
    {
        QFETCH(qint64, size);
        QFETCH(int, ratio);
        QFETCH(int, quality);
        QFETCH(int, level);
        QFETCH(int, rateFactor);
        QFile f(m_src.filePath("sized.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Sets the length without writing content, which is enough because the ratio depends on
        // the size alone.
        QVERIFY(f.resize(size));
        f.close();
        QCOMPARE(store().getRatioByFileSize(f.fileName().toStdString()), ratio);
        QCOMPARE(SystemPhotoMgr::jpegQuality(ratio), quality);
        QCOMPARE(SystemPhotoMgr::pngLevel(ratio), level);
        QCOMPARE(SystemPhotoMgr::videoRateFactor(ratio), rateFactor);
        // A file that is not there is rated like one at the limit, not like an empty one.
        QCOMPARE(store().getRatioByFileSize(m_src.filePath("no-such-file").toStdString()), 100);
    }

    void savePhoto_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("extension");
        // Types 1 to 4 each have a folder, and the unknown type 9 falls back to the store's root.
        // The saved extension is normalised, so ".JPEG" becomes ".jpg" and ".PNG" becomes ".png".
        QTest::newRow("jpeg of a commodity") << "pics/a.JPEG" << 1 << "/product_head"
                                             << ".jpg";
        QTest::newRow("png of an assistant") << "pics/b.png" << 2 << "/assistant_head"
                                             << ".png";
        // The folder's name contains ".png", yet the result has to be a JPEG.
        QTest::newRow("jpeg substring first") << "x.png.d/photo.jpg" << 3 << "/assistant_leader_head"
                                              << ".jpg";
        QTest::newRow("lease head") << "台球/头像.PNG" << 4 << "/lease_head"
                                    << ".png";
        QTest::newRow("no type folder") << "c.jpg" << 9 << ""
                                        << ".jpg";
    }

    void savePhoto()
    {
        QFETCH(QString, source);
        QFETCH(int, type);
        QFETCH(QString, sub);
        QFETCH(QString, extension);
        const PhotoSaveResult saved = store().SavePhoto(type, picture(source).toStdString(), 100);

        const QString localPath = QString::fromStdString(saved.localPath);
        // The variable parts are escaped so that the dot in the extension matches only a dot. The
        // name itself has to carry exactly 17 digits.
        const QRegularExpression form("^/system_photo" + QRegularExpression::escape(sub) + "/IMG_(\\d{17})"
            + QRegularExpression::escape(extension) + "$");
        QVERIFY2(form.match(localPath).hasMatch(), qPrintable(localPath));
        const QString name = localPath.section('/', -1);
        // For type 1 this is the prefix followed by "12/product_head/IMG_" and the digits. For
        // type 9 the folder is empty and the name follows "12/" directly.
        QCOMPARE(QString::fromStdString(saved.ossUrl), peers.webUrlPrefix + "12" + sub + "/" + name);
        const QString file = peers.dir.path() + localPath;
        QVERIFY(!QImage(file).isNull());
        // What was uploaded equals the stored local file, which may differ from the source after
        // re-encoding.
        QCOMPARE(MediaPeers::read(peers.object("12" + sub + "/" + name)), MediaPeers::read(file));
        QVERIFY(filesIn(sub).filter("Temp_").isEmpty());
    }

    void unsupportedPicture_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("gif") << "d.gif";
        // The extension ".JPEG" is accepted in savePhoto, but this mix of cases is not.
        QTest::newRow("mixed case") << "e.Jpg";
    }

    void unsupportedPicture()
    {
        QFETCH(QString, source);
        // Starting without the store shows that the folder is created even though the picture is
        // then refused.
        QDir(root()).removeRecursively();
        const PhotoSaveResult saved = store().SavePhoto(1, picture(source).toStdString(), 100);
        QVERIFY(saved.ossUrl.empty());
        QVERIFY(saved.localPath.empty());
        QVERIFY(QDir(root() + "/product_head").exists());
        QVERIFY(filesIn("/product_head").isEmpty());
    }

    void refusedUploadLeavesNothing()
    {
        peers.useOtherKeys();
        // Earlier cases may have saved pictures in this folder, so the list is compared instead of
        // being expected empty.
        const QStringList before = filesIn("/assistant_head");
        const PhotoSaveResult saved = store().SavePhoto(2, picture("f.jpg").toStdString(), 100);
        QVERIFY(saved.ossUrl.empty());
        QVERIFY(saved.localPath.empty());
        QCOMPARE(filesIn("/assistant_head"), before);
    }

    void videoPathStaysAPath()
    {
        // Shell metacharacters in the folder and the name: a shell would run "touch".
        const QString marker = m_src.filePath("pwned");
        // The marker is a full path, so its slashes split this name into nested folders, and
        // mkpath is needed to create them.
        const QString folder = m_src.filePath(QStringLiteral("clip \"x\" & touch %1; y").arg(marker));
        QVERIFY(QDir().mkpath(folder));
        const QString source = folder + QStringLiteral("/a\"b & c; d.mp4");
        bool realVideo = false;
        if (m_ffmpeg) {
            QProcess make;
            // QProcess hands over the arguments as a list, so no shell reads the quotes. The
            // "file:" prefix makes ffmpeg take the rest as a file name and not as a protocol.
            make.start("ffmpeg",
                { "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t",
                    "1", "-pix_fmt", "yuv420p", "-y", "file:" + source });
            QVERIFY(make.waitForFinished(60000));
            realVideo = make.exitCode() == 0;
        } else {
            QVERIFY(MediaPeers::write(source, "not a video"));
        }

        const auto command = SystemPhotoMgr::transcodeCommand(source.toStdString(), "/tmp/t.mp4", 50);
        QCOMPARE(command.first, std::string("ffmpeg"));
        // The whole path must appear as one argument, without added quotes or escapes.
        QVERIFY(std::find(command.second.begin(), command.second.end(), "file:" + source.toStdString())
            != command.second.end());
        // Ratio 50 maps to rate factor 26, as in the 1 MiB row of ratioBySize_data.
        QVERIFY(std::find(command.second.begin(), command.second.end(), "26") != command.second.end());

        // Below 2 MiB a video handed to SavePhoto is transcoded.
        const PhotoSaveResult saved = store().SavePhoto(5, source.toStdString(), 100);
        QVERIFY(!saved.ossUrl.empty());
        const QByteArray stored
            = MediaPeers::read(peers.dir.path() + QString::fromStdString(saved.localPath));
        QVERIFY(QString::fromStdString(saved.localPath).startsWith("/system_photo/assistant_video/VIDEO_"));
        if (realVideo) {
            QVERIFY(stored != MediaPeers::read(source));
            // An MP4 file starts with a four-byte box size followed by the type "ftyp", so this
            // shows that a real container was written.
            QCOMPARE(stored.mid(4, 4), QByteArray("ftyp"));
        } else {
            QCOMPARE(stored, MediaPeers::read(source)); // no transcoder: the source unchanged
        }
        QVERIFY(filesIn("/assistant_video").filter("Temp_").isEmpty());
        QVERIFY(!QFile::exists(marker));
        QVERIFY(!QFile::exists(QDir::current().filePath("pwned")));
    }

    void brokenVideoIsCopied()
    {
        const QString source = m_src.filePath("broken.mp4");
        QVERIFY(MediaPeers::write(source, "no video at all"));
        // With either ratio the unreadable video has to arrive unchanged, so a failed transcode
        // costs the compression but not the file.
        for (int ratio : { 40, 100 }) {
            const PhotoSaveResult saved = store().SaveVideo(5, source.toStdString(), ratio);
            QCOMPARE(MediaPeers::read(peers.dir.path() + QString::fromStdString(saved.localPath)),
                QByteArray("no video at all"));
        }
        QVERIFY(filesIn("/assistant_video").filter("Temp_").isEmpty());
    }

    void deletePhoto()
    {
        const PhotoSaveResult saved = store().SavePhoto(1, picture("g.png").toStdString(), 100);
        const QString file = peers.dir.path() + QString::fromStdString(saved.localPath);
        // "/system_photo" has 13 characters. Cutting them off leaves "/product_head/" and the
        // name, which belongs under "12" in the store.
        const QString object = peers.object("12" + QString::fromStdString(saved.localPath).mid(13));
        QVERIFY(QFile::exists(object));

        // Refused by the service: the local file and the object both stay.
        peers.useOtherKeys();
        QVERIFY(!store().DeletePhoto(file.toStdString(), saved.ossUrl));
        // The local file outlives a refused remote delete, so it may be removed only once the
        // service has agreed.
        QVERIFY(QFile::exists(file));
        QVERIFY(QFile::exists(object));
        peers.useShippedKeys();

        // An address of another venue: nothing is deleted.
        std::string other = saved.ossUrl;
        // The first "/12/" in the address is the venue folder right after the prefix. Keys are
        // valid again here, so the refusal comes from the venue and not from the signature.
        other.replace(other.find("/12/"), 4, "/13/");
        QVERIFY(!store().DeletePhoto(file.toStdString(), other));
        QVERIFY(QFile::exists(file));

        // A file outside the store is never deleted.
        const QString outside = picture("outside.png");
        // The text starts with the store's folder, but the ".." parts climb out of it, so
        // comparing the beginning of the path is not enough.
        QVERIFY(!store().DeletePhoto(
            (root() + "/product_head/../../../" + QFileInfo(outside).fileName()).toStdString(),
            saved.ossUrl));
        QVERIFY(!store().DeletePhoto(outside.toStdString(), saved.ossUrl));
        QVERIFY(QFile::exists(outside));

        // The same picture went through the refused calls above, so this success also shows that
        // none of them damaged it.
        QVERIFY(store().DeletePhoto(file.toStdString(), saved.ossUrl));
        QVERIFY(!QFile::exists(file));
        QVERIFY(!QFile::exists(object));
        // Gone locally: false, no request.
        QVERIFY(!store().DeletePhoto(file.toStdString(), saved.ossUrl));
    }
};

static RegisterTestClass<SystemPhotoMgrTest> registered;
#include "SystemPhotoMgrTest.moc"
