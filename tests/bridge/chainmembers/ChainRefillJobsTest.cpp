/*
 * Runs each chain job on its own thread against an HTTP server on loopback and checks what the
 * User handlers for its outcome leave in the local database. The server and the cloud behind it
 * last for the whole class, while each test gets a new database. The refill's row goes from status
 * 0 to 1 after the pending step and from 3 to 4 after the payment; the tests write the 3
 * themselves. Handlers are queued to the test's thread, so the tables are read only after run()
 * has processed events.
 */
#include "app/state/globals.h"
#include "bridge/user/User.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/jobs/ChainMemberJob.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The two steps of refilling a chain card, posted by the chain jobs to the stand-in cloud on
// loopback, their outcomes handed to this thread and written to the refill's row and the card.
class ChainRefillJobsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The cloud is installed on the server before start(), so no request can arrive ahead of
        // its handlers.
        m_http = std::make_unique<HttpStandIn>();
        m_cloud = std::make_unique<CloudService>(CloudService::Database {});
        m_cloud->install(*m_http);
        QVERIFY(m_http->start());
        m_cloud->seedChainMembers();
    }
    void init()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
        // The address comes from the running server, so initTestCase() has to have started it
        // first.
        g_strCloudUrl = m_http->baseUrl();
        g_nPayVoice = 0;
        // The row starts at status 0 with order_id 0, so later values can only come from a handled
        // outcome or from an update in the test.
        QVERIFY(LocalSql::runAll({
            "insert into userMemberCloud (ids,id,user_id,stadium_id,type,status,balance) values (1,31,21,8,1,1,300)",
            "insert into multipleShopMemberDeduct (id,data,type,order_id,status,ctime) values "
            "(1,'{\"user_id\":21,\"member_id\":31,\"stadium_id\":8}',8,0,0,'2026-12-14 15:00:00')" }));
    }
    void cleanup() { m_dir.reset(); }
    void cleanupTestCase()
    {
        // Cached connections are dropped while their server still exists, and the server goes
        // before the cloud that was installed on it.
        HttpMgr::GetThreadNetworkManager()->clearConnectionCache();
        m_http.reset();
        m_cloud.reset();
    }

    void pendingThenPaid()
    {
        const QJsonObject request { { "id", 1 }, { "user_id", 21 }, { "member_id", 31 }, { "stadium_id", 8 },
            { "order_price", "100" }, { "name", QStringLiteral("O'Brien") } };
        run<ChainRefillMemberPending>(request, [](const QJsonObject &reply) { User::refillCloudPendingSucceed(1, reply); },
            [](const QJsonObject &failure) { User::refillCloudPendingFail("2026-12-14 15:00:00", 1, failure); });
        QCOMPARE(LocalSql::rows("select status from multipleShopMemberDeduct").value(0), QStringLiteral("1"));
        // The cloud picks the order number, so only a lower bound is checked; the 0 written by
        // init() would fail it.
        QVERIFY(LocalSql::rows("select order_id from multipleShopMemberDeduct").value(0).toLongLong() > 9000);

        // The payment step is sent (state 3), then its outcome comes back.
        QVERIFY(LocalSql::run("update multipleShopMemberDeduct set status = 3 where id = 1"));
        run<ChainRefillMemberPay>(request,
            [request](const QJsonObject &reply) { User::refillCloudPaySucceed(8, request, 1, reply); },
            [](const QJsonObject &failure) { User::refillCloudPayFail(1, failure); });
        // The card held 300 and the refill is for 100, hence 400.
        QCOMPARE(LocalSql::rows("select status from multipleShopMemberDeduct"), QStringList { "4" });
        QCOMPARE(LocalSql::rows("select balance from userMemberCloud"), QStringList { "400" });
        QCOMPARE(m_cloud->chainRefillCalls().last().value("body").toObject().value("name").toString(),
            QStringLiteral("O'Brien"));
    }

    void replyWithoutCard()
    {
        QVERIFY(LocalSql::run("update multipleShopMemberDeduct set status = 3 where id = 1"));
        // Status 200 marks a success, but there is no userMember part and so no balance to write.
        m_cloud->setNextChainRefillReply("refillChainMemberPay",
            QJsonObject { { "status", 200 }, { "data", QJsonObject { { "member_id", 31 }, { "user_id", 21 } } } });
        const QJsonObject request { { "id", 1 }, { "member_id", 31 }, { "stadium_id", 8 } };
        run<ChainRefillMemberPay>(request,
            [request](const QJsonObject &reply) { User::refillCloudPaySucceed(8, request, 1, reply); },
            [](const QJsonObject &failure) { User::refillCloudPayFail(1, failure); });
        // The row stays at 3 instead of moving to 4 or 5, the card keeps its 300, and one error
        // row records the incomplete reply.
        QCOMPARE(LocalSql::rows("select status from multipleShopMemberDeduct"), QStringList { "3" });
        QCOMPARE(LocalSql::rows("select balance from userMemberCloud"), QStringList { "300" });
        QCOMPARE(LocalSql::rows("select count(*) from error"), QStringList { "1" });
    }

private:
    template <typename Job, typename Ok, typename Bad>
    void run(const QJsonObject &request, Ok ok, Bad bad)
    {
        auto *job = new Job;
        job->setTimeoutMs(5000);
        job->setData(request);
        // Queued with this object as context, the handler runs on the test's thread, whichever
        // thread the job emits from.
        connect(job, &Job::succeed, this, ok, Qt::QueuedConnection);
        connect(job, &Job::fail, this, bad, Qt::QueuedConnection);
        // The spy is attached before start(), so a job that ends at once is still seen. The 20 s
        // wait is well above the job's own 5 s timeout, which lets a slow request end as a failed
        // job first.
        QSignalSpy finished(job, &QThread::finished);
        job->start();
        QVERIFY(finished.wait(20000));
        // Delivers an outcome that is still queued, so that the caller finds its effect in the
        // database.
        QCoreApplication::processEvents();
        delete job;
    }

    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<HttpStandIn> m_http;
    std::unique_ptr<CloudService> m_cloud;
};

static RegisterTestClass<ChainRefillJobsTest> registered;
#include "ChainRefillJobsTest.moc"
