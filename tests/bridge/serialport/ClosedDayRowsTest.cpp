#include "CounterDay.h"
#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "billing/members/CardOrders.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/joblogging/JobLogging.h"
#include "bridge/membercard/MemberCard.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/statement/Statement.h"
#include "db/RowSet.h"
#include "services/RelayPort.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/LocalSql.h"
#include "support/PageRefunds.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QtTest>

#include <memory>

// Money given back and bills paid again on later days, at the counter of CounterDay: the staff
// app's refund of a prepayment is money of the day and shift it is given back in, by its
// channel, on every screen; paying a bill again, reversing it and moving its card write rows of
// their own day and leave the rows of a closed day as they were; goods given back and a card
// refunded count on their own day, the day sold reads the sale as it was paid.
class ClosedDayRowsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void appRefundCountsOnItsDay_data();
    void appRefundCountsOnItsDay();
    void paidAgainLeavesTheClosedDaysRows();
    void givenBackCountsOnItsDay_data();
    void givenBackCountsOnItsDay();
    void prepaymentKeepsItsDay_data();
    void prepaymentKeepsItsDay();

private:
    std::unique_ptr<TestAppDir> m_dir;
    CounterDay m_day;
};

static RegisterTestClass<ClosedDayRowsTest> registered;

namespace {

QJsonObject json(const QString &text)
{
    return CounterDay::json(text);
}

bool ok(const QJsonObject &reply)
{
    return CounterDay::ok(reply);
}

QString value(const QString &sql)
{
    return CounterDay::value(sql);
}

double number(const QJsonValue &v)
{
    return v.isString() ? v.toString().toDouble() : v.toDouble();
}

// The open shift handed over at `moment`; its id.
qint64 handover(const QString &moment)
{
    CounterDay::at(moment);
    if (!ok(JobLogging().handover(
            json(QString(R"({"current":"前台小王","accept":"前台小李","end_time":"%1","hand_in_money":"0",)"
                         R"("be_extant_money":0,"remark":"","print":0})")
                     .arg(moment)))))
        return 0;
    return value("select max(id) from jobLogging").toLongLong();
}

// The payment statement's money of the channels whose keys end so ("Cash", "Wx").
double paymentChannel(const QJsonObject &statement, const QString &suffix)
{
    double sum = 0;
    for (const QJsonValue &value : statement) {
        const QJsonObject group = value.toObject();
        for (auto it = group.begin(); it != group.end(); ++it)
            if (it.value().isString() && it.key().endsWith(suffix))
                sum += number(it.value());
    }
    return sum;
}

// A day's money by channel on each screen: "<screen> cash|wechat|taken|goods" in cents.
QStringList dayOnEveryScreen(const QString &day, qint64 shift)
{
    const QJsonObject handedOver
        = JobLogging().handoverInfo(QJsonObject { { "id", shift } }).value("data").toObject();
    Statement st;
    const QJsonObject period { { "type", 0 }, { "startTime", day }, { "endTime", day } };
    const QJsonObject overview = st.business(period).value("data").toObject();
    const QJsonObject payments = st.payBusines(period).value("data").toObject();
    const auto cents = [](double money) { return QString::number(qRound64(money * 100)); };
    return {
        "shift " + cents(number(handedOver.value("cash"))) + '|' + cents(number(handedOver.value("wechat"))) + '|'
            + cents(number(handedOver.value("turnoverProceeds"))) + '|'
            + cents(number(handedOver.value("payComm"))),
        "overview " + cents(number(overview.value("cashPay"))) + '|' + cents(number(overview.value("wechatPay")))
            + '|' + cents(number(overview.value("payRecord"))) + '|' + cents(number(overview.value("payComm"))),
        "payment statement " + cents(paymentChannel(payments, "Cash")) + '|'
            + cents(paymentChannel(payments, "Wx")) + '|'
            + cents(paymentChannel(payments, "Cash") + paymentChannel(payments, "Wx")) + '|'
            + cents(number(payments.value("commidity").toObject().value("commidityPayCash"))
                + number(payments.value("commidity").toObject().value("commidityPayWx"))),
    };
}

// The order journal of the days picked: `day`.
QJsonObject journalOf(const QString &day)
{
    return Orders().orderList(QJsonObject { { "timeType", 0 },
        { "between",
            QJsonObject { { "column", "pay_time" }, { "start_time", day + " 00:00:00" },
                { "end_time", day + " 23:59:59" } } } });
}

// A day's orders on each screen: "<screen> orders|money" (money in cents). The shift: its order
// count and takings; the journal: the orders it lists and what they paid, and the first one's state
// and payment; the overview: 结账数 and takings; the day's figures: 商品订单数 and 客单价, and
// 商品客单价 apart.
QStringList ordersOnEveryScreen(const QString &day, qint64 shift)
{
    const auto cents = [](double money) { return QString::number(qRound64(money * 100)); };
    const auto pair = [&](const char *screen, double count, double money) {
        return QString(screen) + ' ' + QString::number(qRound64(count)) + '|' + cents(money);
    };
    const QJsonObject handedOver
        = JobLogging().handoverInfo(QJsonObject { { "id", shift } }).value("data").toObject();
    const QJsonObject journal = journalOf(day);
    const QJsonObject first = journal.value("data").toObject().value("0").toObject();
    Statement st;
    const QJsonObject period { { "type", 0 }, { "startTime", day }, { "endTime", day } };
    const QJsonObject overview = st.business(period).value("data").toObject();
    const QJsonObject figures = Statement::newBusiness(
        QJsonObject(), overview.value("sqlStartTime").toString(), overview.value("sqlEndTime").toString());
    return {
        pair("shift", number(handedOver.value("orderCount")), number(handedOver.value("turnoverProceeds"))),
        pair("journal", number(journal.value("total")), number(journal.value("orderTotalPrice"))),
        pair("listed", number(first.value("status")), number(first.value("pay_price"))),
        pair("overview", number(overview.value("settleCount")), number(overview.value("payRecord"))),
        pair("day", number(figures.value("commodityOrderNumber")),
            number(figures.value("perCustomerTransaction"))),
        "goods " + cents(number(figures.value("commodityPerCustomerTransaction"))),
    };
}

} // namespace

