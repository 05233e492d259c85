#include "services/remote/MoneyGate.h"
#include "app/RemoteCommands.h"
#include "app/ShellChannels.h"
#include "app/state/globals.h"
#include "db/tables/paymentAsk.h"
#include "pay/PayMgr.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/PayVenue.h"
#include "support/TerminalDoors.h"

#include <QFile>
#include <QJsonArray>
#include <QtTest>

#include <memory>

// One gate for money in flight: every command whose row in the command table names the bill or
// order it moves money for is refused at every door while money of that order is asked of a peer,
// and goes once the ask is settled. The rows are read from the program's own table, so a command
// given a row later is walked too.
class MoneyGateTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void everyMoneyCommandWaitsAtEveryDoor();
    void theMoneyNamedIsFoundThroughBillsTablesAndMerges_data();
    void theMoneyNamedIsFoundThroughBillsTablesAndMerges();
    void onlyTheAskThatLostItsAnswerIsSentAgain_data();
    void onlyTheAskThatLostItsAnswerIsSentAgain();

private:
    // The arguments of `operation` naming `id` where its row names what it moves money for, as
    // the page calls it (positional), and the same as a command's data for `route`.
    static QVariantList pageArguments(const QVector<Remote::MoneyOf> &names, qint64 id);
    static QJsonObject commandData(
        const Remote::Route &route, const QVector<Remote::MoneyOf> &names, qint64 id);
    // The id naming order 500 for a name of that kind: the order, its bill 50, table 1 whose
    // running session bill 1 has bill 50 merged into it, or service request 70 paid with it.
    static qint64 idFor(Remote::MoneyFor kind);
    // A cloud payment of order 500 waiting for the customer: no key of ours, only the cloud settles it.
    static bool cloudPaymentOut();

    PayVenue m_venue;
    std::unique_ptr<TerminalDoors> m_doors;
};

namespace {

QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

bool busy(const QJsonObject &reply)
{
    return reply.value("status").toInt() == 400
        && reply.value("message").toString().startsWith(tables::paymentAsk::busyText());
}

const Remote::Route *routeOf(const QString &channel, const QString &operation)
{
    const Remote::CommandTable &table = Remote::CommandTable::instance();
    const Remote::CommandTable::Channel *c = table.channel(channel);
    if (!c)
        return nullptr;
    for (const Remote::Route &route : c->routes)
        if (route.operation == operation)
            return &route;
    return nullptr;
}

} // namespace

