#include "bridge/stadium/Stadium.h"
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "db/DBTableMgr.h"
#include "db/Database.h"
#include "db/SyncQueue.h"
#include "db/Write.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/CloudDatabase.h"
#include "support/LocalSql.h"
#include "support/RecordedPopup.h"
#include "support/TerminalDoors.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

int count(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

// The statements the cloud refused and that were set aside.
QStringList setAside()
{
    QStringList out;
    QSqlQuery q(g_dbLocal);
    if (q.exec("select value from error where value like '云端拒绝同步%'"))
        while (q.next())
            out << q.value(0).toString().left(400);
    return out;
}

} // namespace

// The blocking cloud GET and both roads of the statement upload.
class StadiumTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void httpRequest_data();
    void httpRequest();
    void pageBatches();
    void batchKeepsStatementsExactly();
    void queueDrainAcrossCloudFailure();
    void aBatchWhoseAnswerIsLostRunsOnce();
    void uploadOverHttpsTrustsOnlyTheConfiguredAuthority_data();
    void uploadOverHttpsTrustsOnlyTheConfiguredAuthority();
    void refusedPageCycleKeepsNativeUpload();
    void aTerminalsRefillDoesNotWaitForTheUpload();
    void aStatementTheCloudKeepsRefusingIsSetAside_data();
    void aStatementTheCloudKeepsRefusingIsSetAside();
    void aStatementSetAsideIsSentAgainOnceTheCloudTakesIt_data();
    void aStatementSetAsideIsSentAgainOnceTheCloudTakesIt();
    void rowCopiesTakeEveryColumnsType();

private:
    void queue(int n);
    QJsonObject uploadOnce(Stadium &stadium, const QString &road);

    CloudDatabase m_cloud;
    HttpStandIn m_http;
    std::unique_ptr<CloudService> m_service;
    std::unique_ptr<TestAppDir> m_dir;
    std::atomic<bool> m_release { false };
    std::mutex m_headerMutex;
    std::string m_authorization;
};

void StadiumTest::initTestCase()
{
    QVERIFY2(m_cloud.start(), qPrintable(m_cloud.errorText()));
    m_service = std::make_unique<CloudService>(m_cloud.account());
    m_service->install(m_http);
    m_http.get("/t/json", [this](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(m_headerMutex);
        m_authorization = req.has_header("Authorization") ? req.get_header_value("Authorization") : "-";
        res.set_content(R"({"status":200,"data":{"a":1}})", "application/json");
    });
    m_http.get("/t/array", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("[1,2]", "application/json");
    });
    m_http.get("/t/500", [](const httplib::Request &, httplib::Response &res) { res.status = 500; });
    m_http.get("/t/404", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
    // Answers only once the test lets it go (or after 5 s).
    m_http.get("/t/slow", [this](const httplib::Request &, httplib::Response &res) {
        for (int i = 0; i < 500 && !m_release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content("{}", "application/json");
    });
    m_http.post("/slow/api/single/sync_new_data", [this](const httplib::Request &, httplib::Response &res) {
        for (int i = 0; i < 500 && !m_release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        res.set_content(R"({"status":200})", "application/json");
    });
    QVERIFY(m_http.start());
    NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
}

void StadiumTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase());
    g_strStadiumId = QStringLiteral("10001");
    g_strCloudUrl = m_http.baseUrl();
    g_httpGetTimeoutMs = 3000;
    m_release = false;
    g_bInCloudUpload = false;
    SyncQueue::clearRefusals(); // counts of another test's queue rows
}

void StadiumTest::cleanupTestCase()
{
    m_release = true;
    m_http.stop();
    m_dir.reset();
    m_cloud.stop();
}

