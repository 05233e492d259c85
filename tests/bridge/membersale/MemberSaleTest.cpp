/*
 * Sells and refills member cards through MemberCard and checks the reply together with the rows it
 * leaves: card, payment, order, refill record, points and day counters. init loads the plans and
 * resets the cashier's rights, and cases that need more rights append them; the refill cases then
 * add kCards on top. The helpers sell and refillCard clear g_lastSubmitStamp before the call,
 * because under a pinned clock a second call would otherwise fall inside the click guard's window.
 * Refusals are mostly proved by dumping the database before and after and finding no difference.
 */
#include "app/state/globals.h"
#include "bridge/membercard/MemberCard.h"
#include "services/SubmitGuard.h"
#include "services/remote/RemoteCaller.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

// Selling member cards at the counter and from terminals: what each kind of card holds, the
// payment, order, refill record, points and day counters that come with it, and what a refusal
// or a write failing part way leaves behind.
class MemberSaleTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void sale_data();
    void sale();
    void refusals_data();
    void refusals();
    void giftIssueBooksNoPayment();
    void failedOrderLeavesNothing();
    void guardWindowIsOnTheClock();
    void refill_data();
    void refill();
    void refillRefusals_data();
    void refillRefusals();
    void giftTopUpOnlyAtTheCounter();
    void failedRefillRecordLeavesNothing();
    void keyedRepeats_data();
    void keyedRepeats();
    void cardHoldsThePlansTerms_data();
    void cardHoldsThePlansTerms();
    void saleBelowThePlanNeedsARight_data();
    void saleBelowThePlanNeedsARight();
    void refillCashChange_data();
    void refillCashChange();

private:
    // Replaced by init before a case or data row; keyedRepeats also reopens the database in it to
    // imitate a restart.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Plans: 1 stored value at 100, 2 times at 50 (hour 2), 3 hours at 80, 4 term at 300 (hours
// 8 to 22), 5 term at 300 with an overnight window, 6 discount at 0, 7 stored value at 12345.67.
const QStringList kFixture {
    "insert into user (id,name,tel) values (8,'王五','13800000000')",
    "insert into userMemberLevel (id,name) values (2,'金卡')",
    "insert into memberCard (id,name,type,price,\"key\",value,hour,start,\"end\",level_id) values "
    "(1,'储值100',1,100,100,20,0,0,0,2),(2,'次卡',2,50,10,0,2,0,0,2),(3,'小时卡',3,80,10,2,0,0,0,2),"
    "(4,'月卡',4,300,30,5,3,8,22,2),(5,'夜卡',4,300,30,0,3,22,6,2),(6,'折扣卡',6,0,30,0,0,0,0,2),"
    "(7,'大额',1,12345.67,12345.67,0,0,0,0,2)",
    "delete from sql",
};

// A missing row reads as an empty string. The free discount card relies on this: its expected
// payment and points are empty because no such rows exist.
QString one(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

// A sale to member 8 as a client would send it. `key` and `value` are the quantities the client
// claims, which the card need not follow; price plus erase has to meet the plan's price. The quote
// in the remark must survive being stored. Pay type 3 is the one the refill cases treat as cash.
QJsonObject request(int plan, int kind, double key, double value, double price, double erase)
{
    return QJsonObject { { "user_id", 8 }, { "level_id", 2 }, { "id", plan }, { "type", kind }, { "key", key },
        { "value", value }, { "price", price }, { "erase_price", erase }, { "pay_type", 3 }, { "name", "卡" },
        { "remark", "r'1" } };
}

// For sales that are not about the click guard. Cases about the guard or about an immediate repeat
// call MemberCard directly, so that the stamp of the call before still counts.
QJsonObject sell(const QJsonObject &value)
{
    g_lastSubmitStamp = 0;
    MemberCard card;
    return card.addUserMember(value);
}

} // namespace

void MemberSaleTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2024, 3, 1), QTime(10, 15)));
    // One point per full 30 paid, rounded down: 100 gives 3, 80 gives 2 and 12345.67 gives 411.
    // The points expected in the tables below follow from this number.
    g_jsonIntegralSetting = QJsonObject { { "top_up", 30 } };
    g_strOperatorName = QStringLiteral("收银");
    QVERIFY(LocalSql::runAll(kFixture));
    // A cashier of role 5 holding the member-card right, who may waive up to 20.00.
    g_strAdminId = QStringLiteral("5");
    g_strRoleId = QStringLiteral("5");
    // Assigned and not appended to, so the rights a case adds are gone when the next one starts.
    g_listOperatorPermissions = QStringList { QStringLiteral("vip") };
    g_dEraseMaxLimit = 20;
}

// A sale's notice runs on a thread of its own and writes to the log: the next case starts only
// once it has ended, as the test log is not to be written from two threads while a case changes.
void MemberSaleTest::cleanup()
{
    // Polls while events keep being processed, for up to 30 seconds, and fails the case if the
    // notice is still running then.
    QTRY_VERIFY_WITH_TIMEOUT(!g_bMessageNotificationBusy, 30000);
}

// Ends the pin on the clock, which the guard case moves to other dates as well.
void MemberSaleTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

