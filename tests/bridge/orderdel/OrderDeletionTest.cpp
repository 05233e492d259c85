/*
 * Calls the two deletion operations of Orders, orderDel and newOrderDel, against a small seeded
 * database and compares the tables before and after. init rebuilds the same rows before each case,
 * so the expected strings can name fixed ids and stock counts. A refusal or a failure is checked
 * by comparing a snapshot of the tables, a success by one query that folds the affected tables
 * into a single string. The later tests reach the same operations by other routes: the start-up
 * pass, a caller that already has a transaction open, and a remote command sent through
 * WebsocketC.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/orders/Orders.h"
#include "db/StartUpEnd.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>

// Cancelling unpaid parked orders and removing abandoned temporary ones over a small venue:
// goods back in the running count once, nothing paid touched, an order paid or being paid by
// code never removed, every failure leaving the tables and the cloud queue as they were.
class OrderDeletionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void cancel_data();
    void cancel();
    void removeTemporary_data();
    void removeTemporary();
    void forcedFailure_data();
    void forcedFailure();
    void paidOnline_data();
    void paidOnline();
    void startUpPass();
    void insideTheCallersTransaction_data();
    void insideTheCallersTransaction();
    void remoteSenders_data();
    void remoteSenders();

private:
    QJsonObject call(const QString &operation, const QVariant &argument);

    std::unique_ptr<TestAppDir> m_dir;
    Orders m_orders;
};

// There is no main here; building this static object is what registers the class with the test
// runner.
static RegisterTestClass<OrderDeletionTest> registered;

namespace {

// The pinned time appears in the expected strings both as text and as seconds since the epoch, so
// changing it means changing the literals in cancel_data too.
const QDateTime kNow(QDate(2026, 12, 14), QTime(20, 15, 30));

// These tables make up the snapshot and are emptied by init. The error table is left out on
// purpose: a failed operation writes to it, which would make every comparison in forcedFailure
// fail.
const QStringList kTables { "orders", "userBuyRecord", "commodity", "userBuyRecordLine", "divideRecord",
    "assistantRecord", "userMember", "memberCardRefillRecord", "memberReturn", "memberCardUseRecord",
    "online_pay_order_record", "sql" };

// Sorting by the first column makes two snapshots equal whenever the contents are, whatever order
// the database returns the rows in.
QStringList stored()
{
    QStringList out;
    for (const QString &table : kTables)
        out << LocalSql::rows(QStringLiteral("select * from %1 order by 1").arg(table));
    return out;
}

// Several rows become one comma-separated string, so a plain list of ids can be compared with a
// literal such as "10,24".
QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

QStringList seed()
{
    return {
        "insert into commodity (id,name,repertory) values (1,'可乐',10),(2,'薯片',20)",
        // 10 parked goods (one line already returned), 11 parked assistant, 12 paid goods,
        // 13 a table's bill, 14 to 20 temporary orders of each kind (19 paid).
        "insert into orders (id,type,status,is_temporary,pending,is_back,member_id,order_price,pay_price) "
        "values "
        "(10,2,0,0,1,0,0,14,0),(11,6,0,0,1,0,0,50,0),(12,2,1,0,0,0,0,6,6),(13,1,0,0,0,0,0,0,0),"
        "(14,2,0,1,0,1,0,8,0),(15,3,0,1,0,0,500,100,0),(16,5,0,1,0,0,0,30,0),(17,6,0,1,0,0,0,40,0),"
        "(18,1,0,1,0,0,0,0,0),(19,2,1,1,0,0,0,2,2),(20,4,0,1,0,0,0,60,0)",
        "insert into userBuyRecord (id,order_id,commodity_id,commodity_name,number,is_pay,is_refund) values "
        "(101,10,1,'可乐',3,0,0),(102,10,2,'薯片',1,0,0),(103,10,1,'可乐',2,0,1),(104,14,2,'薯片',4,0,0),"
        "(105,12,1,'可乐',1,1,0),(106,19,1,'可乐',1,1,0)",
        "insert into divideRecord (id,order_id,type,status,parent_id,total_price) values "
        "(201,10,1,0,101,1.5),(202,11,2,0,0,5),(203,17,2,0,0,4),(204,14,1,0,104,0.8),(205,12,1,1,105,0.5)",
        "insert into assistantRecord (id,order_id,status) values (301,11,2),(302,17,2)",
        "insert into userMember (id) values (500),(501)",
        "insert into memberCardRefillRecord (id,order_id) values (601,15),(602,20)",
        "insert into memberReturn (id,order_id) values (701,16)",
        "insert into memberCardUseRecord (id,billing_id,status) values (801,16,3),(802,16,2)",
    };
}

} // namespace

void OrderDeletionTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    // Makes the C library take up the new TZ at once, so that local times turn into the same
    // seconds on any machine.
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    // This id and the operator's name below are expected in the stock movements that a
    // cancellation writes, as "3:小王".
    g_strAdminId = QStringLiteral("3");
    g_strOperatorName = QStringLiteral("小王");
    g_bHasRemoteClient = true;
    // The command table has to be filled before remoteSenders sends its command by name.
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void OrderDeletionTest::init()
{
    SystemClock::pin(kNow);
    // The triggers left by an earlier failure case go first, because one that aborts deletes would
    // also stop the clean-up that follows.
    for (const QString &table : kTables)
        QVERIFY(LocalSql::run(QStringLiteral("drop trigger if exists %1_fail").arg(table)));
    // The error table is emptied as well, so that forcedFailure counts only the errors of its own
    // case.
    for (const QString &table : kTables + QStringList { "error" })
        QVERIFY(LocalSql::run("delete from " + table));
    QVERIFY(LocalSql::runAll(seed()));
}

void OrderDeletionTest::cleanupTestCase()
{
    // startUpPass registers a callback that captures this object; it is taken back here so that
    // nothing can call it after the object is gone.
    StartUpEnd::connectRemoveTemporaryOrder(nullptr);
    SystemClock::release();
    m_dir.reset();
}

// Calls an operation of Orders by name through Qt's meta-object system. An int is passed on as it
// is, which suits orderDel; anything else is read as JSON text and passed as an object, which
// suits newOrderDel. The direct connection runs the method at once, which a return value needs. If
// no method matches the name and argument types, the reply stays empty and the caller's comparison
// fails.
QJsonObject OrderDeletionTest::call(const QString &operation, const QVariant &argument)
{
    QJsonObject reply;
    if (argument.type() == QVariant::Int)
        QMetaObject::invokeMethod(&m_orders, operation.toLatin1().constData(), Qt::DirectConnection,
            Q_RETURN_ARG(QJsonObject, reply), Q_ARG(int, argument.toInt()));
    else
        QMetaObject::invokeMethod(&m_orders, operation.toLatin1().constData(), Qt::DirectConnection,
            Q_RETURN_ARG(QJsonObject, reply),
            Q_ARG(QJsonObject, QJsonDocument::fromJson(argument.toString().toUtf8()).object()));
    return reply;
}

void OrderDeletionTest::cancel_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("read"); // "" for a refusal: nothing stored may change
    QTest::addColumn<QString>("expected");

    // Yields stock counts / stock movements / refund flags / number of commissions / order state,
    // with a slash between the parts. The inner selects are sorted because group_concat joins rows
    // in the order it receives them.
    const QString goods
        = "select (select group_concat(repertory) from (select * from commodity order by id)) || '/' || "
          "(select group_concat(record_id || ':' || number || ':' || status || ':' || type || ':' || "
          "admin_id || ':' || admin_name || ':' || time) from (select * from userBuyRecordLine order by id)) "
          "|| '/' || "
          "(select group_concat(is_refund) from (select * from userBuyRecord where order_id = 10 order by "
          "id)) || '/' || "
          "(select count(*) from divideRecord where order_id = 10) || '/' || "
          "(select status || ':' || pay_price || ':' || pay_time || ':' || payTime "
          "from orders where id = 10)";
    const QString assistant
        = "select (select group_concat(status) from (select * from assistantRecord order by id)) || '/' || "
          "(select count(*) from divideRecord where order_id = 11) || '/' || "
          "(select status || ':' || pay_price from orders where id = 11)";
    // clang-format off
    QTest::newRow("no id") << 0 << 400 << "删除失败，传参错误" << "" << "";
    QTest::newRow("unknown order") << 99 << 400 << "当前订单不可删除" << "" << "";
    QTest::newRow("paid goods") << 12 << 400 << "当前状态不可删除" << "" << "";
    QTest::newRow("a table's bill") << 13 << 400 << "当前订单不可删除" << "" << "";
    QTest::newRow("parked goods, one line already returned") << 10 << 200 << "删除成功" << goods
        << "13,21/101:-3:1:0:3:小王:2026-12-14 20:15:30,102:-1:1:0:3:小王:2026-12-14 20:15:30/1,1,1/0/"
           "4:0.0:2026-12-14 20:15:30:" + QString::number(kNow.toSecsSinceEpoch());
    // Record 301 goes from status 2 to 4, while 302 belongs to order 17 and keeps its 2. The
    // commission of order 11 is deleted.
    QTest::newRow("parked assistant") << 11 << 200 << "删除成功" << assistant << "4,2/0/4:0.0";
    // clang-format on
}

void OrderDeletionTest::cancel()
{
    QFETCH(int, id);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, read);
    QFETCH(QString, expected);

    const QStringList before = stored();
    const QJsonObject reply = call("orderDel", id);
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    if (read.isEmpty()) {
        // A refusal must leave the cloud queue alone too, as the sql table is part of the
        // snapshot.
        QCOMPARE(stored(), before);
        return;
    }
    QCOMPARE(one(read), expected);
    // Every change reached the cloud queue; a second cancel changes nothing.
    QVERIFY(one("select count(*) from sql").toInt() > 0);
    // The order now has status 4, which orderDel refuses. Without that, a repeated click would add
    // the goods to the stock a second time.
    const QStringList after = stored();
    QCOMPARE(call("orderDel", id).value("message").toString(), "当前状态不可删除");
    QCOMPARE(stored(), after);
}

void OrderDeletionTest::removeTemporary_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("expected");

    // Lists what remains in each table, so a row removed by mistake shows as clearly as one left
    // behind. The parts wrapped in ifnull can be empty in some case; a null there would turn the
    // whole joined string into null.
    const QString left
        = "select (select group_concat(id) from (select * from orders order by id)) || '/' || "
          "(select ifnull(group_concat(id), '') from (select * from userBuyRecord order by id)) || '/' || "
          "(select group_concat(repertory) from (select * from commodity order by id)) || '/' || "
          "(select ifnull(group_concat(record_id || ':' || number || ':' || type), '') "
          "from userBuyRecordLine) || '/' || (select group_concat(id) from (select * from divideRecord order "
          "by id)) || '/' || "
          "(select group_concat(id) from (select * from assistantRecord order by id)) || '/' || "
          "(select group_concat(id) from (select * from userMember order by id)) || '/' || "
          "(select group_concat(id) from (select * from memberCardRefillRecord order by id)) || '/' || "
          "(select ifnull(group_concat(id), '') from (select * from memberReturn order by id)) || '/' || "
          "(select group_concat(id) from (select * from memberCardUseRecord order by id))";
    // clang-format off
    QTest::newRow("goods: cancelled, then removed; its stock movement stays") << R"({"id":14,"type":2})"
        << "临时订单删除成功" << left
        << "10,11,12,13,15,16,17,18,19,20/101,102,103,105,106/10,24/104:-4:1/201,202,203,205/301,302/500,501/"
           "601,602/701/801,802";
    // The card is found through the order's member_id, 500. Card 501 and refill 602, which belong
    // to nothing in this order, stay.
    QTest::newRow("card sale: the card and its refill") << R"({"id":15})" << "临时订单删除成功" << left
        << "10,11,12,13,14,16,17,18,19,20/101,102,103,104,105,106/10,20//201,202,203,204,205/301,302/501/"
           "602/701/801,802";
    QTest::newRow("renewal") << R"({"id":20})" << "临时订单删除成功" << left
        << "10,11,12,13,14,15,16,17,18,19/101,102,103,104,105,106/10,20//201,202,203,204,205/301,302/500,501/"
           "601/701/801,802";
    // Both card uses carry billing id 16, but only 801, with status 3, is removed along with
    // return 701.
    QTest::newRow("card refund: its card use of kind 3 only") << R"({"id":16})" << "临时订单删除成功" << left
        << "10,11,12,13,14,15,17,18,19,20/101,102,103,104,105,106/10,20//201,202,203,204,205/301,302/500,501/"
           "601,602//802";
    // The id comes as text here and is accepted just like a number.
    QTest::newRow("assistant") << R"({"id":"17"})" << "临时订单删除成功" << left
        << "10,11,12,13,14,15,16,18,19,20/101,102,103,104,105,106/10,20//201,202,204,205/301/500,501/"
           "601,602/701/801,802";
    // The answer reports success although order 18 is still there afterwards: the empty query
    // makes the test demand an unchanged database.
    QTest::newRow("a table's order: nothing to remove") << R"({"id":18})" << "临时订单删除成功" << "" << "";
    QTest::newRow("paid") << R"({"id":19})" << "未查到订单信息或不允许删除" << "" << "";
    QTest::newRow("not temporary") << R"({"id":10})" << "未查到订单信息或不允许删除" << "" << "";
    QTest::newRow("no id") << R"({"type":2})" << "未查到订单信息或不允许删除" << "" << "";
    // The text must be a number as a whole. Taking just its leading 14 would remove a real
    // temporary order, and using it as SQL would match them all.
    QTest::newRow("id not a number") << R"({"id":"14 or 1=1"})" << "未查到订单信息或不允许删除" << "" << "";
    // clang-format on
}

void OrderDeletionTest::removeTemporary()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(QString, read);
    QFETCH(QString, expected);

    const QStringList before = stored();
    const QJsonObject reply = call("newOrderDel", request);
    QCOMPARE(reply.value("message").toString(), message);
    if (read.isEmpty()) {
        // Covers the refusals as well as the successful answer that removes nothing; the message
        // checked above is what tells them apart.
        QCOMPARE(stored(), before);
        return;
    }
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(one(read), expected);
}

void OrderDeletionTest::forcedFailure_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QVariant>("argument");
    QTest::addColumn<QString>("trigger"); // "table event" that fails
    QTest::addColumn<QString>("message");

    // clang-format off
    QTest::newRow("cancel: the order") << "orderDel" << QVariant(10) << "orders update" << "删除失败";
    QTest::newRow("cancel: a purchase line") << "orderDel" << QVariant(10) << "userBuyRecord update" << "删除失败";
    QTest::newRow("cancel: the stock count") << "orderDel" << QVariant(10) << "commodity update" << "删除失败";
    QTest::newRow("cancel: a stock movement") << "orderDel" << QVariant(10) << "userBuyRecordLine insert" << "删除失败";
    QTest::newRow("cancel: the commissions") << "orderDel" << QVariant(10) << "divideRecord delete" << "删除失败";
    QTest::newRow("cancel: an assistant") << "orderDel" << QVariant(11) << "assistantRecord update" << "删除失败";
    // Queueing for the cloud belongs to the same unit of work: if the queue refuses a statement,
    // the local cancellation is undone as well.
    QTest::newRow("cancel: the cloud queue") << "orderDel" << QVariant(11) << "sql insert" << "删除失败";
    QTest::newRow("remove goods: the stock count") << "newOrderDel" << QVariant(R"({"id":14})")
        << "commodity update" << "临时订单删除失败";
    QTest::newRow("remove goods: the order") << "newOrderDel" << QVariant(R"({"id":14})")
        << "orders delete" << "临时订单删除失败";
    QTest::newRow("remove goods: its lines") << "newOrderDel" << QVariant(R"({"id":14})")
        << "userBuyRecord delete" << "临时订单删除失败";
    QTest::newRow("remove card sale: the card") << "newOrderDel" << QVariant(R"({"id":15})")
        << "userMember delete" << "临时订单删除失败";
    QTest::newRow("remove renewal: the refill") << "newOrderDel" << QVariant(R"({"id":20})")
        << "memberCardRefillRecord delete" << "临时订单删除失败";
    QTest::newRow("remove card refund: the card use") << "newOrderDel" << QVariant(R"({"id":16})")
        << "memberCardUseRecord delete" << "临时订单删除失败";
    QTest::newRow("remove assistant: the commissions") << "newOrderDel" << QVariant(R"({"id":17})")
        << "divideRecord delete" << "临时订单删除失败";
    // clang-format on
}

// A write that fails part way leaves nothing: not a row, not a stock count, not a queued statement.
void OrderDeletionTest::forcedFailure()
{
    QFETCH(QString, operation);
    QFETCH(QVariant, argument);
    QFETCH(QString, trigger);
    QFETCH(QString, message);

    const QStringList parts = trigger.split(' ');
    // In SQLite, raise(abort) undoes only the statement that fired the trigger and leaves the
    // transaction open, so earlier writes survive unless the operation rolls them back itself. The
    // trigger fires once per affected row, so a case needs seeded rows that its statement really
    // touches.
    QVERIFY(LocalSql::run(QStringLiteral("create trigger %1_fail before %2 on %1 begin "
                                         "select raise(abort, 'disk gone'); end")
                              .arg(parts.at(0), parts.at(1))));
    const QStringList before = stored();
    const QJsonObject reply = call(operation, argument);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(stored(), before);
    // The error entry has to outlive the rollback, otherwise the failure would leave no trace.
    QVERIFY(one("select count(*) from error").toInt() > 0);
}

void OrderDeletionTest::paidOnline_data()
{
    QTest::addColumn<int>("payment"); // state of the online payment of orders 10 and 14
    QTest::addColumn<bool>("allowed");
    // States 1, 8 and 1017 block both operations; only 9, a failed payment, lets them go ahead.
    QTest::newRow("under way") << 1 << false;
    QTest::newRow("paid") << 8 << false;
    QTest::newRow("given back") << 1017 << false;
    QTest::newRow("failed") << 9 << true;
}

// The customer may have been charged: neither the parked nor the temporary order goes.
void OrderDeletionTest::paidOnline()
{
    QFETCH(int, payment);
    QFETCH(bool, allowed);
    // Both payments get the state under test, one for the parked order 10 and one for the
    // temporary order 14, so a single case covers both operations.
    QVERIFY(
        LocalSql::run(QStringLiteral("insert into online_pay_order_record (id,orders_tb_id,order_id,status) "
                                     "values (1,10,'PAY-10',%1),(2,14,'PAY-14',%1)")
                          .arg(payment)));
    const QStringList before = stored();
    // The two calls concern different orders, so the result of the first does not influence the
    // second.
    const QJsonObject cancelled = call("orderDel", 10);
    const QJsonObject removed = call("newOrderDel", R"({"id":14})");
    if (allowed) {
        QCOMPARE(cancelled.value("status").toInt(), 200);
        QCOMPARE(removed.value("status").toInt(), 200);
        return;
    }
    QCOMPARE(cancelled.value("message").toString(), "当前状态不可删除");
    QCOMPARE(removed.value("message").toString(), "未查到订单信息或不允许删除");
    QCOMPARE(stored(), before);
}

// The start-up pass removes every abandoned temporary order, keeping one paid by code; a
// table's order has nothing written for it to remove.
void OrderDeletionTest::startUpPass()
{
    // Order 17 has a payment in state 8 and must stay; order 20 has one in state 9, which does not
    // protect it.
    QVERIFY(LocalSql::run("insert into online_pay_order_record (id,orders_tb_id,order_id,status) values "
                          "(1,17,'PAY-17',8),(2,20,'PAY-20',9)"));
    // The start-up code reaches Orders only through this callback, so it has to be connected
    // before the pass runs.
    StartUpEnd::connectRemoveTemporaryOrder(
        [this](const QJsonObject &order) { m_orders.newOrderDel(order); });
    StartUpEnd::removeTemporaryOrders();
    // Orders 14, 15, 16 and 20 are gone. Of the temporary ones, 17 stays because of its payment by
    // code, 18 because it is a table's order and 19 because its status is already paid. Only order
    // 14 held goods, which takes commodity 2 from 20 to 24.
    QCOMPARE(one("select id from orders order by id"), "10,11,12,13,17,18,19");
    QCOMPARE(one("select repertory from commodity order by id"), "10,24");
}

void OrderDeletionTest::insideTheCallersTransaction_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("trigger"); // "" or the table whose delete fails
    QTest::addColumn<QString>("orders");
    QTest::newRow("removed") << R"({"id":15})"
                             << ""
                             << "10,11,12,13,14,16,17,18,19,20";
    QTest::newRow("refused: kept as a parked order") << R"({"id":10})"
                                                     << ""
                                                     << "10,11,12,13,14,15,16,17,18,19,20";
    // The refill's delete fails, so card 500 and order 15 must be kept too, while the payment's
    // new state is still stored.
    QTest::newRow("failed part way") << R"({"id":15})"
                                     << "memberCardRefillRecord"
                                     << "10,11,12,13,14,15,16,17,18,19,20";
}

// The payment client drops an order whose payment failed inside the transaction that stores the
// payment's state: whatever the removal answers, the client's own work is stored.
void OrderDeletionTest::insideTheCallersTransaction()
{
    QFETCH(QString, request);
    QFETCH(QString, trigger);
    QFETCH(QString, orders);
    if (!trigger.isEmpty())
        QVERIFY(LocalSql::run(QStringLiteral("create trigger %1_fail before delete on %1 begin "
                                             "select raise(abort, 'disk gone'); end")
                                  .arg(trigger)));
    QVERIFY(LocalSql::run("insert into online_pay_order_record (id,orders_tb_id,order_id,status) values "
                          "(1,15,'PAY-15',1)"));
    {
        // The removal runs inside this open transaction, so on failure it may undo only its own
        // writes. Rolling back everything would lose the update to status 9 or make the commit
        // below fail.
        TransactionScope client("PayMgr::handleTransactionResult");
        // The state has to change before the removal is asked for: while it is still 1, the
        // payment counts as under way and order 15 would be refused.
        QVERIFY(LocalSql::run("update online_pay_order_record set status = 9 where id = 1"));
        // The reply is ignored on purpose, as the client's commit must succeed after a removal, a
        // refusal and a failure alike.
        m_orders.newOrderDel(QJsonDocument::fromJson(request.toUtf8()).object());
        QVERIFY(client.commit());
    }
    QCOMPARE(one("select status from online_pay_order_record"), "9");
    QCOMPARE(one("select id from orders order by id"), orders);
}

void OrderDeletionTest::remoteSenders_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("allowed");
    // Only the app session whose account holds the "order" right may cancel. The smart screen and
    // the mini-program are refused although they send the same command.
    QTest::newRow("staff app with the order screen's right") << int(WebsocketC::App) << "app-1" << true;
    QTest::newRow("staff app without it") << int(WebsocketC::App) << "app-2" << false;
    QTest::newRow("smart screen") << int(WebsocketC::SmartScreen) << "screen-1" << false;
    QTest::newRow("mini-program") << int(WebsocketC::MiniProgram) << "mini-1" << false;
}

void OrderDeletionTest::remoteSenders()
{
    QFETCH(int, server);
    QFETCH(QString, session);
    QFETCH(bool, allowed);

    // The two accounts differ in their ids and in the right they hold, "order" or "trade". No
    // session is opened for the screen or the mini-program.
    RemoteCaller::openSession("app-1", RemoteCaller::Account { 1, 1, 0, false, { "order" } });
    RemoteCaller::openSession("app-2", RemoteCaller::Account { 2, 2, 0, false, { "trade" } });
    const QStringList before = stored();
    // The remote command is called orderDels and takes its argument under the key "0", here the
    // order id 10.
    const QJsonObject reply = WebsocketC::instance()->fsend(
        "orders", "orderDels", QJsonObject { { "0", 10 } }, server, session, true);
    if (!allowed) {
        // Just the absence of status 200 is required, so the exact refusal code may differ between
        // senders; the unchanged snapshot is the stronger check.
        QVERIFY(reply.value("status").toInt() != 200);
        QCOMPARE(stored(), before);
        return;
    }
    QCOMPARE(reply.value("message").toString(), "删除成功");
    QCOMPARE(one("select status from orders where id = 10"), "4");
}

#include "OrderDeletionTest.moc"
