#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/statements/PaymentStatement.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// The payment statement on a seeded venue: how a table bill's payments split into goods, lease,
// assistants, service and table fee by channel, the card, counter and coupon figures, and the
// periods that do not resolve.
class PaymentStatementTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void billSplit_data();
    void billSplit();
    void cardCounterAndCoupons();
    void cardUsesMatchTheirOwnKind();
    void emptyPeriod();
    void unresolvedPeriod();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QJsonObject report(const QJsonObject &request)
{
    Bill::Billing billing;
    return PaymentStatement::report(
        request, [&billing](const QList<qint64> &ids) { return billing.relatedBillTotals(ids); });
}

const QJsonObject kToday { { "type", 1 } };

// Every key of every group of the reply's data, flattened.
QJsonObject flat(const QJsonObject &reply)
{
    QJsonObject all;
    const QJsonObject data = reply.value("data").toObject();
    for (const QString &group : data.keys()) {
        const QJsonObject g = data.value(group).toObject();
        for (const QString &key : g.keys())
            all.insert(key, g.value(key));
    }
    return all;
}

} // namespace

void PaymentStatementTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Open 10 to 2 the next morning; Wednesday 15:00: the day runs to the next opening, 2024-05-23 09:59:59.
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (7, '10', '2')"));
    g_strStadiumId = "7";
    g_strOpenTime = "10";
    g_strCloseTime = "01";
    g_bCloseNextDay = true;
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
}

void PaymentStatementTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

