/*
 * Runs Excel's template and picture calls inside a temporary program folder, with no real dialog
 * or opener involved. init() puts recordOpen and answerSave into the UrlOpener and FileChooser
 * function pointers. Both talk to the tests through the globals below: a test sets g_saveAs before
 * it saves, then reads g_opened or g_proposed. Templates and local pictures are checked by the
 * returned reply and the files on disk. Downloads go to a loopback server; the call's reply says
 * they were accepted, and the outcome follows in the downPictureResult signal.
 */
#include "app/state/globals.h"
#include "bridge/excel/Excel.h"
#include "export/ImportTemplates.h"
#include "platform/UrlOpener.h"
#include "platform/XlsxReader.h"
#include "services/FileChooser.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "support/Workbook.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <thread>

// The templates put on the desktop and opened there, and pictures saved from the page: copied
// from the program's picture folder or downloaded, each download to its own file, its outcome
// told to the page.
class TemplateAndPictureTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void badType_data();
    void badType();
    void templateCopiedOnce();
    void templateMissing();
    void localCopy_data();
    void localCopy();
    void downloads();

private:
    std::unique_ptr<TestAppDir> m_dir;
    // Read when the object is constructed, before init() replaces HOME, so cleanup() can put the
    // real value back.
    QByteArray m_home = qgetenv("HOME");
    // The opener in place before the first init(), kept for the same reason.
    bool (*m_opener)(const QUrl &) = UrlOpener::open;
};

static RegisterTestClass<TemplateAndPictureTest> registered;

namespace {

// Global because a plain function pointer carries no state of its own; emptied in init(), so the
// isEmpty() checks concern the current data row.
QList<QUrl> g_opened;
// The path the user "picks" in the save dialog. init() does not reset it, so a test sets it before
// each save it expects to go through.
QString g_saveAs;
QString g_proposed;

// Returning true reports the address as opened, so openExcel takes its success path without
// starting a program.
bool recordOpen(const QUrl &url)
{
    g_opened << url;
    return true;
}

// Despite its name, the second argument holds a whole proposed path: localCopy() expects the home
// folder plus "/二维码.png" in it.
QString answerSave(const QString &, const QString &folder, const QString &)
{
    g_proposed = folder;
    return g_saveAs;
}

} // namespace

// Qt Test calls this before each test function and again before each data row, so rows share no
// files.
void TemplateAndPictureTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    qputenv("HOME", m_dir->path().toUtf8());
    // On Linux, QStandardPaths looks for user-dirs.dirs under this folder to find the desktop.
    // Without the change, a user's own settings could send the copied templates to the real
    // desktop.
    qputenv("XDG_CONFIG_HOME", m_dir->filePath("config").toUtf8());
    g_strExeDir = m_dir->path();
    g_opened.clear();
    UrlOpener::open = &recordOpen;
    FileChooser::saveAs = &answerSave;
}

// Qt Test runs this after a failed check too, so the replaced pointers and HOME don't reach later
// tests. The folder goes last, once HOME no longer names it.
void TemplateAndPictureTest::cleanup()
{
    FileChooser::saveAs = nullptr;
    UrlOpener::open = m_opener;
    qputenv("HOME", m_home);
    qunsetenv("XDG_CONFIG_HOME");
    m_dir.reset();
}

void TemplateAndPictureTest::badType_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::newRow("3") << QJsonObject { { "type", 3 } };
    QTest::newRow("none") << QJsonObject();
    // The number 2 is a valid type, as templateCopiedOnce() shows; the same digit as a string is
    // refused, not converted.
    QTest::newRow("as text") << QJsonObject { { "type", "2" } };
}

void TemplateAndPictureTest::badType()
{
    QFETCH(QJsonObject, request);
    QCOMPARE(Excel().openExcel(request), (QJsonObject { { "status", 400 }, { "message", "参数错误" } }));
    QVERIFY(g_opened.isEmpty());
}

