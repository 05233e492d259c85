/*
 * Drives the Xprinter bridge through its JSON methods and checks what comes out the other side:
 * PDFs from a file-backed printer, rows in the local database, requests received by a local HTTP
 * service and sentences logged by a speech engine. Printed pages are read back with pdftotext,
 * pdfinfo and pdftoppm, which must be installed. Setup gives each test and data row a new
 * database, a pinned clock and the same printer and venue texts, which tests then alter freely.
 * The venue id, service address and voice settings are not reset there, so tests that need them
 * set their own.
 */
#include "app/state/globals.h"
#include "app/RemoteCommands.h"
#include "bridge/xprinter/Xprinter.h"
#include "db/Database.h"
#include "platform/PrintDevice.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "services/notices/TTsMessageClass.h"
#include "support/TestAppDir.h"
#include "StandInSpeech.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include <QtPlugin>

#include <atomic>
#include <mutex>

// A static plugin is linked in but stays unknown to Qt until it is imported; without this the
// speech engine would not be found.
Q_IMPORT_PLUGIN(StandInSpeechPlugin)

namespace {

const QString kPrinter = QStringLiteral("前台票据机");

// A line of text as the PDF holds it, in points from the top left of the page.
struct PdfLine
{
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    double height() const { return yMax - yMin; }
};

// Gives an empty string when the program is missing, runs longer than 30 seconds or exits with an
// error. Callers then see no lines or no page size, and their checks fail there.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Turns pdftotext's layout output into lines with their boxes. Words are joined by one space, so
// wider gaps inside a line are lost, while text set far enough apart comes back as separate lines.
QVector<PdfLine> pdfLines(const QString &path)
{
    const QString html = run(QStringLiteral("pdftotext"), { QStringLiteral("-bbox-layout"), path, QStringLiteral("-") });
    // A line element spans several lines of output, hence the dot matching line breaks; the lazy
    // group stops at the first closing tag, so neighbouring lines are not merged.
    static const QRegularExpression lineRe(
        QStringLiteral("<line xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">(.*?)</line>"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression wordRe(QStringLiteral("<word[^>]*>([^<]*)</word>"));
    QVector<PdfLine> lines;
    auto it = lineRe.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        QStringList words;
        auto w = wordRe.globalMatch(m.captured(5));
        // Only the ampersand is unescaped. Expected texts holding other escaped characters, such
        // as angle brackets, would not match.
        while (w.hasNext())
            words << w.next().captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        lines.append({ words.join(QLatin1Char(' ')), m.captured(1).toDouble(), m.captured(2).toDouble(),
                       m.captured(3).toDouble(), m.captured(4).toDouble() });
    }
    return lines;
}

QStringList texts(const QVector<PdfLine> &lines)
{
    QStringList result;
    for (const PdfLine &l : lines)
        result << l.text;
    return result;
}

// Matches the whole line, not a part of it, and returns the first hit or -1.
int indexOf(const QVector<PdfLine> &lines, const QString &text)
{
    for (int i = 0; i < lines.size(); ++i)
        if (lines.at(i).text == text)
            return i;
    return -1;
}

// The page's width and height in points.
QSizeF pageSize(const QString &path)
{
    static const QRegularExpression re(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    const auto m = re.match(run(QStringLiteral("pdfinfo"), { path }));
    // Without a match the default QSizeF is returned, whose width of -1 fails the callers' size
    // checks.
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// The top `heightPt` points of the page rendered by pdftoppm at one pixel a point.
QImage render(const QString &path, int heightPt)
{
    const QString prefix = path + QStringLiteral(".top");
    // The page is 3000 mm tall, about 8504 pixels at this resolution, so -H keeps just the part a
    // test looks at. With -singlefile the output name is the prefix plus .png, with no page
    // number.
    run(QStringLiteral("pdftoppm"), { QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("72"),
                                      QStringLiteral("-singlefile"), QStringLiteral("-y"), QStringLiteral("0"),
                                      QStringLiteral("-H"), QString::number(heightPt), QStringLiteral("-W"),
                                      QStringLiteral("400"), path, prefix });
    return QImage(prefix + QStringLiteral(".png"));
}

// Scans from top up to but not including bottom. Grey below 200 counts as ink, so faint smoothing
// at glyph edges passes as blank. A null image has no rows and counts as blank, so a true result
// means something only once the image is known to have loaded.
bool blank(const QImage &image, int top, int bottom)
{
    for (int y = top; y < bottom && y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200)
                return false;
    return true;
}

// An inch is 25.4 mm or 72 pt: 58 mm gives about 164.4 pt and 80 mm about 226.8 pt.
double mmToPt(double mm)
{
    return mm / 25.4 * 72;
}

// Returns the number of rows changed or -1 on error, so comparing with 1 catches both a failed
// statement and one that touched no row.
int exec(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(sql))
        return -1;
    return q.numRowsAffected();
}

// Lists arrive as an object keyed by position, "0", "1" and so on; a reply without data gives an
// empty object. Keys sort as text, so iterating follows the positions only up to ten entries.
QJsonObject rows(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("data")).toObject();
}

} // namespace

class XprinterTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test function and around each row its _data
    // function adds.
    void init();
    void cleanup();
    void cleanupTestCase();

    void printerNames();
    void receipt_data();
    void receipt();
    void receiptLineKeys();
    void missingQrPictureLeavesItsBlank();
    void previewIsAPdfForThePage();
    void receiptBeforePaperChosen_data();
    void receiptBeforePaperChosen();
    void receiptLinesWhole_data();
    void receiptLinesWhole();
    void printsFailWithoutPrinter();
    void docket_data();
    void docket();

    void queueNumbersAndTickets();
    void earlyMorningKeepsLastEvening();
    void listFilters();
    void remoteCommands();

    void cloudPrinter();
    void cloudPrintContent();

    void voiceList();
    void voiceTest_data();
    void voiceTest();

private:
    std::unique_ptr<TestAppDir> m_dir;
    // Directory inside m_dir where the file printer puts its PDFs; it goes away with m_dir.
    QString m_prints;
};

void XprinterTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase());
    m_prints = m_dir->filePath(QStringLiteral("prints"));
    // Prints to this name now end up as files in m_prints. The registration outlives the test, so
    // cleanup has to undo it.
    PrintDevice::useFilePrinter(kPrinter, m_prints);
    // The bridge prints to the printer named here; a name with no printer behind it makes prints
    // fail.
    g_strPrinterName = kPrinter;
    g_nPrinterSize = 58;
    g_nPrinterFontSize = 2;
    g_strStadiumName = QStringLiteral("星河台球会所");
    g_strOperatorName = QStringLiteral("小林");
    g_strPrintTopWelcome = QStringLiteral("欢迎光临");
    g_strPrintBottomEnd = QStringLiteral("谢谢惠顾");
    g_strPrintStadiumTel = QStringLiteral("0571-88886666");
    // Empty address and QR texts take no room, so the base receipt ends with the telephone and the
    // closing rule. Tests that need these parts set them.
    g_strPrintStadiumAddress = QString();
    g_strQrCodeUrl = QString();
    g_strQrCodeDescribe = QString();
    g_httpTimeoutMs = 5000;
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 30, 0)));
    // The opening hour is where one business day ends and the next begins for the waiting list.
    // The pinned 15:30 lies well after it.
    QCOMPARE(exec(QStringLiteral("INSERT INTO stadium (openTime) VALUES ('09')")), 1);
}

void XprinterTest::cleanup()
{
    SystemClock::release();
    // Empty names switch the file printer off before its directory is removed.
    PrintDevice::useFilePrinter(QString(), QString());
    m_dir.reset();
}

void XprinterTest::cleanupTestCase()
{
    // Some tests call a number without waiting for the speech, for example listFilters. The
    // retrying check keeps the event loop running, which the speech engine needs to finish, until
    // nothing is queued.
    QTRY_VERIFY(TTsMessageClass::instance()->waiting().isEmpty());
}

void XprinterTest::printerNames()
{
    Xprinter x;
    QJsonObject reply = x.printerName();
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("查询成功"));
    const QJsonObject first = rows(reply).value("0").toObject();
    QCOMPARE(first.value("name").toString(), kPrinter);
    QCOMPARE(first.value("check").toBool(), true);
    // Which further printers are listed depends on the machine, so they are checked only for not
    // being marked as chosen.
    for (const QString &key : rows(reply).keys())
        if (key != QLatin1String("0"))
            QCOMPARE(rows(reply).value(key).toObject().value("check").toBool(), false);

    // The name is compared exactly.
    g_strPrinterName = kPrinter + QStringLiteral(" ");
    reply = x.printerName();
    QCOMPARE(rows(reply).value("0").toObject().value("check").toBool(), false);
}

void XprinterTest::receipt_data()
{
    // bodyPt is the expected type size of the body. widthPx is the text width in units of 1/120
    // inch, which receipt() converts to points.
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("fontSetting");
    QTest::addColumn<bool>("handover");
    QTest::addColumn<int>("bodyPt");
    QTest::addColumn<int>("widthPx");

    struct Row { int paper, setting, body, width; };
    // Expected type size and text width for each paper and font setting. On either roll larger
    // type goes with fewer units of width.
    const Row table[] = { { 58, 1, 7, 500 }, { 58, 2, 8, 420 }, { 58, 3, 9, 400 },
                          { 80, 1, 8, 600 }, { 80, 2, 10, 480 }, { 80, 3, 12, 400 } };
    for (const Row &r : table) {
        // Every combination appears twice, plain and as handover, giving 12 rows in all.
        QTest::addRow("%d mm, size %d", r.paper, r.setting) << r.paper << r.setting << false << r.body << r.width;
        // A handover receipt: 7 pt on the width of font size 1.
        const int handoverWidth = r.paper == 58 ? 500 : 600;
        QTest::addRow("%d mm, size %d, handover", r.paper, r.setting)
            << r.paper << r.setting << true << 7 << handoverWidth;
    }
}

void XprinterTest::receipt()
{
    QFETCH(int, paper);
    QFETCH(int, fontSetting);
    QFETCH(bool, handover);
    QFETCH(int, bodyPt);
    QFETCH(int, widthPx);
    g_nPrinterSize = paper;
    g_nPrinterFontSize = fontSetting;
    // Wider than the text width.
    const QString longLine = QStringLiteral("备注:") + QStringLiteral("青岛啤酒可口可乐农夫山泉").repeated(2) + QStringLiteral("尾");
    // Many lines wide.
    const QString longerLine = QStringLiteral("长行:") + QStringLiteral("一二三四五六七八九十").repeated(6);
    // The empty text at key 0 takes no line, so the table number from key 1 stands right after the
    // header. The remark has 28 characters and ends in 尾, so a lost tail would show; the longer
    // line has 63.
    QJsonObject data { { "0", "" }, { "1", QStringLiteral("台号:A01") }, { "2", longLine },
                       { "3", QStringLiteral("合计:12.00") }, { "4", longerLine } };
    if (handover)
        data.insert("printHandover", 1);

    Xprinter x;
    const QJsonObject reply = x.alonePrint(data);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("请求成功"));
    // A handover prints in its own type size whatever the setting; the stored setting must be the
    // same afterwards.
    QCOMPARE(g_nPrinterFontSize, fontSetting);
    QCOMPARE(g_nPrinterSize, paper);

    const QString pdf = PrintDevice::lastFile();
    QVERIFY(QFile::exists(pdf));
    const QSizeF page = pageSize(pdf);
    QVERIFY2(qAbs(page.width() - mmToPt(paper)) < 1, qPrintable(QString::number(page.width())));
    // The page is a fixed 3000 mm length of roll, whatever the receipt holds.
    QVERIFY(qAbs(page.height() - mmToPt(3000)) < 1);

    const QVector<PdfLine> lines = pdfLines(pdf);
    const QStringList t = texts(lines);
    // The header takes indexes 0 to 4, rule included, so the first body line has index 5.
    QCOMPARE(t.mid(0, 5),
             QStringList({ QStringLiteral("星河台球会所"), QStringLiteral("欢迎光临"),
                           QStringLiteral("打印时间:2026.12.14 15:30:00"), QStringLiteral("收银员:小林"),
                           QString(54, QLatin1Char('-')) }));
    QCOMPARE(t.at(5), QStringLiteral("台号:A01"));
    // A long line is printed whole, wrapped over the lines it needs, none wider than the text
    // width or past the paper.
    const auto whole = [&t](int from, const QString &next) {
        // Joins the printed lines from one index up to the next known line. Spaces are removed
        // because reading back may put them between words; the expected texts hold none. If the
        // next line is not found further on, the empty result fails the comparison.
        const int to = t.indexOf(next, from);
        return to > from ? t.mid(from, to - from).join(QString()).remove(QLatin1Char(' ')) : QString();
    };
    const int total = t.indexOf(QStringLiteral("合计:12.00"));
    // The remark starts at index 6, right after the table number, and runs up to the total.
    QCOMPARE(whole(6, QStringLiteral("合计:12.00")), longLine);
    QCOMPARE(whole(total + 1, QStringLiteral("谢谢惠顾")), longerLine);
    // For 58 mm and size 2, 420 units make 420 * 72 / 120 = 252 pt, plus 1 pt of tolerance. The
    // check below also holds each line to the paper's own right edge.
    const double widthPt = widthPx * 72.0 / 120 + 1;
    for (const PdfLine &line : lines)
        QVERIFY2(line.xMax - line.xMin <= widthPt && line.xMax <= page.width() + 0.5, qPrintable(line.text));
    const int thanks = t.indexOf(QStringLiteral("谢谢惠顾"));
    QCOMPARE(t.at(thanks + 1), QStringLiteral("0571-88886666"));
    QCOMPARE(t.last(), QString(54, QLatin1Char('-')));

    // The body's type against the 15 pt title.
    const double ratio = lines.at(5).height() / lines.at(0).height();
    QVERIFY2(qAbs(ratio - bodyPt / 15.0) < 0.06, qPrintable(QString::number(ratio)));

    QVERIFY(!render(pdf, 300).isNull());
}