void MoneyGateTest::initTestCase()
{
    Q_INIT_RESOURCE(shellview);
    QVERIFY(m_venue.makeOnce());
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void MoneyGateTest::init()
{
    QVERIFY(m_venue.open());
    QVERIFY(PayVenue::tablePlayedAnHour());
    QVERIFY(m_venue.tablePaidOnline());
    // Bill 50 merged into the session running on table 1.
    QVERIFY(LocalSql::runAll({ "update billingRecord set type = 3, merge_id = 1 where id = 50",
        "insert into billingRecord (id, type, order_id, is_pay) values (60, 1, 600, 1)",
        // A smart screen's request paid with order 500, booking onto bill 60.
        "insert into requestForOrder (id, status, type, is_alone, billing_id, order_id) "
        "values (70, 0, 1, 1, 60, 500)" }));
    g_bHasRemoteClient = true;
    m_doors = std::make_unique<TerminalDoors>();
    QVERIFY(m_doors->open(m_venue.certificates));
    const RemoteCaller::Account boss { 1, 1, 0, true, {} };
    RemoteCaller::openSession("app-1", boss);
    RemoteCaller::openSession(RemoteCaller::relayedClientId("app-2"), boss);
}

void MoneyGateTest::cleanup()
{
    m_doors.reset();
    m_venue.service.reset();
    SystemClock::release();
}

qint64 MoneyGateTest::idFor(Remote::MoneyFor kind)
{
    switch (kind) {
    case Remote::MoneyFor::Order:
        return 500;
    case Remote::MoneyFor::Bill:
        return 50;
    case Remote::MoneyFor::Table:
        return 1;
    case Remote::MoneyFor::Request:
        return 70;
    }
    return 0;
}

QVariantList MoneyGateTest::pageArguments(const QVector<Remote::MoneyOf> &names, qint64)
{
    QVariantList args;
    for (const Remote::MoneyOf &name : names) {
        while (args.size() <= name.argument)
            args << QVariant();
        if (name.member.isEmpty()) {
            args[name.argument] = idFor(name.kind);
            continue;
        }
        QVariantMap object = args.at(name.argument).toMap();
        object.insert(name.member, idFor(name.kind));
        args[name.argument] = object;
    }
    return args;
}

QJsonObject MoneyGateTest::commandData(
    const Remote::Route &route, const QVector<Remote::MoneyOf> &names, qint64)
{
    QJsonObject data;
    for (const Remote::MoneyOf &name : names) {
        if (name.argument >= route.args.size())
            continue;
        const Remote::Arg &arg = route.args.at(name.argument);
        if (arg.kind == Remote::ArgKind::Data)
            data.insert(name.member, idFor(name.kind));
        else if (arg.kind == Remote::ArgKind::Object)
            data.insert(arg.member, QJsonObject { { name.member, idFor(name.kind) } });
        else
            data.insert(arg.member, idFor(name.kind));
    }
    return data;
}

bool MoneyGateTest::cloudPaymentOut()
{
    return LocalSql::run(
        "insert into cloudPayOrder (order_id, orders_tb_id, order_type, price, status, ctime) "
        "values ('WX1', 500, 1, 60, 1, '2026-12-15 14:59:00')");
}

void MoneyGateTest::everyMoneyCommandWaitsAtEveryDoor()
{
    QFile viewFile(QStringLiteral(":/MainView.qml"));
    QVERIFY(viewFile.open(QIODevice::ReadOnly));
    const QString view = QString::fromUtf8(viewFile.readAll());
    QVERIFY(cloudPaymentOut());
    const Remote::CommandTable &table = Remote::CommandTable::instance();
    QStringList operations = table.moneyOperations();
    operations.sort();
    QVERIFY(!operations.isEmpty());
    qInfo().noquote() << "money commands:" << operations.join(QStringLiteral(", "));
    QStringList walked;
    for (const QString &entry : qAsConst(operations)) {
        const QString channel = entry.section(QLatin1Char('.'), 0, 0);
        const QString operation = entry.section(QLatin1Char('.'), 1);
        const QVector<Remote::MoneyOf> names = *table.moneyOf(channel, operation);
        QStringList doors;

        // The page: its request function asks the gate before it calls the bridge.
        bool pageSlot = false;
        for (const ShellChannels::Channel &c : ShellChannels::channels())
            if (c.id == channel)
                for (const ShellChannels::Operation &op : ShellChannels::operations(c))
                    pageSlot = pageSlot || op.slot == operation;
        if (pageSlot) {
            QVERIFY2(
                view.contains(QStringLiteral("moneyGate.refusal(\"%1\", \"%2\"").arg(channel, operation)),
                qPrintable(entry + " reaches the page without the gate"));
            const QVariantList args = pageArguments(names, 500);
            const std::optional<QJsonObject> refused = MoneyGate::refusal(channel, operation, args);
            QVERIFY2(refused && busy(*refused), qPrintable(entry + " from the page"));
            QVERIFY2(!refused->value("pending").toArray().isEmpty(), qPrintable(entry));
            doors << QStringLiteral("page");
        }

        // A terminal's command over the websocket, and the same relayed by the page.
        // (A command no sender may send never runs from them.)
        const Remote::Route *route = routeOf(channel, operation);
        if (route && route->senders != Remote::Nobody) {
            const QJsonObject data = commandData(*route, names, 500);
            m_doors->cloud.frames.clear();
            m_doors->send(channel, route->signal, data, RemoteCaller::kApp, "app-1");
            QJsonObject reply;
            QVERIFY2(QTest::qWaitFor(
                         [&] { return !(reply = m_doors->framesTo("app-1").value(0)).isEmpty(); }, 10000),
                qPrintable(entry + " over the websocket: no reply"));
            QVERIFY2(
                busy(reply), qPrintable(entry + " over the websocket: " + reply.value("message").toString()));
            const QJsonObject relayed = m_doors->replyOf(m_doors->relay(
                channel + QLatin1Char(',') + route->signal, data, RemoteCaller::kApp, "app-2"));
            QVERIFY2(busy(relayed), qPrintable(entry + " relayed: " + relayed.value("message").toString()));
            doors << QStringLiteral("websocket") << QStringLiteral("relay");
        }
        QVERIFY2(!doors.isEmpty(), qPrintable(entry + " names an operation no door reaches"));
        walked << entry + QStringLiteral(" (") + doors.join(QLatin1Char('/')) + QLatin1Char(')');
    }
    qInfo().noquote() << "walked:" << walked.join(QStringLiteral("; "));
    // Nothing ran: the order as it was.
    QCOMPARE(one("select status from orders where id = 500"), QStringLiteral("1"));
    QCOMPARE(one("select count(*) from online_pay_refund_record"), QStringLiteral("0"));

    // Settled (the cloud said the customer did not pay): every door lets them through.
    QVERIFY(LocalSql::run("update cloudPayOrder set status = 9"));
    for (const QString &entry : qAsConst(operations)) {
        const QString channel = entry.section(QLatin1Char('.'), 0, 0);
        const QString operation = entry.section(QLatin1Char('.'), 1);
        QVERIFY2(
            !MoneyGate::refusal(channel, operation, pageArguments(*table.moneyOf(channel, operation), 500)),
            qPrintable(entry));
    }
}

void MoneyGateTest::theMoneyNamedIsFoundThroughBillsTablesAndMerges_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QList<qint64>>("orders");
    QTest::newRow("an order") << int(Remote::MoneyFor::Order) << qint64(500) << QList<qint64> { 500 };
    QTest::newRow("a bill: its order") << int(Remote::MoneyFor::Bill) << qint64(60) << QList<qint64> { 600 };
    // A bill merged into another is paid with it: the orders of the whole bill.
    QTest::newRow("a bill merged into another: the whole bill's orders")
        << int(Remote::MoneyFor::Bill) << qint64(50) << QList<qint64> { 101, 500 };
    QTest::newRow("a bill: the bills merged into it")
        << int(Remote::MoneyFor::Bill) << qint64(1) << QList<qint64> { 101, 500 };
    QTest::newRow("a table: its running session and what merged into it")
        << int(Remote::MoneyFor::Table) << qint64(1) << QList<qint64> { 101, 500 };
    QTest::newRow("a table with nothing running")
        << int(Remote::MoneyFor::Table) << qint64(7) << QList<qint64> {};
    QTest::newRow("a service request: its order and its bill's")
        << int(Remote::MoneyFor::Request) << qint64(70) << QList<qint64> { 500, 600 };
    QTest::newRow("a service request that is not on file")
        << int(Remote::MoneyFor::Request) << qint64(71) << QList<qint64> {};
    QTest::newRow("no id") << int(Remote::MoneyFor::Order) << qint64(0) << QList<qint64> {};
}

