#include "support/TestClasses.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/TransactionScope.h"
#include "services/LogCapture.h"
#include "services/PlatformSigning.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "support/CouponPlatforms.h"
#include "support/TestAppDir.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(FailureForm)

namespace {

// The shipped registration, which the stand-ins were registered with.
const QString kDeveloperId = QStringLiteral("108264");
const QString kSignKey = QStringLiteral("k7q2m9x4c1v8b3n6");
const QString kClientSecret = QStringLiteral("5e0f27a9d1b46c83e5a0f9127bd4c06e");
const QString kClientToken = QStringLiteral("clt.7f3e9a2b4c6d8e0f");
const QString kShopToken = QStringLiteral("tok en ");
const QString kPreparePath = QStringLiteral("/ddzh/tuangou/receipt/prepare");
const char *const kTimeOutText = "网络请求超时，请检查网络";
const char *const kNotJsonText = "网络请求返回错误，请重试或联系客服";

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// Requests to the coupon platforms against stand-ins on loopback: signed requests accepted and
// tampered ones refused, and the page replies of every way a request can fail.
class PlatformRequestTest : public QObject
{
    Q_OBJECT

    MeituanStandIn m_meituan { kDeveloperId, kSignKey };
    DouyinStandIn m_douyin { kClientSecret, kClientToken };
    SilentPort m_silent;
    QString m_refusedUrl;
    std::unique_ptr<TestAppDir> m_dir;

