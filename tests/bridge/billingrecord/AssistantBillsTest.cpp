/*
 * Sends assistant bills to BillingRecord and checks both the JSON reply and the rows left in a
 * local database against literal figures. Before each test row, init builds a new database, pins
 * the clock and sets the globals that price a bill, so the expected sums depend on those seeds.
 * Requests mostly go through pay, park and payParked, which move the pinned clock first; the guard
 * and the figures are also tried by direct calls. A parked bill takes two steps, as the order id
 * from the parking reply is needed to pay it.
 */
#include "app/state/globals.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QtTest>

// Bills of assistants booked alone: paid at once (card, cash, free), parked and paid through the
// checkout, with the venue's share, the erase, the commission and the cards; every refusal and
// every failed write leaves the database as it was.
class AssistantBillsTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init and cleanup around every test function and, where a _data slot supplies
    // rows, around every row. Each row therefore starts from the same seeds. The request helpers
    // below are not slots, so they are not run as tests.
    void init();
    void cleanup();
    void payAtOnce_data();
    void payAtOnce();
    void payRefused_data();
    void payRefused();
    void parkThenPay_data();
    void parkThenPay();
    void parkedPayRefused_data();
    void parkedPayRefused();
    void doubleSubmitGuard();
    void pointsOncePerOrder();
    void checkoutFigures_data();
    void checkoutFigures();
    void levelWithoutBase();
    void regretKeepsOnePrice();

private:
    // The next request comes well after the last one, past the double-submit guard.
    QJsonObject pay(const QJsonObject &request);
    QJsonObject park(const QJsonObject &request);
    QJsonObject payParked(const QJsonObject &request);

    // Owns the test directory for one row: created in init and destroyed in cleanup.
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// First value of the query's result. A query that finds no row gives an empty string, so the
// comparison fails on text and not on a bad index.
QString one(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

// Joins the values with semicolons, in the order the query returns them. Queries that can find
// several rows need an "order by" for a fixed text.
QString rows(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(';'));
}

// One assistant line of a bill. The price is per unit and leaves out the venue's own price, which
// the billing adds: entry(1, 1, 50, 1) is billed at 50 + 10 = 60. The workers are a
// comma-separated list of ids; a line without them gets no commission rows, as parkThenPay shows.
QJsonObject entry(int user, int level, double price, int number, const QString &workers = QString())
{
    return { { "assistant_user_id", user }, { "assistant_user_name", QString("助教%1").arg(user) },
        { "assistant_level_id", level }, { "assistant_level_name", "等级" }, { "coach_id", 0 },
        { "number", number }, { "single_assistant_price", price }, { "divedePerson", workers } };
}

// Two assistants at 50 and 30 a unit with the venue's 10: 60 + 40 = 100.
QJsonObject twoAssistants()
{
    return { { "0", entry(1, 1, 50, 1) }, { "1", entry(2, 3, 30, 1) } };
}

// One payment of type 3. Zero gives an empty object, so the request then carries no payment at all
// and not a payment of nothing.
QJsonObject cash(double money)
{
    return money == 0 ? QJsonObject()
                      : QJsonObject { { "0", QJsonObject { { "type", 3 }, { "money", money } } } };
}

// order status/pay/erase/free; payments; records money/venue/assistant/status; the card and its rows
QString paidBill()
{
    // Flattens every table a payment touches into one line, so a row of test data can state the
    // whole result and an unexpected extra record shows up too. In the records the first sum is
    // the full line price; an erase lowers the venue's share but not that price, as in
    // 60.00/4.00/54.00.
    return "ord "
        + rows("select status||'/'||printf('%.2f',pay_price)||'/'||printf('%.2f',erase_price)||'/'||is_free"
               " from orders")
        + "; pay " + rows("select pay_type||':'||printf('%.2f',money) from payRecord where type = 6")
        + "; rec "
        + rows("select "
               "printf('%.2f/%.2f/%.2f',assistant_money,stadium_price,assistant_pirce)||'/'||status||'/'||"
               "(pay_time is not null) from assistantRecord order by id")
        + "; card " + rows("select printf('%.2f',balance)||'/'||integral from userMember order by id")
        + "; use " + rows("select printf('%.2f',value)||'/'||type||'/'||status from memberCardUseRecord")
        + "; pts " + rows("select integral||'/'||type from userMemberIntegral");
}

} // namespace