void StadiumTest::httpRequest_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("authorization");
    QTest::addColumn<QByteArray>("expected"); // compact JSON of the reply
    QTest::addColumn<QByteArray>("sentHeader");

    QTest::newRow("JSON object") << "t/json"
                                 << "" << QByteArray(R"({"data":{"a":1},"status":200})") << QByteArray("-");
    QTest::newRow("authorization sent as given")
        << "t/json"
        << "Basic dTpw" << QByteArray(R"({"data":{"a":1},"status":200})") << QByteArray("Basic dTpw");
    QTest::newRow("array body") << "t/array"
                                << "" << QByteArray("{}") << QByteArray();
    QTest::newRow("server error") << "t/500"
                                  << "" << QByteArray(R"({"message":401,"status":401})") << QByteArray();
    QTest::newRow("not found") << "t/404"
                               << "" << QByteArray(R"({"message":203,"status":401})") << QByteArray();
    QTest::newRow("time-out") << "t/slow"
                              << "" << QByteArray(R"({"message":"网络请求超时，请检查网络","status":408})")
                              << QByteArray();
}

void StadiumTest::httpRequest()
{
    QFETCH(QString, path);
    QFETCH(QString, authorization);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, sentHeader);
    g_httpGetTimeoutMs = 1200;
    Stadium stadium;
    const QJsonObject reply = authorization.isEmpty()
        ? stadium.httpRequest(g_strCloudUrl + path)
        : stadium.httpRequest(g_strCloudUrl + path, authorization);
    m_release = true;
    QCOMPARE(QJsonDocument(reply).toJson(QJsonDocument::Compact), expected);
    if (!sentHeader.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_headerMutex);
        QCOMPARE(QByteArray::fromStdString(m_authorization), sentHeader);
    }
}

void StadiumTest::queue(int n)
{
    QSqlQuery insert(g_dbLocal);
    insert.prepare(QStringLiteral("insert into coach (gender, tel, name, is_del) values (1, ?, ?, 0)"));
    for (int i = 1; i <= n; ++i) {
        insert.addBindValue(QStringLiteral("%1:00").arg(i % 24, 2, 10, QLatin1Char('0')));
        // Runs of blanks, quotes and a backslash must reach the cloud as they are.
        insert.addBindValue(QStringLiteral("第%1条  提醒\t'台球' \"x\" \\ end ").arg(i));
        QVERIFY(insert.exec());
        Database::syncInsert(insert.lastInsertId().toInt(), QStringLiteral("coach"), QStringLiteral("id"));
    }
}

void StadiumTest::pageBatches()
{
    Stadium stadium;
    QJsonObject empty = stadium.syncSqlList({ { "limit", 2 } });
    QCOMPARE(empty.value("status").toInt(), 400);
    QCOMPARE(empty.value("message").toString(), QStringLiteral("暂无需要同步的数据"));
    QCOMPARE(empty.value("total").toInt(), 0);
    QVERIFY(!g_bInCloudUpload);

    queue(3);
    const QJsonObject batch = stadium.syncSqlList({ { "limit", 2 } });
    QCOMPARE(batch.value("status").toInt(), 200);
    QCOMPARE(batch.value("total").toInt(), 2);
    QCOMPARE(batch.value("stadium_id").toString(), QStringLiteral("10001"));
    QCOMPARE(batch.value("sqlLastId").toInt(), 2);
    QCOMPARE(QJsonDocument::fromJson(batch.value("data").toString().toUtf8()).array().size(), 2);
    QCOMPARE(batch.value("sqlIds").toArray(), (QJsonArray { 1, 2 }));
    QVERIFY(!batch.value("queueKey").toString().isEmpty());

    const QJsonObject again = stadium.syncSqlList({ { "limit", 2 } });
    QCOMPARE(again.value("message").toString(), QStringLiteral("上次同步还未返回"));
    QCOMPARE(again.value("status").toInt(), 400);

    // A refused upload deletes nothing and frees the cycle.
    QCOMPARE(stadium.syncSqlBack({ { "sqlLastId", 2 }, { "status", 500 } }).value("message").toString(),
        QStringLiteral("执行失败"));
    QVERIFY(!g_bInCloudUpload);
    QCOMPARE(count("select count(*) from sql"), 3);

    // An acknowledged batch removes only what was handed out, even if asked for more.
    QCOMPARE(stadium.syncSqlList({ { "limit", 2 } }).value("sqlLastId").toInt(), 2);
    QCOMPARE(stadium.syncSqlBack({ { "sqlLastId", 3 }, { "status", 200 } }).value("message").toString(),
        QStringLiteral("执行成功"));
    QCOMPARE(count("select count(*) from sql"), 1);
    QCOMPARE(count("select min(id) from sql"), 3);
    QCOMPARE(
        stadium.syncSqlLog({ { "type", "ping" }, { "error", "2024-01-01" } }).value("status").toInt(), 200);
}

