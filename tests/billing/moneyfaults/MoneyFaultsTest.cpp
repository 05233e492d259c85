/*
 * Seeds a local database with sessions, assistants, goods or cards, runs an operation on it and
 * checks the result by reading stored rows back with SQL. The data functions supply the cases, and
 * Qt Test calls init() before every case, so a case starts from a newly built database and a clock
 * pinned at 12:30 on 1 May 2024. Pricing cases rest on settings(), which writes a charge setting
 * and a snapshot of it whose modes can differ. Refusals are proven by comparing a dump taken
 * before the call with one taken after it.
 */
#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/pass/Billing.h"
#include "billing/pass/BillingMgr.h"
#include "billing/pass/DividedTimeStops.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/membercard/MemberCard.h"
#include "bridge/orders/Orders.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>

// Money a venue lost or took twice when tried at the counter: paused time billed after the
// venue changed a setting's mode, ended assistants priced without their pauses and member
// prices, and goods paid with an erase or a payment that did not cover them.
class MoneyFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void pauseFollowsTheSnapshotMode_data();
    void pauseFollowsTheSnapshotMode();
    void pausedHourUnderASnapshotIsNotCharged();
    void endedAssistantPricedAsItsBooking_data();
    void endedAssistantPricedAsItsBooking();
    void goodsPaymentCoversTheGoods_data();
    void goodsPaymentCoversTheGoods();
    void refusedAmountsChangeNothing_data();
    void refusedAmountsChangeNothing();

private:
    // Owns the directory and database of the running case. init() replaces it for the next case
    // and cleanupTestCase() drops the last one.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

const QString kTime = QStringLiteral("yyyy-MM-dd hh:mm:ss");
// The pause runs from 11:30 to 12:30 so that it crosses the window edge at 12 and must be split
// into two halves of 1800 seconds.
const QString kPausedAt = QStringLiteral("2024-05-01 11:30:00");
const QString kContinuedAt = QStringLiteral("2024-05-01 12:30:00");

// The text is read as local time, so the moment pinned depends on the zone that initTestCase()
// sets.
void pinAt(const QString &moment)
{
    SystemClock::pin(QDateTime::fromString(moment, kTime));
}

// Malformed text gives an empty object and no error, so a typo in a request shows up as a wrong
// reply, not as a parse failure.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// Setting 5 as it is now (mode `live`) and snapshot 9 of it, under which the sessions opened
// (mode `snapshot`); both with two windows at 60.00 an hour, 8–12 and 12–18.
QStringList settings(int live, int snapshot)
{
    // One column list serves both inserts, which keeps setting and snapshot alike in everything
    // but the mode. A test can then tell from the result which of the two modes was followed.
    const QString columns = "mode_id,starting_time,serve,member_card_deduct,member_card_discount,exceed_type,"
                            "section_type,section_charge_type";
    // The rules are written twice with the same ids 11 and 12, once for setting 5 and once under
    // snapshot 9, so a booked rule id reads the same whichever copy was used.
    return {
        QStringLiteral("insert into chargeSetting (id,%1) values (5,%2,0,0,0,0,1,1,1)")
            .arg(columns)
            .arg(live),
        QStringLiteral("insert into chargeSetting_copy1 (setting_id,id,%1) values (9,5,%2,0,0,0,0,1,1,1)")
            .arg(columns)
            .arg(snapshot),
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,5,8,12,60),(12,5,12,18,60)",
        "insert into chargeRule_copy1 (id,set_id,start_time,end_time,price,setting_id) values "
        "(11,5,8,12,60,9),(12,5,12,18,60,9)",
    };
}

// Gives an empty string when the query yields no row, so a missing row fails the comparison
// instead of reading past the end of the list.
QString one(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

} // namespace

void MoneyFaultsTest::initTestCase()
{
    // The C library rereads TZ only on tzset(), so the two calls belong together and come before
    // the first pinned time is parsed.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
}

