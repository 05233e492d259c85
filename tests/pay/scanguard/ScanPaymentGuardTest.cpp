#include "app/StartUp.h"
#include "app/state/globals.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/orders/Orders.h"
#include "bridge/serialport/MySerialPort.h"
#include "app/RemoteCommands.h"
#include "db/SqlQuote.h"
#include "db/tables/paymentAsk.h"
#include "services/remote/MoneyGate.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/SystemClock.h"
#include "support/PayVenue.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>

// A bill, or an order, whose customer pays by payment code while the cashier settles it: what
// each settlement does while the payment is in progress, paid with its sale open, failed, a paid
// prepayment, or absent. Table 1 has played one hour at 60.00; goods order 201 owes 36.00. The clock is
// pinned at the real time (the payment service's stand-in refuses requests signed at another). The close goes
// through the light switch as the page and the remote terminals ask for it; the completion is the re-check of
// payments (start-up, network back) against the payment service's stand-in, closing the table through the
// program's own wiring.
class ScanPaymentGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void settlementBesideAPayment_data();
    void settlementBesideAPayment();
    void reversedKeepingThePaymentSettledAgain();
    void fixedCodeConfirmedLater();

private:
    PayVenue m_venue;
};

namespace {

constexpr qint64 kTransaction = 70001;

// A call of the page: its request function asks the gate of money in flight first.
QJsonObject atThePage(const char *channel, const char *operation, const QJsonObject &value,
    const std::function<QJsonObject()> &call)
{
    if (const auto refused = MoneyGate::refusal(QString::fromUtf8(channel), QString::fromUtf8(operation),
            { QVariant(value.toVariantMap()) }))
        return *refused;
    return call();
}

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

QString payLine(int type, const QString &money, bool online)
{
    return QString(R"({"0":{"type":%1,"money":"%2","is_online_pay":%3%4}})")
        .arg(type)
        .arg(money)
        .arg(online ? 1 : 0)
        .arg(online ? QString(R"(,"online_id":%1)").arg(kTransaction) : QString());
}

// The payment row of the order in the given state, with the settlement the page asked for when
// the customer scanned: its aggregate line marked online, no transaction known yet. "refunded":
// paid and given back in full since; "partRefunded": 20.00 of it given back; "cancelled": given
// up by the cashier before the service answered.
QString paymentRow(const QString &state, qint64 ordersId, int orderType, const QString &amount)
{
    if (state == "none")
        return {};
    const QString refunded = state == "refunded" ? amount : state == "partRefunded" ? "20.00" : "0";
    const int status = state == "open" ? 1 : state == "failed" || state == "cancelled" ? 9 : 8;
    const qint64 id = state == "open" ? 0 : kTransaction;
    const int prepayment = state == "prepaid" ? 1 : 0;
    const QString payload = orderType == 1
        ? QString(R"({"id":1,"type":0,"pay":{"0":{"type":5,"money":"%1","is_online_pay":1}}})").arg(amount)
        : QString(R"({"type":2,"pay":{"0":{"type":5,"money":"%1","is_online_pay":1}}})").arg(amount);
    return QString("insert into online_pay_order_record (id,order_id,order_no,orders_tb_id,order_type,status,"
                   "ready_pay,pay_amt,refund_amt,source,pay_param,account_id,resp_desc) values "
                   "(%1,'9001','9001',%2,%3,%4,"
                   "%5,%6,%7,%5,'%8','%9',%10)")
        .arg(id)
        .arg(ordersId)
        .arg(orderType)
        .arg(status)
        .arg(prepayment)
        .arg(amount)
        .arg(refunded)
        .arg(payload, QString::fromStdString(PayMgr::GetInstance().account().accountId),
            state == "cancelled" ? QStringLiteral("'扫码支付已取消'") : QStringLiteral("NULL"));
}

} // namespace

void ScanPaymentGuardTest::initTestCase()
{
    RemoteCommands::fill(Remote::CommandTable::instance());
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    QVERIFY(m_venue.makeOnce());
    // The completion closes a table as the program wires it.
    StartUp::connectEngineHooks();
}

