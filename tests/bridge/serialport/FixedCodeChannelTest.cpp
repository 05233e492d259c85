#include "CounterDay.h"
#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "billing/members/CardOrders.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/joblogging/JobLogging.h"
#include "bridge/orders/Orders.h"
#include "bridge/statement/Statement.h"
#include "services/RelayPort.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/LocalSql.h"
#include "support/PageRefunds.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

// The venue's printed fixed code (聚合固码) is money the cashier books by hand, as 微信 by hand: at
// every door that takes 微信 by hand it is booked, and every statement counts it under its own
// channel. Each case runs one door with one channel and reads the open shift, the business
// overview and the payment statement of the day before and after.
class FixedCodeChannelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bookedAndCountedUnderItsChannel_data();
    void bookedAndCountedUnderItsChannel();
    void givenBackByHand_data();
    void givenBackByHand();

private:
    std::unique_ptr<TestAppDir> m_dir;
    CounterDay m_day;
    int m_table = 0; // the last table a case opened
    int m_buyers = 20; // each card goes to a customer of its own (21, 22 …)
    int m_hours = 0; // each case runs in hours of its own of the same business day
    int m_days = 0; // each case given back runs on days of its own after that day
    // The clock on to the next hour.
    void nextHour()
    {
        CounterDay::at(QDateTime(QDate(2026, 12, 14), QTime(10, 0))
                           .addSecs(3600 * m_hours++)
                           .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }
};

static RegisterTestClass<FixedCodeChannelTest> registered;

namespace {

double number(const QJsonValue &v)
{
    return v.isString() ? v.toString().toDouble() : v.toDouble();
}

// A channel's figures: the open shift's, the overview's of the day, the payment statement's (the
// sum of its keys of the channel in every group).
// And the order journal's takings of the day (实收: its rows' money, the case's only orders there).
struct Figures
{
    double shift = 0, overview = 0, payments = 0, journal = 0;
};

Figures figures(int payType, const QString &day = QStringLiteral("2026-12-14"))
{
    const QString shiftKey = payType == 6 ? "polymerizationImmobilization" : "wechat";
    const QString overviewKey = payType == 6 ? "polymerizationImmobilization" : "wechatPay";
    const QString suffix = payType == 6 ? "PolymerizationImmobilization" : "Wx";
    const QJsonObject period { { "type", 0 }, { "startTime", day }, { "endTime", day } };
    Statement st;
    Figures f;
    f.shift = number(JobLogging().unHandoverList().value("data").toObject().value(shiftKey));
    f.overview = number(st.business(period).value("data").toObject().value(overviewKey));
    f.journal = number(
        st.orderStatement(QJsonObject { { "timeType", 0 },
                              { "between",
                                  QJsonObject { { "column", "pay_time" }, { "start_time", day + " 00:00:00" },
                                      { "end_time", day + " 23:59:59" } } } })
            .value("pay_price"));
    for (const QJsonValue &group : st.payBusines(period).value("data").toObject()) {
        const QJsonObject g = group.toObject();
        for (auto it = g.begin(); it != g.end(); ++it)
            if (it.value().isString() && it.key().endsWith(suffix))
                f.payments += number(it.value());
    }
    return f;
}

QJsonObject line(int payType, double money)
{
    return QJsonObject { { "0",
        QJsonObject { { "type", payType }, { "money", money }, { "is_online_pay", 0 } } } };
}

const QString kColas
    = R"({"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":2,"unit_price":10}})";

} // namespace

void FixedCodeChannelTest::initTestCase()
{
    QVERIFY(m_day.startBoard());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(m_day.useBoard(*m_dir));
    CounterDay::venueState();
    RemoteCommands::fill(Remote::CommandTable::instance());
    StartUp::connectEngineHooks();
    g_dStadiumAssistantPrice = 10;
    g_nSuperAssistantDeduction = 1;
    QStringList venue = CounterDay::venueRows(12);
    venue += QStringList {
        "insert into user (id,tel,status) select 20 + value, '1390000000' || value, 1 from "
        "json_each('[1,2,3,4,5,6,7,8]')",
        // An assistant of a level whose venue share is a tenth.
        "insert into assistantLevel (id,name,super_award_type,super_award_value,super_award_total) values "
        "(1,'金牌',3,10,0)",
        "insert into assistantUser (id,name,group_id) values (1,'小美',0)",
    };
    QVERIFY(LocalSql::runAll(venue));
}

void FixedCodeChannelTest::cleanupTestCase()
{
    RelayPort::close();
    SystemClock::release();
    m_dir.reset();
}

void FixedCodeChannelTest::bookedAndCountedUnderItsChannel_data()
{
    QTest::addColumn<int>("payType");
    QTest::addColumn<QString>("door");
    QTest::addColumn<double>("amount");
    // The payment statement has no figure of assistant bills (of any channel).
    QTest::addColumn<bool>("onPayments");
    const struct
    {
        const char *door;
        double amount;
        bool onPayments;
    } doors[] = {
        { "close", 60, true },
        { "counter sale", 20, true },
        { "card sale", 100, true },
        { "refill", 50, true },
        { "assistant bill", 60, false },
        { "pay-type edit", 20, true },
    };
    for (const int payType : { 6, 1 })
        for (const auto &d : doors)
            QTest::addRow("%s, %s", payType == 6 ? "fixed code" : "WeChat by hand", d.door)
                << payType << d.door << d.amount << d.onPayments;
}

