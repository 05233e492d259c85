/*
 * Tests the PayMgr singleton mostly through Orders, against a local TLS service that checks the
 * signatures and records the requests it gets. PayMgr, the id source, the clock and the service
 * address are shared by the whole process, so init() sets up a new database and service and resets
 * that state before a test, and cleanup() gives the clock back. Many tests obtain an account with
 * registered(), clear the record and then look at which paths were asked. Results are read in up
 * to three places: the reply to the page, the local tables, and the requests that arrived.
 */
#include "pay/PayMgr.h"
#include "app/state/globals.h"
#include "bridge/orders/Orders.h"
#include "services/HttpMgr.h"
#include "services/LogCapture.h"
#include "services/NetMgr.h"
#include "services/SnowflakeGuidMgr.h"
#include "services/SystemClock.h"
#include "services/TimerMgr.h"
#include "services/endpoints/ApiEndpoints.h"
#include "support/LocalSql.h"
#include "support/PayServiceStandIn.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The payment client against a stand-in of the payment service over TLS on loopback: the signed
// envelope, the venue's account and services, the pay type the counter offers, the pay
// configuration with its static pay code. Driven through the Orders operations the page calls.
class PayMgrTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void envelope_data();
    void envelope();
    void refusedRequests();
    void asynchronousSenders();
    void untrustedCertificate();

    void noAccountSendsNothing();
    void firstApplyRegisters();
    void failedRegistrationIsReported();
    void approvedServiceSkipsTheAccountCall();
    void payType_data();
    void payType();
    void networkDownAndBack();
    void noReloadInsideALoad();
    void clockSetBack();
    void plainHttpIsNotSent();

    void payCodeAndDesktopCopy();
    void keyboardWithoutDisplay();

private:
    // Text that does not parse gives an empty object, so a typing error in an expected reply shows
    // up as a failed comparison.
    static QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }
    static PayMgr &pay() { return PayMgr::GetInstance(); }
    void useService(PayServiceStandIn &service);
    // Registers the venue's account at the stand-in.
    bool registered();
    // Sends a request as it was received by the stand-in, with the body given.
    QJsonObject resend(const QMap<QString, QString> &headers, const QByteArray &body);
    // Nowhere but the local table: not in the reply, the mirror queue, the error rows or the log.
    void keyIsNowhere(const QString &key, const QJsonObject &reply);

    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
    // Made anew by init(), so its counters, recorded paths and settings start fresh in a test.
    std::unique_ptr<PayServiceStandIn> m_service;
    QTemporaryDir m_home;
    LogCapture m_log;
};

void PayMgrTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    QVERIFY(m_home.isValid());
    // The desktop is the one of this home.
    qputenv("HOME", m_home.path().toLocal8Bit());
    // This variable takes precedence over the .config folder under HOME, where a desktop folder
    // can be configured, so a value from the real session has to go.
    qunsetenv("XDG_CONFIG_HOME");
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    g_strStadiumId = QStringLiteral("88");
    g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
    // Made as start-up makes it: no account yet, so nothing is loaded; its network check runs
    // every five seconds.
    pay();
    QCOMPARE(TimerMgr::GetInstance().interval("CheckNetOnline"), 5000);
    QVERIFY(TimerMgr::GetInstance().isActive("CheckNetOnline"));
    // The tests move the network state themselves.
    TimerMgr::GetInstance().stopTimer("CheckNetOnline");
}

void PayMgrTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    g_strStadiumId = QStringLiteral("88");
    g_strStadiumName = QStringLiteral("星光台球");
    g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
    // Names the authority that signed the local service's certificate. untrustedCertificate shows
    // what becomes of a service whose certificate it did not sign.
    m_dir->setConfig(
        QStringLiteral("WEBSOCKET"), QStringLiteral("caFile"), m_certificates.path(QStringLiteral("ca.pem")));
    m_service = std::make_unique<PayServiceStandIn>(
        m_certificates.path(QStringLiteral("server.pem")), m_certificates.path(QStringLiteral("server.key")));
    QVERIFY(m_service->start());
    // Comes after start(), because the address contains the port the service listens on.
    useService(*m_service);
    // Forgets the account of the test before, which belonged to a database that has just been
    // replaced.
    pay().reset();
    SnowflakeGuidMgr::GetInstance().reset();
    LogCapture::clear();
}

