#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "services/SharedJobPool.h"
#include "services/jobs/Construct.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QThreadPool>
#include <QtTest>

#include <thread>

// The fire-and-forget post: sent as given, and ended by the time-out when the service hangs.
class HttpRequestNotBackTest : public QObject
{
    Q_OBJECT

    HttpStandIn m_server;
    int m_savedTimeout = 0;

private slots:
    void initTestCase()
    {
        m_server.post("/api/qt_bind_notice", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(R"({"status":200})", "application/json");
        });
        m_server.post("/api/hang", [](const httplib::Request &, httplib::Response &res) {
            // Longer than the 1200 ms the test waits, so a job that sat until the answer would
            // fail it.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("{}", "application/json");
        });
        QVERIFY(m_server.start());
        m_savedTimeout = g_httpTimeoutMs;
    }

    void cleanupTestCase() { g_httpTimeoutMs = m_savedTimeout; }

    void postsTheBody()
    {
        m_server.clearSeen();
        // The escapes must arrive unchanged: encoding the body again would turn %E5 into %25E5.
        Construct::httpRequestNotBack(
            m_server.baseUrl() + "api/qt_bind_notice", "member_id=7&name=%E5%8F%B0");
        QVERIFY(SharedJobPool::pool().waitForDone(10000));
        const auto seen = m_server.seen();
        QCOMPARE(int(seen.size()), 1);
        QCOMPARE(seen[0].body, std::string("member_id=7&name=%E5%8F%B0"));
    }

    void hungServiceEndsAtTheTimeOut()
    {
        g_httpTimeoutMs = 200;
        Construct::httpRequestNotBack(m_server.baseUrl() + "api/hang", "x=1");
        // The job ends on its own; the pool is empty again long before the service answers.
        QVERIFY(SharedJobPool::pool().waitForDone(1200));
    }
};

static RegisterTestClass<HttpRequestNotBackTest> registered;
#include "HttpRequestNotBackTest.moc"
