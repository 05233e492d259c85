#include "services/remote/RemoteCaller.h"
#include "support/CloudOnItsThread.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestCertificates.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QtTest>

namespace {

const QString kOwner = QStringLiteral("13800000123");
const QString kSecret = QStringLiteral("Pushed-b0ard-123");
// The program's clock stands still: two boards read at different moments show the same figures.
const QString kPinned = QStringLiteral("2024-05-22 20:00:00");
constexpr int kTables = 6;

QString rowsOf(int n, const std::function<QString(int)> &row)
{
    QStringList rows;
    for (int i = 1; i <= n; ++i)
        rows << row(i);
    return rows.join(',');
}

} // namespace

// With a terminal connected, every board push also refreshes the page's own table board: the
// board reaches the page on the board command's signal as if the page had asked for it. It is
// handed over as its text, which the page's request layer reads back before anyone sees it.
class PushedBoardPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aPushReachesThePageAsItsBoard();

private:
    std::optional<QJsonObject> overWebsocket(
        const QString &channel, const QString &signal, const QJsonObject &data = {});

    TestCertificates m_certs;
    CloudOnItsThread m_cloud;
    PageVenue m_venue { kOwner, kSecret };
    QString m_stadium;
};

void PushedBoardPageTest::initTestCase()
{
    QVERIFY(m_certs.make());
    QVERIFY(m_cloud.start(m_certs));
    const QString url = m_cloud.url();

    // Hourly tables, a session on every other one.
    const auto seed = [] {
        const int sessions = kTables / 2;
        return LocalSql::runAll({
            "insert into chargeSetting (id,name,mode_id,starting_time,exceed_type,exceed_min_1,exceed_price,"
            "section_type) values (1,'按时',1,15,1,0,0,0)",
            "insert into chargeSetting_copy1 "
            "(setting_id,id,name,mode_id,starting_time,exceed_type,exceed_min_1,"
            "exceed_price,section_type) values (11,1,'按时',1,15,1,0,0,0)",
            "insert into chargeRule (id,set_id,start_time,end_time,price,section_time) values "
            "(1,1,0,24,30,1)",
            "insert into chargeRule_copy1 (setting_ids,id,set_id,setting_id,start_time,end_time,price,"
            "section_time) values (1,1,1,11,0,24,30,1)",
            "insert into poolTableType (id,name,default_set,else_choose_set) values (1,'中式',1,'1')",
            "insert into poolTable (id,number,pool_table_type_id,status,use_type) values "
                + rowsOf(kTables,
                    [](int i) { return QStringLiteral("(%1,%1,1,%2,1)").arg(i).arg(i % 2 ? 2 : 1); }),
            "insert into orders (id,type,status,source) values "
                + rowsOf(sessions, [](int i) { return QStringLiteral("(%1,1,0,0)").arg(1000 + i); }),
            "insert into billingRecord "
            "(id,type,number,poolNumber,order_id,charge_id,setting_id,start,startTime,"
            "timer,is_pay,is_charging,start_admin_id) values "
                + rowsOf(sessions,
                    [](int i) {
                        const QDateTime start = QDateTime(QDate(2024, 5, 22), QTime(13, 0)).addSecs(30 * i);
                        return QStringLiteral("(%1,0,%2,%2,%3,1,11,'%4',%5,'2024-05-22 19:59:00',0,0,'收银')")
                            .arg(i)
                            .arg(2 * i - 1)
                            .arg(1000 + i)
                            .arg(start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                            .arg(start.toSecsSinceEpoch());
                    }),
        });
    };
    const auto configure = [&](TestAppDir &dir) {
        dir.setConfig("ENV_PRODUCTION", "socket", url);
        dir.setConfig("WEBSOCKET", "caFile", m_certs.path("ca.pem"));
        // A cost pass, and with it a board push, every two seconds.
        dir.setConfig("TIMER", "billingTimer", 2);
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed, configure), qPrintable(m_venue.errorText()));

    // A terminal's command: the program knows a terminal is connected from then on.
    QVERIFY(QTest::qWaitFor(
        [&] { return overWebsocket("poolTable", "selectPoolTableCloud").has_value(); }, 120000));
}