void PaymentStatementTest::billSplit_data()
{
    // The bill: goods 20 (15 + 5 added at the table), assistants 10, service 5, no lease.
    // payments: "payType:money[@date]" in the order paid; expected: the keys that are not 0.
    QTest::addColumn<QString>("payments");
    QTest::addColumn<bool>("memberBound");
    QTest::addColumn<QString>("expected");
    // The bill's income rows, "site/goods/assistants/service[@date]" in the order booked (their
    // date: that of the payment line of the same place, or the period's first moment), and the
    // assistants' money the bill's records hold afterwards (-1: as above).
    QTest::addColumn<QString>("booked");
    QTest::addColumn<double>("assistantsSince");
    QTest::newRow("one payment past every share")
        << "1:100" << false
        << R"({"commidityPayWx": "20.00", "assistantWx": "10.00", "serveWx": "5.00", "poolPayWx": "65.00"})"
        << QString() << -1.0;
    QTest::newRow("below the goods") << "1:15" << false << R"({"commidityPayWx": "15.00"})" << QString()
                                     << -1.0;
    QTest::newRow("past the goods") << "1:25" << false
                                    << R"({"commidityPayWx": "20.00", "assistantWx": "5.00"})" << QString()
                                    << -1.0;
    QTest::newRow("equal to the goods")
        << "1:20" << false << R"({"commidityPayWx": "20.00"})" << QString() << -1.0;
    QTest::newRow("two payments")
        << "1:15,3:85" << false
        << R"({"commidityPayWx": "15.00", "commidityPayCash": "5.00", "assistantCash": "10.00",
              "serveCash": "5.00", "poolPayCash": "65.00"})"
        << QString() << -1.0;
    QTest::newRow("three payments")
        << "1:10,1:10,2:30.5" << false
        << R"({"commidityPayWx": "20.00", "assistantAli": "10.00", "serveAli": "5.00", "poolPayAli": "15.50"})"
        << QString() << -1.0;
    QTest::newRow("member-bound bill")
        << "3:100" << true
        << R"({"commidityPayCash": "20.00", "assistantCash": "10.00", "serveCash": "5.00", "poolPayCash": "65.00"})"
        << QString() << -1.0;
    QTest::newRow("aggregate payments")
        << "5:30,6:70" << false
        << R"({"commidityPayPolymerization": "20.00", "assistantPolymerization": "10.00",
              "assistantPolymerizationImmobilization": "0.00", "servePolymerizationImmobilization": "5.00",
              "poolPayPolymerizationImmobilization": "65.00"})"
        << QString() << -1.0;
    QTest::newRow("only the period's payments")
        << "1:50@2024-05-21 12:00:00,1:85" << false
        << R"({"commidityPayWx": "20.00", "assistantWx": "10.00", "serveWx": "5.00", "poolPayWx": "50.00"})"
        << QString() << -1.0;
    // Refund lines come off what the bill's payments took, table fee first.
    QTest::newRow("refund off the table fee")
        << "1:100,1:-30" << false
        << R"({"commidityPayWx": "20.00", "assistantWx": "10.00", "serveWx": "5.00", "poolPayWx": "35.00"})"
        << QString() << -1.0;
    QTest::newRow("refund past the table fee")
        << "1:100,1:-70" << false << R"({"commidityPayWx": "20.00", "assistantWx": "10.00"})" << QString()
        << -1.0;
    QTest::newRow("refund past the table fee, then paid again")
        << "1:100,1:-70,1:40" << false
        << R"({"commidityPayWx": "20.00", "assistantWx": "10.00", "serveWx": "5.00", "poolPayWx": "35.00"})"
        << QString() << -1.0;
    QTest::newRow("refund in another channel")
        << "1:100,3:-30" << false
        << R"({"commidityPayWx": "20.00", "assistantWx": "10.00", "serveWx": "5.00", "poolPayWx": "65.00",
              "poolPayCash": "-30.00"})"
        << QString() << -1.0;
    QTest::newRow("refund of a bill paid before the period")
        << "1:100@2024-05-21 12:00:00,1:-30" << false << R"({"poolPayWx": "-30.00"})" << QString() << -1.0;
    // A payment an income row booked is split as booked, whatever the bill's records hold since:
    // the overview reads the same row.
    QTest::newRow("card paid the goods: the money booked to the rest")
        << "3:75" << true << R"({"assistantCash": "10.00", "serveCash": "5.00", "poolPayCash": "60.00"})"
        << "60/0/10/5" << -1.0;
    QTest::newRow("an assistant priced again since")
        << "1:100" << false
        << R"({"commidityPayWx": "20.00", "assistantWx": "10.00", "serveWx": "5.00", "poolPayWx": "65.00"})"
        << "65/20/10/5" << 598.4;
    QTest::newRow("reversed on the next day, priced again since")
        << "1:100@2024-05-21 12:00:00,3:-100" << false
        << R"({"commidityPayCash": "-20.00", "assistantCash": "-10.00", "serveCash": "-5.00", "poolPayCash": "-65.00"})"
        << "65/20/10/5@2024-05-21 12:00:00,-65/-20/-10/-5" << 598.4;
    QTest::newRow("reversed and paid again in two channels")
        << "1:100,3:-100,1:30,2:70" << false
        << R"({"commidityPayWx": "40.00", "assistantWx": "20.00", "serveWx": "5.00", "poolPayWx": "65.00",
              "commidityPayCash": "-20.00", "assistantCash": "-10.00", "serveCash": "-5.00",
              "poolPayCash": "-65.00", "poolPayAli": "70.00"})"
        << "65/20/10/5,-65/-20/-10/-5,100/20/10/0@2024-05-22 13:04:00" << -1.0;
}