void PayMgrTest::cleanup()
{
    // A test may have left the clock pinned ahead. Going back to real time is then a step
    // backwards, which the id source refuses, so it is reset right after.
    SystemClock::release();
    SnowflakeGuidMgr::GetInstance().reset();
    m_service.reset();
}

void PayMgrTest::useService(PayServiceStandIn &service)
{
    // Changes the address for the whole process, not just for one call; it holds until init()
    // points it at the next service.
    WebPayUrl::rebase(service.baseUrl().toStdString());
}

bool PayMgrTest::registered()
{
    // An empty text means success, otherwise it is the reason. It is logged because the QVERIFY
    // around registered() would show nothing but false.
    const QString refusal = pay().loadOrRegisterPayAccount();
    if (!refusal.isEmpty())
        qWarning() << refusal;
    return refusal.isEmpty() && !pay().account().accountId.empty();
}

QJsonObject PayMgrTest::resend(const QMap<QString, QString> &headers, const QByteArray &body)
{
    // Goes past PayMgr on purpose: PayMgr would sign again with a new nonce, whereas here the old
    // signature, nonce and timestamp have to arrive unchanged.
    QNetworkRequest request(QUrl(m_service->baseUrl() + QStringLiteral("/api/sign/test")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (auto it = headers.begin(); it != headers.end(); ++it)
        request.setRawHeader(it.key().toLatin1(), it.value().toUtf8());
    HttpOutcome outcome;
    return HttpMgr::BlockingRequest(request, &body, 10000, outcome);
}

// A QVERIFY that fails in here leaves only this helper. The test is marked as failed, but the
// caller goes on with its next line.
void PayMgrTest::keyIsNowhere(const QString &key, const QJsonObject &reply)
{
    // A line from the middle of the key's text stands for all of it.
    const QString line = key.split(QLatin1Char('\n')).value(5);
    // JSON writes line breaks as escapes, so the whole key would not be found there even if it had
    // leaked, while a single line would be. The length check makes sure there is such a line: with
    // fewer lines value(5) would be empty.
    QVERIFY(line.size() > 40);
    QVERIFY(!QJsonDocument(reply).toJson().contains(line.toUtf8()));
    QVERIFY(!LocalSql::column(QStringLiteral("select value from sql")).join('\n').contains(line));
    QVERIFY(!LocalSql::column(QStringLiteral("select value from error")).join('\n').contains(line));
    QVERIFY(!LogCapture::messages().join('\n').contains(line));
}

// ---- the envelope ----------------------------------------------------------------------

void PayMgrTest::envelope_data()
{
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<QString>("body"); // inside the signed text; empty: no "body" member
    QTest::newRow("empty") << QJsonObject() << QString();
    // Names are sorted at both levels, a before z and b before y, but the array keeps its order:
    // [3,1] stays [3,1].
    QTest::newRow("nested") << json(R"({"z":1,"a":{"y":"2","b":[3,1]}})")
                            << R"({"a":{"b":[3,1],"y":"2"},"z":1})";
    QTest::newRow("numbers") << json(R"({"one":1,"half":1.5,"money":12345.67})")
                             << R"({"half":1.5,"money":12345.67,"one":1})";
    // In a query, & and = separate fields and + can be read as a space, so the GET round matches
    // only if the client encodes them before sending.
    QTest::newRow("chinese, query characters") << json(R"({"remark":"桌台 A&B=1+1%","name":"星光台球"})")
                                               << R"({"name":"星光台球","remark":"桌台 A&B=1+1%"})";
}

// The stand-in rebuilds the canonical text from what it received (the query read back for a
// GET, the body for a POST) and verifies the signature with the account's public key.
void PayMgrTest::envelope()
{
    QFETCH(QJsonObject, params);
    QFETCH(QString, body);
    QVERIFY(registered());
    // Both methods have to lead to the same signed text, although one carries the parameters in
    // the query and the other in the body.
    for (bool get : { true, false }) {
        const std::string url = (m_service->baseUrl() + QStringLiteral("/api/sign/test")).toStdString();
        const QJsonObject answer = get ? pay().GetPayToWeb(url, params) : pay().PostPayToWeb(url, params);
        // The default of -9 matters: without it a reply that has no code at all would read as 0
        // and pass for success.
        QCOMPARE(answer.value("code").toInt(-9), 0);
        const QMap<QString, QString> headers = m_service->lastHeaders();
        QCOMPARE(headers.value("version"), QStringLiteral("169002"));
        QCOMPARE(headers.value("account"), QString::fromStdString(pay().account().accountId));
        QCOMPARE(headers.value("sign").size(), 344);
        // The names stand in alphabetical order and the signature itself is not part of the text.
        // Nonce and timestamp differ from call to call, so they are taken from the headers
        // received. All four texts go in with one arg call, so a percent sign inside the body is
        // not taken for a placeholder.
        const QString expected
            = QStringLiteral(
                "{\"account\":\"%1\",%2\"nonce\":\"%3\",\"timestamp\":\"%4\",\"version\":\"169002\"}")
                  .arg(headers.value("account"),
                      body.isEmpty() ? QString() : QStringLiteral("\"body\":") + body + QLatin1Char(','),
                      headers.value("nonce"), headers.value("timestamp"));
        QCOMPARE(QString::fromUtf8(m_service->lastCanonicalText()), expected);
        // With no parameters a POST still sends {}, although the signed text then has no body
        // member.
        if (!get)
            QCOMPARE(m_service->lastBody(),
                params.isEmpty() ? QByteArray("{}") : QJsonDocument(params).toJson(QJsonDocument::Compact));
    }
    QCOMPARE(m_service->totalRefusals(), 0);
}

void PayMgrTest::refusedRequests()
{
    QVERIFY(registered());
    const std::string url = (m_service->baseUrl() + QStringLiteral("/api/sign/test")).toStdString();
    // A request that is accepted supplies the genuine headers and body for the two resends below.
    QCOMPARE(pay().PostPayToWeb(url, json(R"({"money":12.5})")).value("code").toInt(-9), 0);
    const QMap<QString, QString> headers = m_service->lastHeaders();
    const QByteArray body = m_service->lastBody();

    // 12.5 became 125 under the old signature. The nonce is used up as well by now, yet the answer
    // is about the signature, so that is checked first.
    QCOMPARE(resend(headers, QByteArray(R"({"money":125})")).value("code").toInt(), 40101);
    QCOMPARE(m_service->refusals(PayServiceStandIn::BadSign), 1);
    // With the unchanged body the signature holds, and the used nonce is what remains to refuse.
    QCOMPARE(resend(headers, body).value("code").toInt(), 40103);
    QCOMPARE(m_service->refusals(PayServiceStandIn::ReplayedNonce), 1);

    // A clock more than 300 s ahead of the service's (by a margin: the service reads its own clock
    // later, and a slow run may cross a second or two before it does).
    SystemClock::pin(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 330));
    // Signed anew with a new nonce, so the time, 330 s ahead where 300 s are allowed, is the one
    // thing wrong with it.
    QCOMPARE(pay().PostPayToWeb(url, json(R"({"money":12.5})")).value("code").toInt(), 40102);
    QCOMPARE(m_service->refusals(PayServiceStandIn::StaleTimestamp), 1);
    QCOMPARE(m_service->totalRefusals(), 3);
}

// The handler gets the service's answer later, on this thread; a request that is not sent (no
// account) never calls it.
void PayMgrTest::asynchronousSenders()
{
    const std::string url = (m_service->baseUrl() + QStringLiteral("/api/sign/test")).toStdString();
    int calls = 0;
    pay().AsyncGetPayToWeb(url, json(R"({"page":1})"), [&](QJsonObject) { ++calls; });
    // Runs the event loop for a moment, so that a reply or a late request would have had time to
    // show.
    QTest::qWait(300);
    QCOMPARE(calls, 0);
    QVERIFY(m_service->paths().isEmpty());

    QVERIFY(registered());
    QList<QJsonObject> answers;
    // Both requests are under way at once. The checks below expect the same code from both, so it
    // does not matter which answer comes first.
    pay().AsyncGetPayToWeb(url, json(R"({"page":1})"), [&](QJsonObject answer) { answers << answer; });
    pay().AsyncPostPayToWeb(url, json(R"({"ids":[1,2]})"), [&](QJsonObject answer) { answers << answer; });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
    QCOMPARE(answers[0].value("code").toInt(-9), 0);
    QCOMPARE(answers[1].value("code").toInt(-9), 0);
    QCOMPARE(m_service->totalRefusals(), 0);
}

// A service whose certificate no configured authority signed is not talked to: the
// registration, which would carry the key, fails as no answer.
void PayMgrTest::untrustedCertificate()
{
    PayServiceStandIn rogue(
        m_certificates.path(QStringLiteral("rogue.pem")), m_certificates.path(QStringLiteral("rogue.key")));
    QVERIFY(rogue.start());
    useService(rogue);
    Orders orders;
    const QJsonObject reply = orders.applyOpenService(QJsonObject());
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(
        reply.value("message").toString(), QStringLiteral("账户注册失败：网络异常，请检查网络或稍后再试。"));
    // The connection ended before any request was read, so the key was not handed over.
    QVERIFY(rogue.paths().isEmpty());
    // The failed attempt leaves no half-made account behind.
    QVERIFY(LocalSql::column(QStringLiteral("select account_id from online_pay_bind_account")).isEmpty());
}

// ---- the account ----------------------------------------------------------------------

void PayMgrTest::noAccountSendsNothing()
{
    // Also covers start-up on a venue without an account: the empty path list at the end includes
    // this call.
    pay().InitPayMgr();
    Orders orders;
    QCOMPARE(orders.getPayType(QJsonObject()),
        json(R"({"status":200,"message":"获取支付类型成功","data":{"type":1}})"));
    const QJsonObject status = orders.getServiceStatus(QJsonObject());
    QCOMPARE(status.value("status").toInt(), 200);
    QCOMPARE(status.value("message").toString(), QStringLiteral("获取服务状态成功"));
    QCOMPARE(status.value("getServiceStatus").toInt(), 1);
    const QJsonObject data = status.value("data").toObject();
    QCOMPARE(data.value("status").toInt(), 1);
    // The default is the opposite of what is expected, so a missing field fails here instead of
    // passing as false.
    QCOMPARE(data.value("is_open").toBool(true), false);
    QCOMPARE(data.value("static_code").toString(), m_dir->filePath(QStringLiteral("pay_code/pay_code.png")));
    QCOMPARE(orders.getPayConfig(QJsonObject()), json(R"({"status":400,"message":"账户未注册"})"));
    QVERIFY(m_service->paths().isEmpty());
}

void PayMgrTest::firstApplyRegisters()
{
    Orders orders;
    const QJsonObject reply = orders.applyOpenService(QJsonObject());
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("申请开通服务成功"));
    // The order is part of the check: an account has to exist before the service can be applied
    // for, and the configuration and account data are loaded in between.
    QCOMPARE(m_service->paths(),
        QStringList(
            { "/api/account/register", "/api/pay/config", "/api/account/info", "/api/service/applyOpen" }));
    QCOMPARE(m_service->totalRefusals(), 0);

    const QStringList row
        = LocalSql::column(QStringLiteral("select account_id || '|' || stadium_id || '|' || stadium_name || "
                                          "'|' || is_use || '|' || account_state "
                                          "from online_pay_bind_account"));
    // The account is in use from the start, without a call to setUseOnline.
    QCOMPARE(row, QStringList { QStringLiteral("10001|88|星光台球|1|1") });
    const QString key = m_service->lastPrivateKey();
    // The key is kept complete in the local table and, by the next check, in memory; these are the
    // two places it is allowed to be.
    QCOMPARE(LocalSql::column(QStringLiteral("select ras_private_key from online_pay_bind_account")),
        QStringList { key });
    QCOMPARE(QString::fromStdString(pay().account().privateKey), key);
    // The cloud learns of the account, without its key.
    const QString queued = LocalSql::column(QStringLiteral("select value from sql")).join('\n');
    QVERIFY(queued.contains(QStringLiteral("mirt_sync_online_pay_bind_account")));
    keyIsNowhere(key, reply);

    // Applied: under review now; the page's query reads it from the service.
    const QJsonObject status = orders.getServiceStatus(json(R"({"service":"pay"})"));
    // Status 2 is the one payType_data calls under review; the counter does not offer online
    // payment at that stage.
    QCOMPARE(status.value("data").toObject().value("status").toInt(), 2);
    QCOMPARE(status.value("data").toObject().value("is_open").toBool(), true);
    keyIsNowhere(key, status);
}