void AssistantBillsTest::init()
{
    // Local times must not depend on the machine's zone. The C library takes up the changed
    // variable at tzset, so both calls come before the first date is built.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    // A failed check here ends init, and QtTest then skips the test function for that row.
    QVERIFY(m_dir->buildDatabase(false));
    // The chain cards in the refusal rows come from stadium 3, so against this id they belong to
    // another venue.
    g_strStadiumId = QStringLiteral("7");
    // A pinned clock moves only through SystemClock::advance, which makes the distance between two
    // requests exact for the double-submit guard.
    SystemClock::pin(QDateTime(QDate(2024, 5, 1), QTime(11, 0, 0)));
    // The ids here are the ones entry() and the requests refer to: levels 1 to 3, assistants 1 and
    // 2, workers 1 to 3, member 7 of user 70. The table "sql" is emptied first because payAtOnce
    // counts rows in it.
    QVERIFY(LocalSql::runAll({
        "delete from sql",
        // 1: a tenth for the venue; 2: a fixed part of no base; 3: 20 of 100 for the venue.
        "insert into assistantLevel (id,name,super_award_type,super_award_value,super_award_total) values "
        "(1,'金牌',3,10,0),(2,'银牌',2,20,0),(3,'铜牌',2,20,100)",
        "insert into assistantUser (id,name,group_id) values (1,'小美',4),(2,'小丽',0)",
        "insert into worker (id,name) values (1,'甲'),(2,'乙'),(3,'丙')",
        "insert into divide_config (ItemType,ItemId,divideRate) values (3,1,10)",
        "insert into user (id,tel) values (70,'13800000000')",
        "insert into userMember (id,user_id,type,name,status,balance,integral) values "
        "(7,70,1,'张三',1,200,0)",
    }));
    // Added to the unit price of every line unless the line brings its own venue price, as in
    // regretKeepsOnePrice.
    g_dStadiumAssistantPrice = 10;
    g_nSuperAssistantDeduction = 1;
    g_jsonIntegralSetting = QJsonObject { { "play_with", 20 } };
    // The limit itself is still allowed: parkThenPay accepts an erase of 5 and refuses one of 6.
    g_dEraseMaxLimit = 5;
    g_nPayVoice = 0;
}

void AssistantBillsTest::cleanup()
{
    // The clock is global state, so it is given back before the next test pins it again.
    SystemClock::release();
    m_dir.reset();
}

QJsonObject AssistantBillsTest::pay(const QJsonObject &request)
{
    // Three seconds clear the guard, whose message speaks of one second. Without this step a bill
    // sent right after another would be refused before its own rules were tried.
    SystemClock::advance(3000);
    return BillingRecord().assistantPay(request);
}

QJsonObject AssistantBillsTest::park(const QJsonObject &request)
{
    SystemClock::advance(3000);
    return BillingRecord().singleAssistantPending(request);
}

QJsonObject AssistantBillsTest::payParked(const QJsonObject &request)
{
    SystemClock::advance(3000);
    return BillingRecord().assistantPendingPay(request);
}

void AssistantBillsTest::payAtOnce_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<double>("balance");
    QTest::addColumn<QJsonObject>("payments");
    QTest::addColumn<double>("erase");
    QTest::addColumn<int>("isFree");
    QTest::addColumn<QString>("stored");

    // The erase is the venue's, 2 off each venue share; the venue keeps 10 % and 20 of 100.
    QTest::newRow("cash with an erase")
        << 0 << 200.0 << cash(96) << 4.0 << 0
        << "ord 1/96.00/4.00/0; pay 3:96.00; rec 60.00/4.00/54.00/1/1;40.00/6.00/32.00/1/1; card 200.00/0; "
           "use ; pts ";
    // The card pays all; 100 at 20 a point is 5 points.
    QTest::newRow("card")
        << 7 << 200.0 << QJsonObject() << 0.0 << 0
        << "ord 1/0.00/0.00/0; pay ; rec 60.00/6.00/54.00/1/1;40.00/8.00/32.00/1/1; card 100.00/5; "
           "use 100.00/1/4; pts 5/5";
    // The card gives its whole balance of 30 and cash covers the other 70. The order's pay_price
    // holds just the 70, while the points count the full 100.
    QTest::newRow("card and cash")
        << 7 << 30.0 << cash(70) << 0.0 << 0
        << "ord 1/70.00/0.00/0; pay 3:70.00; rec 60.00/6.00/54.00/1/1;40.00/8.00/32.00/1/1; "
           "card 0.00/5; use 30.00/1/4; pts 5/5";
    // Payments and erase are dropped; the venue bears the assistants' shares; points all the same.
    QTest::newRow("free") << 7 << 200.0 << cash(96) << 4.0 << 1
                          << "ord 1/0.00/0.00/1; pay ; rec 60.00/-54.00/54.00/1/1;40.00/-32.00/32.00/1/1; "
                             "card 200.00/5; use ; pts 5/5";
}

