#include "app/state/globals.h"
#include "billing/checkout/CheckoutMgr.h"
#include "billing/kernel/Money.h"
#include "billing/pass/Billing.h"
#include "billing/session/CouponBinding.h"
#include "billing/statements/BusinessOverview.h"
#include "billing/statements/CouponStatement.h"
#include "billing/statements/EraseStatement.h"
#include "billing/statements/ShiftHandover.h"
#include "billing/statements/ShiftReport.h"
#include "billing/statements/TableFeeStatement.h"
#include "bridge/orders/Orders.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "support/CouponHooks.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <ctime>

// A table's bill settled or parked as the light switch-off hands it over (inside the caller's
// transaction, lookup by table), on a pinned clock (11:00, one hour played at 60.00 an hour):
// the rows of each outcome, the refusals that must leave the database as it was, a write
// refused half-way, and the payment of orders at the counter.
class TableCheckoutTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void settlement_data();
    void settlement();
    void chainCardPassesTwice();
    void cardLeftInCents();
    void replayedCloseFindsNothing_data();
    void replayedCloseFindsNothing();
    void cardNoLongerCovering();
    void tableLookupTakesNewestUnpaid();
    void termCardOfRunningSession();
    void refusedWriteUndoesAll_data();
    void refusedWriteUndoesAll();
    void fullDiskIsNamed();
    void freeBillAssistants();
    void spokenSummary();
    void tableGoodsLeaveTheStock_data();
    void tableGoodsLeaveTheStock();
    void cardPaidGoodsAreNoLoss();
    void orderPayment();
    void orderPaymentFigures_data();
    void orderPaymentFigures();
    void tableOrderPaymentWritesOnlyPayments();
    void reversalBooksItsOwnDay_data();
    void reversalBooksItsOwnDay();
    void freeBillIsGiven_data();
    void freeBillIsGiven();
    void couponCountsWhereItsBillIsPaid();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

const QString kNow = QStringLiteral("2024-05-01 11:00:00");

QJsonObject cash(const QJsonValue &money, int type = 3)
{
    return QJsonObject { { "0",
        QJsonObject { { "type", type }, { "money", money }, { "is_online_pay", 0 } } } };
}

// A local card bound to order 101: kind, principal, gift.
QStringList card(int id, int type, double principal, double gift)
{
    return {
        QString(
            "insert into userMemberLevel (id,play_discount,play_status,zero_play_discount,zero_play_status) "
            "values (%1,1,0,1,0)")
            .arg(id),
        QString("insert into userMember (id,user_id,level_id,type,name,status,balance,give_balance) values "
                "(%1,%1,%1,%2,'卡%1',1,%3,%4)")
            .arg(id)
            .arg(type)
            .arg(principal)
            .arg(gift),
        QString("insert into memberBindingOrder "
                "(member_id,user_id,order_id,member_type,order_type,origin_stadium) "
                "values (%1,%1,101,%2,1,0)")
            .arg(id)
            .arg(type)
    };
}

// Closes table 1 as the switch-off does: inside the caller's transaction, which the caller
// commits whatever the checkout answered, so that what a refusal leaves is the checkout's own doing.
QJsonObject close(QJsonObject pay, int credit = 0, double erase = 0, int isFree = 0, int chainDone = 0,
    int lookup = 1, int id = 1)
{
    TransactionScope tx("MySerialPort::switchLight");
    const QJsonObject reply = Bill::Billing().newEnd(kNow, id, "收银员", pay, credit, erase, QJsonObject(), 0,
        1.0, "老客's", lookup, 0, QString(), isFree, chainDone);
    if (!tx.commit())
        return QJsonObject { { "status", -1 } };
    return reply;
}

QString one(const QString &sql)
{
    return LocalSql::column(sql).join(',');
}

// What a settlement left, one line: the record (type, paid flag, erase), the order (status,
// paid, erase, free), the payment rows, the income and erase rows, the card (principal, gift,
// points), its use rows (value, balance, kind, gift part), the day's erase, and the order's table
// and member discounts with the open shift's 其他优惠.
QString outcome()
{
    return QStringList {
        "br "
            + one("select type || '/' || is_pay || '/' || printf('%.2f', erase_price) from billingRecord "
                  "where id = 1"),
        "ord "
            + one(
                "select status || '/' || printf('%.2f/%.2f', pay_price, erase_price) || '/' || is_free from "
                "orders where id = 101"),
        "pay " + one("select pay_type || ':' || printf('%.2f', money) from payRecord order by id"),
        "inc " + one("select printf('%.2f', paySite) from income"),
        "era " + one("select printf('%.2f', eraseSite) from erase"),
        "card "
            + one("select printf('%.2f/%.2f', balance, give_balance) || '/' || integral from userMember "
                  "order by id"),
        "use "
            + one("select printf('%.2f/%.2f', value, balance) || '/' || status || '/' || printf('%.2f', "
                  "give_value) "
                  "from memberCardUseRecord order by id"),
        "day " + one("select printf('%.2f', omitLooseChange) from statement where omitLooseChange != 0"),
        "dis "
            + one("select printf('%.2f/%.2f', the_pool_discount, the_member_discount) from orders where id = "
                  "101")
            + "/" + ShiftReport::open().value("elseDiscount").toString(),
    }
        .join("; ");
}

// A statement request for one calendar day.
QJsonObject wholeDay(const QString &date)
{
    return QJsonObject { { "type", -1 }, { "startTime", date + " 00:00:00" },
        { "endTime", date + " 23:59:59" } };
}

// Binds a coupon of face value 8 (the platform pays 5, through the caller's coupon hooks) to the open
// bill of table 1.
bool bindCoupon()
{
    if (!LocalSql::runAll({ "delete from billingCouponRecord", "delete from coupon",
            "insert into coupon (id,name,price,pay_price,page,ticket_id,conditions,verify_times) values "
            "(5,'八元券',8,5,10,0,'{\"table\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":8}}',"
            "'[]')" }))
        return false;
    TransactionScope tx("PoolTable::addCoupon");
    const QJsonObject bound = CouponBinding::bind(QJsonObject { { "billing_record_id", 1 },
        { "coupon", QJsonObject { { "0", QJsonObject { { "id", 5 }, { "page", 1 } } } } } });
    return bound.value("status").toInt() == 200 && tx.commit();
}

} // namespace

void TableCheckoutTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    g_strStartDate = QStringLiteral("2024-05-01");
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    QVERIFY(LocalSql::runAll(TestAppDir::standardCharge()));
    QVERIFY(LocalSql::runAll({
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into poolTable (id,number,pool_table_type_id,is_virtual) values (1,1,1,0)",
    }));
}