void PaymentStatementTest::billSplit()
{
    QFETCH(QString, payments);
    QFETCH(bool, memberBound);
    QFETCH(QString, expected);
    QFETCH(QString, booked);
    QFETCH(double, assistantsSince);
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord (id, order_id, type, is_pay, pay_time, buy_fee, comm, serve_price, "
        "site_use_fee, number, exchange_id) values (1, 1, 1, 1, '2024-05-22 13:00:00', 15, 5, 5, 50, 11, 1)",
        "insert into assistantRecord (type, status, assistant_money, billing_record_id) values (0, 1, 10, 1)",
        "insert into userBuyRecord (order_id, billing_record_id, is_pay, is_refund, pay_time, total_price) "
        "values (1, 1, 1, 0, '2024-05-22 12:00:00', 20)",
    }));
    if (memberBound)
        QVERIFY(LocalSql::run("insert into memberBindingOrder (order_id, user_id) values (1, 5)"));
    double periodPaid = 0;
    int minute = 0;
    for (const QString &payment : payments.split(',')) {
        const QStringList parts = payment.split('@');
        const QStringList typeAndMoney = parts.value(0).split(':');
        const QString date = parts.size() > 1
            ? parts.value(1)
            : QStringLiteral("2024-05-22 13:%1:00").arg(++minute, 2, 10, QLatin1Char('0'));
        QVERIFY(
            LocalSql::run(QStringLiteral("insert into payRecord (billing_record_id, type, status, pay_type, "
                                         "money, date) values (1, 1, 0, %1, %2, '%3')")
                              .arg(typeAndMoney.value(0), typeAndMoney.value(1), date)));
        if (parts.size() == 1)
            periodPaid += typeAndMoney.value(1).toDouble();
    }

    int row = 0;
    for (const QString &income : booked.split(',', Qt::SkipEmptyParts)) {
        const QStringList parts = income.split('@');
        const QStringList amounts = parts.value(0).split('/');
        ++row;
        const QString date = parts.size() > 1
            ? parts.value(1)
            : QStringLiteral("2024-05-22 13:%1:00").arg(row, 2, 10, QLatin1Char('0'));
        QVERIFY(LocalSql::run(
            QStringLiteral("insert into income (time, paySite, payComm, payAssistant, payServer, "
                           "order_id) values ('%1', %2, %3, %4, %5, 1)")
                .arg(date, amounts.value(0), amounts.value(1), amounts.value(2), amounts.value(3))));
    }
    if (assistantsSince >= 0)
        QVERIFY(LocalSql::run(
            QStringLiteral("update assistantRecord set assistant_money = %1").arg(assistantsSince)));

    const QJsonObject reply = report(kToday);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "列表查询成功");
    const QJsonObject figures = flat(reply);
    const QJsonObject want = json(expected);
    double channels = 0;
    for (const char *prefix : { "commidityPay", "lease", "assistant", "serve", "poolPay" }) {
        for (const char *suffix :
            { "Wx", "Ali", "Cash", "Unionpay", "Polymerization", "PolymerizationImmobilization" }) {
            const QString key = QLatin1String(prefix) + QLatin1String(suffix);
            QVERIFY2(figures.contains(key), qPrintable(key));
            QCOMPARE(figures.value(key).toString() + " " + key, want.value(key).toString("0.00") + " " + key);
            channels += figures.value(key).toString().toDouble();
        }
    }
    // Every payment of the period lands in exactly one figure.
    QCOMPARE(QString::number(channels, 'f', 2), QString::number(periodPaid, 'f', 2));
    // The bill's goods, counted once whatever the number of payments, less the split goods.
    QCOMPARE(figures.value("poolInsideComm").toString(),
        QString::number(20
                - (figures.value("commidityPayWx").toString().toDouble()
                    + figures.value("commidityPayAli").toString().toDouble()
                    + figures.value("commidityPayCash").toString().toDouble()
                    + figures.value("commidityPayPolymerization").toString().toDouble()),
            'f', 2));
}

