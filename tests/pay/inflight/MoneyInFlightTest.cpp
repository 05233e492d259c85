#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "billing/statements/BusinessOverview.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/orders/Orders.h"
#include "bridge/user/User.h"
#include "db/tables/paymentAsk.h"
#include "pay/PayMgr.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/remote/CustomerTables.h"
#include "services/remote/MoneyGate.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/AnsweredLater.h"
#include "support/HeldCloud.h"
#include "support/PageDoor.h"
#include "support/PayVenue.h"
#include "support/TerminalDoors.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <httplib.h>
#include <memory>
#include <thread>

// Money given back on every road, whatever becomes of the payment service's answer: at every
// moment the customer's money is given back once and is on file (an asked row the re-check settles,
// or the refund booked), the bill and the day's takings are net of what went back once it is known,
// the order waits at every door while it is not, and the sender is told the result or that it is
// being checked, never that it failed.
class MoneyInFlightTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void refundOnceAndOnFile_data();
    void refundOnceAndOnFile();
    void screenPaymentOnceAndOnFile_data();
    void screenPaymentOnceAndOnFile();
    void cloudPaymentOnceAndOnFile_data();
    void cloudPaymentOnceAndOnFile();

private:
    // A road that gives money back online: the order its ask guards, the transaction it refunds,
    // the payment rows of its money (bill and kind), what they hold and what goes back, and what
    // the road itself books once the money went back (a query and its value before and after).
    struct Road
    {
        QString name;
        qint64 order;
        qint64 transaction;
        qint64 bill;
        int kind;
        double paid;
        double amount;
        QString booked;
        QString before;
        QString after;
    };
    static Road road(const QString &name);

    // The road's command as its sender sends it; its reply, given at once or later.
    QJsonObject drive(const Road &road);
    // What is wrong with the money of `road` now (empty: nothing). `settled`: no ask may be open.
    QString faults(const Road &road, bool settled) const;
    // The checks of the moment the service holds the ask.
    void whileOut(const Road &road, const QString &outcome);
    // The road run by the program in a child process killed (SIGKILL) once its asked row is
    // committed, or once the service answered; this process then starts again as the program does.
    void killed(const Road &road, const QString &outcome);
    // Runs `road` in a child process and kills it (SIGKILL) once `when` holds.
    void killChild(const QString &road, const std::function<bool()> &when);

    PayVenue m_venue;
    HttpStandIn m_cloudHttp;
    std::unique_ptr<CloudService> m_cloud;
    std::unique_ptr<TerminalDoors> m_doors;
    std::unique_ptr<Orders> m_orders;
    std::unique_ptr<BillingRecord> m_bills;
};