// n keys are looked up as "0" … n−1; a missing or empty one takes no room.
void XprinterTest::receiptLineKeys()
{
    Xprinter x;
    QCOMPARE(x.alonePrint({ { "1", "L1" }, { "2", "L2" }, { "3", "L3" }, { "4", "L4" }, { "5", "L5" } })
                 .value("status").toInt(), 200);
    const QStringList t = texts(pdfLines(PrintDevice::lastFile()));
    // Five keys mean lookups "0" to "4". "0" is missing and leaves no gap, and "5" is not reached,
    // so L5 is not printed and the closing text follows L4.
    QCOMPARE(t.mid(5, 5), QStringList({ "L1", "L2", "L3", "L4", QStringLiteral("谢谢惠顾") }));
}

void XprinterTest::missingQrPictureLeavesItsBlank()
{
    // The path is relative to the application directory; no such file exists there in the new test
    // directory.
    g_strQrCodeUrl = QStringLiteral("/qr-missing.png");
    g_strQrCodeDescribe = QStringLiteral("扫码关注公众号");
    Xprinter x;
    QCOMPARE(x.alonePrint({ { "0", QStringLiteral("台号:A01") } }).value("status").toInt(), 200);
    const QString pdf = PrintDevice::lastFile();
    const QVector<PdfLine> lines = pdfLines(pdf);
    const int caption = indexOf(lines, QStringLiteral("扫码关注公众号"));
    // Must be above 0, not just found, because the line before the caption is read next.
    QVERIFY2(caption > 0, qPrintable(texts(lines).join(" | ")));
    const PdfLine &before = lines.at(caption - 1);
    QCOMPARE(before.text, QStringLiteral("0571-88886666"));
    const double gap = lines.at(caption).yMin - before.yMax;
    // The picture's place is 180 units of 1/120 inch high, 180 * 72 / 120 = 108 pt; 2 pt are
    // allowed for the text boxes.
    QVERIFY2(gap >= 180 * 72.0 / 120 - 2, qPrintable(QString::number(gap)));
    const QImage top = render(pdf, int(lines.at(caption).yMax) + 10);
    QVERIFY(!top.isNull());
    // Two rows are left out at either end so that the edges of the neighbouring text don't count
    // as ink.
    QVERIFY(blank(top, int(before.yMax) + 2, int(lines.at(caption).yMin) - 2));
    // Finding ink at the caption shows that the rendering and the coordinates agree, so the blank
    // above it is a real one.
    QVERIFY(!blank(top, int(lines.at(caption).yMin), int(lines.at(caption).yMax)));

    // A picture that exists is drawn into the blank.
    QImage picture(60, 60, QImage::Format_RGB32);
    // Solid black lies far below the grey limit in blank(), so a drawn picture can't be missed.
    picture.fill(Qt::black);
    QVERIFY(picture.save(g_strAppDirPath + QStringLiteral("/qr.png")));
    g_strQrCodeUrl = QStringLiteral("/qr.png");
    QCOMPARE(x.alonePrint({ { "0", QStringLiteral("台号:A01") } }).value("status").toInt(), 200);
    // The second receipt has the same texts as the first, so the positions measured there are used
    // again.
    const QImage drawn = render(PrintDevice::lastFile(), int(lines.at(caption).yMax) + 10);
    QVERIFY(!blank(drawn, int(before.yMax) + 2, int(lines.at(caption).yMin) - 2));
}

void XprinterTest::previewIsAPdfForThePage()
{
    const int printsBefore = QDir(m_prints).entryList(QDir::Files).size();
    Xprinter x;
    const QJsonObject reply = x.printWithPreview({ { "0", QStringLiteral("台号:B02") }, { "printHandover", 1 } });
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("请求成功"));
    // The reply carries the document itself in base64 as well as the path of the file it was
    // written to; both are checked.
    const QByteArray pdf = QByteArray::fromBase64(rows(reply).value("pdf").toString().toLatin1());
    QVERIFY(pdf.startsWith("%PDF"));
    const QString file = rows(reply).value("file").toString();
    QCOMPARE(file, Xprinter::previewPath());
    QVERIFY(texts(pdfLines(file)).contains(QStringLiteral("台号:B02")));
    // Nothing went to the printer; the font size setting is left alone.
    QCOMPARE(QDir(m_prints).entryList(QDir::Files).size(), printsBefore);
    // The handover key selects a smaller type for this document, which must not reach the stored
    // setting.
    QCOMPARE(g_nPrinterFontSize, 2);
}

void XprinterTest::receiptBeforePaperChosen_data()
{
    QTest::addColumn<bool>("preview");
    QTest::addColumn<int>("paper");
    // A freshly registered venue holds no paper width and no font size; a stored width no roll has
    // is taken the same way.
    QTest::newRow("print, none chosen") << false << 0;
    QTest::newRow("preview, none chosen") << true << 0;
    // A width other than zero takes a different path through a plain "is it set" test, so it has
    // its own row.
    QTest::newRow("preview, 57 mm stored") << true << 57;
}