void StadiumTest::batchKeepsStatementsExactly()
{
    const QStringList statements { QStringLiteral("insert into t values('a  b\t\"c\"\\n')"),
        QStringLiteral("update t set x = '1+1' where y = '\n'") };
    const QJsonArray back = QJsonDocument::fromJson(Stadium::batchText(statements).toUtf8()).array();
    QCOMPARE(back.size(), 2);
    QCOMPARE(back.at(0).toString(), statements.at(0));
    QCOMPARE(back.at(1).toString(), statements.at(1));
}

void StadiumTest::queueDrainAcrossCloudFailure()
{
    {
        QSqlDatabase cloud = m_cloud.open("drain");
        QSqlQuery(cloud).exec("delete from mirt_sync_coach");
    }
    QSqlDatabase::removeDatabase("drain");
    const int before = m_service->received().size();
    queue(250);
    QStringList queued;
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("select value from sql order by id"));
    while (q.next())
        queued << q.value(0).toString();
    QCOMPARE(queued.size(), 250);

    Stadium stadium;
    stadium.CloudSql();
    QCOMPARE(count("select count(*) from sql"), 150);

    // The cloud fails: the batch stays queued, from the first unacknowledged row on.
    m_service->refuseUploads(1);
    stadium.CloudSql();
    QCOMPARE(count("select count(*) from sql"), 150);
    QCOMPARE(count("select min(id) from sql"), 101);
    QVERIFY(!g_bInCloudUpload);

    for (int i = 0; i < 5 && count("select count(*) from sql") > 0; ++i)
        stadium.CloudSql();
    QCOMPARE(count("select count(*) from sql"), 0);

    // Every statement reached the cloud once, in queue order, and the mirror holds the rows as
    // they are stored here.
    QCOMPARE(m_service->received().mid(before), queued);
    QSqlDatabase cloud = m_cloud.open("drain");
    QSqlQuery mirror(cloud);
    QVERIFY(mirror.exec("select id, name from mirt_sync_coach where stadium_id = 10001 order by id"));
    QSqlQuery local(g_dbLocal);
    QVERIFY(local.exec("select id, name from coach order by id"));
    int rows = 0;
    while (local.next()) {
        QVERIFY(mirror.next());
        QCOMPARE(mirror.value(0).toInt(), local.value(0).toInt());
        QCOMPARE(mirror.value(1).toString(), local.value(1).toString());
        ++rows;
    }
    QVERIFY(!mirror.next());
    QCOMPARE(rows, 250);
    cloud.close();
    cloud = QSqlDatabase();
    QSqlDatabase::removeDatabase("drain");

    // The empty queue starts its ids at 1 again.
    stadium.CloudSql();
    Database::queueStatement(QStringLiteral("delete from mirt_sync_coach where id = 0"));
    QCOMPARE(count("select max(id) from sql"), 1);
}

void StadiumTest::aBatchWhoseAnswerIsLostRunsOnce()
{
    Stadium stadium;
    stadium.CloudSql(); // an empty queue: its ids start again, under a new key
    const int before = m_service->received().size();
    queue(120);
    QStringList queued;
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("select value from sql order by id"));
    while (q.next())
        queued << q.value(0).toString();

    // The cloud stores the first batch, but its answer never arrives: nothing is acknowledged,
    // and the same batch goes again.
    const QString firstKey = SyncQueue::key();
    const SyncQueue::Batch first = SyncQueue::read(100);
    m_service->loseUploadAnswers(1);
    stadium.CloudSql();
    QCOMPARE(count("select count(*) from sql"), 120);
    for (int i = 0; i < 3 && count("select count(*) from sql") > 0; ++i)
        stadium.CloudSql();
    QCOMPARE(count("select count(*) from sql"), 0);
    QCOMPARE(m_service->received().mid(before), queued); // each statement ran once, in order

    // The emptied queue starts at id 1 again, and the cloud does not take it for one it has run.
    stadium.CloudSql();
    QVERIFY(Database::queueStatement(QStringLiteral("delete from mirt_sync_coach where id = 0")));
    QCOMPARE(count("select max(id) from sql"), 1);
    stadium.CloudSql();
    QCOMPARE(count("select count(*) from sql"), 0);
    QCOMPARE(m_service->received().size(), before + 121);

    // The first batch once more, late, under the key the queue had then (a run of the program
    // that ended before its answer sent it): the cloud still knows it, and runs none of it.
    QVERIFY(SyncQueue::key() != firstKey);
    QJsonArray ids;
    for (const qint64 id : first.ids)
        ids.append(id);
    int httpStatus = 200;
    QCOMPARE(m_service->syncNewData(Stadium::batchText(first.statements), "10001", &httpStatus, ids, firstKey)
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(m_service->received().size(), before + 121);
}