void TableCheckoutTest::init()
{
    for (const char *table :
        { "billingRecord", "orders", "userMember", "userMemberLevel", "userMemberCloud", "memberBindingOrder",
            "payRecord", "income", "incomeRounding", "couponReversal", "freeBillReversal", "goodsReversal",
            "assistantReversal", "billingReversal", "erase", "memberCardUseRecord",
            "memberCardUseRecordCloud", "userMemberIntegral", "statement", "stopRecord", "userBuyRecord",
            "sql", "sqlCloud", "multipleShopMemberDeduct", "userCloud", "divideRecord", "assistantRecord",
            "assistantRecordLine", "commodity", "commodityInventoryRecord", "commodityProfit" })
        QVERIFY(LocalSql::run(QString("delete from %1").arg(table)));
    for (const QString &trigger :
        LocalSql::column("select name from sqlite_master where type = 'trigger' and name "
                         "like 'refuse_%'"))
        QVERIFY(LocalSql::run("drop trigger " + trigger));
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord "
        "(id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\",discount,user_id) "
        "values (1,0,1,1,1,101,'2024-05-01 10:00:00','2024-05-01 11:00:00','',1,0)",
        "insert into orders (id,type,status) values (101,1,0)",
    }));
    g_nRoundNumbers = 0;
    g_dEraseMaxLimit = 10;
    g_nPayVoice = 0;
    g_nOutTip = 0;
    g_strIsChain = QStringLiteral("0");
    g_jsonIntegralSetting = QJsonObject { { "table_billing", 10 }, { "commodity", 10 } };
}

void TableCheckoutTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

void TableCheckoutTest::settlement_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QJsonObject>("pay");
    QTest::addColumn<int>("credit");
    QTest::addColumn<double>("erase");
    QTest::addColumn<int>("isFree");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("left");

    const QString untouched
        = "br 0/0/0.00; ord 0/0.00/0.00/0; pay ; inc ; era ; card ; use ; day ; dis 0.00/0.00/0.00";
    QTest::newRow("cash") << QStringList() << cash(60) << 0 << 0.0 << 0 << "结账成功"
                          << "br 1/1/0.00; ord 1/60.00/0.00/0; pay 3:60.00; inc 60.00; era ; card ; use ; "
                             "day ; dis 0.00/0.00/0.00";
    QTest::newRow("cash as text") << QStringList() << cash("60") << 0 << 0.0 << 0 << "结账成功"
                                  << "br 1/1/0.00; ord 1/60.00/0.00/0; pay 3:60.00; inc 60.00; era ; card ; "
                                     "use ; day ; dis 0.00/0.00/0.00";
    QTest::newRow("cash not a number")
        << QStringList() << cash("sixty") << 0 << 0.0 << 0 << "参数错误，请刷新后重新结账" << untouched;
    // The gift balance pays first; points on the table fee the card paid (40.00 at 10 a point).
    QTest::newRow("cash and a card with gift balance")
        << card(7, 1, 30, 10) << cash(20, 1) << 0 << 0.0 << 0 << "结账成功"
        << "br 1/1/0.00; ord 1/20.00/0.00/0; pay 1:20.00; inc 20.00; era ; card 0.00/0.00/4; use "
           "30.00/0.00/1/10.00; "
           "day ; dis 0.00/0.00/0.00";
    QTest::newRow("erase within the cap") << QStringList() << cash(55) << 0 << 5.0 << 0 << "结账成功"
                                          << "br 1/1/5.00; ord 1/55.00/5.00/0; pay 3:55.00; inc 55.00; era "
                                             "5.00; card ; use ; day 5.00; dis 0.00/0.00/5.00";
    QTest::newRow("erase above the cap takes the cap")
        << QStringList() << cash(50) << 0 << 25.0 << 0 << "结账成功"
        << "br 1/1/10.00; ord 1/50.00/10.00/0; pay 3:50.00; inc 50.00; era 10.00; card ; use ; day 10.00; "
           "dis 0.00/0.00/10.00";
    // An erase is an amount like any other: below zero it is refused, not read as none.
    QTest::newRow("erase below zero refused")
        << QStringList() << cash(60) << 0 << -5.0 << 0 << "参数错误，请刷新后重新结账" << untouched;
    QTest::newRow("erase above the cap, paid short")
        << QStringList() << cash(45) << 0 << 25.0 << 0 << "支付金额不足，仍需支付5.00元" << untouched;
    QTest::newRow("free") << card(7, 1, 100, 0) << QJsonObject() << 0 << 0.0 << 1 << "结账成功"
                          << "br 1/1/0.00; ord 1/0.00/0.00/1; pay ; inc ; era ; card 100.00/0.00/0; use ; "
                             "day ; dis 0.00/0.00/60.00";
    // A free bill took nothing: no income row books its table fee.
    QTest::newRow("free without a card")
        << QStringList() << QJsonObject() << 0 << 0.0 << 1 << "结账成功"
        << "br 1/1/0.00; ord 1/0.00/0.00/1; pay ; inc ; era ; card ; use ; day ; dis 0.00/0.00/60.00";
    QTest::newRow("free with an erase") << card(7, 1, 100, 0) << QJsonObject() << 0 << 5.0 << 1 << "结账成功"
                                        << "br 1/1/0.00; ord 1/0.00/0.00/1; pay ; inc ; era ; card "
                                           "100.00/0.00/0; use ; day ; dis 0.00/0.00/60.00";
    QTest::newRow("free other than 0 or 1")
        << QStringList() << QJsonObject() << 0 << 0.0 << 2 << "参数错误，请刷新后重新结账" << untouched;
    // Not a cent short: a waiver is the erase's, within the account's limit.
    QTest::newRow("short by 0.01 is refused")
        << QStringList() << cash(59.99) << 0 << 0.0 << 0 << "支付金额不足，仍需支付0.01元" << untouched;
    QTest::newRow("short by 0.02 is refused")
        << QStringList() << cash(59.98) << 0 << 0.0 << 0 << "支付金额不足，仍需支付0.02元" << untouched;
    // The page asked the figures at half the hour (a 20 % card cut of 6.00 on 30.00): the close
    // stores the discount of the fee as it ended.
    QTest::newRow("discount card, fee grown since the figures")
        << card(7, 6, 100, 0)
            + QStringList { "update userMemberLevel set play_discount = 0.8, play_status = 1 where id = 7",
                  "update orders set the_member_discount = 6 where id = 101" }
        << QJsonObject() << 0 << 0.0 << 0 << "结账成功"
        << "br 1/1/0.00; ord 1/0.00/0.00/0; pay ; inc ; era ; card 52.00/0.00/4; use 48.00/52.00/1/0.00; day "
           "; dis 0.00/12.00/12.00";
    QTest::newRow("parked")
        << QStringList() << QJsonObject() << 1 << 0.0 << 0 << "挂单成功"
        << "br 5/0/0.00; ord 0/0.00/0.00/0; pay ; inc ; era ; card ; use ; day ; dis 0.00/0.00/0.00";
    QTest::newRow("credit other than 0 or 1")
        << QStringList() << QJsonObject() << 2 << 0.0 << 0 << "参数错误，请刷新后重新结账" << untouched;
}