namespace {

const double kTakenToday = 145; // 60 of the table bill, 55 of the goods order, 30 in advance
const int kTimeOutMs = 3000;
const char *const kChildVariable = "TAV_MONEY_IN_FLIGHT_CHILD";
const char *const kRoadVariable = "TAV_MONEY_IN_FLIGHT_ROAD";

// The venue's state a run of the program starts with, here and in a child.
void setVenueState()
{
    g_strOperatorName = QStringLiteral("店长");
    g_strAdminId = QStringLiteral("3");
    g_strOpenTime = QStringLiteral("08");
    g_bHasRemoteClient = true;
    g_listOperatorPermissions = QStringList { QStringLiteral("order") };
    g_httpTimeoutMs = kTimeOutMs;
    PayMgr::GetInstance().setRefundWaitMs(2500);
    PayMgr::connectReversalRefunds();
    RemoteCaller::openSession("app-1", RemoteCaller::Account { 1, 1, 0, false, { "order" } });
    RemoteCaller::openSession("app-2", RemoteCaller::Account { 1, 1, 0, true, {} });
    CustomerTables::clear();
    PayMgr::completion().bookScreenPayment = Orders::bookLeftScreenPayment;
}

QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

QString money(double value)
{
    return QString::number(value, 'f', 2);
}

// The day's takings as the overview shows them.
QString takings()
{
    const QString day = SystemClock::now().toString("yyyy-MM-dd");
    return BusinessOverview::business(
        QJsonObject { { "type", -1 }, { "startTime", day + " 00:00:00" }, { "endTime", day + " 23:59:59" } })
        .value("data")
        .toObject()
        .value("earning")
        .toVariant()
        .toString();
}

bool busyReply(const QJsonObject &reply)
{
    return reply.value("status").toInt() == 400 && busyText(reply.value("message").toString());
}

// What a sender may be told while the outcome is not known: that it is being checked.
bool beingChecked(const QString &message)
{
    return message == PayMgr::checkingText() || message == QStringLiteral("支付结果确认中，请稍后查询")
        || message == QStringLiteral("支付服务未响应，请稍后查询");
}

QString text(const QJsonObject &reply)
{
    return QString::number(reply.value("status").toInt()) + QLatin1Char(' ')
        + reply.value("message").toString();
}

// A bridge call that may answer later ({"answerLater": n}, then "<operation>Answered" with
// "answerOf" n): its reply either way.
QJsonObject answerOf(QObject *bridge, const char *operation, const std::function<QJsonObject()> &call)
{
    const QByteArray signal
        = QMetaObject::normalizedSignature(QByteArray(operation) + "Answered(QJsonObject)");
    std::unique_ptr<QSignalSpy> later;
    if (bridge->metaObject()->indexOfSignal(signal) >= 0)
        later = std::make_unique<QSignalSpy>(bridge, QByteArray("2" + signal).constData());
    const QJsonObject now = call();
    if (!now.contains("answerLater"))
        return now;
    if (!later)
        return QJsonObject { { "fault", "answered later without a signal" } };
    const QJsonValue number = now.value("answerLater");
    for (int waited = 0; waited < 60; ++waited) {
        for (const QList<QVariant> &args : *later) {
            QJsonObject reply = args.value(0).value<QJsonObject>();
            if (reply.take("answerOf") == number)
                return reply;
        }
        later->wait(500);
    }
    return QJsonObject { { "fault", "never answered" } };
}

// A road of the page, as its request function sends it (through the gate); its reply.
QJsonObject pageRoad(const QString &name, Orders &orders, BillingRecord &bills)
{
    if (name == QLatin1String("page reversal")) {
        const QJsonObject value { { "id", 500 }, { "is_return", 1 }, { "pay", QJsonObject() } };
        return answerOf(&orders, "regret",
            [&] { return pageCall("orders", "regret", value, [&] { return orders.regret(value); }); });
    }
    if (name == QLatin1String("counter refund")) {
        const QJsonObject value { { "orders_id", 500 }, { "transaction_id", 70001 }, { "amount", 60 } };
        return answerOf(&orders, "refund",
            [&] { return pageCall("orders", "refund", value, [&] { return orders.refund(value); }); });
    }
    if (name == QLatin1String("goods return")) {
        const QJsonObject value
            = QJsonDocument::fromJson(R"({"order_id":1,"commodity_id":5,"attribute":"冰",)"
                                      R"("specification":"大","pay":{"0":{"money":30,"type":5,)"
                                      R"("is_online_pay":1}}})")
                  .object();
        return answerOf(&orders, "commoditySalesReturn", [&] {
            return pageCall(
                "orders", "commoditySalesReturn", value, [&] { return orders.commoditySalesReturn(value); });
        });
    }
    const QJsonObject value { { "id", 41 }, { "price", 30 }, { "type", 5 }, { "return_pay_id", 900 } };
    return answerOf(&bills, "returnPayBalance", [&] {
        return pageCall(
            "billingRecord", "returnPayBalance", value, [&] { return bills.returnPayBalance(value); });
    });
}

// Table 1's smart screen's payment of 20.00 in advance on bill 7, under its order 7700123 and
// transaction 88001.
QJsonObject screenPrepayment()
{
    return QJsonObject { { "id", 7 }, { "price", 20 }, { "type", 5 }, { "source", 1 },
        { "order_id", "7700123" }, { "transaction_id", 88001 } };
}

void printAnswer(const QJsonObject &reply)
{
    std::printf("ANSWERED %s\n", QJsonDocument(reply).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}

// The child: the parent's venue (its database, clock and account); it runs one road as its sender
// sends it and waits to be killed.
int runChild()
{
    if (const int refused = PayVenue::openInChild(qEnvironmentVariable(kChildVariable)))
        return refused;
    RemoteCommands::fill(Remote::CommandTable::instance());
    setVenueState();
    std::printf("READY\n");
    std::fflush(stdout);
    const QString road = qEnvironmentVariable(kRoadVariable);
    if (road == QLatin1String("app reversal")) {
        // The staff app's command as the program's dispatch takes it.
        const auto now = WebsocketC::instance()->relay("orders", "regrets",
            QJsonObject { { "id", 500 }, { "is_return", 1 }, { "pay", QJsonObject() } }, RemoteCaller::kApp,
            "app-1", printAnswer);
        if (now)
            printAnswer(*now);
        return QCoreApplication::exec();
    }
    if (road == QLatin1String("smart screen payment")) {
        // Table 1's smart screen pays in advance on its bill through the page's relay.
        const auto now = WebsocketC::instance()->relay("billingRecord", "payBalances", screenPrepayment(),
            RemoteCaller::kSmartScreen, "screen-1", printAnswer);
        if (now)
            printAnswer(*now);
        return QCoreApplication::exec();
    }
    Orders orders;
    BillingRecord bills;
    printAnswer(pageRoad(road, orders, bills));
    return QCoreApplication::exec();
}

} // namespace

MoneyInFlightTest::Road MoneyInFlightTest::road(const QString &name)
{
    if (name == QLatin1String("goods return"))
        return { name, 1, 70002, 1, 2, 55, 30, "select is_refund from userBuyRecord where id = 1", "0", "1" };
    if (name == QLatin1String("prepayment refund"))
        return { name, 503, 7201, 41, 1, 30, 30,
            "select printf('%.2f', already_pay_price) from billingRecord where id = 41", "30.00", "0.00" };
    if (name == QLatin1String("counter refund"))
        return { name, 500, 70001, 50, 1, 60, 60,
            "select printf('%.2f', already_pay_price) from billingRecord where id = 50", "60.00", "0.00" };
    // The reversal, from the staff app or the page.
    return { name, 500, 70001, 50, 1, 60, 60, "select status from orders where id = 500", "1", "5" };
}

void MoneyInFlightTest::initTestCase()
{
    QVERIFY(m_venue.makeOnce());
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void MoneyInFlightTest::init()
{
    QVERIFY(m_venue.open());
    SystemClock::pin(QDateTime(QDate(2026, 12, 15), QTime(15, 0)));
    SnowflakeGuidMgr::GetInstance().reset();
    setVenueState();
    // Table bill 50 (order 500) closed on 60.00 paid online, transaction 70001.
    QVERIFY(m_venue.tablePaidOnline());
    // Goods order 1 paid 55.00 online (transaction 70002): three iced large colas (30), three
    // chips (15), one plain small cola (10).
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id,name,repertory,allow_mumber_card_pay) values "
        "(5,'可乐',10,1),(6,'薯片',20,0)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(3,5,1,2,0,4),(7,5,1,10,8,6),(9,6,1,20,17,2)",
        "insert into orders (id,type,status,pay_price,order_price,erase_price,is_free,pay_time) values "
        "(1,2,1,55,55,0,0,'2026-12-15 14:00:00')",
        "insert into userBuyRecord (id,order_id,commodity_id,commodity_name,number,total_price,attribute,"
        "specification,is_pay,is_refund,billing_record_id) values "
        "(1,1,5,'可乐',3,30,'冰','大',1,0,0),(2,1,5,'可乐',1,10,'常温','小',1,0,0),(3,1,6,'薯片',3,15,'','',"
        "1,0,0)",
        "insert into commodityProfit (id,commodity_id,order_id,inventory_id,number,price) values "
        "(11,5,1,3,2,8),(12,5,1,7,2,12),(13,6,1,9,3,6)",
        "insert into payRecord (billing_record_id,type,pay_type,money,status,is_pay,is_online_pay) values "
        "(1,2,5,55,1,1,1)",
    }));
    QVERIFY(m_venue.paid(70002, QStringLiteral("P70002"), 55, 1));
    // Running table bill 41 (order 503) holding 30.00 paid in advance online, transaction 7201.
    QVERIFY(LocalSql::runAll(
        { "insert into billingRecord (id,type,already_pay_price,order_id) values (41,0,30,503)",
            "insert into payRecord (id,billing_record_id,type,status,money,pay_type,is_online_pay) values "
            "(900,41,1,0,30,5,1)" }));
    QVERIFY(m_venue.paid(7201, QStringLiteral("P7201"), 30, 503));
    // The venue (its day's figures read it) and the day's payments.
    QVERIFY(LocalSql::runAll({ "insert into stadium (id,name) values (88,'星光台球')",
        "update payRecord set date = '2026-12-15 14:00:00'" }));
    QCOMPARE(takings(), money(kTakenToday));

    m_doors = std::make_unique<TerminalDoors>();
    QVERIFY(m_doors->open(m_venue.certificates));
    m_orders = std::make_unique<Orders>();
    m_bills = std::make_unique<BillingRecord>();
}