void MemberSaleTest::sale_data()
{
    QTest::addColumn<QJsonObject>("value");
    // The card row's kind-specific columns, the payment, the points and the day's deposit.
    QTest::addColumn<QString>("card");
    // Empty when no payment row is expected at all, which is not the same as a payment of 0.00.
    QTest::addColumn<QString>("paid");
    QTest::addColumn<QString>("points");
    QTest::addColumn<QString>("deposit");

    // Card columns are balance, times, hour, second, start_time, end_time and start. Plan 1 holds
    // 100 plus a gift of 20, so the balance and the day's deposit are both 120 while only 100 is
    // paid.
    QTest::newRow("stored value") << request(1, 1, 100, 20, 100, 0)
                                  << "120.0|0.0|0|0|||0" << "100.00" << "3" << "120.0";
    // The request claims 1000 plus 500 for a payment of 100. The card still gets the plan's 100
    // plus 20.
    QTest::newRow("forged quantities") << request(1, 1, 1000, 500, 100, 0) << "120.0|0.0|0|0|||0"
                                       << "100.00"
                                       << "3"
                                       << "120.0";
    // 99.90 paid and 0.10 waived add up to the plan's 100. The request claims no gift, yet the
    // plan's 20 is credited.
    QTest::newRow("erase at cents") << request(1, 1, 100, 0, 99.9, 0.1) << "120.0|0.0|0|0|||0"
                                    << "99.90"
                                    << "3"
                                    << "120.0";
    // Stays exact to the cent in the card, the payment and the deposit. A third of a point and
    // more is dropped: 12345.67 / 30 is 411.52, so 411.
    QTest::newRow("large amount exact") << request(7, 1, 12345.67, 0, 12345.67, 0)
                                        << "12345.67|0.0|0|0|||0" << "12345.67" << "411" << "12345.67";
    // Two hours per visit come out as 120 in `second`, 60 to the hour. The hours card below holds
    // 10 + 2 = 12 in `times` and 43200 in `second`, 3600 to the hour.
    QTest::newRow("times") << request(2, 2, 10, 0, 50, 0) << "0.0|10.0|2|120|||0" << "50.00" << "1" << "0.0";
    QTest::newRow("hours") << request(3, 3, 10, 2, 80, 0) << "0.0|12.0|0|43200|||0" << "80.00" << "2" << "0.0";
    QTest::newRow("hours forged") << request(3, 3, 1000, 0, 80, 0) << "0.0|12.0|0|43200|||0"
                                  << "80.00"
                                  << "2"
                                  << "0.0";
    // 30 + 5 days with the day of sale counted as the first: 1 March plus 34 days is 4 April, up
    // to the last second. The final 8 is the plan's opening hour.
    QTest::newRow("term") << request(4, 4, 30, 5, 300, 0)
                          << "0.0|0.0|3|180|2024-03-01 10:15:00|2024-04-04 23:59:59|8" << "300.00" << "10" << "0.0";
    QTest::newRow("term, one day asked of a 35-day plan")
        << request(4, 4, 1, 0, 300, 0) << "0.0|0.0|3|180|2024-03-01 10:15:00|2024-04-04 23:59:59|8"
        << "300.00"
        << "10"
        << "0.0";
    // A plan at price 0 books neither payment nor points, but the order and the refill record are
    // still checked for it. Its 30 days run from 1 to 30 March.
    QTest::newRow("discount free of charge") << request(6, 6, 30, 0, 0, 0)
                                             << "0.0|0.0|0|0|2024-03-01 10:15:00|2024-03-30 23:59:59|0" << "" << ""
                                             << "0.0";
}

void MemberSaleTest::sale()
{
    QFETCH(QJsonObject, value);
    QFETCH(QString, card);
    QFETCH(QString, paid);
    QFETCH(QString, points);
    QFETCH(QString, deposit);

    // The erase of a sale below the plan's price is the right's.
    g_listOperatorPermissions << QStringLiteral("erasePrice");
    const QJsonObject reply = sell(value);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("添加成功"));
    QCOMPARE(reply.value("status").toInt(), 200);
    // Each column is wrapped in coalesce, since one NULL would turn the whole text into NULL. The
    // bars keep empty columns apart.
    QCOMPARE(one("select coalesce(balance,'')||'|'||coalesce(times,'')||'|'||coalesce(hour,'')||'|'||"
                 "coalesce(second,'')||'|'||coalesce(start_time,'')||'|'||coalesce(end_time,'')||'|'||"
                 "coalesce(start,'') from userMember where user_id = 8"),
        card);
    // A sale's payment has type 3 and points at the card's id. A refill's payment has type 4 and
    // points at the order's id instead, so the two must not be looked up in the same way.
    QCOMPARE(one("select printf('%.2f', money) from payRecord where type = 3 and billing_record_id = "
                 "(select id from userMember where user_id = 8)"),
        paid);
    QCOMPARE(one("select integral from userMemberIntegral where type = 3"), points);
    QCOMPARE(one("select remark||'|'||type||'|'||status from orders"), QStringLiteral("r'1|3|1"));
    // The subquery ties the refill record to the order of this sale; a record with a wrong or
    // empty order_id would not be counted.
    QCOMPARE(one("select count(*) from memberCardRefillRecord where type = 1 and order_id = (select id from orders)"),
        QStringLiteral("1"));
    QCOMPARE(one("select memberDepositAmount||'|'||newMemberCount from statement"), deposit + QStringLiteral("|1"));
    // Every row is mirrored: the card, the order and the refill record at least.
    QVERIFY(one("select count(*) from sql").toInt() >= 3);
}