// The receipt is laid out on the 58 mm roll the settings form shows, every line whole.
void XprinterTest::receiptBeforePaperChosen()
{
    QFETCH(bool, preview);
    QFETCH(int, paper);
    g_nPrinterSize = paper;
    // Zero means that no font size has been chosen.
    g_nPrinterFontSize = 0;
    const QStringList body { QStringLiteral("台号:A01"), QStringLiteral("可乐 x1 8.00"),
        QStringLiteral("合计:8.00"), QStringLiteral("现金:10.00 找零:2.00") };
    QJsonObject data;
    for (int i = 0; i < body.size(); ++i)
        data.insert(QString::number(i), body.at(i));

    Xprinter x;
    const QJsonObject reply = preview ? x.printWithPreview(data) : x.alonePrint(data);
    QCOMPARE(reply.value("status").toInt(), 200);
    // A preview names its file in the reply, while a print is found through the device. From here
    // on both must satisfy the same checks.
    const QString pdf = preview ? rows(reply).value("file").toString() : PrintDevice::lastFile();
    const QSizeF page = pageSize(pdf);
    QVERIFY2(qAbs(page.width() - mmToPt(58)) < 1, qPrintable(QString::number(page.width())));
    const QStringList t = texts(pdfLines(pdf));
    // Whole lines are compared, so a body line that had been wrapped or cut would not be found.
    for (const QString &line : body)
        QVERIFY2(t.contains(line), qPrintable(t.join(" | ")));
    QVERIFY2(t.contains(QStringLiteral("星河台球会所")), qPrintable(t.join(" | ")));
    // Falling back to 58 mm affects the layout alone: the setting still holds 0 or 57 afterwards.
    QCOMPARE(g_nPrinterSize, paper);
}

void XprinterTest::receiptLinesWhole_data()
{
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("fontSetting");
    // Two rolls and four settings make 8 rows; setting 0 stands for a size not yet chosen.
    for (const int paper : { 58, 80 })
        for (const int setting : { 0, 1, 2, 3 })
            QTest::addRow("%d mm, font size %d", paper, setting) << paper << setting;
}

// A new venue's receipt (no font size chosen yet) and each chosen size, on either roll: every line
// is printed whole within the paper, the long address, remark and name wrapped over the lines
// they need, nothing of them cut at the edge or left out.
void XprinterTest::receiptLinesWhole()
{
    QFETCH(int, paper);
    QFETCH(int, fontSetting);
    g_nPrinterSize = paper;
    g_nPrinterFontSize = fontSetting;
    g_strStadiumName = QStringLiteral("星河台球会所(文三路旗舰店)");
    g_strPrintStadiumAddress = QStringLiteral("浙江省杭州市西湖区文三路478号华星时代广场星河大厦3楼");
    const QString remark = QStringLiteral("备注:") + QStringLiteral("青岛啤酒可口可乐农夫山泉").repeated(3)
        + QStringLiteral("尾");
    // 83 characters without a space: wrapping at word boundaries alone would run this past the
    // edge, so it has to be broken inside the word.
    const QString unbroken = QStringLiteral("NO.") + QStringLiteral("0123456789").repeated(8);
    const QStringList body { QStringLiteral("台号:A01"), remark, QStringLiteral("合计:12.00"), unbroken };
    QJsonObject data;
    for (int i = 0; i < body.size(); ++i)
        data.insert(QString::number(i), body.at(i));

    Xprinter x;
    QCOMPARE(x.alonePrint(data).value("status").toInt(), 200);
    const QString pdf = PrintDevice::lastFile();
    const double pageWidth = pageSize(pdf).width();
    QVERIFY2(qAbs(pageWidth - mmToPt(paper)) < 1, qPrintable(QString::number(pageWidth)));
    const QVector<PdfLine> lines = pdfLines(pdf);
    // The right edge of each line may pass the paper by half a point at most, which allows for
    // rounding.
    for (const PdfLine &line : lines)
        QVERIFY2(line.xMax <= pageWidth + 0.5, qPrintable(line.text + " " + QString::number(line.xMax)));
    // Read back in order, the printed lines hold every text whole.
    const QString printed = texts(lines).join(QString()).remove(QLatin1Char(' '));
    // Moves past each text once found, so the texts must appear in the order given: name, cashier,
    // body lines, closing text, address. Spaces were removed from the printed side, so a text
    // added here must not contain any.
    int from = 0;
    for (const QString &text : QStringList { g_strStadiumName, QStringLiteral("收银员:小林") } + body
            + QStringList { QStringLiteral("谢谢惠顾"), g_strPrintStadiumAddress }) {
        const int at = printed.indexOf(text, from);
        QVERIFY2(at >= 0, qPrintable(text + " in " + printed));
        from = at + text.size();
    }
}

void XprinterTest::printsFailWithoutPrinter()
{
    // No printer is registered under this name, so the bridge has nowhere to print.
    g_strPrinterName = QStringLiteral("没有这台打印机");
    Xprinter x;
    QJsonObject reply = x.alonePrint({ { "0", "x" } });
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(g_nPrinterFontSize, 2);
    // Adding a party without asking for a ticket works without a printer. It also creates the row
    // with id 1 used below.
    QCOMPARE(x.insertAndUpdate({ { "name", "A" } }).value("status").toInt(), 200);
    reply = x.rowPrinting({ { "id", 1 } });
    QCOMPARE(reply.value("status").toInt(), 400);
    g_strPrinterName = kPrinter;
    // A ticket for a party that is not on the list is refused.
    QCOMPARE(x.rowPrinting({ { "id", 9 } }).value("status").toInt(), 400);
    // The same party that failed above prints once the printer name is back, so that failure came
    // from the printer and not from the row.
    QCOMPARE(x.rowPrinting({ { "id", 1 } }).value("status").toInt(), 200);
}

void XprinterTest::docket_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QStringList>("body");

    // Builds the request form the bridge reads: one flat object with the cells keyed by running
    // number.
    auto cells = [](const QStringList &values) {
        QJsonObject o;
        for (int i = 0; i < values.size(); ++i)
            o.insert(QString::number(i), values.at(i));
        return o;
    };
    // Cells come in groups of four, titles first. A request puts the number before the name; on
    // paper the name comes first, so 7, 可乐 is expected as 可乐, 7.
    const QStringList stockIn { "编号", "商品名称", "成本", "数量", "7", "可乐", "2.50", "24", "8", "薯片", "3.00", "10" };
    // The cells of a commodity line stand apart, seven spaces between them.
    QTest::newRow("stock-in") << 0 << cells(stockIn)
                              << QStringList({ "名称:商品入库单", "RULE", "商品名称 编号 成本 数量", "可乐", "7", "2.50",
                                               "24", "薯片", "8", "3.00", "10", "RULE" });
    // A thirteenth cell makes no fourth group.
    QTest::newRow("stock-in, 13 cells") << 0 << cells(stockIn + QStringList { "9" })
                                        << QStringList({ "名称:商品入库单", "RULE", "商品名称 编号 成本 数量", "可乐",
                                                         "7", "2.50", "24", "薯片", "8", "3.00", "10", "RULE" });
    // Goods sold at a table come in groups of five, the fifth being the line total. The table's
    // name travels under its own key and is printed below the document's title.
    QJsonObject table = cells({ "编号", "商品名称", "单价", "数量", "总价", "3", "红牛", "6.00", "2", "12.00" });
    table.insert("poolTableId", QStringLiteral("桌台号：中式-8"));
    QTest::newRow("in table") << 1 << table
                              << QStringList({ "名称:台内商品", QStringLiteral("桌台号：中式-8"), "RULE",
                                               "商品名称 编号 单价 数量 总价", "红牛", "3", "6.00", "2", "12.00",
                                               "RULE" });
    // Fewer cells than one group: no row at all, not even the titles.
    QTest::newRow("titles cut short") << 0 << cells({ "编号", "商品名称", "成本" })
                                      << QStringList({ "名称:商品入库单", "RULE", "RULE" });
}