void MoneyInFlightTest::cleanup()
{
    m_orders.reset();
    m_bills.reset();
    m_doors.reset();
    m_venue.service.reset();
    g_httpTimeoutMs = HttpMgr::kRequestTimeoutMs;
    SystemClock::release();
}

QJsonObject MoneyInFlightTest::drive(const Road &road)
{
    if (road.name == QLatin1String("app reversal")) {
        m_doors->cloud.frames.clear();
        m_doors->send("orders", "regrets",
            QJsonObject { { "id", 500 }, { "is_return", 1 }, { "pay", QJsonObject() } }, RemoteCaller::kApp,
            "app-1");
        QJsonObject reply;
        QTest::qWaitFor([&] { return !(reply = m_doors->framesTo("app-1").value(0)).isEmpty(); }, 30000);
        return reply;
    }
    return pageRoad(road.name, *m_orders, *m_bills);
}

QString MoneyInFlightTest::faults(const Road &road, bool settled) const
{
    QStringList wrong;
    // At the service: the refunds of the transaction that did not fail.
    double made = 0;
    int refunds = 0;
    QMap<QString, double> madeById;
    for (const QJsonObject &refund : m_venue.service->refunds())
        if (qint64(refund.value("transaction_id").toDouble()) == road.transaction
            && refund.value("status").toInt() != 9) {
            made += refund.value("refund_amt").toDouble();
            ++refunds;
            madeById.insert(QString::number(qint64(refund.value("id").toDouble())),
                refund.value("refund_amt").toDouble());
        }
    if (refunds > 1 || made > road.amount + 0.005)
        wrong << QStringLiteral("given back %1 times, %2").arg(refunds).arg(money(made));

    // On file: each refund made under its own row, or an asked row the re-check settles; none twice.
    double filed = 0;
    double asked = 0;
    int open = 0;
    for (const QString &row :
        LocalSql::rows(QStringLiteral("select id, status, refund_amt from online_pay_refund_record "
                                      "where transaction_id = %1")
                           .arg(road.transaction))) {
        const QStringList cells = row.split(QLatin1Char('|'));
        const int status = cells.value(1).toInt();
        const double amount = cells.value(2).toDouble();
        if (status == 2) {
            asked += amount;
            ++open;
        } else if (status == 1 || status == 8) {
            // Under the service's refund id, or under its own where the re-check found the money
            // gone back by the transaction's refunded amount.
            filed += amount;
            open += status == 1;
        } else if (madeById.contains(cells.value(0))) {
            wrong << QStringLiteral("a refund made is on file as %1").arg(row);
        }
    }
    if (filed > made + 0.005)
        wrong << QStringLiteral("%1 on file as given back, %2 went back").arg(money(filed), money(made));
    if (made > filed + asked + 0.005)
        wrong << QStringLiteral("%1 given back, %2 on file").arg(money(made), money(filed + asked));
    if (filed + asked > road.amount + 0.005)
        wrong << QStringLiteral("%1 on file as given back").arg(money(filed + asked));
    if (settled && open > 0)
        wrong << QStringLiteral("an ask still open");

    // The bill and the day: net of what it booked as given back, never of more than went back.
    const double holds
        = one(QStringLiteral("select coalesce(sum(money), 0) from payRecord where billing_record_id = %1 "
                             "and type = %2")
                  .arg(road.bill)
                  .arg(road.kind))
              .toDouble();
    const double booked = road.paid - holds;
    if (booked > made + 0.005)
        wrong
            << QStringLiteral("the bill booked %1 given back, %2 went back").arg(money(booked), money(made));
    if (takings() != money(kTakenToday - booked))
        wrong << QStringLiteral("the day takes %1, the bill %2").arg(takings(), money(holds));
    const auto state = tables::paymentAsk::of(road.order, "test");
    if (open > 0 && state == tables::paymentAsk::State::Free)
        wrong << QStringLiteral("an ask open and the order free");
    if (open == 0) {
        if (std::abs(booked - made) > 0.005)
            wrong
                << QStringLiteral("nothing open, %1 went back and %2 booked").arg(money(made), money(booked));
        if (state != tables::paymentAsk::State::Free)
            wrong << QStringLiteral("nothing open and the order waits");
        const QString done = one(road.booked);
        if (done != (made > 0 ? road.after : road.before))
            wrong << QStringLiteral("the road booked %1 (%2)").arg(done, road.booked);
    }
    return wrong.join(QStringLiteral("; "));
}

