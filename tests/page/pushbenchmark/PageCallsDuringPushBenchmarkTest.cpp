#include "services/remote/RemoteCaller.h"
#include "support/BusyEvening.h"
#include "support/CloudOnItsThread.h"
#include "support/PageVenue.h"
#include "support/TestCertificates.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace BusyEvening;

namespace {

const QString kOwner = QStringLiteral("13800000123");
const QString kSecret = QStringLiteral("Push-0wner-pass");
// The cost pass runs every two seconds (the venue's setting is thirty): a push follows each.
constexpr int kPassSeconds = 2;
// A frame of the screen.
constexpr double kFrameMs = 16;
// Between an answer and the next call.
constexpr int kPauseMs = 4;

// Speaks the web channel's protocol on the page's own transport, beside the page's channel, as a
// second client: its messages carry ids far above the page's, and the answers to them and the
// reply signals of its calls are taken out before the page's channel sees them; everything else
// reaches the page as before. Only the end of a message is looked at (the channel writes its keys
// in order, "type" last), so a pushed board is not parsed twice.
const char *const kProbe = R"JS(
(async () => {
  const t = window.qt && window.qt.webChannelTransport;
  if (!t || typeof t.onmessage !== 'function') return 'no web channel transport';
  if (window.__probe) return 'installed';
  const probe = { nextId: 1e9, answers: new Map(), replies: new Map(), refreshes: 0, refreshKey: '',
    refreshedAt: [], refreshMs: [] };
  window.__probe = probe;
  // The page's own long tasks (50 ms and more on its main thread), which hold its replies too.
  probe.longTasks = [];
  if (window.PerformanceObserver)
    new PerformanceObserver((list) => list.getEntries().forEach((e) => probe.longTasks.push([e.startTime, e.duration])))
      .observe({ entryTypes: ['longtask'] });
  const pass = t.onmessage;
  t.onmessage = (m) => {
    if (typeof m.data === 'string') {
      const tail = m.data.slice(-160);
      const answer = /"id":(\d+),"type":10\}$/.exec(tail);
      if (answer && Number(answer[1]) >= 1e9) {
        const id = Number(answer[1]);
        const taken = probe.answers.get(id);
        probe.answers.delete(id);
        if (taken) taken(JSON.parse(m.data).data);
        return;
      }
      const signal = /"object":"(\w+)","signal":(\d+),"type":1\}$/.exec(tail);
      if (signal) {
        const key = signal[1] + '#' + signal[2];
        if (key === probe.refreshKey) {
          // A pushed board reaching the page, a long one in pieces: the page's own handling of
          // each is timed; a board counts once its last piece is in.
          const piece = /^\{.args.:\[.(\d+)\/(\d+):/.exec(m.data.slice(0, 40));
          if (!piece || piece[1] === piece[2])
            probe.refreshes++;
          const begin = performance.now();
          pass(m);
          probe.refreshedAt.push(begin);
          probe.refreshMs.push(performance.now() - begin);
          return;
        }
        const reply = probe.replies.get(key);
        if (reply) {
          probe.replies.delete(key);
          reply(JSON.parse(m.data).args[0]);
          return;
        }
      }
    }
    pass(m);
  };
  const ask = (message) => new Promise((resolve) => {
    message.id = probe.nextId++;
    probe.answers.set(message.id, resolve);
    t.send(JSON.stringify(message));
  });
  const objects = await ask({ type: 3 });
  const indexOf = (list, name) => (list.find((entry) => entry[0] === name) || [])[1];
  probe.operation = (object, fn) => {
    const method = indexOf(objects[object].methods, fn);
    const signal = indexOf(objects[object].signals, fn.slice(0, -1));
    if (method === undefined || signal === undefined) return null;
    t.send(JSON.stringify({ type: 7, object, signal }));
    return { object, method, key: object + '#' + signal };
  };
  probe.refreshKey = 'poolTable#' + indexOf(objects.poolTable.signals, 'selectPoolTable');
  // An operation's reply comes on its signal; the call's own answer (nothing) is dropped. One that
  // answers later ({"answerLater": n}) gives its reply on the same signal with "answerOf" n.
  probe.call = (op, args) => new Promise((resolve) => {
    const timeout = setTimeout(() => { probe.replies.delete(op.key); resolve({ status: 0 }); }, 20000);
    const answered = (reply) => {
      if (reply && reply.answerLater !== undefined) {
        const number = reply.answerLater;
        const later = (next) => {
          if (!next || next.answerOf !== number) { probe.replies.set(op.key, later); return; }
          clearTimeout(timeout);
          resolve(next);
        };
        probe.replies.set(op.key, later);
        return;
      }
      clearTimeout(timeout);
      resolve(reply);
    };
    probe.replies.set(op.key, answered);
    // The request's number follows its arguments.
    const id = probe.nextId++;
    t.send(JSON.stringify({ type: 6, object: op.object, method: op.method, args: [...args, id], id }));
  });
  // The two calls one after the other for `ms`, each sent a pause after the one before was
  // answered; every wait in ms as the page sees it.
  probe.measure = async (ms, pause, table) => {
    const calls = {
      small: { op: probe.operation('poolTable', 'poolTableTypeLists'), args: [] },
      bill: { op: probe.operation('poolTable', 'showPoolTables'), args: [table] },
    };
    const out = { small: [], bill: [], statuses: [], refreshes: probe.refreshes, slowWithRefresh: 0,
      worstApart: 0, smallOverFrameWithRefresh: 0 };
    probe.refreshedAt = [];
    probe.refreshMs = [];
    probe.longTasks = [];
    const slow = [];
    if (!calls.small.op || !calls.bill.op) return { error: 'operations not on the channel' };
    const until = performance.now() + ms;
    while (performance.now() < until) {
      for (const kind of ['small', 'bill']) {
        const begin = performance.now();
        const reply = await probe.call(calls[kind].op, calls[kind].args);
        const end = performance.now();
        out[kind].push(end - begin);
        // A wait during which a pushed board reached the page (it waited for the board's road
        // to the page), and the worst of the others.
        if (end - begin > 16) slow.push([begin, end]);
        if (probe.refreshedAt.some((at) => at >= begin && at <= end)) {
          if (end - begin > 16) out.slowWithRefresh++;
          if (kind === 'small' && end - begin > 1000 / 60) out.smallOverFrameWithRefresh++;
        } else {
          out.worstApart = Math.max(out.worstApart, end - begin);
        }
        out.statuses.push(reply && reply.status);
        await new Promise((resolve) => setTimeout(resolve, pause));
      }
    }
    out.refreshes = probe.refreshes - out.refreshes;
    out.refreshMs = probe.refreshMs;
    out.longTasks = probe.longTasks.map((task) => task[1]);
    out.slowInLongTask = slow.filter(([b, e]) => probe.longTasks.some(([at, d]) => at < e && at + d > b)).length;
    return out;
  };
  return 'installed';
})()
)JS";