void XprinterTest::docket()
{
    QFETCH(int, kind);
    QFETCH(QJsonObject, request);
    QFETCH(QStringList, body);
    // 27 characters, too wide for one line of the docket, so the address has to wrap.
    g_strPrintStadiumAddress = QStringLiteral("杭州市西湖区文三路") + QStringLiteral("某某大厦").repeated(4) + QStringLiteral("一楼");
    Xprinter x;
    // Kind 0 is the stock-in docket with groups of four, any other value the table's goods with
    // groups of five.
    const QJsonObject reply = kind == 0 ? x.inventoryReceiptPrinting(request) : x.poolTablePrinting(request);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("请求成功"));
    // A rule is cut at the edge of the paper.
    QStringList t = texts(pdfLines(PrintDevice::lastFile()));
    // How many dashes fit depends on the paper, so any line of 20 or more is replaced by a fixed
    // word before comparing.
    t.replaceInStrings(QRegularExpression(QStringLiteral("^-{20,}$")), QStringLiteral("RULE"));
    QCOMPARE(t.mid(0, 3), QStringList({ QStringLiteral("星河台球会所"), QStringLiteral("打印时间:2026.12.14 15:30:00"),
                                        QStringLiteral("收银员:小林") }));
    QCOMPARE(t.mid(3, body.size()), body);
    // Three header lines come before the body. For the first stock-in row, whose body has 12
    // lines, the closing text is at index 15, the telephone at 16 and the address starts at 17.
    QCOMPARE(t.at(3 + body.size()), QStringLiteral("谢谢惠顾"));
    QCOMPARE(t.at(4 + body.size()), QStringLiteral("0571-88886666"));
    // The wide address: printed whole over the lines it needs, then the closing rule.
    QCOMPARE(t.mid(5 + body.size(), t.size() - 6 - body.size()).join(QString()), g_strPrintStadiumAddress);
    // The 6 subtracted above is the three header lines, the closing text, the telephone and this
    // rule; what remains between is the address.
    QCOMPARE(t.last(), QStringLiteral("RULE"));
}

void XprinterTest::queueNumbersAndTickets()
{
    Xprinter x;
    // Has to exist before a number is called, since a spy records only signals sent after it was
    // made.
    QSignalSpy spoken(TTsMessageClass::instance(), &TTsMessageClass::started);
    for (const char *name : { "A", "B", "C" })
        QCOMPARE(x.insertAndUpdate({ { "name", name }, { "telphone", "138" }, { "poolTableType", 2 } })
                     .value("message").toString(), QStringLiteral("插入成功"));
    // Removes the highest number, leaving 1 and 2 on the list, so the next party is given 3 again.
    QCOMPARE(exec(QStringLiteral("DELETE FROM rowTables WHERE id = 3")), 1);

    // The next party takes the number after the highest one still listed, printed on its ticket.
    QCOMPARE(x.insertAndUpdate({ { "name", "D" }, { "isPrint", true } }).value("status").toInt(), 200);
    QJsonObject list = rows(x.returnAllrowTables({}));
    // A, B and D remain, so D stands at position "2".
    QCOMPARE(list.size(), 3);
    QJsonObject d = list.value("2").toObject();
    QCOMPARE(d.value("name").toString(), QStringLiteral("D"));
    QCOMPARE(d.value("rowNumber").toInt(), 3);
    // Compares whole lines, so the queue number has to stand alone on the ticket.
    QVERIFY(texts(pdfLines(PrintDevice::lastFile())).contains(QStringLiteral("3")));
    QVERIFY(qAbs(pageSize(PrintDevice::lastFile()).width() - mmToPt(58)) < 1);

    // A row whose number is not its id is called and printed by its number.
    QCOMPARE(exec(QStringLiteral("UPDATE rowTables SET rowNumber = 12 WHERE name = 'B'")), 1);
    const int bId = list.value("1").toObject().value("id").toInt();
    QCOMPARE(x.callRowNumbers({ { "id", bId } }).value("message").toString(), QStringLiteral("叫号成功"));
    // Speech starts from a queue after the reply has been given, so the signal has to be waited
    // for.
    QTRY_COMPARE(spoken.size(), 1);
    QCOMPARE(spoken.first().first().toString(),
             QStringLiteral("12号等位顾客请到前台12号等位顾客请到前台"));
    QCOMPARE(x.rowPrinting({ { "id", bId } }).value("message").toString(), QStringLiteral("打印成功"));
    QVERIFY(texts(pdfLines(PrintDevice::lastFile())).contains(QStringLiteral("12")));
    // No row has this id, so the call is refused.
    QCOMPARE(x.callRowNumbers({ { "id", 99 } }).value("status").toInt(), 400);

    // An edit keeps the number and puts the party back to waiting, stamped now.
    SystemClock::advance(60000);
    QCOMPARE(x.insertAndUpdate({ { "id", bId }, { "name", "B2" }, { "notes", "靠窗" } }).value("message").toString(),
             QStringLiteral("修改成功"));
    const QJsonObject b = rows(x.returnAllrowTables({ { "keyword", "B2" } })).value("0").toObject();
    QCOMPARE(b.value("rowNumber").toInt(), 12);
    // B had been called before the edit, so this state shows that editing resets it.
    QCOMPARE(b.value("status").toString(), QStringLiteral("等待中"));
    // The clock started at 15:30:00 and was moved on by 60000 ms.
    QCOMPARE(b.value("datetime").toString(), QStringLiteral("2026-12-14 15:31:00"));
}

