/*
 * Seeds a local database, starts the program on a pinned clock and drives its pages by script,
 * then checks the results in the page, in the database and in a saved image file. One venue serves
 * the whole run: initTestCase seeds and starts it, the test slots run in declaration order against
 * it, and cleanupTestCase stops it. Each test opens the screen it needs, so neither relies on
 * where the other left the page.
 */
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000022");
const QString kSecret = QStringLiteral("Light-0wner-pass");
// The light's expected end in temporaryLightRemark is written out from this moment: 15:00:00 plus
// the 3000 seconds in seed() gives 15:50:00. Change them together.
const QString kPinned = QStringLiteral("2026-12-14 15:00:00");

} // namespace

// The table services in the real program: on the settings screen's tables tab the venue's light
// controllers are listed and a table's QR code is saved to the file the cashier picks (the
// chooser answered by the test); on the trade screen a temporary light gets its remark.
// Screenshots go to $TAV_SCREENSHOT_DIR when it is set.
class TableServicesPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void controllersAndQrCodeFile();
    void temporaryLightRemark();

private:
    bool seed();

    // Declared before m_venue, so it is destroyed after it and the directory outlasts the venue
    // that is given a path in it.
    QTemporaryDir m_desktop;
    QString m_file;
    PageVenue m_venue {kOwner, kSecret};
    // Bound through m_venue, which therefore has to be declared first.
    DevToolsPage &m_page = m_venue.page();
};

// Table 1 idle; table 2 under a temporary light for an hour; two light controllers.
bool TableServicesPageTest::seed()
{
    // The light spans 14:50:00 to 15:50:00 on the pinned clock: 600 seconds gone and 3000 left
    // make up the 3600 stored as way_second.
    const QDateTime now = SystemClock::now();
    const QString start = now.addSecs(-600).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString end = now.addSecs(3000).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // The chain stops at the first statement that fails, and its false result goes back to the
    // venue's start.
    return LocalSql::run("insert into chargeSetting (id, name, mode_id, exceed_type) values (1, '标准计费', 1, 1)")
        && LocalSql::run("insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
                         "(1, '中式八球', 1, '1', 1, 1)")
        && LocalSql::run("insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, comChannel, "
                         "comNumber, temporary_light_switch) values (1, 1, 1, 1, 0, 1, 1, 1, NULL), "
                         "(2, 2, 1, 1, 1, 1, 1, 2, '" + end + "')")
        && LocalSql::run("insert into temporaryLight (id, pool_id, admin, start, remark, way_second, type) values "
                         "(12, 2, '收银', '" + start + "', '', 3600, 0)")
        && LocalSql::run("insert into sn (sn, count, device_type, device_serial) values ('RZ-0001', 16, 6, 1), "
                         "('RZ-4G-02', 1, 7, 2)");
}

void TableServicesPageTest::initTestCase()
{
    QVERIFY(m_desktop.isValid());
    // The path has to be set before the start, because the program gets it through its
    // environment. Nothing creates the file here, so finding it later shows that the save wrote
    // it.
    m_file = m_desktop.filePath(QStringLiteral("table-1.png"));
    QVERIFY2(m_venue.startPinned(kPinned, [this] { return seed(); }, {}, { { "TAV_PROMPT_FILE", m_file } }),
        qPrintable(m_venue.errorText()));
}

void TableServicesPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void TableServicesPageTest::controllersAndQrCodeFile()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("setUp")));
    QVERIFY(m_page.waitUntil(showTab("桌台")));
    // The seeded device_type decides the label: 6 is listed as 继电器主机 and 7 as 电源开关(4G).
    QVERIFY(m_page.waitUntil(rowShows(".controller-table .controller-row", { "RZ-0001", "16", "继电器主机" })));
    QVERIFY(m_page.waitUntil(rowShows(".controller-table .controller-row", { "RZ-4G-02", "电源开关(4G)" })));

    QVERIFY(m_page.waitUntil(clickInRow(".pool-table .pool-row", "1号台", ".pool-qr")));
    // An image that failed to load also counts as complete but has a natural width of 0, so the
    // width is checked too.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(() => { const i = document.querySelector('.qr-panel .qr-image');"
        " return !!i && i.complete && i.naturalWidth === 200; })()")));
    const QString text = m_page.evaluate(QStringLiteral("document.querySelector('.qr-panel .qr-text').textContent")).toString();
    QVERIFY2(text.contains("id=1") && text.contains("number=1") && text.contains("stadium_id="), qPrintable(text));
    QVERIFY(m_venue.shoot(QStringLiteral("setup-qrcode.png")));

    QVERIFY(m_page.evaluate(click(".qr-panel .qr-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("保存成功")));
    // Read only after the success message. A missing file would give an empty format and an
    // invalid size, failing both comparisons.
    QImageReader saved(m_file);
    QCOMPARE(saved.format(), QByteArray("png"));
    QCOMPARE(saved.size(), QSize(200, 200));
    QVERIFY(m_page.evaluate(clickText(".qr-panel .foot button", "关闭")).toBool());
}

void TableServicesPageTest::temporaryLightRemark()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("trade")));
    // A script expression, not a result: each use looks the card up again, and it yields undefined
    // until the card is on the board.
    const QString card = QStringLiteral("[...document.querySelectorAll('.trade-board .table-card')].find((c) =>"
                                        " c.querySelector('.card-number').textContent === '2号台')");
    QVERIFY(m_page.waitUntil(QStringLiteral("!!") + card));
    // click() returns undefined, so the comparison turns a click that went through into true for
    // QVERIFY.
    QVERIFY(m_page.evaluate(card + QStringLiteral(".click() === undefined")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .light-remark-input input')")));
    QVERIFY(m_page.evaluate(typeInto(".table-panel .light-remark-input input", "朋友局，稍后续灯")).toBool());
    QVERIFY(m_page.evaluate(click(".table-panel .light-remark-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("修改成功")));
    // The duration and type are read along with the remark to show that saving it left them as
    // seeded.
    QCOMPARE(storedRows(m_venue.db(), "select remark, way_second, type from temporaryLight where id = 12"),
             QStringList { "朋友局，稍后续灯|3600|0" });
    // Still lit: its end is the program's, whatever this PC's clock says.
    QCOMPARE(storedRows(m_venue.db(), "select use_type, temporary_light_switch from poolTable where id = 2"),
        QStringList { "1|2026-12-14 15:50:00" });
    // Read again with the panel: the remark stays.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.table-panel .light-remark-input input').value === '朋友局，稍后续灯'")));
}

// The class with Q_OBJECT is defined in a .cpp, so the generated moc code has to be included after
// it.
QTEST_MAIN(TableServicesPageTest)
#include "TableServicesPageTest.moc"