void ClosedDayRowsTest::initTestCase()
{
    QVERIFY(m_day.startBoard());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(m_day.useBoard(*m_dir));
    CounterDay::venueState();
    RemoteCommands::fill(Remote::CommandTable::instance());
    StartUp::connectEngineHooks();
    QStringList venue = CounterDay::venueRows(0);
    venue << "insert into commodity (id,name,price,repertory,allow_mumber_card_pay,type) values "
             "(6,'薯片',15,100,1,1)"
          << "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) "
             "values (4,6,1,100,100,6)"
          << "insert into user (id,tel,status) values (12,'13800000012',1)";
    for (int t = 20; t <= 29; ++t)
        venue << QString("insert into poolTable (id,number,pool_table_type_id,status,use_type,is_virtual,"
                         "comNumber,comChannel,fee_time,is_free) values (%1,%1,1,1,0,0,%1,1,'',0)")
                     .arg(t);
    QVERIFY(LocalSql::runAll(venue));
}

void ClosedDayRowsTest::cleanupTestCase()
{
    RelayPort::close();
    SystemClock::release();
    m_dir.reset();
}

void ClosedDayRowsTest::appRefundCountsOnItsDay_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("when"); // "before the close", "after the close", "after a reversal"
    QTest::addColumn<int>("payType"); // of the refund and the close: 3 cash, 1 微信 by hand
    QTest::addColumn<QString>("firstDay"); // cash|wechat|taken|goods in cents
    QTest::addColumn<QString>("secondDay");

    // 50 taken in advance in cash, the hour's 60 closed with what the bill does not hold. Before
    // the close the app gives 44 back; after the close or the reversal it is refused. The next day
    // the bill is reversed (but after the close, which leaves it paid), all its money given back
    // by the channels that took it.
    int table = 20;
    for (const int payType : { 3, 1 }) {
        const bool cash = payType == 3;
        const char *channel = cash ? "cash" : "微信 by hand";
        QTest::addRow("before the close, %s", channel)
            << table++ << "before the close" << payType << (cash ? "6000|0|6000|0" : "5000|1000|6000|0")
            << (cash ? "-6000|0|-6000|0" : "-5000|-1000|-6000|0");
        QTest::addRow("after the close (refused), %s", channel)
            << table++ << "after the close" << payType << (cash ? "6000|0|6000|0" : "5000|1000|6000|0")
            << "0|0|0|0";
        QTest::addRow("after a reversal (refused), %s", channel)
            << table++ << "after a reversal" << payType << (cash ? "6000|0|6000|0" : "5000|1000|6000|0")
            << (cash ? "-6000|0|-6000|0" : "-5000|-1000|-6000|0");
    }
}

