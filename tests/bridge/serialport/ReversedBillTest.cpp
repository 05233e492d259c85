#include "CounterDay.h"
#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "billing/board/TableDetail.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/members/MemberRecords.h"
#include "billing/pass/Billing.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

// A table bill reversed on a later day and paid again: every session and assistant keeps the
// time and money it was paid with, the reversed bill is paid again on the roads that pay bills,
// and money a terminal gave back of a prepayment is no longer counted as paid: not at the close,
// not in the bill's figures, not by the reversal's refund bound.
class ReversedBillTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void paidAgainAsPaidBefore_data();
    void paidAgainAsPaidBefore();
    void terminalsPrepaymentRefundBeforeTheClose_data();
    void terminalsPrepaymentRefundBeforeTheClose();

private:
    static QJsonObject json(const QString &text) { return CounterDay::json(text); }
    static QString value(const QString &sql) { return CounterDay::value(sql); }
    static void at(const QString &moment) { CounterDay::at(moment); }
    // What the bill's order asks now (the checkout's figures, money and their parts).
    static QJsonObject asked(qint64 order);
    // The bill's stored money: the session's fee and each assistant's time and money.
    static QString stored(qint64 bill);
    // What each reader shows paid on the bill of `table`: the checkout, the table's detail on the
    // board, the bill's listed totals alone and in a set, the staff app's list of records.
    static QString paidFigures(int table, qint64 bill, qint64 order);

    std::unique_ptr<TestAppDir> m_dir;
    CounterDay m_day;
    int m_table = 0;
};

static RegisterTestClass<ReversedBillTest> registered;

void ReversedBillTest::initTestCase()
{
    QVERIFY(m_day.startBoard());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(m_day.useBoard(*m_dir));
    CounterDay::venueState();
    RemoteCommands::fill(Remote::CommandTable::instance());
    StartUp::connectEngineHooks();
    QStringList venue = CounterDay::venueRows(12);
    venue += QStringList {
        // Assistants at 30.00 an hour, by the minute from the first.
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (5,1,0,0,1,1,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price,section_time) values (51,5,0,24,30,1)",
        "insert into assistantLevel (id,name,award_type,award_value,award_total,charge_id) values "
        "(1,'初级',1,0,0,5)",
        "insert into assistantUser (id,name,tel,type,status,assistant_level_id,group_id,award_type,"
        "award_value,award_total) values (1,'小美','',0,0,1,0,0,0,0),(2,'小丽','',0,0,1,0,0,0,0)",
        "insert or replace into setPoolTableAssitantsNums (id,setPoolTableAssitantsNums) values (1,5)",
    };
    QVERIFY(LocalSql::runAll(venue));
}

void ReversedBillTest::init()
{
    // Each case on a table of its own.
    ++m_table;
}

void ReversedBillTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

QJsonObject ReversedBillTest::asked(qint64 order)
{
    return CheckoutMgr::GetInstance()
        .calculateOrderPrice(QJsonObject { { "id", order } })
        .value("data")
        .toObject();
}

QString ReversedBillTest::stored(qint64 bill)
{
    return LocalSql::column(
        QString(
            "select printf('%.2f', site_use_fee - round_amount) || ' ' || ifnull(end,'') from billingRecord "
            "where id = %1 union all select assistant_user_name || ' ' || printf('%.2f', assistant_money) || "
            "' "
            "' || printf('%.2f', assistant_origin_money) from assistantRecord where billing_record_id = %1")
            .arg(bill))
        .join(" | ");
}

QString ReversedBillTest::paidFigures(int table, qint64 bill, qint64 order)
{
    const QJsonObject shown = TableDetail::show(table).value("data").toObject().value("0").toObject();
    double listed = -1;
    for (const QJsonValue &row : BillingRecord().billingRecordList(9, "", "").value("data").toObject())
        if (row.toObject().value("id").toVariant().toLongLong() == bill)
            listed = row.toObject().value("already_pay_price").toDouble();
    return QStringList {
        "checkout " + asked(order).value("alreadyPayPrice").toString(),
        "board " + shown.value("already_pay_price").toString(),
        "board entry "
            + QString::number(
                shown.value("data").toObject().value("0").toObject().value("already_pay_price").toDouble(),
                'f', 2),
        "totals "
            + QString::number(Bill::Billing()
                                  .relatedBillTotals(QString::number(bill))
                                  .value("already_pay_price")
                                  .toDouble(),
                'f', 2),
        "app's list " + QString::number(listed, 'f', 2),
        "totals in a set "
            + QString::number(
                Bill::Billing().relatedBillTotals(QList<qint64> { bill }).value(bill).alreadyPay, 'f', 2),
    }
        .join(" | ");
}