void MemberSaleTest::refusals_data()
{
    QTest::addColumn<QJsonObject>("value");
    QTest::addColumn<QString>("message");

    // The id 8 exists, but as text it is answered as if no member had been chosen.
    QJsonObject textUser = request(1, 1, 100, 0, 100, 0);
    textUser.insert("user_id", "8");
    QTest::newRow("member id as text") << textUser << "添加失败,请选择会员";
    // Short by 0.10 with nothing declared as waived. The same price passes in sale_data, where the
    // erase makes up the difference.
    QTest::newRow("price short of the plan") << request(1, 1, 100, 0, 99.9, 0)
                                             << "数据异常，未获取到支付信息请刷新重试";
    QTest::newRow("unknown plan") << request(99, 1, 100, 0, 100, 0) << "数据异常，未查询到此卡请刷新重试";
    // Plan 5 runs from 22 to 6, so its window ends before it begins, and such a term card may not
    // be sold.
    QTest::newRow("overnight term window") << request(5, 4, 30, 0, 300, 0) << "卡设置限制使用时段错误，禁售";
    QTest::newRow("unknown kind") << request(6, 7, 30, 0, 0, 0) << "添加失败";
    // A pay type that is absent has its own message; one that is present but not accepted gets the
    // general payment message further down.
    QJsonObject noPay = request(1, 1, 100, 0, 100, 0);
    noPay.remove("pay_type");
    QTest::newRow("no pay type") << noPay << "添加失败,请选择支付方式";
    // Plan 1 is of kind 1 while the request says 2, although price and payment would fit.
    QTest::newRow("plan of another kind") << request(1, 2, 100, 0, 100, 0) << "添加失败";
    // The money of the sale passes the amount reader and names a pay type the counter takes.
    const auto with = [](const char *key, const QJsonValue &v) {
        // Starts from a sale that would go through and replaces one field, so the refusal can only
        // come from that field.
        QJsonObject r = request(1, 1, 100, 0, 100, 0);
        r.insert(QLatin1String(key), v);
        return r;
    };
    QTest::newRow("price as text") << with("price", "abc") << "数据异常，未获取到支付信息请刷新重试";
    QTest::newRow("price 1e16") << with("price", 1e16) << "数据异常，未获取到支付信息请刷新重试";
    // Close to the largest double, where turning the amount into an integer number of cents would
    // overflow.
    QTest::newRow("price 1e308") << with("price", 1e308) << "数据异常，未获取到支付信息请刷新重试";
    // Amounts have at most two decimals. This one is refused and not rounded up to the 100 that
    // would match the plan.
    QTest::newRow("price with a third decimal")
        << with("price", 99.995) << "数据异常，未获取到支付信息请刷新重试";
    QTest::newRow("erase below zero") << with("erase_price", -1) << "数据异常，未获取到支付信息请刷新重试";
    QTest::newRow("unknown pay type") << with("pay_type", 99) << "数据异常，未获取到支付信息请刷新重试";
    // Type 5 is a known type, unlike 99, but one that needs an online service and is not taken
    // here.
    QTest::newRow("online pay type at the counter")
        << with("pay_type", 5) << "数据异常，未获取到支付信息请刷新重试";
}

void MemberSaleTest::refusals()
{
    QFETCH(QJsonObject, value);
    QFETCH(QString, message);
    // No table is left out, so a refusal may not write to the queue or the log either.
    const QString before = LocalSql::dump();
    const QJsonObject reply = sell(value);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(LocalSql::dump(), before);
}

void MemberSaleTest::giftIssueBooksNoPayment()
{
    // The role's own `vip` right is not enough to give a card away, as saleBelowThePlanNeedsARight
    // checks.
    g_listOperatorPermissions << QStringLiteral("unlimitedDiscounts");
    // The client sends the gift as value 120 with price 0 and the plan's whole 100 as erase.
    QCOMPARE(sell(request(1, 1, 0, 120, 0, 100)).value("status").toInt(), 200);
    QCOMPARE(one("select count(*) from payRecord"), QStringLiteral("0"));
    QCOMPARE(one("select count(*) from userMemberIntegral"), QStringLiteral("0"));
    // Given, not waived by hand: the gift is the refill record's, the order erases nothing.
    QCOMPARE(one("select pay_price||'|'||erase_price from orders"), QStringLiteral("0.0|0.0"));
    // The 120 is split as nothing topped up and everything given, and the statement of the day
    // repeats that split.
    QCOMPARE(one("select top_up||'|'||give from memberCardRefillRecord"), QStringLiteral("0.0|120.0"));
    QCOMPARE(one("select memberPrice||'|'||memberGiveAmount from statement"), QStringLiteral("0.0|120.0"));

    // The same plan, level and kind again while the first card is active; accepted once retired.
    QCOMPARE(sell(request(1, 1, 0, 120, 0, 100)).value("message").toString(),
        QStringLiteral("添加失败，此用户已有相同的卡、卡等级、卡类型"));
    // Only an active card blocks a second one of the same plan, level and kind, so status 0 is
    // enough to make room.
    QVERIFY(LocalSql::run("update userMember set status = 0"));
    QCOMPARE(sell(request(1, 1, 0, 120, 0, 100)).value("status").toInt(), 200);
}

