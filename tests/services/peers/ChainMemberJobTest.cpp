/*
 * Runs the chain-store refill and deduction jobs against a local HTTP server that plays the cloud.
 * Each row loads a script of answers with reset(), starts one job and waits for its single report;
 * the server takes one script entry per request and records what it received. The test then
 * compares the report, the number of attempts and the recorded requests. For deductions the server
 * also keeps a card balance and the keys already applied, which shows whether a repeated request
 * charges twice. The server's handlers run on other threads than the test, so the shared records
 * are guarded by m_mutex.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "services/jobs/ChainMemberJob.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <deque>
#include <set>
#include <thread>

namespace {

// Must stay shorter than the roughly 3 seconds a "silent" answer is held back, or the job would
// receive that answer instead of timing out.
constexpr int kShortTimeoutMs = 1000;
// The pay step's answer carries its inner data as JSON text.
const char kPayReply[] = "{\"status\":200,\"msg\":\"ok\",\"data\":{\"data\":"
                         "\"{\\\"user_id\\\":5,\\\"balance\\\":\\\"80.00\\\"}\"}}";

} // namespace

// The cloud side of the chain-store requests: answers from a script, one per request
// ("200", "500", "notjson", "silent"); the deduction applies each request key at most once.
class ChainMemberJobTest : public QObject
{
    Q_OBJECT

    HttpStandIn m_server;
    // Guards the script, the requests, the applied keys and the balance. It is not recursive, so
    // the helpers that lock it must not be called while it is held.
    std::mutex m_mutex;
    std::deque<std::string> m_script;
    std::vector<httplib::Request> m_requests;
    // Request keys whose deduction has been made since the last reset().
    std::set<std::string> m_appliedKeys;
    double m_balance = 100;
    // Atomic and outside the mutex, so cleanup() can let waiting handlers go without taking a
    // lock.
    std::atomic<bool> m_release { false };

    // Takes the next scripted answer. Once the script is used up it answers "200", so an
    // unexpected extra attempt succeeds and is caught by the request count.
    std::string next()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_script.empty())
            return "200";
        std::string answer = m_script.front();
        m_script.pop_front();
        return answer;
    }

    // Sends the reply for one script word. "silent" has no branch of its own below: after the wait
    // it falls through to the normal reply, by which time the job has given up.
    void answer(const std::string &what, httplib::Response &res, const std::string &ok)
    {
        if (what == "silent") {
            // At most 300 steps of 10 ms, about 3 seconds, cut short when cleanup() sets
            // m_release.
            for (int i = 0; i < 300 && !m_release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (what == "notjson")
            res.set_content("<html>gateway</html>", "text/html");
        else if (what == "500")
            res.set_content(R"({"status":500,"msg":"busy"})", "application/json");
        else
            res.set_content(ok, "application/json");
    }

    void remember(const httplib::Request &req)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(req);
    }

    // Decodes the form field of request i back into JSON. at() throws for an index past the
    // recorded requests, so callers stay below the count they have read.
    QJsonObject sqlarray(size_t i)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QJsonDocument::fromJson(
            QByteArray::fromStdString(m_requests.at(i).get_param_value("sqlarray")))
            .object();
    }

    // Puts the server back to a fresh card of 100 with no keys applied. It has to run before the
    // job starts, or the first request would take its answer from the wrong script.
    void reset(std::deque<std::string> script)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_script = std::move(script);
        m_requests.clear();
        m_appliedKeys.clear();
        m_balance = 100;
    }

    template <typename Job> Job *makeJob(const QJsonObject &data)
    {
        auto *job = new Job;
        job->setTimeoutMs(kShortTimeoutMs);
        job->setData(data);
        // The job deletes itself once its thread has ended, which can happen while the test is
        // still waiting. After start() the tests therefore read only the spies and never the job
        // pointer.
        connect(job, &QThread::finished, job, &QObject::deleteLater);
        return job;
    }

    // A bill with two cards, under the keys "0" and "1". The server charges only the amount in
    // "0", so 12.5 is the whole expected change of the balance. The order id and phone number
    // stand beside the cards to show that they are not sent.
    static QJsonObject deduction()
    {
        // The launcher's record: a statement with characters that a form must encode.
        const QJsonObject record {
            { "sql",
                "update userMemberCloud set balance = balance - 12.50 where id = 7 and remark = 'a+b&c=d%'" },
            { "amount", 12.5 }
        };
        // A second card of the bill, at another home venue.
        const QJsonObject second { { "sql", "update mirt_sync_userMember set balance = 4.00 where id = 8" },
            { "subBalance", 3 } };
        return QJsonObject { { "order_id", 991 }, { "tel", "13800000000" }, { "0", record },
            { "1", second } };
    }

private slots:
    void initTestCase()
    {
        // The two refill steps share one handler, so the pending step also receives the pay reply;
        // its rows check only the status of it.
        for (const char *path : { "/api/refillChainMemberPending", "/api/refillChainMemberPay" }) {
            m_server.post(path, [this](const httplib::Request &req, httplib::Response &res) {
                remember(req);
                answer(next(), res, kPayReply);
            });
        }
        m_server.post(
            "/api/single/setVenueUpSql", [this](const httplib::Request &req, httplib::Response &res) {
                remember(req);
                const QJsonObject record
                    = QJsonDocument::fromJson(QByteArray::fromStdString(req.get_param_value("sqlarray")))
                          .object()
                          .value("0")
                          .toObject();
                // The key is read from card "0" alone.
                const std::string key = record.value("request_key").toString().toStdString();
                const std::string what = next();
                // Refused and unreadable answers stand for a deduction that was not made. "silent"
                // does pass this test: the charge happens and only the reply comes too late.
                if (what != "500" && what != "notjson") {
                    // The lock ends with this block, before answer() may sleep. Held any longer,
                    // it would block the repeated request that arrives while the first is still
                    // waiting.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // insert() reports true only for a key not seen before. The first request
                    // takes 100 to 87.5, and a repeat with the same key leaves it there. A request
                    // without a key is never charged, so it would show up as a balance of 100.
                    if (!key.empty() && m_appliedKeys.insert(key).second)
                        m_balance -= record.value("amount").toDouble();
                }
                answer(what, res, R"({"status":200,"msg":"扣款成功"})");
            });
        QVERIFY(m_server.start());
        g_strCloudUrl = m_server.baseUrl();
    }

    // Runs after every row. Handlers still holding a "silent" reply check the flag every 10 ms, so
    // 100 ms gives them about ten chances to leave before it is cleared for the next row.
    void cleanup()
    {
        m_release = true;
        QTest::qWait(100);
        m_release = false;
    }

    void refillAttempts_data()
    {
        QTest::addColumn<bool>("payStep");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<int>("status"); // of the reported object; 0: none

        QTest::newRow("pending: at once") << false << QStringList { "200" } << 1 << true << 200;
        QTest::newRow("pending: three refusals")
            << false << QStringList { "500", "500", "500" } << 3 << false << 500;
        QTest::newRow("pending: refused, then done")
            << false << QStringList { "500", "200" } << 2 << true << 200;
        // With no JSON to pass on, the job reports an empty object, whose missing status reads as
        // 0.
        QTest::newRow("pending: never JSON")
            << false << QStringList { "notjson", "notjson", "notjson" } << 3 << false << 0;
        // A time-out ends a refill after a single request, while refusals are tried three times.
        // The deduction differs: it repeats after a time-out too.
        QTest::newRow("pending: no answer") << false << QStringList { "silent" } << 1 << false << 400;
        QTest::newRow("pay: at once") << true << QStringList { "200" } << 1 << true << 200;
        QTest::newRow("pay: three refusals")
            << true << QStringList { "500", "500", "500" } << 3 << false << 500;
        QTest::newRow("pay: no answer") << true << QStringList { "silent" } << 1 << false << 400;
    }

    void refillAttempts()
    {
        QFETCH(bool, payStep);
        QFETCH(QStringList, script);
        QFETCH(int, requests);
        QFETCH(bool, succeeded);
        QFETCH(int, status);

        std::deque<std::string> steps;
        for (const QString &s : script)
            steps.push_back(s.toStdString());
        reset(steps);

        const QJsonObject inner { { "user_id", 5 }, { "money", "20.00" } };
        const QJsonObject request { { "stadium_id", 3 }, { "data", inner } };
        ChainMemberJob *job = nullptr;
        std::unique_ptr<QSignalSpy> ok, bad;
        // Each branch connects its spies through the concrete job type before the common start()
        // below, so no report can be missed.
        if (payStep) {
            auto *pay = makeJob<ChainRefillMemberPay>(request);
            ok = std::make_unique<QSignalSpy>(pay, &ChainRefillMemberPay::succeed);
            bad = std::make_unique<QSignalSpy>(pay, &ChainRefillMemberPay::fail);
            job = pay;
        } else {
            auto *pending = makeJob<ChainRefillMemberPending>(request);
            ok = std::make_unique<QSignalSpy>(pending, &ChainRefillMemberPending::succeed);
            bad = std::make_unique<QSignalSpy>(pending, &ChainRefillMemberPending::fail);
            job = pending;
        }
        job->start();
        // Waits for one report of either kind; the next line then tells which of the two it was.
        QTRY_COMPARE_WITH_TIMEOUT(ok->size() + bad->size(), 1, 20000);
        QCOMPARE(ok->size(), succeeded ? 1 : 0);

        // Copied under the lock, so the checks below can run without holding it.
        std::vector<httplib::Request> seen;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            seen = m_requests;
        }
        QCOMPARE(int(seen.size()), requests);
        for (const auto &req : seen) {
            QCOMPARE(req.get_header_value("Content-Type"), std::string("application/json"));
            const QJsonObject sent = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
            // The pay step sends its inner object as JSON text, the same on every attempt.
            if (payStep)
                QCOMPARE(sent.value("data").toString(),
                    QString::fromUtf8(QJsonDocument(inner).toJson(QJsonDocument::Compact)));
            else
                QCOMPARE(sent.value("data").toObject(), inner);
        }

        const QJsonObject reported = (succeeded ? ok : bad)->at(0).at(0).toJsonObject();
        QCOMPARE(reported.value("status").toInt(), status);
        // On a time-out the status and text come from the job itself, since no answer of the
        // server arrived.
        if (status == 400)
            QCOMPARE(reported.value("msg").toString(),
                QStringLiteral("连锁店会员充值失败，网络请求超时，请检查网络"));
        if (status == 0)
            QVERIFY(reported.isEmpty());
        // The reply holds its inner data as text, but the report must hold it as an object: the
        // path data, data, balance leads to "80.00" only if the job has parsed that text.
        if (payStep && succeeded)
            QCOMPARE(reported.value("data").toObject().value("data").toObject().value("balance").toString(),
                QStringLiteral("80.00"));
    }

    void deductionAttempts_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("balance"); // the card in the cloud afterwards

        QTest::newRow("at once") << QStringList { "200" } << 1 << true << 200 << 87.5;
        QTest::newRow("three refusals") << QStringList { "500", "500", "500" } << 3 << false << 500 << 100.0;
        // Unlike a refill, which reports an empty object here, a deduction reports status 502 with
        // a text of its own.
        QTest::newRow("never JSON") << QStringList { "notjson", "notjson", "notjson" } << 3 << false << 502
                                    << 100.0;
        // Applied, but the reply is lost: the repeat with the same key gets the outcome, and the
        // member is charged once.
        QTest::newRow("reply lost once") << QStringList { "silent", "200" } << 2 << true << 200 << 87.5;
        // The job reports failure although the card was charged once, so a 400 from a deduction
        // does not mean that nothing was taken.
        QTest::newRow("reply lost every time")
            << QStringList { "silent", "silent", "silent" } << 3 << false << 400 << 87.5;
    }

    void deductionAttempts()
    {
        QFETCH(QStringList, script);
        QFETCH(int, requests);
        QFETCH(bool, succeeded);
        QFETCH(int, status);
        QFETCH(double, balance);

        std::deque<std::string> steps;
        for (const QString &s : script)
            steps.push_back(s.toStdString());
        reset(steps);

        auto *job = makeJob<ChainStoresDeductMembershipBalances>(deduction());
        QSignalSpy ok(job, &ChainStoresDeductMembershipBalances::deductSucceed);
        QSignalSpy bad(job, &ChainStoresDeductMembershipBalances::deductFail);
        job->start();
        // Leaves room for the slowest row, in which three attempts each run into the one-second
        // time-out.
        QTRY_COMPARE_WITH_TIMEOUT(ok.size() + bad.size(), 1, 30000);
        QCOMPARE(ok.size(), succeeded ? 1 : 0);

        const QJsonObject reported = (succeeded ? ok : bad).at(0).at(0).toJsonObject();
        QCOMPARE(reported.value("status").toInt(), status);
        // Order and phone stay home but come back in every report.
        QCOMPARE(reported.value("order_id").toInt(), 991);
        QCOMPARE(reported.value("tel").toString(), QStringLiteral("13800000000"));
        if (!succeeded && status != 400)
            QCOMPARE(reported.value("message").toString(), QStringLiteral("连锁店会员扣款失败"));
        if (status == 502)
            QCOMPARE(reported.value("msg").toString(), QStringLiteral("连锁店会员扣款失败，请检查网络"));
        if (status == 400)
            QCOMPARE(reported.value("msg").toString(),
                QStringLiteral("连锁店会员扣款失败，网络请求超时，请检查网络"));

        // The count and the balance are read under the lock, which is given up again before the
        // loop, because sqlarray() takes the same mutex.
        size_t count = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            count = m_requests.size();
            QCOMPARE(m_balance, balance);
        }
        QCOMPARE(int(count), requests);
        QStringList stamps;
        QString key;
        for (size_t i = 0; i < count; ++i) {
            const QJsonObject sent = sqlarray(i);
            QVERIFY(!sent.contains("order_id"));
            QVERIFY(!sent.contains("tel"));
            const QJsonObject record = sent.value("0").toObject();
            // The statement arrives exactly as the launcher wrote it.
            QCOMPARE(
                record.value("sql").toString(), deduction().value("0").toObject().value("sql").toString());
            QCOMPARE(record.value("type").toInt(), 2);
            // The record tells the cloud how long the job will wait, the value given to
            // setTimeoutMs().
            QCOMPARE(record.value("timeout").toInt(), kShortTimeoutMs);
            stamps << record.value("timestamp").toString();
            // The first attempt sets the key that the later ones must repeat. A fresh key per
            // attempt would make the server charge again in the "reply lost once" row, leaving 75
            // instead of 87.5.
            if (i == 0)
                key = record.value("request_key").toString();
            QVERIFY(!key.isEmpty());
            QCOMPARE(record.value("request_key").toString(), key);
            // Every card's deduction carries a key of its own, the same on every attempt.
            QCOMPARE(sent.value("1").toObject().value("request_key").toString(), key + "-1");
        }
        // Each attempt is stamped when it is sent.
        for (int i = 0; i < stamps.size(); ++i) {
            // toLongLong() gives 0 for text that is no number, so this rejects missing and
            // malformed stamps as well.
            QVERIFY(stamps.at(i).toLongLong() > 0);
            if (i > 0)
                QVERIFY(stamps.at(i).toLongLong() >= stamps.at(i - 1).toLongLong());
        }
    }
};

static RegisterTestClass<ChainMemberJobTest> registerChainMemberJobTest;
#include "ChainMemberJobTest.moc"
