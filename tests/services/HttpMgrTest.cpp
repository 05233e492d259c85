/*
 * Sends requests through HttpMgr to an HTTP server inside the test process and checks replies,
 * time-outs, failures, headers, encoding and the masking for the log. initTestCase registers the
 * routes and starts the server once; around each test, init shortens the global time-out, and
 * cleanup restores it and lets stalled handlers go. Handlers run on the server's threads, so what
 * remember stores about a request is written and read under one mutex.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "db/TransactionScope.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Handlers that hold their answer back until the test that sent the request has ended (or 5 s
// have passed), so no stalled handler outlives its test and holds a server thread.
std::atomic<int> g_testGeneration{0};

// Takes the generation on entry and polls every 10 ms, 500 times at most, until cleanup raises it.
// A handler that enters only after its test's cleanup takes the new number and waits for the next
// test's end or the full 5 s.
void waitForRelease()
{
    const int generation = g_testGeneration;
    for (int i = 0; i < 500 && g_testGeneration == generation; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

class HttpMgrTest : public QObject
{
    Q_OBJECT

    HttpStandIn m_server;
    // A port of this machine on which nothing listens; set in initTestCase.
    int m_refusedPort = 0;
    // Guards the four request records below, which server threads write while the test thread may
    // read them.
    std::mutex m_headersMutex;
    httplib::Headers m_lastHeaders;
    // By the request's token: a request an earlier test gave up on may still arrive late.
    std::map<std::string, httplib::Request> m_byToken;
    // Like m_lastHeaders and m_lastBody, this is overwritten by each remembered request, so it
    // describes the latest arrival only.
    httplib::Params m_lastParams;
    std::string m_lastBody;

    std::string url(const char *path) const { return (m_server.baseUrl() + QLatin1String(path)).toStdString(); }

    // Called on a server thread before the answer is set, so the record is complete by the time
    // the client has its reply.
    void remember(const httplib::Request &req)
    {
        std::lock_guard<std::mutex> lock(m_headersMutex);
        m_lastHeaders = req.headers;
        m_lastParams = req.params;
        m_lastBody = req.body;
        if (req.has_header("token"))
            m_byToken[req.get_header_value("token")] = req;
    }

    // Registers one handler for both methods, because the data rows send GET and POST to the same
    // paths.
    void route(const std::string &path, HttpStandIn::Handler handler)
    {
        m_server.get(path, handler);
        m_server.post(path, handler);
    }

private slots:
    void initTestCase()
    {
        HttpMgr::GetInstance();
        // Pins the default that cleanup writes back; a change of the default has to be made in
        // both places.
        QCOMPARE(g_httpTimeoutMs, 20000);

        route("/ok", [this](const httplib::Request &req, httplib::Response &res) {
            remember(req);
            res.set_content(R"({"status":200,"message":"查询成功"})", "application/json");
        });
        route("/notjson", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<html>busy</html>", "text/html");
        });
        route("/empty", [](const httplib::Request &, httplib::Response &res) { res.status = 200; });
        // Valid JSON but not an object: the caller must get an empty reply, as for text that is no
        // JSON.
        route("/array", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("[1,2]", "application/json");
        });
        // The body is a proper JSON object on purpose: it shows that the HTTP status alone makes
        // the request fail.
        route("/error500", [](const httplib::Request &, httplib::Response &res) {
            res.status = 500;
            res.set_content(R"({"status":500})", "application/json");
        });
        route("/slow", [](const httplib::Request &, httplib::Response &res) {
            waitForRelease();
            res.set_content(R"({"status":200})", "application/json");
        });
        // Headers and the first ten bytes go out at once, then the second call, at offset 10,
        // stalls. The time-out must therefore cover the whole body and not just the wait for the
        // first byte.
        route("/slowbody", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink &sink) {
                if (offset == 0) {
                    sink.write("{\"status\":", 10);
                    return true;
                }
                waitForRelease();
                sink.write("200}", 4);
                sink.done();
                return true;
            });
        });
        QVERIFY(m_server.start());

        // Starting a second server and stopping it yields a port number that was free a moment
        // ago, so connecting to it is refused. The port is read before the stop.
        HttpStandIn closed;
        QVERIFY(closed.start());
        m_refusedPort = closed.port();
        closed.stop();
    }

    void init()
    {
        // Far below the 5 s a stalled handler can hold on, so the client gives up first, and far
        // above what a local answer takes.
        g_httpTimeoutMs = 400;
    }

    void cleanup()
    {
        // Releases the handlers in waitForRelease, whose remembered number no longer matches.
        ++g_testGeneration;
        g_httpTimeoutMs = 20000;
        // Undoes the pin of requestCarriesServiceHeadersAndQuery even when that test fails
        // halfway, since cleanup runs either way.
        SystemClock::release();
    }

    void blocking_data()
    {
        QTest::addColumn<bool>("post");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("timedOut");
        QTest::addColumn<int>("failureStatus"); // 0: no transport failure

        for (bool post : {false, true}) {
            const char *m = post ? "POST " : "GET ";
            QTest::newRow(qPrintable(m + QStringLiteral("success"))) << post << "ok" << true << false << 0;
            // An answer that arrives but cannot be used is no transport failure: the reply is
            // empty, timedOut is false and no network error is set. The next two rows expect the
            // same.
            QTest::newRow(qPrintable(m + QStringLiteral("body not JSON"))) << post << "notjson" << false << false << 0;
            QTest::newRow(qPrintable(m + QStringLiteral("empty body"))) << post << "empty" << false << false << 0;
            QTest::newRow(qPrintable(m + QStringLiteral("JSON array"))) << post << "array" << false << false << 0;
            // 401 here is the status FailureReply gives to failures other than a time-out, not the
            // HTTP status the server sent.
            QTest::newRow(qPrintable(m + QStringLiteral("HTTP 500 with JSON")))
                << post << "error500" << false << false << 401;
            QTest::newRow(qPrintable(m + QStringLiteral("no answer in time"))) << post << "slow" << false << true << 408;
            QTest::newRow(qPrintable(m + QStringLiteral("body stalls"))) << post << "slowbody" << false << true << 408;
            QTest::newRow(qPrintable(m + QStringLiteral("connection refused")))
                << post << "refused" << false << false << 401;
        }
    }

    void blocking()
    {
        QFETCH(bool, post);
        QFETCH(QString, path);
        QFETCH(bool, answered);
        QFETCH(bool, timedOut);
        QFETCH(int, failureStatus);

        // The path "refused" is no route; it stands for the address on the closed port.
        const std::string target = path == QLatin1String("refused")
            ? QStringLiteral("http://127.0.0.1:%1/ok").arg(m_refusedPort).toStdString()
            : url(qPrintable(path));
        HttpOutcome outcome;
        const QJsonObject reply = post
            ? HttpMgr::GetInstance().SyncPostToWeb(target, {}, QJsonObject{{"a", 1}}, &outcome)
            : HttpMgr::GetInstance().SyncGetRequest(target, {}, {}, &outcome);

        if (answered) {
            QCOMPARE(reply.value("status").toInt(), 200);
            QCOMPARE(reply.value("message").toString(), QStringLiteral("查询成功"));
        } else {
            // Holds for HTTP 500 too: its JSON body is not handed to the caller as a reply.
            QVERIFY(reply.isEmpty());
        }
        QCOMPARE(outcome.timedOut, timedOut);
        // A network error must be set exactly in the rows that expect a failure status; the
        // time-out rows, with 408, are among them.
        QCOMPARE(outcome.networkError != QNetworkReply::NoError, failureStatus != 0);
        if (failureStatus != 0) {
            // FailureReply builds the object a page receives. A time-out gives 408 with a readable
            // text; other failures give 401 with Qt's error number as the message, so a refused
            // connection yields status 401 and message 1.
            const QJsonObject page = HttpMgr::FailureReply(outcome);
            QCOMPARE(page.value("status").toInt(), failureStatus);
            if (failureStatus == 408)
                QCOMPARE(page.value("message").toString(), QStringLiteral("网络请求超时，请检查网络"));
            else
                QCOMPARE(page.value("message").toInt(), outcome.networkError);
        }
        if (path == QLatin1String("refused"))
            QCOMPARE(outcome.networkError, int(QNetworkReply::ConnectionRefusedError));
    }

    void blockingWaitLetsOtherEventsRun()
    {
        bool returned = false;
        bool timerRanWhileWaiting = false;
        // Fires after 20 ms, well inside the 400 ms wait. If the request blocked the thread
        // without running events, the timer could fire only after returned was set, and the flag
        // would stay false.
        QTimer::singleShot(20, [&]() { timerRanWhileWaiting = !returned; });
        HttpOutcome outcome;
        const QJsonObject reply = HttpMgr::GetInstance().SyncGetRequest(url("/slow"), {}, {}, &outcome);
        returned = true;
        QVERIFY(timerRanWhileWaiting);
        QVERIFY(reply.isEmpty());
        QVERIFY(outcome.timedOut);
        QCOMPARE(HttpMgr::FailureReply(outcome).value("status").toInt(), 408);
    }

    void noWaitWhileATransactionIsOpen()
    {
        // Other operations run during a wait and would join the open transaction: the request
        // is cancelled instead, and goes through once the transaction has ended.
        TestAppDir dir; // puts the program-wide state, the time-out among it, back to its defaults
        QVERIFY(dir.buildDatabase());
        g_httpTimeoutMs = 400;
        HttpOutcome outcome;
        {
            // The block bounds the transaction: it is committed and the scope gone before the
            // second request is sent.
            TransactionScope scope(Q_FUNC_INFO);
            QVERIFY(HttpMgr::GetInstance().SyncGetRequest(url("/ok"), {}, {}, &outcome).isEmpty());
            QCOMPARE(outcome.networkError, int(QNetworkReply::OperationCanceledError));
            scope.commit();
        }
        QCOMPARE(HttpMgr::GetInstance().SyncGetRequest(url("/ok"), {}, {}, &outcome).value("status").toInt(), 200);
    }

    void requestCarriesServiceHeadersAndQuery()
    {
        // With the clock pinned, the timestamp header can be compared exactly with a later
        // reading; otherwise the two would differ by the time the request took.
        SystemClock::pin(QDateTime(QDate(2024, 1, 31), QTime(15, 30, 45)));
        // The value of a holds a space, &, =, + and %, each of which would split or change the
        // query if sent raw. The server's decoded parameter must equal the original.
        const QJsonObject reply = HttpMgr::GetInstance().SyncGetRequest(
            url("/ok"), {{"token", "t-1"}}, {{"b", "2"}, {"a", "x y&z=1+2%"}});
        QCOMPARE(reply.value("status").toInt(), 200);

        std::lock_guard<std::mutex> lock(m_headersMutex);
        QVERIFY(m_byToken.count("t-1") == 1);
        const httplib::Request &sent = m_byToken.at("t-1");
        auto header = [&](const char *name) {
            auto it = sent.headers.find(name);
            return it == sent.headers.end() ? QString() : QString::fromStdString(it->second);
        };
        // The header carries the time-out in force, the 400 set by init, and not the default.
        QCOMPARE(header("mitmeoutms"), QStringLiteral("400"));
        QCOMPARE(header("pcpequesttimestamp"), QString::number(SystemClock::currentMSecsSinceEpoch()));
        QCOMPARE(header("token"), QStringLiteral("t-1"));
        QCOMPARE(header("Content-Type"), QStringLiteral("application/json"));
        QCOMPARE(sent.params.find("a")->second, std::string("x y&z=1+2%"));
        QCOMPARE(sent.params.find("b")->second, std::string("2"));
    }

    void jsonPostSendsCompactBody()
    {
        const QJsonObject body{{"name", "九球"}, {"amount", 12345.67}};
        const QJsonObject reply = HttpMgr::GetInstance().SyncPostToWeb(url("/ok"), {{"X-Venue", "12"}}, body);
        QCOMPARE(reply.value("status").toInt(), 200);
        std::lock_guard<std::mutex> lock(m_headersMutex);
        // Compared as parsed objects, so the order of the keys does not matter.
        QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(m_lastBody)).object(), body);
        QCOMPARE(m_lastHeaders.find("X-Venue")->second, std::string("12"));
        QCOMPARE(m_lastHeaders.find("mitmeoutms")->second, std::string("400"));
    }

    void formPostIsFullyEncoded()
    {
        // Both values hold characters with a meaning in form encoding, and non-ASCII text as well;
        // the server must decode them to the same bytes.
        const HttpTextMap form{{"name", "红牛 & co=1+1%"}, {"sqlarray", R"([{"sql":"update t set a='x'"}])"}};
        QJsonObject got;
        bool called = false;
        HttpMgr::GetInstance().AsyncPostToWeb(url("/ok"), form, [&](QJsonObject o) {
            got = o;
            called = true;
        });
        // The callback runs from this thread's event loop, which the macro keeps turning while it
        // waits.
        QTRY_VERIFY(called);
        QCOMPARE(got.value("status").toInt(), 200);

        std::lock_guard<std::mutex> lock(m_headersMutex);
        QCOMPARE(m_lastParams.find("name")->second, form.at("name"));
        QCOMPARE(m_lastParams.find("sqlarray")->second, form.at("sqlarray"));
        // Two fields need one separator. The & inside the name must travel as %26, or the count
        // would be 2 and the name cut short.
        QCOMPARE(QString::fromStdString(m_lastBody).count('&'), 1);
        // Form decoders read + as a space, so a space must go out as %20 and a real plus as %2B.
        QVERIFY(m_lastBody.find('+') == std::string::npos);
        QCOMPARE(QString::fromStdString(m_lastHeaders.find("Content-Type")->second),
                 QStringLiteral("application/x-www-form-urlencoded"));
    }

    void asyncCallsBackOnlyOnSuccess_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("calledBack");
        for (const char *kind : {"get", "json", "form"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 success").arg(kind))) << kind << "/ok" << true;
            QTest::newRow(qPrintable(QStringLiteral("%1 not JSON").arg(kind))) << kind << "/notjson" << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 array").arg(kind))) << kind << "/array" << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 HTTP 500").arg(kind))) << kind << "/error500" << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 time-out").arg(kind))) << kind << "/slow" << false;
        }
    }

    void asyncCallsBackOnlyOnSuccess()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        QFETCH(bool, calledBack);

        // Watches the manager of this thread, the one the request will use, and must be connected
        // before the request is sent.
        QSignalSpy finished(HttpMgr::GetThreadNetworkManager().get(), &QNetworkAccessManager::finished);
        int calls = 0;
        // A failed comparison in here leaves only the lambda, but it is still recorded against the
        // test.
        const HttpCallback callback = [&](QJsonObject o) {
            ++calls;
            QCOMPARE(o.value("status").toInt(), 200);
        };
        const std::string target = url(qPrintable(path));
        if (kind == QLatin1String("get"))
            HttpMgr::GetInstance().ASyncGetRequest(target, {}, {{"q", "1"}}, callback);
        else if (kind == QLatin1String("json"))
            HttpMgr::GetInstance().AsyncPostBodyToWeb(target, {}, QJsonObject{{"a", 1}}, callback);
        else
            HttpMgr::GetInstance().AsyncPostToWeb(target, {{"a", "1"}}, callback);

        // The reply's own handler runs before the manager announces the finish.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        // By now the reply has been dealt with, so a count of 0 means the callback was withheld
        // and not merely late.
        QCOMPARE(calls, calledBack ? 1 : 0);
    }

    void oneNetworkManagerPerThread()
    {
        const auto mine = HttpMgr::GetThreadNetworkManager();
        QCOMPARE(HttpMgr::GetThreadNetworkManager().get(), mine.get());

        // Only the address leaves the thread; it is compared and not dereferenced, because the
        // thread has ended by then.
        QNetworkAccessManager *other = nullptr;
        QJsonObject fromThread;
        // The thread runs just this function and no event loop of its own, so the blocking request
        // has to do its waiting itself.
        std::unique_ptr<QThread> thread(QThread::create([&]() {
            other = HttpMgr::GetThreadNetworkManager().get();
            fromThread = HttpMgr::GetInstance().SyncGetRequest(url("/ok"), {}, {});
        }));
        thread->start();
        // Joining the thread comes before reading other and fromThread, which it writes without a
        // lock.
        QVERIFY(thread->wait(20000));
        QVERIFY(other != nullptr);
        QVERIFY(other != mine.get());
        QCOMPARE(fromThread.value("status").toInt(), 200);

        // Thread ids are reused once a thread has ended; a later thread still gets a working manager.
        for (int i = 0; i < 3; ++i) {
            QJsonObject again;
            std::unique_ptr<QThread> next(QThread::create([&]() {
                again = HttpMgr::GetInstance().SyncGetRequest(url("/ok"), {}, {});
            }));
            next->start();
            QVERIFY(next->wait(20000));
            QCOMPARE(again.value("status").toInt(), 200);
        }
    }

    void jsonObjectToMap()
    {
        // The map is not empty at the start: "text" must be replaced by the object's value, while
        // "keep", which the object lacks, must survive.
        HttpTextMap map{{"text", "old"}, {"keep", "k"}};
        const QJsonObject object{{"one", 1},
                                 {"half", 1.5},
                                 {"yes", true},
                                 {"none", QJsonValue::Null},
                                 {"nested", QJsonObject{{"a", 1}}},
                                 {"list", QJsonArray{1, "b"}},
                                 {"text", "新"},
                                 {"big", 1706686245123.0},
                                 {"negative", -5}};
        HttpMgr::GetInstance().JsonObjectToMap(object, map);
        QCOMPARE(map.at("one"), std::string("1"));
        // Fractions are written with six decimals, whole numbers without: 1.5 becomes "1.500000"
        // and 1 becomes "1".
        QCOMPARE(map.at("half"), std::string("1.500000"));
        QCOMPARE(map.at("yes"), std::string("true"));
        // A null keeps its key with an empty text; were the key dropped, at would throw.
        QCOMPARE(map.at("none"), std::string(""));
        QCOMPARE(map.at("nested"), std::string(R"({"a":1})"));
        QCOMPARE(map.at("list"), std::string(R"([1,"b"])"));
        QCOMPARE(QString::fromStdString(map.at("text")), QStringLiteral("新"));
        // Too large for a 32-bit integer, this must come out in full digits, with neither an
        // exponent nor decimals.
        QCOMPARE(map.at("big"), std::string("1706686245123"));
        QCOMPARE(map.at("negative"), std::string("-5"));
        QCOMPARE(map.at("keep"), std::string("k"));

        // The way back does not restore types: the values stay strings, "1" and not 1.
        const QJsonObject back = HttpMgr::GetInstance().MapToJsonObject({{"b", "2"}, {"a", "1"}});
        QCOMPARE(back, (QJsonObject{{"a", "1"}, {"b", "2"}}));
    }

    void secretsAreMaskedForTheLog()
    {
        const QJsonObject body{{"password", "p"},
                               {"auth_code", "134567890123456789"},
                               {"order", QJsonObject{{"access_token", "t"}, {"money", 1.5}}},
                               {"name", "x"}};
        // Masking goes by key and reaches into nested objects: access_token inside order is
        // hidden, while money beside it keeps its value and type.
        const QJsonObject logged = HttpMgr::RedactedForLog(body);
        QCOMPARE(logged.value("password").toString(), QStringLiteral("***"));
        QCOMPARE(logged.value("auth_code").toString(), QStringLiteral("***"));
        QCOMPARE(logged.value("order").toObject().value("access_token").toString(), QStringLiteral("***"));
        QCOMPARE(logged.value("order").toObject().value("money").toDouble(), 1.5);
        QCOMPARE(logged.value("name").toString(), QStringLiteral("x"));
    }
};

// There is no main here: constructing this static object is what registers the class.
static RegisterTestClass<HttpMgrTest> registerHttpMgrTest;
#include "HttpMgrTest.moc"