// Pays the same two assistants in each row and varies the member, balance, payments, erase and
// free flag. The balance is set before the request, so card rows can cover the bill fully or in
// part.
void AssistantBillsTest::payAtOnce()
{
    QFETCH(int, member);
    QFETCH(double, balance);
    QFETCH(QJsonObject, payments);
    QFETCH(double, erase);
    QFETCH(int, isFree);
    QVERIFY(LocalSql::run(QString("update userMember set balance = %1").arg(balance)));
    // The apostrophe in the remark would end a quoted SQL text early, so it shows that the remark
    // reaches the table unharmed.
    const QJsonObject reply = pay({ { "assistant", twoAssistants() }, { "pay", payments },
        { "erase_price", erase }, { "is_free", isFree }, { "member_id", member },
        { "user_id", member ? 70 : 0 }, { "remark", "it's" } });
    QCOMPARE(reply.value("message").toString(), QString("支付成功"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QTEST(paidBill(), "stored");
    QCOMPARE(
        one("select type||'/'||remark||'/'||(trade_no like 'ORDER_%_6') from orders"), QString("6/it's/1"));
    // The request carries no group, so the 4 and the 0 must come from the assistantUser rows.
    QCOMPARE(rows("select group_id from assistantRecord order by id"), QString("4;0"));
    // The cloud learns of the order, its records and payments.
    QVERIFY(one("select count(*) from sql where value like '%assistantRecord%'").toInt() >= 2);
}

void AssistantBillsTest::payRefused_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QJsonObject>("change");
    QTest::addColumn<QString>("message");

    const QString dataError = "(事假结账)数据异常，请刷新重试";
    // 90 against a bill of 100, with no erase to fill the gap.
    QTest::newRow("payments short") << QStringList() << QJsonObject { { "pay", cash(90) } } << dataError;
    // The card covers 30, so 70 is still due; 80 in cash would bring the total to 110. Bills with
    // a member have their own message.
    QTest::newRow("member pays beside the card")
        << QStringList { "update userMember set balance = 30" }
        << QJsonObject { { "member_id", 7 }, { "user_id", 70 }, { "pay", cash(80) } }
        << "(事假会员结账)数据异常，请刷新重试";
    QTest::newRow("member not found")
        << QStringList() << QJsonObject { { "member_id", 8 }, { "pay", cash(0) } } << "查询失败";
    // A bill may name a local member or a chain member, not both.
    QTest::newRow("two members") << QStringList()
                                 << QJsonObject { { "member_id", 7 }, { "user_member_cloud_id", 9 },
                                        { "pay", cash(0) } }
                                 << "会员信息异常，请刷新重试";
    QTest::newRow("level missing") << QStringList()
                                   << QJsonObject { { "assistant",
                                          QJsonObject {
                                              { "0", entry(1, 1, 50, 1) }, { "1", entry(2, 99, 30, 1) } } } }
                                   << dataError;
    // The second line has a number of 0. One bad line refuses the whole bill, though the first is
    // valid.
    QTest::newRow("no units") << QStringList()
                              << QJsonObject { { "assistant",
                                     QJsonObject {
                                         { "0", entry(1, 1, 50, 1) }, { "1", entry(2, 3, 30, 0) } } } }
                              << dataError;
    // 94 + 6 makes exactly 100, so the sums agree and the limit alone is what refuses the bill.
    QTest::newRow("erase above the limit")
        << QStringList() << QJsonObject { { "pay", cash(94) }, { "erase_price", 6 } }
        << "抹零金额超出最大抹零额度";
    QTest::newRow("chain card")
        << QStringList { "insert into userMemberCloud (id,stadium_id,user_id,type,status,balance) values "
                         "(9,3,90,1,1,500)" }
        << QJsonObject { { "user_member_cloud_id", 9 }, { "origin_stadium", 3 }, { "user_cloud_id", 90 },
               { "pay", cash(0) } }
        << "连锁店会员卡不能在此扣款，请解绑会员后用其他方式支付";
    // Failed writes after the order: the whole bill goes.
    const QString refuse
        = "create trigger refuse_write before insert on %1 begin select raise(abort, 'refused'); end";
    // In SQLite, raise(abort) undoes just the failing statement and leaves earlier writes of the
    // transaction in place. An unchanged database therefore shows that the billing code itself
    // rolled back the order.
    QTest::newRow("card use refused")
        << QStringList { refuse.arg("memberCardUseRecord") }
        << QJsonObject { { "member_id", 7 }, { "user_id", 70 }, { "pay", cash(0) } } << "扣除会员卡余额失败";
    QTest::newRow("record refused") << QStringList { refuse.arg("assistantRecord") } << QJsonObject()
                                    << "支付失败";
    QTest::newRow("payment refused") << QStringList { refuse.arg("payRecord") } << QJsonObject()
                                     << "支付失败";
    // The points are written along with the card deduction, so their failure carries the card's
    // message and must also give the balance back.
    QTest::newRow("points refused") << QStringList { refuse.arg(
        "userMemberIntegral") } << QJsonObject { { "member_id", 7 }, { "user_id", 70 }, { "pay", cash(0) } }
                                    << "扣除会员卡余额失败";
}

void AssistantBillsTest::payRefused()
{
    QFETCH(QStringList, setUp);
    QFETCH(QJsonObject, change);
    QVERIFY(LocalSql::runAll(setUp));
    QJsonObject request { { "assistant", twoAssistants() }, { "pay", cash(100) } };
    // Inserting an existing key replaces its value, so a row states only what differs from a valid
    // bill of 100 paid in cash.
    for (auto it = change.begin(); it != change.end(); ++it)
        request.insert(it.key(), it.value());
    // Taken after the set-up, so the seeded changes and triggers belong to the state that must
    // survive the refusal.
    const QString before = LocalSql::dump();
    const QJsonObject reply = pay(request);
    QCOMPARE(reply.value("status").toInt(), 400);
    QTEST(reply.value("message").toString(), "message");
    QCOMPARE(LocalSql::dump(), before);
}

void AssistantBillsTest::parkThenPay_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QJsonObject>("payments");
    QTest::addColumn<double>("erase");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored");

    // The state right after parking: order unpaid, both records at status 2 with venue shares of
    // 22 and 12 and no pay time, three commissions at status 0. Each refused payment must leave
    // exactly this.
    const QString parked = "0/0.00/0.00; 2/22.00/0;2/12.00/0; 0;0;0";
    QTest::newRow("cash") << QStringList() << cash(280) << 0.0 << "支付成功"
                          << "1/280.00/0.00; 1/22.00/1;1/12.00/1; 1;1;1";
    // Each of the two records bears half of the erase.
    QTest::newRow("erase within the limit") << QStringList() << cash(275) << 5.0 << "支付成功"
                                            << "1/275.00/5.00; 1/19.50/1;1/9.50/1; 1;1;1";
    // 274 + 6 equals the bill of 280, so again only the limit of 5 is broken.
    QTest::newRow("erase above the limit")
        << QStringList() << cash(274) << 6.0 << "抹零金额超出最大抹零额度" << parked;
    QTest::newRow("payments short") << QStringList() << cash(279) << 0.0
                                    << "（事假挂单结账）数据异常，请刷新重试" << parked;
    QTest::newRow("payment row refused") << QStringList {
        "create trigger refuse_write before insert on payRecord begin select raise(abort, 'x'); end"
    } << cash(280) << 0.0 << "支付失败" << parked;
    // The trigger acts on updates, since the commission rows already exist from the parking and
    // payment only changes their status. Its failure must take the payment back as well.
    QTest::newRow("commission refused") << QStringList {
        "create trigger refuse_write before update on divideRecord begin select raise(abort, 'x'); end"
    } << cash(280) << 0.0 << "支付失败" << parked;
}