void MoneyInFlightTest::whileOut(const Road &road, const QString &outcome)
{
    // On file before it went, and the order no other road's.
    QCOMPARE(
        one(QStringLiteral("select status||'|'||printf('%.2f', refund_amt) from online_pay_refund_record "
                           "where transaction_id = %1")
                .arg(road.transaction)),
        QStringLiteral("2|") + money(road.amount));
    const QString what = faults(road, false);
    QVERIFY2(what.isEmpty(), qPrintable(what));
    if (road.bill == 41) {
        QVERIFY(MoneyGate::refusal("billingRecord", "payBalance", { QVariantMap { { "id", 41 } } }));
        QVERIFY(MoneyGate::refusal("billingRecord", "returnBalance", { 41, 30, 3, 0, 0 }));
        // The app's give-back by hand of the same money.
        QVERIFY(busyReply(WebsocketC::instance()->fsend("billingRecord", "returnBalances",
            QJsonObject { { "0", 41 }, { "1", 30 }, { "2", 3 }, { "3", 0 }, { "4", 0 } }, WebsocketC::App,
            "app-2", true)));
    } else {
        // The page's reversal keeping the money.
        const QJsonObject keep { { "id", road.order }, { "is_return", 0 }, { "pay", QJsonObject() } };
        QVERIFY(busyReply(pageCall("orders", "regret", keep, [&] { return m_orders->regret(keep); })));
    }
    if (outcome == QLatin1String("network back while out")) {
        // A flap long enough for the ask's own time-out to pass: the re-check of the network's
        // return asks the service, which shows no refund yet, and must leave the ask this run has out.
        SystemClock::advance(kTimeOutMs + 2000);
        PayMgr::GetInstance().onNetworkState(false);
        PayMgr::GetInstance().onNetworkState(true);
        QVERIFY(QTest::qWaitFor([] { return !PayMgr::GetInstance().recheckingAskedRefunds(); }, 10000));
        PayMgr::GetInstance().settleAskedRefunds();
        QCOMPARE(one(QStringLiteral("select status from online_pay_refund_record where transaction_id = %1")
                         .arg(road.transaction)),
            QStringLiteral("2"));
        QVERIFY(tables::paymentAsk::of(road.order, "test") != tables::paymentAsk::State::Free);
        const QString after = faults(road, false);
        QVERIFY2(after.isEmpty(), qPrintable(after));
    }
}

void MoneyInFlightTest::killChild(const QString &road, const std::function<bool()> &when)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildVariable,
        m_venue.dir->path() + '|' + m_venue.service->baseUrl() + '|'
            + QString::number(SystemClock::currentMSecsSinceEpoch()));
    environment.insert(kRoadVariable, road);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted(10000));
    const auto stopped = qScopeGuard([&child] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished(10000);
        }
    });
    QByteArray output;
    QVERIFY(QTest::qWaitFor(
        [&] {
            output += child.readAllStandardOutput();
            return output.contains("READY") || child.state() != QProcess::Running;
        },
        20000));
    QVERIFY2(output.contains("READY"), output.constData());
    QVERIFY2(QTest::qWaitFor(when, 20000), (output + child.readAll()).constData());
    QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
    QVERIFY(child.waitForFinished(10000));
}

void MoneyInFlightTest::killed(const Road &road, const QString &outcome)
{
    PayServiceStandIn &service = *m_venue.service;
    const bool afterCommit = outcome == QLatin1String("killed after the row's commit");
    service.setRefundScript(PayServiceStandIn::RefundsMade);
    service.holdRefundAnswers(afterCommit);
    killChild(road.name, [&] {
        if (!afterCommit)
            return service.refunds().size() == 1;
        // The ask reached the service: its row was committed before it went.
        return service.count("/api/pay/batchRefund") == 1
            && one(QStringLiteral("select status from online_pay_refund_record where transaction_id = %1")
                       .arg(road.transaction))
            == QLatin1String("2");
    });
    if (QTest::currentTestFailed())
        return;
    // The service refunds what it held; its answer is lost with the program.
    service.holdRefundAnswers(false);
    QVERIFY(QTest::qWaitFor([&] { return service.refunds().size() == 1; }, 10000));
    const QString now = faults(road, false);
    QVERIFY2(now.isEmpty(), qPrintable(now));

    // Started again: within the ask's time-out its start leaves the ask for it to come back;
    // past it, the start's own re-check settles it and books what the road asked.
    SystemClock::pin(SystemClock::now().addSecs(1));
    PayMgr &pay = PayMgr::GetInstance();
    pay.reset();
    QVERIFY(pay.loadOrRegisterPayAccount().isEmpty());
    setVenueState();
    const QString asked = one("select count(*) from online_pay_refund_record where status = 2");
    pay.loadRefundRecords();
    QVERIFY(QTest::qWaitFor([&pay] { return !pay.recheckingAskedRefunds(); }, 10000));
    QCOMPARE(one("select count(*) from online_pay_refund_record where status = 2"), asked);
    const QString within = faults(road, false);
    QVERIFY2(within.isEmpty(), qPrintable(within));
    for (int round = 0; round < 2; ++round) {
        SystemClock::advance(kTimeOutMs + 2000);
        pay.loadRefundRecords();
        QVERIFY(QTest::qWaitFor([&pay] { return !pay.recheckingAskedRefunds(); }, 10000));
        const QString settled = faults(road, true);
        QVERIFY2(settled.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(settled)));
    }
    QCOMPARE(service.refunds().size(), 1);
}