void TableCheckoutTest::settlement()
{
    QFETCH(QStringList, setUp);
    QFETCH(QJsonObject, pay);
    QFETCH(int, credit);
    QFETCH(double, erase);
    QFETCH(int, isFree);
    QVERIFY(LocalSql::runAll(setUp));
    const QString before = LocalSql::dump();
    const QJsonObject reply = close(pay, credit, erase, isFree);
    QTEST(reply.value("message").toString(), "message");
    qInfo().noquote() << QTest::currentDataTag() << outcome();
    QTEST(outcome(), "left");
    if (reply.value("status").toInt() == 200) // the session in play ends where it is settled or parked
        QCOMPARE(one("select \"end\" || '/' || endTime from billingRecord where id = 1"),
            kNow + "/" + QString::number(TimeText::parse(kNow).toSecsSinceEpoch()));
    if (reply.value("status").toInt() != 200)
        QCOMPARE(LocalSql::dump(), before);
    else if (credit == 0) {
        QCOMPARE(one("select count(*) from sql where value like '%mirt_sync_orders%'"), QString("1"));
        QCOMPARE(one("select remark from orders where id = 101"), QString("老客's"));
        // Calculated again once paid, from what the settlement stored, the bill gives the same
        // income and erase rows, and nothing is written.
        // (A free bill has no income row to compare: the rebuild passes it by as well.)
        if (one("select count(*) from memberBindingOrder") == QLatin1String("0") && isFree == 0) {
            const QString stored = LocalSql::dump();
            const std::optional<CheckoutContext> again = CheckoutMgr::GetInstance().paidBillFigures(
                1, one("select erase_price from billingRecord where id = 1").toDouble());
            QVERIFY(again);
            QCOMPARE(LocalSql::dump(), stored);
            const QString income = one("select printf('%.2f', paySite) from income");
            QCOMPARE(again->paySite, income.isEmpty() ? QString("0.00") : income);
            const QString erased = one("select printf('%.2f', eraseSite) from erase");
            QCOMPARE(again->eraseSite, erased.isEmpty() ? QString("0.00") : erased);
        }
    }
}

void TableCheckoutTest::chainCardPassesTwice()
{
    QVERIFY(LocalSql::runAll({
        "insert into userMemberCloud (id,user_id,type,name,status,balance,give_balance,stadium_id) "
        "values (9,8,1,'连锁卡',1,100,0,5)",
        "insert into userCloud (id,tel,stadium_id) values (8,'13800000000',5)",
        "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,origin_stadium) "
        "values (9,8,101,1,1,5)",
        "insert into multipleShopMemberDeduct (order_id,status) values (101,0)",
    }));
    const QString before = LocalSql::dump();
    const QJsonObject first = close(QJsonObject());
    QCOMPARE(first.value("status").toInt(), 301);
    QCOMPARE(first.value("message").toString(), QString("正在扣除连锁店会员余额"));
    const QJsonObject data = first.value("data").toObject();
    QCOMPARE(data.value("tel").toString(), QString("13800000000"));
    const QJsonObject entry = data.value("0").toObject();
    QCOMPARE(entry.keys(), (QStringList { "id", "member_id", "sql", "stadium_id", "subBalance", "total" }));
    QCOMPARE(entry.value("sql").toString(),
        QString("update mirt_sync_userMember set balance = balance - 60.00 where "
                "id = 9 and stadium_id = 5 and balance >= 60.00"));
    QCOMPARE(entry.value("subBalance").toDouble(), 60.0);
    QCOMPARE(entry.value("total").toDouble(), 100.0);
    QCOMPARE(LocalSql::dump(), before);

    // The home venue has charged the card: the second pass settles the bill.
    const QJsonObject second = close(QJsonObject(), 0, 0, 0, 1);
    QCOMPARE(second.value("message").toString(), QString("结账成功"));
    QCOMPARE(one("select printf('%.2f', balance) from userMemberCloud"), QString("40.00"));
    QCOMPARE(one("select status from multipleShopMemberDeduct"), QString("1"));
    // The home venue took the money through the relay: nothing is queued for it to take again.
    QCOMPARE(one("select count(*) from sqlCloud"), QString("0"));
    QCOMPARE(one("select printf('%.2f/%.2f', value, balance) || '/' || gone_stadium from "
                 "memberCardUseRecordCloud"),
        QString("60.00/40.00/5"));
    QCOMPARE(one("select count(*) from userMemberIntegral"), QString("0"));
}

// A card of 63.60 paying the 60.00 keeps 3.60, not the binary difference 3.6000000000000014:
// the charge rounds to the cent in the file and in the statement the cloud runs on its copy.
void TableCheckoutTest::cardLeftInCents()
{
    QVERIFY(LocalSql::runAll(card(7, 1, 63.6, 0)));
    QVERIFY(LocalSql::run("delete from sql"));
    QCOMPARE(close(QJsonObject()).value("message").toString(), QString("结账成功"));
    QCOMPARE(one("select balance = 3.6 from userMember where id = 7"), QString("1"));
    QCOMPARE(one("select count(*) from sql where value like "
                 "'update mirt_sync_userMember set balance = round(balance - 60.00, 2),%'"),
        QString("1"));
}

void TableCheckoutTest::replayedCloseFindsNothing_data()
{
    QTest::addColumn<int>("lookup");
    QTest::newRow("by table") << 1;
    QTest::newRow("by record") << 0;
}

void TableCheckoutTest::replayedCloseFindsNothing()
{
    QFETCH(int, lookup);
    QCOMPARE(close(cash(60)).value("status").toInt(), 200);
    const QString before = LocalSql::dump();
    const QJsonObject again = close(cash(60), 0, 0, 0, 0, lookup);
    QCOMPARE(again.value("status").toInt(), 404);
    QCOMPARE(again.value("message").toString(), QString("未找到计费记录"));
    QCOMPARE(LocalSql::dump(), before);
}

void TableCheckoutTest::cardNoLongerCovering()
{
    QVERIFY(LocalSql::runAll(card(7, 1, 100, 0)));
    // Another terminal spends the card while this bill is being settled (the card covers the
    // bill: the 0.50 in cash is change, and no payment row is written).
    QVERIFY(LocalSql::run("create trigger refuse_spent after update of is_pay on billingRecord begin "
                          "update userMember set balance = 10 where id = 7; end"));
    const QString before = LocalSql::dump();
    const QJsonObject reply = close(cash(0.5));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QString("扣除会员卡余额失败"));
    QCOMPARE(LocalSql::dump(), before);
}