// Also runs between the rows of one data function, so no case sees what an earlier one booked.
void MoneyFaultsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    g_strOperatorName = "店长";
    // The erase cases of the goods payment are built around this limit: 5 is accepted and 10.01 is
    // refused.
    g_dEraseMaxLimit = 10;
    g_nPayVoice = 0;
    // The pass and the continue of an ended session are given no time by the tests, so the clock
    // has to stand at the end of the pause for them to book up to 12:30.
    pinAt(kContinuedAt);
}

void MoneyFaultsTest::cleanupTestCase()
{
    m_dir.reset();
    // The pin is static state that does not go away with this object, so it is lifted here, or the
    // clock would stay at 12:30 after the class has run.
    SystemClock::release();
}

void MoneyFaultsTest::pauseFollowsTheSnapshotMode_data()
{
    // Every place that books a stretch of pause by rule window: the pass settling paused
    // sessions, the continue of a paused session (both stops), the continue of an ended session
    // and the continue of a paused assistant. The session or assistant paused from 11:30 to
    // 12:30 under snapshot 9; the pause rows booked "rule|Date|start|end|seconds".
    QTest::addColumn<QString>("point");
    QTest::addColumn<int>("live");
    QTest::addColumn<int>("snapshot");
    QTest::addColumn<QStringList>("rows");

    // 11:30 to 12:00 falls in rule 11 and 12:00 to 12:30 in rule 12, which makes 1800 seconds for
    // each window.
    const QStringList windows { "11|2024-05-01|8|12|1800", "12|2024-05-01|12|18|1800" };
    // Five places times four pairs of modes give 20 cases. A pair is live mode first, then
    // snapshot mode: {1,4} expects both windows and {4,1} expects no rows, so code that read the
    // live mode would fail both.
    for (const char *point : { "pass", "continue", "engine stop", "ended session continued", "assistant" })
        for (const auto &modes : { std::pair<int, int> { 1, 4 }, { 4, 1 }, { 4, 4 }, { 1, 1 } })
            QTest::addRow("%s, live mode %d, snapshot mode %d", point, modes.first, modes.second)
                << QString::fromLatin1(point) << modes.first << modes.second
                << (modes.second == 4 ? windows : QStringList {});
}

void MoneyFaultsTest::pauseFollowsTheSnapshotMode()
{
    QFETCH(QString, point);
    QFETCH(int, live);
    QFETCH(int, snapshot);
    QFETCH(QStringList, rows);

    QVERIFY(LocalSql::runAll(settings(live, snapshot)));
    // An ended session is stored with type 7 and an end equal to the moment of the pause; the
    // other points use type 4 and an empty end.
    const bool ended = point == "ended session continued";
    QVERIFY(
        LocalSql::run(QStringLiteral("insert into billingRecord (id,type,charge_id,setting_id,number,"
                                     "poolNumber,order_id,start,timer,\"end\",stop_billing_second) values "
                                     "(9,%1,5,9,1,1,109,'2024-05-01 11:00:00','%2','%3',0)")
                          .arg(ended ? 7 : 4)
                          .arg(kPausedAt, ended ? kPausedAt : QString())));
    // Assistant 7 is seeded for every point, with the same start and pause as session 9, although
    // only the last branch continues it by its own id.
    QVERIFY(
        LocalSql::run("insert into assistantRecord (id,billing_record_id,status,set_meal_in_out,number,"
                      "charge_id,setting_id,start_time,timer) values (7,9,3,0,0,5,9,'2024-05-01 11:00:00','"
            + kPausedAt + "')"));

    // Pause rows of sessions and assistants share one table. Type 0 goes with session id 9 and
    // type 1 with assistant id 7, and the query below needs the matching pair.
    int type = 0;
    if (point == "pass") {
        BillingMgr::GetInstance().processTablePauseStatusSeparately();
    } else if (point == "continue") {
        QVERIFY(DividedTimeStops::stopBilling(9, kContinuedAt));
    } else if (point == "engine stop") {
        BillingMgr::GetInstance().modeId4StopBilling(9, kContinuedAt);
    } else if (ended) {
        // The request names only the session, and the status is checked first so that a refused
        // continue is not mistaken for a mode that books nothing.
        QCOMPARE(BillingRecord().poolBillingContinue(json(R"({"id":9})")).value("status").toInt(), 200);
    } else {
        QVERIFY(DividedTimeStops::stopAssistant("7", kContinuedAt));
        type = 1;
    }
    // The parts are joined into one text per row, in the layout of the expected rows. A null part
    // would make the whole text null in SQLite, so an unset column fails the comparison too.
    QCOMPARE(
        LocalSql::column(QStringLiteral("select ruleId || '|' || Date || '|' || start || '|' || \"end\" || "
                                        "'|' || stopBillingSecond from timePauseByDivided where type = %1 "
                                        "and billingRecordId = %2 order by Date, start")
                             .arg(type)
                             .arg(type == 0 ? 9 : 7)),
        rows);
    // Half of the cases expect no pause rows, which a failed write would also produce. An empty
    // error table rules out a failure that was logged.
    QCOMPARE(one("select count(*) from error"), QStringLiteral("0"));
}

