/*
 * Seeds a small local database with SQL, runs the checkout and order-price calculations on it, and
 * compares their replies as single lines of text or as single values. The first call after each
 * seed is usually the real entry point, BillingRecord::endComputational or
 * Orders::calculateOrderPrice; the later tests call CheckoutMgr steps directly with hand-built
 * plans. The price list and the pinned clock are set once and shared by all tests, while init
 * empties the tables of sessions, cards and orders and resets the global settings before each row.
 * A test that fills a table outside that list has to clear it itself, or the next run of its
 * statements meets old rows.
 */
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/kernel/Money.h"
#include "billing/pass/CouponCalls.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/orders/Orders.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <ctime>

// Bills priced by the real engine on a pinned clock (11:00) and planned by checkout, as the
// payment panel asks for them: without cards, with stored-value cards (gift balance first),
// with time cards, merged, free, with erase and rounding, and the super-assistant coupons. Then
// the order price by order type, the refusals, and what a calculation may write.
class CheckoutFiguresTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name. initTestCase runs once at the start, init before every
    // test function and again before every data row, cleanupTestCase at the end, and a slot ending
    // in _data supplies the rows of the function with the same stem, so both names of a pair have
    // to change together.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void bill_data();
    void bill();
    void goodsOriginal_data();
    void goodsOriginal();
    void refusals_data();
    void refusals();
    void superAssistantCouponByCount();
    void superAssistantCouponTakesFirst_data();
    void superAssistantCouponTakesFirst();
    void orderPrice_data();
    void orderPrice();
    void orderGoodsAtTheCardsRate();
    void calculationWritesOnlyCostsAndCouponShares();
    void expiredDiscountCardRepricesNoOtherSession();
    void cardPayRules_data();
    void cardPayRules();
    void cardKindsAndLimits();
    void olderSteps();
    void olderPlanSteps();
    void olderCardPlans();
    void payTotalAndCardCounters();

private:
    // Owns the temporary application directory from initTestCase until cleanupTestCase resets it.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Runs the statements in order and stops at the first that fails, leaving the earlier ones
// applied, since no transaction is opened here. An empty list succeeds, which lets rows without
// any set-up pass through the same check.
bool exec(const QStringList &statements)
{
    for (const QString &s : statements)
        if (!LocalSql::run(s))
            return false;
    return true;
}

// A card: kind, principal, gift, level rate on the table fee (1: none), end time, seconds,
// hours, times.
QStringList card(int id, int type, double principal, double gift, double rate = 1.0,
    const QString &end = QString(), int second = 0, int hour = 0, int times = 0)
{
    // Three inserts per card: its level, the card, and its binding to order 101, the order the
    // bill rows use. Card, user and level share one id. The level's discount is switched on only
    // for a rate below 1: card(7, 6, 100, 0, 0.8) stores play_discount 0.8 with play_status 1,
    // while the default rate of 1 stores status 0.
    return {
        QString(
            "insert into userMemberLevel (id,play_discount,play_status,zero_play_discount,zero_play_status) "
            "values (%1,%2,%3,1,0)")
            .arg(id)
            .arg(rate)
            .arg(rate < 1 ? 1 : 0),
        QString("insert into userMember "
                "(id,user_id,level_id,type,name,status,balance,give_balance,second,hour,times,"
                "end_time) values (%1,%1,%1,%2,'卡%1',1,%3,%4,%5,%6,%7,'%8')")
            .arg(id)
            .arg(type)
            .arg(principal)
            .arg(gift)
            .arg(second)
            .arg(hour)
            .arg(times)
            .arg(end),
        QString("insert into memberBindingOrder "
                "(member_id,user_id,order_id,member_type,order_type,origin_stadium) "
                "values (%1,%1,101,%2,1,0)")
            .arg(id)
            .arg(type)
    };
}

// What the panel shows of a bill, in one line: total, still to pay, payable after the money tendered,
// cards charged, receivable, rounding, erase cap, card count; then per card [id, charged, from the
// gift balance, from the principal, saving, principal left, seconds taken].
QString figures(const QJsonObject &r)
{
    // The amounts are read as strings, so a row checks the two decimals as well as the value. A
    // figure that is absent or not a string reads as empty text and leaves a gap in the line,
    // which fails the comparison.
    QStringList parts { r.value("orderTotal").toString(), r.value("stillPay").toString(),
        r.value("payable").toString(), r.value("card_actual_cost").toString(),
        r.value("order_receivable").toString(), r.value("round_amount").toString(),
        r.value("maxErase").toString(), QString::number(r.value("card_count").toInt()) };
    const QJsonObject members = r.value("member").toObject();
    // Cards are keyed "0", "1" and so on. Looking them up by index keeps the numeric order;
    // iterating the object would follow its text order, where "10" comes before "2".
    for (int i = 0; i < members.size(); ++i) {
        const QJsonObject m = members.value(QString::number(i)).toObject();
        // The five money texts go into one arg call, which fills %2 to %6 in a single pass, so
        // nothing inside a substituted value can be taken for a marker.
        parts << QString("[%1 %2 %3 %4 %5 %6 %7]")
                     .arg(m.value("member_id").toInt())
                     .arg(m.value("actual_cost").toString(), m.value("give_card_pay").toString(),
                         m.value("card_pay").toString(), m.value("discount_cost").toString(),
                         m.value("remaining").toString())
                     .arg(m.value("deduct_second").toInt());
    }
    return parts.join(' ');
}

} // namespace

// Builds what all tests share. A failed QVERIFY here makes Qt Test skip the test functions, so no
// row runs against half a price list.
void CheckoutFiguresTest::initTestCase()
{
    // The zone has to be set before the clock is pinned, because the QDateTime below is built in
    // local time and the sessions store local times as text.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // The local venue is 7. Rows that need a card of another venue use 9 or 10, and a binding with
    // origin_stadium 0 stands for a local card.
    g_strStadiumId = QStringLiteral("7");
    g_strStartDate = QStringLiteral("2024-05-01");
    // A session that started at 10:00 and has no end is exactly one hour long at this time, which
    // is where the 60.00 and 45.60 of the bill rows come from.
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    // These rows stay for the whole run because init does not touch their tables. Both charge
    // rules cover hours 0 to 24, so the time of day never changes the price. Commodity 1 may be
    // paid by card and commodity 2 may not, a difference the goods tests rely on.
    QVERIFY(exec({
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into poolTable (id,number,pool_table_type_id,is_virtual) values (1,1,1,0),(2,2,1,0)",
        // 1: 60 an hour, cards may pay the table fee and their rate counts; 3: 45.60 an hour.
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (1,1,0,0,1,1,1,1,1),(3,1,0,0,1,1,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60),(31,3,0,24,45.6)",
        "insert into commodity (id,name,price,allow_mumber_card_pay) values (1,'可乐',10,1),(2,'毛巾',5,0)",
    }));
}

// Gives each data row empty tables and default settings, so rows can reuse ids such as session 1,
// card 7 and order 101 without clashing.
void CheckoutFiguresTest::init()
{
    // Coupon tables, time card limits, charge setting copies and the stock records are not in this
    // list; the tests that fill them delete from them on their own.
    QVERIFY(exec({ "delete from billingRecord", "delete from userMember", "delete from userMemberLevel",
        "delete from memberBindingOrder", "delete from userMemberCloud", "delete from assistantRecord",
        "delete from orders", "delete from userBuyRecord", "delete from sql" }));
    // bill() changes the rounding mode and does not put it back, so it is reset here; 0 means no
    // rounding.
    g_nRoundNumbers = 0;
    // This limit is the 10.00 shown as the erase cap in the bill and order rows, so changing it
    // changes nearly all expected lines.
    g_dEraseMaxLimit = 10;
    g_nSuperAssistantDeduction = 0;
    g_strIsChain = QStringLiteral("0");
    // The coupon tests connect the engine hooks. Dropping them before each row keeps those hooks
    // out of the tests that follow.
    CouponCalls::disconnect();
}