void MoneyGateTest::theMoneyNamedIsFoundThroughBillsTablesAndMerges()
{
    QFETCH(int, kind);
    QFETCH(qint64, id);
    QFETCH(QList<qint64>, orders);
    QList<qint64> found
        = MoneyGate::ordersOf({ Remote::MoneyOf { Remote::MoneyFor(kind), 0, QStringLiteral("id") } },
            { QVariantMap { { QStringLiteral("id"), id } } });
    std::sort(found.begin(), found.end());
    QCOMPARE(found, orders);
    // A fraction, text that is no number or a negative names nothing.
    for (const QVariant &bad : { QVariant(50.5), QVariant(QStringLiteral("x")), QVariant(-50) })
        QVERIFY(MoneyGate::ordersOf({ Remote::MoneyOf { Remote::MoneyFor(kind), 0, QString() } }, { bad })
                    .isEmpty());
}

void MoneyGateTest::onlyTheAskThatLostItsAnswerIsSentAgain_data()
{
    QTest::addColumn<bool>("stillOut"); // this run awaits the answer now
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("passes");
    for (const bool out : { false, true }) {
        QTest::addRow("%s, the reversal that asked", out ? "out" : "lost")
            << out << QStringLiteral("regret") << !out;
        QTest::addRow("%s, the counter's refund", out ? "out" : "lost")
            << out << QStringLiteral("refund") << false;
        QTest::addRow("%s, a payment", out ? "out" : "lost") << out << QStringLiteral("payTheBill") << false;
    }
}

void MoneyGateTest::onlyTheAskThatLostItsAnswerIsSentAgain()
{
    QFETCH(bool, stillOut);
    QFETCH(QString, operation);
    QFETCH(bool, passes);
    QVERIFY(LocalSql::run(
        "insert into online_pay_refund_record (primary_id, id, transaction_id, refund_amt, "
        "status, orders_tb_id, request_key, road, run, created_at) values "
        "('9001', '0', 70001, 60, 2, '500', 'KEY1', 'regret', 'earlier', '2026-12-15 14:59:00')"));
    if (stillOut)
        tables::paymentAsk::sending(QStringLiteral("KEY1"));
    const auto done = qScopeGuard([] { tables::paymentAsk::answered(QStringLiteral("KEY1")); });
    const std::optional<QJsonObject> refused = MoneyGate::refusal(
        QStringLiteral("orders"), operation, { QVariantMap { { "id", 500 }, { "orders_id", 500 } } });
    QCOMPARE(!refused.has_value(), passes);
    if (refused) {
        QVERIFY(busy(*refused));
        QVERIFY(refused->value("message").toString().contains(QStringLiteral("退款60.00元")));
    }
}

QTEST_MAIN(MoneyGateTest)
#include "MoneyGateTest.moc"