void PaymentStatementTest::cardCounterAndCoupons()
{
    QVERIFY(LocalSql::runAll({
        // A card sold by Alipay, renewals by UnionPay and cash, a card return in cash, a sale the
        // day before.
        "insert into payRecord (billing_record_id, type, status, pay_type, money, date) values "
        "(1, 3, 0, 2, 200, '2024-05-22 11:00:00'), (2, 4, 0, 4, 100, '2024-05-23 00:30:00'),"
        "(3, 9, 0, 3, 50, '2024-05-22 12:00:00'), (4, 5, 1, 3, -30, '2024-05-22 12:30:00'),"
        "(5, 3, 0, 2, 999, '2024-05-21 11:00:00')",
        // A counter sale of 12345.67 paid 12400 in cash with 54.33 given back; one returned, its 8
        // given back by WeChat.
        "insert into userBuyRecord (order_id, billing_record_id, is_pay, is_refund, pay_time, total_price) "
        "values (50, 0, 1, 0, '2024-05-22 14:00:00', 12345.67), (51, 0, 1, 1, '2024-05-22 14:10:00', 8),"
        "(52, 0, 1, 0, '2024-05-22 14:20:00', 16)",
        "insert into payRecord (billing_record_id, type, status, pay_type, money, date) values "
        "(50, 2, 0, 3, 12400, '2024-05-22 14:00:00'), (50, 2, 1, 3, -54.33, '2024-05-22 14:00:00'),"
        "(51, 2, 0, 1, 8, '2024-05-22 14:10:00'), (51, 2, 1, 1, -8, '2024-05-22 14:15:00')",
        // Order 52 paid by member card (a goods order's use), bill 9 by card for 40.
        "insert into memberCardUseRecord (billing_id, is_our, type, status, value, date) values "
        "(52, 1, 1, 2, 16, '2024-05-22 14:20:00'), (9, 1, 1, 1, 40, '2024-05-22 13:00:00')",
        "insert into thirdPartyTicket (id, name) values (1, '美团'), (2, '抖音')",
        "insert into billingCouponRecord (ticket_id, pay_price, billing_pay_time) values "
        "(1, 30, '2024-05-22 13:00:00'), (1, 20, '2024-05-21 13:00:00')",
    }));
    const QJsonObject reply = report(kToday);
    const QJsonObject f = flat(reply);
    QCOMPARE(f.value("newCardPayAli").toString(), "200.00");
    QCOMPARE(f.value("continuePayUnionpay").toString(), "100.00");
    QCOMPARE(f.value("continuePayCash").toString(), "50.00");
    QCOMPARE(f.value("cardRetuenPayCash").toString(), "-30.00");
    QCOMPARE(f.value("commidityPayCash").toString(), "12345.67");
    QCOMPARE(f.value("commidityPayWx").toString(), "0.00");
    QCOMPARE(f.value("commidityPayMember").toString(), "16.00");
    QCOMPARE(f.value("poolPayMember").toString(), "40.00");
    QCOMPARE(f.value("servePayMember").toString(), "0.00");
    QCOMPARE(f.value("poolPayTicket").toString(), "30.00");
    QCOMPARE(f.value("thirdPartyTicket").toObject(),
        json(R"({"0": {"name": "美团总支付", "v": "30.00"}, "1": {"name": "抖音总支付", "v": "0.00"}})"));
    QCOMPARE(reply.value("sqlStartTime").toString(), "2024-05-22 10:00:00");
    QCOMPARE(reply.value("sqlEndTime").toString(), "2024-05-23 09:59:59");
}