// Half an hour played from 11:00, then an hour paused, under a time-of-day snapshot while the
// setting itself is charged by the hour now: the pass books the paused hour to its windows, so
// the pricing of the snapshot leaves it out.
void MoneyFaultsTest::pausedHourUnderASnapshotIsNotCharged()
{
    // Live mode 1 and snapshot mode 4 are the pair in which following the wrong one changes the
    // price.
    QVERIFY(LocalSql::runAll(settings(1, 4)));
    QVERIFY(
        LocalSql::run("insert into billingRecord (id,type,charge_id,setting_id,number,poolNumber,order_id,"
                      "start,timer,stop_billing_second) values (9,4,5,9,1,1,109,'2024-05-01 11:00:00','"
            + kPausedAt + "',0)"));
    BillingMgr &engine = BillingMgr::GetInstance();
    // The pass has to run before the pricing, because it writes the pause rows and the 3600 paused
    // seconds that the fee must leave out.
    engine.processTablePauseStatusSeparately();
    QCOMPARE(one("select stop_billing_second from billingRecord where id = 9"), QStringLiteral("3600"));

    const QPair<QJsonObject, QJsonObject> charge = engine.getChargeSettingAndRules(5, 9);
    QJsonObject sections;
    // The pair holds the setting first and the rules second, while site() takes the rules first.
    // From 11:00 to 12:30 is 90 minutes; less the paused 60 that leaves 30 minutes at 60.00 an
    // hour, which is 30.00. With the pause charged it would be 90.00.
    const double fee = Bill::Billing().site(
        charge.second, charge.first, 0, 30, "2024-05-01 11:00:00", kContinuedAt, "9", 1800, 0, sections, 0);
    QCOMPARE(Money::fixed(fee), QStringLiteral("30.00"));
}

// Two hours at 60.00 make 120.00. Half an hour of pause leaves 1.5 hours, or 90.00. 1 May 2024 is
// a Wednesday, so the member's price applies to both hours: 2 times 40.00 is 80.00.
void MoneyFaultsTest::endedAssistantPricedAsItsBooking_data()
{
    // Booking 7 served 10:00–12:00 on session 9 under setting 5 (time of day, 8–12 and 12–18 at
    // 60.00 an hour): "origin|money" as stored.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("money");

    // The pause is seeded in two places, as total seconds on the assistant and as a row for rule
    // 11, and the two must agree on 1800.
    QTest::newRow("half an hour paused in the 8–12 window")
        << QStringList { "update assistantRecord set stop_billing_second = 1800 where id = 7",
               "insert into timePauseByDivided (type,billingRecordId,stopBillingSecond,ruleId,Date,start,"
               "end) values (1,7,1800,11,'2024-05-01',8,12)" }
        << "90.00|90.00";
    // The member's level has its own Wednesday price of 40.00 an hour in both windows.
    QTest::newRow("the member's weekday price")
        << QStringList { "insert into userMember (id,level_id,balance,status) values (3,2,100,1)",
               "update billingRecord set member_id = 3 where id = 9",
               "insert into festivalList (ruleId,cardtype,Wednesday) values (11,2,40),(12,2,40)" }
        << "80.00|80.00";
    // The plain price, which shows that the reductions in the other cases come from their extra
    // rows alone.
    QTest::newRow("neither") << QStringList {} << "120.00|120.00";
}