void ScanPaymentGuardTest::init()
{
    QVERIFY(m_venue.open());
    QVERIFY(PayVenue::tablePlayedAnHour({
        "insert into orders (id,type,status) values (201,2,0)",
        "insert into userBuyRecord (id,order_id,billing_record_id,commodity_id,number,total_price,is_pay,"
        "is_refund) values (1,201,0,1,2,36,0,0)",
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus) values (1,0,5,5)",
    }));
}

void ScanPaymentGuardTest::cleanupTestCase()
{
    PayMgr::connectCompletion({});
    SystemClock::release();
}

void ScanPaymentGuardTest::settlementBesideAPayment_data()
{
    // "table": the light's close; "ended": the bill ended at the table, paid from the pending
    // bills; "order": an order paid at the counter
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("state"); // of the order's payment by code
    // "cash", "transaction" (its pay line), "completion", "park"; "short": the transaction's line
    // books less than it paid; "otherOrder": the transaction paid another order; "fixedCode": a
    // line of the venue's fixed code
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("message"); // the reply; empty for the completion, which answers nothing
    QTest::addColumn<QString>("paid"); // the payment lines afterwards; empty: nothing settled

    // A payment by code in progress is money in flight: the door's one text.
    const QString inProgress = tables::paymentAsk::busyText();
    const QString paidByCode = QStringLiteral("该订单已扫码支付成功，请刷新支付状态后结账，勿重复收款");
    const QString notPaid = QStringLiteral("在线支付未成功，请刷新支付状态");
    const QString notThisOrder = QStringLiteral("在线支付不属于该订单");
    const QString otherAmount = QStringLiteral("在线支付金额与实付金额不符");
    const QString givenBack = QStringLiteral("在线支付已退款，不能入账");
    const QString cashLine = "3:60.00:0:0";
    const QString fixedCodeLine = "6:60.00:0:0";
    const QString onlineLine = QString("5:60.00:1:%1").arg(kTransaction);
    struct Row
    {
        const char *state;
        const char *action;
        QString message;
        QString paid;
    };
    const QList<Row> table {
        { "none", "cash", "结账成功", cashLine },
        // A line naming a transaction the service never paid books no money taken.
        { "none", "transaction", notPaid, "" },
        { "none", "completion", "", "" },
        { "open", "cash", inProgress, "" },
        { "open", "transaction", inProgress, "" },
        // The customer paid meanwhile: the re-check learns it and completes the sale with it.
        { "open", "completion", "", onlineLine },
        // Parked, the bill would no longer be the one its payment closes.
        { "open", "park", inProgress, "" },
        { "paid", "cash", paidByCode, "" },
        { "paid", "transaction", "结账成功", onlineLine },
        { "paid", "short", otherAmount, "" },
        { "paid", "otherOrder", notThisOrder, "" },
        { "paid", "completion", "", onlineLine },
        { "paid", "park", paidByCode, "" },
        { "failed", "cash", "结账成功", cashLine },
        { "failed", "transaction", notPaid, "" },
        { "failed", "completion", "", "" },
        // Money paid in advance on the running bill is booked on it already.
        { "prepaid", "cash", "结账成功", cashLine },
        { "prepaid", "completion", "", "" },
        // Given back to the customer before the bill was settled: the money is no longer the
        // venue's, and the bill is paid otherwise.
        { "refunded", "cash", "结账成功", cashLine },
        { "refunded", "transaction", givenBack, "" },
        { "refunded", "completion", "", "" },
        // What is left of it is still the venue's and still to be booked, for what is left.
        { "partRefunded", "cash", paidByCode, "" },
        { "partRefunded", "transaction", otherAmount, "" },
        // The fixed code's money is booked by the cashier's hand, as cash is; a payment by code of
        // this bill the cashier gave up and paid later books its answer on it
        // (fixedCodeConfirmedLater).
        { "none", "fixedCode", "结账成功", fixedCodeLine },
        { "failed", "fixedCode", "结账成功", fixedCodeLine },
        { "prepaid", "fixedCode", "结账成功", fixedCodeLine },
        { "paid", "fixedCode", paidByCode, "" },
        { "cancelled", "fixedCode", "结账成功", fixedCodeLine },
        { "cancelled", "cash", "结账成功", cashLine },
        // Paid after all: the re-check completes the sale with it.
        { "cancelled", "completion", "", onlineLine },
    };
    for (const Row &r : table)
        QTest::addRow("table, %s, %s", r.state, r.action)
            << "table" << r.state << r.action << r.message << r.paid;

    const QList<Row> ended {
        { "none", "cash", "结账成功", cashLine },
        { "open", "cash", inProgress, "" },
        { "paid", "cash", paidByCode, "" },
        { "paid", "transaction", "结账成功", onlineLine },
        { "none", "fixedCode", "结账成功", fixedCodeLine },
        { "cancelled", "fixedCode", "结账成功", fixedCodeLine },
    };
    for (const Row &r : ended)
        QTest::addRow("ended, %s, %s", r.state, r.action)
            << "ended" << r.state << r.action << r.message << r.paid;

    const QString orderCash = "3:36.00:0:0";
    const QString orderOnline = QString("5:36.00:1:%1").arg(kTransaction);
    const QList<Row> order {
        { "none", "cash", "支付成功", orderCash },
        { "open", "cash", inProgress, "" },
        { "open", "transaction", inProgress, "" },
        { "paid", "cash", paidByCode, "" },
        { "paid", "transaction", "支付成功", orderOnline },
        { "paid", "short", otherAmount, "" },
        { "paid", "otherOrder", notThisOrder, "" },
        { "failed", "transaction", notPaid, "" },
        { "failed", "cash", "支付成功", orderCash },
        { "refunded", "cash", "支付成功", orderCash },
        { "refunded", "transaction", givenBack, "" },
        // Goods take the fixed code by hand too.
        { "none", "fixedCode", "支付成功", "6:36.00:0:0" },
        { "cancelled", "fixedCode", "支付成功", "6:36.00:0:0" },
    };
    for (const Row &r : order)
        QTest::addRow("order, %s, %s", r.state, r.action)
            << "order" << r.state << r.action << r.message << r.paid;
}