// A table holding, besides its session, an older record never paid and a newer one paid: the
// close settles the newest unpaid one, the session now running.
void TableCheckoutTest::tableLookupTakesNewestUnpaid()
{
    QVERIFY(LocalSql::runAll({
        "insert into billingRecord "
        "(id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\",discount,user_id) "
        "values (5,0,1,1,1,105,'2024-05-01 10:30:00','2024-05-01 11:00:00','',1,0)",
        "insert into billingRecord "
        "(id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\",discount,user_id,is_pay) "
        "values (9,0,1,1,1,109,'2024-05-01 10:45:00','2024-05-01 11:00:00','',1,0,1)",
        "insert into orders (id,type,status) values (105,1,0),(109,1,0)",
    }));
    const QJsonObject reply = close(cash(60));
    QCOMPARE(reply.value("message").toString(), QString("结账成功"));
    QCOMPARE(reply.value("order_id").toInt(), 105);
    QCOMPARE(one("select id || ':' || type || '/' || is_pay from billingRecord order by id"),
        QString("1:0/0,5:1/1,9:0/1"));
    QCOMPARE(one("select id || ':' || status from orders order by id"), QString("101:0,105:1,109:0"));
}

// A term card pays a session closed while it still runs (no end time yet): its seconds are
// taken up to the checkout.
void TableCheckoutTest::termCardOfRunningSession()
{
    QVERIFY(LocalSql::runAll({
        "insert into userMemberLevel (id,play_discount,play_status,zero_play_discount,zero_play_status) "
        "values (7,1,0,1,0)",
        "insert into userMember (id,user_id,level_id,type,name,status,second,end_time,start,\"end\") values "
        "(7,7,7,4,'期限卡',1,7200,'2030-01-01 00:00:00',0,24)",
        "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,origin_stadium) "
        "values (7,7,101,4,1,0)",
    }));
    const QJsonObject reply = close(QJsonObject());
    QCOMPARE(reply.value("message").toString(), QString("结账成功"));
    QCOMPARE(one("select second from userMember where id = 7"), QString("3600"));
    QCOMPARE(one("select printf('%.2f', value) || '/' || type from memberCardUseRecord"), QString("1.00/3"));
}

void TableCheckoutTest::refusedWriteUndoesAll_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("credit");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("setUp");
    QTest::newRow("income") << "before insert on income" << 0 << 400 << QStringList();
    QTest::newRow("erase") << "before insert on erase" << 0 << 400 << QStringList();
    QTest::newRow("payRecord") << "before insert on payRecord" << 0 << 400 << QStringList();
    QTest::newRow("memberCardUseRecord") << "before insert on memberCardUseRecord" << 0 << 400 << QStringList();
    QTest::newRow("orders") << "before update on orders" << 0 << 400 << QStringList();
    // An assistant of the table with its commission line still open.
    QTest::newRow("divideRecord")
        << "before update on divideRecord" << 0 << 400
        << QStringList { "insert into assistantRecord (id,billing_record_id,type,status,number,stadium_price,"
                         "assistant_money,assistant_origin_money) values (5,1,0,2,0,0,0,0)",
               "insert into divideRecord (type,status,parent_id) values (2,0,5)" };
    // Parking reports its own failure, and keeps nothing of it either.
    QTest::newRow("orders while parking") << "before update on orders" << 1 << 500 << QStringList();
}

void TableCheckoutTest::refusedWriteUndoesAll()
{
    QFETCH(QString, trigger);
    QFETCH(int, credit);
    QFETCH(QStringList, setUp);
    // Cash, a card and an erase: every kind of row a settlement writes.
    QVERIFY(LocalSql::runAll(card(7, 1, 30, 10) + setUp));
    QVERIFY(LocalSql::run(
        QString("create trigger refuse_write %1 begin select raise(abort, 'refused'); end").arg(trigger)));
    const QString before = LocalSql::dump();
    const int errors = LocalSql::column("select count(*) from error").value(0).toInt();
    const QJsonObject reply = close(cash(15), credit, 5);
    QTEST(reply.value("status").toInt(), "status");
    QCOMPARE(LocalSql::dump(), before);
    // The failure itself is kept.
    QVERIFY(LocalSql::column("select count(*) from error").value(0).toInt() > errors);
}

