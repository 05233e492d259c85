#include "app/state/globals.h"
#include "billing/orders/OrderMgr.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "support/PayVenue.h"

#include <QApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QtTest>

#include <csignal>
#include <cstdio>

// A reversal giving a table bill's online payment back, or the counter's refund of it, and the
// program killed (SIGKILL) at a random moment of it: before the refund was asked, while the payment
// service held it, after the service refunded with the answer lost or delivered, while the
// reversal or the refund was booked. The road runs in a child process (this test run again) against
// the service's stand-in; this process is the program started again, whose re-check must leave the
// order whole: its refund booked once off the bill (the order reversed on the reversal's road), or
// paid as it was with nothing sent, and no ask left open.
class AskedRefundKilledTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedAnywhere();

private:
    PayVenue m_venue;
};

namespace {

const char *const kChildVariable = "TAV_ASKED_REFUND_KILLED_CHILD";
const char *const kCounterVariable = "TAV_ASKED_REFUND_KILLED_COUNTER";
const int kKillPoints = 40;

QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

void setVenueState()
{
    g_strOperatorName = QStringLiteral("店长");
    g_strOpenTime = QStringLiteral("08");
}

// The child: the venue's database and account; it reverses order 500 giving its online money back,
// as a staff app's reversal runs, or refunds that money at the counter as the page asks it, and
// waits to be killed.
int runChild()
{
    if (const int refused = PayVenue::openInChild(qEnvironmentVariable(kChildVariable)))
        return refused;
    // Its refunds are asked within a short wait, as a venue's slow network gives them.
    g_httpTimeoutMs = 3000;
    setVenueState();
    PayMgr::connectReversalRefunds();
    std::printf("READY\n");
    std::fflush(stdout);
    if (qEnvironmentVariableIsSet(kCounterVariable)) {
        const auto told = [](const QJsonObject &reply) {
            std::printf("ANSWERED %d\n", reply.value("status").toInt());
            std::fflush(stdout);
        };
        if (const auto now = PayMgr::GetInstance().NewRefund(
                QJsonObject { { "orders_id", 500 }, { "transaction_id", 70001 }, { "amount", 60 } }, told))
            told(*now);
        return QCoreApplication::exec();
    }
    const QJsonObject reversal { { "id", 500 }, { "is_return", 1 }, { "pay", QJsonObject() } };
    const auto now = OrderMgr::GetInstance().OrderRegretLater(reversal, [] {
        return OrderMgr::Later([](const std::function<QJsonObject()> &answer) {
            std::printf("ANSWERED %d\n", answer().value("status").toInt());
            std::fflush(stdout);
        });
    });
    if (now) {
        std::printf("ANSWERED %d\n", now->value("status").toInt());
        std::fflush(stdout);
    }
    return QCoreApplication::exec();
}

} // namespace

void AskedRefundKilledTest::initTestCase()
{
    QVERIFY(m_venue.makeOnce());
}