// TAV_BENCHMARK_PERF=<folder>: the program's main thread, the cashier's, is sampled by perf over
// a window (into <folder>/<tables>-<window>.data, for `perf report`).
class Sampled
{
public:
    Sampled(qint64 pid, int tables, const char *window)
    {
        const QString folder = qEnvironmentVariable("TAV_BENCHMARK_PERF");
        if (folder.isEmpty() || pid == 0)
            return;
        // With TAV_BENCHMARK_PERF_OFFCPU=1 its switches out too: where it waits, not only where it runs.
        QStringList events { "-F", "999", "-e", "cpu-clock" };
        if (qEnvironmentVariableIntValue("TAV_BENCHMARK_PERF_OFFCPU"))
            events << "-e"
                   << "sched:sched_switch";
        m_perf.start(QStringLiteral("perf"),
            QStringList { "record", "--call-graph", "dwarf" } + events
                + QStringList { "-t", QString::number(pid), "-o",
                    QStringLiteral("%1/%2-%3.data").arg(folder).arg(tables).arg(QLatin1String(window)) });
        m_perf.waitForStarted();
        QTest::qWait(500); // perf is attached
    }
    ~Sampled()
    {
        if (m_perf.state() == QProcess::NotRunning)
            return;
        m_perf.terminate(); // perf writes its file on SIGTERM
        m_perf.waitForFinished(30000);
    }
    Sampled(const Sampled &) = delete;
    Sampled &operator=(const Sampled &) = delete;

private:
    QProcess m_perf;
};

double worstOf(const QJsonArray &array)
{
    double worst = 0;
    for (const QJsonValue &v : array)
        worst = std::max(worst, v.toDouble());
    return worst;
}

struct Waits
{
    double worst = 0;
    double median = 0;
    double p95 = 0;
    int overFrame = 0;
    int calls = 0;
};

Waits waitsOf(const QJsonArray &array)
{
    QList<double> ms;
    for (const QJsonValue &v : array)
        ms << v.toDouble();
    std::sort(ms.begin(), ms.end());
    Waits w;
    w.calls = ms.size();
    if (ms.isEmpty())
        return w;
    w.worst = ms.last();
    w.median = ms.at(ms.size() / 2);
    w.p95 = ms.at(std::min(int(ms.size()) - 1, int(ms.size() * 95 / 100)));
    w.overFrame = int(std::count_if(ms.cbegin(), ms.cend(), [](double v) { return v > kFrameMs; }));
    return w;
}