void MoneyInFlightTest::refundOnceAndOnFile_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<QString>("outcome");
    const QStringList outcomes { "answered", "answer lost", "answered under way", "answered without its list",
        "answered without its list, none made", "answered after the time-out", "network back while out",
        "killed after the row's commit", "killed after the answer" };
    for (const char *road :
        { "app reversal", "page reversal", "counter refund", "goods return", "prepayment refund" })
        for (const QString &outcome : outcomes) {
            // The goods return holds the cashier's thread while its refund is out: nothing else runs
            // then, the network's return included.
            if (QLatin1String(road) == QLatin1String("goods return") && outcome == "network back while out")
                continue;
            QTest::addRow("%s, %s", road, qPrintable(outcome)) << QString(road) << outcome;
        }
}

void MoneyInFlightTest::refundOnceAndOnFile()
{
    QFETCH(QString, road);
    QFETCH(QString, outcome);
    const Road r = this->road(road);
    if (outcome.startsWith(QLatin1String("killed")))
        return killed(r, outcome);
    PayServiceStandIn &service = *m_venue.service;
    if (outcome == QLatin1String("answer lost"))
        service.setRefundScript(8, { 8 }, true);
    else if (outcome == QLatin1String("answered under way"))
        service.setRefundScript(1, { 1 });
    else if (outcome == QLatin1String("answered without its list"))
        service.setRefundScript(PayServiceStandIn::RefundMadeUnlisted);
    else if (outcome == QLatin1String("answered without its list, none made"))
        service.setRefundScript(PayServiceStandIn::RefundOmitsLast);
    else
        service.setRefundScript(PayServiceStandIn::RefundsMade);

    // The service holds the ask until the moment out is checked (where this thread turns while it
    // waits), past the program's time-out, or a while.
    const bool late = outcome == QLatin1String("answered after the time-out");
    std::atomic<bool> letGo { false };
    std::atomic<bool> done { false };
    service.holdRefundAnswers(true);
    std::thread releaser([&] {
        while (!done && service.count("/api/pay/batchRefund") == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto until
            = std::chrono::steady_clock::now() + std::chrono::milliseconds(late ? kTimeOutMs + 1500 : 1500);
        while (!done && std::chrono::steady_clock::now() < until && !(letGo && !late))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        service.holdRefundAnswers(false);
    });
    const auto joined = qScopeGuard([&] {
        done = true;
        releaser.join();
    });
    bool sawOut = false;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (sawOut || service.count("/api/pay/batchRefund") == 0)
            return;
        sawOut = true;
        const auto release = qScopeGuard([&] { letGo = true; });
        whileOut(r, outcome);
    });
    poll.start();
    const QJsonObject reply = drive(r);
    poll.stop();
    QVERIFY2(!reply.isEmpty() && !reply.contains("fault"), qPrintable(QJsonDocument(reply).toJson()));
    if (outcome == QLatin1String("network back while out"))
        QVERIFY(sawOut);
    if (late)
        QVERIFY(QTest::qWaitFor([&] { return service.batches() == 1; }, 10000));

    // The sender is told what became of the money, or that it is being checked.
    const QString told = text(reply);
    QVERIFY2(!told.contains(QStringLiteral("失败")), qPrintable(told));
    const QString now = faults(r, false);
    QVERIFY2(now.isEmpty(), qPrintable(told + ": " + now));
    if (reply.value("status").toInt() == 200) {
        QVERIFY2(one(r.booked) == r.after, qPrintable(told));
    } else {
        QVERIFY2(beingChecked(reply.value("message").toString()), qPrintable(told));
        QVERIFY(tables::paymentAsk::of(r.order, "test") != tables::paymentAsk::State::Free);
    }

    // The service ends what it had under way; the re-checks past the ask's time-out (the start's,
    // and the one after each refund) settle every ask, and again change nothing.
    for (const QJsonObject &refund : service.refunds())
        if (refund.value("status").toInt() == 1)
            service.setRefundState(qint64(refund.value("id").toDouble()), 8);
    for (int round = 0; round < 2; ++round) {
        SystemClock::advance(kTimeOutMs + 2000);
        PayMgr &pay = PayMgr::GetInstance();
        pay.loadRefundRecords();
        QVERIFY(QTest::qWaitFor([&pay] { return !pay.recheckingAskedRefunds(); }, 10000));
        // A refund under way is asked after apart; its answer comes on its own.
        QTest::qWaitFor(
            [&r] {
                return one(QStringLiteral("select count(*) from online_pay_refund_record "
                                          "where status = 1 and transaction_id = %1")
                               .arg(r.transaction))
                    == QLatin1String("0");
            },
            5000);
        pay.settleAskedRefunds();
        pay.bookRefundsGivenBack();
        const QString settled = faults(r, true);
        QVERIFY2(settled.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(settled)));
    }
    // Made, or found never made.
    const bool made = outcome != QLatin1String("answered without its list, none made");
    QCOMPARE(service.refunds().size(), made ? 1 : 0);
    QCOMPARE(
        one(QStringLiteral("select status||'|'||printf('%.2f', refund_amt) from online_pay_refund_record "
                           "where transaction_id = %1")
                .arg(r.transaction)),
        QLatin1String(made ? "8|" : "9|") + money(r.amount));
}

