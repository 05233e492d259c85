/*
 * Drives the billing calculator, the data-access object and the controller directly, without an
 * event loop or a running timer pass. The allocation and fee tests hand a context to the
 * calculator and compare what it returns, while the data-access and saving tests write to a
 * temporary database and read it back with SQL. Fees depend on the clock pinned at 12:50, so the
 * expected amounts hold only for that moment. Warnings that belong to a refused operation are
 * announced before the call, and a missing one fails the test.
 */
#include "app/state/globals.h"
#include "billing/autobilling/BillingCalculator.h"
#include "billing/autobilling/BillingControl.h"
#include "billing/kernel/Money.h"
#include "db/BillingDao.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QSignalSpy>
#include <QtTest>

#include <ctime>

// The automatic billing group on a pinned clock: the calculator's fee rules, the split of a total
// over member cards, the data-access object's checks and the controller, which nothing in the
// program starts.
class AutoBillingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void allocation_data();
    void allocation();
    void siteFee_data();
    void siteFee();
    void daoChecks();
    void controllerStartsOneTimer();
    void refusedDeductionWritesNoRow_data();
    void refusedDeductionWritesNoRow();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

// The card lists travel from the data functions to the tests inside a QVariant, which needs their
// type declared to Qt's meta-type system.
Q_DECLARE_METATYPE(QList<MemberCardInfo>)

namespace {

// The defaults describe a plain balance card. The time cards below pass type 4, their seconds and
// useTime.
MemberCardInfo card(
    int id, double balance, bool payFromBalance, int type = 1, int second = 0, bool useTime = false)
{
    MemberCardInfo c;
    c.member_id = id;
    c.balance = balance;
    c.payFromBalance = payFromBalance;
    c.type = type;
    c.second = second;
    c.useTime = useTime;
    return c;
}

QString text(const QString &sql)
{
    const QStringList values = LocalSql::column(sql);
    return values.isEmpty() ? QStringLiteral("<none>") : values.first();
}

} // namespace

void AutoBillingTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    // Debug output is silenced for the whole run; controllerStartsOneTimer() turns part of it back
    // on for its own check.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // The site fees are counted up to this moment: a start at 10:20 means 150 minutes, one at
    // 11:35 means 75.
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(12, 50)));
}

void AutoBillingTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

// Entries "member:allocated/paid/secondsAfter" in the order made, and the cash left.
void AutoBillingTest::allocation_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("total");
    QTest::addColumn<QList<MemberCardInfo>>("cards");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("paidByCards");

    const QList<MemberCardInfo> ab { card(1, 100, true), card(2, 80, true) };
    // The smaller card is passed first on purpose: the expected entries show the card with 100
    // being used up before the other pays the remaining 50.
    QTest::newRow("by balance, 150 over 100 + 80")
        << 0 << 150.0 << QList<MemberCardInfo> { card(2, 80, true), card(1, 100, true) }
        << QStringList { "1:100.00/100.00/0", "2:50.00/50.00/0" } << "150.00";
    // The second card gets no entry at all once the total is covered.
    QTest::newRow("by balance, the first covers it")
        << 0 << 50.0 << ab << QStringList { "1:50.00/50.00/0" } << "50.00";
    // The balance pays 10 of the 25. The other 15 at 30 an hour are half an hour, so 1800 of the
    // card's 3600 seconds remain.
    QTest::newRow("by balance, a time card pays the rest in time")
        << 0 << 25.0 << QList<MemberCardInfo> { card(3, 10, true, 4, 3600, true) }
        << QStringList { "3:25.00/10.00/1800" } << "10.00";
    // Its balance of 20 may not be used and it holds no time, yet the card still appears in the
    // result with zeros.
    QTest::newRow("by balance, a card that cannot pay gets an empty entry")
        << 0 << 50.0 << QList<MemberCardInfo> { card(4, 20, false) } << QStringList { "4:0.00/0.00/0" }
        << "0.00";
    // The shares follow the balances: 50 × 60 / 100 = 30 and 50 × 40 / 100 = 20.
    QTest::newRow("proportional shares")
        << 1 << 50.0 << QList<MemberCardInfo> { card(1, 60, true), card(2, 40, true) }
        << QStringList { "1:30.00/30.00/0", "2:20.00/20.00/0" } << "50.00";
    // The allocated amounts add up to 150 against a total of 100, while the amounts paid come to
    // 100.
    QTest::newRow("proportional with a term card is not normalised")
        << 1 << 100.0 << QList<MemberCardInfo> { card(1, 100, true), card(2, 0, true, 4, 3600, true) }
        << QStringList { "1:100.00/100.00/0", "2:50.00/0.00/0" } << "100.00";
    // The balances sum to zero, so there is no proportion to work out; both cards still get an
    // entry.
    QTest::newRow("proportional without balances leaves it all to cash")
        << 1 << 50.0 << QList<MemberCardInfo> { card(1, 0, true), card(2, 0, true) }
        << QStringList { "1:0.00/0.00/0", "2:0.00/0.00/0" } << "0.00";
    // Thirds of 100: 33.3333 each, the cents taken after summing the three.
    QTest::newRow("even thirds") << 2 << 100.0
                                 << QList<MemberCardInfo> { card(1, 100, true), card(2, 100, true),
                                        card(3, 100, true) }
                                 << QStringList { "1:33.33/33.33/0", "2:33.33/33.33/0", "3:33.33/33.33/0" }
                                 << "100.00";
}