// Undoes the process-wide state first, the hooks and the pinned clock, and removes the directory
// last.
void CheckoutFiguresTest::cleanupTestCase()
{
    CouponCalls::disconnect();
    SystemClock::release();
    m_dir.reset();
}

// Each row pairs its SQL and request with the line that figures() builds from the reply. The
// numbers are chosen so that a wrong order of cards, erase and rounding shows up in at least one
// column.
void CheckoutFiguresTest::bill_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<int>("roundNumbers");
    QTest::addColumn<QString>("shown");

    // One hour played; %2 uses or hours of a bound time card.
    const QString hour
        = "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\","
          "member_time,discount) values (1,0,%1,1,1,101,'2024-05-01 10:00:00','2024-05-01 11:00:00',"
          "'',%2,1)";
    // The first argument picks the charge setting: 1 makes the hour cost 60.00, and 3 makes it
    // 45.60, an amount that rounding can change. The second is stored in member_time, where 1
    // stands for one use or one hour of a bound time card.
    const QStringList plain { hour.arg(1).arg(0) };
    const QStringList odd { hour.arg(3).arg(0) };
    const QStringList oneUse { hour.arg(1).arg(1) };
    const QJsonObject one { { "id", 1 } };
    // Lies before the pinned date, so a card with this end has expired by the pinned clock
    // whatever the real date is.
    const QString pastEnd = "2024-04-30 23:59:59";

    // The base case: the hour costs 60.00, all of it is still to pay, and no card is counted.
    QTest::newRow("no card") << plain << one << 0 << "60.00 60.00 60.00 0.00 60.00 0.00 10.00 0";
    // The 60.00 takes the whole gift balance of 10 and then 50 of the principal, leaving 50 of
    // 100.
    QTest::newRow("stored value, gift first")
        << plain + card(7, 1, 100, 10) << one << 0
        << "60.00 0.00 0.00 60.00 60.00 0.00 10.00 1 [7 60.00 10.00 50.00 0.00 50.00 0]";
    // Cards are charged in turn. The first gives all of its 20 and the second covers the other 40,
    // leaving it 60.
    QTest::newRow("two cards, the first short") << plain + card(7, 1, 20, 0) + card(8, 1, 100, 0) << one << 0
                                                << "60.00 0.00 0.00 60.00 60.00 0.00 10.00 2 [7 20.00 0.00 "
                                                   "20.00 0.00 0.00 0] [8 40.00 0.00 40.00 0.00 60.00 0]";
    // For a card that holds uses, the principal column counts uses, not money: 1.00 is the one use
    // bound to the session. The charged column still shows the 60.00 it covers, and 3600 seconds
    // are taken.
    QTest::newRow("times card")
        << oneUse + card(7, 2, 0, 0, 1.0, "", 0, 60, 5) << one << 0
        << "60.00 0.00 0.00 60.00 60.00 0.00 10.00 1 [7 60.00 0.00 1.00 0.00 0.00 3600]";
    // As with the times card, the 1.00 is a count, here one of the card's 5 hours, and it pays for
    // the full 60.00.
    QTest::newRow("hours card")
        << oneUse + card(7, 3, 0, 0, 1.0, "", 0, 0, 5) << one << 0
        << "60.00 0.00 0.00 60.00 60.00 0.00 10.00 1 [7 60.00 0.00 1.00 0.00 0.00 3600]";
    // A term card pays in seconds: 3600 of its 7200 go, both balance columns stay at 0.00, and the
    // hour is still shown as 60.00 charged.
    QTest::newRow("term card")
        << plain + card(7, 4, 0, 0, 1.0, "2024-12-31 23:59:59", 7200) << one << 0
        << "60.00 0.00 0.00 60.00 60.00 0.00 10.00 1 [7 60.00 0.00 0.00 0.00 0.00 3600]";
    // Past its end the card discounts nothing, neither the session's cost nor its checkout.
    QTest::newRow("expired discount card")
        << plain + card(7, 6, 100, 0, 0.8, pastEnd) << one << 0
        << "60.00 0.00 0.00 60.00 60.00 0.00 10.00 1 [7 60.00 0.00 60.00 0.00 40.00 0]";
    // The rate applies to the table fee: 60 x 0.8 = 48.00 is charged and 12.00 is the saving,
    // leaving 52 of 100. The total keeps the list amount of 60.00, while the receivable drops to
    // 48.00.
    QTest::newRow("discount card")
        << plain + card(7, 6, 100, 0, 0.8) << one << 0
        << "60.00 0.00 0.00 48.00 48.00 0.00 10.00 1 [7 48.00 0.00 48.00 12.00 52.00 0]";
    // The second session has type 3 and points at session 1 through merge_id. It ended after half
    // an hour with 30 stored, so the bill comes to 60 + 30 = 90.00.
    QTest::newRow("merged bill") << plain
            + QStringList {
                  "insert into billingRecord (id,type,merge_id,charge_id,number,poolNumber,order_id,start,"
                  "timer,\"end\",site_use_fee,original_price,price) values (2,3,1,1,2,2,102,'2024-05-01 "
                  "10:30:00',"
                  "'2024-05-01 11:00:00','2024-05-01 11:00:00',30,30,30)"
              } << one << 0 << "90.00 90.00 90.00 0.00 90.00 0.00 10.00 0";
    // A free bill keeps its total and receivable at 60.00 but asks for nothing. The bound card is
    // neither charged nor counted, even though it could pay.
    QTest::newRow("free bill") << plain + card(7, 1, 100, 10) << QJsonObject { { "id", 1 }, { "is_free", 1 } }
                               << 0 << "60.00 0.00 0.00 0.00 60.00 0.00 10.00 0";
    // An erase of 25 is cut to the limit of 10, not refused, so 50.00 is left to pay.
    QTest::newRow("erase above the cap") << plain << QJsonObject { { "id", 1 }, { "erase_price", 25 } } << 0
                                         << "60.00 50.00 50.00 0.00 50.00 0.00 10.00 0";
    // The erase comes off before the card is charged: 60 - 3 = 57.00 is taken and 43.00 stays on
    // the card.
    QTest::newRow("erase on the card")
        << plain + card(7, 1, 100, 0) << QJsonObject { { "id", 1 }, { "erase_price", 3 } } << 0
        << "60.00 0.00 0.00 57.00 57.00 0.00 10.00 1 [7 57.00 0.00 57.00 0.00 43.00 0]";
    // Rounding moves only what is to be paid. Here 45.60 goes up to 46.00 with 0.40 shown as
    // rounding, and the receivable stays at 45.60.
    QTest::newRow("ceiling on money") << odd << one << 1 << "45.60 46.00 46.00 0.00 45.60 0.40 10.00 0";
    // Rounding down gives a negative rounding amount: 45.00 - 45.60 = -0.60.
    QTest::newRow("floor on money") << odd << one << 2 << "45.60 45.00 45.00 0.00 45.60 -0.60 10.00 0";
    QTest::newRow("nearest on money") << odd << one << 3 << "45.60 46.00 46.00 0.00 45.60 0.40 10.00 0";
    // The gift balance pays the rounded 46.00, so the card total is 46.00. The card's own charged
    // column stays at 45.60 without the 0.40, and the principal of 50 is untouched.
    QTest::newRow("ceiling on cards, gift first")
        << odd + card(7, 1, 50, 50) << one << 1
        << "45.60 0.00 0.00 46.00 45.60 0.40 10.00 1 [7 45.60 46.00 0.00 0.00 50.00 0]";
    // The card can pay 45.60 but not the rounded 46.00, so the rounding is dropped altogether:
    // 0.00 rounding, 45.60 charged and 0.39 left.
    QTest::newRow("ceiling on cards holding 45.99")
        << odd + card(7, 1, 45.99, 0) << one << 1
        << "45.60 0.00 0.00 45.60 45.60 0.00 10.00 1 [7 45.60 0.00 45.60 0.00 0.39 0]";
    // A card of another venue of the chain may share a local card's number: both pay.
    QTest::newRow("local and chain card of one number")
        << plain + card(7, 1, 20, 0)
            + QStringList { "insert into userMemberCloud "
                            "(id,user_id,type,name,status,balance,give_balance,stadium_id) "
                            "values (7,8,1,'连锁卡',1,100,0,9)",
                  "insert into memberBindingOrder "
                  "(member_id,user_id,order_id,member_type,order_type,origin_stadium) "
                  "values (7,8,101,1,1,9)" }
        << one << 0
        << "60.00 0.00 0.00 60.00 60.00 0.00 10.00 2 [7 20.00 0.00 20.00 0.00 0.00 0] [7 40.00 0.00 40.00 "
           "0.00 60.00 0]";
    // Money tendered lowers only the payable column, 60 - 20 = 40.00. The amount still to pay
    // remains 60.00, so the two columns must not be swapped.
    QTest::newRow("money tendered") << plain
                                    << QJsonObject { { "id", 1 },
                                           { "pay",
                                               QJsonObject { { "0", QJsonObject { { "money", 20 } } } } } }
                                    << 0 << "60.00 60.00 40.00 0.00 60.00 0.00 10.00 0";
}