void XprinterTest::earlyMorningKeepsLastEvening()
{
    Xprinter x;
    QSignalSpy spoken(TTsMessageClass::instance(), &TTsMessageClass::started);
    // Replaces the time pinned by init with the evening before.
    SystemClock::pin(QDateTime(QDate(2026, 12, 13), QTime(22, 40, 0)));
    QCOMPARE(x.insertAndUpdate({ { "name", "A" } }).value("status").toInt(), 200);
    QCOMPARE(x.insertAndUpdate({ { "name", "B" } }).value("status").toInt(), 200);

    // Before the opening hour the business day of last evening goes on.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(7, 30, 0)));
    // 07:30 is before the opening hour of 09, so the parties entered at 22:40 the day before are
    // still listed.
    QCOMPARE(rows(x.returnAllrowTables({})).size(), 2);
    QCOMPARE(x.callRowNumbers({ { "id", 2 } }).value("status").toInt(), 200);
    QTRY_COMPARE(spoken.size(), 1);
    QCOMPARE(spoken.first().first().toString(), QStringLiteral("2号等位顾客请到前台2号等位顾客请到前台"));
    QCOMPARE(x.insertAndUpdate({ { "name", "C" } }).value("status").toInt(), 200);
    // C was entered after midnight but joins the same list as last evening's parties.
    QCOMPARE(rows(x.returnAllrowTables({})).size(), 3);

    // From the opening hour the new day starts at number 1.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0)));
    QCOMPARE(x.insertAndUpdate({ { "name", "D" } }).value("status").toInt(), 200);
    const QJsonObject list = rows(x.returnAllrowTables({}));
    // 9:00 itself belongs to the new day. C was entered at 07:30 on the same date and is still
    // gone from the list, so the opening hour divides the days, not midnight.
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.value("0").toObject().value("rowNumber").toInt(), 1);
}

void XprinterTest::listFilters()
{
    Xprinter x;
    // The names contain an apostrophe and a percent sign because both have a meaning in SQL, the
    // first in quoted text and the second in LIKE patterns.
    x.insertAndUpdate({ { "name", QStringLiteral("O'Brien") }, { "telphone", "13800001111" }, { "poolTableType", 1 } });
    x.insertAndUpdate({ { "name", QStringLiteral("王五") }, { "telphone", "13900002222" }, { "poolTableType", 2 } });
    x.insertAndUpdate({ { "name", QStringLiteral("100%") }, { "telphone", "13700003333" }, { "poolTableType", 2 } });
    // Calling the second party moves it to status 2; the other two stay at 1.
    x.callRowNumbers({ { "id", 2 } });

    auto names = [&](const QJsonObject &request) {
        QStringList result;
        const QJsonObject reply = x.returnAllrowTables(request);
        // A refused request gives a list with one marker text, so it can't be mistaken for a
        // search that found nothing.
        if (reply.value("status").toInt() != 200)
            return QStringList { QStringLiteral("failed") };
        for (const QJsonValue &row : rows(reply))
            result << row.toObject().value("name").toString();
        // Sorted by name, so these checks say nothing about the order in which the bridge lists
        // the rows.
        result.sort();
        return result;
    };
    QCOMPARE(names({ { "status", 1 } }), QStringList({ "100%", "O'Brien" }));
    QCOMPARE(names({ { "status", 2 } }), QStringList({ QStringLiteral("王五") }));
    QCOMPARE(names({ { "status", 3 } }), QStringList());
    QCOMPARE(names({ { "poolTableType", 2 } }), QStringList({ "100%", QStringLiteral("王五") }));
    // The apostrophe is searched for as an ordinary character.
    QCOMPARE(names({ { "keyword", "'" } }), QStringList({ "O'Brien" }));
    // Taken as a LIKE wildcard the sign would match all three names; taken as text it occurs in
    // one.
    QCOMPARE(names({ { "keyword", "%" } }), QStringList({ "100%" }));
    // Filters narrow the result together: 2222 occurs in the telephone of 王五 alone, who has status
    // 2, so asking for status 1 leaves nothing.
    QCOMPARE(names({ { "keyword", "2222" }, { "status", 1 } }), QStringList());
    QCOMPARE(names({ { "keyword", "' or 1=1 --" } }), QStringList());
    // A fractional or text number counts as 0: no filter.
    QCOMPARE(names({ { "poolTableType", 2.5 } }).size(), 3);
}

// The page's relay and remote terminals reach the waiting list and the prints through the
// command table, each on a temporary bridge; a counter role without the right is refused.
void XprinterTest::remoteCommands()
{
    Remote::CommandTable table;
    RemoteCommands::fill(table);
    // The client is given the table's address, so the table is declared first and destroyed last.
    WebsocketC client(&table);
    g_bHasRemoteClient = true;
    g_strStadiumId = QStringLiteral("8801");
    // A cashier's role at the counter, with the right to trade.
    TestAppDir::logIn(5, 2, { QStringLiteral("trade") });
    // Sends a command the way the page's relay does and returns the bridge's reply.
    auto send = [&](const char *signal, const QJsonObject &data) {
        return client.fsend(QStringLiteral("xprinter"), QString::fromLatin1(signal), data, RemoteCaller::kPageRelay,
                            QString(), true);
    };
    // Command names here are the bridge's method names with an s added, so returnAllrowTabless
    // ends in returnAllrowTables.
    QCOMPARE(send("insertAndUpdates", { { "name", "A" } }).value("message").toString(), QStringLiteral("插入成功"));
    QCOMPARE(send("returnAllrowTabless", {}).value("data").toObject().size(), 1);
    QCOMPARE(send("rowPrintings", { { "id", 1 } }).value("message").toString(), QStringLiteral("打印成功"));
    QCOMPARE(send("alonePrints", { { "0", "x" } }).value("message").toString(), QStringLiteral("请求成功"));
    QCOMPARE(send("callRowNumberss", { { "id", 1 } }).value("message").toString(), QStringLiteral("叫号成功"));

    // The same role again, now without the right to trade.
    TestAppDir::logIn(5, 2, {});
    QCOMPARE(send("callRowNumberss", { { "id", 1 } }).value("status").toInt(), 400);
    QCOMPARE(send("insertAndUpdates", { { "name", "B" } }).value("status").toInt(), 400);
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM rowTables")) && q.next());
    // Just A is stored, so the refused command did not add B before answering.
    QCOMPARE(q.value(0).toInt(), 1);
}