void MemberSaleTest::failedOrderLeavesNothing()
{
    // The trigger makes the insert of the order fail in the middle of a sale that is otherwise
    // valid. Whatever was written before that point has to be rolled back with it.
    QVERIFY(LocalSql::run("create trigger no_orders before insert on orders begin "
                          "select raise(abort, 'refused'); end"));
    // kFixture leaves these tables empty, so a count of 0 shows that no part of the sale remained.
    // `sql` is among them because a queued copy of an undone card would still reach the mirror.
    const QStringList tables { "userMember", "payRecord", "orders", "memberCardRefillRecord",
        "userMemberIntegral", "sql" };
    const QJsonObject reply = sell(request(1, 1, 100, 0, 100, 0));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("添加失败"));
    for (const QString &table : tables)
        QCOMPARE(one("select count(*) from " + table), QStringLiteral("0"));
}

void MemberSaleTest::guardWindowIsOnTheClock()
{
    // The stamp is date and time written as one number. From 12:00:59.900 to 12:01:00.300 only 400
    // ms pass, but the two numbers differ by 40400 because the minute rolls over. A guard that
    // subtracted them as plain numbers would let the second call through.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(12, 0, 59, 900)));
    g_lastSubmitStamp = 0;
    QVERIFY(SubmitGuard::pass());
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(12, 1, 0, 300)));
    QVERIFY(!SubmitGuard::pass());
    // A refused call does not move the stamp, so repeated clicking does not extend the window.
    QCOMPARE(g_lastSubmitStamp, Q_INT64_C(20261214120059900));
    // 2.1 seconds after the last accepted call.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(12, 1, 2)));
    QVERIFY(SubmitGuard::pass());

    // A sale inside the window of another money operation writes nothing.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(12, 1, 3)));
    // Called without the helper, which would clear the stamp. The clock stands exactly one second
    // after the last accepted call, and that still counts as inside the window.
    MemberCard card;
    QCOMPARE(card.addUserMember(request(1, 1, 100, 0, 100, 0)).value("message").toString(),
        QStringLiteral("点击过快，1秒内存在多次请求"));
    QCOMPARE(one("select count(*) from userMember"), QStringLiteral("0"));
}

namespace {

// Cards of member 8: 11 stored value (50.00, sold as 100 + 20 for 100), 12 times (3 left),
// 13 term ended ten days ago, 14 term running to 2024-03-20 18:00, 15 hours.
const QStringList kCards {
    "insert into userMember (id,user_id,card_id,level_id,type,name,status,balance,`key`,`value`,price,times,"
    "end_time,integral) values "
    "(11,8,1,2,1,'储值',1,50,100,20,100,0,null,1),(12,8,2,2,2,'次卡',1,0,0,0,0,3,null,0),"
    "(13,8,4,2,4,'月卡',1,0,0,0,0,0,'2024-02-20 23:59:59',0),"
    "(14,8,4,2,4,'月卡',1,0,0,0,0,0,'2024-03-20 18:00:00',0),(15,8,3,2,3,'小时卡',1,0,0,0,0,5,null,0)",
    "delete from sql",
};

// One payment line. The lines form an object keyed "0", "1" and so on, not an array.
QJsonObject pay(double money, int type)
{
    return QJsonObject { { "0", QJsonObject { { "money", money }, { "type", type }, { "is_online_pay", 0 } } } };
}

// Status 1 refills by an amount, taking `balance` and the gift from the request; status 0 refills
// by the plan in `card_id`, whose terms then apply. The rows below send 0 for the part that is not
// used.
QJsonObject refillRequest(int card, int kind, int status, double balance, double gift, int plan, const QJsonObject &lines)
{
    return QJsonObject { { "id", card }, { "type", kind }, { "status", status }, { "balance", balance },
        { "presenter_balance", gift }, { "card_id", plan }, { "data", lines } };
}

// Shares its name with the member function it wraps and clears the click stamp first, as sell
// does.
QJsonObject refillCard(const QJsonObject &value)
{
    g_lastSubmitStamp = 0;
    MemberCard card;
    return card.refillCard(value);
}

} // namespace