void MoneyInFlightTest::screenPaymentOnceAndOnFile_data()
{
    QTest::addColumn<QString>("outcome");
    for (const char *outcome : { "answered", "answer lost", "answered under way",
             "answered after the time-out", "network back while out", "started again after the time-out",
             "killed after the row's commit", "killed after the answer" })
        QTest::newRow(outcome) << QString(outcome);
}

// Table 1's smart screen pays 20.00 in advance on its running bill 7 with the payment it took
// itself (transaction 88001), through the page's relay; the service is asked whether it was paid.
// The customer paid: at every moment the payment is on file once (the asked row, or the payment
// booked), the day takes it once it is booked, the screen is told it or that it is being checked,
// and only the service's word settles it.
void MoneyInFlightTest::screenPaymentOnceAndOnFile()
{
    QFETCH(QString, outcome);
    PayServiceStandIn &service = *m_venue.service;
    QVERIFY(LocalSql::runAll({ "insert into orders (id, type, status) values (31, 1, 0)",
        "insert into billingRecord (id, type, order_id, number, already_pay_price) values (7, 0, 31, 1, 0)",
        "insert into poolTable (id, number, pool_table_type_id, status, use_type, equipmentId) values "
        "(1, 1, 1, 1, 1, 'screen-1')" }));
    service.addTransaction(QStringLiteral("7700123"), 88001, 20);
    if (outcome == QLatin1String("answered under way"))
        service.setTransactionStatus(QStringLiteral("7700123"), 1);
    const bool held = outcome == QLatin1String("answered after the time-out")
        || outcome == QLatin1String("network back while out")
        || outcome == QLatin1String("started again after the time-out");
    // Long enough for the held answer to reach the program where the network comes back meanwhile.
    if (outcome == QLatin1String("network back while out"))
        g_httpTimeoutMs = 10000;
    service.holdTransactionAnswers(held);
    if (outcome == QLatin1String("answer lost"))
        service.stop();

    // Asked / recorded / booked: the payment's ask, its transaction row, its line on the bill.
    const auto onFile = [] {
        return one("select count(*) from paymentAsk") + "/"
            + one("select count(*) from online_pay_order_record where id = 88001") + "/"
            + one(
                "select printf('%.2f', coalesce(sum(money), 0)) from payRecord where billing_record_id = 7");
    };
    const auto holds = [&](const QString &expected) {
        const QString now = onFile();
        const QString day = takings();
        const bool booked = expected.endsWith(QLatin1String("/20.00"));
        if (now != expected || day != money(kTakenToday + (booked ? 20 : 0)))
            return QStringLiteral("on file %1 (expected %2), the day takes %3").arg(now, expected, day);
        if (!booked && tables::paymentAsk::of(31, "test") == tables::paymentAsk::State::Free)
            return QStringLiteral("the payment asked and the order free");
        return QString();
    };
    if (outcome.startsWith(QLatin1String("killed"))) {
        // The program paying it is killed once its ask is committed (the service holding its
        // answer), or once the service answered; started again, the start's re-check books it once.
        const bool afterCommit = outcome == QLatin1String("killed after the row's commit");
        service.holdTransactionAnswers(afterCommit);
        killChild("smart screen payment", [&] {
            return service.count("/api/pay/transaction") == 1
                && (!afterCommit || one("select count(*) from paymentAsk") == QLatin1String("1"));
        });
        if (QTest::currentTestFailed())
            return;
        service.holdTransactionAnswers(false);
        // Killed before its answer the ask is left; after it, the payment may have been booked.
        const QString left
            = holds(afterCommit || onFile() == QLatin1String("1/0/0.00") ? "1/0/0.00" : "0/1/20.00");
        QVERIFY2(left.isEmpty(), qPrintable(left));
        PayMgr &pay = PayMgr::GetInstance();
        for (int round = 0; round < 2; ++round) {
            SystemClock::advance(kTimeOutMs + 2000);
            pay.reset();
            QVERIFY(pay.loadOrRegisterPayAccount().isEmpty());
            setVenueState();
            pay.loadRefundRecords();
            QVERIFY(QTest::qWaitFor([&pay] { return !pay.recheckingAskedRefunds(); }, 10000));
            const QString settled = holds("0/1/20.00");
            QVERIFY2(settled.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(settled)));
        }
        return;
    }
    const QJsonObject now = m_doors->relay(
        "billingRecord,payBalances", screenPrepayment(), RemoteCaller::kSmartScreen, "screen-1");
    if (held) {
        QVERIFY(now.contains("answerLater"));
        QVERIFY(QTest::qWaitFor([&] { return service.count("/api/pay/transaction") == 1; }, 5000));
        const QString out = holds("1/0/0.00");
        QVERIFY2(out.isEmpty(), qPrintable(out));
        // The bill's other money commands wait.
        QVERIFY(MoneyGate::refusal("billingRecord", "payBalance", { QVariantMap { { "id", 7 } } }));
        if (outcome == QLatin1String("network back while out")) {
            SystemClock::advance(kTimeOutMs + 2000);
            PayMgr::GetInstance().onNetworkState(false);
            PayMgr::GetInstance().onNetworkState(true);
            QVERIFY(QTest::qWaitFor([] { return !PayMgr::GetInstance().recheckingAskedRefunds(); }, 10000));
            const QString during = holds("1/0/0.00");
            QVERIFY2(during.isEmpty(), qPrintable(during));
            service.holdTransactionAnswers(false);
        }
    }
    QJsonObject reply;
    QVERIFY(QTest::qWaitFor([&] { return !(reply = m_doors->replyOf(now)).isEmpty(); }, 20000));
    const QString told = text(reply);
    QVERIFY2(!told.contains(QStringLiteral("失败")), qPrintable(told));
    if (reply.value("status").toInt() == 200) {
        const QString paid = holds("0/1/20.00");
        QVERIFY2(paid.isEmpty(), qPrintable(told + ": " + paid));
    } else {
        QVERIFY2(beingChecked(reply.value("message").toString()), qPrintable(told));
        const QString checking = holds("1/0/0.00");
        QVERIFY2(checking.isEmpty(), qPrintable(told + ": " + checking));
    }
    if (outcome != QLatin1String("network back while out"))
        service.holdTransactionAnswers(false);
    if (outcome == QLatin1String("started again after the time-out")) {
        PayMgr::GetInstance().reset();
        QVERIFY(PayMgr::GetInstance().loadOrRegisterPayAccount().isEmpty());
        setVenueState();
    }

    // The customer's payment is confirmed at the service; past the ask's time-out the re-checks
    // (the network's return) book it once, and again change nothing.
    service.setTransactionStatus(QStringLiteral("7700123"), 8);
    if (outcome == QLatin1String("answer lost"))
        QVERIFY(service.start(service.port()));
    // This run holds its unsettled ask for the ask's own time-out; a re-check meanwhile leaves it.
    if (reply.value("status").toInt() != 200)
        QVERIFY(QTest::qWaitFor(
            [] { return tables::paymentAsk::of(31, "test") == tables::paymentAsk::State::Lost; }, 10000));
    for (int round = 0; round < 2; ++round) {
        SystemClock::advance(kTimeOutMs + 2000);
        PayMgr::GetInstance().onNetworkState(false);
        PayMgr::GetInstance().onNetworkState(true);
        QTest::qWaitFor([] { return one("select count(*) from paymentAsk") == QLatin1String("0"); }, 10000);
        QVERIFY(QTest::qWaitFor([] { return !PayMgr::GetInstance().recheckingAskedRefunds(); }, 10000));
        const QString settled = holds("0/1/20.00");
        QVERIFY2(settled.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(settled)));
        QCOMPARE(tables::paymentAsk::of(31, "test"), tables::paymentAsk::State::Free);
    }
    QCOMPARE(one("select count(*) from error where value like '智慧屏支付未入账%'"), QStringLiteral("0"));
}