// Seeds one row, asks for the calculation as the panel would, and compares the resulting line.
void CheckoutFiguresTest::bill()
{
    QFETCH(QStringList, setUp);
    QFETCH(QJsonObject, request);
    QFETCH(int, roundNumbers);
    QVERIFY(exec(setUp));
    g_nRoundNumbers = roundNumbers;
    BillingRecord records;
    const QJsonObject r = records.endComputational(request);
    // The status is checked before the figures, so a refused bill fails on its code and not on a
    // line of empty values.
    QCOMPARE(r.value("status").toInt(), 200);
    // Logs the computed line under the row's tag, so the real figures can be read for passing rows
    // too.
    qInfo().noquote() << QTest::currentDataTag() << figures(r);
    QTEST(figures(r), "shown");
}

void CheckoutFiguresTest::goodsOriginal_data()
{
    // Each sale "is_pay|number" of one commodity of the given retail price, staff price and
    // card-payable flag, added to the open session through the page's own goods operation; the
    // checkout's goods figures "actual original".
    QTest::addColumn<QString>("commodity");
    QTest::addColumn<QStringList>("sales");
    QTest::addColumn<bool>("staff");
    QTest::addColumn<QString>("shown");

    // The commodity text holds retail price, staff price and card flag in that order; two at 5
    // make 10.00 on both sides.
    QTest::newRow("two colas, no card pays") << "5,0,0" << QStringList { "0|2" } << false << "10.00 10.00";
    QTest::newRow("two colas, a card may pay") << "5,0,1" << QStringList { "0|2" } << false << "10.00 10.00";
    // The sale is due at the staff price, 2 x 5 = 10.00, while the original stays at retail, 2 x 6
    // = 12.00.
    QTest::newRow("at the staff price") << "6,5,0" << QStringList { "0|2" } << true << "10.00 12.00";
    QTest::newRow("a card may pay, at the staff price")
        << "6,5,1" << QStringList { "0|2" } << true << "10.00 12.00";
    // A line already paid still counts in the goods figures: 5 paid and 5 unpaid give 10.00.
    QTest::newRow("a paid and an unpaid line")
        << "5,0,0" << QStringList { "1|1", "0|1" } << false << "10.00 10.00";
}

// What the goods cost before any discount is their retail price once: the sale and the cost pass
// write it, the checkout shows it beside what is due.
void CheckoutFiguresTest::goodsOriginal()
{
    // Sells the goods through Commodity::buyRecord and then prices the session, so both steps that
    // write the goods costs have run before the figures are read.
    QFETCH(QString, commodity);
    QFETCH(QStringList, sales);
    QFETCH(bool, staff);
    const QStringList c = commodity.split(',');
    // Declared before anything is changed, because a failing QVERIFY or QCOMPARE returns from the
    // function at once. Commodity 9 and its stock are not cleared by init, so without the guard
    // the next row could not insert id 9 again.
    const auto restore = qScopeGuard([] {
        g_nCommInterior = 0;
        exec({ "delete from commodity where id = 9", "delete from commodityInventoryRecord" });
    });
    g_nCommInterior = staff ? 1 : 0;
    // For the staff rows the session also carries an interior_id of 3. The commodity and its stock
    // record both hold 20 pieces, more than any row sells.
    QVERIFY(exec({
        "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\","
        "member_time,discount,interior_id) values (1,0,1,1,1,101,'2024-05-01 10:00:00','2024-05-01 "
        "11:00:00','',0,1,"
            + QString(staff ? "3" : "0") + ")",
        QString("insert into commodity (id,name,price,interior_price,repertory,allow_mumber_card_pay) "
                "values (9,'可乐',%1,%2,20,%3)")
            .arg(c[0], c[1], c[2]),
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus,cost_price) values "
        "(9,1,20,20,1)",
    }));
    // Each sale is a separate call, so "1|1" and "0|1" become two sales with their own paid flag.
    // The unit price sent is the retail one even in the staff rows, so the staff price has to come
    // from the operation itself.
    for (const QString &sale : sales) {
        const QJsonObject reply = Commodity().buyRecord(
            QJsonDocument::fromJson(QString(R"({"billing_record_id":1,"is_pay":%1,"remark":"","data":{"0":)"
                                            R"({"area_id":1,"commodity_id":9,"commodity_name":"可乐",)"
                                            R"("number":%2,"unit_price":%3}}})")
                                        .arg(sale.section('|', 0, 0), sale.section('|', 1), c[0])
                                        .toUtf8())
                .object());
        // Puts the reply's own message into the failure, since the status alone would not tell why
        // a sale was turned down.
        QVERIFY2(reply.value("status").toInt() == 200, qPrintable(reply.value("message").toString()));
    }
    // The session also has an hour of table fee, but only the goods figures are compared here.
    const QJsonObject r = BillingRecord().endComputational(QJsonObject { { "id", 1 } });
    QCOMPARE(r.value("status").toInt(), 200);
    const QString shown = r.value("commodity").toString() + ' ' + r.value("commodity_origin").toString();
    qInfo().noquote() << QTest::currentDataTag() << shown;
    QTEST(shown, "shown");
}

