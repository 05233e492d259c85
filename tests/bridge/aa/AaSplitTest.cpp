/*
 * Drives the AA operations of BillingRecord through call() against a local database and compares
 * replies and rows as compact text. initTestCase builds the database and its lasting rows once;
 * init then empties the working tables before each data row and puts back one running session,
 * record 1 on table 1 since 10:00 with order 101. Cases either let that session grow by moving the
 * pinned clock or replace its records with kEndedBill or kRunningChain, which still lean on order
 * 101 from init. Records hang together through exchange_id, parts pointing at a head or at the
 * running record. The clock has to be pinned before an operation, because end times and fees
 * follow from it.
 */
#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TableVenue.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// The date is fixed to the day used by the seeded rows, so a case only moves the hour and minute
// and durations can be read straight off the times.
QDateTime at(int hour, int minute)
{
    return QDateTime(QDate(2024, 5, 1), QTime(hour, minute, 0));
}

// Malformed text or a JSON value that is not an object gives an empty object, so a typing error in
// a request shows up as missing fields and not as a parse failure.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A reply without a numeric status reads as 0, so it can never match an expected "200 ..." or "400
// ...".
QString reply(const QJsonObject &r)
{
    return QString::number(r.value("status").toInt()) + " " + r.value("message").toString();
}

// All rows are joined with commas, so a comparison with a single value also proves that there is
// only one row. No rows and one empty value both give an empty string.
QString one(const QString &sql)
{
    return LocalSql::column(sql).join(',');
}

// Each record as "id:type/exchange_id/user_id/order_id/message start-end", times as hh:mm.
QString records()
{
    // Timestamps are "yyyy-MM-dd hh:mm:ss", so five characters from position 12 are hh:mm. The
    // ifnull calls are needed because joining null with || makes the whole row null. A running
    // record has an empty end and prints as "12:00-".
    return LocalSql::column(
        "select id||':'||type||'/'||exchange_id||'/'||user_id||'/'||order_id||'/'||"
        "ifnull(message,'')||' '||substr(start,12,5)||'-'||substr(ifnull(\"end\",''),12,5) "
        "from billingRecord order by id")
        .join("; ");
}

// The bill of a record, ids in ascending order.
QString group(int id)
{
    // The ids come back as text in no order relied on here. They are sorted by number, since a
    // text sort would put 10 before 2.
    QStringList ids = Database::relatedBillingIds(QString::number(id)).split(',');
    std::sort(
        ids.begin(), ids.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    return ids.join(',');
}

// One payment line in a list written as an object keyed by index, the same shape the replies use
// for their lists.
QJsonObject cash(double money)
{
    return QJsonObject { { "0", QJsonObject { { "type", 3 }, { "money", money }, { "is_online_pay", 0 } } } };
}

// Pays the bill of record `id` in cash through the checkout, as the pending-bill payment does.
QJsonObject payBill(int id, double money)
{
    // The scope is opened before the checkout so that its writes are committed together. A failed
    // commit is turned into status -1, which matches no expected reply; a refusal by the checkout
    // itself is returned unchanged.
    TransactionScope tx("BillingRecord::pendingOrderPay");
    const QJsonObject r = Bill::Billing().newEnd(SystemClock::now().toString("yyyy-MM-dd hh:mm:ss"), id,
        "收银员", cash(money), 0, 0, QJsonObject(), 0, 1.0, QString(), 0, 0, QString(), 0, 0);
    if (!tx.commit())
        return QJsonObject { { "status", -1 } };
    return r;
}

QJsonObject call(const QString &operation, const QJsonObject &request)
{
    // A new BillingRecord for each call means nothing passes from one operation to the next except
    // through the database and the globals.
    BillingRecord records;
    if (operation == "aa")
        return records.aaBillingRecord(request);
    if (operation == "end")
        return records.endAaBillingRecord(request);
    if (operation == "view")
        return records.aloneAaBillingRecord(request);
    // The split is the fallback: "split" lands here, but so does a misspelt operation name.
    return records.updateAloneAaBillingRecord(request);
}

// An AA bill whose play has ended: part 1 of member 3 (order 101), part 2 of member 4, head 3 of
// member 4.
const QStringList kEndedBill {
    "delete from billingRecord",
    "insert into billingRecord "
    "(id,type,exchange_id,user_id,order_id,charge_id,number,poolNumber,start,\"end\","
    "message) values (1,6,3,3,101,1,1,1,'2024-05-01 10:00:00','2024-05-01 11:00:00','AA'),"
    "(2,6,3,4,0,1,1,1,'2024-05-01 11:00:00','2024-05-01 11:30:00','AA'),"
    "(3,5,0,4,0,1,1,1,'2024-05-01 11:30:00','2024-05-01 12:00:00','AA')",
};

// The same chain while the table still plays: record 3 runs.
const QStringList kRunningChain {
    "delete from billingRecord",
    "insert into billingRecord "
    "(id,type,exchange_id,user_id,order_id,charge_id,number,poolNumber,start,\"end\","
    "message,timer) values (1,6,3,3,101,1,1,1,'2024-05-01 10:00:00','2024-05-01 11:00:00','AA',''),"
    "(2,6,3,4,0,1,1,1,'2024-05-01 11:00:00','2024-05-01 11:30:00','AA',''),"
    "(3,0,3,0,0,1,1,1,'2024-05-01 11:30:00','','','2024-05-01 11:30:00')",
};

} // namespace