void MoneyFaultsTest::endedAssistantPricedAsItsBooking()
{
    QFETCH(QStringList, rows);
    // Both modes are 4, so the assistant is priced by time of day whether the setting or its
    // snapshot is read.
    QVERIFY(LocalSql::runAll(settings(4, 4)));
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start) values "
        "(9,7,5,1,1,109,'2024-05-01 09:00:00')",
        "insert into assistantRecord (id,billing_record_id,type,status,set_meal_in_out,number,charge_id,"
        "setting_id,start_time,end_time,stop_billing_second) values (7,9,0,2,0,0,5,0,'2024-05-01 10:00:00',"
        "'2024-05-01 12:00:00',0)",
    }));
    // The rows of the case come after the base rows because some of them update session 9 or
    // assistant 7, which must exist by then.
    QVERIFY(LocalSql::runAll(rows));
    // Takes the session's id, not the assistant's. The result is read from the stored assistant
    // row, since the call's own outcome is not looked at.
    Initialize().CalculateCostAssistantRecord("9");
    QTEST(one("select printf('%.2f|%.2f', assistant_origin_money, assistant_money) from assistantRecord "
              "where id = 7"),
        "money");
}

void MoneyFaultsTest::goodsPaymentCoversTheGoods_data()
{
    // Goods order 5 holds 12345.67 of unpaid goods; the venue lets a cashier erase up to 10.00.
    // Member card 3 holds 20000.00.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored"); // order status|erase, statement erase; empty: nothing stored

    QTest::newRow("erase far beyond the limit") << R"({"id":5,"type":2,"erase_price":20000})"
                                                << "抹零金额超出最大抹零额度"
                                                << "";
    // 12335.66 and 10.01 add up to exactly 12345.67, so the goods are covered and only the erase
    // limit can refuse this request.
    QTest::newRow("erase just beyond the limit")
        << R"({"id":5,"type":2,"erase_price":10.01,"pay":{"0":{"type":3,"money":12335.66}}})"
        << "抹零金额超出最大抹零额度"
        << "";
    // 12340.66 and 5 make 12345.66. The erase is within the limit, so the missing cent is the only
    // reason to refuse.
    QTest::newRow("cash and erase short by a cent")
        << R"({"id":5,"type":2,"erase_price":5,"pay":{"0":{"type":3,"money":12340.66}}})"
        << "支付金额不足，仍需支付0.01元"
        << "";
    QTest::newRow("no payment at all") << R"({"id":5,"type":2})"
                                       << "支付金额不足，仍需支付12345.67元"
                                       << "";
    // Money under no known pay type is no pay line: refused outright.
    QTest::newRow("a pay line without a pay type books nothing")
        << R"({"id":5,"type":2,"pay":{"0":{"type":0,"money":12345.67}}})"
        << "支付失败"
        << "";
    // 12340.67 and 5 make 12345.67. The erase must then appear both on the order and in the
    // statement of the day.
    QTest::newRow("cash and erase cover it")
        << R"({"id":5,"type":2,"erase_price":5,"pay":{"0":{"type":3,"money":12340.67}}})"
        << "支付成功"
        << "1|5.00|5.00";
    // 12400 is 54.33 more than the goods cost. Overpaying is accepted and is not booked as a
    // negative erase.
    QTest::newRow("cash over the goods") << R"({"id":5,"type":2,"pay":{"0":{"type":3,"money":12400}}})"
                                         << "支付成功"
                                         << "1|0.00|0.00";
    // 345.67 in cash and 12000 from the card make 12345.67; neither would be enough alone.
    QTest::newRow("cash and a card cover it")
        << R"({"id":5,"type":2,"pay":{"0":{"type":3,"money":345.67}},"member":{"0":{"member_id":3,)"
           R"("user_id":8,"member_type":1,"card_pay":12000,"give_card_pay":0}}})"
        << "支付成功"
        << "1|0.00|0.00";
    // An erase of 20000 is refused in the first case, but with is_free set it is neither held
    // against the limit nor stored.
    QTest::newRow("given free") << R"({"id":5,"type":2,"is_free":1,"erase_price":20000})"
                                << "支付成功"
                                << "1|0.00|0.00";
}

