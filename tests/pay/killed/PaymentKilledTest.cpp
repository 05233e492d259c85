#include "app/StartUp.h"
#include "app/state/globals.h"
#include "bridge/orders/Orders.h"
#include "services/SystemClock.h"
#include "support/AnsweredLater.h"
#include "support/PayVenue.h"

#include <QApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <ctime>

// A table's bill paid by the customer's payment code, and the program killed (SIGKILL) after the
// payment service charged the customer and before the sale was completed: while it waited for
// the service's answer, or once it had stored the payment as paid and nobody completed the sale.
// The payment client runs in a child process (this test run again) over TLS against the
// service's stand-in; this process is the program started again. Its re-check of payments must
// complete the sale exactly once: the bill closed with the transaction, one charge, the order kept.
class PaymentKilledTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void chargedThenKilled_data();
    void chargedThenKilled();

private:
    PayVenue m_venue;
};

namespace {

// A payment by code as the page makes it: answered once the payment service has.
QJsonObject scanAnswered(const QJsonObject &value)
{
    Orders orders;
    return answeredNowOrLater(&orders, &Orders::reverseScanPayAnswered, [&] { return orders.reverseScanPay(value); });
}


const char *const kChildVariable = "TAV_PAY_KILLED_CHILD";
// What the cashier's close asked for when the customer scanned: table 1's bill, 60.00 by code.
const char *const kClose = R"({"id":1,"type":0,"pay":{"0":{"type":5,"money":"60.00","is_online_pay":1}}})";

QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

// The child: the payment client of the venue's database and account, scanning for table 1's
// bill; it says so on its output and waits to be killed.
int runChild()
{
    if (const int refused = PayVenue::openInChild(qEnvironmentVariable(kChildVariable)))
        return refused;
    const QJsonObject reply = scanAnswered(QJsonObject { { "orders_id", 101 },
        { "auth_code", "134567890123456789" }, { "order_type", 1 }, { "amount", 60 }, { "platform", "wechat" },
        { "data", QJsonDocument::fromJson(kClose).object() } });
    std::printf("SCANNED %d\n", reply.value("status").toInt());
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

void PaymentKilledTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    QVERIFY(m_venue.makeOnce());
    // The completion closes the table as the program wires it.
    StartUp::connectEngineHooks();
}

void PaymentKilledTest::init()
{
    QVERIFY(m_venue.open());
    QVERIFY(PayVenue::tablePlayedAnHour());
}

void PaymentKilledTest::chargedThenKilled_data()
{
    QTest::addColumn<bool>("answered"); // the service's answer reached the client before the kill
    QTest::addColumn<QString>("stored"); // the payment's state the killed client left
    QTest::newRow("killed waiting for the answer") << false << "1";
    QTest::newRow("killed after storing the payment as paid") << true << "8";
}

void PaymentKilledTest::chargedThenKilled()
{
    QFETCH(bool, answered);
    QFETCH(QString, stored);
    m_venue.service->setPayScript(answered ? PayServiceStandIn::PaidAtOnce : PayServiceStandIn::ChargedAnswerHeld);

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildVariable,
        m_venue.dir->path() + '|' + m_venue.service->baseUrl() + '|'
            + QString::number(SystemClock::currentMSecsSinceEpoch()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted(10000));
    if (answered)
        QVERIFY(QTest::qWaitFor(
            [&] { return child.readAllStandardOutput().contains("SCANNED 200") || child.state() != QProcess::Running; },
            30000));
    else
        QVERIFY(QTest::qWaitFor([&] { return m_venue.service->charges() == 1 || child.state() != QProcess::Running; },
            30000));
    QCOMPARE(child.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // As the killed client left it: charged, the payment open or paid, the bill not closed.
    QCOMPARE(m_venue.service->charges(), 1);
    QCOMPARE(one("select status from online_pay_order_record"), stored);
    QCOMPARE(one("select status from orders where id = 101"), "0");
    QCOMPARE(one("select count(*) from payRecord"), "0");

    // Started again: the re-check completes the sale with the transaction, once, also when it
    // runs again and when the network comes back.
    // The clock of the new start reads later than anything the killed client numbered.
    SystemClock::pin(SystemClock::now().addSecs(1));
    PayMgr &pay = PayMgr::GetInstance();
    pay.reset();
    QVERIFY(pay.loadOrRegisterPayAccount().isEmpty());
    pay.InitPayMgr();
    QVERIFY(QTest::qWaitFor([] { return one("select count(*) from payRecord") != "0"; }, 15000));
    pay.InitPayMgr();
    pay.onNetworkState(false);
    pay.onNetworkState(true);
    QTest::qWait(1500);
    const QString transaction = one("select id from online_pay_order_record");
    QCOMPARE(one("select status from online_pay_order_record"), "8");
    QCOMPARE(one("select pay_type || ':' || printf('%.2f', money) || ':' || is_online_pay || ':' || online_id "
                 "from payRecord order by id"),
        "5:60.00:1:" + transaction);
    QCOMPARE(one("select type || '/' || is_pay from billingRecord where id = 1") + "; "
            + one("select status from orders where id = 101") + "; " + one("select use_type from poolTable where id = 1"),
        QString("1/1; 1; 0"));
    QCOMPARE(m_venue.service->charges(), 1);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild();
    PaymentKilledTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "PaymentKilledTest.moc"