// Splitting a table's bill between players (AA) on a pinned clock at 60.00 an hour: the switches,
// the end of AA, a part paid alone and the rest through the checkout, the split of chosen parts,
// and the refusals and failed writes that must leave the database as it was.
class AaSplitTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test treats these four slots as fixtures and not as cases. initTestCase and
    // cleanupTestCase run once for the whole class, while init and cleanup run around each data
    // row, so rows of one table do not see each other's changes.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void aaFlowPaidPartByPart_data();
    void aaFlowPaidPartByPart();
    void endForOneMemberJoinsOrders();
    void endAa_data();
    void endAa();
    void switchFinishesAssistants();
    void splitAlone_data();
    void splitAlone();
    void viewOfChosenParts();
    void refusedLeavesNothing_data();
    void refusedLeavesNothing();

private:
    // Holds the application directory with the database that all cases share. It is made in
    // initTestCase and must live until the last case has finished.
    std::unique_ptr<TestAppDir> m_dir;
};

// Puts in what init does not delete: the charge, the two tables and the members 3 and 4. A case
// that changed these rows would change them for the cases after it.
void AaSplitTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    TableVenue::pinVenue();
    g_strOperatorName = QStringLiteral("收银员");
    QVERIFY(LocalSql::runAll(TestAppDir::standardCharge()));
    QVERIFY(LocalSql::runAll({
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into poolTable (id,number,pool_table_type_id,is_virtual,alias) values (1,1,1,0,'一号台'),"
        "(2,2,1,0,'二号台')",
        "insert into user (id,name) values (3,'张三'),(4,'李四')",
    }));
    BillingRecord first; // the process's start-up work, before the cases set the venue
}

void AaSplitTest::init()
{
    // One hour after record 1 started, so a switch made without moving the clock closes a part of
    // exactly 60 minutes, 60.00.
    SystemClock::pin(at(11, 0));
    // The database is built once, so rows are cleared here and not by a rebuild. The error table
    // has to start empty because refusedLeavesNothing takes a row in it as proof that a failed
    // write was logged.
    for (const char *table :
        { "billingRecord", "orders", "payRecord", "income", "erase", "statement", "stopRecord",
            "userBuyRecord", "assistantRecord", "assistantUser", "memberBindingOrder", "sql", "error" })
        QVERIFY(LocalSql::run(QString("delete from %1").arg(table)));
    // Each case numbers its new records from 2 again.
    QVERIFY(LocalSql::run("delete from sqlite_sequence where name = 'billingRecord'"));
    // Record 1 is given its id explicitly, which is why the first record an operation adds is
    // number 2. Its empty end marks it as still running, and order 101 has status 6 until the
    // session ends.
    QVERIFY(LocalSql::runAll({
        "update poolTable set use_type = 1 where id = 1",
        "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\") "
        "values (1,0,1,1,1,101,'2024-05-01 10:00:00','2024-05-01 10:00:00','')",
        "insert into orders (id,type,status) values (101,1,6)",
    }));
    // These are globals of the process, so a value changed by one case would otherwise reach the
    // next.
    g_nRoundNumbers = 0;
    g_dEraseMaxLimit = 10;
    g_nPayVoice = 0;
    g_nOutTip = 0;
    g_nComStatus = 0;
    g_strIsChain = QStringLiteral("0");
}

// Runs after failed cases too. A trigger left behind would block the writes of the next init, for
// instance its insert into orders, or clash with the next trigger named "refuse". Most cases
// create none, hence "if exists".
void AaSplitTest::cleanup()
{
    LocalSql::run("drop trigger if exists refuse");
}

// The clock is released so that nothing outside these cases keeps the pinned time, and the
// directory goes last, when no case needs the database.
void AaSplitTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