void PayMgrTest::failedRegistrationIsReported()
{
    m_service->setRegistrationFails(true);
    Orders orders;
    QCOMPARE(
        orders.applyOpenService(QJsonObject()), json(R"({"status":400,"message":"账户注册失败：注册失败"})"));
    // One path in the list shows that the application stopped at the failed registration and did
    // not go on to applyOpen.
    QCOMPARE(m_service->paths(), QStringList { "/api/account/register" });
    QVERIFY(LocalSql::column(QStringLiteral("select account_id from online_pay_bind_account")).isEmpty());
    // Nothing goes out unsigned afterwards.
    m_service->clearSeen();
    // The page still gets a normal answer, given without asking the service.
    QCOMPARE(orders.getServiceStatus(QJsonObject()).value("status").toInt(), 200);
    QVERIFY(m_service->paths().isEmpty());
    // The service works again: the next application registers.
    m_service->setRegistrationFails(false);
    QCOMPARE(orders.applyOpenService(QJsonObject()).value("status").toInt(), 200);
}

void PayMgrTest::approvedServiceSkipsTheAccountCall()
{
    QVERIFY(registered());
    m_service->setServiceStatus(QStringLiteral("pay"), 8);
    // The local row says 8 as the service does, and carries the account number 10001 that the
    // service hands out.
    QVERIFY(LocalSql::run(QStringLiteral("insert into online_pay_subscription_service (account_id, service, "
                                         "status, primary_id) values ('10001', 'pay', 8, '1')")));
    // Drops the requests made by registering, so the counts below belong to the status query
    // alone.
    m_service->clearSeen();
    Orders orders;
    const QJsonObject reply = orders.getServiceStatus(QJsonObject());
    QCOMPARE(reply.value("data").toObject().value("status").toInt(), 8);
    // With the service already approved locally, the account data is not fetched again; the status
    // and the pay configuration still are.
    QCOMPARE(m_service->count("/api/account/info"), 0);
    QCOMPARE(m_service->count("/api/service/status"), 1);
    QCOMPARE(m_service->count("/api/pay/config"), 1);
}