void MoneyFaultsTest::goodsPaymentCoversTheGoods()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(QString, stored);

    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status) values (5,2,0)",
        "insert into userBuyRecord (id,order_id,billing_record_id,commodity_id,number,unit_price,total_price,"
        "is_pay,is_refund) values (1,5,0,1,1,12345.67,12345.67,0,0)",
        // The stock the paid goods leave.
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus) values (1,0,5,5)",
        "insert into userMember (id,user_id,type,name,status,balance,give_balance) values "
        "(3,8,1,'储值卡',1,20000,0)",
        "insert into statement (date) values ('2024-05-01')",
        "delete from sql",
    }));
    // Taken after the seeding and just before the call, so any difference later comes from the
    // payment itself.
    const QString before = LocalSql::dump();
    const QJsonObject reply = Orders().payTheBill(json(request.toUtf8().constData()));
    // Compared before the branch, so a request refused for another reason than the expected one
    // fails as well.
    QCOMPARE(reply.value("message").toString(), message);
    if (stored.isEmpty()) {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(LocalSql::dump(), before);
        return;
    }
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(one("select status || '|' || printf('%.2f', erase_price) from orders where id = 5") + "|"
            + one("select printf('%.2f', omitLooseChange) from statement where date = '2024-05-01'"),
        stored);
}

void MoneyFaultsTest::refusedAmountsChangeNothing_data()
{
    // Per operation, a request it takes and, per money field, one it refuses without writing
    // anything: no row, no mirror statement.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("taken");

    const auto row = [](const char *name, const char *operation, const char *request, bool taken) {
        QTest::newRow(name) << QString::fromLatin1(operation) << QString::fromUtf8(request) << taken;
    };
    row("debit", "debit", R"({"id":11,"user_id":8,"type":1,"balance":10,"price":0})", true);
    row("debit with a cash refund", "debit",
        R"({"id":11,"user_id":8,"type":1,"balance":20,"price":-20,"is_return":1,"pay":{"0":{"type":3,"money":20}}})",
        true);
    // 1e308 is still a finite double, so it passes as a number and has to be refused for its size.
    row("debit 1e308", "debit", R"({"id":11,"user_id":8,"type":1,"balance":1e308,"price":0})", false);
    row("debit as text", "debit", R"({"id":11,"user_id":8,"type":1,"balance":"abc","price":0})", false);
    row("debit with a third decimal", "debit", R"({"id":11,"user_id":8,"type":1,"balance":20.005,"price":0})",
        false);
    row("debit refund online without the service", "debit",
        R"({"id":11,"user_id":8,"type":1,"balance":20,"price":-20,"is_return":1,)"
        R"("pay":{"0":{"type":5,"money":20,"online_id":777}}})",
        false);
    row("debit refund of an unknown pay type", "debit",
        R"({"id":11,"user_id":8,"type":1,"balance":20,"price":-20,"is_return":1,"pay":{"0":{"type":99,"money":20}}})",
        false);
    // The price and the pay line agree and the balance of 20 is covered, so the amount of money
    // given back is what is wrong here.
    row("debit refund line 1e16", "debit",
        R"({"id":11,"user_id":8,"type":1,"balance":20,"price":-1e16,"is_return":1,"pay":{"0":{"type":3,"money":1e16}}})",
        false);

    row("prepayment", "prepayment", R"({"id":9,"price":50,"type":3})", true);
    row("prepayment 0", "prepayment", R"({"id":9,"price":0,"type":3})", false);
    row("prepayment 1e16", "prepayment", R"({"id":9,"price":1e16,"type":3})", false);
    row("prepayment as text", "prepayment", R"({"id":9,"price":"abc","type":3})", false);
    row("prepayment with a third decimal", "prepayment", R"({"id":9,"price":20.005,"type":3})", false);
    row("prepayment of an unknown pay type", "prepayment", R"({"id":9,"price":50,"type":99})", false);
    row("prepayment online without the service", "prepayment", R"({"id":9,"price":50,"type":5})", false);

    row("quota", "quota", R"({"id":9,"is_quota":1,"quota_pirce":100,"way_type":1})", true);
    row("quota 1e308", "quota", R"({"id":9,"is_quota":1,"quota_pirce":1e308,"way_type":1})", false);
    row("quota as text", "quota", R"({"id":9,"is_quota":1,"quota_pirce":"abc","way_type":1})", false);
    row("quota with an unknown action", "quota", R"({"id":9,"is_quota":1,"quota_pirce":100,"way_type":99})",
        false);

    // 0.001 is above zero yet smaller than a cent, so a check for negative values alone would let
    // it through.
    row("cost", "cost", R"({"id":5,"cost_price":3.5})", true);
    row("cost 1e308", "cost", R"({"id":5,"cost_price":1e308})", false);
    row("cost below a cent", "cost", R"({"id":5,"cost_price":0.001})", false);
    row("cost below zero", "cost", R"({"id":5,"cost_price":-1})", false);
}