void ReversedBillTest::paidAgainAsPaidBefore_data()
{
    QTest::addColumn<QString>("road");
    // When the assistants are booked.
    QTest::addColumn<QString>("bookedAt");
    // What is paused when the table is closed, and since when: an assistant by name, or the
    // table with its assistants.
    QTest::addColumn<QString>("paused");
    QTest::addColumn<QString>("pausedAt");
    // Where each assistant ends once the reversal has taken the bill back: where it was priced at
    // the payment (the moment after it), a timed one where its countdown ran out.
    QTest::addColumn<QStringList>("ends");
    const QStringList ends { "小美 11:00:01", "小丽 10:30:00" };
    QTest::newRow("the page's order payment") << "order"
                                              << "10:00:00" << QString() << QString() << ends;
    QTest::newRow("a parked bill") << "parked"
                                   << "10:00:00" << QString() << QString() << ends;
    // 59 minutes 31 seconds are paid as an hour.
    QTest::newRow("assistants booked half a minute in")
        << "parked"
        << "10:00:30" << QString() << QString() << QStringList { "小美 11:00:01", "小丽 10:30:30" };
    // Paid for 30 minutes 31 seconds, that is 31 minutes.
    QTest::newRow("the hourly assistant paused at the close") << "parked"
                                                              << "10:00:00"
                                                              << "小美"
                                                              << "10:30:31" << ends;
    QTest::newRow("the timed assistant paused at the close, its countdown standing")
        << "order"
        << "10:00:00"
        << "小丽"
        << "10:10:00" << QStringList { "小美 11:00:01", "小丽 11:00:01" };
    QTest::newRow("the table paused with its assistants at the close")
        << "parked"
        << "10:00:00"
        << "table"
        << "10:20:31" << QStringList { "小美 11:00:01", "小丽 11:00:01" };
}