void StadiumTest::uploadOverHttpsTrustsOnlyTheConfiguredAuthority_data()
{
    QTest::addColumn<QString>("serverCertificate");
    QTest::addColumn<bool>("authorityConfigured");
    QTest::addColumn<bool>("uploaded");
    QTest::newRow("signed by the configured authority") << "server" << true << true;
    QTest::newRow("no authority configured") << "server" << false << false;
    QTest::newRow("a certificate nobody signed") << "rogue" << true << false;
}

void StadiumTest::uploadOverHttpsTrustsOnlyTheConfiguredAuthority()
{
    QFETCH(QString, serverCertificate);
    QFETCH(bool, authorityConfigured);
    QFETCH(bool, uploaded);
    TestCertificates certificates;
    QVERIFY(certificates.make());
    HttpStandIn secure(
        certificates.path(serverCertificate + ".pem"), certificates.path(serverCertificate + ".key"));
    CloudService service(m_cloud.account());
    service.install(secure);
    QVERIFY(secure.start());
    g_strCloudUrl = secure.baseUrl();
    QVERIFY(g_strCloudUrl.startsWith("https://"));
    if (authorityConfigured)
        m_dir->setConfig("WEBSOCKET", "caFile", certificates.path("ca.pem"));

    {
        QSqlDatabase cloud = m_cloud.open("tls");
        QSqlQuery(cloud).exec("delete from mirt_sync_coach");
    }
    QSqlDatabase::removeDatabase("tls");
    queue(3);
    Stadium stadium;
    stadium.CloudSql();
    QCOMPARE(service.received().size(), uploaded ? 3 : 0);
    QCOMPARE(count("select count(*) from sql"), uploaded ? 0 : 3);
    secure.stop();
}

void StadiumTest::refusedPageCycleKeepsNativeUpload()
{
    g_strCloudUrl = m_http.baseUrl() + QStringLiteral("slow/");
    queue(3);
    Stadium stadium;
    QJsonObject firstTry, secondTry;
    // While the native upload waits for the cloud, the page runs a cycle that is refused and
    // reports it, then asks again.
    QTimer::singleShot(0, this, [&]() {
        firstTry = stadium.syncSqlList({ { "limit", 10 } });
        stadium.syncSqlBack({ { "sqlLastId", 0 }, { "status", 400 } });
        secondTry = stadium.syncSqlList({ { "limit", 10 } });
        m_release = true;
    });
    stadium.CloudSql();
    QCOMPARE(firstTry.value("message").toString(), QStringLiteral("上次同步还未返回"));
    QCOMPARE(secondTry.value("message").toString(), QStringLiteral("上次同步还未返回"));
    QCOMPARE(count("select count(*) from sql"), 0);
    QVERIFY(!g_bInCloudUpload);
}