// Each row gives a request that must end in status 400 and the exact message for it. The messages
// are shown to the cashier, so their wording is part of the check.
void CheckoutFiguresTest::refusals_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QString>("message");

    // The marker is the record type: the rows use 0 for an open session, 1 for a paid one and 6
    // for a split one.
    const QString record
        = "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer) "
          "values (1,%1,1,1,1,101,'2024-05-01 10:00:00','2024-05-01 11:00:00')";
    QTest::newRow("no id") << QStringList() << QJsonObject() << "参数错误，请刷新后重新结账";
    QTest::newRow("unknown bill") << QStringList() << QJsonObject { { "id", 9 } } << "订单不存在";
    QTest::newRow("paid") << QStringList { record.arg(1) } << QJsonObject { { "id", 1 } } << "账单已支付";
    QTest::newRow("split") << QStringList { record.arg(6) } << QJsonObject { { "id", 1 } }
                           << "AA账单，请刷新后列表后重试，错误编号:webset100";
    // With aa set, a numeric id finds no record, even though session 1 exists and is open.
    QTest::newRow("aa with a numeric id")
        << QStringList { record.arg(0) } << QJsonObject { { "id", 1 }, { "aa", 1 } } << "未找到计费记录";
    // Id text that is not a plain list of numbers is refused as a bad parameter, before it could
    // be used to look up records.
    QTest::newRow("aa ids that are no ids")
        << QStringList { record.arg(0) } << QJsonObject { { "id", "1) or (1=1" }, { "aa", 1 } }
        << "参数错误，请刷新后重新结账";
    // A session whose is_charging flag is set is reported as not found, so two calculations do not
    // work on it at once.
    QTest::newRow("being priced")
        << QStringList { "insert into billingRecord (id,type,is_charging,charge_id,number,"
                         "poolNumber,order_id,start,timer) values (1,0,1,1,1,1,101,"
                         "'2024-05-01 10:00:00','2024-05-01 11:00:00')" }
        << QJsonObject { { "id", 1 } } << "未找到计费记录";
    // The whole-bill rate must be a number above 0 and not above 1. This row and the next two try
    // text, 0 and 1.5.
    QTest::newRow("whole-bill rate as text")
        << QStringList { record.arg(0) } << QJsonObject { { "id", 1 }, { "entire_discount", "abc" } }
        << "参数错误，请刷新后重新结账";
    QTest::newRow("whole-bill rate 0")
        << QStringList { record.arg(0) } << QJsonObject { { "id", 1 }, { "entire_discount", 0 } }
        << "参数错误，请刷新后重新结账";
    QTest::newRow("whole-bill rate above 1")
        << QStringList { record.arg(0) } << QJsonObject { { "id", 1 }, { "entire_discount", 1.5 } }
        << "参数错误，请刷新后重新结账";
    // Keys count from 0, so "4" is a fifth line. It fails the whole request even though line "0"
    // is valid.
    QTest::newRow("a fifth payment line") << QStringList { record.arg(0) }
                                          << QJsonObject { { "id", 1 },
                                                 { "pay",
                                                     QJsonObject { { "0", QJsonObject { { "money", 20 } } },
                                                         { "4", QJsonObject { { "money", 30 } } } } } }
                                          << "参数错误，请刷新后重新结账";
}

// Runs the same call as bill(), but expects a refusal.
void CheckoutFiguresTest::refusals()
{
    QFETCH(QStringList, setUp);
    QFETCH(QJsonObject, request);
    QVERIFY(exec(setUp));
    const QJsonObject r = BillingRecord().endComputational(request);
    QCOMPARE(r.value("status").toInt(), 400);
    QTEST(r.value("message").toString(), "message");
    // A refusal carries these two keys and nothing else, so no half-computed figures reach the
    // panel. QJsonObject returns its keys sorted, hence this order.
    QCOMPARE(r.keys(), (QStringList { "message", "status" }));
}

// Checks how a coupon that counts heads is spread over bookings with different prices. The hooks
// have to be connected first, because init has just dropped them.
void CheckoutFiguresTest::superAssistantCouponByCount()
{
    // A coupon of 4 heads by count: 3 heads on the first row and the 1 left on the second.
    StartUp::connectEngineHooks();
    QVERIFY(exec({ "delete from coupon", "delete from billingCouponRecord",
        "insert into coupon (id,name,conditions) values "
        "(1,'助教券','{\"leave\":{\"state\":1,\"deduct\":2,\"deduct_count\":4,\"whole\":1}}')",
        "insert into billingCouponRecord (id,billing_id,coupon_id,page,card_deduct) values (1,1,1,1,5)" }));
    // The session starts at the pinned time, so no table time has been played and the amounts come
    // from the two bookings alone: 3 heads at 20 and 2 heads at 30, 60 each.
    QVERIFY(exec({ "insert into billingRecord "
                   "(id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\") values "
                   "(1,0,1,1,1,101,'2024-05-01 11:00:00','2024-05-01 11:00:00','')",
        "insert into assistantRecord "
        "(billing_record_id,type,status,number,assistant_level_id,assistant_user_id,"
        "single_assistant_price,assistant_money,assistant_origin_money) values (1,0,0,3,1,1,20,60,60),"
        "(1,0,0,2,2,2,30,60,60)" }));
    const QJsonObject r = BillingRecord().endComputational({ { "id", 1 } });
    // The coupon covers 3 x 20 + 1 x 30 = 90 of the 120, which leaves 30.00, the one head at 30 it
    // did not reach.
    QCOMPARE(r.value("super_assistant").toString(), QStringLiteral("30.00"));
    QCOMPARE(r.value("super_assistant_origin").toString(), QStringLiteral("120.00"));
    QCOMPARE(r.value("couponInt").toInt(), 1);
    // No pricing owns the card column: it stays as stored and counts in realCostOfBill.
    QCOMPARE(LocalSql::column("select printf('%.2f %.2f %.2f', leave_deduct, card_deduct, realCostOfBill) "
                              "from billingCouponRecord"),
        QStringList { "90.00 5.00 95.00" });
}

// Both rows insert the booking at 30 first and expect the one at 20 to be taken, so following
// insertion order would fail them.
void CheckoutFiguresTest::superAssistantCouponTakesFirst_data()
{
    QTest::addColumn<QStringList>("setUp");

    // Two bookings of one head, at 30 (booked first) and at 20; a coupon of one head takes
    // the booking the bill lists first: its tables in order, on each the bookings still
    // running before those ended.
    const QString booking = "insert into assistantRecord (billing_record_id,type,status,number,"
                            "assistant_level_id,assistant_user_id,single_assistant_price,assistant_money,"
                            "assistant_origin_money) values (%1,0,%2,1,1,%3,%4,%4,%4)";
    // The booking at 30 belongs to merged session 2 and the one at 20 to session 1. The bill lists
    // its own table first, so the coupon takes the 20.
    QTest::newRow("merged table's booking made first")
        << QStringList { "insert into billingRecord (id,type,merge_id,charge_id,number,poolNumber,order_id,"
                         "start,timer,\"end\") values (2,3,1,1,2,2,102,'2024-05-01 11:00:00',"
                         "'2024-05-01 11:00:00','2024-05-01 11:00:00')",
               booking.arg(2).arg(0).arg(1).arg(30), booking.arg(1).arg(0).arg(2).arg(20) };
    // Both bookings are on the same table, but the one at 30 has status 2, ended, and is listed
    // after the running one with status 0.
    QTest::newRow("ended booking made first")
        << QStringList { booking.arg(1).arg(2).arg(1).arg(30), booking.arg(1).arg(0).arg(2).arg(20) };
}

// The two prices reveal which booking was covered: of 50 in all, 30.00 left and 20.00 deducted
// means the cheaper one. The other choice would swap the two figures.
void CheckoutFiguresTest::superAssistantCouponTakesFirst()
{
    QFETCH(QStringList, setUp);
    StartUp::connectEngineHooks();
    // init leaves the coupon tables alone, so they are emptied here; otherwise the second row
    // would insert coupon 1 twice.
    QVERIFY(exec({ "delete from coupon", "delete from billingCouponRecord",
        "insert into coupon (id,name,conditions) values "
        "(1,'助教券','{\"leave\":{\"state\":1,\"deduct\":2,\"deduct_count\":1,\"whole\":1}}')",
        "insert into billingCouponRecord (id,billing_id,coupon_id,page) values (1,1,1,1)",
        "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\") "
        "values (1,0,1,1,1,101,'2024-05-01 11:00:00','2024-05-01 11:00:00','')" }));
    QVERIFY(exec(setUp));
    const QJsonObject r = BillingRecord().endComputational({ { "id", 1 } });
    QCOMPARE(r.value("super_assistant").toString(), QStringLiteral("30.00"));
    QCOMPARE(LocalSql::column("select printf('%.2f', leave_deduct) from billingCouponRecord"),
        QStringList { "20.00" });
}

