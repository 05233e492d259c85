#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "services/NetMgr.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QTcpServer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

enum Answer { Ok, ServerError, Silent };

} // namespace

class NetMgrTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpStandIn> m_server;
    int m_port = 0;
    std::atomic<int> m_answer { Ok };
    std::atomic<int> m_requests { 0 };
    std::atomic<bool> m_release { false };
    std::mutex m_mutex;
    std::string m_timeoutHeader;

    bool startServer()
    {
        m_server = std::make_unique<HttpStandIn>();
        m_server->get("/api/check_network", [this](const httplib::Request &req, httplib::Response &res) {
            // Counted on arrival, before any silence, so a request that gets no answer in time
            // counts too.
            ++m_requests;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_timeoutHeader = req.get_header_value("mitmeoutms");
            }
            if (m_answer == Silent) {
                // At most 800 waits of 10 ms, about 8 s, and then status 200. The silent row
                // expects offline, so the check has to give up sooner than that.
                for (int i = 0; i < 800 && !m_release; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            res.status = m_answer == ServerError ? 500 : 200;
            res.set_content(R"({"status":200})", "application/json");
        });
        if (!m_server->start(m_port))
            return false;
        m_port = m_server->port();
        return true;
    }

    void stopServer()
    {
        // Raised before the stop so that a silent handler ends at once and does not hold up the
        // server, then lowered so that the next server can be silent again.
        m_release = true;
        if (m_server)
            m_server->stop();
        m_server.reset();
        m_release = false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startServer());
        // The address is set once, before the check's threads exist, as start-up does.
        g_strServiceUrl = "http://127.0.0.1:" + std::to_string(m_port);
        // Set before the first GetInstance, so the threads have nothing to ask for until a test
        // raises the count.
        g_nOnlinePayAccountCount = 0;
        g_httpTimeoutMs = 20000;
        NetMgr::GetInstance();
    }

    void cleanupTestCase()
    {
        NetMgr::GetInstance().StopThread();
        NetMgr::GetInstance().StopThread(); // a second stop only sets the flag
        stopServer();
        g_nOnlinePayAccountCount = 0;
    }

    void oneCheck_data()
    {
        QTest::addColumn<int>("accounts");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("requested");

        QTest::newRow("no online-payment account: no request")
            << 0 << int(ServerError) << true << true << false;
        QTest::newRow("service answers") << 1 << int(Ok) << true << true << true;
        QTest::newRow("HTTP error status") << 1 << int(ServerError) << true << false << true;
        QTest::newRow("service down") << 1 << int(Ok) << false << false << false;
        QTest::newRow("no answer: ends at the time-out") << 1 << int(Silent) << true << false << true;
    }

    void oneCheck()
    {
        QFETCH(int, accounts);
        QFETCH(int, answer);
        QFETCH(bool, serverUp);
        QFETCH(bool, online);
        QFETCH(bool, requested);

        m_answer = answer;
        if (!serverUp)
            stopServer();
        g_nOnlinePayAccountCount = accounts;
        const int before = m_requests;
        const int failedBefore = g_nFailedNetChecks;

        QCOMPARE(NetMgr::GetInstance().isNetOnline(), online);
        if (requested)
            QVERIFY(m_requests > before);
        if (accounts == 0)
            QCOMPARE(m_requests.load(), before);
        // A failed check adds to the counter and a good one sets it back to 0; without an account
        // neither is tested.
        if (accounts > 0 && !online)
            QVERIFY(g_nFailedNetChecks > failedBefore);
        if (online && accounts > 0)
            QCOMPARE(g_nFailedNetChecks.load(), 0);
        if (requested) {
            std::lock_guard<std::mutex> lock(m_mutex);
            QCOMPARE(m_timeoutHeader, std::string("20000"));
        }

        // The count goes to 0 first so that the net thread stops asking. The release then frees a
        // handler still in its silence, and 50 ms gives its 10 ms polls time to see the flag
        // before it is lowered for the next row.
        g_nOnlinePayAccountCount = 0;
        if (!serverUp)
            QVERIFY(startServer());
        m_release = true;
        m_answer = Ok;
        QTest::qWait(50);
        m_release = false;
    }

    // The flag kept by the net thread follows the service going down and coming back.
    void flagFollowsTheService()
    {
        NetMgr &net = NetMgr::GetInstance();
        m_answer = Ok;
        g_nOnlinePayAccountCount = 1;
        QTRY_VERIFY_WITH_TIMEOUT(net.m_bOnline, 20000);

        // Offline is reached in two ways: here a running service answers with an error, further
        // down nothing listens at the address.
        m_answer = ServerError;
        QTRY_VERIFY_WITH_TIMEOUT(!net.m_bOnline, 20000);
        m_answer = Ok;
        QTRY_VERIFY_WITH_TIMEOUT(net.m_bOnline.load(), 20000);

        stopServer();
        QTRY_VERIFY_WITH_TIMEOUT(!net.m_bOnline, 20000);
        QVERIFY(startServer());
        QTRY_VERIFY_WITH_TIMEOUT(net.m_bOnline.load(), 20000);
        g_nOnlinePayAccountCount = 0;
    }
};

static RegisterTestClass<NetMgrTest> registerNetMgrTest;
#include "NetMgrTest.moc"