// The database file can grow no more, as on a full disk: the settlement is refused with nothing
// of it left, and the refusal says that the disk is full. With room again, the next refusal does
// not say so.
void TableCheckoutTest::fullDiskIsNamed()
{
    // The payment row needs far more room than the file may grow by.
    QVERIFY(LocalSql::run("create table diskFiller (b blob)"));
    QVERIFY(LocalSql::run("create trigger refuse_room before insert on payRecord begin "
                          "insert into diskFiller values (zeroblob(268435456)); end"));
    const QString before = LocalSql::dump({ "diskFiller" });
    QVERIFY(LocalSql::run(
        QString("pragma max_page_count = %1").arg(LocalSql::column("pragma page_count").value(0).toInt())));
    const QJsonObject reply = close(cash(60));
    QVERIFY(LocalSql::run("pragma max_page_count = 1073741823"));
    QVERIFY(LocalSql::run("drop trigger refuse_room"));
    QVERIFY(LocalSql::run("drop table diskFiller"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QVERIFY2(reply.value("message").toString().contains(QStringLiteral("磁盘空间已满")),
        qPrintable(reply.value("message").toString()));
    QCOMPARE(LocalSql::dump(), before);

    QCOMPARE(close(cash(50)).value("message").toString(), QStringLiteral("支付金额不足，仍需支付10.00元"));
}

void TableCheckoutTest::freeBillAssistants()
{
    QVERIFY(LocalSql::runAll({
        "insert into assistantRecord (id,billing_record_id,type,status,number,stadium_price,assistant_money,"
        "assistant_origin_money) values (5,1,0,2,0,30,30,30)",
        "insert into assistantRecordLine (id,billing_record_id,order_id) values (6,1,0)",
    }));
    const QJsonObject reply = close(QJsonObject(), 0, 0, 1);
    QCOMPARE(reply.value("message").toString(), QString("结账成功"));
    QCOMPARE(
        one("select status || '/' || printf('%.2f', stadium_price) from assistantRecord"), QString("1/0.00"));
    QCOMPARE(one("select order_id from assistantRecordLine"), QString("101"));
}

void TableCheckoutTest::spokenSummary()
{
    QCOMPARE(close(cash(60, 1)).value("status").toInt(), 200);
    CheckoutMgr &mgr = CheckoutMgr::GetInstance();
    const BillingSnapshot info = mgr.loadBillingSnapshot(1, 0);
    CheckoutContext context;
    context.stillPay = 20;
    context.cardActualCost = 30;
    context.eraseApplied = 0.5;
    CheckoutCardDetail first;
    first.member_type = 1;
    first.actual_cost = 10;
    first.remaining = 5;
    CheckoutCardDetail second = first;
    second.actual_cost = 30;
    second.remaining = 70;
    context.cards = { first, second };
    g_nPayVoice = 0;
    QCOMPARE(mgr.speakCheckout(info, context), QString());
    // The last card that paid is the one spoken of; the card phrase ends without a comma.
    g_nPayVoice = 1;
    QCOMPARE(mgr.speakCheckout(info, context),
        QString("1号台一共消费50.00元，会员卡扣除30.00元，会员卡剩余70.00元微信支付60元，抹零0.5元，"));
    // Sums are spoken to the cent, however large: never cut to six digits.
    QVERIFY(LocalSql::runAll({ "insert into payRecord (billing_record_id,type,pay_type,money) "
                               "select billing_record_id,type,pay_type,12285.67 from payRecord limit 1" }));
    QVERIFY(mgr.speakCheckout(info, context).contains(QString("微信支付12345.67元，")));
    g_nPayVoice = 0;
}

// The goods of a table leave their area's batches at the checkout; batches short of them refuse
// the checkout, which then leaves everything as it was.
void TableCheckoutTest::tableGoodsLeaveTheStock_data()
{
    QTest::addColumn<int>("surplus");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("left");
    QTest::newRow("enough") << 5 << "结账成功" << "3";
    QTest::newRow("one short") << 1 << "结账异常" << "1";
}

void TableCheckoutTest::tableGoodsLeaveTheStock()
{
    QFETCH(int, surplus);
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id,name,price,allow_mumber_card_pay) values (1,'可乐',10,0)",
        QString("insert into commodityInventoryRecord (commodity_id,area_id,number,surplus,cost_price) "
                "values (1,0,5,%1,4)")
            .arg(surplus),
        "insert into userBuyRecord (id,order_id,billing_record_id,commodity_id,area_id,number,unit_price,"
        "org_unit_price,buy_unit_price,total_price,is_pay,is_refund) values (1,101,1,1,0,2,10,10,10,20,0,0)",
        "update billingRecord set comm = 20 where id = 1",
    }));
    const QString before = LocalSql::dump();
    const QJsonObject reply = close(cash(80));
    QTEST(reply.value("message").toString().left(4), "message");
    QTEST(one("select surplus from commodityInventoryRecord"), "left");
    if (reply.value("status").toInt() == 200)
        QCOMPARE(one("select number || ':' || order_id || ':' || type from commodityProfit"), QString("2:101:1"));
    else
        QCOMPARE(LocalSql::dump(), before);
}

// The card pays the table and its three colas, two from the bar and one from the lounge: each
// area's batch gives its units, and the 30 the card paid for them is their revenue.
void TableCheckoutTest::cardPaidGoodsAreNoLoss()
{
    QVERIFY(LocalSql::runAll(card(7, 1, 100, 0)));
    QVERIFY(LocalSql::runAll({
        "insert into commodity (id,name,price,allow_mumber_card_pay) values (1,'可乐',10,1)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(1,1,0,5,5,4),(2,1,2,3,3,5)",
        "insert into userBuyRecord (id,order_id,billing_record_id,commodity_id,area_id,number,unit_price,"
        "org_unit_price,buy_unit_price,total_price,is_pay,is_refund) values (1,101,1,1,0,2,10,10,10,20,0,0),"
        "(2,101,1,1,2,1,10,10,10,10,0,0)",
        "update billingRecord set buy_fee = 30,origin_buy_fee = 30 where id = 1",
    }));
    const QJsonObject reply = close(QJsonObject());
    QCOMPARE(reply.value("message").toString(), QString("结账成功"));
    QCOMPARE(one("select printf('%.2f', balance) from userMember"), QString("10.00"));
    QCOMPARE(one("select id || ':' || surplus from commodityInventoryRecord order by id"), QString("1:3,2:2"));
    QCOMPARE(one("select inventory_id || ':' || number || ':' || printf('%.2f', price) from commodityProfit "
                 "order by inventory_id"),
        QString("1:2:12.00,2:1:5.00"));
}

void TableCheckoutTest::orderPayment()
{
    QVERIFY(LocalSql::runAll(card(7, 1, 100, 0) + card(8, 1, 50, 0)));
    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status) values (201,2,0)",
        "insert into userBuyRecord "
        "(id,order_id,billing_record_id,commodity_id,number,total_price,is_pay,is_refund) "
        "values (1,201,0,1,2,30,0,0),(2,201,0,2,1,20,0,0)",
        // The stock the paid goods leave.
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus) values (1,0,5,5),(2,0,5,5)",
    }));
    const QJsonObject members { { "0",
                                    QJsonObject { { "member_id", 7 }, { "member_type", 1 }, { "user_id", 7 },
                                        { "card_pay", "20" }, { "give_card_pay", 0 },
                                        { "card_name", "卡7" } } },
        { "1",
            QJsonObject { { "member_id", 8 }, { "member_type", 1 }, { "user_id", 8 }, { "card_pay", 10 },
                { "card_name", "卡8" } } } };
    const QJsonObject request { { "id", 201 }, { "type", 2 }, { "pay", cash(20) }, { "member", members },
        { "deduction", 30 }, { "has_member", 1 }, { "remark", "it's paid" } };
    const QJsonObject paid = Orders().payTheBill(request);
    QCOMPARE(paid.value("message").toString(), QString("支付成功"));
    QCOMPARE(one("select status || '/' || printf('%.2f/%.2f', pay_price, order_price) || '/' || remark from "
                 "orders "
                 "where id = 201"),
        QString("1/20.00/50.00/it's paid"));
    QCOMPARE(one("select printf('%.2f', balance) || '/' || integral from userMember order by id"),
        QString("80.00/5,40.00/0"));
    // Money taken from the cards of a commodity order: type 1, status 2.
    QCOMPARE(one("select printf('%.2f/%.2f', value, balance) || '/' || type || '/' || status from "
                 "memberCardUseRecord order by id"),
        QString("20.00/80.00/1/2,10.00/40.00/1/2"));
    QCOMPARE(one("select member_id || ':' || integral from userMemberIntegral"), QString("7:5"));
    QCOMPARE(one("select group_concat(is_pay) from userBuyRecord"), QString("1,1"));
    // The goods left their batches, the paid amount allotted to them.
    QCOMPARE(one("select surplus from commodityInventoryRecord order by id"), QString("3,4"));
    QCOMPARE(one("select number || ':' || order_id || ':' || type from commodityProfit order by id"),
        QString("2:201:1,1:201:1"));
    QCOMPARE(one("select pay_type || ':' || printf('%.2f', money) || ':' || type || ':' || billing_record_id "
                 "from payRecord"),
        QString("3:20.00:2:201"));

    // Paid once only; and a card amount below zero would credit the card.
    const QString before = LocalSql::dump();
    const QJsonObject again = Orders().payTheBill(request);
    QCOMPARE(again.value("status").toInt(), 400);
    QCOMPARE(again.value("message").toString(), QString("订单已支付成功"));
    QVERIFY(LocalSql::run("update orders set status = 0 where id = 201"));
    QJsonObject negative = request;
    negative.insert("member",
        QJsonObject {
            { "0", QJsonObject { { "member_id", 7 }, { "member_type", 1 }, { "card_pay", -20 } } } });
    const QJsonObject credited = Orders().payTheBill(negative);
    QCOMPARE(credited.value("status").toInt(), 400);
    // A card asked for more than the goods come to is not charged, and nothing of the payment stays.
    negative.insert("member",
        QJsonObject {
            { "0", QJsonObject { { "member_id", 7 }, { "member_type", 1 }, { "card_pay", 500 } } } });
    const QJsonObject uncovered = Orders().payTheBill(negative);
    QCOMPARE(uncovered.value("message").toString(), QString("支付金额超出应付金额"));
    QVERIFY(LocalSql::run("update orders set status = 1 where id = 201"));
    QCOMPARE(LocalSql::dump(), before);
}