// The session has three parts of an hour each, 60.00 apiece, so chosenPay and restPay add up to
// 180.00 in each row. The rows differ in who holds order 101 after the split: records 1 and 3 both
// carry it, record 2 has none, and two bills may not share one order.
void AaSplitTest::aaFlowPaidPartByPart_data()
{
    QTest::addColumn<QString>("request");
    // The id the split answers with, which is the record that heads the parts not chosen.
    QTest::addColumn<int>("restHead");
    QTest::addColumn<double>("chosenPay");
    QTest::addColumn<double>("restPay");
    QTest::addColumn<QString>("heads"); // "id:order" of the chosen head and the rest's head
    QTest::addColumn<QStringList>("ordersAfterChosen");
    QTest::addColumn<QStringList>("ordersAfterRest");

    // Orders as "id:status/pay_price", "new" for the order the split made.
    QTest::newRow("member 3 pays first")
        << R"({"type":1,"id":"1","user_id":3})" << 3 << 60.0 << 120.0 << "1:101 3:new"
        << QStringList { "101:1/60.00", "new:6/0.00" } << QStringList { "101:1/60.00", "new:1/120.00" };
    // Record 2 brings no order, so it gets the new one, while records 1 and 3 stay together on
    // 101. That order keeps status 0 and no payment until the rest, two hours at 120.00, is paid.
    QTest::newRow("member 4 pays one part first")
        << R"({"type":1,"id":"2","user_id":4})" << 3 << 60.0 << 120.0 << "2:new 3:101"
        << QStringList { "101:0/0.00", "new:1/60.00" } << QStringList { "101:1/120.00", "new:1/60.00" };
    // Two hours make 120.00. Record 3 brings order 101, so the chosen head, record 2, takes it
    // over; record 1 is left alone, becomes its own head and moves to the new order.
    QTest::newRow("member 4 pays both his parts first")
        << R"({"type":1,"id":"2,3","user_id":4})" << 1 << 120.0 << 60.0 << "2:101 1:new"
        << QStringList { "101:1/120.00", "new:6/0.00" } << QStringList { "101:1/120.00", "new:1/60.00" };
}

// Plays one session from 10:00 to 13:00 through two switches and the end of AA, splits it as the
// row asks and pays both bills. Each step works on the rows the step before it wrote, so the order
// of calls cannot change.
void AaSplitTest::aaFlowPaidPartByPart()
{
    QFETCH(QString, request);
    QFETCH(int, restHead);
    QFETCH(double, chosenPay);
    QFETCH(double, restPay);
    QCOMPARE(reply(call("aa", json(R"({"id":1,"user_id":3})"))), QString("200 AA重新计费成功"));
    // The second switch names record 2, the one running since 11:00, and not the record the
    // session began with.
    SystemClock::pin(at(12, 0));
    QCOMPARE(reply(call("aa", json(R"({"id":2,"user_id":4})"))), QString("200 AA重新计费成功"));
    // While AA runs every record of the chain points at the running one.
    QCOMPARE(records(), QString("1:6/3/3/101/AA 10:00-11:00; 2:6/3/4/0/AA 11:00-12:00; 3:0/3/0/0/ 12:00-"));
    // Two switches count two. The statement table was emptied in init, so a second row would show
    // as a comma in the text.
    QCOMPARE(one("select usePoolTableFrequency from statement"), QString("2"));

    SystemClock::pin(at(13, 0));
    QCOMPARE(reply(call("end", json(R"({"id":3,"user_id":4})"))), QString("200 结束AA成功，请在挂单中结账"));
    // The head carries the session's order, now pending; the parts of two members keep theirs.
    QCOMPARE(records(),
        QString("1:6/3/3/101/AA 10:00-11:00; 2:6/3/4/0/AA 11:00-12:00; 3:5/0/4/101/AA 12:00-13:00"));
    // Ending AA also frees the table, although nothing has been paid yet; the bill waits as a
    // pending one.
    QCOMPARE(one("select use_type from poolTable where id = 1"), QString("0"));
    QCOMPARE(one("select status from orders where id = 101"), QString("0"));
    // The bill must be found from a part as well as from its head, since the user may pick either.
    for (int id : { 1, 2, 3 })
        QCOMPARE(group(id), QString("1,2,3"));

    // One member's parts become a pending bill of their own, the rest another, each on its own order.
    const QJsonObject split = call("split", json(request));
    QCOMPARE(reply(split), QString("200 AA单独成功"));
    QCOMPARE(split.value("id").toInt(), restHead);
    // The first id in the request becomes the head of the chosen parts: "2,3" gives 2.
    const int chosenHead = json(request).value("id").toString().section(',', 0, 0).toInt();
    // The id of an order made by the split is not fixed, as init restarts the numbering of
    // billingRecord only. Ids above 101 are therefore shown as "new".
    const auto orderOf = [](int id) {
        return one(QString("select case when order_id > 101 then 'new' else order_id end from billingRecord "
                           "where id = %1")
                       .arg(id));
    };
    QTEST(
        QString("%1:%2 %3:%4").arg(chosenHead).arg(orderOf(chosenHead)).arg(restHead).arg(orderOf(restHead)),
        "heads");
    QCOMPARE(one("select count(*) from orders where id > 101"), QString("1"));
    // Reads the orders anew at each call, so the same lambda serves before and after the second
    // payment. A null pay_price would make the whole text null and is shown as 0.00.
    const auto orders = [] {
        return LocalSql::column("select case when id > 101 then 'new' else id end||':'||status||'/'||"
                                "printf('%.2f',ifnull(pay_price,0)) from orders order by id");
    };

    // Paying the chosen bill may settle only its own order; the comparison that follows also holds
    // the rest's order, which must still be open.
    QCOMPARE(reply(payBill(chosenHead, chosenPay)), QString("200 结账成功"));
    QTEST(orders(), "ordersAfterChosen");
    // Two hundredths too little is refused with the exact shortfall, for example 119.98 against
    // 120.00. The full payment after it proves that the refusal left the bill payable.
    QCOMPARE(reply(payBill(restHead, restPay - 0.02)),
        QString("400 支付金额不足，仍需支付0.02元"));
    QCOMPARE(reply(payBill(restHead, restPay)), QString("200 结账成功"));
    QTEST(orders(), "ordersAfterRest");
    // 60.00 and 120.00. Had the refused attempt been stored as well, the first row would sum to
    // 299.98.
    QCOMPARE(one("select printf('%.2f',sum(money)) from payRecord"), QString("180.00"));
    QCOMPARE(one("select count(*) from billingRecord where is_pay = 0"), QString("0"));
}