// The expected line holds type name, receivable or total, payable, still to pay, discount, money
// tendered and erase cap. For a refused order the same column holds the message.
void CheckoutFiguresTest::orderPrice_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shown");

    // The first marker is the order type, which decides how the price is found, and the second the
    // stored order price.
    const QString order = "insert into orders (id,type,order_price,comm) values (50,%1,%2,0)";
    const QJsonObject tendered { { "0", QJsonObject { { "money", 20 } } } };
    // 100 less the erase of 5 gives 95.00 receivable and still to pay; the 20 tendered then brings
    // the payable down to 75.00.
    QTest::newRow("renewal") << QStringList { order.arg(4).arg(100) }
                             << QJsonObject { { "id", 50 }, { "erase_price", 5 }, { "pay", tendered } } << 200
                             << "续费 95.00 75.00 95.00 5.00 20.00 10.00";
    // An erase of 120, more than the order itself, is cut to the limit of 10, so the result is
    // 90.00 and never negative.
    QTest::newRow("renewal, erase within the limit")
        << QStringList { order.arg(4).arg(100) }
        << QJsonObject { { "id", 50 }, { "erase_price", 120 }, { "pay", tendered } } << 200
        << "续费 90.00 70.00 90.00 10.00 20.00 10.00";
    QTest::newRow("card opening") << QStringList { order.arg(3).arg(300) } << QJsonObject { { "id", 50 } }
                                  << 200 << "开卡 300.00 300.00 300.00 0.00 0.00 10.00";
    // A free order keeps its receivable of 80.00 and asks for nothing, and the amount waived is
    // not shown as a discount.
    QTest::newRow("refund, free") << QStringList { order.arg(5).arg(80) }
                                  << QJsonObject { { "id", 50 }, { "is_free", 1 } } << 200
                                  << "退费 80.00 0.00 0.00 0.00 0.00 10.00";
    // The total is summed from the order lines, 2 x 10 + 5 = 25.00. This kind of reply has no type
    // name, so the line begins with a space.
    QTest::newRow("commodities") << QStringList { order.arg(2).arg(25),
        "insert into userBuyRecord "
        "(order_id,commodity_id,number,unit_price,org_unit_price,buy_unit_price,is_pay,"
        "is_refund,set_meal_in_out) values (50,1,2,10,10,10,0,0,0),(50,2,1,5,5,5,0,0,0)" }
                                 << QJsonObject { { "id", 50 } } << 200
                                 << " 25.00 25.00 25.00 0.00 0.00 10.00";
    // Lines sold at 9 before the price went back to 10: summed at the refreshed unit price, with
    // the buy prices written to match.
    QTest::newRow("commodities at a stale price")
        << QStringList { order.arg(2).arg(23),
               "insert into userBuyRecord "
               "(order_id,commodity_id,number,unit_price,org_unit_price,buy_unit_price,is_pay,"
               "is_refund,set_meal_in_out) values (50,1,2,9,10,9,0,0,0),(50,2,1,5,5,5,0,0,0)" }
        << QJsonObject { { "id", 50 } } << 200 << " 25.00 25.00 25.00 0.00 0.00 10.00";
    // The erase of 15 is cut to 10: the total stays 25.00, 15.00 is due and 10.00 counts as
    // discount.
    QTest::newRow("commodities, erase above the limit") << QStringList { order.arg(2).arg(25),
        "insert into userBuyRecord "
        "(order_id,commodity_id,number,unit_price,org_unit_price,buy_unit_price,is_pay,"
        "is_refund,set_meal_in_out) values (50,1,2,10,10,10,0,0,0),(50,2,1,5,5,5,0,0,0)" }
                                                        << QJsonObject { { "id", 50 }, { "erase_price", 15 } }
                                                        << 200 << " 25.00 15.00 15.00 10.00 0.00 10.00";
    // The total is the original 120, the due amount is the booking's own 90, and the difference of
    // 30.00 appears as discount without any erase.
    QTest::newRow("super assistants") << QStringList { order.arg(6).arg(90),
        "insert into assistantRecord (order_id,type,status,number,assistant_money,assistant_origin_money) "
        "values "
        "(50,0,0,3,90,120)" } << QJsonObject { { "id", 50 } }
                                      << 200 << " 120.00 90.00 90.00 30.00 0.00 10.00";
    // A table order is priced through the session that points to it by order_id, so the hour from
    // 10:00 to the pinned 11:00 gives 60.00.
    QTest::newRow("table order") << QStringList { order.arg(1).arg(60),
        "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\") values "
        "(1,0,1,1,1,50,'2024-05-01 10:00:00','2024-05-01 11:00:00','')" }
                                 << QJsonObject { { "id", 50 } } << 200
                                 << " 60.00 60.00 60.00 0.00 0.00 10.00";
    // The session has type 1, so the order is refused with the same message a paid bill gets in
    // the refusals.
    QTest::newRow("paid table order") << QStringList { order.arg(1).arg(60),
        "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\") values "
        "(1,1,1,1,1,50,'2024-05-01 10:00:00','2024-05-01 11:00:00','2024-05-01 11:00:00')" }
                                      << QJsonObject { { "id", 50 } } << 400 << "账单已支付";
    // A type without a pricing rule is refused and named in the message, not priced from its
    // stored amount of 10.
    QTest::newRow("type 7") << QStringList { order.arg(7).arg(10) } << QJsonObject { { "id", 50 } } << 400
                            << "不支持的订单类型: 7";
    QTest::newRow("no such order") << QStringList() << QJsonObject { { "id", 50 } } << 400 << "订单不存在";
    QTest::newRow("no id") << QStringList() << QJsonObject { { "id", 0 } } << 400
                           << "参数错误，请刷新后重新计算";
}

// Handles both outcomes, because the rows mix priced and refused orders.
void CheckoutFiguresTest::orderPrice()
{
    QFETCH(QStringList, setUp);
    QFETCH(QJsonObject, request);
    QVERIFY(exec(setUp));
    const QJsonObject reply = Orders().calculateOrderPrice(request);
    QTEST(reply.value("status").toInt(), "status");
    // A refused order has no figures to read, so the message is compared and the function stops
    // here.
    if (reply.value("status").toInt() != 200) {
        QTEST(reply.value("message").toString(), "shown");
        return;
    }
    const QJsonObject p = reply.value("data").toObject();
    // Replies come in two shapes. When both the type name and accountReceivable are present the
    // receivable is shown; otherwise orderTotal takes its place and the missing name leaves the
    // first part empty.
    const QString shown = QStringList { p.value("order_type_name").toString(),
        p.value(p.contains("accountReceivable") && p.contains("order_type_name") ? "accountReceivable"
                                                                                 : "orderTotal")
            .toString(),
        p.value("payable").toString(), p.value("stillPay").toString(), p.value("discount").toString(),
        p.value("imprest").toString(), p.value("maxErase").toString() }
                              .join(' ');
    QTEST(shown, "shown");
}

// A commodity order whose only card, a stored-value one, gives 0.8 on commodities: the buy prices
// are written at what the card is to pay for the goods it may pay, and at its rate for the others.
void CheckoutFiguresTest::orderGoodsAtTheCardsRate()
{
    // The helper card() cannot be used here: it binds to order 101 with order_type 1 and sets a
    // table fee rate, while this card needs order 50, order_type 2 and a commodity rate.
    QVERIFY(exec({ "insert into orders (id,type,order_price,comm) values (50,2,25,0)",
        "insert into userBuyRecord "
        "(order_id,commodity_id,number,unit_price,org_unit_price,buy_unit_price,is_pay,"
        "is_refund,set_meal_in_out) values (50,1,2,10,10,10,0,0,0),(50,2,1,5,5,5,0,0,0)",
        "insert into userMemberLevel (id,comm_discount,comm_status) values (8,0.8,1)",
        "insert into userMember (id,user_id,level_id,type,name,status,balance) values "
        "(8,8,8,1,'储值卡',1,100)",
        "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,origin_stadium) "
        "values (8,8,50,1,2,0)" }));
    const QJsonObject reply = Orders().calculateOrderPrice(QJsonObject { { "id", 50 } });
    QCOMPARE(reply.value("status").toInt(), 200);
    // Both lines end up at 0.8 of their price: 10 becomes 8.00 for the goods the card may pay, and
    // 5 becomes 4.00 for the goods it may not.
    QCOMPARE(LocalSql::column("select printf('%.2f', buy_unit_price) from userBuyRecord order by id"),
        QStringList({ "8.00", "4.00" }));
}