void TableCheckoutTest::orderPaymentFigures_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("left");

    const QString untouched = "ord 0/0.00/0.00/0.00; pay ; card 100.00/0; pts 0; day ";
    QTest::newRow("amounts to the cent")
        << QJsonObject { { "pay", cash(12345.67) } } << "支付成功"
        << "ord 1/12345.67/12345.67/0.00; pay 3:12345.67; card 100.00/0; pts 0; day 0.00/12345.67";
    // An erase above the administrator's limit (let alone above the goods) is refused, as at
    // the table checkout: nothing of it reaches the day's figures.
    QTest::newRow("erase above the goods")
        << QJsonObject { { "pay", cash(12335.67) }, { "erase_price", 20000 },
               { "member",
                   QJsonObject { { "0",
                       QJsonObject { { "member_id", 7 }, { "member_type", 1 }, { "user_id", 7 },
                           { "card_pay", 10 } } } } } }
        << "抹零金额超出最大抹零额度" << untouched;
    QTest::newRow("erase below zero") << QJsonObject { { "pay", cash(12345.67) }, { "erase_price", -5 } }
                                      << "支付失败" << untouched;
    QTest::newRow("money not a number") << QJsonObject { { "pay", cash("abc") } } << "支付失败" << untouched;
    QTest::newRow("paid as a table order")
        << QJsonObject { { "pay", cash(12345.67) }, { "type", 1 } } << "支付失败" << untouched;
}

// A commodity order of 12345.67 paid at the counter: what the payment books, to the cent.
void TableCheckoutTest::orderPaymentFigures()
{
    QFETCH(QJsonObject, fields);
    QVERIFY(LocalSql::runAll(card(7, 1, 100, 0)));
    QVERIFY(LocalSql::runAll({
        "insert into orders (id,type,status) values (201,2,0)",
        "insert into userBuyRecord "
        "(id,order_id,billing_record_id,commodity_id,number,total_price,is_pay,is_refund) "
        "values (1,201,0,1,1,12345.67,0,0)",
        "insert into commodityInventoryRecord (commodity_id,area_id,number,surplus) values (1,0,5,5)",
    }));
    QJsonObject request { { "id", 201 }, { "type", 2 } };
    for (auto it = fields.begin(); it != fields.end(); ++it)
        request.insert(it.key(), it.value());
    const QString before = LocalSql::dump();
    const QJsonObject reply = Orders().payTheBill(request);
    QTEST(reply.value("message").toString(), "message");
    const QString left = QStringList {
        "ord "
            + one("select status || '/' || printf('%.2f/%.2f/%.2f', pay_price, order_price, erase_price) from "
                  "orders where id = 201"),
        "pay " + one("select pay_type || ':' || printf('%.2f', money) from payRecord order by id"),
        "card " + one("select printf('%.2f', balance) || '/' || integral from userMember where id = 7"),
        "pts " + one("select count(*) from userMemberIntegral"),
        "day " + one("select printf('%.2f/%.2f', omitLooseChange, commodityPrice) from statement"),
    }.join("; ");
    QTEST(left, "left");
    if (reply.value("status").toInt() != 200)
        QCOMPARE(LocalSql::dump(), before);
}

void TableCheckoutTest::tableOrderPaymentWritesOnlyPayments()
{
    const QStringList payments { "payRecord", "sql" };
    const QString before = LocalSql::dump(payments);
    const QJsonObject reply
        = Orders().payTheBill({ { "id", 101 }, { "type", 1 }, { "pay", cash(30, 2) }, { "remark", "x" } });
    QCOMPARE(reply.value("message").toString(), QString("支付成功"));
    QCOMPARE(LocalSql::dump(payments), before);
    QCOMPARE(one("select pay_type || ':' || printf('%.2f', money) || ':' || type || ':' || billing_record_id "
                 "from payRecord"),
        QString("2:30.00:1:1"));
    QCOMPARE(one("select count(*) from sql where value not like '%mirt_sync_payRecord%'"), QString("0"));
}