void PayMgrTest::payType_data()
{
    QTest::addColumn<int>("status"); // 0: the service has no such service
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("type");
    QTest::newRow("not applied") << 0 << true << true << 1;
    QTest::newRow("under review") << 2 << true << true << 1;
    QTest::newRow("rejected") << 9 << true << true << 1;
    // Type 2 needs all three: status 8, switched on and online. If the status is 8 but a flag is
    // off, the type is 3; with the other statuses listed it is 1, even when both flags are on.
    QTest::newRow("approved, in use, online") << 8 << true << true << 2;
    QTest::newRow("approved, switched off") << 8 << false << true << 3;
    QTest::newRow("approved, offline") << 8 << true << false << 3;
}

void PayMgrTest::payType()
{
    QFETCH(int, status);
    QFETCH(bool, inUse);
    QFETCH(bool, online);
    QFETCH(int, type);
    // For 0 nothing is set, so the service stays as it starts, with no pay service.
    if (status != 0)
        m_service->setServiceStatus(QStringLiteral("pay"), status);
    QVERIFY(registered());
    QJsonObject refreshed;
    // Fetches the status from the service, so that the pay type below is worked out from the value
    // of this row.
    pay().UpdateAccountInfo(refreshed);
    QCOMPARE(refreshed.value("message").toString(), QStringLiteral("获取信息成功"));
    Orders orders;
    QJsonObject request { { "is_open", inUse } };
    QCOMPARE(orders.setUseOnline(request), json(R"({"status":200,"message":"设置成功"})"));
    // The switch has to reach the table and not just memory, or it would be lost at the next
    // start.
    QCOMPARE(LocalSql::column(QStringLiteral("select is_use from online_pay_bind_account")),
        QStringList { inUse ? QStringLiteral("1") : QStringLiteral("0") });
    pay().onNetworkState(online);
    QCOMPARE(orders.getPayType(QJsonObject()).value("data").toObject().value("type").toInt(), type);
    // Puts the shared PayMgr back online for what runs next.
    pay().onNetworkState(true);
}