// The running chain is changed so that one member has every part. In that case the records need no
// orders of their own, and all three end on 101, unlike the bill of two members, where the middle
// part stays at order 0.
void AaSplitTest::endForOneMemberJoinsOrders()
{
    QVERIFY(LocalSql::runAll(kRunningChain));
    QVERIFY(LocalSql::run("update billingRecord set user_id = 3"));
    QCOMPARE(reply(call("end", json(R"({"id":3,"user_id":3})"))), QString("200 结束AA成功，请在挂单中结账"));
    QCOMPARE(one("select order_id from billingRecord"), QString("101,101,101"));
    QCOMPARE(one("select status from orders where id = 101"), QString("0"));
    // The chain was inserted directly, without switches, so the one counted here comes from ending
    // AA.
    QCOMPARE(one("select usePoolTableFrequency from statement"), QString("1"));
}

// In the paused row the last part runs from 11:30, is paused at 12:30 and ended at 14:00: 90
// minutes or 5400 seconds of pause are stored and closed, and 60 minutes cost 60.00. In the moved
// row the end is asked of record 4 on table 2; record 3 keeps its type 2 and its pointer to 4, and
// order 101 lands on record 4.
void AaSplitTest::endAa_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("pauses");
    // Left empty where a row does not check the price.
    QTest::addColumn<QString>("fee");

    // Records as "id:type/exchange_id/order/paused seconds", pauses as "switchType/second"; at 14:00.
    // A paused table is billed up to its pause only: the hour from 11:30.
    QTest::newRow("paused since 12:30") << (QStringList(kRunningChain)
        << "update billingRecord set type = 4, timer = '2024-05-01 12:30:00' where id = 3"
        << "insert into stopRecord (id,switchType,type,status,parent_id,start) values "
           "(1,0,0,0,3,'2024-05-01 12:30:00')")
                                        << 3 << "1:6/3/101/0; 2:6/3/0/0; 3:5/0/101/5400"
                                        << "1/5400"
                                        << "60.00";
    // The session moved to table 2 at 11:40: the moved record points at the running one.
    QTest::newRow("moved to another table") << (QStringList(kRunningChain)
        << "update billingRecord set type = 2, \"end\" = '2024-05-01 11:40:00', exchange_id = 4 where id = 3"
        << "insert into billingRecord (id,type,exchange_id,order_id,charge_id,number,poolNumber,start,timer) "
           "values (4,0,0,0,1,2,2,'2024-05-01 11:40:00','2024-05-01 11:40:00')")
                                            << 4 << "1:6/3/101/0; 2:6/3/0/0; 3:2/4/0/0; 4:5/0/101/0"
                                            << ""
                                            << "";
}