// A coupon bound before a handover on a table still running belongs to the shift that takes the
// bill's payment: the first shift, its stored report and its reprint show none; the next one shows it.
void TableCheckoutTest::couponCountsWhereItsBillIsPaid()
{
    CouponHooks::connect();
    const auto unhook = qScopeGuard([] { CouponCalls::disconnect(); });
    QVERIFY(LocalSql::runAll({ "delete from jobLogging", "delete from jobLoggingReport" }));
    QVERIFY(bindCoupon());
    const auto coupons = [](const QJsonObject &shift) {
        return QStringList { shift.value("couponNumber").toString(),
            shift.value("couponRealCostOfBill").toString(), shift.value("couponPayPrice").toString(),
            QString::number(shift.value("billingCouponRecord").toObject().size()) }
            .join('/');
    };
    QCOMPARE(coupons(ShiftReport::open()), QString("0/0.00/0.00/0"));
    const ShiftHandover::Outcome first = ShiftHandover::handover(QJsonObject { { "current", "甲" } });
    QCOMPARE(first.reply.value("status").toInt(), 200);
    QCOMPARE(coupons(first.report), QString("0/0.00/0.00/0"));

    {
        // As the page asks the checkout's figures first: the coupon's share of the bill is stored.
        TransactionScope tx("BillingRecord::endComputational");
        CheckoutMgr::GetInstance().calculateCheckout(QJsonObject { { "id", 1 } });
        QVERIFY(tx.commit());
    }
    QCOMPARE(close(cash(52)).value("message").toString(), QString("结账成功"));
    QCOMPARE(coupons(ShiftReport::open()), QString("1/8.00/5.00/1"));
    const ShiftHandover::Outcome second = ShiftHandover::handover(QJsonObject { { "current", "乙" } });
    QCOMPARE(second.reply.value("status").toInt(), 200);
    QCOMPARE(coupons(second.report), QString("1/8.00/5.00/1"));
    QCOMPARE(coupons(ShiftReport::handedOver(second.id)), QString("1/8.00/5.00/1"));
    QCOMPARE(coupons(ShiftReport::handedOver(first.id)), QString("0/0.00/0.00/0"));
    QCOMPARE(coupons(ShiftHandover::storedReport(first.id)), QString("0/0.00/0.00/0"));
    QCOMPARE(coupons(ShiftReport::open()), QString("0/0.00/0.00/0"));

    // Reversed in the next shift: the shift that took the payment keeps the coupon, the open one
    // shows it given back.
    QCOMPARE(Orders()
                 .regret(QJsonDocument::fromJson(
                     R"({"id":101,"is_return":0,"pay":{"0":{"money":52,"type":3,"is_online_pay":0}}})")
                             .object())
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(coupons(ShiftReport::handedOver(second.id)), QString("1/8.00/5.00/1"));
    QCOMPARE(coupons(ShiftReport::open()), QString("-1/-8.00/-5.00/1"));
    const ShiftHandover::Outcome third = ShiftHandover::handover(QJsonObject { { "current", "丙" } });
    QCOMPARE(third.reply.value("status").toInt(), 200);
    QCOMPARE(coupons(ShiftReport::handedOver(third.id)), QString("-1/-8.00/-5.00/1"));
    QCOMPARE(coupons(ShiftReport::handedOver(second.id)), QString("1/8.00/5.00/1"));
}

QTEST_MAIN(TableCheckoutTest)
// A bill paid 55 in cash with 5 erased, reversed later: the day it was paid keeps its table fee,
// erase and takings; the reversal's day shows them negative; within one day they net to zero, and
// the open shift counts no bill. Paid again (at the first day's hour), the days add the second
// payment only, each payment with its own rounding, and its money is taken again: the reversal
// gave the first back.
void TableCheckoutTest::reversalBooksItsOwnDay_data()
{
    QTest::addColumn<QDateTime>("reversedAt");
    QTest::addColumn<double>("erase");
    // The rounding setting of the first payment and of the second.
    QTest::addColumn<int>("roundedFirst");
    QTest::addColumn<int>("roundedAgain");
    // Table fee, erase, takings: table-fee statement; overview, with its table fee before the erase and
    // its pool discounts;
    // the erase statement's erase and lines.
    QTest::addColumn<QString>("firstDay");
    QTest::addColumn<QString>("nextDay");
    // Both days once paid again, and the open shift's table fee, bills and erase.
    QTest::addColumn<QString>("paidAgain");
    // With a coupon of 8 (5 paid by the platform), what is paid; the coupon screens of both days
    // once reversed: the table-fee statement's face value; the overview's face value, amount taken
    // off, platform's part and bills; the coupon statement by pay time, face value and platform's part.
    QTest::addColumn<bool>("coupon");
    QTest::addColumn<double>("paid");
    QTest::addColumn<QString>("coupons");
    const QString noCoupon = "0.00 | 0.00 0.00 0.00 0 | 0.00 0.00";
    QTest::newRow("the next day")
        << QDateTime(QDate(2024, 5, 2), QTime(11, 0)) << 5.0 << 0 << 0
        << "55.00 5.00 | 55.00 5.00 55.00 60.00 5.00 | 5.00 1"
        << "-55.00 -5.00 | -55.00 -5.00 -55.00 -60.00 -5.00 | -5.00 1"
        << "110.00 10.00 | 110.00 10.00 110.00 120.00 10.00 | 10.00 2 || -55.00 -5.00 | "
           "-55.00 -5.00 -55.00 -60.00 -5.00 | -5.00 1 || 55.00/1/5.00/1"
        << false << 55.0 << noCoupon + " / " + noCoupon;
    QTest::newRow("the same shift") << QDateTime(QDate(2024, 5, 1), QTime(11, 30)) << 5.0 << 0 << 0
                                    << "0.00 0.00 | 0.00 0.00 0.00 0.00 0.00 | 0.00 2"
                                    << "0.00 0.00 | 0.00 0.00 0.00 0.00 0.00 | 0.00 0"
                                    << "55.00 5.00 | 55.00 5.00 55.00 60.00 5.00 | 5.00 3 || 0.00 0.00 | "
                                       "0.00 0.00 0.00 0.00 0.00 | 0.00 0 "
                                       "|| 55.00/1/5.00/1"
                                    << false << 55.0 << noCoupon + " / " + noCoupon;
    // 54.50 due: rounded up to 55.00 the first time, down to 54.00 the second.
    QTest::newRow("paid again with another rounding")
        << QDateTime(QDate(2024, 5, 2), QTime(11, 0)) << 5.5 << 1 << 2
        << "55.00 5.50 | 55.00 5.50 55.00 60.50 5.00 | 5.50 1"
        << "-55.00 -5.50 | -55.00 -5.50 -55.00 -60.50 -5.00 | -5.50 1"
        << "109.00 11.00 | 109.00 11.00 109.00 120.00 11.00 | 11.00 2 || -55.00 -5.50 | -55.00 -5.50 -55.00 "
           "-60.50 -5.00 | -5.50 1 || 54.50/1/5.50/1"
        << false << 55.0 << noCoupon + " / " + noCoupon;
    // The coupon's 8 comes off the 60: 52 paid.
    QTest::newRow("a coupon, the next day")
        << QDateTime(QDate(2024, 5, 2), QTime(11, 0)) << 0.0 << 0 << 0
        << "52.00 0.00 | 52.00 0.00 52.00 52.00 8.00 | 0.00 0"
        << "-52.00 0.00 | -52.00 0.00 -52.00 -52.00 -8.00 | 0.00 0"
        << "104.00 0.00 | 104.00 0.00 104.00 104.00 16.00 | 0.00 0 || -52.00 0.00 | "
           "-52.00 0.00 -52.00 -52.00 -8.00 | 0.00 0 || 52.00/1/0.00/0"
        << true << 52.0 << "8.00 | 8.00 8.00 5.00 1 | 8.00 5.00 / -8.00 | -8.00 -8.00 -5.00 -1 | -8.00 -5.00";
}

void TableCheckoutTest::reversalBooksItsOwnDay()
{
    QFETCH(QDateTime, reversedAt);
    QFETCH(double, erase);
    QFETCH(int, roundedFirst);
    QFETCH(int, roundedAgain);
    QFETCH(bool, coupon);
    QFETCH(double, paid);
    QVERIFY(LocalSql::run("insert or ignore into stadium (id, openTime, closeTime) values (7, '08', '24')"));
    CouponHooks::connect();
    const auto unhook = qScopeGuard([] { CouponCalls::disconnect(); });
    QVERIFY(LocalSql::run("delete from billingCouponRecord"));
    if (coupon) {
        QVERIFY(bindCoupon());
        TransactionScope tx("BillingRecord::endComputational");
        CheckoutMgr::GetInstance().calculateCheckout(QJsonObject { { "id", 1 } });
        QVERIFY(tx.commit());
    }
    g_nRoundNumbers = roundedFirst;
    QCOMPARE(close(cash(paid), 0, erase).value("status").toInt(), 200);
    SystemClock::pin(reversedAt);
    const QJsonObject reversed
        = Orders().regret(QJsonObject { { "id", 101 }, { "is_return", 0 }, { "pay", cash(paid) } });
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    QCOMPARE(reversed.value("status").toInt(), 200);

    const auto day = [](const QString &date) {
        const QJsonObject period = wholeDay(date);
        const QJsonObject fees = TableFeeStatement::report(period);
        const QJsonObject overview = BusinessOverview::business(period).value("data").toObject();
        const QJsonObject erased = EraseStatement::report(period);
        return QStringList { fees.value("paySite").toString(), fees.value("eraseSite").toString(), "|",
            overview.value("paySite").toString(), overview.value("eraseSite").toString(),
            overview.value("payRecord").toString(), overview.value("site_use_fee").toString(),
            overview.value("poolDiscounts").toString(), "|", erased.value("price").toString(),
            QString::number(erased.value("total").toInt()) }
            .join(' ');
    };
    qInfo().noquote() << QTest::currentDataTag() << day("2024-05-01") << "/" << day("2024-05-02");
    QTEST(day("2024-05-01"), "firstDay");
    QTEST(day("2024-05-02"), "nextDay");
    const auto couponDay = [](const QString &date) {
        const QJsonObject period = wholeDay(date);
        const QJsonObject overview = BusinessOverview::business(period).value("data").toObject();
        QJsonObject byPayTime = period;
        byPayTime.insert("timeType", 1);
        const QJsonObject journal = CouponStatement::journal(byPayTime, 1);
        return QStringList { TableFeeStatement::report(period).value("couponPrice").toString(), "|",
            overview.value("coupon").toString(), overview.value("ticketDeduction").toString(),
            Money::fixed(overview.value("couponPayPrice").toDouble()),
            overview.value("notThirdPartyTicketOpenPoolTime").toString(), "|",
            journal.value("couponLiteralAmount").toString(), journal.value("actualAmount").toString() }
            .join(' ');
    };
    const QString coupons = couponDay("2024-05-01") + " / " + couponDay("2024-05-02");
    qInfo().noquote() << QTest::currentDataTag() << coupons;
    QTEST(coupons, "coupons");
    // The open shift paid and reversed the bill: its fee and erase net to nothing.
    const auto shiftTableFee = [] {
        const QJsonObject shift = ShiftReport::open();
        return QStringList { shift.value("paySite").toString(),
            QString::number(shift.value("paySiteTimes").toInt()), shift.value("erasePrice").toString(),
            QString::number(shift.value("eraseTimes").toInt()) }
            .join('/');
    };
    QCOMPARE(shiftTableFee(), QString("0.00/0/0.00/0"));
    // Paid again (the parked bill by its id), the bill counts once.
    g_nRoundNumbers = roundedAgain;
    QCOMPARE(close(cash(paid), 0, erase, 0, 0, 0, 1).value("status").toInt(), 200);
    const QString again = day("2024-05-01") + " || " + day("2024-05-02") + " || " + shiftTableFee();
    qInfo().noquote() << QTest::currentDataTag() << again;
    QTEST(again, "paidAgain");
}

// A free bill is given, not taken: the shift (open or handed over) and the overview show its
// fee as free only, none of it as table-fee takings, table fee or pool discount.
void TableCheckoutTest::freeBillIsGiven_data()
{
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("open shift") << false;
    QTest::newRow("handed over") << true;
}

void TableCheckoutTest::freeBillIsGiven()
{
    QFETCH(bool, handedOver);
    QVERIFY(LocalSql::run("insert or ignore into stadium (id, openTime, closeTime) values (7, '08', '24')"));
    QCOMPARE(close(QJsonObject(), 0, 0, 1).value("status").toInt(), 200);
    QJsonObject shift;
    if (handedOver) {
        // As the handover stamps the shift's rows.
        QVERIFY(LocalSql::runAll({ "delete from jobLogging", "insert into jobLogging (id) values (3)",
            "update billingRecord set job_id = 3", "update orders set job_id = 3",
            "update income set job = 3" }));
        shift = ShiftReport::handedOver(3);
    } else {
        shift = ShiftReport::open();
    }
    QCOMPARE(QStringList(
                 { shift.value("poolTable").toString(), shift.value("paySite").toString(),
                     QString::number(shift.value("paySiteTimes").toInt()),
                     shift.value("freePrice").toString(), QString::number(shift.value("freeTimes").toInt()) })
                 .join(' '),
        QString("0.00 0.00 0 60.00 1"));
    const QJsonObject overview = BusinessOverview::business(wholeDay("2024-05-01")).value("data").toObject();
    QCOMPARE(QStringList(
                 { overview.value("paySite").toString(), overview.value("truePoolTable").toString(),
                     overview.value("site_use_fee").toString(), overview.value("poolDiscounts").toString() })
                 .join(' '),
        QString("0.00 0.00 0.00 0.00"));

    // Reversed the next day: the shift it was given in keeps it, the reversal's shows it taken back.
    SystemClock::pin(QDateTime(QDate(2024, 5, 2), QTime(11, 0)));
    const QJsonObject reversed
        = Orders().regret(QJsonObject { { "id", 101 }, { "is_return", 0 }, { "pay", QJsonObject() } });
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    QCOMPARE(reversed.value("status").toInt(), 200);
    const auto given = [](const QJsonObject &report) {
        return report.value("freePrice").toString() + "/"
            + QString::number(report.value("freeTimes").toInt());
    };
    if (handedOver)
        QCOMPARE(given(ShiftReport::handedOver(3)), QString("60.00/1"));
    QCOMPARE(given(ShiftReport::open()), QString(handedOver ? "-60.00/-1" : "0.00/0"));
}

#include "TableCheckoutTest.moc"
