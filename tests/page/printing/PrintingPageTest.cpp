/*
 * Drives the running program's web page through the waiting list, the receipt preview and the
 * cloud printer settings, then checks the outcome in the venue's database, in a folder of printed
 * PDFs and in the requests received by a local HTTP server. That server must be listening before
 * the program starts, because its address goes into the program's configuration. All tests share
 * one program instance and one database, so each begins with whatever the previous one left on
 * screen, on disk and in the tables.
 */
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QDir>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <mutex>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000079");
const QString kSecret = QStringLiteral("Print-0wner-pass");
// One name has to match in three places: the stored printer_name, the TAV_FILE_PRINTER mapping and
// the entry selected in the page's printer list.
const QString kPrinter = QStringLiteral("前台票据机");

// Counts only PDFs lying directly in the folder. A missing folder gives 0, the same as an empty
// one.
int prints(const QString &dir)
{
    return QDir(dir).entryList({ QStringLiteral("*.pdf") }, QDir::Files).size();
}

// Returns a JavaScript expression, not a number; callers append a comparison such as " === 3" and
// poll the result.
QString rowsShown()
{
    return QStringLiteral("document.querySelectorAll('.waiting-table .ivu-table-tbody tr').length");
}

} // namespace

// The waiting list on the home screen (adding with a ticket, calling, filtering) and the
// receipt settings of the venue tab (the printer list, the receipt preview as a PDF in the
// page). The counter's printer is a file printer. Screenshots go to $TAV_SCREENSHOT_DIR.
class PrintingPageTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in declaration order, and the order matters: cloudPrinterAndVoice
    // works on the venue tab that receiptPreview opened.
    void initTestCase();
    void cleanupTestCase();
    void waitingList();
    void receiptPreview();
    void cloudPrinterAndVoice();

private:
    QStringList takeSeen();

    QTemporaryDir m_prints;
    HttpStandIn m_service;
    // Guards m_seen, which the HTTP handlers fill on the server's threads while the test reads it
    // on its own.
    std::mutex m_mutex;
    QStringList m_seen;
    PageVenue m_venue { kOwner, kSecret };
    // Bound to a member of m_venue, so it must stay declared after it.
    DevToolsPage &m_page = m_venue.page();
};

// Copies and empties the log under one lock, so each comparison covers just the requests since the
// last call and an extra request shows up as a mismatch.
QStringList PrintingPageTest::takeSeen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QStringList seen = m_seen;
    m_seen.clear();
    return seen;
}

void PrintingPageTest::initTestCase()
{
    QVERIFY(m_prints.isValid());
    // The cloud printer service: every request carries the venue in "stadium_id".
    for (const char *path : { "/api/xpyun/printer_bind", "/api/xpyun/deletePrinter", "/api/xpyun/printContent" })
        m_service.post(path, [this, path](const httplib::Request &req, httplib::Response &res) {
            // A body that is not a JSON object parses to an empty one, so the serial number is
            // logged as an empty string and the comparison fails there.
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Logs the last path segment, the serial number and the venue header: a bind of
                // XP123 becomes "printer_bind XP123 " followed by the venue id.
                m_seen << QString::fromLatin1(path).section('/', -1) + QLatin1Char(' ')
                        + body.value("printer_sn").toString() + QLatin1Char(' ')
                        + QString::fromStdString(req.get_header_value("stadium_id"));
            }
            res.set_content(R"({"code":0,"message":"ok"})", "application/json");
        });
    QVERIFY(m_service.start());
    QString base = m_service.baseUrl();
    // Removes exactly one character, whatever it is, so this counts on baseUrl() ending in a
    // single slash.
    base.chop(1);
    const auto seed = [] {
        // The table type gets id 1, which the waiting rows later show as poolTableType. The &&
        // skips the update if the insert fails.
        return LocalSql::run("insert into poolTableType (id, name, type, weight) values (1, '中式八球', 1, 1)")
            && LocalSql::run("update stadium set printer_name = '" + kPrinter + "', printerSize = 58, "
                             "printer_font_size = 2, openTime = '09', bottom_end = '谢谢惠顾'");
    };
    // Captures base by value and points both payment endpoints at the local server, so either
    // setting leads there.
    const auto configure = [base](TestAppDir &dir) {
        dir.setConfig("ENDPOINTS", "payUrl", base);
        dir.setConfig("ENDPOINTS", "payTestUrl", base);
    };
    QVERIFY2(m_venue.startPinned(QStringLiteral("2026-12-14 15:30:00"), seed, configure,
                                 { { QStringLiteral("TAV_FILE_PRINTER"), kPrinter + QLatin1Char('=') + m_prints.path() } }),
             qPrintable(m_venue.errorText()));
}

void PrintingPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void PrintingPageTest::waitingList()
{
    // The owner lands on the overview; the waiting list is on the start screen.
    QVERIFY(m_page.evaluate(QStringLiteral("location.hash = '#/home'; true")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.waiting-list .waiting-add')")));
    for (const char *name : { "张三", "李四", "王五" }) {
        QVERIFY(m_page.evaluate(click(".waiting-list .waiting-add")).toBool());
        // offsetParent is null while an element is hidden, so this waits for the dialog to be
        // displayed, not merely present in the document.
        QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.waiting-dialog .waiting-name input')?.offsetParent")));
        QVERIFY(m_page.evaluate(typeInto(".waiting-dialog .waiting-name input", QString::fromUtf8(name))).toBool());
        QVERIFY(m_page.evaluate(typeInto(".waiting-dialog .waiting-tel input", "1390000")).toBool());
        QVERIFY(m_page.waitUntil(pick(".waiting-dialog .waiting-form-type", "中式八球")));
        QVERIFY(m_page.evaluate(click(".waiting-dialog .waiting-save")).toBool());
        QVERIFY(m_venue.waitMessage(QStringLiteral("插入成功")));
    }
    // Each party was handed its ticket.
    QTRY_COMPARE(prints(m_prints.path()), 3);
    QCOMPARE(storedRows(m_venue.db(), "select rowNumber || '|' || name || '|' || poolTableType || '|' || status "
                                      "from rowTables order by id"),
             QStringList({ "1|张三|1|等待中", "2|李四|1|等待中", "3|王五|1|等待中" }));
    QVERIFY(m_page.waitUntil(rowsShown() + QStringLiteral(" === 3")));

    // Calling 李四 takes the party off the waiting filter.
    QVERIFY(m_page.evaluate(clickInRow(".waiting-table .ivu-table-tbody tr", "李四", ".waiting-call")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("叫号成功")));
    QVERIFY(m_page.waitUntil(rowsShown() + QStringLiteral(" === 2")));
    QCOMPARE(storedRows(m_venue.db(), "select status from rowTables where name = '李四'"), QStringList({ "已叫号" }));

    // The status filter has to be widened first: the called party would otherwise stay hidden, and
    // clearing the keyword below would bring back 2 rows instead of 3.
    QVERIFY(m_page.waitUntil(pick(".waiting-list .waiting-status", "全部")));
    QVERIFY(m_page.evaluate(typeInto(".waiting-list .waiting-keyword input", "王")).toBool());
    QVERIFY(m_page.evaluate(click(".waiting-list .waiting-search")).toBool());
    QVERIFY(m_page.waitUntil(rowsShown() + QStringLiteral(" === 1")));
    QVERIFY(m_page.evaluate(typeInto(".waiting-list .waiting-keyword input", "")).toBool());
    QVERIFY(m_page.evaluate(click(".waiting-list .waiting-search")).toBool());
    QVERIFY(m_page.waitUntil(rowsShown() + QStringLiteral(" === 3")));
    QVERIFY(m_venue.shoot(QStringLiteral("waiting-list.png")));
}

void PrintingPageTest::receiptPreview()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("setUp")));
    QVERIFY(m_page.waitUntil(showTab("场馆设置")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.venue-tab .venue-preview')")));
    // The printer list offers this computer's printers, the stored one chosen.
    const QString shown = QStringLiteral(
        "(() => { const s = document.querySelector('.venue-printer'); if (!s) return '';"
        " const v = s.querySelector('input.ivu-select-input'); const t = s.querySelector('.ivu-select-selected-value');"
        " return (v && v.value) || (t && t.textContent.trim()) || '' })()");
    // On a timeout the failure message carries the text the selector really shows.
    if (!m_page.waitUntil(shown + QStringLiteral(" === ") + quoted(kPrinter)))
        QFAIL(qPrintable(m_page.evaluate(shown).toString()));
    QVERIFY(m_page.evaluate(QStringLiteral(
        "[...document.querySelectorAll('.venue-printer .ivu-select-item')].some((o) => o.textContent.trim() === %1)")
                                .arg(quoted(kPrinter))).toBool());
    // Taken as a baseline because the folder already holds the tickets printed by waitingList.
    const int before = prints(m_prints.path());
    QVERIFY(m_page.evaluate(click(".venue-tab .venue-preview")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.receipt-preview iframe.receipt-pdf')?.src.startsWith('blob:')")));
    // A preview is not a print.
    QCOMPARE(prints(m_prints.path()), before);
    // The frame can have its blob address before the PDF is drawn, so the screenshot waits a fixed
    // time.
    QTest::qWait(1500);
    QVERIFY(m_venue.shoot(QStringLiteral("receipt-preview.png")));
}

void PrintingPageTest::cloudPrinterAndVoice()
{
    // click() returns undefined, and so does the optional chain when the button is absent, so this
    // passes whether or not the preview is still open.
    QVERIFY(m_page.evaluate(QStringLiteral("document.querySelector('.receipt-preview .ivu-modal-close')?.click() === undefined")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.venue-tab .cloud-bound')?.textContent.trim() === '未绑定'")));
    // Read from the database so that the expected header value follows the stored venue id.
    const QString venue = storedRows(m_venue.db(), "select id from stadium").value(0);

    QVERIFY(m_page.evaluate(typeInto(".venue-tab .cloud-sn input", "XP123")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".venue-tab .cloud-name input", "吧台")).toBool());
    QVERIFY(m_page.evaluate(click(".venue-tab .cloud-bind")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("添加成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.venue-tab .cloud-bound')?.textContent.trim() === '吧台 (XP123)'")));
    QCOMPARE(storedRows(m_venue.db(), "select id || '|' || sn || '|' || name from cloudPrinter"), QStringList({ "1|XP123|吧台" }));
    // The message and the label show the page's side; this shows that binding sent exactly one
    // request, with the right serial number and venue.
    QCOMPARE(takeSeen(), QStringList({ "printer_bind XP123 " + venue }));

    QVERIFY(m_page.evaluate(click(".venue-tab .cloud-test")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("打印成功")));
    QCOMPARE(takeSeen(), QStringList({ "printContent XP123 " + venue }));

    QVERIFY(m_page.evaluate(click(".venue-tab .cloud-unbind")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("删除成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.venue-tab .cloud-bound')?.textContent.trim() === '未绑定'")));
    QCOMPARE(storedRows(m_venue.db(), "select count(*) from cloudPrinter"), QStringList({ "0" }));
    QCOMPARE(takeSeen(), QStringList({ "deletePrinter XP123 " + venue }));

    // This computer has no speech engine: the test says so instead of claiming success.
    QVERIFY(m_page.evaluate(click(".venue-tab .venue-voice-test")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("测试失败:没有可用的语音引擎")));
}

// Supplies main() with an application object. The moc output is included below because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(PrintingPageTest)
#include "PrintingPageTest.moc"