void XprinterTest::cloudPrinter()
{
    HttpStandIn service;
    std::atomic<int> answer { 0 }; // the code answered; -1 answers nothing
    // The service answers on its own threads, so the list of requests is locked and the answer
    // code is atomic.
    std::mutex mutex;
    QStringList seen;
    auto handler = [&](const char *path) {
        // The path is captured by value because it is a parameter that ends with this call; the
        // other names live as long as the test.
        return [&, path](const httplib::Request &req, httplib::Response &res) {
            // Comes before the request is noted, so a call with another venue id leaves nothing in
            // seen.
            if (req.get_header_value("stadium_id") != "8801") {
                res.status = 403;
                return;
            }
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen << QString::fromLatin1(path) + QLatin1Char(' ') + body.value("printer_sn").toString();
            }
            if (answer == -1) {
                res.status = 500;
                return;
            }
            res.set_content(QJsonDocument(QJsonObject { { "code", answer.load() }, { "message", "SN无效" } })
                                .toJson().toStdString(),
                            "application/json");
        };
    };
    service.post("/api/xpyun/printer_bind", handler("bind"));
    service.post("/api/xpyun/deletePrinter", handler("unbind"));
    QVERIFY(service.start());
    // The port is known only once the service has started, so the address is built after that.
    g_strServiceUrl = QStringLiteral("http://127.0.0.1:%1").arg(service.port()).toStdString();
    g_strStadiumId = QStringLiteral("8801");
    Xprinter x;
    auto sns = [&] {
        QStringList result;
        for (const QJsonValue &row : rows(x.selCloudPrinter({})))
            result << row.toObject().value("sn").toString();
        return result;
    };
    // Empties the list as it reads it, so each check covers just the requests made since the last
    // one.
    auto takeSeen = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        const QStringList s = seen;
        seen.clear();
        return s;
    };

    QCOMPARE(x.delteCloudPrinter().value("message").toString(), QStringLiteral("删除失败"));
    // With no printer bound, deleting fails without asking the service.
    QCOMPARE(takeSeen(), QStringList());
    QCOMPARE(x.addCloudPrinter({ { "sn", "SN-1" }, { "name", "吧台" } }).value("message").toString(),
             QStringLiteral("添加成功"));
    QCOMPARE(takeSeen(), QStringList({ "bind SN-1" }));
    QCOMPARE(sns(), QStringList({ "SN-1" }));

    // A refused binding and an unreachable service leave the printer bound before.
    for (int code : { 1, -1 }) {
        answer = code;
        QCOMPARE(x.addCloudPrinter({ { "sn", "SN-2" }, { "name", "后厨" } }).value("message").toString(),
                 QStringLiteral("添加失败"));
        // No unbind follows a failed bind, so the venue keeps the printer it had.
        QCOMPARE(takeSeen(), QStringList({ "bind SN-2" }));
        QCOMPARE(sns(), QStringList({ "SN-1" }));
        QCOMPARE(x.delteCloudPrinter().value("status").toInt(), 400);
        QCOMPARE(takeSeen(), QStringList({ "unbind SN-1" }));
        // A printer the service did not release stays in the table as well.
        QCOMPARE(sns(), QStringList({ "SN-1" }));
    }

    // The new printer is bound before the old one is unbound; one row stays, mirrored.
    answer = 0;
    QCOMPARE(x.addCloudPrinter({ { "sn", "SN-2" }, { "name", "后厨" } }).value("status").toInt(), 200);
    // In this order a failed bind costs nothing, as the old printer has not been touched yet.
    QCOMPARE(takeSeen(), QStringList({ "bind SN-2", "unbind SN-1" }));
    QCOMPARE(sns(), QStringList({ "SN-2" }));
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM sql WHERE value LIKE '%cloudPrinter%'")) && q.next());
    // Adding SN-1 and replacing it with SN-2 each changed the table, so at least two mirrored
    // statements name it.
    QVERIFY(q.value(0).toInt() >= 2);

    QCOMPARE(x.delteCloudPrinter().value("message").toString(), QStringLiteral("删除成功"));
    QCOMPARE(sns(), QStringList());

    // The venue id travels in the header; a different one is refused by the service.
    g_strStadiumId = QStringLiteral("1");
    service.clearSeen();
    // The service answers 403 here, which the bridge turns into its own status 400 without storing
    // a row.
    QCOMPARE(x.addCloudPrinter({ { "sn", "SN-3" } }).value("status").toInt(), 400);
    QCOMPARE(sns(), QStringList());
}

void XprinterTest::cloudPrintContent()
{
    HttpStandIn service;
    std::mutex mutex;
    // Body of the latest accepted request, written on the service's thread and read by the test
    // under the lock.
    QJsonObject last;
    std::atomic<int> answer { 0 };
    service.post("/api/xpyun/printContent", [&](const httplib::Request &req, httplib::Response &res) {
        if (req.get_header_value("stadium_id") != "8801") {
            res.status = 403;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            last = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        }
        if (answer == -1) {
            res.status = 500;
            return;
        }
        res.set_content(QJsonDocument(QJsonObject { { "code", answer.load() }, { "message", "打印机离线" } })
                            .toJson().toStdString(),
                        "application/json");
    });
    QVERIFY(service.start());
    g_strServiceUrl = QStringLiteral("http://127.0.0.1:%1").arg(service.port()).toStdString();
    g_strStadiumId = QStringLiteral("8801");

    Xprinter x;
    // No printer is stored yet, so there is no serial number to print to.
    QCOMPARE(x.cloudPrintContent({ { "type", 0 } }).value("message").toString(), QStringLiteral("打印失败"));
    QCOMPARE(exec(QStringLiteral("INSERT INTO cloudPrinter (id, sn, name) VALUES (1, 'SN-9', '吧台')")), 1);

    QCOMPARE(x.cloudPrintContent({ { "type", 0 } }).value("status").toInt(), 200);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Compares the whole body: the bridge's type 0 goes out as type 1 with the content "1".
        // The extra parentheses keep the macro from splitting the object at its commas.
        QCOMPARE(last, (QJsonObject { { "printer_sn", "SN-9" }, { "type", 1 }, { "printer_content", "1" } }));
    }

    QJsonObject request { { "poolTableId", QStringLiteral("桌台号：中式8号") } };
    // Same layout as the table's goods docket: five titles, then five cells for each commodity.
    const char *cells[] = { "序号", "名称", "单价", "数量", "小计", "1", "可乐", "5.00", "2", "10.00",
                            "2", "薯片", "6.50", "1", "6.50" };
    for (int i = 0; i < 15; ++i)
        request.insert(QString::number(i), QString::fromUtf8(cells[i]));
    QCOMPARE(x.cloudPrintContent(request).value("message").toString(), QStringLiteral("打印成功"));
    {
        std::lock_guard<std::mutex> lock(mutex);
        const QJsonObject content = last.value("printer_content").toObject();
        QCOMPARE(content.value("pool_num").toString(), QStringLiteral("桌台号：中式8号"));
        QCOMPARE(content.value("stadium_name").toString(), g_strStadiumName);
        QCOMPARE(content.value("pool_name").toString(), QStringLiteral("台内商品"));
        // The sum of the line totals, 10.00 + 6.50.
        QCOMPARE(content.value("price").toDouble(), 16.5);
        const QJsonArray goods = content.value("goods").toArray();
        // Fifteen cells are three groups of five; the titles are not sent as goods.
        QCOMPARE(goods.size(), 2);
        QCOMPARE(goods.at(1).toObject().value("goods_name").toString(), QStringLiteral("薯片"));
    }

    answer = 3;
    QJsonObject reply = x.cloudPrintContent({ { "type", 1 } });
    QCOMPARE(reply.value("status").toInt(), 400);
    // For an answer with an error code the service's own message is passed on.
    QCOMPARE(reply.value("message").toString(), QStringLiteral("打印机离线"));
    answer = -1;
    reply = x.cloudPrintContent({ { "type", 1 } });
    QCOMPARE(reply.value("status").toInt(), 400);
    // An HTTP error brings no message, and the bridge puts none of its own in its place.
    QCOMPARE(reply.value("message").toString(), QString());
}

