#include "app/state/globals.h"
#include "bridge/initialize/Initialize.h"
#include "db/SyncQueue.h"
#include "services/HttpMgr.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QJsonArray>
#include <QtTest>

#include <memory>

// The use of this venue's cards at the chain's other venues, imported from the cloud: each use
// once, every record of a reply read, and the next import's start moved only past a stored reply.
class CardUseImportTest : public QObject
{
    Q_OBJECT

    TestCertificates m_certs;
    StandInCloud m_ws;
    std::unique_ptr<HttpStandIn> m_http;
    std::unique_ptr<CloudService> m_cloud;
    // Made first in initTestCase(), because the CA file must be configured before the socket
    // opens, and replaced by init() for each test.
    std::unique_ptr<TestAppDir> m_dir;

    // The id is built from the card alone, so two uses of one card carry the same id whatever
    // their date or value.
    static QJsonObject use(const char *date, int card, const QJsonValue &value)
    {
        return QJsonObject { { "id", 900 + card }, { "date", date }, { "member_id", card }, { "type", 1 },
            { "status", 1 }, { "stadium_id", 8 }, { "value", value }, { "balance", 12.5 } };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_certs.make());
        QVERIFY(m_ws.start(m_certs.path("server.pem"), m_certs.path("server.key")));
        m_http = std::make_unique<HttpStandIn>();
        m_cloud = std::make_unique<CloudService>(CloudService::Database {});
        m_cloud->install(*m_http);
        QVERIFY(m_http->start());
        m_dir = std::make_unique<TestAppDir>();
        m_dir->setConfig("WEBSOCKET", "caFile", m_certs.path("ca.pem"));
        g_strStadiumId = "7";
        WebsocketC::instance()->openConnection(m_ws.url());
        QTRY_VERIFY_WITH_TIMEOUT(WebsocketC::instance()->isConnected(), 10000);
    }
    void init()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
        g_strStadiumId = "7";
        g_strIsChain = "2";
        g_strCloudUrl = m_http->baseUrl();
        // The start is put in the global and in the stadium row alike; imports() later checks that
        // the two still agree.
        g_strUserCloudTime = "2019-01-01 00:00:00";
        QVERIFY(LocalSql::run("insert into stadium (id,userCloudTime) values (7,'2019-01-01 00:00:00')"));
    }
    void cleanup() { m_dir.reset(); }
    void cleanupTestCase()
    {
        WebsocketC::instance()->closeConnection();
        HttpMgr::GetThreadNetworkManager()->clearConnectionCache();
        m_http.reset();
        m_cloud.reset();
    }

    void imports_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("advanced");
        const QJsonObject a = use("2026-12-14 10:00:00", 31, "20.50");
        // The third record differs from the first two only in its value, 20.60 for 20.50, yet it
        // is stored: an equal id alone does not make a repeat.
        QTest::newRow("duplicates")
            << QJsonObject { { "status", 200 }, { "data", QJsonArray { a, a, use("2026-12-14 10:00:00", 31, "20.60") } } }
            << QStringList { "31/20.5/8", "31/20.6/8" } << true;
        // Reading goes on past the empty object to card 32. The text "3" reads back as 3.0, a real
        // number.
        QTest::newRow("empty object mid-array")
            << QJsonObject { { "status", 200 },
                   { "data", QJsonArray { a, QJsonObject(), use("2026-12-14 11:00:00", 32, "3") } } }
            << QStringList { "31/20.5/8", "32/3.0/8" } << true;
        // A null value is stored as 0.0; the record is not dropped for it.
        QTest::newRow("value not text") << QJsonObject { { "status", 200 }, { "data", QJsonArray { use("2026-12-14 12:00:00", 33, QJsonValue()) } } }
                                        << QStringList { "33/0.0/8" } << true;
        QTest::newRow("nothing new") << QJsonObject { { "status", 200 }, { "data", QJsonArray() } } << QStringList() << false;
        // The reply carries a record, but its status 500 keeps the record out and leaves the start
        // where it was.
        QTest::newRow("failed reply") << QJsonObject { { "status", 500 }, { "data", QJsonArray { a } } } << QStringList()
                                      << false;
    }
    void imports()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QStringList, stored);
        QFETCH(bool, advanced);
        m_cloud->setVenueMemberRecords("7", reply);
        const int calls = m_cloud->venueMemberRecordCalls().size();
        // At start-up the row only: the cloud is not asked.
        QVERIFY(Initialize::instance().CloudSql(1));
        QCOMPARE(m_cloud->venueMemberRecordCalls().size(), calls);
        // Twice: the second import stores nothing again.
        for (int i = 0; i < 2; ++i)
            QVERIFY(Initialize::instance().CloudSql(0));
        QCOMPARE(m_cloud->venueMemberRecordCalls().size(), calls + 2);
        // The first of the two new calls, at index calls, must ask from the start that init() set.
        QCOMPARE(m_cloud->venueMemberRecordCalls().at(calls).value("start_date").toString(),
            QStringLiteral("2019-01-01 00:00:00"));
        QCOMPARE(LocalSql::rows("select member_id||'/'||value||'/'||gone_stadium from memberCardUseRecord "
                                "where is_our = 0 order by id"),
            stored);
        // One queue entry for each stored row over both imports, so a repeat that was skipped is
        // not queued either.
        QCOMPARE(LocalSql::rows("select count(*) from sql where value like '%memberCardUseRecord%'").value(0),
            QString::number(stored.size()));
        QCOMPARE(g_strUserCloudTime != QStringLiteral("2019-01-01 00:00:00"), advanced);
        QCOMPARE(LocalSql::rows("select userCloudTime from stadium"), QStringList { g_strUserCloudTime });
    }

    // The program's own refresh (its timer, after a chain's payment or a cloud member's sale) waits
    // for nobody: it is back before the cloud answered, and the use is stored once it has, once.
    void theProgramsOwnRefreshWaitsForNobody()
    {
        m_cloud->setVenueMemberRecords("7",
            QJsonObject { { "status", 200 }, { "data", QJsonArray { use("2026-12-14 10:00:00", 31, "20.50") } } });
        const auto stored = [] {
            return LocalSql::rows("select member_id||'/'||value from memberCardUseRecord where is_our = 0");
        };
        Initialize::instance().refreshCloudApart();
        // No wait stands between the call and this check; a refresh that blocked for the reply
        // would already show the row.
        QCOMPARE(stored(), QStringList());
        QTRY_COMPARE(stored(), QStringList { "31/20.5" });
        QTRY_VERIFY(g_strUserCloudTime != QStringLiteral("2019-01-01 00:00:00"));
        // The next refresh may start once the answer is in; what it reads again is not stored twice.
        Initialize::instance().refreshCloudApart();
        // A repeat that is rightly skipped leaves nothing to poll for, so a fixed wait gives the
        // second reply time to arrive.
        QTest::qWait(300);
        QCOMPARE(stored(), QStringList { "31/20.5" });
    }

    void notAChainVenue()
    {
        g_strIsChain = "0";
        const int calls = m_cloud->venueMemberRecordCalls().size();
        // With g_strIsChain at "0" the call still succeeds, but no request goes out.
        QVERIFY(Initialize::instance().CloudSql(0));
        QCOMPARE(m_cloud->venueMemberRecordCalls().size(), calls);
    }

    // An acknowledgement covers only what was handed out for upload.
    void acknowledgedUpToWhatWasSent()
    {
        QVERIFY(LocalSql::run("delete from sql"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(SyncQueue::append(QStringLiteral("delete from x where id = %1").arg(i)));
        const SyncQueue::Batch sent = SyncQueue::read(2);
        // Two of the three entries are handed out, and the number acknowledged is one past the
        // last of them; one entry must survive.
        Initialize::instance().CloudSqlSucceed(static_cast<int>(sent.lastId) + 1);
        QCOMPARE(LocalSql::rows("select count(*) from sql").value(0), QStringLiteral("1"));
    }
};

// The moc file included below holds the meta-object code of the Q_OBJECT class above; a class
// defined in a .cpp does not link without it.
static RegisterTestClass<CardUseImportTest> registered;
#include "CardUseImportTest.moc"