void PushedBoardPageTest::cleanupTestCase()
{
    m_venue.stop();
}

std::optional<QJsonObject> PushedBoardPageTest::overWebsocket(
    const QString &channel, const QString &signal, const QJsonObject &data)
{
    if (m_stadium.isEmpty()) {
        const QStringList venue
            = PageScript::storedRows(m_venue.db(), QStringLiteral("select id from stadium"));
        m_stadium = venue.value(0);
    }
    std::optional<QJsonObject> answer;
    QThread *asking = QThread::create([&] {
        answer = m_cloud.relay(
            m_stadium, channel, signal, data, RemoteCaller::kSmartScreen, QStringLiteral("screen-1"));
    });
    asking->start();
    while (!asking->wait(10))
        QCoreApplication::processEvents();
    delete asking;
    return answer;
}

// A push with a terminal connected reaches the page as the board object, announced on the board
// command's signal with "server" 4, and shows the tables the board command answers. It crosses the
// channel as its text: the tree is never turned into the page's value on the cashier's thread.
void PushedBoardPageTest::aPushReachesThePageAsItsBoard()
{
    DevToolsPage &page = m_venue.page();
    QString error;
    // What the board command's signal carries on the wire (the web channel's signal messages are
    // type 1), and what the request layer announces.
    page.evaluate(
        QStringLiteral(
            "window.pushedBoards = []; window.boardsOnTheWire = [];"
            "window.addEventListener('onSlotChannel', (e) => {"
            "  if (e.detail.name === 'poolTableSelectPoolTables') window.pushedBoards.push(e.detail.data) });"
            "(() => { const t = window.qt.webChannelTransport; const pass = t.onmessage;"
            "  t.onmessage = (m) => { const d = JSON.parse(m.data);"
            "    if (d.type === 1 && d.object === 'poolTable' && d.args && d.args.length === 2)"
            "      window.boardsOnTheWire.push(typeof d.args[0] + ',' + d.args[1]);"
            "    return pass(m) } })(); true"),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The cost pass pushes the board every two seconds; the page is handed it when it changed.
    QVERIFY(PageScript::runStored(m_venue.db(), { "update poolTable set alias = '推后' where id = 2" }));
    QVERIFY(page.waitUntil(
        QStringLiteral("window.pushedBoards.some((b) => JSON.stringify(b).includes('推后'))"), 60000));
    const QJsonObject pushed
        = page.evaluate(QStringLiteral("window.pushedBoards[window.pushedBoards.length - 1]")).toObject();
    QCOMPARE(pushed.value("server").toInt(), 4);
    QCOMPARE(pushed.value("status").toInt(), 200);
    // As text, with no request's number: it answers no call.
    QCOMPARE(page.evaluate(QStringLiteral("[...new Set(window.boardsOnTheWire)].join()")).toString(),
        QStringLiteral("string,null"));

    const std::optional<QJsonObject> asked = overWebsocket(
        "poolTable", "selectPoolTables", { { "serial", 0 }, { "status", 0 }, { "type", "" } });
    QVERIFY(asked);
    QCOMPARE(asked->value("status").toInt(), 200);
    QCOMPARE(pushed.value("data").toObject().size(), kTables);
    // The page is handed the board the terminals are (no smart screen's bound id: the page reads
    // those from the tables' list), so that the same board from a push and from a terminal's read
    // is handed once.
    QCOMPARE(pushed.value("data").toObject(), asked->value("data").toObject());
    QVERIFY(!page.evaluate(QStringLiteral("JSON.stringify(window.pushedBoards).includes('equipmentId')"))
                 .toBool());
}

QTEST_MAIN(PushedBoardPageTest)
#include "PushedBoardPageTest.moc"