void ClosedDayRowsTest::appRefundCountsOnItsDay()
{
    QFETCH(int, table);
    QFETCH(QString, when);
    QFETCH(int, payType);
    QFETCH(QString, firstDay);
    QFETCH(QString, secondDay);
    // Two days of their own for each case.
    const QDate first = QDate(2027, 3, 1).addDays(2 * (table - 20));
    const QString day1 = first.toString("yyyy-MM-dd");
    const QString day2 = first.addDays(1).toString("yyyy-MM-dd");
    QVERIFY(handover(day1 + " 09:00:00") > 0);

    CounterDay::at(day1 + " 10:00:00");
    QVERIFY(ok(m_day.open(table)));
    const qint64 bill = CounterDay::session(table);
    const qint64 order = value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong();
    QVERIFY(ok(BillingRecord().payBalance(QJsonObject { { "id", bill }, { "price", 50 }, { "type", 3 } })));
    // The app's refund as its remote command sends it: five positional values and its number.
    const auto appRefund = [&](double price, const QString &number) {
        return BillingRecord().returnBalance(int(bill), price, payType, 0, 0,
            QJsonObject { { "0", bill }, { "1", price }, { "2", payType }, { "3", 0 }, { "4", 0 },
                { "request_key", number } });
    };
    if (when == "before the close") {
        CounterDay::at(day1 + " 10:30:00");
        QVERIFY(ok(appRefund(44, "app-" + QString::number(table))));
    }
    const qint64 held = when == "before the close" ? 6 : 50;
    CounterDay::at(day1 + " 11:00:00");
    QVERIFY(ok(m_day.close(table,
        QString(R"("pay":{"0":{"type":%1,"money":"%2.00","is_online_pay":0}})").arg(payType).arg(60 - held))));
    if (when == "after the close") {
        const QString rows = LocalSql::dump();
        const QJsonObject refused = appRefund(5, "app-late-" + QString::number(table));
        QCOMPARE(refused.value("status").toInt(), 400);
        QCOMPARE(refused.value("message").toString(), QString("账单已支付"));
        QCOMPARE(LocalSql::dump(), rows);
    }
    const qint64 shift1 = handover(day1 + " 23:00:00");
    QVERIFY(shift1 > 0);

    CounterDay::at(day2 + " 11:00:00");
    if (when != "after the close") {
        // All the money back by the channels that took it.
        const auto took = [&](int type) {
            return value(QString("select ifnull(sum(money), 0) from payRecord where type = 1 and pay_type = %1 "
                                 "and billing_record_id = %2")
                             .arg(type)
                             .arg(bill))
                .toDouble();
        };
        QJsonObject lines;
        for (const int type : { 3, 1 })
            if (took(type) > 0)
                lines.insert(QString::number(lines.size()),
                    QJsonObject { { "money", took(type) }, { "type", type }, { "is_online_pay", 0 } });
        QVERIFY(ok(Orders().regret(QJsonObject { { "id", order }, { "is_return", 0 }, { "pay", lines } })));
    }
    if (when == "after a reversal") {
        const QString rows = LocalSql::dump();
        QCOMPARE(appRefund(5, "app-late-" + QString::number(table)).value("status").toInt(), 400);
        QCOMPARE(LocalSql::dump(), rows);
    }
    const qint64 shift2 = handover(day2 + " 23:00:00");
    QVERIFY(shift2 > 0);

    const auto expected = [](const QString &figures) {
        return QStringList { "shift " + figures, "overview " + figures, "payment statement " + figures };
    };
    QCOMPARE(dayOnEveryScreen(day1, shift1), expected(firstDay));
    QCOMPARE(dayOnEveryScreen(day2, shift2), expected(secondDay));
}