void MemberSaleTest::refill_data()
{
    QTest::addColumn<QJsonObject>("value");
    // The card afterwards (balance, times, end_time, integral) and the refill's payment lines. A
    // refill by plan sends no base amount of its own, so it earns no points.
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("paid");

    // 50 + 100 + 10 = 160. The 100 earns 3 points on top of the 1 the card had; the gift earns
    // nothing.
    QTest::newRow("amount with gift") << refillRequest(11, 1, 1, 100, 10, 0, pay(100, 3))
                                      << "11|160.0|0.0||4" << "100.00";
    // 50 + 12345.67 is kept to the cent. This line is paid with type 1, and the points are
    // expected to stay at 1.
    QTest::newRow("amount exact cents") << refillRequest(11, 1, 1, 12345.67, 0, 0, pay(12345.67, 1))
                                        << "11|12395.67|0.0||1" << "12345.67";
    // The plan adds its 100 and its gift of 20 to the 50, although the request names neither.
    QTest::newRow("stored value by the plan's terms")
        << refillRequest(11, 1, 0, 0, 0, 1, pay(100, 3)) << "11|170.0|0.0||1"
        << "100.00";
    // The 3 visits left are kept and the plan's 10 are added.
    QTest::newRow("times by plan") << refillRequest(12, 2, 0, 0, 0, 2, pay(50, 2)) << "12|0.0|13.0||0" << "50.00";
    QTest::newRow("hours by amount") << refillRequest(15, 3, 1, 4, 0, 0, pay(60, 3)) << "15|0.0|9.0||2" << "60.00";
    // The old end, 20 February, is past, so the 30 days count from the pinned 1 March and end on
    // 30 March. Counting on from the old end would have sold days already gone.
    QTest::newRow("ended term restarts today") << refillRequest(13, 4, 1, 30, 0, 0, pay(300, 3))
                                               << "13|0.0|0.0|2024-03-30 23:59:59|10" << "300.00";
    // Still running, so the plan's 30 + 5 days are added to the old end: 20 March plus 35 days is
    // 24 April, and the time of day, 18:00, is kept.
    QTest::newRow("running term gains days") << refillRequest(14, 4, 0, 0, 0, 4, pay(300, 3))
                                             << "14|0.0|0.0|2024-04-24 18:00:00|0" << "300.00";
}

void MemberSaleTest::refill()
{
    QFETCH(QJsonObject, value);
    QFETCH(QString, card);
    QFETCH(QString, paid);
    QVERIFY(LocalSql::runAll(kCards));

    const QJsonObject reply = refillCard(value);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("充值成功"));
    // The id sent is the card's. Orders and refill records carry it in member_id, so the queries
    // below filter by card and not by user 8.
    const QString id = QString::number(value.value("id").toInt());
    QCOMPARE(one("select id||'|'||balance||'|'||times||'|'||coalesce(end_time,'')||'|'||integral from userMember "
                 "where id = " + id),
        card);
    // The payment belongs to the refill order, whose amounts are the money received.
    QCOMPARE(one("select printf('%.2f', p.money)||'|'||printf('%.2f', o.pay_price) from payRecord p join orders o "
                 "on o.id = p.billing_record_id where p.type = 4 and o.type = 4 and o.member_id = " + id),
        paid + QLatin1Char('|') + paid);
    // Type 2 marks a refill; the record written by a sale has type 1.
    QCOMPARE(one("select count(*) from memberCardRefillRecord where type = 2 and member_id = " + id),
        QStringLiteral("1"));
}

void MemberSaleTest::refillRefusals_data()
{
    QTest::addColumn<QJsonObject>("value");
    QTest::addColumn<QString>("message");

    QTest::newRow("amount without payment") << refillRequest(11, 1, 1, 500, 0, 0, QJsonObject())
                                            << "充值失败，支付信息错误";
    // Cash above the amount due is given back as change, but another pay type must match, so 200
    // for 100 is refused.
    QTest::newRow("paid above the amount credited, not in cash")
        << refillRequest(11, 1, 1, 100, 0, 0, pay(200, 1)) << "充值失败，支付信息错误";
    // Plan 7 costs 12345.67. Card 11 was sold for 100, and paying that again must not buy the
    // larger plan.
    QTest::newRow("stored value plan paid short, whatever the card cost")
        << refillRequest(11, 1, 0, 0, 0, 7, pay(100, 3)) << "充值失败，支付信息错误";
    // Too much cash would normally be change; a sum this large is turned down before any change is
    // worked out.
    QTest::newRow("cash 1e16") << refillRequest(11, 1, 0, 0, 0, 1, pay(1e16, 3)) << "充值失败，支付信息错误";
    QTest::newRow("cash with a third decimal")
        << refillRequest(11, 1, 1, 20.005, 0, 0, pay(20.005, 3)) << "充值失败，支付信息错误";
    QTest::newRow("unknown pay type")
        << refillRequest(11, 1, 1, 100, 0, 0, pay(100, 99)) << "充值失败，支付信息错误";
    QTest::newRow("online pay type without the service")
        << refillRequest(11, 1, 1, 100, 0, 0, pay(100, 5)) << "充值失败，支付信息错误";
    // The amount is 0 as well, so the refusal rests on the sign of the line and not on a
    // shortfall.
    QTest::newRow("a line below zero")
        << refillRequest(11, 1, 1, 0, 0, 0, pay(-20, 3)) << "充值失败，支付信息错误";
    // The payment is in order here and the amount is not, hence the general message without the
    // part about payment.
    QTest::newRow("amount 1e308") << refillRequest(11, 1, 1, 1e308, 0, 0, pay(100, 3)) << "充值失败";
    // A negative gift would take 50 off a card that was paid for.
    QTest::newRow("gift below zero") << refillRequest(11, 1, 1, 100, -50, 0, pay(100, 3)) << "充值失败";
    // The line's 500 equals the amount asked, so only its type can make it fail: a line of type 0
    // does not count as money.
    QTest::newRow("pay type 0 covers nothing") << refillRequest(11, 1, 1, 500, 0, 0, pay(500, 0))
                                               << "充值失败，支付信息错误";
    QTest::newRow("plan paid short") << refillRequest(12, 2, 0, 0, 0, 2, pay(49.99, 3)) << "充值失败，支付信息错误";
    // Even with the full 50 in the request, the is_free mark is not accepted for a plan that has a
    // price.
    QJsonObject freeRefill = refillRequest(12, 2, 0, 0, 0, 2, pay(50, 3));
    freeRefill.insert("is_free", 1);
    QTest::newRow("free refill of a priced plan") << freeRefill << "充值失败，支付信息错误";
    QTest::newRow("times without payment") << refillRequest(12, 2, 1, 10, 0, 0, QJsonObject())
                                           << "充值失败，支付信息错误";
    // Card 12 is a times card. Refilled as kind 1 it would gain a balance instead of visits.
    QTest::newRow("kind other than the card's") << refillRequest(12, 1, 1, 100, 0, 0, pay(100, 3)) << "充值失败";
    QTest::newRow("unknown card") << refillRequest(99, 1, 1, 100, 0, 0, pay(100, 3)) << "充值失败";
    // Plan 1 is a stored value plan at 100, fully paid, but card 12 counts visits.
    QTest::newRow("plan of another kind") << refillRequest(12, 2, 0, 0, 0, 1, pay(100, 3)) << "充值失败";
}