// A chain's store sends its queued changes after a refill at once. A staff app's refill over the
// websocket does not wait for the cloud: the refill is answered while the upload is out, its batch
// held (the page's cycle refused meanwhile), and acknowledged once the cloud has answered.
void StadiumTest::aTerminalsRefillDoesNotWaitForTheUpload()
{
    // The cloud takes the upload and answers only when let go.
    QTcpServer cloud;
    QList<QTcpSocket *> asked;
    QByteArray received;
    connect(&cloud, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = cloud.nextPendingConnection()) {
            asked << socket;
            connect(socket, &QTcpSocket::readyRead, socket,
                [&received, socket] { received += socket->readAll(); });
        }
    });
    QVERIFY(cloud.listen(QHostAddress::LocalHost, 0));
    const auto answer = [&] {
        const QByteArray body = R"({"status":200})";
        for (QTcpSocket *socket : asked)
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    };

    TestCertificates certificates;
    QVERIFY(certificates.make());
    m_dir->setConfig("WEBSOCKET", "caFile", certificates.path("ca.pem"));
    RemoteCommands::fill(Remote::CommandTable::instance());
    QVERIFY(LocalSql::runAll({ "insert into user (id,name,tel) values (8,'王五','13800000000')",
        "insert into userMemberLevel (id,name) values (2,'金卡')",
        "insert into memberCard (id,name,type,price,\"key\",value,hour,start,\"end\",level_id) values "
        "(1,'储值100',1,100,100,20,0,0,0,2)",
        "insert into userMember "
        "(id,user_id,card_id,level_id,type,name,status,balance,`key`,`value`,price,times,"
        "integral) values (11,8,1,2,1,'储值',1,50,100,20,100,0,1)",
        "delete from sql" }));
    g_strCloudUrl = QStringLiteral("http://127.0.0.1:%1/").arg(cloud.serverPort());
    const int mainStore = std::exchange(g_nMainStoreId, 8);
    g_lastSubmitStamp = 0;
    const auto restore = qScopeGuard([mainStore] {
        g_nMainStoreId = mainStore;
        RemoteCaller::closeAllSessions();
    });
    TerminalDoors doors;
    QVERIFY(doors.open(certificates));
    RemoteCaller::openSession("app-1", RemoteCaller::Account { 1, 1, 0, false, { "vip" } });
    const QJsonObject cash { { "0",
        QJsonObject { { "money", 100 }, { "type", 3 }, { "is_online_pay", 0 } } } };
    doors.send("memberCard", "refillCards",
        { { "id", 11 }, { "type", 1 }, { "status", 1 }, { "balance", 100 }, { "presenter_balance", 0 },
            { "card_id", 0 }, { "data", cash } },
        RemoteCaller::kApp, "app-1");
    QTRY_COMPARE(doors.framesTo("app-1").size(), 1);
    QCOMPARE(doors.framesTo("app-1").first().value("message").toString(), QStringLiteral("充值成功"));
    // The upload is out: its batch stays held, the page's cycle refused meanwhile.
    QTRY_VERIFY(received.contains("sync_new_data"));
    QVERIFY(g_bInCloudUpload);
    const int queued = count("select count(*) from sql");
    QVERIFY(queued > 0);
    Stadium stadium;
    QCOMPARE(stadium.syncSqlList({ { "limit", 10 } }).value("message").toString(),
        QStringLiteral("上次同步还未返回"));

    answer();
    QTRY_VERIFY(!g_bInCloudUpload);
    QCOMPARE(count("select count(*) from sql"), 0);
}

QTEST_MAIN(StadiumTest)
#include "StadiumTest.moc"

// One upload of the queue on a road: "page" as the page's cycle does it (a batch from the queue,
// posted to the cloud, the outcome reported back with the statement the cloud named), "native"
// as the native upload does. The page's report answer; nothing for the native road.
QJsonObject StadiumTest::uploadOnce(Stadium &stadium, const QString &road)
{
    if (road == QLatin1String("native")) {
        stadium.CloudSql();
        return {};
    }
    const QJsonObject list = stadium.syncSqlList({ { "limit", 100 } });
    QJsonObject report { { "sqlLastId", list.value("sqlLastId").toInt() }, { "status", 400 } };
    if (list.value("status").toInt() == 200) {
        int httpStatus = 200;
        const QJsonObject cloud
            = m_service->syncNewData(list.value("data").toString(), list.value("stadium_id").toString(),
                &httpStatus, list.value("sqlIds").toArray(), list.value("queueKey").toString());
        report["status"] = cloud.value("status").toInt();
        if (cloud.contains("errorSql")) {
            report["errorSql"] = cloud.value("errorSql");
            report["msg"] = cloud.value("msg");
        }
    }
    return stadium.syncSqlBack(report);
}