// Parks one fixed bill of 280, checks what the parking stored, then pays it as the row says and
// compares order, records and commissions with the expected text.
void AssistantBillsTest::parkThenPay()
{
    QFETCH(QStringList, setUp);
    QFETCH(QJsonObject, payments);
    QFETCH(double, erase);
    // 2 × 110 shared by three workers at 10 %, and 1 × 60.
    const QJsonObject parked = park(
        { { "assistant", QJsonObject { { "0", entry(1, 1, 100, 2, "1,2,3") }, { "1", entry(2, 3, 50, 1) } } },
            { "remark", "挂单" }, { "is_temporary", 0 } });
    QCOMPARE(parked.value("message").toString(), QString("挂单成功"));
    const int orderId = parked.value("order_id").toInt();
    QVERIFY(orderId > 0);
    QVERIFY(parked.value("trade_no").toString().startsWith("ORDER_"));
    QCOMPARE(one("select type||'/'||status||'/'||pending||'/'||printf('%.2f',order_price) from orders"),
        QString("6/0/1/280.00"));
    QCOMPARE(rows("select printf('%.2f',assistant_money)||'/'||status||'/'||(pay_time is null) from "
                  "assistantRecord "
                  "order by id"),
        QString("220.00/2/1;60.00/2/1"));
    // A third of 10 % is rounded to 0.0333 and the last worker takes the remainder, 0.0334, so the
    // rates add up to 0.1. On 220 that gives 7.326 + 7.326 + 7.348 = 22.
    QCOMPARE(
        rows("select "
             "worker_name||'/'||divideRate||'/'||printf('%.3f',dividePrice)||'/'||divideNumber||'/'||status"
             " from divideRecord order by id"),
        QString("甲/0.0333/7.326/3/0;乙/0.0333/7.326/3/0;丙/0.0334/7.348/3/0"));

    // Run after the parking, so a trigger that refuses payment rows can only hit the payment.
    QVERIFY(LocalSql::runAll(setUp));
    const QJsonObject reply = payParked({ { "id", orderId }, { "pay", payments }, { "erase_price", erase } });
    QTEST(reply.value("message").toString(), "message");
    QTEST(rows("select status||'/'||printf('%.2f',pay_price)||'/'||printf('%.2f',erase_price) from orders")
            + "; "
            + rows("select status||'/'||printf('%.2f',stadium_price)||'/'||(pay_time is not null) from "
                   "assistantRecord "
                   "order by id")
            + "; " + rows("select status from divideRecord order by id"),
        "stored");
}