void ClosedDayRowsTest::paidAgainLeavesTheClosedDaysRows()
{
    // Day 1: customer 11's card (holding 30) bound to table 26, 20 taken in advance, the rest paid
    // at the close by the card and 10 in cash.
    QVERIFY(handover("2027-04-01 09:00:00") > 0);
    CounterDay::at("2027-04-01 09:30:00");
    const QJsonObject sale
        = CardOrders::salePending(QJsonObject { { "user_id", 11 }, { "card_id", 3 }, { "level_id", 1 } });
    QVERIFY(ok(sale));
    QVERIFY(ok(CardOrders::salePay(QJsonObject {
        { "id", sale.value("order_id") }, { "data", CounterDay::cash(3, 100) }, { "erase_price", 0 } })));
    const qint64 card = value("select max(id) from userMember where user_id = 11").toLongLong();
    QVERIFY(LocalSql::run(QString("update userMember set balance = 30, give_balance = 0 where id = %1").arg(card)));
    CounterDay::at("2027-04-01 10:00:00");
    QVERIFY(ok(m_day.open(26)));
    const qint64 bill = CounterDay::session(26);
    const qint64 order = value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong();
    QVERIFY(ok(PoolTable().bindingMember(
        json(QString(R"({"id":%1,"user_id":11,"member_id":%2})").arg(bill).arg(card)))));
    CounterDay::at("2027-04-01 10:30:00");
    QVERIFY(ok(BillingRecord().payBalance(QJsonObject { { "id", bill }, { "price", 20 }, { "type", 3 } })));
    CounterDay::at("2027-04-01 11:00:00");
    QVERIFY(ok(m_day.close(26, R"("pay":{"0":{"type":3,"money":"10.00","is_online_pay":0}})")));
    QVERIFY(handover("2027-04-01 23:00:00") > 0);
    const QString lastOfDay1 = value("select max(id) from payRecord");
    const QString day1Rows = "select * from payRecord where id <= " + lastOfDay1 + " order by id";
    const QStringList before = LocalSql::rows(day1Rows);
    // The bill's lines carry its member as the close stamped them.
    QCOMPARE(value(QString("select group_concat(distinct user_id) from payRecord where type = 1 and "
                           "billing_record_id = %1")
                       .arg(bill)),
        QString("11"));

    const auto cashOf = [&](const QString &after) {
        return value(QString("select ifnull(sum(money), 0) from payRecord where type = 1 and "
                             "billing_record_id = %1 and id > %2")
                         .arg(bill)
                         .arg(after))
            .toDouble();
    };
    const auto reverse = [&](double money) {
        return ok(Orders().regret(json(
            QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":%2,"type":3,"is_online_pay":0}}})")
                .arg(order)
                .arg(money))));
    };
    // Day 2: reversed with its money back, its card taken off, paid again; day 3: reversed and paid
    // again once more.
    CounterDay::at("2027-04-02 10:00:00");
    const double first = cashOf("0");
    QVERIFY(first > 0);
    QVERIFY(reverse(first));
    QCOMPARE(LocalSql::rows(day1Rows), before);
    const QString binding
        = value(QString("select id from memberBindingOrder where order_id = %1").arg(order));
    QVERIFY(!binding.isEmpty());
    QVERIFY(ok(PoolTable().unBindingMoreMember(json(QString(R"({"id":"%1"})").arg(binding)))));
    QCOMPARE(LocalSql::rows(day1Rows), before);
    CounterDay::at("2027-04-02 11:00:00");
    const QString lastLine = value("select max(id) from payRecord");
    QVERIFY(ok(BillingRecord().pendingOrderPay(QJsonObject { { "id", bill }, { "pay", CounterDay::cash(3, 100) } })));
    QCOMPARE(LocalSql::rows(day1Rows), before);
    const double second = cashOf(lastLine);
    QVERIFY(second > 0);
    QVERIFY(handover("2027-04-02 23:00:00") > 0);

    CounterDay::at("2027-04-03 10:00:00");
    QVERIFY(reverse(second));
    CounterDay::at("2027-04-03 11:00:00");
    QVERIFY(ok(BillingRecord().pendingOrderPay(QJsonObject { { "id", bill }, { "pay", CounterDay::cash(3, 100) } })));
    QCOMPARE(LocalSql::rows(day1Rows), before);
    // The payment of day 2 goes to nobody's card, as the bill stood then.
    QCOMPARE(value(QString("select group_concat(distinct user_id) from payRecord where type = 1 and "
                           "billing_record_id = %1 and id > %2 and date like '2027-04-02%'")
                       .arg(bill)
                       .arg(lastLine)),
        QString("0"));
}