// The network check reaches the service: down, the counter takes the fixed code; back, the
// account and services are loaded again.
void PayMgrTest::networkDownAndBack()
{
    m_service->setServiceStatus(QStringLiteral("pay"), 8);
    QVERIFY(registered());
    pay().InitPayMgr();
    Orders orders;
    // Retried because InitPayMgr returns before its load has finished.
    QTRY_COMPARE(orders.getPayType(QJsonObject()).value("data").toObject().value("type").toInt(), 2);

    g_nOnlinePayAccountCount = 1;
    // Kept so that the service can come back at the same address; the program is not told of a new
    // one.
    const int port = m_service->port();
    m_service->stop();
    // Does by hand what the timer stopped in initTestCase would do: asks for the network state and
    // passes it on.
    pay().onNetworkState(NetMgr::GetInstance().isNetOnline());
    QCOMPARE(orders.getPayType(QJsonObject()).value("data").toObject().value("type").toInt(), 3);

    QVERIFY(m_service->start(port));
    // Leaves only the requests made after the network is back, so the count of 1 below is the
    // reload.
    m_service->clearSeen();
    pay().onNetworkState(NetMgr::GetInstance().isNetOnline());
    QTRY_COMPARE(m_service->count("/api/account/info"), 1);
    QTRY_COMPARE(orders.getPayType(QJsonObject()).value("data").toObject().value("type").toInt(), 2);
    g_nOnlinePayAccountCount = 0;
}