void AaSplitTest::endAa()
{
    QFETCH(QStringList, setUp);
    QFETCH(int, id);
    QVERIFY(LocalSql::runAll(setUp));
    // Pinned after the set-up and before the end, as the length of the open pause is measured up
    // to this moment.
    SystemClock::pin(at(14, 0));
    QCOMPARE(reply(call("end", QJsonObject { { "id", id }, { "user_id", 4 } })),
        QString("200 结束AA成功，请在挂单中结账"));
    QTEST(LocalSql::column(
              "select id||':'||type||'/'||exchange_id||'/'||order_id||'/'||stop_billing_second from "
              "billingRecord order by id")
              .join("; "),
        "left");
    // Gives an empty text when there is no stopRecord row, which is what the moved row expects.
    QTEST(one("select switchType||'/'||second from stopRecord"), "pauses");
    QFETCH(QString, fee);
    if (!fee.isEmpty())
        QCOMPARE(one(QString("select printf('%.2f',price) from billingRecord where id = %1").arg(id)), fee);
    // For the moved session the bill has to reach from record 4 over the moved record 3 back to
    // the parts 1 and 2.
    QCOMPARE(group(id), QString("1,2,3") + (id == 4 ? ",4" : ""));
    QCOMPARE(one("select status from orders where id = 101"), QString("0"));
}

// An assistant is serving since 10:30 when the table switches to AA at 11:00. The switch must
// close that service at its own time and free the assistant, or the service would run on against a
// record that has ended.
void AaSplitTest::switchFinishesAssistants()
{
    QVERIFY(LocalSql::runAll({
        "insert into assistantUser (id,name,status) values (3,'小李',1)",
        "insert into assistantRecord "
        "(id,billing_record_id,assistant_user_id,status,charge_id,start_time,timer,"
        "number) values (61,1,3,0,1,'2024-05-01 10:30:00','2024-05-01 10:30:00',0)",
    }));
    QCOMPARE(reply(call("aa", json(R"({"id":1,"user_id":3})"))), QString("200 AA重新计费成功"));
    QCOMPARE(one("select status||' '||end_time from assistantRecord where id = 61"),
        QString("2 2024-05-01 11:00:00"));
    QCOMPARE(one("select status from assistantUser where id = 3"), QString("0"));
}

// The rows show one rule from several sides: the chosen parts and the rest must end on different
// orders, and a new order is made only if one side would have none. With all parts chosen there is
// no rest, so no order is added and the parts only move to the paying member.
void AaSplitTest::splitAlone_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QString>("request");
    // The id in the reply. For an ended bill it is the head of the rest, or the chosen head when
    // nothing is left; while the table still plays it is the chosen head, as the rest cannot be
    // paid yet.
    QTest::addColumn<int>("head");
    QTest::addColumn<QString>("left");
    QTest::addColumn<int>("newOrders");

    // Records as "id:type/exchange_id/user_id/order", "new" for an order the split made.
    QTest::newRow("all parts of an ended bill") << kEndedBill << R"({"type":1,"id":"3,1,2","user_id":4})" << 3
                                                << "1:6/3/4/101; 2:6/3/4/101; 3:5/0/4/101" << 0;
    // Taking the head away leaves parts 1 and 2 without one. Record 1 turns from type 6 to type 5
    // and keeps order 101, record 2 is pointed at it, and record 3, which had no order, gets the
    // new one.
    QTest::newRow("the head of an ended bill") << kEndedBill << R"({"type":1,"id":"3","user_id":4})" << 1
                                               << "1:5/0/3/101; 2:6/1/4/0; 3:5/0/4/new" << 1;
    // The first id, 2, becomes the head. Record 3 changes from head to part, type 5 to 6, and
    // points at 2; both carry the new order.
    QTest::newRow("two parts without an order") << kEndedBill << R"({"type":1,"id":"2,3","user_id":4})" << 1
                                                << "1:5/0/3/101; 2:5/0/4/new; 3:6/2/4/new" << 1;
    // The old head stays head of the rest and takes up order 101, which until then stood only on
    // record 1.
    QTest::newRow("the middle part of an ended bill") << kEndedBill << R"({"type":1,"id":"2","user_id":4})"
                                                      << 3 << "1:6/3/3/101; 2:5/0/4/new; 3:5/0/4/101" << 1;
    // Ending AA for one member put every record on one order: the rest takes a new one.
    QTest::newRow("one order for the whole bill")
        << (QStringList(kEndedBill) << "update billingRecord set order_id = 101, user_id = 4")
        << R"({"type":1,"id":"2","user_id":4})" << 3 << "1:6/3/4/new; 2:5/0/4/101; 3:5/0/4/new" << 1;
    // The running record carries the rest's order.
    QTest::newRow("one part while the table plays") << kRunningChain << R"({"type":0,"id":"2","user_id":4})"
                                                    << 2 << "1:6/3/3/101; 2:5/0/4/new; 3:0/3/0/101" << 1;
    // The request says type 1, as a page loaded at another moment might, but record 3 is still
    // running. The outcome equals the row before, so the stored records decide and not the
    // request.
    QTest::newRow("one part while the table plays, the page says ended")
        << kRunningChain << R"({"type":1,"id":"2","user_id":4})" << 2
        << "1:6/3/3/101; 2:5/0/4/new; 3:0/3/0/101" << 1;
    // The running record gets an order again when the chosen parts take the only one.
    QTest::newRow("two parts while the table plays")
        << kRunningChain << R"({"type":0,"id":"1,2","user_id":3})" << 1
        << "1:5/0/3/101; 2:6/1/3/101; 3:0/3/0/new" << 1;
    // The same two parts in the other order: record 2 becomes the head because it is named first,
    // and it takes over order 101 from record 1 although it had none.
    QTest::newRow("two parts while the table plays, the one without an order first")
        << kRunningChain << R"({"type":0,"id":"2,1","user_id":3})" << 2
        << "1:6/2/3/101; 2:5/0/3/101; 3:0/3/0/new" << 1;
}