void FixedCodeChannelTest::bookedAndCountedUnderItsChannel()
{
    QFETCH(int, payType);
    QFETCH(QString, door);
    QFETCH(double, amount);
    QFETCH(bool, onPayments);
    g_lastSubmitStamp = 0;
    nextHour();
    const QString lines = QString("select count(*) from payRecord where pay_type = %1").arg(payType);
    // A card to refill, sold beforehand in cash.
    qint64 card = 0;
    if (door == "refill") {
        const QJsonObject sale = CardOrders::salePending(
            QJsonObject { { "user_id", ++m_buyers }, { "card_id", 3 }, { "level_id", 1 } });
        QVERIFY(CounterDay::ok(sale));
        QVERIFY(CounterDay::ok(CardOrders::salePay(QJsonObject {
            { "id", sale.value("order_id") }, { "data", line(3, 100) }, { "erase_price", 0 } })));
        card = CounterDay::value("select max(id) from userMember").toLongLong();
    }
    // A table played for an hour.
    if (door == "close") {
        QVERIFY(CounterDay::ok(m_day.open(++m_table)));
        nextHour();
    }
    // Goods sold in cash, whose line the cashier then says came by the channel.
    qint64 cashLine = 0;
    if (door == "pay-type edit") {
        QVERIFY(CounterDay::ok(Commodity().buyRecord(CounterDay::json(
            QString(R"({"billing_record_id":0,"is_pay":1,"data":%1,"pay":{"0":{"money":20,"type":3}}})")
                .arg(kColas)))));
        cashLine = CounterDay::value("select max(id) from payRecord").toLongLong();
    }
    const QString linesBefore = CounterDay::value(lines);
    const Figures before = figures(payType);

    QJsonObject reply;
    const QString pay
        = QString::fromUtf8(QJsonDocument(line(payType, amount)).toJson(QJsonDocument::Compact));
    if (door == "close") {
        reply = m_day.close(m_table, QString(R"("pay":%1)").arg(pay));
    } else if (door == "counter sale") {
        reply = Commodity().buyRecord(CounterDay::json(
            QString(R"({"billing_record_id":0,"is_pay":1,"data":%1,"pay":%2})").arg(kColas, pay)));
    } else if (door == "card sale") {
        const QJsonObject sale = CardOrders::salePending(
            QJsonObject { { "user_id", ++m_buyers }, { "card_id", 3 }, { "level_id", 1 } });
        QVERIFY(CounterDay::ok(sale));
        reply = CardOrders::salePay(QJsonObject {
            { "id", sale.value("order_id") }, { "data", line(payType, amount) }, { "erase_price", 0 } });
    } else if (door == "refill") {
        const QJsonObject refill
            = CardOrders::refillPending(QJsonObject { { "user_id", m_buyers }, { "member_id", card },
                { "status", 0 }, { "balance", 50 }, { "presenter_balance", 0 }, { "order_price", 50 } });
        QVERIFY(CounterDay::ok(refill));
        reply = CardOrders::refillPay(QJsonObject { { "id", refill.value("order_id") },
                                          { "data", line(payType, amount) }, { "erase_price", 0 } },
            nullptr);
    } else if (door == "assistant bill") {
        reply = BillingRecord().assistantPay(CounterDay::json(QString(
            R"({"assistant":{"0":{"assistant_user_id":1,"assistant_user_name":"小美","assistant_level_id":1,)"
            R"("assistant_level_name":"金牌","coach_id":0,"number":1,"single_assistant_price":50,)"
            R"("divedePerson":""}},"pay":%1})")
                                                                  .arg(pay)));
    } else {
        reply = Orders().updatePayRecord(QJsonObject { { "id", cashLine }, { "pay_type", payType } });
    }
    QVERIFY(CounterDay::ok(reply));

    QCOMPARE(CounterDay::value(lines).toInt(), linesBefore.toInt() + 1);
    const Figures after = figures(payType);
    QCOMPARE(qRound64((after.shift - before.shift) * 100), qRound64(amount * 100));
    QCOMPARE(qRound64((after.overview - before.overview) * 100), qRound64(amount * 100));
    QCOMPARE(qRound64((after.payments - before.payments) * 100), onPayments ? qRound64(amount * 100) : 0);
}

void FixedCodeChannelTest::givenBackByHand_data()
{
    QTest::addColumn<int>("payType");
    QTest::addColumn<QString>("door");
    QTest::addColumn<bool>("nextDay"); // given back on the day after the sale, else on its day
    for (const int payType : { 6, 1 })
        for (const char *door : { "table reversal", "counter sale reversal", "goods return" })
            for (const bool nextDay : { false, true })
                QTest::addRow("%s, %s, %s", payType == 6 ? "fixed code" : "WeChat by hand", door,
                    nextDay ? "the next day" : "the same day")
                    << payType << QString(door) << nextDay;
}