// The start-up load waits for nothing: it returns before the service answered, and a network
// change seen meanwhile starts no second load.
void PayMgrTest::noReloadInsideALoad()
{
    QVERIFY(registered());
    // Holds back the account reply long enough for the network change below to fall inside the
    // load.
    m_service->setInfoDelayMs(1500);
    m_service->clearSeen();
    QElapsedTimer clock;
    clock.start();
    pay().InitPayMgr();
    // Had InitPayMgr waited for the reply, at least the 1500 ms of delay would have passed.
    QVERIFY(clock.elapsed() < 1500);
    QVERIFY(pay().initRunning());
    // Down and up again is the pair that causes a reload in networkDownAndBack; during a load it
    // must not.
    pay().onNetworkState(false);
    pay().onNetworkState(true);
    QTRY_VERIFY_WITH_TIMEOUT(!pay().initRunning(), 10000);
    QCOMPARE(m_service->count("/api/account/info"), 1);
}

// Set back by a second, the clock gives no nonce: the operations answer 400 and the program goes on.
void PayMgrTest::clockSetBack()
{
    // Done before the clock is pinned, since registering sends signed requests that need nonces
    // themselves.
    QVERIFY(registered());
    const QDateTime now = SystemClock::now();
    SystemClock::pin(now);
    // Taking an id makes the source remember this moment, which turns the next pin into a step
    // back.
    SnowflakeGuidMgr::GetInstance().nextId();
    SystemClock::pin(now.addSecs(-1));
    m_service->clearSeen();
    Orders orders;
    const QJsonObject reply = orders.applyOpenService(QJsonObject());
    QCOMPARE(reply.value("status").toInt(), 400);
    // The text of the id source reaches the page unchanged, so the user is told about the clock
    // and not about the network.
    QCOMPARE(reply.value("message").toString(), QString::fromUtf8(SnowflakeGuidMgr::kClockBackMessage));
    QCOMPARE(orders.getPayConfig(QJsonObject()).value("status").toInt(), 400);
    QVERIFY(m_service->paths().isEmpty());
    // One second past the remembered moment is enough; the id source recovers without a reset.
    SystemClock::pin(now.addSecs(1));
    QCOMPARE(orders.getPayConfig(QJsonObject()).value("status").toInt(), 200);
}