// Compares the whole database before and after a calculation. Asking for a bill must not move a
// card's balance or queue anything, because the panel may ask many times before anyone pays.
void CheckoutFiguresTest::calculationWritesOnlyCostsAndCouponShares()
{
    QVERIFY(exec(
        QStringList { "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,"
                      "\"end\") values (1,0,1,1,1,101,'2024-05-01 10:00:00','2024-05-01 11:00:00','')" }
        + card(7, 1, 100, 10)));
    // Every table but the billing records' cost columns, as text.
    const auto dump = [] {
        // Turns each row of each table into one line of column=value pairs, so a difference names
        // the table and column. Reading in rowid order keeps the two dumps comparable.
        QStringList lines;
        for (const QString &table : g_dbLocal.tables()) {
            QSqlQuery q(g_dbLocal);
            q.exec(QString("select * from \"%1\" order by rowid").arg(table));
            while (q.next()) {
                QStringList values;
                const QSqlRecord rec = q.record();
                for (int i = 0; i < rec.count(); ++i) {
                    // These are the columns a calculation may write, and they are skipped in
                    // billingRecord alone. A column of the same name in another table is still
                    // compared, and so is any new billingRecord column until it is added here.
                    static const QStringList costs { "price", "site_use_fee", "original_price",
                        "origin_billing_price", "serve_price", "origin_serve_price", "comm", "origin_comm",
                        "buy_fee", "origin_buy_fee", "discount", "auto_entire_id", "billing_second",
                        "serve_second", "timer", "remaining_payment", "card_deductible", "is_calculated",
                        "is_charging", "billing_time", "member_time" };
                    if (table == "billingRecord" && costs.contains(rec.fieldName(i)))
                        continue;
                    values << rec.fieldName(i) + "=" + q.value(i).toString();
                }
                lines << table + ": " + values.join(',');
            }
        }
        return lines;
    };
    // Taken after the set-up, so the inserts themselves do not count as changes.
    const QStringList before = dump();
    const QJsonObject r = BillingRecord().endComputational({ { "id", 1 } });
    QCOMPARE(r.value("status").toInt(), 200);
    // Card 7 must still hold 100 and 10, although the reply already shows what would be taken from
    // it.
    QCOMPARE(dump(), before);
}

void CheckoutFiguresTest::expiredDiscountCardRepricesNoOtherSession()
{
    // Session 7 at table 2 shares its id with the expired card bound to session 1; its stored
    // costs are a pass behind and stay so.
    QVERIFY(exec(
        QStringList { "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,"
                      "\"end\",site_use_fee,discount) values (1,0,1,1,1,101,'2024-05-01 10:00:00',"
                      "'2024-05-01 11:00:00','',0,1),(7,0,1,2,2,107,'2024-05-01 10:00:00',"
                      "'2024-05-01 10:30:00','',0,1)" }
        + card(7, 6, 100, 0, 0.8, "2024-04-30 23:59:59")));
    QCOMPARE(BillingRecord().endComputational({ { "id", 1 } }).value("status").toInt(), 200);
    // A pass over session 7 would have filled in its table fee and moved its timer on to 11:00;
    // both still show the stored values.
    QCOMPARE(LocalSql::column(
                 "select printf('%.2f', site_use_fee) || '|' || timer from billingRecord where id = 7"),
        QStringList { "0.00|2024-05-01 10:30:00" });
}

void CheckoutFiguresTest::cardPayRules_data()
{
    // A settingId of 0 selects the live settings, any other value the snapshot with that
    // setting_id.
    QTest::addColumn<int>("settingId");
    QTest::addColumn<bool>("allowed");
    // The live rows allow everything; the snapshot of setting 5 allows nothing, 6 has no row.
    QTest::newRow("live row") << 0 << true;
    QTest::newRow("snapshot that forbids") << 5 << false;
    // A missing snapshot counts as a refusal. It does not fall back on the live rows, which would
    // allow the payment.
    QTest::newRow("snapshot missing") << 6 << false;
}

void CheckoutFiguresTest::cardPayRules()
{
    QFETCH(int, settingId);
    QFETCH(bool, allowed);
    // The live chargeSetting row 1 comes from initTestCase and allows both uses of a card; the
    // other three tables are emptied here because init leaves them alone.
    QVERIFY(exec({ "delete from chargeSetting_copy1", "delete from chargeServeCost",
        "delete from chargeServeCost_copy1",
        "insert into chargeSetting_copy1 (id,setting_id,member_card_deduct,member_card_discount) values "
        "(1,5,0,0)",
        "insert into chargeServeCost (set_id,is_allow_balance_deduct) values (1,1)",
        "insert into chargeServeCost_copy1 (setting_id,is_allow_balance_deduct) values (5,0)" }));
    CheckoutMgr &mgr = CheckoutMgr::GetInstance();
    // All three checks get live id 1, so only the settingId can change the answer between rows.
    QCOMPARE(mgr.chargeSettingMemberCardDeduct(1, settingId), allowed);
    QCOMPARE(mgr.chargeSettingMemberCardDiscount(1, settingId), allowed);
    QCOMPARE(mgr.serveCostAllowsBalanceDeduct(1, settingId), allowed);
}

// Covers the small lookups and the values they give when nothing is stored.
void CheckoutFiguresTest::cardKindsAndLimits()
{
    CheckoutMgr &mgr = CheckoutMgr::GetInstance();
    // Kinds without a name of their own, such as 0 and 7, read as the general card. The name maps
    // back to 1, so converting a kind to its name and back does not preserve 0 or 7.
    QCOMPARE(CheckoutMgr::cardKindName(0), QStringLiteral("通用卡"));
    QCOMPARE(CheckoutMgr::cardKindName(7), QStringLiteral("通用卡"));
    QCOMPARE(CheckoutMgr::cardKindName(4), QStringLiteral("期限卡"));
    QCOMPARE(CheckoutMgr::cardKindFromName(QStringLiteral("通用卡")), 1);
    QCOMPARE(CheckoutMgr::cardKindFromName(QStringLiteral("折扣卡")), 6);

    QVERIFY(exec({ "delete from time_card_fee_limits", "delete from time_card_limits",
        "insert into time_card_fee_limits (card_id,fee_type,limit_amount) values (3,'lease',80)",
        "insert into time_card_limits (card_id,commodity_limit) values (3,250)" }));
    // Card 9 has no stored limit, so the fee type decides: 50 for assistants and 0 for the table.
    // Card 3 has a row for "lease" and gets its 80.
    QCOMPARE(mgr.cardFeeLimit(9, QStringLiteral("assistant")), 50.0);
    QCOMPARE(mgr.cardFeeLimit(9, QStringLiteral("table")), 0.0);
    QCOMPARE(mgr.cardFeeLimit(3, QStringLiteral("lease")), 80.0);
    // The quotes are treated as part of the fee type, so the text matches no row and gives 0, not
    // the 80 stored for card 3.
    QCOMPARE(mgr.cardFeeLimit(3, QStringLiteral("lease' or '1'='1")), 0.0);
    // A stored limit wins, 250 for card 3. For card 9 the second value decides: 2 gives 300 and 4
    // gives 0.
    QCOMPARE(mgr.cardCommodityLimit({ 3, 1 }), 250.0);
    QCOMPARE(mgr.cardCommodityLimit({ 9, 2 }), 300.0);
    QCOMPARE(mgr.cardCommodityLimit({ 9, 4 }), 0.0);
    // The 60 in the label is the hourly price of charge rule 11 from initTestCase.
    QCOMPARE(mgr.hourCardLabel({ QString(), 10, 11 }), QStringLiteral("10小时卡(60元/小时)"));

    QVERIFY(exec(card(7, 1, 80, 0, 0.8)));
    CheckoutBinding local;
    local.member_id = 7;
    QCOMPARE(mgr.bindingCardName(local), QStringLiteral("卡7"));
    QCOMPARE(mgr.bindingCardBalance(local), 80.0);
    QCOMPARE(mgr.bindingPlayDiscount(local), 0.8);
    // Same member id but another venue. The lookups must not fall back on local card 7, so they
    // give the general name, a balance of 0 and a rate of 1, which is no discount.
    CheckoutBinding chain = local;
    chain.origin_stadium = 9; // no such card at that venue
    QCOMPARE(mgr.bindingCardName(chain), QStringLiteral("会员卡"));
    QCOMPARE(mgr.bindingCardBalance(chain), 0.0);
    QCOMPARE(mgr.bindingPlayDiscount(chain), 1.0);
}

