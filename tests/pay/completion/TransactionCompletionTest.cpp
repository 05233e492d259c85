/*
 * Feeds payment reports to PayMgr and checks which sale operation each one triggers and what it
 * leaves in the local database. The operations are replaced by recorders connected once in
 * initTestCase(), while init() gives each case a fresh database holding one payment in state 1. A
 * case then adds its order, passes hand-built reports to handleTransactionResult(), and compares
 * the recorded calls and the table rows with what it expects. The recorders write to no table, so
 * a repeated report cannot be stopped by a sale they booked.
 */
#include "pay/PayMgr.h"
#include "app/state/globals.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

// A payment that finished while nobody waited completes its sale once: by the kind of sale and
// the state the service reports, however often the report comes.
class TransactionCompletionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void completion_data();
    void completion();
    void inProgressOnlyStored();
    void lateReportCompletesNothing();

private:
    // Gives the first column of the first row. A query without rows gives an empty string, which
    // toInt() turns into 0, so a missing row can look like a stored 0.
    static QString value(const QString &sql) { return LocalSql::column(sql).value(0); }
    static QJsonObject report(int orderType, int status);
    void record(const QString &call, const QJsonValue &argument);

    std::unique_ptr<TestAppDir> m_dir;
    QStringList m_calls;
    // Holds the argument of the latest call only, which is enough because completion() first
    // checks that at most one call was made.
    QJsonValue m_argument;
};

namespace {
// Its id is 3, not the order's 501, so completion() can tell whether the id was replaced on the
// way to an operation.
const char *const kPayload = R"({"id":3,"type":0,"note":"台费 \"A\""})";
}

void TransactionCompletionTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    PayMgr::GetInstance();
    // The lambdas capture this, so they may run only while the test object lives. Each hands its
    // argument to record() and does nothing else.
    PayMgr::SaleCompletion calls;
    calls.closeTable = [this](const QJsonObject &request) { record("closeTable", request); };
    calls.payOrder = [this](const QJsonObject &request) { record("payOrder", request); };
    calls.dropOrder = [this](qint64 id) { record("dropOrder", id); };
    calls.sellCard = [this](const QJsonObject &request) { record("sellCard", request); };
    calls.refillCard = [this](const QJsonObject &request) { record("refillCard", request); };
    PayMgr::connectCompletion(calls);
}

void TransactionCompletionTest::record(const QString &call, const QJsonValue &argument)
{
    m_calls << call;
    m_argument = argument;
}

// Qt Test runs this before every data row as well as before each plain test, so calls and rows
// from one case never reach the next. The connected recorders stay.
void TransactionCompletionTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    m_calls.clear();
    m_argument = QJsonValue();
    QSqlQuery q(g_dbLocal);
    // The stored order_type is 0 while the report names the real kind, so the cases show that the
    // report's kind decides. The payload is bound as a value because it contains quotes.
    QVERIFY(q.prepare(QStringLiteral("insert into online_pay_order_record (id, order_id, order_no, orders_tb_id, "
                                     "status, order_type, pay_param) values (70001, 'N1', 'N1', 501, 1, 0, ?)")));
    q.addBindValue(QString::fromUtf8(kPayload));
    QVERIFY(q.exec());
}

// The report matches the stored row by order_no N1 but does not carry the order's id 501. That id
// can only come from the row's orders_tb_id.
QJsonObject TransactionCompletionTest::report(int orderType, int status)
{
    return QJsonObject { { "code", 0 },
        { "data",
            QJsonObject { { "id", 70001 }, { "order_no", "N1" }, { "order_type", orderType }, { "status", status },
                { "pay_amt", 36 }, { "result", "raw" } } } };
}