void ScanPaymentGuardTest::settlementBesideAPayment()
{
    QFETCH(QString, path);
    QFETCH(QString, state);
    QFETCH(QString, action);
    QFETCH(QString, message);
    QFETCH(QString, paid);
    const bool table = path != "order";
    if (path == "ended")
        QVERIFY(LocalSql::run(QString("update billingRecord set type = 7, \"end\" = '%1' where id = 1")
                                  .arg(SystemClock::now().toString("yyyy-MM-dd hh:mm:ss"))));
    const QString amount = table ? "60.00" : "36.00";
    const QString row
        = paymentRow(state, action == "otherOrder" ? 999 : table ? 101 : 201, table ? 1 : 2, amount);
    if (!row.isEmpty())
        QVERIFY(LocalSql::run(row));
    const QString before = LocalSql::dump();

    const bool online = action == "transaction" || action == "short" || action == "otherOrder";
    const QString pay = payLine(online ? 5
            : action == "fixedCode"    ? 6
                                       : 3,
        action == "short" ? (table ? "59.99" : "35.99") : amount, online);
    QString answer;
    if (action == "completion") {
        const bool paidLate = state == "open" || state == "cancelled";
        if (paidLate)
            m_venue.service->addTransaction("9001", kTransaction, 60);
        PayMgr::GetInstance().loadOrderTransactions();
        if (paidLate)
            QVERIFY(QTest::qWaitFor([] { return one("select count(*) from payRecord") != "0"; }, 10000));
    } else if (path == "ended") {
        const QJsonObject request = json(QString(R"({"id":1,"pay":%1})").arg(pay));
        answer = atThePage("billingRecord", "pendingOrderPay", request, [&] {
            return BillingRecord().pendingOrderPay(request);
        }).value("message").toString();
    } else if (table) {
        const QString request = action == "park" ? QString(R"({"id":1,"type":0,"credit":1})")
                                                 : QString(R"({"id":1,"type":0,"pay":%1})").arg(pay);
        answer = atThePage("serialPort", "switchLight", json(request), [&] {
            return MySerialPort::instance()->switchLight(json(request));
        }).value("message").toString();
    } else {
        const QJsonObject request = json(QString(R"({"id":201,"type":2,"pay":%1})").arg(pay));
        answer = atThePage("orders", "payTheBill", request, [&] { return Orders().payTheBill(request); })
                     .value("message")
                     .toString();
    }
    if (message == tables::paymentAsk::busyText())
        QVERIFY2(answer.startsWith(message), qPrintable(answer));
    else
        QCOMPARE(answer, message);
    const QString lines
        = one("select pay_type || ':' || printf('%.2f', money) || ':' || is_online_pay || ':' || "
              "online_id from payRecord order by id");
    QCOMPARE(lines, paid);
    if (paid.isEmpty()) {
        // Nothing settled is nothing written: the bill, the table, the order and the queues of
        // the cloud copy as they were.
        QCOMPARE(LocalSql::dump(), before);
        return;
    }
    if (table)
        QCOMPARE(one("select type || '/' || is_pay from billingRecord where id = 1") + "; "
                + one("select status from orders where id = 101") + "; "
                + one("select use_type from poolTable where id = 1"),
            QString("1/1; 1; 0"));
    else
        QCOMPARE(one("select status from orders where id = 201"), QString("1"));
}