void AutoBillingTest::allocation()
{
    QFETCH(int, mode);
    QFETCH(double, total);
    QFETCH(QList<MemberCardInfo>, cards);
    QFETCH(QStringList, entries);
    QFETCH(QString, paidByCards);

    BillingCalculator calculator;
    // The mode column holds the plain number of the enum value: 0 by balance, 1 proportional, 2
    // even.
    calculator.setAllocationMode(AllocationMode(mode));
    BillingContext context;
    context.cards = cards;
    // The hourly price is what turns an unpaid rest into seconds of a time card.
    context.rule = { { "price_per_hour", 30 } };
    BillingResult result;
    result.total_price = total;
    calculator.allocate(context, result);

    QStringList made;
    double paid = 0;
    for (const CardAllocation &a : result.cardPayments) {
        made << QStringLiteral("%1:%2/%3/%4")
                    .arg(a.member_id)
                    .arg(Money::fixed(a.allocated_amount), Money::fixed(a.actual_payment))
                    .arg(a.secondsAfter);
        paid += a.actual_payment;
    }
    // Comparing the whole list also checks the order and the number of entries.
    QCOMPARE(made, entries);
    // The payments are summed unrounded and rounded once. Three thirds of 100 then give 100.00,
    // where three rounded shares of 33.33 would give 99.99.
    QCOMPARE(Money::fixed(Money::cents(paid, Money::Rounding::Scaled)), paidByCards);
}

void AutoBillingTest::siteFee_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<QJsonArray>("rules");
    QTest::addColumn<int>("billingSeconds");
    QTest::addColumn<QString>("fee");

    const QJsonArray allDay { QJsonObject {
        { "start_hour", 0 }, { "end_hour", 24 }, { "price_per_hour", 30 } } };
    // From 10:20 to 12:50 are 2.5 hours at 30, so 75. The single billable second does not set the
    // size of the fee, but with 0 in the next row there is none.
    QTest::newRow("hour steps from the start")
        << "2024-05-01 10:20:00" << QJsonObject {} << allDay << 1 << "75.00";
    QTest::newRow("nothing billable") << "2024-05-01 10:20:00" << QJsonObject {} << allDay << 0 << "0.00";
    // Of the 75 minutes the first 60 cost the starting price of 20. The other 15 at 0.50 a minute
    // add 7.50.
    QTest::newRow("starting fee with a per-minute extension")
        << "2024-05-01 11:35:00" << QJsonObject { { "starting_time", 60 } }
        << QJsonArray { QJsonObject { { "start_hour", 0 }, { "end_hour", 24 }, { "price_per_hour", 30 },
               { "starting_price", 20 }, { "starting_time", 60 } } }
        << 1 << "27.50";
    QTest::newRow("starting time without a starting price")
        << "2024-05-01 11:35:00" << QJsonObject { { "starting_time", 60 } } << allDay << 1 << "0.00";
}