// The CPU time (ms) the program's main thread, the cashier's, has used so far; -1 unknown.
double mainThreadCpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/task/%1/stat").arg(pid));
    if (pid == 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // After the command's name: the state is the third field, user and system time the 14th and 15th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Terminals on the venue's screens that ask for their table board once a second each, from
// threads of their own through the stand-in cloud, until stopped; every answer timed.
class TerminalsAsking
{
public:
    static constexpr int kTerminals = 3;
    // Each terminal asks again `pauseMs` after its last ask began (0: back to back).
    TerminalsAsking(CloudOnItsThread &cloud, const QString &stadium, int pauseMs = 1000)
    {
        m_threads.reserve(kTerminals);
        for (int k = 0; k < kTerminals; ++k)
            m_threads.emplace_back([this, &cloud, stadium, k, pauseMs] {
                QElapsedTimer clock;
                while (!m_stop) {
                    clock.start();
                    const std::optional<QJsonObject> reply = cloud.relay(stadium, "poolTable", "selectPoolTables",
                        {}, RemoteCaller::kSmartScreen, QStringLiteral("board-%1").arg(k));
                    const double ms = clock.nsecsElapsed() / 1e6;
                    {
                        const std::lock_guard<std::mutex> lock(m_mutex);
                        ++m_asked;
                        if (reply && reply->value("status").toInt() == 200 && reply->value("data").isObject())
                            m_answeredMs << ms;
                    }
                    while (!m_stop && clock.elapsed() < pauseMs)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
    }
    ~TerminalsAsking() { stop(); }
    void stop()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            if (t.joinable())
                t.join();
    }
    int asked() const { return m_asked; }
    QList<double> answeredMs() const { return m_answeredMs; }

private:
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
    mutable std::mutex m_mutex;
    int m_asked = 0;
    QList<double> m_answeredMs;
};

// A staff app's table command every `everyMs` until stopped, from a thread of its own: a session
// priced again now (`poolTable.countDownss`), written to the file; the pass's push that follows
// carries the changed board. The app is logged in as `clientId`.
class TableCommands
{
public:
    TableCommands(CloudOnItsThread &cloud, const QString &stadium, const QString &clientId, int sessions, int everyMs)
        : m_thread([this, &cloud, stadium, clientId, sessions, everyMs] {
            for (int k = 0; !m_stop; ++k) {
                QElapsedTimer clock;
                clock.start();
                const std::optional<QJsonObject> reply = cloud.relay(stadium, "poolTable", "countDownss",
                    { { "0", 1 + k % sessions } }, RemoteCaller::kApp, clientId);
                ++m_sent;
                if (reply && reply->value("status").toInt() == 200)
                    ++m_answered;
                while (!m_stop && clock.elapsed() < everyMs)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        })
    {
    }
    ~TableCommands() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int sent() const { return m_sent; }
    int answered() const { return m_answered; }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_sent { 0 };
    std::atomic<int> m_answered { 0 };
    std::thread m_thread;
};

// Two years and more of goods movements before the evening, from 2022-01-01 on, evenly spread: paid
// goods lines on the closed bills, a stock-in every tenth line.
QStringList goodsHistorySeed(int lines)
{
    const QString moments = QStringLiteral(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
        "select i, datetime('2022-01-01 10:00:00', '+' || (i * campaign) || ' seconds') as t from n, "
        "(select (julianday('2024-05-22 19:00:00') - julianday('2022-01-01 10:00:00')) * 86400 / %1 "
        "as campaign)")
                                .arg(lines);
    return {
        QStringLiteral("insert into userBuyRecord (billing_record_id,order_id,commodity_id,commodity_name,number,"
                       "unit_price,total_price,org_unit_price,buy_unit_price,is_pay,is_refund,set_meal_in_out,"
                       "buy_time) select %1 + i % 20000, %1 + i % 20000, 1 + i % 3, '可乐', 1 + i % 2, 5, 5, 5, "
                       "5, 1, 0, 0, t from (")
                .arg(kHistoryId)
            + moments + QLatin1Char(')'),
        QStringLiteral("insert into commodityInventoryRecord (commodity_id,number,allot,time) select 1 + i % 3, "
                       "50, 0, t from (")
            + moments + QStringLiteral(") where i % 10 = 0"),
    };
}

// The table boards (terminals' and cloud's) the stand-in cloud has received.
struct Pushes
{
    int tableBoards = 0;
    int cloudBoards = 0;
    qint64 tableBoardBytes = 0;
    qint64 cloudBoardBytes = 0;
};

Pushes pushesOf(CloudOnItsThread &cloud)
{
    Pushes p;
    const QList<QJsonObject> frames = cloud.frames();
    const QStringList raw = cloud.rawFrames();
    for (int i = 0; i < frames.size() && i < raw.size(); ++i) {
        if (frames[i].value("channel") != QLatin1String("poolTable"))
            continue;
        const QString signal = frames[i].value("signal").toString();
        if (signal == QLatin1String("selectPoolTables")) {
            ++p.tableBoards;
            p.tableBoardBytes = raw[i].toUtf8().size();
        } else if (signal == QLatin1String("selectPoolTableCloud")) {
            ++p.cloudBoards;
            p.cloudBoardBytes = raw[i].toUtf8().size();
        }
    }
    return p;
}

// The busy evening at `tables` tables (a session on each of the first half; `more` seeded beside
// it) in the real program, a pass every kPassSeconds, linked to the stand-in cloud, the trade
// screen open with every table and the probe installed in the page. QVERIFY's failures end the
// caller's case (QTest::currentTestFailed()).
void startEvening(CloudOnItsThread &cloud, const TestCertificates &certificates, PageVenue &venue, int tables,
    const QStringList &more = {})
{
    const auto seed = [tables, more] {
        if (!g_dbLocal.transaction() || !LocalSql::runAll(venueSeed())
            || !LocalSql::runAll(sessionSeed(tables / 2)) || !LocalSql::run(historySeed(historySize()))
            || !LocalSql::runAll(more))
            return false;
        tablesUpTo(tables);
        return g_dbLocal.commit();
    };
    const auto configure = [&](TestAppDir &dir) {
        dir.setConfig("ENV_PRODUCTION", "socket", cloud.url());
        dir.setConfig("WEBSOCKET", "caFile", certificates.path("ca.pem"));
        dir.setConfig("TIMER", "billingTimer", kPassSeconds);
    };
    QVERIFY2(venue.startRunning(kNow.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), seed, configure),
        qPrintable(venue.errorText()));
    QVERIFY(!g_strStadiumId.isEmpty());
    // The cashier's screen: the trade board with every table.
    QVERIFY(venue.openTradeBoard(tables));
    // The screen's first reads (the board, then the board again for the venue's terminals half a
    // second after) are over before anything is measured.
    QTest::qWait(3000);
    // The program is linked to the cloud once it registered there.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QList<QJsonObject> frames = cloud.frames();
            return std::any_of(frames.cbegin(), frames.cend(),
                [](const QJsonObject &f) { return f.contains("stadium_id") && !f.contains("channel"); });
        },
        60000));
    QString error;
    QCOMPARE(venue.page().evaluate(QString::fromUtf8(kProbe), &error).toString(), QStringLiteral("installed"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// The probe's two calls one after the other for `ms`, as the page sees them.
QJsonObject measureCalls(DevToolsPage &page, int ms)
{
    QString problem;
    const QJsonObject out
        = page.evaluate(QStringLiteral("window.__probe.measure(%1, %2, 1)").arg(ms).arg(kPauseMs), &problem,
                  ms + 60000)
              .toObject();
    if (!problem.isEmpty())
        qWarning() << problem;
    return out;
}

bool allAnswered(const QJsonObject &out)
{
    const QJsonArray statuses = out.value("statuses").toArray();
    return !statuses.isEmpty()
        && std::all_of(statuses.cbegin(), statuses.cend(), [](const QJsonValue &s) { return s.toInt() == 200; });
}

} // namespace

// The cashier's page while the program pushes the table boards to a connected terminal, in the
// real program on a grown file (the busy evening of the cost pass benchmark, closed bills written
// before the program starts), at 80, 200 and 400 tables with a session on each of the first half,
// the trade screen shown. From the page's own process, over the real web channel beside the page's
// own client, two calls are sent one after the other, each a pause after the last was answered: a
// small call (the table kinds' list, `poolTable.poolTableTypeLists`) and a table's detail with its
// bill's figures (`poolTable.showPoolTables` of a table in play, what the table panel asks), each
// timed in the page from its sending to its reply. First in a quiet window, before any terminal is
// connected: the passes run as ever (their own cost stays in both windows), but no table board is
// pushed and none reaches the page. Then, once a terminal's command reached the program, in a
// window over several pushes. Printed per table count: each call's worst and median wait and how
// many exceeded a frame (16 ms), quiet and during pushes, the pushes that arrived at the cloud and
// the boards that reached the page, the boards' size; and, to tell where a wait went, how many
// slow waits saw a pushed board reach the page meanwhile, the page's own handling of it and the
// page's long tasks. At 200 and 400 tables a third window follows, the pushes going on: terminals
// on three screens ask for their own table board once a second each (their command, answered
// by the program); printed as ratios of the quiet call (the small call's median, quiet): the
// cashier's CPU per terminal's board read (the main thread's CPU with the terminals asking less
// as long with the pushes alone, in alternating slices of a pass, no page call in either, over
// the boards read) and the page calls' worst wait beside the terminals.
// Asserted only that every call was answered with status 200, that the boards were pushed and
// that the terminals were given their boards.
//
// By default each window lasts a few passes and the file holds 20,000 closed bills;
// TAV_BENCHMARK=full measures for a minute over 200,000.
class PageCallsDuringPushBenchmarkTest : public QObject
{
    Q_OBJECT

private slots:
    void pageCallsDuringPushes_data();
    void pageCallsDuringPushes();
    void pageCallsWithReadersAndCommands();
};

void PageCallsDuringPushBenchmarkTest::pageCallsDuringPushes_data()
{
    QTest::addColumn<int>("tables");
    QTest::addColumn<bool>("terminalsAsk");
    QTest::newRow("80 tables") << 80 << false;
    QTest::newRow("200 tables") << 200 << true;
    QTest::newRow("400 tables") << 400 << true;
}

void PageCallsDuringPushBenchmarkTest::pageCallsDuringPushes()
{
    QFETCH(int, tables);
    QFETCH(bool, terminalsAsk);
    const int quietMs = fullRun() ? 30000 : 3 * kPassSeconds * 1000;
    const int pushMs = fullRun() ? 60000 : 6 * kPassSeconds * 1000;

    TestCertificates certificates;
    QVERIFY(certificates.make());
    CloudOnItsThread cloud;
    cloud.keepRelayAnswers(false);
    QVERIFY(cloud.start(certificates));
    PageVenue venue(kOwner, kSecret);
    startEvening(cloud, certificates, venue, tables);
    if (QTest::currentTestFailed())
        return;
    const QString stadium = g_strStadiumId;
    DevToolsPage &page = venue.page();
    const auto measure = [&page](int ms) { return measureCalls(page, ms); };

    const Pushes beforeQuiet = pushesOf(cloud);
    QJsonObject quiet;
    {
        const Sampled sampled(venue.programPid(), tables, "quiet");
        quiet = measure(quietMs);
    }
    const Pushes afterQuiet = pushesOf(cloud);
    QVERIFY2(allAnswered(quiet), QJsonDocument(quiet).toJson(QJsonDocument::Compact).left(400).constData());
    QCOMPARE(afterQuiet.tableBoards, beforeQuiet.tableBoards);

    // A terminal on the venue's screen asks for the cloud's board (answered as the cloud syncs it): from now
    // on the program knows a terminal is connected and pushes the table board with each pass.
    const std::optional<QJsonObject> asked = cloud.relay(stadium, "poolTable", "selectPoolTableCloud", {},
        RemoteCaller::kSmartScreen, QStringLiteral("screen-1"));
    QVERIFY(asked);
    QCOMPARE(asked->value("action").toString(), QStringLiteral("sync_desk"));
    QVERIFY(QTest::qWaitFor([&] { return pushesOf(cloud).tableBoards > afterQuiet.tableBoards; }, 60000));

    const Pushes beforePush = pushesOf(cloud);
    QJsonObject during;
    {
        const Sampled sampled(venue.programPid(), tables, "push");
        during = measure(pushMs);
    }
    const Pushes afterPush = pushesOf(cloud);
    QVERIFY2(allAnswered(during), QJsonDocument(during).toJson(QJsonDocument::Compact).left(400).constData());
    const int pushed = afterPush.tableBoards - beforePush.tableBoards;
    QVERIFY(pushed > 0);

    const Waits quietSmall = waitsOf(quiet.value("small").toArray());
    const Waits quietBill = waitsOf(quiet.value("bill").toArray());
    const Waits pushSmall = waitsOf(during.value("small").toArray());
    const Waits pushBill = waitsOf(during.value("bill").toArray());
    const auto line = [](const char *what, const Waits &w) {
        qInfo("  %-44s worst %7.2f ms, median %6.2f ms, %3d of %4d over a frame (16 ms)", what, w.worst,
            w.median, w.overFrame, w.calls);
    };
    qInfo("%d tables, %d sessions, %d closed bills, a pass every %d s; page calls from the page's process:",
        tables, tables / 2, historySize(), kPassSeconds);
    line("small call, quiet:", quietSmall);
    line("small call, during pushes:", pushSmall);
    line("table's detail with its bill, quiet:", quietBill);
    line("table's detail with its bill, during pushes:", pushBill);
    qInfo("  quiet window %.1f s (%d cloud boards pushed, %d board refreshes reached the page); push window "
          "%.1f s: %d table boards and %d cloud boards arrived at the cloud, %d refreshes reached the page; "
          "boards as sent: table board %.2f MB, cloud board %.2f MB",
        quietMs / 1000.0, afterQuiet.cloudBoards - beforeQuiet.cloudBoards, quiet.value("refreshes").toInt(),
        pushMs / 1000.0, pushed, afterPush.cloudBoards - beforePush.cloudBoards,
        during.value("refreshes").toInt(), afterPush.tableBoardBytes / 1e6, afterPush.cloudBoardBytes / 1e6);
    qInfo("  during pushes, %d waits over a frame saw a pushed board reach the page meanwhile; the worst "
          "wait of the calls that saw none %.2f ms; the page's own handling of a pushed board's message (its "
          "main thread; a long board comes in pieces, the last one read back whole) at worst %.2f ms",
        during.value("slowWithRefresh").toInt(), during.value("worstApart").toDouble(),
        worstOf(during.value("refreshMs").toArray()));
    qInfo("  the page's own long tasks (50 ms and more on its main thread): quiet %d, worst %.0f ms, %d "
          "waits over a "
          "frame within one; during pushes %d, worst %.0f ms, %d waits over a frame within one",
        quiet.value("longTasks").toArray().size(), worstOf(quiet.value("longTasks").toArray()),
        quiet.value("slowInLongTask").toInt(), during.value("longTasks").toArray().size(),
        worstOf(during.value("longTasks").toArray()), during.value("slowInLongTask").toInt());

    if (terminalsAsk) {
        // The cashier's CPU without page calls (they cost the main thread too, and fewer are made
        // while waits are longer): slices of a pass each, the pushes alone and with the terminals
        // asking in turn, so that the passes' own cost falls alike on both.
        double aloneCpu = 0, aloneS = 0, askingCpu = 0, askingS = 0;
        int boardsRead = 0;
        for (int i = 0; i < pushMs / (kPassSeconds * 1000); ++i) {
            for (const bool terminalsOn : { false, true }) {
                const double from = mainThreadCpuMs(venue.programPid());
                QElapsedTimer clock;
                clock.start();
                std::optional<TerminalsAsking> terminals;
                if (terminalsOn)
                    terminals.emplace(cloud, stadium);
                QTest::qWait(kPassSeconds * 1000);
                if (terminals) {
                    terminals->stop(); // the boards asked are read and answered
                    boardsRead += terminals->answeredMs().size();
                }
                const double cpu = mainThreadCpuMs(venue.programPid()) - from;
                (terminalsOn ? askingCpu : aloneCpu) += cpu;
                (terminalsOn ? askingS : aloneS) += clock.elapsed() / 1000.0;
            }
        }
        const double pushesAlone = aloneCpu / aloneS;
        const double withTerminals = askingCpu / askingS;
        QJsonObject asking;
        QList<double> boardMs;
        int asked = 0;
        {
            const Sampled sampled(venue.programPid(), tables, "terminals");
            TerminalsAsking terminals(cloud, stadium);
            asking = measure(pushMs);
            terminals.stop();
            asked = terminals.asked();
            boardMs = terminals.answeredMs();
        }
        QVERIFY2(allAnswered(asking), QJsonDocument(asking).toJson(QJsonDocument::Compact).left(400).constData());
        QVERIFY2(!boardMs.isEmpty() && boardMs.size() == asked,
            qPrintable(QStringLiteral("%1 of %2 boards given").arg(boardMs.size()).arg(asked)));
        const Waits askingSmall = waitsOf(asking.value("small").toArray());
        const Waits askingBill = waitsOf(asking.value("bill").toArray());
        const double quietCall = std::max(quietSmall.median, 0.01);
        const double readsPerS = boardsRead / askingS;
        const double cpuPerRead = (askingCpu - pushesAlone * askingS) / std::max(boardsRead, 1);
        std::sort(boardMs.begin(), boardMs.end());
        qInfo("  with %d terminals asking for their board once a second each (%d boards, each answered in median "
              "%.1f ms, worst %.1f ms), the pushes going on; the quiet call %.2f ms:",
            TerminalsAsking::kTerminals, boardMs.size(), boardMs.at(boardMs.size() / 2), boardMs.last(), quietCall);
        line("small call, terminals asking:", askingSmall);
        line("table's detail with its bill, terminals asking:", askingBill);
        qInfo("  the cashier's CPU per terminal's board read %.2f ms, %.1fx the quiet call (main thread without page "
              "calls: %.0f ms/s with %.1f boards read a second, %.0f ms/s with pushes alone); page call's worst "
              "wait: small %.1fx, bill %.1fx the quiet call (during pushes alone %.1fx, %.1fx)",
            cpuPerRead, cpuPerRead / quietCall, withTerminals, readsPerS, pushesAlone, askingSmall.worst / quietCall,
            askingBill.worst / quietCall, pushSmall.worst / quietCall, pushBill.worst / quietCall);
        qInfo("  terminals asking: %d boards reached the page (a board unlike the one before), %d waits over a "
              "frame saw one reach it meanwhile; the page's handling of a board's message at worst %.2f ms; its own "
              "long tasks %d, worst %.0f ms, %d waits over a frame within one",
            asking.value("refreshes").toInt(), asking.value("slowWithRefresh").toInt(),
            worstOf(asking.value("refreshMs").toArray()), asking.value("longTasks").toArray().size(),
            worstOf(asking.value("longTasks").toArray()), asking.value("slowInLongTask").toInt());
    }
    venue.stop();
}

// The busy evening at 400 tables on a grown file, with goods bought and stocked every day for more
// than two years: the page's small call (as above) in a quiet window, then in a window as long while
// terminals on three screens read their table board back to back and a terminal's table command
// comes every two seconds, each followed by a push of the changed board. Printed: the small call's
// median, 95th percentile against a frame (16.7 ms) and calls over a frame in each window; then the
// business screen (`statement.doBusiness` from the page) of a closed day two years back against
// today's, the median of five each, as a ratio. Asserted only that the calls, the boards and the
// commands were answered. With TAV_BENCHMARK_PERF the cashier's thread is sampled over both
// windows, to tell what holds it while the terminals read.
void PageCallsDuringPushBenchmarkTest::pageCallsWithReadersAndCommands()
{
    constexpr int tables = kTables;
    constexpr int commandEveryMs = 2000;
    constexpr double kFrame = 1000.0 / 60;
    const int windowMs = fullRun() ? 60000 : 12000;
    const int goodsLines = fullRun() ? 400000 : 40000;

    TestCertificates certificates;
    QVERIFY(certificates.make());
    CloudOnItsThread cloud;
    cloud.keepRelayAnswers(false);
    QVERIFY(cloud.start(certificates));
    PageVenue venue(kOwner, kSecret);
    startEvening(cloud, certificates, venue, tables, goodsHistorySeed(goodsLines));
    if (QTest::currentTestFailed())
        return;
    const QString stadium = g_strStadiumId;
    DevToolsPage &page = venue.page();
    const auto measure = [&page](int ms) { return measureCalls(page, ms); };

    QJsonObject quiet;
    {
        const Sampled sampled(venue.programPid(), tables, "readers-quiet");
        quiet = measure(windowMs);
    }
    QVERIFY2(allAnswered(quiet), QJsonDocument(quiet).toJson(QJsonDocument::Compact).left(400).constData());

    // A terminal's command: from now on the program pushes the table board with each pass.
    const int before = pushesOf(cloud).tableBoards;
    QVERIFY(cloud.relay(stadium, "poolTable", "selectPoolTableCloud", {}, RemoteCaller::kSmartScreen,
        QStringLiteral("screen-1")));
    QVERIFY(QTest::qWaitFor([&] { return pushesOf(cloud).tableBoards > before; }, 60000));

    // The staff app that sends the table commands logs in.
    const std::optional<QJsonObject> login = cloud.relay(stadium, "initialize", "logins",
        { { "0", kOwner }, { "1", kSecret }, { "2", 1 } }, RemoteCaller::kApp, QStringLiteral("app-1"));
    QVERIFY(login);
    QCOMPARE(login->value("status").toInt(), 200);

    QJsonObject loaded;
    QList<double> boardMs;
    int asked = 0, commandsSent = 0, commandsAnswered = 0, pushed = 0;
    {
        const int from = pushesOf(cloud).tableBoards;
        TerminalsAsking terminals(cloud, stadium, 0);
        TableCommands commands(cloud, stadium, QStringLiteral("app-1"), tables / 2, commandEveryMs);
        const Sampled sampled(venue.programPid(), tables, "readers-loaded");
        loaded = measure(windowMs);
        commands.stop();
        terminals.stop();
        asked = terminals.asked();
        boardMs = terminals.answeredMs();
        commandsSent = commands.sent();
        commandsAnswered = commands.answered();
        pushed = pushesOf(cloud).tableBoards - from;
    }
    QVERIFY2(allAnswered(loaded), QJsonDocument(loaded).toJson(QJsonDocument::Compact).left(400).constData());
    QVERIFY2(!boardMs.isEmpty() && boardMs.size() == asked,
        qPrintable(QStringLiteral("%1 of %2 boards given").arg(boardMs.size()).arg(asked)));
    QVERIFY(commandsSent > 0);
    QCOMPARE(commandsAnswered, commandsSent);

    // The business screen of today and of a closed day two years back, from the page, once the
    // terminals are gone; the first of each is not counted.
    const auto screen = [&](const QString &request) {
        QList<double> ms;
        for (int run = 0; run < 6; ++run) {
            QString problem;
            const QJsonObject out = page.evaluate(
                QStringLiteral("(async () => { const op = window.__probe.operation('statement', 'doBusiness');"
                               " const begin = performance.now(); const reply = await window.__probe.call(op, [%1]);"
                               " return { ms: performance.now() - begin, status: reply && reply.status }; })()")
                    .arg(request),
                &problem, 60000)
                                       .toObject();
            if (!problem.isEmpty() || out.value("status").toInt() != 200)
                return QList<double>();
            if (run > 0)
                ms << out.value("ms").toDouble();
        }
        std::sort(ms.begin(), ms.end());
        return ms;
    };
    const QList<double> today = screen(QStringLiteral("{type: 1}"));
    const QList<double> pastDay
        = screen(QStringLiteral("{type: 0, startTime: '2022-05-22', endTime: '2022-05-22'}"));
    QVERIFY(!today.isEmpty() && !pastDay.isEmpty());

    const Waits quietSmall = waitsOf(quiet.value("small").toArray());
    const Waits loadedSmall = waitsOf(loaded.value("small").toArray());
    const Waits quietBill = waitsOf(quiet.value("bill").toArray());
    const Waits loadedBill = waitsOf(loaded.value("bill").toArray());
    std::sort(boardMs.begin(), boardMs.end());
    qInfo("%d tables, %d sessions, %d closed bills, %d goods lines since 2022; windows of %.1f s:", tables,
        tables / 2, historySize(), goodsLines, windowMs / 1000.0);
    qInfo("  small call, quiet:   median %6.2f ms, p95 %6.2f ms, worst %7.2f ms, %3d of %4d over a frame",
        quietSmall.median, quietSmall.p95, quietSmall.worst, quietSmall.overFrame, quietSmall.calls);
    qInfo("  small call, loaded:  median %6.2f ms, p95 %6.2f ms, worst %7.2f ms, %3d of %4d over a frame (%d "
          "while "
          "a pushed board reached the page)",
        loadedSmall.median, loadedSmall.p95, loadedSmall.worst, loadedSmall.overFrame, loadedSmall.calls,
        loaded.value("smallOverFrameWithRefresh").toInt());
    qInfo("  table's detail, quiet:  median %6.2f ms, p95 %6.2f ms, worst %7.2f ms, %3d of %4d over a frame",
        quietBill.median, quietBill.p95, quietBill.worst, quietBill.overFrame, quietBill.calls);
    qInfo("  table's detail, loaded: median %6.2f ms, p95 %6.2f ms, worst %7.2f ms, %3d of %4d over a frame",
        loadedBill.median, loadedBill.p95, loadedBill.worst, loadedBill.overFrame, loadedBill.calls);
    qInfo("  loaded: %d terminals reading their board back to back (%d boards, median %.1f ms, worst %.1f ms), "
          "%d table commands (one every %d ms), %d boards pushed, %d reached the page (its handling of a board's "
          "message at worst %.2f ms); the page's long tasks quiet %d (worst %.0f ms), loaded %d (worst %.0f ms, "
          "%d waits over a frame within one)",
        TerminalsAsking::kTerminals, boardMs.size(), boardMs.at(boardMs.size() / 2), boardMs.last(), commandsSent,
        commandEveryMs, pushed, loaded.value("refreshes").toInt(), worstOf(loaded.value("refreshMs").toArray()),
        quiet.value("longTasks").toArray().size(), worstOf(quiet.value("longTasks").toArray()),
        loaded.value("longTasks").toArray().size(), worstOf(loaded.value("longTasks").toArray()),
        loaded.value("slowInLongTask").toInt());
    qInfo("  small call's p95 loaded %.2f ms against a frame %.1f ms: %s; calls over a frame loaded %d, quiet %d: %s",
        loadedSmall.p95, kFrame, loadedSmall.p95 <= kFrame ? "within" : "OVER", loadedSmall.overFrame,
        quietSmall.overFrame, loadedSmall.overFrame <= quietSmall.overFrame ? "no more" : "MORE");
    // The windows make as many calls as their waits allow: the share of calls over a frame is
    // compared as well as the count.
    const auto share = [](const Waits &w) { return w.calls ? 100.0 * w.overFrame / w.calls : 0.0; };
    qInfo("  table's detail p95 loaded %.2f ms against a frame %.1f ms: %s; over a frame loaded %d (%.1f%%), "
          "quiet "
          "%d (%.1f%%): %s; small call over a frame loaded %.1f%%, quiet %.1f%%",
        loadedBill.p95, kFrame, loadedBill.p95 <= kFrame ? "within" : "OVER", loadedBill.overFrame,
        share(loadedBill), quietBill.overFrame, share(quietBill),
        loadedBill.overFrame <= quietBill.overFrame ? "no more" : "MORE", share(loadedSmall),
        share(quietSmall));
    const double todayMs = today.at(today.size() / 2);
    const double pastMs = pastDay.at(pastDay.size() / 2);
    qInfo("  business screen: a closed day two years back %.1f ms, today %.1f ms (medians of %d): %.2fx",
        pastMs, todayMs, int(today.size()), pastMs / std::max(todayMs, 0.01));
    venue.stop();
}

QTEST_MAIN(PageCallsDuringPushBenchmarkTest)
#include "PageCallsDuringPushBenchmarkTest.moc"