// Money taken by the channel is given back by hand at the reversal and the goods return, as a line
// of the channel on the day it goes back: the shift and that day net to nothing, the day it was
// taken keeps it.
void FixedCodeChannelTest::givenBackByHand()
{
    QFETCH(int, payType);
    QFETCH(QString, door);
    QFETCH(bool, nextDay);
    g_lastSubmitStamp = 0;
    const QDate sold = QDate(2026, 12, 16).addDays(2 * m_days++);
    const QDate back = nextDay ? sold.addDays(1) : sold;
    const QString soldDay = sold.toString(Qt::ISODate);
    const QString backDay = back.toString(Qt::ISODate);
    const auto at = [](const QDate &day, int hour) {
        CounterDay::at(QDateTime(day, QTime(hour, 0)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    };
    // An hour at the standard charge, or two colas.
    const double amount = door == "table reversal" ? 60 : 20;
    const qint64 cents = qRound64(amount * 100);
    const QString pay
        = QString::fromUtf8(QJsonDocument(line(payType, amount)).toJson(QJsonDocument::Compact));

    at(sold, 11);
    const Figures soldBefore = figures(payType, soldDay);
    const Figures backBefore = figures(payType, backDay);
    qint64 order = 0;
    if (door == "table reversal") {
        QVERIFY(CounterDay::ok(m_day.open(++m_table)));
        at(sold, 12);
        QVERIFY(CounterDay::ok(m_day.close(m_table, QString(R"("pay":%1)").arg(pay))));
        order = CounterDay::value(
            QString("select order_id from billingRecord where number = %1 order by id desc "
                    "limit 1")
                .arg(m_table))
                    .toLongLong();
    } else {
        const QJsonObject sale = Commodity().buyRecord(CounterDay::json(
            QString(R"({"billing_record_id":0,"is_pay":1,"data":%1,"pay":%2})").arg(kColas, pay)));
        QVERIFY(CounterDay::ok(sale));
        order = sale.value("order_id").toVariant().toLongLong();
    }
    QVERIFY(order > 0);
    QCOMPARE(
        CounterDay::value(QString("select printf('%.2f', sum(money)) from payRecord where pay_type = %1 and "
                                  "billing_record_id in (select id from billingRecord where order_id = %2 "
                                  "union select %2)")
                              .arg(payType)
                              .arg(order)),
        QString::number(amount, 'f', 2));
    const Figures soldAfter = figures(payType, soldDay);
    QCOMPARE(qRound64((soldAfter.shift - soldBefore.shift) * 100), cents);
    QCOMPARE(qRound64((soldAfter.overview - soldBefore.overview) * 100), cents);

    at(back, 15);
    const QJsonObject reply = door == "goods return"
        ? pageSalesReturn(CounterDay::json(
            QString(R"({"order_id":%1,"commodity_id":5,"attribute":"","specification":"","pay":%2})")
                .arg(order)
                .arg(pay)))
        : Orders().regret(
            CounterDay::json(QString(R"({"id":%1,"is_return":1,"pay":%2})").arg(order).arg(pay)));
    QVERIFY(CounterDay::ok(reply));

    // The money went back by hand as a line of the channel, dated the day it went back.
    QCOMPARE(CounterDay::value(QString(
                 "select printf('%.2f', money)||' '||substr(date,1,10) from payRecord where pay_type = %1 "
                 "and money < 0 order by id desc limit 1")
                                   .arg(payType)),
        QString("-%1 %2").arg(QString::number(amount, 'f', 2), backDay));
    const Figures soldNow = figures(payType, soldDay);
    const Figures backNow = figures(payType, backDay);
    // The shift nets to nothing.
    QCOMPARE(qRound64(soldNow.shift * 100), qRound64(soldBefore.shift * 100));
    // The order journal lists the money given back as a row of the day it went back.
    QCOMPARE(qRound64((backNow.journal - backBefore.journal) * 100),
        qRound64((backNow.overview - backBefore.overview) * 100));
    if (nextDay) {
        // The day it was taken keeps it; the day it went back counts it off.
        QCOMPARE(qRound64(soldNow.journal * 100), qRound64(soldAfter.journal * 100));
        QCOMPARE(qRound64(soldNow.overview * 100), qRound64(soldAfter.overview * 100));
        QCOMPARE(qRound64(soldNow.payments * 100), qRound64(soldAfter.payments * 100));
        QCOMPARE(qRound64((backNow.overview - backBefore.overview) * 100), -cents);
        QCOMPARE(qRound64((backNow.payments - backBefore.payments) * 100), -cents);
    } else {
        QCOMPARE(qRound64(backNow.overview * 100), qRound64(backBefore.overview * 100));
        QCOMPARE(qRound64(backNow.payments * 100), qRound64(backBefore.payments * 100));
    }
}

#include "FixedCodeChannelTest.moc"