// Calls single steps of the checkout directly, with small plans built by hand instead of a full
// bill.
void CheckoutFiguresTest::olderSteps()
{
    CheckoutMgr &mgr = CheckoutMgr::GetInstance();
    double total = 0;
    // The amount passed in is already discounted: 9 at 0.9 was 10 before, so the saving is 1.00.
    // It is returned and also added to the running total, and a rate of 1 adds nothing.
    QCOMPARE(Money::fixed(mgr.addDiscountSaving(total, 9, 0.9)), QStringLiteral("1.00"));
    QCOMPARE(Money::fixed(total), QStringLiteral("1.00"));
    mgr.addDiscountSaving(total, 9, 1);
    QCOMPARE(Money::fixed(total), QStringLiteral("1.00"));

    // A plan of local cards only asks no chain store for anything.
    CheckoutContext local;
    CheckoutCardDetail card;
    card.member_id = 7;
    card.actual_cost = 30;
    local.cards << card;
    QVERIFY(mgr.buildChainStoreDeductionReply({}, local, 30, { { "status", 200 } }).isEmpty());
    // The same plan with its card moved to venue 9. Now the reply has status 301 and lists that
    // venue among the chain store members, so the caller knows which store to ask.
    CheckoutContext chain = local;
    chain.cards[0].origin_stadium = 9;
    CheckoutBinding binding;
    binding.member_id = 7;
    binding.origin_stadium = 9;
    binding.order_id = 101;
    const QJsonObject reply = mgr.buildChainStoreDeductionReply({ binding }, chain, 30, {});
    QCOMPARE(reply.value("status").toInt(), 301);
    QCOMPARE(reply.value("data")
                 .toObject()
                 .value("chain_store_members")
                 .toArray()
                 .first()
                 .toObject()
                 .value("stadium_id"),
        QJsonValue(9));

    // The erase spread over the kinds, and what is left.
    double a = 3.5, b = 2, c = 0, d = 0, e = 0, f = 0;
    QJsonObject erased, left;
    // The erase of 5 fills the table fee first, 3.50, and the remaining 1.50 goes to the goods. Of
    // their 2.00 that leaves 0.50, which is also all that is still to pay.
    mgr.spreadEraseToJson(5, a, b, c, d, e, f, 5.5, erased, left);
    QCOMPARE(erased.value("eraseSite").toString() + " " + erased.value("eraseComm").toString(),
        QStringLiteral("3.50 1.50"));
    QCOMPARE(left.value("payComm").toString() + " " + left.value("stillPay").toString(),
        QStringLiteral("0.50 0.50"));

    // The whole-bill rate on settled records: ids only, and each change queued for the cloud.
    QVERIFY(exec({ "insert into billingRecord (id,type,site_use_fee,serve_price,comm,price) values "
                   "(1,1,40,10,10,60)" }));
    // Id text that is not a list of numbers changes nothing: the price stays at 60.
    mgr.applyEntireDiscountToRecords(QStringLiteral("1) or (1=1"), 0.5);
    QCOMPARE(LocalSql::column("select price from billingRecord where id = 1"), QStringList { "60" });
    // At 0.5 the table fee goes from 40 to 20 and the price from 60 to 30, while original_price
    // keeps the 60 from before.
    mgr.applyEntireDiscountToRecords(QStringLiteral("1"), 0.5);
    QCOMPARE(LocalSql::column(
                 "select printf('%.2f %.2f %.2f', site_use_fee, price, original_price) from billingRecord"),
        QStringList { "20.00 30.00 60.00" });
    // One changed record makes one queued statement; the refused call before it added none.
    QCOMPARE(LocalSql::column("select count(*) from sql"), QStringList { "1" });

    // The short card reads: a local card and a chain card of the same id, the seconds and hours
    // only where the plan's cards are read; an unknown card is passed over.
    QVERIFY(exec({ "insert into userMember (id,type,status,balance,second,hour) values (3,3,1,12.5,600,2)",
        "insert into userMemberCloud (id,type,status,balance,second,hour,stadium_id) values "
        "(3,2,1,8,900,1,9)" }));
    // Prints the fields in a fixed order: id, type, balance, seconds, hours, whether the card is
    // from the cloud table, and venue.
    const auto cards = [](const QList<CheckoutCard> &list) {
        QStringList rows;
        for (const CheckoutCard &c : list)
            rows << QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                        .arg(c.id)
                        .arg(c.type)
                        .arg(Money::fixed(c.balance))
                        .arg(c.second)
                        .arg(c.hour)
                        .arg(c.isCloud)
                        .arg(c.origin_stadium);
        return rows;
    };
    // The local and the chain card share id 3, so only the venue tells them apart. Card 4 exists
    // in neither table.
    CheckoutBinding localCard, chainCard, unknownCard;
    localCard.member_id = chainCard.member_id = 3;
    chainCard.origin_stadium = 9;
    unknownCard.member_id = 4;
    QCOMPARE(cards(mgr.loadBindingCards({ localCard, chainCard, unknownCard }, QString(), false)),
        (QStringList { "3 3 12.50 0 0 0 0", "3 2 8.00 0 0 1 9" }));
    CheckoutContext planned;
    CheckoutCardDetail localDetail, chainDetail;
    localDetail.member_id = chainDetail.member_id = 3;
    chainDetail.origin_stadium = 9;
    planned.cards << localDetail << chainDetail;
    // The same two cards read through a plan bring their seconds and hours, 600 and 2 or 900 and
    // 1, which the read by binding leaves at 0.
    QCOMPARE(cards(mgr.loadContextCards(planned, QString(), false)),
        (QStringList { "3 3 12.50 600 2 0 0", "3 2 8.00 900 1 1 9" }));

    // A stored-value card short of the bill.
    const QJsonObject pay = mgr.storedValuePayment(100, 30,
        { { "erase_price", 5 }, { "pay", QJsonObject { { "0", QJsonObject { { "money", 20 } } } } } });
    // 100 less the erase of 5 and the card's 30 leaves 65.00 still to pay, and the 20 tendered
    // lowers the payable to 45.00.
    QCOMPARE(pay.value("payable").toString() + " " + pay.value("stillPay").toString() + " "
            + pay.value("deduction").toString(),
        QStringLiteral("45.00 65.00 30.00"));
}