// Played 10:00 to 11:00 on 1 February with an hourly assistant and one timed to finish after
// half an hour (one of them or the table paused at the close in some cases), paid in cash;
// reversed the next day with the cash given back; its figures asked again, and paid again on the
// road of the case later still.
void ReversedBillTest::paidAgainAsPaidBefore()
{
    QFETCH(QString, road);
    QFETCH(QString, bookedAt);
    QFETCH(QString, paused);
    QFETCH(QString, pausedAt);
    QFETCH(QStringList, ends);
    const int table = m_table;
    const QString day = QString("2027-02-%1").arg(2 * table - 1, 2, 10, QChar('0'));
    const QString next = QString("2027-02-%1").arg(2 * table, 2, 10, QChar('0'));
    at(day + " 10:00:00");
    QVERIFY(CounterDay::ok(m_day.open(table)));
    const qint64 bill = CounterDay::session(table);
    const qint64 order
        = value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong();
    PoolTable tables;
    at(day + " " + bookedAt);
    QVERIFY(CounterDay::ok(tables.addAssistant(
        QJsonObject { { "billing_record_id", bill }, { "assistant_user", 1 }, { "way", 0 } })));
    QVERIFY(CounterDay::ok(tables.addAssistant(QJsonObject { { "billing_record_id", bill },
        { "assistant_user", 2 }, { "way", 1 }, { "way_second", 1800 }, { "way_type", 2 } })));
    if (!paused.isEmpty()) {
        at(day + " " + pausedAt);
        const QJsonObject reply = paused == "table"
            ? tables.stopBilling(QJsonObject {
                { "billing_id", bill }, { "type", 0 }, { "light", 1 }, { "is_assistant_stop", 1 } })
            : tables.assistantStop(QJsonObject { { "id",
                                                     value(QString("select id from assistantRecord where "
                                                                   "billing_record_id = %1 and "
                                                                   "assistant_user_name = '%2'")
                                                               .arg(bill)
                                                               .arg(paused))
                                                         .toLongLong() },
                { "status", 1 } });
        QVERIFY(CounterDay::ok(reply));
    }

    at(day + " 11:00:00");
    const QJsonObject before = asked(order);
    const QString due = before.value("payable").toString();
    QVERIFY(due.toDouble() > 60);
    QVERIFY(CounterDay::ok(
        m_day.close(table, QString(R"("pay":{"0":{"type":3,"money":"%1","is_online_pay":0}})").arg(due))));
    const QString paid = stored(bill);

    // The next day, the cash given back whole: nothing of the bill is re-timed.
    at(next + " 11:00:00");
    QVERIFY(CounterDay::ok(Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"type":3,"money":%2,"is_online_pay":0}}})")
                 .arg(order)
                 .arg(due)))));
    QCOMPARE(stored(bill), paid);
    // Each ends where it was paid for: the hourly one where the payment priced it, the timed one
    // where its countdown ran out. A pause open at the payment ends there too.
    QStringList ended;
    for (const QString &end : ends)
        ended << end.section(' ', 0, 0) + " " + day + " " + end.section(' ', 1);
    QCOMPARE(LocalSql::column(QString(
                 "select assistant_user_name || ' ' || end_time from assistantRecord where billing_record_id "
                 "= %1 order by id")
                                  .arg(bill)),
        ended);
    QCOMPARE(
        value(QString(
            "select count(*) from stopRecord where switchType = 0 and type = 1 and parent_id in (select id "
            "from assistantRecord where billing_record_id = %1)")
                  .arg(bill)),
        QString("0"));
    const QJsonObject again = asked(order);
    QStringList differ;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (again.value(it.key()) != it.value())
            differ
                << QString("%1: %2, paid %3")
                       .arg(it.key(),
                           QJsonDocument(QJsonObject { { "v", again.value(it.key()) } })
                               .toJson(QJsonDocument::Compact),
                           QJsonDocument(QJsonObject { { "v", it.value() } }).toJson(QJsonDocument::Compact));
    QCOMPARE(differ.join('\n'), QString());

    // Paid again later still, the exact figures, booked once.
    at(next + " 12:30:00");
    const QJsonObject pay { { "0",
        QJsonObject { { "type", 3 }, { "money", due }, { "is_online_pay", 0 } } } };
    const QJsonObject reply = road == "order"
        ? Orders().newOrderPay(QJsonObject { { "id", order }, { "pay", pay } })
        : BillingRecord().pendingOrderPay(QJsonObject { { "id", bill }, { "pay", pay } });
    QVERIFY(CounterDay::ok(reply));
    QCOMPARE(stored(bill), paid);
    QCOMPARE(value(QString("select status || ' ' || printf('%.2f', pay_price) from orders where id = %1")
                       .arg(order)),
        "1 " + due);
    QCOMPARE(value(QString(
                 "select printf('%.2f', sum(money)) || ' ' || count(*) from payRecord where type = 1 and "
                 "billing_record_id = %1 and date >= '%2'")
                       .arg(bill)
                       .arg(next + " 12:00:00")),
        due + " 1");
    QCOMPARE(value(QString("select type || ' ' || is_pay from billingRecord where id = %1").arg(bill)),
        QString("1 1"));
}

void ReversedBillTest::terminalsPrepaymentRefundBeforeTheClose_data()
{
    QTest::addColumn<int>("channel"); // the pay type the app gives back on
    QTest::addColumn<QString>("reversed"); // the cash the reversal asks to give back
    QTest::addColumn<bool>("refused");

    QTest::newRow("given back in cash, reversal asks a cent more than held") << 3 << "60.01" << true;
    QTest::newRow("given back in cash, reversal asks what is held") << 3 << "60.00" << false;
    QTest::newRow("given back as WeChat by hand, reversal asks a cent more than held")
        << 1 << "60.01" << true;
    QTest::newRow("given back as WeChat by hand, reversal asks what is held") << 1 << "60.00" << false;
}