void MemberSaleTest::refillRefusals()
{
    QFETCH(QJsonObject, value);
    QFETCH(QString, message);
    QVERIFY(LocalSql::runAll(kCards));
    // Taken after kCards, so the comparison covers the refill alone.
    const QString before = LocalSql::dump();
    const QJsonObject reply = refillCard(value);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(LocalSql::dump(), before);
}

void MemberSaleTest::giftTopUpOnlyAtTheCounter()
{
    QVERIFY(LocalSql::runAll(kCards));
    // Nothing topped up, 50 given, and one payment line of 0.
    const QJsonObject gift = refillRequest(11, 1, 1, 0, 50, 0, pay(0, 3));
    const QString before = LocalSql::dump();
    {
        // The inner braces limit how long the call counts as coming from the app; the same request
        // succeeds further down, once this object is gone.
        RemoteCaller::Serving app(RemoteCaller::kApp, QStringLiteral("c1"));
        QCOMPARE(refillCard(gift).value("message").toString(), QStringLiteral("您无此操作权限"));
    }
    // Sent from the counter's side but marked as relayed through `server`, the gift is refused as
    // well.
    QJsonObject relayed = gift;
    relayed.insert("server", 3);
    QCOMPARE(refillCard(relayed).value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);

    QCOMPARE(refillCard(gift).value("message").toString(), QStringLiteral("充值成功"));
    QCOMPARE(one("select balance||'' from userMember where id = 11"), QStringLiteral("100.0"));
    // The line of 0 is not stored as a payment.
    QCOMPARE(one("select count(*) from payRecord"), QStringLiteral("0"));
    QCOMPARE(one("select order_price||'|'||erase_price from orders"), QStringLiteral("0.0|0.0"));
    QCOMPARE(one("select top_up||'|'||give from memberCardRefillRecord"), QStringLiteral("0.0|50.0"));
    // The given 50 counts as deposit and as gift, while the renewal money of the day stays 0.
    QCOMPARE(one("select memberGiveAmount||'|'||memberDepositAmount||'|'||memberCardRenewPay from statement"),
        QStringLiteral("50.0|50.0|0.0"));
    QCOMPARE(one("select count(*) from userMemberIntegral"), QStringLiteral("0"));

    // Without the member-card right the cashier gives nothing.
    g_listOperatorPermissions.clear();
    // Permission is looked up again for the call, so clearing the list takes effect on the very
    // next refill.
    QCOMPARE(refillCard(gift).value("message").toString(), QStringLiteral("您无此操作权限"));
}

void MemberSaleTest::failedRefillRecordLeavesNothing()
{
    QVERIFY(LocalSql::runAll(kCards));
    // Created before the dump is taken, and failing on the refill record makes an otherwise valid
    // refill stop part way.
    QVERIFY(LocalSql::run("create trigger no_refills before insert on memberCardRefillRecord begin "
                          "select raise(abort, 'refused'); end"));
    const QString before = LocalSql::dump();
    const QJsonObject reply = refillCard(refillRequest(11, 1, 1, 100, 0, 0, pay(100, 3)));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("充值失败"));
    // The credit, the payment, the order and their queued copies are all undone.
    QCOMPARE(LocalSql::dump(), before);
}