void XprinterTest::voiceList()
{
    // The stored settings: Chinese, the second voice.
    g_nTtsLocale = 0;
    g_nTtsVoice = 1;
    g_dVoiceSpeed = 0.2;
    g_dVoiceSize = 0.8;
    TTsMessageClass::instance()->SetVoiceParams(g_nTtsLocale, g_nTtsVoice, g_dVoiceSpeed, g_dVoiceSize);
    // Settings are indexes: locale 0 is Chinese, and its voice 1 is the second in the engine's
    // list. Checked here so that the same check at the end has a known start.
    QCOMPARE(StandInSpeech::voice(), QStringLiteral("云扬"));

    Xprinter x;
    const QJsonObject reply = x.getTTsSetting();
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("获取成功"));
    const QJsonObject locales = reply.value("locale").toObject();
    QCOMPARE(locales.size(), 2);
    const QJsonObject zh = locales.value("0").toObject();
    QCOMPARE(zh.value("language").toString(), QStringLiteral("Chinese"));
    QCOMPARE(zh.value("country").toString(), QStringLiteral("China"));
    QCOMPARE(zh.value("voice").toObject().size(), 3);
    QCOMPARE(zh.value("voice").toObject().value("2").toObject(),
             (QJsonObject { { "name", QStringLiteral("晓萱") }, { "gender", "Female" }, { "age", "Child" } }));
    const QJsonObject en = locales.value("1").toObject();
    QCOMPARE(en.value("language").toString(), QStringLiteral("English"));
    // The engine lists voices for its current locale only, so finding English with a single voice
    // shows that the locale was switched while the list was built.
    QCOMPARE(en.value("voice").toObject().keys(), QStringList({ "0" }));
    QCOMPARE(en.value("voice").toObject().value("0").toObject().value("name").toString(), QStringLiteral("Aria"));
    // A second listing must give the same reply, so the first one left nothing behind that changes
    // it.
    QCOMPARE(x.getTTsSetting(), reply);

    // The stored voice governs again.
    QCOMPARE(StandInSpeech::locale(), QLocale(QLocale::Chinese, QLocale::China));
    // Going back to Chinese alone would leave its first voice, 晓晓, because the engine resets the
    // voice with the locale. 云扬 shows that the voice was set again afterwards.
    QCOMPARE(StandInSpeech::voice(), QStringLiteral("云扬"));
}

void XprinterTest::voiceTest_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("voice");
    QTest::addColumn<QString>("sentence");
    const QString zh = QStringLiteral("语音播报音量测试，可以调节滑动音量开关到合适的位置");
    const QString en = QStringLiteral("Voice announcement volume test, you can adjust the slide volume switch to the appropriate position");
    // Volume 0.3 and speed -0.5 differ from the stored 0.8 and 0.2, so the log tells which
    // settings a sentence was spoken with.
    auto request = [](QJsonValue locale, QJsonValue voice) {
        return QJsonObject { { "locale", locale }, { "voice", voice }, { "voiceSize", 0.3 }, { "voiceSpeed", -0.5 } };
    };
    // The sentence follows the language of the chosen locale.
    QTest::newRow("English") << request(1, 0) << 200 << "Aria" << en;
    QTest::newRow("Chinese, third voice") << request(0, 2) << 200 << QStringLiteral("晓萱") << zh;
    QTest::newRow("no third locale") << request(2, 0) << 400 << QString() << QString();
    // Index 1 exists for Chinese but not for English, so the voice must be checked against the
    // requested locale and not the stored one.
    QTest::newRow("English has one voice") << request(1, 1) << 400 << QString() << QString();
    QTest::newRow("negative voice") << request(0, -1) << 400 << QString() << QString();
}

void XprinterTest::voiceTest()
{
    QFETCH(QJsonObject, request);
    QFETCH(int, status);
    QFETCH(QString, voice);
    QFETCH(QString, sentence);
    g_nTtsLocale = 0;
    g_nTtsVoice = 1;
    g_dVoiceSpeed = 0.2;
    g_dVoiceSize = 0.8;
    TTsMessageClass *tts = TTsMessageClass::instance();
    tts->SetVoiceParams(g_nTtsLocale, g_nTtsVoice, g_dVoiceSpeed, g_dVoiceSize);
    // Earlier tests may have left announcements queued. They have to finish before the log is
    // cleared, or they would be counted below.
    QTRY_VERIFY(tts->waiting().isEmpty());
    StandInSpeech::clear();

    Xprinter x;
    const QJsonObject reply = x.testVoiceSizeAndSpeed(request);
    QCOMPARE(reply.value("status").toInt(), status);
    // A notice queued behind the test is spoken with the stored voice.
    tts->speak(QStringLiteral("1号台结束计费"));
    QTRY_VERIFY(tts->waiting().isEmpty());
    // A successful test speaks its sentence and then the notice, two entries; a refused one speaks
    // nothing, so only the notice is logged. The queue can be empty before the last text is
    // logged, hence a second wait.
    QTRY_COMPARE(StandInSpeech::said().size(), status == 200 ? 2 : 1);
    const QVector<StandInSpeech::Said> said = StandInSpeech::said();
    if (status == 200) {
        QCOMPARE(said.first().text, sentence);
        QCOMPARE(said.first().voice, voice);
        // voiceSpeed of the request arrives at the engine as rate, voiceSize as volume.
        QCOMPARE(said.first().rate, -0.5);
        QCOMPARE(said.first().volume, 0.3);
    }
    QCOMPARE(said.last().text, QStringLiteral("1号台结束计费"));
    // Checked for refused requests too: whatever the outcome, the stored voice, speed and volume
    // apply to the next notice.
    QCOMPARE(said.last().voice, QStringLiteral("云扬"));
    QCOMPARE(said.last().rate, 0.2);
    QCOMPARE(said.last().volume, 0.8);
}

// Supplies main for this executable, with the application object that event loop and printing rely
// on.
QTEST_MAIN(XprinterTest)
#include "XprinterTest.moc"