    PlatformCall call(const QString &url, FailureForm form = FailureForm::Mes) const
    {
        PlatformCall c;
        c.url = url;
        c.headers = PlatformHeaders::form();
        c.body = "receiptCode=1";
        c.failureForm = form;
        c.operation = QStringLiteral("PlatformRequestTest");
        c.line = __LINE__;
        return c;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_meituan.start());
        QVERIFY(m_douyin.start());
        QVERIFY(m_silent.start());
        HttpStandIn closed;
        QVERIFY(closed.start());
        m_refusedUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed.port());
        closed.stop();
    }

    void init()
    {
        m_dir = std::make_unique<TestAppDir>(); // program-wide state back to its defaults
        m_dir->setConfig("MEITUAN", "apiUrl", m_meituan.apiUrl());
        m_dir->setConfig("DOUYIN", "apiUrl", m_douyin.apiUrl());
        g_httpGetTimeoutMs = 300;
        SystemClock::pin(QDateTime::fromSecsSinceEpoch(1797235200));
        m_meituan.setAnswer(CouponPlatformStandIn::Answer::Platform);
    }

    void cleanup()
    {
        SystemClock::release();
        m_dir.reset();
    }

    // The platform recomputes the sign over what it decoded: any field changed after signing, or
    // a registration that is not the platform's, is refused.
    void meituanChecksTheSign_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("code");
        QTest::newRow("as signed") << ""
                                   << "OP_SUCCESS";
        QTest::newRow("biz changed") << "biz"
                                     << "OP_SIGN_FAILED";
        QTest::newRow("token changed") << "appAuthToken"
                                       << "OP_SIGN_FAILED";
        QTest::newRow("timestamp changed") << "timestamp"
                                           << "OP_SIGN_FAILED";
        QTest::newRow("another sign key configured") << "signKey"
                                                     << "OP_SIGN_FAILED";
        QTest::newRow("another developer id configured") << "developerId"
                                                         << "OP_SIGN_FAILED";
    }

    void meituanChecksTheSign()
    {
        QFETCH(QString, change);
        QFETCH(QString, code);

        if (change == QLatin1String("signKey"))
            m_dir->setConfig("MEITUAN", "signKey", "0000000000000000");
        if (change == QLatin1String("developerId"))
            m_dir->setConfig("MEITUAN", "developerId", "100001");
        const QJsonObject biz { { "dealTitle", "台球&饮料 2小时" }, { "receiptCode", "A&B=C+D" } };
        MeituanApiRequest request = MeituanApiRequest::make(kShopToken, biz);
        if (change.isEmpty())
            QCOMPARE(request.sign, QString("a3e9c3a5b8fa2379dec7113c6138b9c5a6b6591e")); // the fixed vector
        if (change == QLatin1String("biz"))
            request.biz = R"({"dealTitle":"台球&饮料 3小时","receiptCode":"A&B=C+D"})";
        if (change == QLatin1String("appAuthToken"))
            request.appAuthToken = QStringLiteral("tok en 2");
        if (change == QLatin1String("timestamp"))
            request.timestamp = QStringLiteral("1797235201");

        const PlatformOutcome outcome = request.send(kPreparePath, RequestTimeout::Program, "test", __LINE__);
        QVERIFY(outcome.parsed());
        QCOMPARE(outcome.reply.value("code").toString(), code);
        // What the platform decoded is what was signed: "&", "=", "+" and the blanks intact.
        const QMap<QString, QString> seen = m_meituan.lastFields();
        QCOMPARE(seen.value("biz"), request.biz);
        QCOMPARE(seen.value("appAuthToken"), request.appAuthToken);
        QCOMPARE(seen.value("sign"), request.sign);
        QCOMPARE(m_meituan.lastHeaders().value("content-type"), QString("application/x-www-form-urlencoded"));
    }

    // The authorisation page's sign with the configured client secret, and the client token of
    // the business calls.
    void douyinChecksSignAndToken_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("authorisation page as signed") << "/auth-isv/"
                                                      << "" << 0;
        QTest::newRow("authorisation page, shop changed") << "/auth-isv/"
                                                          << "out_shop_id" << 2190004;
        QTest::newRow("authorisation page, another secret") << "/auth-isv/"
                                                            << "secret" << 2190004;
        QTest::newRow("business call with the client token") << "/goodlife/v1/fulfilment/certificate/prepare/"
                                                             << "" << 0;
        QTest::newRow("business call with another token") << "/goodlife/v1/fulfilment/certificate/prepare/"
                                                          << "token" << 2190008;
    }

    void douyinChecksSignAndToken()
    {
        QFETCH(QString, path);
        QFETCH(QString, change);
        QFETCH(int, errorCode);

        QUrlQuery query;
        if (path == QLatin1String("/auth-isv/")) {
            if (change == QLatin1String("secret"))
                m_dir->setConfig("DOUYIN", "clientSecret", "ffffffffffffffffffffffffffffffff");
            const Ini::EasyIni ini(Ini::EasyIni::configPath(), 0);
            QMap<QString, QString> params { { "client_key", "awx1o2p3q4r5s6t7" },
                { "timestamp", "1797235199" }, { "solution_key", "4" },
                { "permission_keys", "1,16,12,15,10" }, { "charset", "UTF-8" },
                { "out_shop_id", "15qtDouyin" } };
            const QString sign = douyinAuthSign(params, ini.value("DOUYIN", "clientSecret").toString());
            if (change.isEmpty())
                QCOMPARE(sign, QString("07e23d7dbf5ad7155dd007cecf7cf907825d46bada2cb6b249b41015e4d7bbc3"));
            if (change == QLatin1String("out_shop_id"))
                params["out_shop_id"] = QStringLiteral("16qtDouyin");
            for (const char *name :
                { "client_key", "timestamp", "solution_key", "permission_keys", "charset", "out_shop_id" })
                query.addQueryItem(name, params.value(name));
            query.addQueryItem("sign", sign);
        } else {
            query.addQueryItem("encrypted_data", "a+b/c=");
        }
        QUrl url(PlatformRegistration::douyinApiUrl() + path);
        url.setQuery(query);

        PlatformCall c = call(url.toString(QUrl::FullyEncoded));
        c.post = false;
        c.body.clear();
        c.headers = PlatformHeaders::douyin(change == QLatin1String("token") ? "other" : kClientToken);
        const PlatformOutcome outcome = blockingRequest(c);
        QVERIFY(outcome.parsed());
        QCOMPARE(outcome.reply.value("data").toObject().value("error_code").toInt(), errorCode);
    }

    void failureReplies_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<FailureForm>("form");
        QTest::addColumn<QJsonObject>("expected");
        QTest::addColumn<int>("kind");

        const QString timeOut = QString::fromUtf8(kTimeOutText);
        const QString notJson = QString::fromUtf8(kNotJsonText);
        const int transport = PlatformOutcome::TransportFailure;
        QTest::newRow("silent port") << "silent" << FailureForm::Mes
                                     << QJsonObject { { "mes", 5 }, { "status", 408 },
                                            { "message", timeOut } }
                                     << transport;
        QTest::newRow("silent port, message form")
            << "silent" << FailureForm::Message << QJsonObject { { "message", timeOut }, { "status", 408 } }
            << transport;
        QTest::newRow("connection refused")
            << "refused" << FailureForm::Mes
            << QJsonObject { { "mes", QNetworkReply::ConnectionRefusedError }, { "status", 400 } }
            << transport;
        QTest::newRow("connection refused, message form")
            << "refused" << FailureForm::Message
            << QJsonObject { { "message", QNetworkReply::ConnectionRefusedError }, { "status", 400 } }
            << transport;
        QTest::newRow("HTTP 500: the body is not read")
            << "error" << FailureForm::Mes
            << QJsonObject { { "mes", QNetworkReply::InternalServerError }, { "status", 400 } } << transport;
        QTest::newRow("HTML answer") << "html" << FailureForm::Mes
                                     << QJsonObject { { "message", notJson }, { "status", 400 } }
                                     << int(PlatformOutcome::Unparsable);
        QTest::newRow("empty answer")
            << "empty" << FailureForm::Message << QJsonObject { { "message", notJson }, { "status", 400 } }
            << int(PlatformOutcome::Unparsable);
    }

    void failureReplies()
    {
        QFETCH(QString, peer);
        QFETCH(FailureForm, form);
        QFETCH(QJsonObject, expected);
        QFETCH(int, kind);

        QString url = m_meituan.apiUrl() + kPreparePath;
        if (peer == QLatin1String("silent"))
            url = m_silent.apiUrl() + kPreparePath;
        if (peer == QLatin1String("refused"))
            url = m_refusedUrl + kPreparePath;
        if (peer == QLatin1String("html"))
            m_meituan.setAnswer(CouponPlatformStandIn::Answer::Html);
        if (peer == QLatin1String("empty"))
            m_meituan.setAnswer(CouponPlatformStandIn::Answer::Empty);
        if (peer == QLatin1String("error"))
            m_meituan.setAnswer(CouponPlatformStandIn::Answer::ServerError);

        const PlatformOutcome outcome = blockingRequest(call(url, form));
        QCOMPARE(int(outcome.kind), kind);
        QCOMPARE(outcome.reply, expected);
    }

    // The program-wide time-out is read at each call; a fixed 3000 ms ignores it. (Qt's coarse
    // timers may fire up to 5 % early, hence the margins.)
    void timeOutOfTheCallSite()
    {
        QElapsedTimer clock;
        clock.start();
        PlatformOutcome outcome = blockingRequest(call(m_silent.apiUrl() + kPreparePath));
        QVERIFY(outcome.timedOut);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));

        PlatformCall fixed = call(m_silent.apiUrl() + kPreparePath);
        fixed.timeout = RequestTimeout::Fixed3000;
        clock.restart();
        outcome = blockingRequest(fixed);
        QVERIFY(outcome.timedOut);
        QVERIFY2(clock.elapsed() >= 2500, qPrintable(QString::number(clock.elapsed())));
    }

    void otherEventsRunDuringTheWait()
    {
        bool returned = false;
        bool ranWhileWaiting = false;
        QTimer::singleShot(20, [&]() { ranWhileWaiting = !returned; });
        const PlatformOutcome outcome = blockingRequest(call(m_silent.apiUrl() + kPreparePath));
        returned = true;
        QVERIFY(ranWhileWaiting);
        QCOMPARE(outcome.reply.value("status").toInt(), 408);
    }

    // Operations that run during the wait would join an open transaction: nothing is sent.
    void nothingIsSentInsideATransaction()
    {
        QVERIFY(m_dir->buildDatabase());
        g_httpGetTimeoutMs = 300;
        const int before = m_meituan.requests();
        const MeituanApiRequest request
            = MeituanApiRequest::make(kShopToken, QJsonObject { { "receiptCode", "1" } });
        {
            TransactionScope scope(Q_FUNC_INFO);
            const PlatformOutcome outcome
                = request.send(kPreparePath, RequestTimeout::Program, "test", __LINE__);
            QCOMPARE(outcome.reply, json(R"({"mes":5,"status":400})"));
            QVERIFY(scope.commit());
        }
        QCOMPARE(m_meituan.requests(), before);
        QVERIFY(request.send(kPreparePath, RequestTimeout::Program, "test", __LINE__).parsed());
    }

    void secretsStayOutOfTheLog()
    {
        QVERIFY(ProcessLog::init(m_dir->filePath("tavlog.txt")));
        LogCapture capture;
        const MeituanApiRequest request
            = MeituanApiRequest::make(kShopToken, QJsonObject { { "receiptCode", "1" } });
        QVERIFY(request.send(kPreparePath, RequestTimeout::Program, "test", __LINE__).parsed());
        m_meituan.setAnswer(CouponPlatformStandIn::Answer::Html);
        QVERIFY(!request.send(kPreparePath, RequestTimeout::Program, "test", __LINE__).parsed());
        m_dir->setConfig("MEITUAN", "apiUrl", m_silent.apiUrl());
        QCOMPARE(request.send(kPreparePath, RequestTimeout::Program, "test", __LINE__)
                     .reply.value("status")
                     .toInt(),
            408);
        PlatformCall douyin = call(m_douyin.apiUrl() + "/goodlife/v1/fulfilment/certificate/prepare/");
        douyin.post = false;
        douyin.headers = PlatformHeaders::douyin(kClientToken);
        QVERIFY(blockingRequest(douyin).parsed());
        // A call site that logs its time-out on the process log, with its name and line.
        PlatformCall logged = call(m_silent.apiUrl() + kPreparePath);
        logged.timeoutOnProcessLog = true;
        QVERIFY(blockingRequest(logged).timedOut);
        ProcessLog::flush();
        ProcessLog::shutdown();

        const QString processLog = readText(m_dir->filePath("tavlog.txt"));
        QVERIFY(capture.messages().contains("Request timed out"));
        QVERIFY(
            processLog.contains(QStringLiteral("Request timed out PlatformRequestTest %1").arg(logged.line)));
        const QString everything = capture.messages().join('\n') + processLog;
        for (const QString &secret : { kSignKey, kShopToken.trimmed(), request.sign, kClientToken })
            QVERIFY2(!everything.contains(secret), qPrintable(secret));
    }
};

static RegisterTestClass<PlatformRequestTest> registered;
#include "PlatformRequestTest.moc"