void ClosedDayRowsTest::givenBackCountsOnItsDay_data()
{
    QTest::addColumn<QString>("day1");
    QTest::addColumn<QString>("what"); // "whole", "part", "table" (goods of a table bill), "card"
    QTest::addColumn<int>("payType"); // of the sale and the money given back: 3 cash, 1 微信 by hand
    QTest::addColumn<QStringList>("sold"); // the day sold, read after the day given back
    QTest::addColumn<QStringList>("givenBack");
    QTest::addColumn<QStringList>("rest"); // the crisps given back the day after, when named

    // A sale given back whole is taken back as a reversal takes it: one order less on the day given
    // back (its 客单价 the money over the customer taken back); a part given back leaves the order
    // counted where it was sold. The order list of the day given back lists the return beside the
    // money it gave back, so its takings are the day's. The card refund is its own order, on its own day
    // (客单价 leaves out card refunds).
    QTest::newRow("two colas given back, cash")
        << "2027-05-01"
        << "whole" << 3
        << QStringList { "shift 1|2000", "journal 1|2000", "listed 1|2000", "overview 1|2000", "day 1|2000",
               "goods 2000" }
        << QStringList { "shift -1|-2000", "journal 1|-2000", "listed 5|-2000", "overview -1|-2000",
               "day -1|2000", "goods 2000" }
        << QStringList();
    QTest::newRow("two colas given back, 微信 by hand")
        << "2027-05-03"
        << "whole" << 1
        << QStringList { "shift 1|2000", "journal 1|2000", "listed 1|2000", "overview 1|2000", "day 1|2000",
               "goods 2000" }
        << QStringList { "shift -1|-2000", "journal 1|-2000", "listed 5|-2000", "overview -1|-2000",
               "day -1|2000", "goods 2000" }
        << QStringList();
    QTest::newRow("the colas of a sale with crisps given back, cash")
        << "2027-05-05"
        << "part" << 3
        << QStringList { "shift 1|3500", "journal 1|3500", "listed 1|3500", "overview 1|3500", "day 1|3500",
               "goods 3500" }
        << QStringList { "shift 0|-2000", "journal 1|-2000", "listed 1|-2000", "overview 0|-2000", "day 0|0",
               "goods 0" }
        << QStringList();
    QTest::newRow("the colas of a sale with crisps given back, 微信 by hand")
        << "2027-05-07"
        << "part" << 1
        << QStringList { "shift 1|3500", "journal 1|3500", "listed 1|3500", "overview 1|3500", "day 1|3500",
               "goods 3500" }
        << QStringList { "shift 0|-2000", "journal 1|-2000", "listed 1|-2000", "overview 0|-2000", "day 0|0",
               "goods 0" }
        << QStringList();
    // The rest given back the day after takes the sale back as it then stood.
    QTest::newRow("the colas, then the crisps given back, cash")
        << "2027-05-11"
        << "part" << 3
        << QStringList { "shift 1|3500", "journal 1|3500", "listed 1|3500", "overview 1|3500", "day 1|3500",
               "goods 3500" }
        << QStringList { "shift 0|-2000", "journal 1|-2000", "listed 1|-2000", "overview 0|-2000", "day 0|0",
               "goods 0" }
        << QStringList { "shift -1|-1500", "journal 1|-1500", "listed 5|-1500", "overview -1|-1500",
               "day -1|1500", "goods 1500" };
    QTest::newRow("the colas of a table bill given back, cash")
        << "2027-05-15"
        << "table" << 3
        << QStringList { "shift 1|8000", "journal 1|8000", "listed 1|8000", "overview 1|8000", "day 0|8000",
               "goods 2000" }
        << QStringList { "shift 0|-2000", "journal 1|-2000", "listed 1|-2000", "overview 0|-2000", "day 0|0",
               "goods 0" }
        << QStringList();
    QTest::newRow("a card sold, 20 of it refunded in cash")
        << "2027-05-09"
        << "card" << 3
        << QStringList { "shift 1|10000", "journal 1|10000", "listed 1|10000", "overview 1|10000",
               "day 0|10000", "goods 0" }
        << QStringList { "shift 1|-2000", "journal 1|-2000", "listed 1|2000", "overview 1|-2000", "day 0|0",
               "goods 0" }
        << QStringList();
}