void AaSplitTest::splitAlone()
{
    QFETCH(QStringList, setUp);
    QFETCH(QString, request);
    QVERIFY(LocalSql::runAll(setUp));
    const QJsonObject r = call("split", json(request));
    QCOMPARE(reply(r), QString("200 AA单独成功"));
    QTEST(r.value("id").toInt(), "head");
    QTEST(LocalSql::column(
              "select id||':'||type||'/'||exchange_id||'/'||user_id||'/'||case when order_id > 101 "
              "then 'new' else order_id end from billingRecord order by id")
              .join("; "),
        "left");
    QTEST(one("select count(*) from orders where id > 101").toInt(), "newOrders");
    // Comparing two counts holds for zero new orders as well as for one. In LIKE the underscore
    // stands for any single character, so the pattern asks for at least one character after ORDER.
    QCOMPARE(one("select count(*) from orders where id > 101 and status = 6 and type = 1 and trade_no like "
                 "'ORDER_%'")
                 .toInt(),
        one("select count(*) from orders where id > 101").toInt());
}

void AaSplitTest::viewOfChosenParts()
{
    QVERIFY(LocalSql::runAll(kEndedBill));
    // Record 3 gets a membership and two purchases, one of them refunded, so that the view has
    // something to show and something to leave out.
    QVERIFY(LocalSql::runAll({
        "update billingRecord set member_id = 9 where id = 3",
        "insert into userMember (id,user_id,status,type,balance) values (9,4,1,1,50)",
        "insert into commodity (id,name,price,repertory) values (1,'可乐',10,7)",
        "insert into userBuyRecord (id,billing_record_id,commodity_id,number,is_refund) values (1,3,1,1,0),"
        "(2,3,1,1,1)",
    }));
    const QJsonObject many = call("view", json(R"({"id":"3,1"})"));
    QCOMPARE(reply(many), QString("200 列表查询成功"));
    const QJsonObject head = many.value("data").toObject().value("0").toObject();
    // The entry takes its own fields from the first id of the request, record 3, and its member is
    // therefore member 4.
    QCOMPARE(head.value("id").toInt(), 3);
    QCOMPARE(head.value("alias").toString(), QString("一号台"));
    QCOMPARE(head.value("poolTableTypeName").toString(), QString("中式"));
    QCOMPARE(head.value("user").toObject().value("0").toObject().value("name").toString(), QString("李四"));
    QCOMPARE(head.value("userMember").toObject().value("0").toObject().value("id").toInt(), 9);
    const QJsonObject child = head.value("child").toObject();
    // Both chosen records are listed as children, the head included. They come by ascending id and
    // not in request order: "0" is record 1 of member 3, "1" is record 3 with the purchases.
    QCOMPARE(child.size(), 2);
    QCOMPARE(child.value("1").toObject().value("userBuyRecord").toObject().size(), 1); // the refund left out
    QCOMPARE(
        child.value("0").toObject().value("user").toObject().value("0").toObject().value("name").toString(),
        QString("张三"));

    // One chosen record: no members inside "child".
    const QJsonObject single = call("view", json(R"({"id":"1"})"));
    const QJsonObject only = single.value("data").toObject().value("0").toObject().value("child").toObject();
    QVERIFY(!only.value("0").toObject().contains("user"));
    // An unknown id is not an error for the view; it still answers 200.
    QCOMPARE(reply(call("view", json(R"({"id":"99"})"))), QString("200 列表查询成功"));
}