// billType is used only when orderType is 1. The payment row starts with pay_type 6, so 5 in the
// last column means the report changed it and 6 means it was left alone.
void TransactionCompletionTest::completion_data()
{
    QTest::addColumn<int>("orderType");
    QTest::addColumn<int>("billType");
    QTest::addColumn<int>("ordersStatus");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("payType"); // of the table bill's payment row afterwards

    QTest::newRow("table open, paid") << 1 << 0 << 0 << 8 << "closeTable" << 5;
    QTest::newRow("table paused, paid") << 1 << 4 << 0 << 8 << "closeTable" << 5;
    QTest::newRow("table ended, paid") << 1 << 7 << 0 << 8 << "closeTable" << 5;
    // Bill type 1 goes to payOrder, whereas types 0, 4 and 7 above go to closeTable.
    QTest::newRow("table checked out, paid") << 1 << 1 << 0 << 8 << "payOrder" << 5;
    // No operation runs because the order already has status 1, yet the bill's payment row still
    // moves from 6 to 5.
    QTest::newRow("table order already paid") << 1 << 0 << 1 << 8 << "" << 5;
    // A failed table payment drops nothing, unlike the failed payments of kinds 2, 3, 4 and 6,
    // which call dropOrder.
    QTest::newRow("table, failed") << 1 << 0 << 0 << 9 << "" << 6;
    QTest::newRow("order, paid") << 2 << 0 << 0 << 8 << "payOrder" << 6;
    QTest::newRow("order, failed") << 2 << 0 << 0 << 9 << "dropOrder" << 6;
    QTest::newRow("card sale, paid") << 3 << 0 << 0 << 8 << "sellCard" << 6;
    QTest::newRow("card sale, failed") << 3 << 0 << 0 << 9 << "dropOrder" << 6;
    QTest::newRow("refill, paid") << 4 << 0 << 0 << 8 << "refillCard" << 6;
    QTest::newRow("refill, failed") << 4 << 0 << 0 << 9 << "dropOrder" << 6;
    QTest::newRow("order of the counter, paid") << 6 << 0 << 0 << 8 << "payOrder" << 6;
    QTest::newRow("order of the counter, failed") << 6 << 0 << 0 << 9 << "dropOrder" << 6;
    // Settled otherwise (cash after the page gave up) or cancelled before the payment's word came.
    QTest::newRow("order already paid") << 2 << 0 << 1 << 8 << "" << 6;
    QTest::newRow("order cancelled") << 2 << 0 << 4 << 8 << "" << 6;
    QTest::newRow("order of the counter already paid") << 6 << 0 << 1 << 8 << "" << 6;
    QTest::newRow("card sale already paid") << 3 << 0 << 1 << 8 << "" << 6;
    QTest::newRow("refill already paid") << 4 << 0 << 1 << 8 << "" << 6;
    QTest::newRow("table order cancelled") << 1 << 0 << 4 << 8 << "" << 5;
    QTest::newRow("unknown kind, paid") << 5 << 0 << 0 << 8 << "" << 6;
}