void ClosedDayRowsTest::givenBackCountsOnItsDay()
{
    QFETCH(QString, day1);
    QFETCH(QString, what);
    QFETCH(int, payType);
    QFETCH(QStringList, sold);
    QFETCH(QStringList, givenBack);
    QFETCH(QStringList, rest);
    const QString day2 = QDate::fromString(day1, "yyyy-MM-dd").addDays(1).toString("yyyy-MM-dd");
    const QString day3 = QDate::fromString(day1, "yyyy-MM-dd").addDays(2).toString("yyyy-MM-dd");

    // Day 1: a counter sale (two colas, with crisps for a part given back) or a card sold.
    QVERIFY(handover(day1 + " 09:00:00") > 0);
    CounterDay::at(day1 + " 11:00:00");
    qint64 order = 0;
    qint64 card = 0;
    if (what == "card") {
        const QJsonObject sale
            = CardOrders::salePending(QJsonObject { { "user_id", 12 }, { "card_id", 3 }, { "level_id", 1 } });
        QVERIFY(ok(sale));
        QVERIFY(ok(CardOrders::salePay(QJsonObject { { "id", sale.value("order_id") },
            { "data", CounterDay::cash(payType, 100) }, { "erase_price", 0 } })));
        order = sale.value("order_id").toVariant().toLongLong();
        card = value("select max(id) from userMember where user_id = 12").toLongLong();
    } else if (what == "table") {
        QVERIFY(ok(m_day.open(27)));
        const qint64 bill = CounterDay::session(27);
        order = value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong();
        QVERIFY(ok(Commodity().buyRecord(
            json(QString(R"({"billing_record_id":%1,"is_pay":0,"data":{"0":{"area_id":1,"commodity_id":5,)"
                         R"("commodity_name":"可乐","number":2,"unit_price":10}}})")
                     .arg(bill)))));
        CounterDay::at(day1 + " 12:00:00");
        QVERIFY(ok(m_day.close(27, R"("pay":{"0":{"type":3,"money":"500.00","is_online_pay":0}})")));
    } else {
        const QString crisps = what == "part"
            ? QString(
                R"(,"1":{"area_id":1,"commodity_id":6,"commodity_name":"薯片","number":1,"unit_price":15})")
            : QString();
        const QString lines
            = QString(R"({"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":2,)"
                      R"("unit_price":10}%1})")
                  .arg(crisps);
        const QString request
            = QString(R"({"billing_record_id":0,"is_pay":1,"data":%1,"pay":{"0":{"money":%2,)"
                      R"("type":%3,"is_online_pay":0}}})")
                  .arg(lines, QString::number(what == "part" ? 35 : 20), QString::number(payType));
        const QJsonObject sale = Commodity().buyRecord(json(request));
        QVERIFY(ok(sale));
        order = sale.value("order_id").toVariant().toLongLong();
    }
    QVERIFY(order > 0);
    const qint64 shift1 = handover(day1 + " 23:00:00");
    QVERIFY(shift1 > 0);
    const QStringList soldWhenClosed = ordersOnEveryScreen(day1, shift1);
    const auto asListed = [&] {
        QJsonObject row = journalOf(day1).value("data").toObject().value("0").toObject();
        // The card's balance as it stands is no figure of the day.
        QJsonObject cards = row.value("member").toObject();
        for (auto it = cards.begin(); it != cards.end(); ++it) {
            QJsonObject card = it.value().toObject();
            card.remove("balance");
            card.remove("give_balance");
            it.value() = card;
        }
        if (!cards.isEmpty())
            row.insert("member", cards);
        return row;
    };
    const QJsonObject rowWhenClosed = asListed();
    QCOMPARE(RowSet::integer(rowWhenClosed, "id"), order);

    // Day 2: the colas given back, or 20 of the card refunded, by the channel that took them.
    CounterDay::at(day2 + " 11:00:00");
    if (what == "card")
        QVERIFY(ok(MemberCard().returnMember(QJsonObject { { "id", card }, { "user_id", 12 }, { "type", 1 },
            { "balance", 20 }, { "price", -20 }, { "is_return", 0 }, { "remark", "退款" },
            { "pay", CounterDay::cash(payType, 20) } })));
    else
        QVERIFY(ok(pageSalesReturn(
            json(QString(R"({"order_id":%1,"commodity_id":5,"attribute":"","specification":"",)"
                         R"("pay":{"0":{"money":20,"type":%2}}})")
                     .arg(order)
                     .arg(payType)))));
    QCOMPARE(value(QString("select status from orders where id = %1").arg(order)),
        QString(what == "whole" ? "4" : "1"));
    const qint64 shift2 = handover(day2 + " 23:00:00");
    QVERIFY(shift2 > 0);
    const QStringList givenBackWhenClosed = ordersOnEveryScreen(day2, shift2);
    qint64 shift3 = 0;
    if (!rest.isEmpty()) {
        CounterDay::at(day3 + " 11:00:00");
        QVERIFY(ok(pageSalesReturn(
            json(QString(R"({"order_id":%1,"commodity_id":6,"attribute":"","specification":"",)"
                         R"("pay":{"0":{"money":15,"type":%2}}})")
                     .arg(order)
                     .arg(payType)))));
        QCOMPARE(value(QString("select status from orders where id = %1").arg(order)), QString("4"));
        shift3 = handover(day3 + " 23:00:00");
        QVERIFY(shift3 > 0);
    }

    QCOMPARE(soldWhenClosed, sold);
    QCOMPARE(ordersOnEveryScreen(day1, shift1), sold);
    QCOMPARE(asListed(), rowWhenClosed);
    QCOMPARE(givenBackWhenClosed, givenBack);
    QCOMPARE(ordersOnEveryScreen(day2, shift2), givenBack);
    if (!rest.isEmpty())
        QCOMPARE(ordersOnEveryScreen(day3, shift3), rest);
}