void AskedRefundKilledTest::killedAnywhere()
{
    // Seeded: a failing kill point is found again by its number.
    QRandomGenerator random(20261215);
    int reversed = 0;
    int untouched = 0;
    int counterRefunded = 0;
    for (int point = 0; point < kKillPoints; ++point) {
        // Every other point on the counter's road.
        const bool counter = point % 2 == 1;
        const int releaseAfter = int(random.bounded(400));
        const int killAfter = int(random.bounded(600));
        const bool answerLost = random.bounded(3) == 0;
        const QByteArray where
            = QStringLiteral("kill point %1 (release %2 ms, kill %3 ms%4)")
                  .arg(point)
                  .arg(releaseAfter)
                  .arg(killAfter)
                  .arg(QString(answerLost ? ", answer lost" : "") + (counter ? ", counter refund" : ""))
                  .toUtf8();
        QVERIFY2(m_venue.open(), where.constData());
        SystemClock::pin(QDateTime(QDate(2026, 12, 15), QTime(15, 0)));
        SnowflakeGuidMgr::GetInstance().reset();
        setVenueState();
        QVERIFY(m_venue.tablePaidOnline());
        PayServiceStandIn &service = *m_venue.service;
        if (answerLost)
            service.setRefundScript(8, { 8 }, true);
        service.holdRefundAnswers(true);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable,
            m_venue.dir->path() + '|' + service.baseUrl() + '|'
                + QString::number(SystemClock::currentMSecsSinceEpoch()));
        if (counter)
            environment.insert(kCounterVariable, QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY2(child.waitForStarted(10000), where.constData());
        QByteArray output;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         output += child.readAllStandardOutput();
                         return output.contains("READY") || child.state() != QProcess::Running;
                     },
                     20000),
            where.constData());
        QVERIFY2(output.contains("READY"), where.constData());
        QTimer::singleShot(releaseAfter, this, [&service] { service.holdRefundAnswers(false); });
        QTest::qWait(killAfter);
        QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
        QVERIFY(child.waitForFinished(10000));
        // A batch the service still held is refunded now, its answer lost with the program.
        QTest::qWait(qMax(0, releaseAfter - killAfter) + 50);
        service.holdRefundAnswers(false);
        QVERIFY2(
            QTest::qWaitFor([&] { return service.count("/api/pay/batchRefund") == service.batches(); }, 5000),
            where.constData());
        QVERIFY2(service.refunds().size() == service.batches(), where.constData());

        // Started again: an ask within its own time-out is left to come back; once the time-out is
        // over, the start's own re-check settles every ask and books a refund the service made.
        SystemClock::pin(SystemClock::now().addSecs(1));
        PayMgr &pay = PayMgr::GetInstance();
        pay.reset();
        QVERIFY2(pay.loadOrRegisterPayAccount().isEmpty(), where.constData());
        PayMgr::connectReversalRefunds();
        const QString asked = one("select count(*) from online_pay_refund_record where status = 2");
        pay.loadRefundRecords();
        QVERIFY2(QTest::qWaitFor([&pay] { return !pay.recheckingAskedRefunds(); }, 10000), where.constData());
        QVERIFY2(one("select count(*) from online_pay_refund_record where status = 2") == asked, where.constData());
        SystemClock::advance(HttpMgr::RequestTimeoutMs() + 2000);
        pay.loadRefundRecords();
        QVERIFY2(QTest::qWaitFor([&pay] { return !pay.recheckingAskedRefunds(); }, 10000), where.constData());

        QVERIFY2(service.refunds().size() <= 1, where.constData());
        QCOMPARE(one("select count(*) from online_pay_refund_record where status = 2"), QStringLiteral("0"));
        if (service.refunds().size() == 1) {
            ++(counter ? counterRefunded : reversed);
            QVERIFY2(one("select count(*) from online_pay_refund_record where status = 8") == "1",
                where.constData());
            QVERIFY2(one("select status||'|'||refund_amt from online_pay_order_record where id = 70001")
                    == "1017|60.0",
                where.constData());
            QVERIFY2(
                one("select status from orders where id = 500") == (counter ? "1" : "5"), where.constData());
            QVERIFY2(
                one("select printf('%.2f', already_pay_price) from billingRecord where id = 50") == "0.00",
                where.constData());
            QVERIFY2(one("select printf('%.2f', sum(money)) from payRecord where billing_record_id = 50")
                    == "0.00",
                where.constData());
        } else {
            ++untouched;
            QVERIFY2(one("select count(*) from online_pay_refund_record where status in (1, 8)") == "0",
                where.constData());
            QVERIFY2(one("select status||'|'||refund_amt from online_pay_order_record where id = 70001")
                    == "8|0.0",
                where.constData());
            QVERIFY2(one("select status from orders where id = 500") == "1", where.constData());
            QVERIFY2(one("select printf('%.2f', sum(money)) from payRecord where billing_record_id = 50")
                    == "60.00",
                where.constData());
        }
    }
    // The seeded points reach every outcome on both roads.
    qInfo() << "reversed" << reversed << "refunded at the counter" << counterRefunded << "untouched"
            << untouched;
    QVERIFY(reversed > 0 && counterRefunded > 0 && untouched > 0);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild();
    AskedRefundKilledTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "AskedRefundKilledTest.moc"