void MoneyFaultsTest::refusedAmountsChangeNothing()
{
    QFETCH(QString, operation);
    QFETCH(QString, request);
    QFETCH(bool, taken);

    // init() does not set these two, so this test sets them itself before it calls the operations.
    g_strAdminId = "1";
    g_strRoleId = "1";
    // Card 11 holds 50, which covers the debits of 10 and 20 in the accepted cases. The row
    // cleared last is the mirror queue, so the dump starts with it empty.
    QVERIFY(LocalSql::runAll({
        "insert into user (id,name,tel) values (8,'王五','')",
        "insert into userMember (id,user_id,card_id,level_id,type,name,status,balance) values "
        "(11,8,1,2,1,'储值',1,50)",
        // What the card was sold for: a refund gives back no more.
        "insert into payRecord (billing_record_id,type,money,pay_type,is_pay,status) values (11,3,100,3,1,1)",
        "insert into billingRecord (id,number,poolNumber,type,order_id,start,timer) values "
        "(9,1,'1',0,109,'2024-05-01 11:00:00','2024-05-01 11:00:00')",
        "insert into commodityInventoryRecord (id,commodity_name,area_id,cost_price) values (5,'可乐',1,2)",
        "insert into statement (date) values ('2024-05-01')",
        "delete from sql",
    }));
    const QString before = LocalSql::dump();
    const QJsonObject value = json(request.toUtf8().constData());
    QJsonObject reply;
    // The last branch takes whatever is not named above it, so a new operation needs a branch of
    // its own or it would run as a cost change.
    if (operation == "debit")
        reply = MemberCard().returnMember(value);
    else if (operation == "prepayment")
        reply = BillingRecord().payBalance(value);
    else if (operation == "quota")
        reply = BillingRecord().quota(value);
    else
        reply = Commodity().updateCostPrice(value);
    QCOMPARE(reply.value("status").toInt(), taken ? 200 : 400);
    // An accepted request must leave a trace: a reply of 200 without any write fails here. A
    // refused one must leave the dump identical.
    if (taken)
        QVERIFY(LocalSql::dump() != before);
    else
        QCOMPARE(LocalSql::dump(), before);
}

static RegisterTestClass<MoneyFaultsTest> registered;

#include "MoneyFaultsTest.moc"