void AutoBillingTest::siteFee()
{
    QFETCH(QString, start);
    QFETCH(QJsonObject, rule);
    QFETCH(QJsonArray, rules);
    QFETCH(int, billingSeconds);
    QFETCH(QString, fee);

    BillingCalculator calculator;
    AutoBillingRecord record;
    record.start = start;
    // The context has to be built before the row's values go in, because the assignments below
    // replace the rule, the rules and the seconds it came with.
    BillingContext context = calculator.buildContext(record);
    context.rule = rule;
    context.rules = rules;
    context.billingSeconds = billingSeconds;
    QCOMPARE(Money::fixed(calculator.calculateSiteFee(context)), fee);
    // Half a minute over is dropped and 31 seconds count as a full minute, so 90 s give 1 and 91 s
    // give 2.
    QCOMPARE(calculator.billableMinutes(90, 0), 1);
    QCOMPARE(calculator.billableMinutes(91, 0), 2);
    // The hours run on past 24 and do not turn into days.
    QCOMPARE(calculator.formatDuration(25 * 3600 + 61), QStringLiteral("25:01:01"));
}

void AutoBillingTest::daoChecks()
{
    QVERIFY(LocalSql::runAll({
        "insert into userMember (id,name,type,balance,second,level_id,status) values (1,'张三',1,30,0,0,1),"
        "(2,'李四',1,100,0,0,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (91,9,24,30,60)",
        "insert into billingRecord (id,type,is_charging,start) values (81,0,0,'2024-05-01 10:00:00'),"
        "(82,0,0,'2024-05-01 10:00:00')",
    }));
    BillingDao dao;
    // The rule is stored as 24 to 30 and comes back as 0 to 6, both hours taken past midnight.
    const QJsonObject rule = dao.getChargeRules(9, 0).first().toObject();
    QCOMPARE(
        QStringLiteral("%1-%2").arg(rule.value("start_time").toInt()).arg(rule.value("end_time").toInt()),
        QStringLiteral("0-6"));

    // An expected message must be registered before the call that logs it, and the test fails if
    // it never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("会员余额不足"));
    // With true the amount is taken off, and 50 is more than the balance of 30. With false it is
    // added, so the 80.00 below also proves that the refused call left the 30 alone.
    QVERIFY(!dao.updateMemberBalance(1, 50, true));
    QVERIFY(dao.updateMemberBalance(1, 50, false));
    QCOMPARE(text("select printf('%.2f', balance) from userMember where id = 1"), QStringLiteral("80.00"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("记录多卡支付参数无效"));
    QVERIFY(!dao.recordMultiCardPayment(81, 1, 0, 1, "multi_card"));
    // A refused payment must not leave a row behind.
    QCOMPARE(text("select count(*) from multi_card_payment"), QStringLiteral("0"));

    // The second update changes no row: the first is undone.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("批量更新失败"));
    // Record 83 was never inserted. It stands in the middle so that the check covers both an
    // update made before the failure and one still to come.
    QVERIFY(!dao.batchUpdateBillingRecords(
        { { 81, { { "remark", "a" } } }, { 83, { { "remark", "b" } } }, { 82, { { "remark", "c" } } } }));
    QCOMPARE(text("select count(*) from billingRecord where remark is not null"), QStringLiteral("0"));
}

namespace {

// A Qt message handler is a plain function without a context argument, so the lines it keeps have
// to live outside the test object.
QStringList g_logLines;

void keepLogLine(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // While this handler is installed the messages are only collected here and not printed.
    g_logLines << message;
}

} // namespace

// A second start leaves the running timer alone: not restarted, no second log line.
void AutoBillingTest::controllerStartsOneTimer()
{
    BillingControl control;
    QVERIFY(!control.isRunning());
    g_logLines.clear();
    // The line being counted is a debug message of the default category, which initTestCase() had
    // switched off.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(keepLogLine);
    control.startAutoCalc();
    control.startAutoCalc();
    // The handler goes back before the next check, because a failing check returns at once and
    // would leave it installed for the tests that follow.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QVERIFY(control.isRunning());
    // The timers are looked up as child objects of the controller, so a second start that created
    // another would make this 2.
    QCOMPARE(control.findChildren<QTimer *>().size(), 1);
    QCOMPARE(g_logLines.filter(QStringLiteral("启动自动计费")).size(), 1);
    control.stopAutoCalc();
    QVERIFY(!control.isRunning());
}

// The card shares are worked out but no card is charged and no payment row is written, since
// checkout still asks the whole bill: over, in play, paid at the counter, and on every pass.
void AutoBillingTest::refusedDeductionWritesNoRow_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("isPay");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("balances");

    // The rows differ in the session's state but expect the same outcome: no payment row and both
    // balances as inserted.
    QTest::newRow("session over") << "2024-05-01 12:40:00" << 0 << "<none>" << "10.00 100.00";
    QTest::newRow("session in play") << "" << 0 << "<none>" << "10.00 100.00";
    QTest::newRow("paid at the counter") << "2024-05-01 12:40:00" << 1 << "<none>" << "10.00 100.00";
}