void AssistantBillsTest::parkedPayRefused_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QJsonObject>("change");
    QTest::addColumn<QString>("message");

    // %1 is the parked order.
    const QString bindLocal = "insert into memberBindingOrder (member_id,user_id,order_id,member_type) "
                              "values (7,70,%1,1)";
    // The order state is changed directly in the table; the payment must go by the stored status
    // and not by what the request says.
    QTest::newRow("already paid") << QStringList { "update orders set status = 1" } << QJsonObject()
                                  << "订单已支付成功";
    QTest::newRow("reversed") << QStringList { "update orders set status = 5" } << QJsonObject()
                              << "结账失败";
    // The card would cover the bill; a free flag of 2 must not close it uncharged.
    QTest::newRow("free flag neither 0 nor 1")
        << QStringList { bindLocal } << QJsonObject { { "pay", QJsonObject() }, { "is_free", 2 } }
        << "结账失败";
    QTest::newRow("chain card")
        << QStringList { "insert into userMemberCloud (id,stadium_id,user_id,type,status,balance) values "
                         "(9,3,90,1,1,500)",
               "insert into memberBindingOrder (member_id,user_id,order_id,member_type,origin_stadium) "
               "values (9,90,%1,1,3)" }
        << QJsonObject { { "pay", QJsonObject() } } << "连锁店会员卡需先在订单中结账，由会员所属门店扣款";
}

void AssistantBillsTest::parkedPayRefused()
{
    QFETCH(QStringList, setUp);
    QFETCH(QJsonObject, change);
    // A bill of 100, with 100 paid in cash unless the row says otherwise.
    const int orderId
        = park({ { "assistant", QJsonObject { { "0", entry(1, 1, 90, 1) } } } }).value("order_id").toInt();
    QVERIFY(orderId > 0);
    // Puts the order id in place of %1. A statement without the marker comes back unchanged, with
    // a warning from Qt in the log.
    for (QString &sql : setUp)
        sql = sql.arg(orderId);
    QVERIFY(LocalSql::runAll(setUp));
    QJsonObject request { { "id", orderId }, { "pay", cash(100) } };
    for (auto it = change.begin(); it != change.end(); ++it)
        request.insert(it.key(), it.value());
    const QString before = LocalSql::dump();
    const QJsonObject reply = payParked(request);
    QCOMPARE(reply.value("status").toInt(), 400);
    QTEST(reply.value("message").toString(), "message");
    QCOMPARE(LocalSql::dump(), before);
}

