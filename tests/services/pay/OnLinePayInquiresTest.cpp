/*
 * Tests the payment query job in two ways: reshape() alone, as a plain function from the cloud's
 * answer to the reported object, and the whole job against a local HTTP server. The end-to-end
 * cases point g_strCloudUrl at their own server before they call runJob(), which starts the job,
 * waits for its signal and hands back what was emitted. That address is global state and is not
 * restored, so a new case has to set it for itself.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "services/jobs/OnLinePayInquires.h"
#include "support/CouponPlatforms.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Text that is not valid JSON, or whose top level is no object, gives an empty object rather than
// an error, so a typing slip in a row shows up only as a failed comparison.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Runs one job for the order and answers what it emitted (one emission expected).
QList<QJsonObject> runJob(const QString &orderId, int timeoutMs = 0)
{
    // With timeoutMs left at 0 the job keeps its own time-out.
    OnLinePayInquires job;
    job.setData(orderId);
    if (timeoutMs > 0)
        job.setTimeoutMs(timeoutMs);
    // The spy is connected before start(), otherwise a quick answer could be emitted unseen.
    QSignalSpy spy(&job, &OnLinePayInquires::accomplish);
    job.start();
    // The signal is queued to this thread: wait for it, then for the thread's end.
    spy.wait(30000);
    // The job is a local object, and destroying a QThread that still runs aborts the program.
    job.wait();
    // Delivers an emission that is still queued, so a second report would be counted and fail the
    // size checks.
    QCoreApplication::processEvents();
    QList<QJsonObject> emitted;
    for (const QList<QVariant> &arguments : spy)
        emitted << arguments.at(0).toJsonObject();
    return emitted;
}

} // namespace

class OnLinePayInquiresTest : public QObject
{
    Q_OBJECT

private slots:
    void reshaping_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("paid")
            << parse(R"({"status":200,"msg":"查询成功","data":{"order_id":"A1","state":8}})")
            << parse(
                   R"({"status":200,"msg":"查询成功","message":"查询成功","order_id":"A1","data":{"order_id":"A1","state":8}})");
        // A status sent as text is not converted: QJsonValue::toInt() gives its default for a
        // string, so "200" is expected to come out as 0.
        QTest::newRow("status as text")
            << parse(R"({"status":"200","msg":"ok","data":{"order_id":"A2"}})")
            << parse(R"({"status":0,"msg":"ok","message":"ok","order_id":"A2","data":{"order_id":"A2"}})");
        QTest::newRow("no data")
            << parse(R"({"status":400,"msg":"未查询到订单"})")
            << parse(R"({"status":400,"msg":"未查询到订单","message":"未查询到订单","order_id":""})");
        // A data value of another type is passed on unchanged, but no order id can be taken from
        // it.
        QTest::newRow("data not an object")
            << parse(R"({"status":200,"data":"A3"})")
            << parse(R"({"status":200,"data":"A3","message":"","order_id":""})");
        QTest::newRow("no answer") << QJsonObject() << parse(R"({"status":0,"message":"","order_id":""})");
    }

    void reshaping()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QJsonObject, expected);
        QCOMPARE(OnLinePayInquires::reshape(answer), expected);
    }

    // The order id reaches the cloud whole, '&', '=', '+' and all; the cloud's base may end in "/".
    void asksTheCloud()
    {
        CloudService cloud { CloudService::Database() };
        HttpStandIn http;
        cloud.install(http);
        QVERIFY(http.start());
        const QString orderId = QStringLiteral("P&1=2+3 单");
        cloud.setPayOrder(orderId, parse(R"({"state":8,"money":"12.50"})"));
        g_strCloudUrl = http.baseUrl();
        QVERIFY(g_strCloudUrl.endsWith(QLatin1Char('/')));

        const QList<QJsonObject> emitted = runJob(orderId);
        QCOMPARE(emitted.size(), 1);
        QCOMPARE(emitted[0].value("status").toInt(), 200);
        QCOMPARE(emitted[0].value("order_id").toString(), orderId);
        QCOMPARE(emitted[0].value("message").toString(), QStringLiteral("查询成功"));
        // The base ends in "/", so this also shows that joining it to the path leaves no double
        // slash.
        QCOMPARE(http.seen().back().path, std::string("/api/wechat/getPayOrder"));

        // No order P2 was stored, so the cloud refuses, and the report carries an empty order id
        // instead of the one asked for.
        const QList<QJsonObject> unknown = runJob(QStringLiteral("P2"));
        QCOMPARE(unknown.size(), 1);
        QCOMPARE(unknown[0].value("status").toInt(), 400);
        QCOMPARE(unknown[0].value("order_id").toString(), QString());
    }

    // A cloud that never answers: the job gives up at its time-out and still reports once.
    void silentCloud()
    {
        SilentPort silent;
        QVERIFY(silent.start());
        g_strCloudUrl = silent.apiUrl() + QLatin1Char('/');
        // The 500 ms must stay well below the 30 seconds runJob() waits for the signal.
        const QList<QJsonObject> emitted = runJob(QStringLiteral("P3"), 500);
        QCOMPARE(emitted.size(), 1);
        // The same object that reshape() makes of an empty answer.
        QCOMPARE(emitted[0], parse(R"({"status":0,"message":"","order_id":""})"));
    }
};

static RegisterTestClass<OnLinePayInquiresTest> registered;
#include "OnLinePayInquiresTest.moc"