void TemplateAndPictureTest::templateCopiedOnce()
{
    // Puts the templates into the program folder, where openExcel finds its source;
    // templateMissing() leaves this step out to get the refusal.
    QVERIFY(ImportTemplates::ensure(g_strExeDir));
    XlsxReader book;
    QVERIFY(book.open(g_strExeDir + "/vipImport.xlsx"));
    QCOMPARE(Workbook::texts(book.rows(0).value(1)).size(), 14);
    QVERIFY(book.open(g_strExeDir + "/commodity.xlsx"));
    QCOMPARE(Workbook::texts(book.rows(0).value(1)).first(), QString("商品名称"));

    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    Excel excel;
    QCOMPARE(excel.openExcel({ { "type", 2 } }),
        (QJsonObject { { "status", 200 }, { "message", "已将模板复制到桌面，正在打开commodity.xlsx" } }));
    QCOMPARE(g_opened, QList<QUrl> { QUrl::fromLocalFile(desktop + "/commodity.xlsx") });

    // The cashier's entries in the desktop copy stay; the copy is opened again as it is.
    QFile copy(desktop + "/commodity.xlsx");
    QVERIFY(copy.open(QIODevice::Append));
    copy.write("entries");
    // Flushes the added bytes before openExcel runs again, and lets the same QFile be reopened for
    // reading below.
    copy.close();
    QCOMPARE(excel.openExcel({ { "type", 2 } }),
        (QJsonObject { { "status", 200 }, { "message", "正在打开" + desktop + "/commodity.xlsx" } }));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QVERIFY(copy.readAll().endsWith("entries"));
}

void TemplateAndPictureTest::templateMissing()
{
    QCOMPARE(Excel().openExcel({ { "type", 1 } }),
        (QJsonObject { { "status", 400 },
            { "message", "复制模板失败，桌面已存在vipImport.xlsx文件，或源文件被删除" } }));
    QVERIFY(g_opened.isEmpty());
}

void TemplateAndPictureTest::localCopy_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("message");
    QTest::newRow("a picture of the program's folder") << "img/qr.png" << "保存成功";
    QTest::newRow("a stored photo") << "system_photo/product_head/qr.png"
                                    << "保存成功";
    QTest::newRow("a file elsewhere") << "other/qr.png" << "保存失败";
    // The path begins with an allowed folder but resolves to other/qr.png, which exists. The
    // refusal must therefore come from where the path leads, not from its first part.
    QTest::newRow("the photos left by ..") << "system_photo/../other/qr.png"
                                           << "保存失败";
    QTest::newRow("the folder left by ..") << "img/../other/qr.png" << "保存失败";
    QTest::newRow("no such file") << "img/none.png" << "保存失败";
    QTest::newRow("HTTP in capitals is a path") << "HTTP://127.0.0.1/qr.png" << "保存失败";
}

void TemplateAndPictureTest::localCopy()
{
    QFETCH(QString, source);
    QFETCH(QString, message);
    // All three pictures are written for every row, so a refusal of other/qr.png can't be
    // explained by a missing file.
    for (const QString folder : { "img", "other", "system_photo/product_head" }) {
        QVERIFY(QDir(m_dir->path()).mkpath(folder));
        QFile picture(m_dir->filePath(folder + "/qr.png"));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write("png");
    }
    g_saveAs = m_dir->filePath("saved.png");
    // The comparison is case-sensitive and matches just the capitals row, which is passed on
    // unchanged; the other sources become absolute paths in the temporary folder.
    const QString address = source.startsWith("HTTP") ? source : m_dir->filePath(source);
    const QJsonObject reply = Excel().downPictureHander({ { "imgurl", address }, { "title", "二维码" } });
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(QFile::exists(g_saveAs), message == "保存成功");
    QCOMPARE(g_proposed, QDir::homePath() + "/二维码.png");
    if (message != "保存成功")
        return;
    // Saved again over the same file (the dialog asked before replacing it): replaced whole.
    QFile picture(m_dir->filePath(source));
    // The new content is four bytes against the earlier three ("png2" after "png"), so a stale or
    // partial copy would show in the comparison below.
    QVERIFY(picture.open(QIODevice::WriteOnly | QIODevice::Truncate));
    picture.write("png2");
    picture.close();
    QCOMPARE(Excel()
                 .downPictureHander({ { "imgurl", address }, { "title", "二维码" } })
                 .value("message")
                 .toString(),
        message);
    QFile saved(g_saveAs);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("png2"));
    QVERIFY(!QFile::exists(g_saveAs + ".part"));
    // Never over the picture itself.
    g_saveAs = m_dir->filePath(source);
    QCOMPARE(Excel()
                 .downPictureHander({ { "imgurl", address }, { "title", "二维码" } })
                 .value("message")
                 .toString(),
        QString("保存失败"));
    QVERIFY(QFile::exists(g_saveAs));
}