void TransactionCompletionTest::completion()
{
    QFETCH(int, orderType);
    QFETCH(int, billType);
    QFETCH(int, ordersStatus);
    QFETCH(int, status);
    QFETCH(QString, call);
    QFETCH(int, payType);
    // Other kinds get no bill, and "select 1" merely fills its place in the list. The payRecord
    // row is added for all kinds, so a wrong change to it would show.
    QVERIFY(LocalSql::runAll({
        QStringLiteral("insert into orders (id, status) values (501, %1)").arg(ordersStatus),
        orderType == 1 ? QStringLiteral("insert into billingRecord (id, type, order_id) values (41, %1, 501)").arg(billType)
                       : QStringLiteral("select 1"),
        QStringLiteral("insert into payRecord (id, billing_record_id, type, pay_type) values (9, 41, 1, 6)"),
    }));
    // The re-checks at start and on the network's return may both report it: one sale.
    PayMgr::GetInstance().handleTransactionResult(report(orderType, status));
    PayMgr::GetInstance().handleTransactionResult(report(orderType, status));

    // The whole list is compared, so a second call caused by the repeated report fails here.
    QCOMPARE(m_calls, call.isEmpty() ? QStringList() : QStringList { call });
    QCOMPARE(value(QStringLiteral("select status from online_pay_order_record where order_id = 'N1'")).toInt(),
        status);
    QCOMPARE(value(QStringLiteral("select count(*) from online_pay_order_record")).toInt(), 1);
    // The report carries "raw" as its result, and the row must not keep it.
    QCOMPARE(value(QStringLiteral("select result from online_pay_order_record")), QString());
    QCOMPARE(value(QStringLiteral("select pay_type from payRecord where id = 9")).toInt(), payType);
    // Paid for an order settled otherwise (a table's bill has its fixed-code line to book it):
    // the money is marked to be given back, once.
    const bool unbooked = status == 8 && ordersStatus != 0 && orderType != 1 && orderType != 5;
    // For example, kind 2 with order status 1 and report status 8 expects the mark, while kind 1
    // with the same states does not.
    QCOMPARE(value(QStringLiteral("select resp_desc from online_pay_order_record")) == PayMgr::unbookedText(),
        unbooked);
    QCOMPARE(value(QStringLiteral("select count(*) from error where value like '在线支付未入账%'")).toInt(),
        unbooked ? 1 : 0);
    // The payload kept with the payment reaches the operation whole, escaped quotes included.
    QJsonObject payload = QJsonDocument::fromJson(kPayload).object();
    // These three get the payload with id 3 replaced by 501; closeTable gets it unchanged, still
    // with id 3.
    if (call == QLatin1String("payOrder") || call == QLatin1String("sellCard")
        || call == QLatin1String("refillCard"))
        payload.insert("id", 501);
    // dropOrder receives the bare order id instead of an object.
    if (call == QLatin1String("dropOrder"))
        QCOMPARE(m_argument.toVariant().toLongLong(), 501);
    else if (!call.isEmpty())
        QCOMPARE(m_argument.toObject(), payload);
}

void TransactionCompletionTest::inProgressOnlyStored()
{
    // The order is open with status 0, so a finished payment could complete it; only the report's
    // state 1 holds the operations back.
    QVERIFY(LocalSql::run(QStringLiteral("insert into orders (id, status) values (501, 0)")));
    QJsonObject unknown = report(2, 1);
    // value() returns a copy of the nested object, so the changed data has to be inserted back.
    // The id stays 70001 and only order_no differs from the first report.
    QJsonObject data = unknown.value("data").toObject();
    data.insert("order_no", "N2");
    unknown.insert("data", data);
    PayMgr::GetInstance().handleTransactionResult(report(2, 1));
    PayMgr::GetInstance().handleTransactionResult(unknown);
    QVERIFY(m_calls.isEmpty());
    // A transaction the table did not hold yet is added by its order number.
    QCOMPARE(value(QStringLiteral("select count(*) from online_pay_order_record where order_id = 'N2'")).toInt(), 1);
    // init() stored no pay_amt, so 36 shows that an unfinished report still updates the existing
    // row.
    QCOMPARE(value(QStringLiteral("select pay_amt from online_pay_order_record where order_id = 'N1'")).toDouble(), 36.0);
}

void TransactionCompletionTest::lateReportCompletesNothing()
{
    // Once the row is final, a late report of the same state completes nothing more.
    QVERIFY(LocalSql::run(QStringLiteral("insert into orders (id, status) values (501, 0)")));
    // With the row left in state 1, this same report would call dropOrder, as the "card sale,
    // failed" case shows. Setting 9 beforehand makes the stored state the only difference.
    QVERIFY(LocalSql::run(QStringLiteral("update online_pay_order_record set status = 9, order_type = 3")));
    PayMgr::GetInstance().handleTransactionResult(report(3, 9));
    QVERIFY(m_calls.isEmpty());
}

QTEST_MAIN(TransactionCompletionTest)
#include "TransactionCompletionTest.moc"