#include "ClosedDayRowsTest.moc"

void ClosedDayRowsTest::prepaymentKeepsItsDay_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("close"); // the day the bill closes; "reversed" closes the next day
    QTest::addColumn<QString>("firstDay"); // imprest, the shift's prepay and its count, the line's kind

    QTest::newRow("closed the same day") << 27 << "day 1"
                                         << "0.00|0.00|0|台内";
    QTest::newRow("closed the next day") << 28 << "day 2"
                                         << "50.00|50.00|1|预付费";
    QTest::newRow("closed the next day, reversed the day after") << 29 << "reversed"
                                                                 << "50.00|50.00|1|预付费";
}

// 50 taken in advance in cash on day 1: day 1's running tab and its handed-over shift read the
// line as it stood at their end, whenever its bill closes and is reversed.
void ClosedDayRowsTest::prepaymentKeepsItsDay()
{
    QFETCH(int, table);
    QFETCH(QString, close);
    QFETCH(QString, firstDay);
    const QDate first = QDate(2027, 5, 1).addDays(3 * (table - 27));
    const auto day = [&first](int n) { return first.addDays(n - 1).toString("yyyy-MM-dd"); };
    QVERIFY(handover(day(1) + " 09:00:00") > 0);
    CounterDay::at(day(1) + " 10:00:00");
    QVERIFY(ok(m_day.open(table)));
    const qint64 bill = CounterDay::session(table);
    const qint64 order
        = value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong();
    QVERIFY(ok(BillingRecord().payBalance(QJsonObject { { "id", bill }, { "price", 50 }, { "type", 3 } })));
    const qint64 line = value("select max(id) from payRecord").toLongLong();
    const auto closeBill = [&](const QString &moment) {
        CounterDay::at(moment);
        return ok(m_day.close(table, R"("pay":{"0":{"type":3,"money":"9000.00","is_online_pay":0}})"));
    };
    if (close == "day 1")
        QVERIFY(closeBill(day(1) + " 11:00:00"));
    const qint64 shift = handover(day(1) + " 23:00:00");
    QVERIFY(shift > 0);

    const auto firstDayReads = [&] {
        const QJsonObject tab = Statement().runningTab(
            QJsonObject { { "type", 0 }, { "startTime", day(1) }, { "endTime", day(1) } });
        QString kind = "(no line)";
        for (const QJsonValue &row : tab.value("data").toObject())
            if (row.toObject().value("id").toVariant().toLongLong() == line)
                kind = row.toObject().value("typeName").toString();
        const QJsonObject handedOver
            = JobLogging().handoverInfo(QJsonObject { { "id", shift } }).value("data").toObject();
        return QStringList { tab.value("imprest").toString(), handedOver.value("prepay").toString(),
            handedOver.value("prepayTimes").toVariant().toString(), kind }
            .join('|');
    };
    QCOMPARE(firstDayReads(), firstDay);

    if (close != "day 1")
        QVERIFY(closeBill(day(2) + " 11:00:00"));
    if (close == "reversed") {
        CounterDay::at(day(3) + " 11:00:00");
        const double cash = value(
            QString("select sum(money) from payRecord where type = 1 and billing_record_id = %1").arg(bill))
                                .toDouble();
        QVERIFY(ok(Orders().regret(
            json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":%2,"type":3,"is_online_pay":0}}})")
                     .arg(order)
                     .arg(cash)))));
    }
    QVERIFY(handover(day(3) + " 23:00:00") > 0);
    QCOMPARE(firstDayReads(), firstDay);
}