// 100.00 paid in advance on a table in cash, 94.00 of it given back from the staff app: every
// reader shows 6.00 paid, the table's hour (60.00) closes for 54.00 more, and the bill counts
// 60.00 paid. Reversed the next day, it gives back at most those 60.00: a cent more is refused
// and writes nothing.
void ReversedBillTest::terminalsPrepaymentRefundBeforeTheClose()
{
    QFETCH(int, channel);
    QFETCH(QString, reversed);
    QFETCH(bool, refused);
    const int table = m_table;
    const QString day = QString("2027-03-%1").arg(2 * table - 1, 2, 10, QChar('0'));
    const QString next = QString("2027-03-%1").arg(2 * table, 2, 10, QChar('0'));
    TestAppDir::logIn(1, 1, { "order" }, 10);
    at(day + " 10:00:00");
    QVERIFY(CounterDay::ok(m_day.open(table)));
    const qint64 bill = CounterDay::session(table);
    const qint64 order
        = value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong();
    QVERIFY(CounterDay::ok(
        BillingRecord().payBalance(QJsonObject { { "id", bill }, { "price", 100 }, { "type", 3 } })));
    at(day + " 10:30:00");
    QVERIFY(CounterDay::ok(BillingRecord().returnBalance(int(bill), 94, channel, 0, 0)));
    // Nothing more than is held goes back.
    QCOMPARE(BillingRecord().returnBalance(int(bill), 6.01, channel, 0, 0).value("status").toInt(), 400);

    at(day + " 11:00:00");
    QCOMPARE(paidFigures(table, bill, order),
        QString(
            "checkout 6.00 | board 6.00 | board entry 6.00 | totals 6.00 | app's list 6.00 | totals in a set "
            "6.00"));
    QCOMPARE(asked(order).value("payable").toString(), QString("54.00"));
    QVERIFY(
        CounterDay::ok(m_day.close(table, R"("pay":{"0":{"type":3,"money":"54.00","is_online_pay":0}})")));
    QCOMPARE(value(QString("select status || ' ' || printf('%.2f', pay_price) from orders where id = %1")
                       .arg(order)),
        QString("1 54.00"));
    QCOMPARE(value(QString("select type || ' ' || is_pay from billingRecord where id = %1").arg(bill)),
        QString("1 1"));
    QCOMPARE(
        value(QString("select printf('%.2f', sum(money)) from payRecord where billing_record_id = %1 and "
                      "(type = 1 or (type = 2 and date is null))")
                  .arg(bill)),
        QString("60.00"));
    // The listed totals count what the close did: 6.00 held and 54.00 paid.
    QCOMPARE(
        Bill::Billing().relatedBillTotals(QString::number(bill)).value("already_pay_price").toDouble(), 60.0);
    QCOMPARE(Bill::Billing().relatedBillTotals(QList<qint64> { bill }).value(bill).alreadyPay, 60.0);
    // So does a member's list of bills, were the bill a member's.
    const qint64 member = 900 + table;
    QVERIFY(LocalSql::runAll(
        { QString("update billingRecord set user_id = %1 where id = %2").arg(member).arg(bill) }));
    QCOMPARE(MemberRecords::show(member)
                 .value("data")
                 .toObject()
                 .value("0")
                 .toObject()
                 .value("already_pay_price")
                 .toDouble(),
        60.0);
    QVERIFY(LocalSql::runAll({ QString("update billingRecord set user_id = 0 where id = %1").arg(bill) }));

    // The next day, reversed with the cash given back.
    at(next + " 11:00:00");
    const QString before = LocalSql::dump();
    const QJsonObject reply = Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"type":3,"money":%2,"is_online_pay":0}}})")
                 .arg(order)
                 .arg(reversed)));
    if (refused) {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(reply.value("message").toString(), QString("退款金额不能超过实收金额"));
        QCOMPARE(LocalSql::dump(), before);
        return;
    }
    QVERIFY(CounterDay::ok(reply));
    // All of it given back: the bill holds nothing more.
    QCOMPARE(
        Bill::Billing().relatedBillTotals(QString::number(bill)).value("already_pay_price").toDouble(), 0.0);
    QCOMPARE(
        value(QString("select printf('%.2f', sum(money)) from payRecord where billing_record_id = %1 and "
                      "(type = 1 or (type = 2 and date is null))")
                  .arg(bill)),
        QString("0.00"));
}

#include "ReversedBillTest.moc"