// A card use names a goods order by its id and a table bill by the bill's id: a bill numbered as a
// counter order never takes that order's goods for card-paid, on its own day or a later one; a bill
// reversed and paid again in cash counts no card goods for that payment, and one the card paid
// beside cash paid its table.
void PaymentStatementTest::cardUsesMatchTheirOwnKind()
{
    QVERIFY(LocalSql::runAll({
        // Counter order 14 (10.00 in cash) and counter order 15 (8.00 in cash), no card.
        "insert into userBuyRecord (order_id, billing_record_id, is_pay, is_refund, pay_time, total_price) "
        "values (14, 0, 1, 0, '2024-05-22 11:00:00', 10), (15, 0, 1, 0, '2024-05-22 11:30:00', 8)",
        // Bill 14 (order 70) with 6.00 of goods, paid 30 by card; bill 15 (order 71) paid by card the
        // next day, after the period.
        "insert into userBuyRecord (order_id, billing_record_id, is_pay, is_refund, pay_time, total_price) "
        "values (70, 14, 1, 0, '2024-05-22 12:00:00', 6)",
        "insert into memberCardUseRecord (billing_id, is_our, type, status, value, date) values "
        "(14, 1, 1, 1, 30, '2024-05-22 12:00:00'), (15, 1, 1, 1, 20, '2024-05-23 12:00:00')",
        // Bill 16 (order 72), 5.00 of goods paid by card 12 the day before, reversed today (the card
        // given back, the goods taken back) and paid again today in cash.
        "insert into userBuyRecord (id, order_id, billing_record_id, is_pay, is_refund, pay_time, "
        "total_price) "
        "values (900, 72, 16, 1, 0, '2024-05-22 13:00:00', 5)",
        "insert into goodsReversal (line_id, order_id, billing_record_id, total_price, number, paid_time, "
        "time) values (900, 72, 16, 5, 1, '2024-05-21 13:00:00', '2024-05-22 12:30:00')",
        "insert into memberCardUseRecord (billing_id, is_our, type, status, value, date) values "
        "(16, 1, 1, 1, 12, '2024-05-21 13:00:00'), (16, 1, 1, 1, -12, '2024-05-22 12:30:00')",
        // Bill 17 (order 73), 4.00 of goods, paid 10 by card and 20 in cash: the cash took the goods.
        "insert into userBuyRecord (order_id, billing_record_id, is_pay, is_refund, pay_time, total_price) "
        "values (73, 17, 1, 0, '2024-05-22 14:00:00', 4)",
        "insert into memberCardUseRecord (billing_id, is_our, type, status, value, date) values "
        "(17, 1, 1, 1, 10, '2024-05-22 14:00:00')",
        "insert into payRecord (billing_record_id, type, status, pay_type, money, date) values "
        "(17, 1, 0, 3, 20, '2024-05-22 14:00:00')",
    }));
    const QJsonObject f = flat(report(kToday));
    // Bill 14's goods, less bill 16's taken back with its card use.
    QCOMPARE(f.value("commidityPayMember").toString(), "1.00");
    // The card's table uses (30 - 12 + 10) less the goods it paid there.
    QCOMPARE(f.value("poolPayMember").toString(), "27.00");
    // The day before: bill 16's goods paid by card.
    const QJsonObject before
        = flat(report(json(R"({"type": 0, "startTime": "2024-05-21", "endTime": "2024-05-21"})")));
    QCOMPARE(before.value("commidityPayMember").toString(), "5.00");
    QCOMPARE(before.value("poolPayMember").toString(), "7.00");
}

void PaymentStatementTest::emptyPeriod()
{
    const QJsonObject reply = report(kToday);
    QCOMPARE(reply.value("status").toInt(), 200);
    const QJsonObject f = flat(reply);
    QCOMPARE(f.size(), 8 * 6 + 6); // six channels in each of the eight groups, and six more figures
    for (const QString &key : f.keys()) {
        if (key != "thirdPartyTicket")
            QCOMPARE(f.value(key).toString() + key, "0.00" + key);
    }
    QCOMPARE(f.value("thirdPartyTicket").toObject(), QJsonObject());
}

void PaymentStatementTest::unresolvedPeriod()
{
    QVERIFY(LocalSql::run("insert into payRecord (billing_record_id, type, pay_type, money, date) values "
                          "(1, 3, 2, 200, '2024-05-22 11:00:00')"));
    const QJsonObject injected
        = report(json(R"({"type": 0, "startTime": "' or 1=1--", "endTime": "2024-05-22"})"));
    QCOMPARE(injected.value("status").toInt(), 400);
    QCOMPARE(injected.value("message").toString(), "时间格式错误");
    QVERIFY(LocalSql::run("delete from stadium"));
    const QJsonObject noVenue = report(kToday);
    QCOMPARE(noVenue.value("status").toInt(), 400);
    QCOMPARE(noVenue.value("message").toString(), "列表查询失败");
    QCOMPARE(LocalSql::column("select count(*) from payRecord").value(0).toInt(), 1);
}

static RegisterTestClass<PaymentStatementTest> registered;

#include "PaymentStatementTest.moc"