void MemberSaleTest::keyedRepeats_data()
{
    QTest::addColumn<bool>("sale"); // else a refill
    QTest::addColumn<QJsonObject>("first");
    QTest::addColumn<QJsonObject>("again");
    QTest::addColumn<bool>("restart"); // the program restarts in between
    QTest::addColumn<QString>("message");

    QJsonObject refill = refillRequest(11, 1, 1, 100, 10, 0, pay(100, 3));
    refill.insert("order_id", "T-4001");
    // Plan 7 and not plan 1: kCards already gives member 8 an active card of plan 1 at level 2,
    // and a second one would be refused as a duplicate before the key mattered.
    QJsonObject sale = request(7, 1, 12345.67, 0, 12345.67, 0);
    sale.insert("order_id", "T-3001");
    // Amount and payment are raised together, so this refill would be valid by itself and only the
    // used number stands against it.
    QJsonObject refillMore = refill;
    refillMore.insert("balance", 200);
    refillMore.insert("data", pay(200, 3));
    // The money paid is the same 100; the gift alone differs, and that is enough to make it
    // another refill.
    QJsonObject refillMoreGift = refill;
    refillMoreGift.insert("presenter_balance", 20);
    // Again 100 in cash, but for the hours card.
    QJsonObject refillOtherCard = refillRequest(15, 3, 1, 4, 0, 0, pay(100, 3));
    refillOtherCard.insert("order_id", "T-4001");
    // Sales and refills draw on the same set of numbers, so one used by a refill cannot be used
    // for a sale.
    QJsonObject saleUnderRefillsKey = sale;
    saleUnderRefillsKey.insert("order_id", "T-4001");

    QTest::newRow("refill sent twice") << false << refill << refill << false << "充值成功";
    QTest::newRow("refill sent again after a restart") << false << refill << refill << true << "充值成功";
    QTest::newRow("sale sent twice") << true << sale << sale << false << "添加成功";
    QTest::newRow("sale sent again after a restart") << true << sale << sale << true << "添加成功";
    QTest::newRow("refill key reused for more money")
        << false << refill << refillMore << false << "充值失败，订单号已被使用";
    QTest::newRow("refill key reused for another gift")
        << false << refill << refillMoreGift << true << "充值失败，订单号已被使用";
    QTest::newRow("refill key reused for another card")
        << false << refill << refillOtherCard << true << "充值失败，订单号已被使用";
    QTest::newRow("refill key reused for a sale")
        << false << refill << saleUnderRefillsKey << false << "添加失败，订单号已被使用";
}

// A sale or refill that brings its own trade number happens once: a repeat (a lost reply sent
// again, at once or after a restart) answers as the first did and writes nothing, mirror queue
// included; other money under that number is refused.
void MemberSaleTest::keyedRepeats()
{
    QFETCH(bool, sale);
    QFETCH(QJsonObject, first);
    QFETCH(QJsonObject, again);
    QFETCH(bool, restart);
    QFETCH(QString, message);
    QVERIFY(LocalSql::runAll(kCards));

    // The first call goes through a helper with the stamp cleared; the repeat below must not, as
    // it has to arrive inside the window.
    const QJsonObject done = sale ? sell(first) : refillCard(first);
    QCOMPARE(done.value("status").toInt(), 200);
    const QString after = LocalSql::dump();
    if (restart) {
        // The key lives in the rows, which a restart finds as they were.
        QVERIFY(m_dir->reopenDatabase());
    }
    // At once, inside the click guard's window: the key, not the guard, answers.
    MemberCard card;
    // Only a sale carries level_id. The choice is made on the second request because one row
    // follows a refill with a sale.
    const QJsonObject reply = again.contains("level_id") ? card.addUserMember(again) : card.refillCard(again);
    QCOMPARE(reply.value("message").toString(), message);
    // The messages of the two accepted outcomes end in the same word, so the expected status is
    // read from the text.
    QCOMPARE(reply.value("status").toInt(), message.endsWith("成功") ? 200 : 400);
    QCOMPARE(LocalSql::dump(), after);
}

#include "MemberSaleTest.moc"

void MemberSaleTest::cardHoldsThePlansTerms_data()
{
    // A card sold with forged quantities, given away, or sold at a discount holds the plan's
    // terms, and a refill by plan is at the plan's price: paid 100 for 100 + 20 each time.
    QTest::addColumn<QJsonObject>("sale");
    QTest::addColumn<QString>("sold"); // balance|key|value|price of the card
    QTest::addColumn<QString>("salePaid");

    // Sold for the full price, so key, value and price on the card are the plan's 100, 20 and 100.
    QTest::newRow("forged quantities") << request(1, 1, 1000, 500, 100, 0) << "120.0|100.0|20.0|100.0"
                                       << "100.00";
    // The credit is the same 120, but all of it is recorded as gift: key 0, value 120, price 0.
    QTest::newRow("given away") << request(1, 1, 0, 120, 0, 100) << "120.0|0.0|120.0|0.0"
                                << "";
    // Paying 80 with 20 waived lowers only the price on the card; it still holds 100 plus 20.
    QTest::newRow("discounted") << request(1, 1, 100, 20, 80, 20) << "120.0|100.0|20.0|80.0"
                                << "80.00";
}