void AssistantBillsTest::doubleSubmitGuard()
{
    // Parking counts as a money operation too: it starts the guard that the next call runs into.
    // Each call below uses a new BillingRecord, so the guard cannot be a plain member of one
    // object.
    const QJsonObject parked = park({ { "assistant", QJsonObject { { "0", entry(1, 1, 90, 1) } } } });
    const int orderId = parked.value("order_id").toInt();
    const QJsonObject request { { "id", orderId }, { "pay", cash(100) } };
    // Within the guard of the parking: refused, and nothing paid.
    QCOMPARE(BillingRecord().assistantPendingPay(request).value("message").toString(),
        QString("点击过快，1秒内存在多次请求"));
    QCOMPARE(one("select status from orders"), QString("0"));
    QCOMPARE(payParked(request).value("message").toString(), QString("支付成功"));
    // A second payment at once finds the order paid (the program may just have paid it by the
    // customer's payment code): its state is read before the guard.
    SystemClock::advance(1000);
    QCOMPARE(
        BillingRecord().assistantPendingPay(request).value("message").toString(), QString("订单已支付成功"));
    // One payment row of 100 proves that neither the refused call before nor the repeated one
    // after added money.
    QCOMPARE(one("select count(*) || '/' || printf('%.2f', sum(money)) from payRecord"), QString("1/100.00"));
    // The other money operations share the guard of the payment.
    QCOMPARE(BillingRecord()
                 .assistantPay({ { "assistant", twoAssistants() }, { "pay", cash(100) } })
                 .value("message")
                 .toString(),
        QString("点击过快，1秒内存在多次请求"));
    QCOMPARE(BillingRecord()
                 .singleAssistantPending({ { "assistant", twoAssistants() } })
                 .value("message")
                 .toString(),
        QString("点击过快，1秒内存在多次请求"));
}

void AssistantBillsTest::pointsOncePerOrder()
{
    // Two stored-value cards bound to a bill of 100; the first pays 60, the second 40.
    QVERIFY(LocalSql::runAll({ "update userMember set balance = 60",
        "insert into userMember (id,user_id,type,name,status,balance,integral) values "
        "(8,70,1,'张三',1,100,0)" }));
    const QJsonObject parked = park({ { "assistant", QJsonObject { { "0", entry(1, 1, 90, 1) } } },
        { "member_id", 7 }, { "user_id", 70 } });
    const int orderId = parked.value("order_id").toInt();
    QVERIFY(LocalSql::run(
        QString("insert into memberBindingOrder (member_id,user_id,order_id,member_type) values "
                "(7,70,%1,1),(8,70,%1,1)")
            .arg(orderId)));
    // The figures are asked for without moving the clock after the parking, and still come back:
    // this query is not held up by the guard.
    const QJsonObject figures
        = BillingRecord().endAssistantComputational({ { "id", orderId }, { "erase_price", 0 } });
    QCOMPARE(figures.value("orderTotal").toString(), QString("100.00"));
    // No payments are sent, so the two bound cards must cover the 100 between them: 60 empties
    // card 7, and card 8 goes from 100 to 60.
    const QJsonObject reply = payParked({ { "id", orderId } });
    QCOMPARE(reply.value("message").toString(), QString("支付成功"));
    // 100 at 20 a point: 5 points for the order, once.
    QCOMPARE(rows("select id||':'||printf('%.2f',balance)||'/'||integral from userMember order by id"),
        QString("7:0.00/5;8:60.00/0"));
    // Money taken for an assistant order: type 1, status 4.
    QCOMPARE(rows("select member_id||':'||printf('%.2f',value)||'/'||type||'/'||status from "
                  "memberCardUseRecord order by id"),
        QString("7:60.00/1/4;8:40.00/1/4"));
    QCOMPARE(rows("select member_id||':'||integral||'/'||type from userMemberIntegral"), QString("7:5/5"));
}