// The cloud refuses one statement of a batch, and with it the batch: sent again and again, it
// would hold back everything behind it. Every road counts the refusals of that statement alike,
// together; a failure that names no statement (the service busy) counts for nothing. After the
// set number it leaves the queue for an error row naming its table, the cashier is told (the page
// by its report's answer), and the statements around it reach the cloud once, in their order.
void StadiumTest::aStatementTheCloudKeepsRefusingIsSetAside_data()
{
    QTest::addColumn<QStringList>("uploads"); // the road of each upload; "busy" when the service is
    QTest::newRow("the page's cycles") << QStringList { "page", "page", "page" };
    QTest::newRow("the native upload") << QStringList { "native", "native", "native" };
    QTest::newRow("both roads, the service busy between")
        << QStringList { "page", "busy page", "native", "busy native", "page" };
}

void StadiumTest::aStatementTheCloudKeepsRefusingIsSetAside()
{
    QFETCH(QStringList, uploads);
    Stadium stadium;
    stadium.CloudSql(); // an empty queue: its ids start again
    const int before = m_service->received().size();
    queue(1);
    const QString refused
        = QStringLiteral("insert into mirt_sync_coach (`id`,`no_such_column`,stadium_id) value "
                         "(9001,1,'10001');");
    QVERIFY(Database::queueStatement(refused));
    queue(1);
    const QStringList others
        = LocalSql::column("select value from sql where value not like '%no_such_column%' order by id");
    const QString asideRows = QStringLiteral(
        "select count(*) from error where value like '云端拒绝同步 mirt_sync_coach（%' and value like "
        "'%no_such_column%' and function = 'SyncQueue::setAside'");

    RecordedPopup::shown().clear();
    int counted = 0;
    QString asideBy; // the road of the upload that set the statement aside
    for (const QString &upload : uploads) {
        const bool busy = upload.startsWith("busy ");
        if (busy)
            m_service->refuseUploads(1);
        const QString road = busy ? upload.mid(5) : upload;
        const QJsonObject answer = uploadOnce(stadium, road);
        counted += busy ? 0 : 1;
        const bool aside = counted >= SyncQueue::kRefusalsBeforeSetAside;
        if (aside && asideBy.isEmpty())
            asideBy = road;
        QCOMPARE(count("select count(*) from sql"), aside ? 2 : 3);
        QCOMPARE(count(asideRows), aside ? 1 : 0);
        QVERIFY(!g_bInCloudUpload);
        if (road == "page") {
            QCOMPARE(answer.value("status").toInt(), 400);
            QCOMPARE(answer.value("notice").toString(),
                aside ? QStringLiteral("云端拒绝了mirt_sync_coach的一条数据，已记录并跳过，其余数据继续同步")
                      : QString());
        }
    }
    QCOMPARE(counted, SyncQueue::kRefusalsBeforeSetAside);
    // One notice: the page shows the one its report's answer carries, the native road pops one up.
    int popups = 0;
    for (const NotifyItem &item : RecordedPopup::shown())
        popups += item.title == QStringLiteral("数据同步异常") ? 1 : 0;
    QCOMPARE(popups, asideBy == "page" ? 0 : 1);
    uploadOnce(stadium, uploads.last().section(' ', -1));
    QCOMPARE(count("select count(*) from sql"), 0);
    QCOMPARE(m_service->received().mid(before), others);
}