void CheckoutFiguresTest::olderPlanSteps()
{
    CheckoutMgr &mgr = CheckoutMgr::GetInstance();
    // The erase capped by what is still to pay, and not at all on a free bill.
    CheckoutContext context;
    // The dues add up to the 5.5 still to pay, so an erase of 20 is certain to hit the cap.
    context.siteDue = 3.5;
    context.commDue = 2;
    context.stillPay = 5.5;
    // Copied before any erase is applied, so the free bill and the later plan made from it start
    // from the full dues.
    CheckoutContext free = context;
    // Of the 20 only 5.5 can be used: 3.50 clears the table fee and 2.00 the goods.
    mgr.applyCappedErase(context, 0, 20);
    QCOMPARE(context.eraseSite + " " + context.eraseComm, QStringLiteral("3.50 2.00"));
    mgr.applyCappedErase(free, 1, 20);
    QCOMPARE(free.eraseSite, QStringLiteral("0.00"));
    double erase = 4, total = 1;
    CheckoutContext byKind = free;
    // The erase of 4 takes all 3.50 of the table fee and 0.50 of the goods, and the running total
    // grows from 1 to 5.00.
    mgr.applyCappedEraseByFeeKind(byKind, 0, erase, total, 0);
    QCOMPARE(Money::fixed(total) + " " + byKind.eraseSite + " " + byKind.eraseComm,
        QStringLiteral("5.00 3.50 0.50"));

    // A term card takes the seconds played, at most what it holds.
    QVERIFY(exec(QStringList { "insert into billingRecord (id,type,start,\"end\",stop_billing_second) values "
                               "(1,1,'2024-05-01 10:00:00','2024-05-01 11:00:00',600)" }
        + card(7, 4, 0, 0, 1.0, "", 7200)));
    CheckoutCardDetail term;
    term.billingId = 1;
    term.member_id = 7;
    // One hour less the 600 seconds the billing was stopped gives 3000, which is below the 7200
    // the card holds.
    QCOMPARE(mgr.termCardDeductSeconds(term), 3000);

    // Gift balance first, then the principal.
    double principal = 20, gift = 5;
    CardDeductTotals totals;
    // Both balances are changed in place. Of the 22, the gift gives its 5 and the principal 17,
    // leaving 3.00 and 0.00; at a rate of 0.8 the 22 stands for 27.50 at list price.
    mgr.processCardDeduct(principal, gift, 22, 0.8, totals);
    QCOMPARE(QStringList({ Money::fixed(totals.fromGift), Money::fixed(totals.fromPrincipal),
                             Money::fixed(totals.listValue), Money::fixed(principal), Money::fixed(gift) })
                 .join(' '),
        QStringLiteral("5.00 17.00 27.50 3.00 0.00"));

    BillingSnapshot info;
    info.poolNumber = QStringLiteral("3");
    info.order_id = 101;
    CheckoutContext paid;
    const QJsonObject reply
        = mgr.buildCheckoutReply(info, paid, 60, 10, 0, 0, 70, 80, 0, 0, 0.9, "2024-05-01 11:00:00");
    // The change is the 80 paid less the 70 due, and the rate of 0.9 is written the Chinese way,
    // as 9.0 of 10.
    QCOMPARE(reply.value("data").toObject().value("detail").toString(),
        QStringLiteral("3号台结账成功，台费：60.00元，商品：10.00元，服务费：0.00元，助教费：0."
                       "00元，共计：70.00元，已支付：80."
                       "00元，应找零：10.00元，整体折扣9.0折"));
}

// Runs one card through three plans by changing only its type, so the differences between the
// lines come from the plan alone.
void CheckoutFiguresTest::olderCardPlans()
{
    CheckoutMgr &mgr = CheckoutMgr::GetInstance();
    CheckoutCard card;
    card.id = 7;
    card.type = 1;
    card.status = 1;
    card.balance = 50;
    card.give_balance = 10;
    card.play_discount = 0.8;
    card.play_status = 1;
    CardPayRules rules;
    rules.tableDeduct = 1;
    rules.tableDiscount = 1;
    FeeAmounts open;
    // The 30 is the table fee after the card's rate of 0.8, so its list value in the plans below
    // is 37.50.
    open.table = 30;
    open.serve = 10;
    // A plan without cards is shown as "none" and its open amount, because first() must not be
    // called on an empty list.
    const auto shown = [](const CheckoutContext &c) {
        if (c.cards.isEmpty())
            return QStringLiteral("none ") + Money::fixed(c.stillPay);
        const CheckoutCardDetail &d = c.cards.first();
        return QStringList { Money::fixed(d.card_pay), Money::fixed(d.give_card_pay),
            Money::fixed(d.deductible), Money::fixed(d.remaining), Money::fixed(d.giveRemaining),
            Money::fixed(c.serveDue), Money::fixed(c.stillPay) }
            .join(' ');
    };
    // The older stored-value plan leaves the gift balance alone.
    QCOMPARE(shown(mgr.planStoredValueCard(card, open, rules, false)),
        QStringLiteral("40.00 0.00 47.50 10.00 10.00 0.00 0.00"));
    // A table-fee card pays the table fee only; the service fee stays open.
    card.type = 5;
    // The list value covers the table fee alone, 30 / 0.8 = 37.50, where the stored-value plan
    // above added the service fee of 10 to reach 47.50.
    QCOMPARE(shown(mgr.planTableFeeCard(card, open, rules, false)),
        QStringLiteral("30.00 0.00 37.50 20.00 10.00 10.00 10.00"));
    // A discount card takes nothing and records the saving on the table fee.
    card.type = 6;
    // The saving is 37.50 - 30 = 7.50. The card keeps its 50, and the full 30 + 10 = 40.00 stays
    // open for other payment.
    const CheckoutContext discount = mgr.planDiscountCard(card, open, rules);
    QCOMPARE(Money::fixed(discount.cardDiscount) + " " + shown(discount),
        QStringLiteral("7.50 0.00 0.00 0.00 50.00 10.00 10.00 40.00"));

    // An hour card at 60 an hour on 90: its gift hour, then half a bought hour.
    CheckoutCardDetail hours;
    double amount = 90;
    // 90 at 60 an hour is 1.5 hours. The call returns the money covered and brings the amount down
    // to 0, while the two card columns hold hours.
    QCOMPARE(Money::fixed(mgr.deductHourCardHours(hours, 1, 5, 60, amount)), QStringLiteral("90.00"));
    QCOMPARE(
        Money::fixed(hours.give_card_pay) + " " + Money::fixed(hours.card_pay) + " " + Money::fixed(amount),
        QStringLiteral("1.00 0.50 0.00"));
}

void CheckoutFiguresTest::payTotalAndCardCounters()
{
    CheckoutMgr &mgr = CheckoutMgr::GetInstance();
    const auto money = [](double m) { return QJsonObject { { "money", m } }; };
    // Line "5" lies beyond the accepted payment lines and is left out without an error, so only
    // the 20 counts.
    QCOMPARE(mgr.calculatePayTotal({ { "0", money(20) }, { "5", money(30) } }), 20.0);
    // A negative line is counted as it stands: 50 - 10 = 40.
    QCOMPARE(mgr.calculatePayTotal({ { "1", money(-10) }, { "0", money(50) } }), 40.0);
    QCOMPARE(mgr.calculatePayTotal({}), 0.0);

    // Three local terms, a whole month, two hours across midnight and one that ends before it
    // starts, and two chain cards with the same id at venues 9 and 10.
    QVERIFY(exec({ "insert into userMember (id,type,status,times,start_time,end_time) values "
                   "(1,4,1,3,'2024-01-01 00:00:00','2024-01-31 23:59:59'),"
                   "(2,4,1,0,'2024-01-31 23:00:00','2024-02-01 01:00:00'),"
                   "(3,4,1,0,'2024-02-01 00:00:00','2024-01-01 00:00:00')",
        "insert into userMemberCloud (id,type,status,times,stadium_id) values (1,2,1,8,9),(1,2,1,4,10)" }));
    QCOMPARE(mgr.memberTermDays(1, 0, false), 31);
    // Days are counted by calendar date with both ends included, so two hours across midnight make
    // 2 days, and January makes 31.
    QCOMPARE(mgr.memberTermDays(2, 0, false), 2);
    // An end before the start gives 0, never a negative count, and the unknown card 9 below gives
    // 0 as well.
    QCOMPARE(mgr.memberTermDays(3, 0, false), 0);
    QCOMPARE(mgr.memberTermDays(9, 0, false), 0);
    QCOMPARE(mgr.memberTimes(1, 0, false), 3);
    // The venue picks the row: 10 gives 4, not the 8 of venue 9, and venue 11 has no such card and
    // gives 0.
    QCOMPARE(mgr.memberTimes(1, 10, true), 4);
    QCOMPARE(mgr.memberTimes(1, 11, true), 0);
}

// The class with Q_OBJECT is defined in a source file and not in a header, so its moc include has
// to stand here, after the class definition.
QTEST_MAIN(CheckoutFiguresTest)
#include "CheckoutFiguresTest.moc"