// Two kinds of rows: requests that are turned down by their content or by the state of the
// records, and writes stopped halfway by a trigger named "refuse". Tags of the second kind must
// contain the word "refused", since the test looks for it.
void AaSplitTest::refusedLeavesNothing_data()
{
    QTest::addColumn<QStringList>("setUp");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("answer");

    const QString wrongRecord = "400 台费记录错误，请刷新后重试";
    const QString startFailed = "400 AA重新计费失败";
    const QString badIds = "400 aa单独结账绑定会员传参错误！";
    // Record 1 runs, but no part points at it, so there is no AA to end.
    QTest::newRow("end AA on a record never split") << QStringList() << "end"
                                                    << R"({"id":1,"user_id":3})" << wrongRecord;
    QTest::newRow("end AA on a paid record")
        << QStringList { "update billingRecord set type = 1,exchange_id = 1" } << "end"
        << R"({"id":1,"user_id":3})" << wrongRecord;
    QTest::newRow("end AA on a part") << kEndedBill << "end"
                                      << R"({"id":2,"user_id":3})" << wrongRecord;
    QTest::newRow("end AA on a pending head") << kEndedBill << "end"
                                              << R"({"id":3,"user_id":3})" << wrongRecord;
    // The id has to be an integer as a whole; text that merely begins with the right number does
    // not count as 3.
    QTest::newRow("end AA, id not an integer") << kRunningChain << "end"
                                               << R"({"id":"3 or 1=1","user_id":3})" << wrongRecord;
    QTest::newRow("start AA on a paid record") << QStringList { "update billingRecord set type = 1" } << "aa"
                                               << R"({"id":1,"user_id":3})" << startFailed;
    QTest::newRow("start AA on a paused record")
        << QStringList { "update billingRecord set type = 4" } << "aa"
        << R"({"id":1,"user_id":3})" << startFailed;
    // The moved record points at record 5 just as an AA part would, but its type is 2. A chain
    // made only by moving tables must not pass for a split one; the moved row of endAa is the
    // counterpart that succeeds.
    QTest::newRow("end AA on a moved session never split")
        << QStringList { "update billingRecord set type = 2, exchange_id = 5",
               "insert into billingRecord (id,type,exchange_id,charge_id,number,poolNumber,start) values "
               "(5,0,0,1,2,2,'2024-05-01 10:30:00')" }
        << "end"
        << R"({"id":5,"user_id":3})" << wrongRecord;
    // The request asks for part 2 only. One paid part elsewhere in the bill is enough to refuse
    // the split.
    QTest::newRow("split, a paid part")
        << (QStringList(kEndedBill) << "update billingRecord set is_pay = 1 where id = 1") << "split"
        << R"({"type":1,"id":"2","user_id":4})"
        << "400 AA单独支付失败";
    QTest::newRow("split, a checked-out head")
        << (QStringList(kEndedBill) << "update billingRecord set type = 1 where id = 3") << "split"
        << R"({"type":1,"id":"1","user_id":3})"
        << "400 AA单独支付失败";
    // Record 3 is still running and cannot be paid alone, so the request fails as a whole and part
    // 2 is not split off either.
    QTest::newRow("split, the record at the table") << kRunningChain << "split"
                                                    << R"({"type":0,"id":"2,3","user_id":4})"
                                                    << "400 AA单独支付失败";
    QTest::newRow("start AA on a part") << kRunningChain << "aa"
                                        << R"({"id":2,"user_id":3})" << startFailed;
    QTest::newRow("start AA on an ended record")
        << QStringList { "update billingRecord set type = 7" } << "aa"
        << R"({"id":1,"user_id":3})"
        << "400 已结束，无法AA记账";
    QTest::newRow("start AA with a timed end") << QStringList { "update billingRecord set way = 1" } << "aa"
                                               << R"({"id":1,"user_id":3})"
                                               << "400 AA开始失败，不允许存在定时定额";
    QTest::newRow("start AA with a quota") << QStringList { "update billingRecord set is_quota = 1" } << "aa"
                                           << R"({"id":1,"user_id":3})"
                                           << "400 AA开始失败，不允许存在定时定额";
    QTest::newRow("start AA, member not an integer") << QStringList() << "aa"
                                                     << R"({"id":1,"user_id":"3;x"})" << startFailed;
    QTest::newRow("start AA without an id") << QStringList() << "aa"
                                            << R"({"user_id":3})" << startFailed;
    // The continuing record is inserted, then the chain's relink is refused: no second record stays.
    QTest::newRow("start AA, relink refused")
        << QStringList { "create trigger refuse before update on billingRecord begin select "
                         "raise(abort,'x'); end" }
        << "aa"
        << R"({"id":1,"user_id":3})" << startFailed;
    // The day count belongs to the switch: if it cannot be written, the closed part and the new
    // record have to go too.
    QTest::newRow("start AA, day count refused")
        << QStringList { "create trigger refuse before insert on statement begin select raise(abort,'x'); "
                         "end" }
        << "aa"
        << R"({"id":1,"user_id":3})" << startFailed;
    QTest::newRow("end AA, head refused") << (QStringList(kRunningChain)
        << "create trigger refuse before update on billingRecord begin select raise(abort,'x'); end")
                                          << "end"
                                          << R"({"id":3,"user_id":3})"
                                          << "400 结束AA错误";
    // One member has every part here, so the end reaches the order's status after changing the
    // records. The refusal at that late point has to undo those changes.
    QTest::newRow("end AA, order status refused") << (QStringList(kRunningChain)
        << "update billingRecord set user_id = 3"
        << "create trigger refuse before update on orders begin select "
           "raise(abort,'x'); end") << "end"
                                                  << R"({"id":3,"user_id":3})"
                                                  << "400 结束AA错误";
    QTest::newRow("split, ids not integers") << kEndedBill << "split"
                                             << R"({"type":1,"id":"1) or (1=1","user_id":3})" << badIds;
    QTest::newRow("split, no ids") << kEndedBill << "split"
                                   << R"({"type":1,"id":"","user_id":3})" << badIds;
    // Record 9 exists and its id is valid, but it is on table 2 and not linked to this chain.
    QTest::newRow("split, a record of another bill")
        << (QStringList(kEndedBill) << "insert into billingRecord (id,type,number) values (9,5,2)") << "split"
        << R"({"type":1,"id":"1,9","user_id":3})" << badIds;
    QTest::newRow("view, ids not integers") << kEndedBill << "view"
                                            << R"({"id":"1,x"})" << badIds;
    QTest::newRow("split, order refused") << (QStringList(kEndedBill)
        << "create trigger refuse before insert on orders begin select raise(abort,'x'); end")
                                          << "split"
                                          << R"({"type":1,"id":"2","user_id":4})"
                                          << "400 AA单独支付失败";
    QTest::newRow("split, head refused") << (QStringList(kEndedBill)
        << "create trigger refuse before update on billingRecord begin select raise(abort,'x'); end")
                                         << "split"
                                         << R"({"type":1,"id":"1","user_id":3})"
                                         << "400 AA单独支付失败";
    // Choosing both finished parts takes order 101 from the running record, which then needs a new
    // order. With that insert refused, the parts must stay as they were.
    QTest::newRow("split while playing, order refused") << (QStringList(kRunningChain)
        << "create trigger refuse before insert on orders begin select raise(abort,'x'); end")
                                                        << "split"
                                                        << R"({"type":0,"id":"1,2","user_id":3})"
                                                        << "400 AA单独支付失败";
}

void AaSplitTest::refusedLeavesNothing()
{
    QFETCH(QStringList, setUp);
    QFETCH(QString, operation);
    QFETCH(QString, request);
    QVERIFY(LocalSql::runAll(setUp));
    // Taken after the set-up, so the comparison covers only what the operation did. Rows marked
    // "refused" must add to the error table while the dump stays equal, so the dump cannot include
    // that table.
    const QString before = LocalSql::dump();
    QTEST(reply(call(operation, json(request))), "answer");
    QCOMPARE(LocalSql::dump(), before);
    // Ties the log check to the row's tag. A new row that makes a write fail needs "refused" in
    // its name, or a missing log entry goes unnoticed.
    if (QString(QTest::currentDataTag()).contains("refused"))
        QVERIFY(one("select count(*) from error").toInt() > 0);
}

// Supplies main(). The moc include after it is needed because a class with Q_OBJECT is defined in
// a .cpp.
QTEST_MAIN(AaSplitTest)
#include "AaSplitTest.moc"