void MemberSaleTest::cardHoldsThePlansTerms()
{
    QFETCH(QJsonObject, sale);
    QFETCH(QString, sold);
    QFETCH(QString, salePaid);
    // Both rights are granted so that one body can run the full-price, gift and discount rows.
    g_listOperatorPermissions << QStringLiteral("unlimitedDiscounts") << QStringLiteral("erasePrice");

    QCOMPARE(sell(sale).value("message").toString(), QStringLiteral("添加成功"));
    const QString card = one("select id from userMember where user_id = 8");
    QCOMPARE(
        one("select balance||'|'||`key`||'|'||`value`||'|'||price from userMember where id = " + card), sold);
    // For the card given away there are no payment rows, so group_concat gives NULL, which has to
    // read as the expected empty text.
    QCOMPARE(one("select group_concat(printf('%.2f', money)) from payRecord where type = 3"), salePaid);

    // At the card's own price (or for nothing) a refill by plan is refused and changes nothing.
    const QString before = LocalSql::dump();
    // One cent under the plan's 100. It is refused even for the cards sold at 80 or for nothing,
    // because the plan's price counts and not the card's.
    const QJsonObject cheap = refillRequest(card.toInt(), 1, 0, 0, 0, 1, pay(99.99, 3));
    QCOMPARE(refillCard(cheap).value("message").toString(), QStringLiteral("充值失败，支付信息错误"));
    QCOMPARE(LocalSql::dump(), before);

    QCOMPARE(refillCard(refillRequest(card.toInt(), 1, 0, 0, 0, 1, pay(100, 3))).value("message").toString(),
        QStringLiteral("充值成功"));
    // 120 from the sale plus the plan's 100 + 20 gives 240 in all three rows.
    QCOMPARE(one("select balance||'' from userMember where id = " + card), QStringLiteral("240.0"));
    QCOMPARE(
        one("select printf('%.2f', p.money)||'|'||printf('%.2f', o.pay_price) from payRecord p join orders o "
            "on o.id = p.billing_record_id where p.type = 4 and o.type = 4"),
        QStringLiteral("100.00|100.00"));
}

void MemberSaleTest::saleBelowThePlanNeedsARight_data()
{
    QTest::addColumn<QJsonObject>("sale");
    QTest::addColumn<QString>("right");

    QTest::newRow("given away") << request(1, 1, 0, 120, 0, 100) << "unlimitedDiscounts";
    // The waived 20 is just within the cashier's limit of 20, so the first refusal comes from the
    // missing right and not from the size of the erase.
    QTest::newRow("discounted") << request(1, 1, 100, 20, 80, 20) << "erasePrice";
}

void MemberSaleTest::saleBelowThePlanNeedsARight()
{
    QFETCH(QJsonObject, sale);
    QFETCH(QString, right);
    const QString before = LocalSql::dump();
    // With only `vip` in the list, the sale must fail on the right and write nothing.
    QCOMPARE(sell(sale).value("message").toString(), QStringLiteral("您无此操作权限"));
    QCOMPARE(LocalSql::dump(), before);
    // Adding this single right is the only change between the two calls, which shows that it is
    // the one the sale asks for.
    g_listOperatorPermissions << right;
    QCOMPARE(sell(sale).value("message").toString(), QStringLiteral("添加成功"));
}

void MemberSaleTest::refillCashChange_data()
{
    // Cash above what is due is change: the payment and the order are what was due.
    QTest::addColumn<QJsonObject>("value");
    QTest::addColumn<QString>("balance");
    QTest::addColumn<QString>("paid"); // the payment lines, and the order's pay_price
    QTest::addColumn<QString>("change");

    // 150 handed over for a plan at 100. The card grows by the plan's 120, from 50 to 170, and 50
    // goes back.
    QTest::newRow("by plan") << refillRequest(11, 1, 0, 0, 0, 1, pay(150, 3)) << "170.0"
                             << "100.00|100.00"
                             << "50.00";
    // By amount the sum due is the 100 asked for and not a plan's price, so the balance becomes
    // 150.
    QTest::newRow("by amount") << refillRequest(11, 1, 1, 100, 0, 0, pay(200, 3)) << "150.0"
                               << "100.00|100.00"
                               << "100.00";
    // 60 by type 1 and 50 in cash make 110 against 100 due. The 10 of change comes off the cash
    // line, leaving 60 and 40; the other line stays whole, since change is paid only in cash.
    QJsonObject split = refillRequest(11, 1, 0, 0, 0, 1, QJsonObject());
    split.insert("data",
        QJsonObject { { "0", QJsonObject { { "money", 60 }, { "type", 1 } } },
            { "1", QJsonObject { { "money", 50 }, { "type", 3 } } } });
    QTest::newRow("card and cash") << split << "170.0"
                                   << "60.00,40.00|100.00"
                                   << "10.00";
}

void MemberSaleTest::refillCashChange()
{
    QFETCH(QJsonObject, value);
    QFETCH(QString, balance);
    QFETCH(QString, paid);
    QFETCH(QString, change);
    QVERIFY(LocalSql::runAll(kCards));
    const QJsonObject reply = refillCard(value);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("充值成功"));
    // The change is sent as text with two decimals and is compared as text.
    QCOMPARE(reply.value("change").toString(), change);
    QCOMPARE(one("select balance||'' from userMember where id = 11"), balance);
    // The payment lines are joined by commas, followed by a bar and the order's pay_price. Both
    // sides have to show what was due and not what was handed over, or the day's takings would
    // include the change.
    QCOMPARE(one("select group_concat(printf('%.2f', money)) from payRecord where type = 4")
            + QLatin1Char('|') + one("select printf('%.2f', pay_price) from orders where type = 4"),
        paid);
}

// Static, so the name does not clash with the registration object of another test file.
static RegisterTestClass<MemberSaleTest> registered;