// The cashier sees what was set aside and sends it again once the cloud takes it. What goes up is
// the row as it stands now, not the old statement at the end of the queue: newer statements of
// the same row may have reached the cloud since, and the old one would undo them. The error row
// is kept, marked as sent again, and a second send of the same row is refused. The stand-in cloud
// refuses every row whose name holds "拒" until it is mended.
void StadiumTest::aStatementSetAsideIsSentAgainOnceTheCloudTakesIt_data()
{
    QTest::addColumn<QString>("refused"); // the local write whose mirror the cloud refuses
    QTest::addColumn<QString>("since"); // a later write of the same row, which reaches the cloud
    QTest::addColumn<QString>("cloudName"); // the name the cloud ends with; "-" for no row
    QTest::newRow("a newer update went up since") << "update coach set name = 'T6改拒A' where id = 9002"
                                                  << "update coach set name = 'T6改后B' where id = 9002"
                                                  << "T6改后B";
    QTest::newRow("the row was deleted since") << "update coach set name = 'T6改拒A' where id = 9002"
                                               << "delete from coach where id = 9002"
                                               << "-";
    // A value with a backslash and the brackets the error row itself uses.
    QTest::newRow("nothing changed since")
        << "update coach set name = 'a\\b（注）：c拒' where id = 9002" << QString() << "a\\b（注）：c拒";
    QTest::newRow("a condition on other columns")
        << "update coach set name = 'T6改拒A' where tel = '13900009002'"
        << "update coach set name = 'T6改后B' where id = 9002"
        << "T6改后B";
}

void StadiumTest::aStatementSetAsideIsSentAgainOnceTheCloudTakesIt()
{
    QFETCH(QString, refused);
    QFETCH(QString, since);
    QFETCH(QString, cloudName);
    Stadium stadium;
    stadium.CloudSql();
    const auto cloudRows = [this] {
        QSqlDatabase cloud = m_cloud.open("rows");
        QStringList out;
        {
            QSqlQuery row(cloud);
            row.exec("select name from mirt_sync_coach where id = 9002 and stadium_id = 10001");
            while (row.next())
                out << row.value(0).toString();
        }
        cloud.close();
        cloud = QSqlDatabase();
        QSqlDatabase::removeDatabase("rows");
        return out;
    };
    const auto cloudRuns = [this](const QString &sql) {
        QSqlDatabase cloud = m_cloud.open("run");
        const bool ran = QSqlQuery(cloud).exec(sql);
        cloud.close();
        cloud = QSqlDatabase();
        QSqlDatabase::removeDatabase("run");
        return ran;
    };
    QVERIFY(cloudRuns("delete from mirt_sync_coach where id = 9002"));
    QVERIFY(Write::insert(QStringLiteral("insert into coach (id, gender, tel, name, is_del) values (9002, 1, "
                                         "'13900009002', 'T6', 0)"),
        QStringLiteral("coach"), "StadiumTest", __LINE__));
    stadium.CloudSql();
    QCOMPARE(cloudRows(), QStringList { "T6" });
    QVERIFY(cloudRuns(
        "create trigger refuse_name before update on mirt_sync_coach for each row "
        "if new.name like '%拒%' then signal sqlstate '45000' set message_text = 'refused'; end if"));

    QVERIFY(Write::run(refused, Mirror::Update, "StadiumTest", __LINE__));
    const QString queued = LocalSql::column("select value from sql").value(0);
    for (int i = 0; i < SyncQueue::kRefusalsBeforeSetAside; ++i)
        stadium.CloudSql();
    QCOMPARE(count("select count(*) from sql"), 0);
    if (!since.isEmpty()) {
        QVERIFY(Write::run(
            since, since.startsWith("delete") ? Mirror::Delete : Mirror::Update, "StadiumTest", __LINE__));
        stadium.CloudSql();
        QCOMPARE(count("select count(*) from sql"), 0);
    }

    const QJsonArray asides = stadium.syncSqlAsideList({}).value("data").toArray();
    QCOMPARE(asides.size(), 1);
    const QJsonObject aside = asides.at(0).toObject();
    QCOMPARE(aside.value("table").toString(), QStringLiteral("mirt_sync_coach"));
    QVERIFY2(
        aside.value("reason").toString().contains("refused"), qPrintable(aside.value("reason").toString()));
    QCOMPARE(aside.value("statement").toString(), queued);
    const qint64 id = aside.value("id").toVariant().toLongLong();

    QCOMPARE(
        stadium.syncSqlResend({ { "id", "x" } }).value("message").toString(), QStringLiteral("参数错误"));
    QCOMPARE(stadium.syncSqlResend({ { "id", id + 1000 } }).value("status").toInt(), 400);
    QCOMPARE(count("select count(*) from sql"), 0);

    // The cloud is mended; the row goes up as it stands, the backslash still single.
    QVERIFY(cloudRuns("drop trigger refuse_name"));
    const QJsonObject sent = stadium.syncSqlResend({ { "id", id } });
    QCOMPARE(sent.value("status").toInt(), 200);
    QCOMPARE(stadium.syncSqlAsideList({}).value("data").toArray().size(), 0);
    QCOMPARE(stadium.syncSqlResend({ { "id", id } }).value("status").toInt(), 400);
    QCOMPARE(count("select count(*) from error where function = 'SyncQueue::sendAgain'"), 1);
    stadium.CloudSql();
    QCOMPARE(count("select count(*) from sql"), 0);
    QCOMPARE(cloudRows(), cloudName == "-" ? QStringList() : QStringList { cloudName });
    QCOMPARE(LocalSql::column("select name from coach where id = 9002"),
        cloudName == "-" ? QStringList() : QStringList { cloudName });
    QVERIFY(cloudRuns("delete from mirt_sync_coach where id = 9002"));
}