void AutoBillingTest::refusedDeductionWritesNoRow()
{
    QFETCH(QString, end);
    QFETCH(int, isPay);
    QFETCH(QString, rows);
    QFETCH(QString, balances);
    // Every data row inserts the same ids again, so what the previous row left is deleted first.
    QVERIFY(LocalSql::runAll({
        "delete from multi_card_payment",
        "delete from userMember where id in (5,6)",
        "delete from billingRecord where id = 85",
        "insert into userMember (id,name,type,balance,second,level_id,status) values (5,'王五',1,10,0,0,1),"
        "(6,'赵六',1,100,0,0,1)",
        "insert into billingRecord (id,type,is_charging,start) values (85,0,0,'2024-05-01 10:00:00')",
    }));
    BillingControl control;
    AutoBillingRecord record;
    record.id = 85;
    // The session's end and payment state reach saveResult() through this record; the inserted
    // database row sets neither.
    record.end = end;
    record.is_pay = isPay;
    BillingResult result;
    result.id = 85;
    result.total_price = 80;
    result.site_use_fee = 80;
    result.timer = QStringLiteral("2024-05-01 12:50:00");
    // This share asks 20 of a card that holds 10, while the one below asks 30 of a card that holds
    // 100. Neither may be charged, whether the money would suffice or not.
    CardAllocation over;
    over.member_id = 5;
    over.allocated_amount = 50;
    over.actual_payment = 20;
    over.deducted = true;
    CardAllocation covered;
    covered.member_id = 6;
    covered.allocated_amount = 40;
    covered.actual_payment = 30;
    covered.deducted = true;
    result.cardPayments = { over, covered };

    // The warning is expected only for a session that is over and not yet paid. Each registration
    // covers one message, hence one for each of the two saves.
    if (!end.isEmpty() && isPay == 0)
        for (int pass = 0; pass < 2; ++pass)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("结账未计入会员卡分摊"));
    // Leaving the cards uncharged does not count as a failure: the save still reports success.
    QVERIFY(control.saveResult(record, result));
    QVERIFY(control.saveResult(record, result));

    QCOMPARE(
        text(
            "select ifnull(group_concat(member_id || ':' || printf('%.2f', payment_amount)), '<none>') from "
            "multi_card_payment where billing_record_id = 85"),
        rows);
    QCOMPARE(text("select group_concat(printf('%.2f', balance), ' ') from userMember where id in (5,6)"),
        balances);
    // The bill itself is still written, and saving twice leaves 80.00, not 160.00.
    QCOMPARE(text("select printf('%.2f', price) from billingRecord where id = 85"), QStringLiteral("80.00"));
}

QTEST_MAIN(AutoBillingTest)
#include "AutoBillingTest.moc"