void PayMgrTest::plainHttpIsNotSent()
{
    QVERIFY(registered());
    m_service->clearSeen();
    // Same host and port, with only the scheme changed, so the refusal is about the address and
    // not about a service that is away.
    WebPayUrl::rebase(QStringLiteral("http://127.0.0.1:%1").arg(m_service->port()).toStdString());
    Orders orders;
    QCOMPARE(orders.getPayConfig(QJsonObject()),
        json(R"({"status":400,"message":"支付服务地址不安全，请求未发送"})"));
    // The row and the copy in memory both have to go, or the next call would use the known account
    // and not try to register.
    LocalSql::run(QStringLiteral("delete from online_pay_bind_account"));
    pay().reset();
    QCOMPARE(orders.applyOpenService(QJsonObject()),
        json(R"({"status":400,"message":"支付服务地址不安全，账户未注册"})"));
    QVERIFY(m_service->paths().isEmpty());
}

// ---- pay configuration and static pay code ------------------------------------------------

void PayMgrTest::payCodeAndDesktopCopy()
{
    Orders orders;
    const QString desktop = PayMgr::desktopCopyPath();
    // Guards the line below: a file is removed only once the path is known to lie in the temporary
    // home and not on a real desktop.
    QVERIFY(desktop.startsWith(m_home.path()));
    QFile::remove(desktop);
    // There is no picture yet, so the download fails and must not leave an empty file.
    QCOMPARE(orders.downloadLibraryQrCode(QJsonObject()).value("status").toInt(), 400);
    QVERIFY(!QFile::exists(desktop));

    m_service->setPayQrRaw(QString(17, QLatin1Char('a')));
    // Registering also fetches the pay configuration, and the picture is made from its pay_qr_raw;
    // that is why the text is set first.
    QVERIFY(registered());
    const QString picture = m_dir->filePath(QStringLiteral("pay_code/pay_code.png"));
    QCOMPARE(QImage(picture).size(), QSize(300, 300));
    const QJsonObject config = orders.getPayConfig(QJsonObject());
    QCOMPARE(config.value("message").toString(), QStringLiteral("获取支付配置成功"));
    QCOMPARE(config.value("data").toObject().value("pay_qr_raw").toString(), QString(17, QLatin1Char('a')));

    QCOMPARE(orders.downloadLibraryQrCode(QJsonObject()), json(R"({"status":200,"message":"下载成功"})"));
    // A file that cannot be opened gives an empty array. The size check above has already shown
    // the picture to be readable, so the comparison is not between two empty arrays.
    auto bytes = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QCOMPARE(bytes(desktop), bytes(picture));

    // A new code (the page's status query fetches the configuration again) replaces the older copy.
    m_service->setPayQrRaw(QString(40, QLatin1Char('b')));
    orders.getServiceStatus(QJsonObject());
    const QByteArray newPicture = bytes(picture);
    // The status query renews the program's own picture only; the desktop copy stays old until the
    // next download.
    QVERIFY(newPicture != bytes(desktop));
    QCOMPARE(orders.downloadLibraryQrCode(QJsonObject()).value("status").toInt(), 200);
    QCOMPARE(bytes(desktop), newPicture);
}

void PayMgrTest::keyboardWithoutDisplay()
{
    // Kept so that the variable can be put back; an empty value is treated like an unset one and
    // stays unset.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    Orders orders;
    QCOMPARE(orders.changeInput(QJsonObject()), json(R"({"status":400,"message":"切换输入法失败"})"));
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}

QTEST_MAIN(PayMgrTest)
#include "PayMgrTest.moc"