// Rows that older writers left with empty texts in number columns, and the approval request
// written with its empty numbers, reach a strict cloud: every mirrored table's row copy runs there.
void StadiumTest::rowCopiesTakeEveryColumnsType()
{
    {
        QSqlDatabase cloud = m_cloud.open("strict");
        QSqlQuery mode(cloud);
        QVERIFY(mode.exec("select @@GLOBAL.sql_mode") && mode.next());
        QVERIFY2(
            mode.value(0).toString().contains("STRICT_TRANS_TABLES"), qPrintable(mode.value(0).toString()));
    }
    QSqlDatabase::removeDatabase("strict");
    Stadium stadium;
    stadium.CloudSql();

    QStringList tables;
    QSqlQuery list(g_dbLocal);
    QVERIFY(list.exec(
        "select name from sqlite_master where type = 'table' and name not like 'sqlite_%' order by name"));
    // Tables with a venue column of their own among them (online_pay_bind_account): the venue is
    // named once.
    while (list.next())
        if (SyncQueue::isMirrored(list.value(0).toString()))
            tables << list.value(0).toString();
    QVERIFY(tables.contains("online_pay_bind_account"));
    QVERIFY(tables.size() > 50);
    int copied = 0;
    for (const QString &table : tables) {
        QSqlQuery row(g_dbLocal);
        if (!row.exec("insert into `" + table + "` default values"))
            continue;
        const qint64 rowId = row.lastInsertId().toLongLong();
        // Every number column but the key empty, as an older writer stored it.
        const QSqlRecord columns = g_dbLocal.record(table);
        const QSqlIndex key = g_dbLocal.primaryIndex(table);
        QStringList empties;
        for (int i = 0; i < columns.count(); ++i) {
            const QVariant::Type type = columns.field(i).type();
            if ((type == QVariant::Int || type == QVariant::LongLong || type == QVariant::Double)
                && !key.contains(columns.fieldName(i)))
                empties << "`" + columns.fieldName(i) + "` = ''";
        }
        if (!empties.isEmpty())
            QVERIFY2(row.exec("update `" + table + "` set " + empties.join(',')
                         + " where rowid = " + QString::number(rowId)),
                qPrintable(table));
        QVERIFY(Write::queueRowsCopy(table, "rowid = " + QString::number(rowId)));
        ++copied;
    }
    QVERIFY(copied > 50);
    DbRecord approval;
    approval.insert("approval_id", "77");
    approval.insert("assistant_id", "1");
    approval.insert("state", "1");
    for (const char *empty :
        { "review_time", "auth_code", "review_role_id", "implement_time", "review_reason" })
        approval.insert(empty, QByteArray());
    QVERIFY(DBTableMgr::GetInstance().DbInsert("auth_approval_list", approval));

    for (int i = 0; i < 100 && count("select count(*) from sql") > 0; ++i)
        stadium.CloudSql();
    QCOMPARE(count("select count(*) from sql"), 0);
    QVERIFY2(setAside().isEmpty(), qPrintable(setAside().join(QLatin1Char('\n'))));
}