void TemplateAndPictureTest::downloads()
{
    HttpStandIn server;
    server.get("/a.png", [](const httplib::Request &, httplib::Response &res) { res.set_content("AAAA", "image/png"); });
    server.get("/b.png", [](const httplib::Request &, httplib::Response &res) { res.set_content("BB", "image/png"); });
    // 11 * 1024 * 1024 is 11,534,336 bytes, above the 10,485,760 of a 10 MB limit.
    server.get("/big.png", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(std::string(11 * 1024 * 1024, 'x'), "image/png");
    });
    // The target exists and would answer "AAAA", the same bytes first.png already holds. The
    // expected 302 message, not the file's content, is what shows that the redirect isn't
    // followed.
    server.get("/moved.png", [](const httplib::Request &, httplib::Response &res) {
        res.status = 302;
        res.set_header("Location", "/a.png");
    });
    // Headers and part of the body, then nothing more.
    server.get("/stalled.png", [](const httplib::Request &, httplib::Response &res) {
        // Announces 1000 bytes but sends 4. Returning true brings a second call with offset 4,
        // which sleeps for 4 s, past the 2 s timeout, and then returns false to end the answer.
        res.set_content_provider(1000, "image/png", [](size_t offset, size_t, httplib::DataSink &sink) {
            if (offset == 0) {
                sink.write("half", 4);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
            return false;
        });
    });
    QVERIFY(server.start());
    const QString base = server.baseUrl();
    // Long enough for 11 MB over loopback on a busy machine, well short of the stalled answer's pause.
    g_httpTimeoutMs = 2000;

    Excel excel;
    // Connected before the first request, so no outcome is missed.
    QSignalSpy results(&excel, &Excel::downPictureResult);
    // Two in flight at once, each to its own file.
    g_saveAs = m_dir->filePath("first.png");
    QCOMPARE(excel.downPictureHander({ { "imgurl", base + "a.png" } }).value("status").toInt(), 200);
    // Changed while the first download may still be running: the destination has to be settled
    // when the call is made, or "AAAA" would land in second.png.
    g_saveAs = m_dir->filePath("second.png");
    QCOMPARE(excel.downPictureHander({ { "imgurl", base + "b.png" } }).value("status").toInt(), 200);
    QTRY_COMPARE(results.size(), 2);
    QFile first(m_dir->filePath("first.png"));
    QFile second(m_dir->filePath("second.png"));
    QVERIFY(first.open(QIODevice::ReadOnly) && second.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), QByteArray("AAAA"));
    QCOMPARE(second.readAll(), QByteArray("BB"));
    QCOMPARE(results.at(0).at(0).toJsonObject().value("status").toInt(), 200);

    // Failures reach the page and leave the destination as it was.
    struct Case
    {
        const char *path;
        // Matched as a prefix, so the text after "下载出错:" for missing.png, a path without a route,
        // is left open.
        const char *message;
    };
    for (const Case &c : { Case { "missing.png", "下载出错:" }, Case { "moved.png", "服务器返回错误，状态码:302" },
             Case { "big.png", "下载出错:图片超过10MB" },
             Case { "stalled.png", "下载出错:下载超时" } }) {
        // Without this, the wait for one result would be met at once by an earlier outcome.
        results.clear();
        g_saveAs = m_dir->filePath("first.png");
        // Even a download bound to fail is accepted with 200 here; its 400 comes with the signal.
        QCOMPARE(excel.downPictureHander({ { "imgurl", base + c.path } }).value("status").toInt(), 200);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 8000);
        const QJsonObject result = results.at(0).at(0).toJsonObject();
        QCOMPARE(result.value("status").toInt(), 400);
        QVERIFY2(result.value("message").toString().startsWith(QString::fromUtf8(c.message)),
            qPrintable(result.value("message").toString()));
        // The file is still open and was read to its end above; without the seek, readAll() would
        // return nothing.
        QVERIFY(first.seek(0));
        QCOMPARE(first.readAll(), QByteArray("AAAA"));
    }

    // Only http(s) addresses are fetched.
    g_saveAs = m_dir->filePath("third.png");
    // Refused directly by the return value, before any signal is involved.
    QCOMPARE(excel.startNetworkDownload("ftp://127.0.0.1/a.png"), false);
    QCOMPARE(excel.downPictureHander({ { "imgurl", "" } }),
        (QJsonObject { { "status", 400 }, { "message", "保存错误" } }));
    server.stop();
}

#include "TemplateAndPictureTest.moc"