void MoneyInFlightTest::cloudPaymentOnceAndOnFile_data()
{
    QTest::addColumn<QString>("sale");
    QTest::addColumn<QString>("outcome");
    for (const char *sale : { "goods order", "card sale" })
        for (const char *outcome : { "answered", "answer lost", "answered under way",
                 "answered after the time-out", "network back while out" })
            QTest::addRow("%s, %s", sale, outcome) << QString(sale) << QString(outcome);
}

// A goods order parked at the counter (20.00), or a member card's sale (100.00), paid through the
// cloud's payment while the cloud answers, loses its answer, waits for the customer, answers after
// the program's time-out, or holds its answer while the network comes back. The cloud's money is on
// file once (its payment row, booked once the cloud says paid), the counter's cash waits at its door
// while the payment is open, the day takes the money once it is booked, and the sender is told it or
// that it is being checked.
void MoneyInFlightTest::cloudPaymentOnceAndOnFile()
{
    QFETCH(QString, sale);
    QFETCH(QString, outcome);
    // The program's own wiring: the completion of payments and the cloud's re-check.
    StartUp::connectEngineHooks();
    if (!m_cloud) {
        m_cloud = std::make_unique<CloudService>(CloudService::Database());
        m_cloud->install(m_cloudHttp);
        QVERIFY(m_cloudHttp.start());
    }
    g_strCloudUrl = m_cloudHttp.baseUrl();
    m_cloud->setWechatPayState(8);
    CustomerTables::clear();
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 } };
    const QStringList rights = g_listOperatorPermissions;
    const auto restore = qScopeGuard([rights] {
        g_listOperatorPermissions = rights;
        g_httpTimeoutMs = kTimeOutMs;
    });
    g_listOperatorPermissions << QStringLiteral("vip");

    const bool goods = sale == QLatin1String("goods order");
    const double price = goods ? 20 : 100;
    qint64 order = 0;
    if (goods) {
        // Two chips at 10, parked.
        QVERIFY(LocalSql::run("update commodity set price = 10 where id = 6"));
        const QJsonObject parked = Commodity().buyRecord(QJsonDocument::fromJson(
            R"({"is_pay":0,"remark":"","data":{"0":{"area_id":1,"commodity_id":6,"commodity_name":"薯片","number":2,"unit_price":10}}})")
                                                             .object());
        QCOMPARE(parked.value("status").toInt(), 200);
        order = one("select max(id) from orders where type = 2 and status = 0").toLongLong();
    } else {
        QVERIFY(LocalSql::runAll({ "insert into user (id,name,tel,status) values (8,'王五','13800000000',1)",
            "insert into userMemberLevel (id,name) values (2,'金卡')",
            "insert into memberCard (id,name,type,price,\"key\",value,hour,start,\"end\",level_id) values "
            "(1,'储值100',1,100,100,20,0,0,0,2)" }));
        const QJsonObject pending = User().memberPending(QJsonObject { { "user_id", 8 }, { "card_id", 1 },
            { "level_id", 2 }, { "remark", "" }, { "divedePerson", "" }, { "key", 100 }, { "value", 20 } });
        QCOMPARE(pending.value("status").toInt(), 200);
        order = pending.value("order_id").toVariant().toLongLong();
    }
    QVERIFY(order > 0);

    // The counter's cash for the whole sale, through its page door.
    const auto cash = [&] {
        if (goods) {
            const QJsonObject request = QJsonDocument::fromJson(
                QStringLiteral(R"({"id":%1,"type":2,"pay":{"0":{"type":3,"money":20,"is_online_pay":0}}})")
                    .arg(order)
                    .toUtf8())
                                            .object();
            return pageCall("orders", "newOrderPay", request, [&] { return Orders().newOrderPay(request); });
        }
        const QJsonObject request { { "id", order },
            { "data",
                QJsonObject {
                    { "0", QJsonObject { { "money", 100 }, { "type", 3 }, { "is_online_pay", 0 } } } } },
            { "erase_price", 0 }, { "is_free", 0 } };
        return pageCall("user", "memberPay", request, [&] { return User().memberPay(request); });
    };
    const QJsonObject payment { { "id", order }, { "type", goods ? 2 : 3 },
        { "auth_code", "134567890123456789" } };
    const auto pay = [&] {
        return pageCall("orders", "onlinePay", payment, [&] {
            Orders orders;
            return answeredNowOrLater(&orders, &Orders::onlinePayAnswered, [&] { return orders.onlinePay(payment); });
        });
    };
    // The sale's money lines: the goods order's own, the card sale's under the member who bought it.
    const QString sold = goods ? QStringLiteral("where billing_record_id = %1 and type = 2").arg(order)
                               : QStringLiteral("where type = 3 and user_id = 8");
    // Booked / the cloud's payment rows: the sale's money lines and the payments asked of the cloud.
    const auto holds = [&](bool booked) {
        const QString lines
            = one(QStringLiteral("select pay_type || ':' || printf('%.2f', money) from payRecord ") + sold);
        const QString expected = booked ? QStringLiteral("1:") + money(price) : QString();
        QStringList wrong;
        if (lines != expected)
            wrong << QStringLiteral("the sale's money %1 (expected %2)").arg(lines, expected);
        if (one("select count(*) from cloudPayOrder") != QLatin1String("1"))
            wrong << QStringLiteral("payments asked: %1").arg(one("select count(*) from cloudPayOrder"));
        if (takings() != money(kTakenToday + (booked ? price : 0)))
            wrong << QStringLiteral("the day takes %1").arg(takings());
        if (!booked && tables::paymentAsk::of(order, "test") == tables::paymentAsk::State::Free)
            wrong << QStringLiteral("the payment open and the sale free");
        if (!booked && !busyReply(cash()))
            wrong << QStringLiteral("the counter's cash taken while the payment is open");
        return wrong.join(QStringLiteral("; "));
    };

    HeldCloud held;
    QJsonObject reply;
    if (outcome == QLatin1String("answer lost") || outcome == QLatin1String("answered after the time-out")) {
        QVERIFY(held.start("/api/wechat/pay",
            outcome == QLatin1String("answer lost")
                ? std::string()
                : R"({"status":200,"msg":"ok","data":{"order_id":"WX99","status":8}})"));
        g_httpTimeoutMs = 300;
        reply = pay();
        const QString out = holds(false);
        QVERIFY2(out.isEmpty(), qPrintable(out));
        held.letGo();
        QVERIFY(QTest::qWaitFor([&] { return held.asked() == 1; }, 5000));
    } else if (outcome == QLatin1String("network back while out")) {
        QVERIFY(held.start(
            "/api/wechat/pay", R"({"status":200,"msg":"ok","data":{"order_id":"WX99","status":8}})"));
        QString during;
        QTimer::singleShot(100, [&] {
            PayMgr::completion().recheckCloudPayments();
            during = holds(false);
            held.letGo();
        });
        reply = pay();
        QVERIFY2(during.isEmpty(), qPrintable(during));
    } else {
        m_cloud->setWechatPayState(outcome == QLatin1String("answered") ? 8 : 1);
        reply = pay();
    }
    const QString told = text(reply);
    QVERIFY2(!told.contains(QStringLiteral("失败")), qPrintable(told));
    QVERIFY2(reply.value("status").toInt() == 200 || told.contains(QStringLiteral("支付结果确认中")),
        qPrintable(told));

    // The cloud's word: paid at once, in its late answer, or once the customer confirms, found by
    // the re-check; a payment whose answer was lost stays open, its late answer awaited.
    if (outcome == QLatin1String("answered under way")) {
        const QString waiting = holds(false);
        QVERIFY2(waiting.isEmpty(), qPrintable(waiting));
        m_cloud->setPayOrderState(reply.value("order_id").toString(), 8);
    }
    const bool paid = outcome != QLatin1String("answer lost");
    for (int round = 0; round < 2; ++round) {
        g_strCloudUrl = m_cloudHttp.baseUrl();
        PayMgr::completion().recheckCloudPayments();
        QTest::qWaitFor(
            [&] {
                return !paid
                    || one(QStringLiteral("select count(*) from payRecord ") + sold) != QLatin1String("0");
            },
            5000);
        const QString settled = holds(paid);
        QVERIFY2(settled.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(settled)));
    }
    QCOMPARE(one("select count(*) from error where value like '%云端微信支付未入账%请全额退款%'"),
        QStringLiteral("0"));
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild();
    MoneyInFlightTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "MoneyInFlightTest.moc"
