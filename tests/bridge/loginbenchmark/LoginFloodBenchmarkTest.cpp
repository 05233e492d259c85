/*
 * Measures how long one local page call can be held up while logins are being handled in the same
 * process. The test builds a database with one admin and starts a slow HTTP cloud and a websocket
 * cloud, then connects a client to the latter. Each run times three loads after a quiet baseline:
 * a burst of wrong logins, a few right ones over the websocket, and the same few through the
 * relay. Counts of answers decide when a load is over, and the timings are summed up only after
 * every right login is known to have succeeded.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/pooltable/PoolTable.h"
#include "db/ReadWorker.h"
#include "services/remote/PasswordAttempts.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/CloudOnItsThread.h"
#include "support/LocalSql.h"
#include "support/ServedDuring.h"
#include "support/SlowCloudHttp.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QtTest>

#include <algorithm>

namespace {

// The client id returns in the reply's client_id, which is how answers are later matched to a load
// and a run. The stadium id has to agree with g_strStadiumId, set to "7" in the test.
QJsonObject loginCommand(const QString &account, const QString &password, const QString &client)
{
    return QJsonObject { { "channel", "initialize" }, { "signal", "logins" }, { "stadium_id", 7 },
        { "server", 3 }, { "client_id", client }, { "0", account }, { "1", password }, { "2", 1 } };
}

// A login of the app as the page's relay passes it on.
QJsonObject relayedLogin(const QString &account, const QString &password, const QString &client)
{
    return QJsonObject { { "method", "initialize,logins" },
        { "body", QJsonObject { { "0", account }, { "1", password }, { "2", 1 } } },
        { "extra", QJsonObject { { "room", "7" }, { "server", 3 }, { "id", client } } } };
}

// Takes the list by value because sorting reorders it. With three values it picks index 1, the
// middle one; with an even count it picks the upper of the two middle values, and an empty list
// gives 0.
double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

// Logins from the venue's terminals beside the cashier: a page call (the staff list the page
// reads) taken on every turn of the event loop, while 1,000 wrong logins from new terminal ids
// arrive on the websocket at once, and while right logins, over the websocket and over the
// page's relay, wait on a cloud that answers in 300 ms. Printed: the quiet call's longest wait
// and the worst wait of each as a ratio of it (a frame is 16 ms); none asserted.
class LoginFloodBenchmarkTest : public QObject
{
    Q_OBJECT

private slots:
    void page_wait_during_logins();
};

void LoginFloodBenchmarkTest::page_wait_during_logins()
{
    constexpr int kWrong = 1000;
    constexpr int kRight = 5;
    constexpr int kRuns = 3;
    TestAppDir dir;
    QVERIFY(dir.buildDatabase());
    // As the program keeps its file (see Database::Initialize).
    QVERIFY(ReadWorker::useWal());
    // The only account in the table. The right logins use exactly this name and password, while
    // the wrong ones use made-up names that match no row.
    QVERIFY(LocalSql::runAll(
        { "insert into admin (id, account, password, name, role_id, status, type, eraseMaxLimit) "
          "values (1, 'owner', 'right-1', '老板', 1, 1, 1, 0)" }));
    SlowCloudHttp http(300);
    const quint16 port = http.start();
    QVERIFY(port != 0);
    g_strCloudUrl = QStringLiteral("http://127.0.0.1:%1/").arg(port);

    TestCertificates certificates;
    CloudOnItsThread cloud;
    QVERIFY(certificates.make() && cloud.start(certificates));
    dir.setConfig("WEBSOCKET", "caFile", certificates.path("ca.pem"));
    g_strStadiumId = QStringLiteral("7");
    g_bHasRemoteClient = true;
    Remote::CommandTable table;
    RemoteCommands::fill(table);
    // The page's relay runs on the program's own client.
    RemoteCommands::fill(Remote::CommandTable::instance());
    WebsocketC client(&table);
    client.openConnection(cloud.url());
    // Waiting for a first frame as well as the connection keeps the client's opening traffic out
    // of the timings.
    QVERIFY(QTest::qWaitFor([&] { return client.isConnected() && !cloud.frames().isEmpty(); }));

    const auto pageCall = [] { Initialize::instance().adminList(); };
    // The answers the cloud has received to logins whose client id starts with `prefix`, looked at
    // every 20 ms (the look itself waits on the cloud's thread).
    QElapsedTimer looked;
    int seen = 0;
    // Frames pile up over the whole test, so seen is recounted from zero at each look and the
    // prefix carries the run number: "new-1-" leaves out the answers of run 0. Status is not
    // checked here, so refusals count as answers too.
    const auto answered = [&](const QString &prefix, int wanted) {
        if (looked.isValid() && looked.elapsed() < 20)
            return false;
        looked.start();
        seen = 0;
        for (const QJsonObject &frame : cloud.frames())
            if (frame.value("signal") == QLatin1String("logins")
                && frame.value("client_id").toString().startsWith(prefix))
                ++seen;
        return seen >= wanted;
    };

    // Keeps debug and info logging out of the measured times.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    PoolTable relay;
    int relayAnswered = 0;
    int relaySucceeded = 0;
    connect(&relay, &PoolTable::relayAnswered, this, [&](const QJsonObject &reply) {
        ++relayAnswered;
        // Adds 1 only for status 200. Replies returned directly by syncData never pass here, so
        // they can't count as successes.
        relaySucceeded += reply.value("status").toInt() == 200;
    });
    QList<double> quietMs, wrongMs, rightMs, wrongWall, rightWall, relayMs, relayWall;
    QElapsedTimer quietClock;
    for (int run = 0; run < kRuns; ++run) {
        PasswordAttempts::clear();
        quietMs << servedDuring(
            [&] { quietClock.start(); }, [&] { return quietClock.elapsed() >= 200; }, pageCall)
                       .longestMs;
        QList<QJsonObject> wrong;
        for (int i = 0; i < kWrong; ++i)
            wrong << loginCommand(QStringLiteral("made-up-%1-%2").arg(run).arg(i), "x",
                QStringLiteral("new-%1-%2").arg(run).arg(i));
        // An invalid timer lets the first check of the new load look at once instead of being held
        // back by the last look of the previous one.
        looked.invalidate();
        const Served flood = servedDuring([&] { cloud.send(wrong); },
            [&] { return answered(QStringLiteral("new-%1-").arg(run), kWrong); }, pageCall);
        // The wait ends at kWrong or more, so equality also catches a login answered twice.
        QCOMPARE(seen, kWrong);
        wrongMs << flood.longestMs;
        wrongWall << flood.wallMs;

        QList<QJsonObject> right;
        for (int i = 0; i < kRight; ++i)
            right << loginCommand("owner", "right-1", QStringLiteral("right-%1-%2").arg(run).arg(i));
        looked.invalidate();
        const Served logins = servedDuring([&] { cloud.send(right); },
            [&] { return answered(QStringLiteral("right-%1-").arg(run), kRight); }, pageCall);
        rightMs << logins.longestMs;
        rightWall << logins.wallMs;

        // The counter runs on across runs, so each run waits for the difference: in the third it
        // starts at 10 and ends at 15.
        const int relayedBefore = relayAnswered;
        const Served relayed = servedDuring(
            [&] {
                for (int i = 0; i < kRight; ++i) {
                    const QJsonObject now = relay.syncData(
                        relayedLogin("owner", "right-1", QStringLiteral("relay-%1-%2").arg(run).arg(i)));
                    // A reply without answerLater is already final and no signal is awaited for
                    // it, so it is counted here; otherwise the wait would never reach kRight.
                    relayAnswered += !now.contains("answerLater");
                }
            },
            [&] { return relayAnswered - relayedBefore >= kRight; }, pageCall);
        relayMs << relayed.longestMs;
        relayWall << relayed.wallMs;
    }
    // Must come before the summary, which is itself an info message and would be filtered out.
    QLoggingCategory::setFilterRules(QString());
    int succeeded = 0;
    for (const QJsonObject &frame : cloud.frames())
        if (frame.value("client_id").toString().startsWith("right-") && frame.value("status").toInt() == 200)
            ++succeeded;
    // Five logins in three runs make 15 successes, from all runs together.
    QCOMPARE(succeeded, kRight * kRuns);
    QCOMPARE(relaySucceeded, kRight * kRuns);

    const double calm = medianOf(quietMs);
    // Pairs the worst wait of all runs with the median time to answer a whole load. With a calm of
    // 2 ms and a worst of 5 ms it prints 2.5× and +3.00 ms; a calm of 0 prints a ratio of 0.0
    // rather than dividing by it.
    const auto worst = [calm](const QString &what, const QList<double> &ms, const QList<double> &wall) {
        const double most = *std::max_element(ms.cbegin(), ms.cend());
        return QStringLiteral("%1: worst %2 ms (%3× quiet, +%4 ms; all answered in %5 ms)")
            .arg(what)
            .arg(most, 0, 'f', 2)
            .arg(calm > 0 ? most / calm : 0.0, 0, 'f', 1)
            .arg(most - calm, 0, 'f', 2)
            .arg(medianOf(wall), 0, 'f', 0);
    };
    qInfo().noquote()
        << QStringLiteral("a page call beside terminals' logins: quiet %1 ms; %2; %3; %4; a frame is 16 ms")
               .arg(calm, 0, 'f', 2)
               .arg(worst(QStringLiteral("%1 wrong logins from new ids").arg(kWrong), wrongMs, wrongWall),
                   worst(QStringLiteral("%1 right logins, the cloud answering in 300 ms").arg(kRight),
                       rightMs, rightWall),
                   worst(QStringLiteral("%1 right logins over the page's relay").arg(kRight), relayMs,
                       relayWall));
    client.closeConnection();
}

QTEST_MAIN(LoginFloodBenchmarkTest)
#include "LoginFloodBenchmarkTest.moc"