void ScanPaymentGuardTest::reversedKeepingThePaymentSettledAgain()
{
    // The table is closed with its payment by code, then reversed keeping the money: the bill is
    // open again with the 60.00 already paid on it. Settling it takes nothing more, and the
    // payment is not booked a second time.
    QVERIFY(LocalSql::run(paymentRow("paid", 101, 1, "60.00")));
    const QString online = payLine(5, "60.00", true);
    QCOMPARE(MySerialPort::instance()
                 ->switchLight(json(QString(R"({"id":1,"type":0,"pay":%1})").arg(online)))
                 .value("message")
                 .toString(),
        QString("结账成功"));
    QCOMPARE(Orders().regret(json(R"({"id":101,"is_return":0,"pay":{}})")).value("status").toInt(), 200);
    const QString booked = QString("5:60.00:1:%1").arg(kTransaction);
    QCOMPARE(one("select is_pay from billingRecord where id = 1"), QString("0"));

    const QString before = LocalSql::dump();
    QCOMPARE(BillingRecord().pendingOrderPay(json(QString(R"({"id":1,"pay":%1})").arg(online))).value("message"),
        QString("该在线支付已入账，勿重复收款"));
    QCOMPARE(LocalSql::dump(), before);

    QCOMPARE(BillingRecord()
                 .pendingOrderPay(json(R"({"id":1,"pay":{"0":{"type":3,"money":"0.00","is_online_pay":0}}})"))
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(one("select is_pay from billingRecord where id = 1"), QString("1"));
    QCOMPARE(one("select pay_type || ':' || printf('%.2f', money) || ':' || is_online_pay || ':' || online_id "
                 "from payRecord order by id"),
        booked);
}

void ScanPaymentGuardTest::fixedCodeConfirmedLater()
{
    // The customer's code was scanned, the service did not answer and the cashier gave the payment
    // up; the customer paid at the venue's fixed code and the bill was closed so. When the
    // service later reports the scanned payment paid, the fixed code's line is booked as that
    // aggregate payment, and nothing is kept as money to give back.
    QVERIFY(LocalSql::run(paymentRow("cancelled", 101, 1, "60.00")));
    QCOMPARE(MySerialPort::instance()
                 ->switchLight(json(QString(R"({"id":1,"type":0,"pay":%1})").arg(payLine(6, "60.00", false))))
                 .value("message")
                 .toString(),
        QString("结账成功"));
    QCOMPARE(one("select pay_type || ':' || is_online_pay from payRecord"), QString("6:0"));

    m_venue.service->addTransaction("9001", kTransaction, 60);
    PayMgr::GetInstance().loadOrderTransactions();
    QVERIFY(QTest::qWaitFor([] { return one("select pay_type from payRecord") == "5"; }, 10000));
    QCOMPARE(one("select pay_type || ':' || printf('%.2f', money) || ':' || is_online_pay from payRecord"),
        QString("5:60.00:1"));
    QCOMPARE(one("select status from online_pay_order_record"), QString("8"));
    QCOMPARE(one("select count(*) from online_pay_order_record where resp_desc = "
                 + SqlQuote::text(PayMgr::unbookedText())),
        QString("0"));
    QCOMPARE(one("select type || '/' || is_pay from billingRecord where id = 1") + "; "
            + one("select status from orders where id = 101"),
        QString("1/1; 1"));
}

QTEST_MAIN(ScanPaymentGuardTest)
#include "ScanPaymentGuardTest.moc"