void AssistantBillsTest::checkoutFigures_data()
{
    QTest::addColumn<double>("balance");
    QTest::addColumn<int>("cardType");
    QTest::addColumn<double>("erase");
    QTest::addColumn<QString>("figures");

    // The bill is 2 × (140 + 10) = 300, less an erase of 10 leaves 290. The card gives its 100 and
    // 190 stays to pay, so the balance status is 0.
    QTest::newRow("card short") << 100.0 << 1 << 10.0 << "0/100.00/190.00/300.00/5.00/1";
    QTest::newRow("card covers") << 500.0 << 1 << 10.0 << "1/290.00/0/300.00/5.00/1";
    // A card of type 2 contributes nothing, however high its balance, so the full 290 is still to
    // be paid.
    QTest::newRow("not a stored-value card") << 500.0 << 2 << 10.0 << "0/0/290.00/300.00/5.00/1";
    // The amount due stops at 0 and does not turn negative. The figures only report the erase
    // limit of 5; it is enforced when the bill is paid.
    QTest::newRow("erase above the money") << 500.0 << 1 << 400.0 << "1/0/0/300.00/5.00/1";
}

void AssistantBillsTest::checkoutFigures()
{
    QFETCH(double, balance);
    QFETCH(int, cardType);
    QFETCH(double, erase);
    QVERIFY(
        LocalSql::run(QString("update userMember set balance = %1, type = %2").arg(balance).arg(cardType)));
    // Only the parking names the member. The later query sends just the order id and the erase, so
    // it must find the card through the stored order.
    const QJsonObject parked = park({ { "assistant", QJsonObject { { "0", entry(1, 1, 140, 2) } } },
        { "member_id", 7 }, { "user_id", 70 } });
    const QJsonObject f = BillingRecord().endAssistantComputational(
        { { "id", parked.value("order_id").toInt() }, { "erase_price", erase } });
    QCOMPARE(f.value("message").toString(), QString("查询成功"));
    // The sums are JSON strings, and toString would give an empty text for a number. An amount of
    // nothing is written "0" and not "0.00", which the expected texts keep to.
    QTEST(QStringList(
              { QString::number(f.value("balanceStatus").toInt()), f.value("cardCounteractTotal").toString(),
                  f.value("stillPay").toString(), f.value("orderTotal").toString(),
                  f.value("maxErase").toString(), QString::number(f.value("count").toInt()) })
              .join('/'),
        "figures");
}

void AssistantBillsTest::levelWithoutBase()
{
    // A fixed part of a base of 0 gives the venue nothing, paid at once or parked.
    const QJsonObject bill { { "0", entry(1, 2, 50, 2) } };
    // 2 × (50 + 10) = 120. Level 2 has a part of 20 but a total of 0, so the share cannot be
    // worked out as a proportion and the assistant gets the full 120.
    QCOMPARE(pay({ { "assistant", bill }, { "pay", cash(120) } }).value("message").toString(),
        QString("支付成功"));
    QCOMPARE(park({ { "assistant", bill } }).value("message").toString(), QString("挂单成功"));
    QCOMPARE(rows("select printf('%.2f/%.2f/%.2f',assistant_money,stadium_price,assistant_pirce) from "
                  "assistantRecord"),
        QString("120.00/0.00/120.00;120.00/0.00/120.00"));
}

void AssistantBillsTest::regretKeepsOnePrice()
{
    // A reversed order re-parked at its own venue price of 5 (the venue's is now 10).
    QJsonObject reversed = entry(1, 1, 100, 2);
    // The line's own price replaces the global one: 2 × (100 + 5) = 210, where the current price
    // would give 220. The venue's tenth follows the same sum, 21.
    reversed.insert("stadium_assistant_price_regret", 5);
    const QJsonObject parked = park({ { "assistant", QJsonObject { { "0", reversed } } }, { "regret", 1 } });
    QCOMPARE(parked.value("message").toString(), QString("挂单成功"));
    QCOMPARE(one("select printf('%.2f',order_price) from orders"), QString("210.00"));
    QCOMPARE(one("select printf('%.2f/%.2f/%.2f',assistant_money,stadium_assistant_price,stadium_price) from "
                 "assistantRecord"),
        QString("210.00/5.00/21.00"));
}

// Q_OBJECT stands in a source file here, so the moc output has to be included below, after the
// class it describes.
static RegisterTestClass<AssistantBillsTest> registered;
#include "AssistantBillsTest.moc"
