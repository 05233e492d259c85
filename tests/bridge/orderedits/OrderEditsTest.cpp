/*
 * Drives an Orders object against one local SQLite database that is built once and emptied and
 * seeded again before every data row. Most tests take a snapshot of the tables, make one edit, and
 * then either compare the snapshot or read back the changed row and the queued statements. Slots
 * ending in _data supply the rows for the slot of the same name. Process-wide globals, the pinned
 * clock and triggers left by earlier rows are shared state, so init() sets them afresh each time.
 * The last test sends the same edits through the websocket entry instead of calling Orders.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/orders/Orders.h"
#include "db/Database.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tests/bridge/orders/OrderFixture.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>

// Corrections on stored orders and payments over a venue's orders of every kind (OrderFixture):
// what each request may change and what it is refused, that a refusal or a failed write leaves
// every table and the cloud queue as they were, which statement days a changed pay type
// recomputes, and who may send the edits from a remote terminal.
class OrderEditsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void edits_data();
    void edits();
    void failedWrite_data();
    void failedWrite();
    void temporaryOrderPaidOnline_data();
    void temporaryOrderPaidOnline();
    void statementDays_data();
    void statementDays();
    void statementChannelsAsRecomputed_data();
    void statementChannelsAsRecomputed();
    void remoteSenders_data();
    void remoteSenders();

private:
    QJsonObject call(const QString &operation, const QJsonObject &request);

    std::unique_ptr<TestAppDir> m_dir;
    Orders m_orders;
};

static RegisterTestClass<OrderEditsTest> registered;

namespace {

// Malformed text parses to a null document, whose object is empty. A typing slip in a data row
// therefore arrives as an empty request, and a row that expects a refusal could pass because of
// it.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Everything an edit may touch, row by row.
QStringList stored()
{
    QStringList out;
    // Ordering by id keeps two snapshots comparable as plain lists. The error table is left out
    // because a failed write must add a row there while these four tables stay the same.
    for (const char *table : { "orders", "payRecord", "statement", "sql" })
        out << LocalSql::rows(QStringLiteral("select * from %1 order by id").arg(QLatin1String(table)));
    return out;
}

// The oldest statement comes first. The checks on the first entry and on the number of entries
// hold only when the queue is empty before the edit is called.
QStringList queued()
{
    return LocalSql::column("select value from sql order by id");
}

// Pasted unquoted into SQL as a number, so it must equal the figures init() writes into the
// statement rows.
const QString kSentinel = QStringLiteral("12345.67");

} // namespace

void OrderEditsTest::initTestCase()
{
    // Business days are bounded by local hours, and payment 4 falls half an hour after midnight,
    // so the zone is fixed rather than taken from the machine. tzset() makes the C library read
    // the changed variable.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = QStringLiteral("7");
    g_bHasRemoteClient = true;
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void OrderEditsTest::init()
{
    SystemClock::pin(OrderFixture::kNow);
    for (const QString &table : OrderFixture::tables() + QStringList { "statement" })
        QVERIFY(LocalSql::run("delete from " + table));
    QVERIFY(LocalSql::runAll(OrderFixture::seed()));
    // failedWrite() leaves its trigger behind in the shared database, and it is dropped here
    // before the next row. The triggers fire on updates only, so the deletes and plain inserts
    // above get past them; seed data that updated one of these tables would have to run after this
    // loop. A trigger on a further table needs its name added here.
    for (const char *t : { "orders_fail", "payRecord_fail", "statement_fail" })
        QVERIFY(LocalSql::run(QStringLiteral("drop trigger if exists %1").arg(QLatin1String(t))));
    // Statement rows around the fixture's business day, each holding figures no recomputation
    // gives, so that a recomputed row shows.
    QVERIFY(LocalSql::run("insert into statement (date,cashPay,wechatPay,aliPay,unionpay) values "
                          "('2026-12-13',12345.67,12345.67,12345.67,12345.67),"
                          "('2026-12-14',12345.67,12345.67,12345.67,12345.67),"
                          "('2026-12-15',12345.67,12345.67,12345.67,12345.67),"
                          "('2026-12-16',12345.67,12345.67,12345.67,12345.67)"));
    // statementDays() changes two of these globals, so they are set again for each row. With
    // opening at ten and closing at one the next morning, a payment at 00:30 on the 15th belongs
    // to the business day of the 14th.
    g_strOpenTime = QStringLiteral("10");
    g_strCloseTime = QStringLiteral("01");
    g_bCloseNextDay = true;
}

void OrderEditsTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

QJsonObject OrderEditsTest::call(const QString &operation, const QJsonObject &request)
{
    QJsonObject reply;
    // The direct connection runs the method in this thread, so the reply is filled when the call
    // returns. A name Orders does not expose leaves the reply empty, which reads as status 0 with
    // no message and fails the comparisons that follow.
    QMetaObject::invokeMethod(&m_orders, operation.toLatin1().constData(), Qt::DirectConnection,
        Q_RETURN_ARG(QJsonObject, reply), Q_ARG(QJsonObject, request));
    return reply;
}

void OrderEditsTest::edits_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // A read of the row after the call ("" for a refusal: nothing stored may change).
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("expected");

    // clang-format off
    const QString remark = "select remark || '|' || status || '|' || pay_price from orders where id = 2";
    // The read joins three columns into one text, so a single comparison shows the new remark and
    // also that status 1 and price 36.0 were not touched. The quote, semicolon and dashes would
    // break a statement the remark was pasted into unescaped.
    QTest::newRow("remark of a paid order, quotes kept as typed") << "updateOrder"
        << R"({"id":2,"remark":"O'Brien 补记; --"})" << 200 << "修改成功！" << remark << "O'Brien 补记; --|1|36.0";
    QTest::newRow("remark, the id as text") << "updateOrder"
        << R"({"id":"2","remark":"x"})" << 200 << "修改成功！" << remark << "x|1|36.0";
    QTest::newRow("remark without an id") << "updateOrder" << R"({"remark":"x"})" << 400 << "参数错误" << "" << "";
    // The two refusals differ: 参数错误 answers a request whose fields are not acceptable, 修改失败！ a
    // well-formed request that cannot be carried out on the row it names, here because there is
    // none.
    QTest::newRow("remark of an unknown order") << "updateOrder"
        << R"({"id":999,"remark":"x"})" << 400 << "修改失败！" << "" << "";
    QTest::newRow("any other column") << "updateOrder" << R"({"id":2,"status":5})" << 400 << "参数错误" << "" << "";
    QTest::newRow("remark beside another column") << "updateOrder"
        << R"({"id":2,"remark":"x","pay_price":0})" << 400 << "参数错误" << "" << "";
    // The key itself holds backticks and a second assignment. Pasted in as a column name it would
    // set status as well, so it has to be refused like any other unknown column.
    QTest::newRow("a column name carrying a statement") << "updateOrder"
        << R"({"id":2,"remark` = 'x', `status":"5"})" << 400 << "参数错误" << "" << "";
    QTest::newRow("nothing to set") << "updateOrder" << R"({"id":2})" << 400 << "参数错误" << "" << "";
    QTest::newRow("remark not a text") << "updateOrder" << R"({"id":2,"remark":{"a":1}})" << 400 << "参数错误" << "" << "";
    // Order 2 exists, so cutting 2.5 down to a whole number would edit a row the request did not
    // name.
    QTest::newRow("id with a fraction") << "updateOrder" << R"({"id":2.5,"remark":"x"})" << 400 << "参数错误" << "" << "";

    // Payment 3: WeChat 36 at the counter; payment 7: taken by the online payment service.
    const QString payment = "select pay_type || '|' || money || '|' || date from payRecord where id = 3";
    QTest::newRow("pay type, the amount sent is dropped") << "updatePayRecord"
        << R"({"id":3,"pay_type":3,"money":0})" << 200 << "修改成功！" << payment << "3|36.0|2026-12-14 23:30:00";
    QTest::newRow("pay type as text") << "updatePayRecord"
        << R"({"id":3,"pay_type":"4"})" << 200 << "修改成功！" << payment << "4|36.0|2026-12-14 23:30:00";
    QTest::newRow("the venue's fixed pay code") << "updatePayRecord"
        << R"({"id":3,"pay_type":6})" << 200 << "修改成功！" << payment << "6|36.0|2026-12-14 23:30:00";
    // Codes 9, 0 and 5 are refused with the message for bad fields, although payment 3 exists and
    // could be changed to 3, 4 or 6 in the rows above.
    QTest::newRow("pay type of no kind") << "updatePayRecord" << R"({"id":3,"pay_type":9})" << 400 << "参数错误" << "" << "";
    QTest::newRow("pay type 0") << "updatePayRecord" << R"({"id":3,"pay_type":0})" << 400 << "参数错误" << "" << "";
    QTest::newRow("counter money made online") << "updatePayRecord"
        << R"({"id":3,"pay_type":5})" << 400 << "参数错误" << "" << "";
    // The code 3 is acceptable in itself, as the first payment row shows. What refuses it is the
    // stored payment, hence the other message.
    QTest::newRow("online money made cash") << "updatePayRecord"
        << R"({"id":7,"pay_type":3})" << 400 << "修改失败！" << "" << "";
    // An amount is ignored beside a pay type but is no edit by itself. A date gets no such
    // tolerance: the next row expects the whole request to be refused, not the date to be dropped.
    QTest::newRow("only the amount") << "updatePayRecord" << R"({"id":3,"money":0})" << 400 << "参数错误" << "" << "";
    QTest::newRow("pay type and the date") << "updatePayRecord"
        << R"({"id":3,"pay_type":3,"date":"2020-01-01"})" << 400 << "参数错误" << "" << "";
    QTest::newRow("payment without an id") << "updatePayRecord" << R"({"pay_type":3})" << 400 << "参数错误" << "" << "";
    QTest::newRow("unknown payment") << "updatePayRecord"
        << R"({"id":999,"pay_type":3})" << 400 << "修改失败！" << "" << "";

    // Ends in an open comparison, and each row appends its order id. The expected 0|1|0 reads as
    // no longer temporary, pending, still unpaid. Order 11 gives the same result, so repeating the
    // request is harmless to the row.
    const QString kept = "select is_temporary || '|' || pending || '|' || status from orders where id = ";
    QTest::newRow("temporary unpaid order kept") << "temporaryOrderPending"
        << R"({"id":12})" << 200 << "挂单成功" << kept + "12" << "0|1|0";
    QTest::newRow("parked order stays parked") << "temporaryOrderPending"
        << R"({"id":11})" << 200 << "挂单成功" << kept + "11" << "0|1|0";
    QTest::newRow("paid order is not parked") << "temporaryOrderPending" << R"({"id":2})" << 400 << "挂单失败" << "" << "";
    // Depends on edits() setting order 13 to status 5 before the call.
    QTest::newRow("reversed order is not parked") << "temporaryOrderPending"
        << R"({"id":13})" << 400 << "挂单失败" << "" << "";
    QTest::newRow("unknown order") << "temporaryOrderPending" << R"({"id":999})" << 400 << "未查到订单信息" << "" << "";
    QTest::newRow("order without an id") << "temporaryOrderPending" << R"({})" << 400 << "未查到订单信息" << "" << "";
    // clang-format on
}

void OrderEditsTest::edits()
{
    QFETCH(QString, operation);
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, read);
    QFETCH(QString, expected);

    QVERIFY(LocalSql::run("update orders set status = 5 where id = 13")); // a reversed order beside
    // Taken after order 13 is changed; a snapshot from before that update would differ from the
    // tables even when the request was refused.
    const QStringList before = stored();
    const QJsonObject reply = call(operation, json(request));
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    if (read.isEmpty()) {
        QCOMPARE(stored(), before);
        return;
    }
    QCOMPARE(LocalSql::column(read).value(0), expected);
    // The change is queued for the cloud's copy as it ran here.
    const QStringList sent = queued();
    // Must come before first(), which may not be called on an empty list. The first entry has to
    // be the edited row's own statement, since a changed pay type also queues the recomputed
    // statement days after it.
    QVERIFY(!sent.isEmpty());
    const QString mirror
        = operation == "updatePayRecord" ? "update mirt_sync_payRecord set" : "update mirt_sync_orders set";
    QVERIFY2(sent.first().startsWith(mirror), qPrintable(sent.first()));
    QCOMPARE(LocalSql::column("select count(*) from error").value(0), "0");
}

void OrderEditsTest::failedWrite_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("trigger"); // the table whose update fails
    QTest::addColumn<QString>("message");

    QTest::newRow("remark") << "updateOrder"
                            << R"({"id":2,"remark":"x"})"
                            << "orders"
                            << "修改失败！";
    QTest::newRow("pay type") << "updatePayRecord"
                              << R"({"id":3,"pay_type":3})"
                              << "payRecord"
                              << "修改失败！";
    // The payment row has already been updated when the statement update fails. The old pay type
    // can only be back afterwards if both writes are undone together.
    QTest::newRow("statement day after the pay type") << "updatePayRecord"
                                                      << R"({"id":3,"pay_type":3})"
                                                      << "statement"
                                                      << "修改失败！";
    QTest::newRow("parking") << "temporaryOrderPending"
                             << R"({"id":12})"
                             << "orders"
                             << "挂单失败";
}

// A write that fails part way leaves nothing of the edit: not the row, not a statement day, not
// a queued statement; the failure is recorded.
void OrderEditsTest::failedWrite()
{
    QFETCH(QString, operation);
    QFETCH(QString, request);
    QFETCH(QString, trigger);
    QFETCH(QString, message);

    // The single argument fills every %1, so the trigger's name and its table both follow from the
    // data row. In SQLite raise(abort) backs out only the failing statement and keeps earlier
    // changes of an open transaction, so undoing those is left to the edit itself. The trigger
    // fires per matched row, which is why the statement case needs the days init() inserts.
    QVERIFY(LocalSql::run(QStringLiteral("create trigger %1_fail before update on %1 begin "
                                         "select raise(abort, 'disk gone'); end")
                              .arg(trigger)));
    const QStringList before = stored();
    const QJsonObject reply = call(operation, json(request));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(stored(), before);
    QVERIFY(LocalSql::column("select count(*) from error").value(0).toInt() > 0);
}

void OrderEditsTest::temporaryOrderPaidOnline_data()
{
    QTest::addColumn<int>("status"); // of the online payment of temporary order 12
    QTest::addColumn<int>("reply");
    QTest::newRow("payment under way") << 1 << 400;
    QTest::newRow("paid online") << 8 << 400;
    QTest::newRow("payment failed") << 9 << 200;
}

// A temporary order whose customer is paying, or has paid, by code is not kept as a parked bill:
// the counter would take its money a second time. A failed payment leaves it to keep.
void OrderEditsTest::temporaryOrderPaidOnline()
{
    QFETCH(int, status);
    QFETCH(int, reply);
    // The orders_tb_id column ties this payment to order 12. Only its status varies between rows,
    // so the differing answers come from that value alone.
    QVERIFY(LocalSql::run(QStringLiteral("insert into online_pay_order_record (id,orders_tb_id,order_id,status,"
                                         "pay_amt,source) values (2,12,'PAY-12',%1,10,0)")
                              .arg(status)));
    const QStringList before = stored();
    const QJsonObject answer = m_orders.temporaryOrderPending(json(R"({"id":12})"));
    QCOMPARE(answer.value("status").toInt(), reply);
    if (reply == 400) {
        QCOMPARE(answer.value("message").toString(), "挂单失败");
        QCOMPARE(stored(), before);
    } else {
        QCOMPARE(LocalSql::column("select is_temporary || '|' || pending from orders where id = 12"),
            QStringList { "0|1" });
    }
}

void OrderEditsTest::statementDays_data()
{
    QTest::addColumn<QString>("openTime");
    QTest::addColumn<QString>("closeTime");
    QTest::addColumn<QString>("recomputed"); // the statement days whose payment columns changed
    QTest::addColumn<QString>("wechat"); // WeChat on the payment's business day

    // Payment 4, cash 200 at 00:30 on the 15th, becomes a WeChat payment.
    QTest::newRow("open all day: the payment's own day") << "00"
                                                         << "24"
                                                         << "2026-12-15"
                                                         << "200";
    // Opening at ten puts the 00:30 payment on the 14th, and the calendar day it was made on and
    // the day after that are recomputed too. The 256 is the 200 that moves to WeChat plus 56 of
    // WeChat money already on that business day, 36 of it from payment 3. The 13th keeps its
    // figures in both rows, which shows that the recomputation reaches no further back.
    QTest::newRow("open at ten: the day after and the day before as well")
        << "10"
        << "2"
        << "2026-12-14,2026-12-15,2026-12-16"
        << "256";
}

void OrderEditsTest::statementDays()
{
    QFETCH(QString, openTime);
    QFETCH(QString, closeTime);
    QFETCH(QString, recomputed);
    QFETCH(QString, wechat);

    // The opening hour is held both in the stadium table and in a global, and both are set so that
    // they agree whichever one is read.
    QVERIFY(LocalSql::run(
        QStringLiteral("update stadium set openTime = '%1', closeTime = '%2'").arg(openTime, closeTime)));
    g_strOpenTime = openTime;
    g_bCloseNextDay = openTime != "00";

    const QJsonObject reply = m_orders.updatePayRecord(json(R"({"id":4,"pay_type":1,"money":0})"));
    QCOMPARE(reply.value("message").toString(), "修改成功！");
    QCOMPARE(LocalSql::column("select money from payRecord where id = 4").value(0), "200");
    // Any recomputed day shows up here, even one without cash, because its figure then no longer
    // equals the one init() wrote.
    QCOMPARE(LocalSql::column("select date from statement where cashPay <> " + kSentinel + " order by date")
                 .join(QLatin1Char(',')),
        recomputed);
    const QString day = openTime == "00" ? "2026-12-15" : "2026-12-14";
    QCOMPARE(LocalSql::column("select wechatPay from statement where date = '" + day + "'").value(0), wechat);
    // Each recomputed day is queued for the cloud after the payment itself.
    const QStringList sent = queued();
    // Days are counted by their commas: three days have two commas, giving 1 + 2 + 1 = 4
    // statements, and a single day gives 2. The prefix checked next has the where clause straight
    // after pay_type, so the amount sent in the request is not queued either.
    QCOMPARE(sent.size(), 1 + recomputed.count(QLatin1Char(',')) + 1);
    QVERIFY2(sent.first().startsWith("update mirt_sync_payRecord set `pay_type` = 1 where ( id = 4)"),
        qPrintable(sent.first()));
}

void OrderEditsTest::statementChannelsAsRecomputed_data()
{
    QTest::addColumn<int>("payType");
    // Payment 4, cash 200 at 00:30 on the 15th (the 14th's business day), booked again.
    QTest::newRow("as WeChat") << 1;
    QTest::newRow("as the fixed payment code") << 6;
}

// After a changed pay type, every payment channel's figures on the statement days are what a
// whole recomputation of those days gives: the money and counts in and out of the channel the
// payment left and of the one it joined.
void OrderEditsTest::statementChannelsAsRecomputed()
{
    QFETCH(int, payType);
    // The loops give 5 channels x 2 directions x 2 kinds of figure, or 20 names such as
    // wechatReturnPayTimes, and the list below adds 10 totals. They are used as column names, so
    // uneven spellings such as cashPay beside cashtPayTimes must stay as they are.
    QStringList channels;
    for (const char *c : { "wechat", "ali", "casht", "unionPay", "polymerizationImmobilization" })
        for (const char *kind : { "ReturnPay", "GetPay" })
            for (const char *times : { "", "Times" })
                channels << QLatin1String(c) + QLatin1String(kind) + QLatin1String(times);
    channels << "wechatPay"
             << "wechatPayTimes"
             << "aliPay"
             << "aliPayTimes"
             << "cashPay"
             << "cashtPayTimes"
             << "unionpay"
             << "unionPayTimes"
             << "polymerizationImmobilization"
             << "polymerizationImmobilizationPayTimes";
    const QString read = "select date," + channels.join(',') + " from statement order by date";
    // These are the days an edit of payment 4 recomputes under the hours init() sets. Refreshing
    // them first replaces the made-up figures, so the edit starts from real ones.
    const QStringList days { "2026-12-14", "2026-12-15", "2026-12-16" };
    // The days as recomputed before the change.
    for (const QString &day : days)
        Database::refreshStatement(day);

    const QJsonObject reply
        = m_orders.updatePayRecord(json(QStringLiteral(R"({"id":4,"pay_type":%1})").arg(payType)));
    QCOMPARE(reply.value("message").toString(), "修改成功！");
    // Has to be read before the second refresh. Read after it, the comparison would only hold a
    // recomputation against itself.
    const QStringList edited = LocalSql::rows(read);
    for (const QString &day : days)
        Database::refreshStatement(day);
    QCOMPARE(edited, LocalSql::rows(read));
}

void OrderEditsTest::remoteSenders_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("allowed");

    // The session names must match those opened in remoteSenders(): app-1 holds the right "order"
    // and app-2 only "trade". No session is opened for the screen or the mini-program.
    QTest::newRow("staff app with the order screen's right") << int(WebsocketC::App) << "app-1" << true;
    QTest::newRow("staff app without it") << int(WebsocketC::App) << "app-2" << false;
    QTest::newRow("smart screen") << int(WebsocketC::SmartScreen) << "screen-1" << false;
    QTest::newRow("mini-program") << int(WebsocketC::MiniProgram) << "mini-1" << false;
}

// The edits reached over the websocket: only staff holding the order screen's right; a
// customer's terminal changes nothing.
void OrderEditsTest::remoteSenders()
{
    QFETCH(int, server);
    QFETCH(QString, session);
    QFETCH(bool, allowed);

    RemoteCaller::openSession("app-1", RemoteCaller::Account { 1, 1, 0, false, { "order" } });
    RemoteCaller::openSession("app-2", RemoteCaller::Account { 2, 2, 0, false, { "trade" } });
    const QStringList before = stored();
    // The remote commands are named updateOrders and updatePayRecords, in the plural, unlike the
    // methods the other tests call. Both edits are sent before anything is checked, so the one
    // snapshot covers them together.
    const QJsonObject order = WebsocketC::instance()->fsend(
        "orders", "updateOrders", json(R"({"id":2,"remark":"远程"})"), server, session, true);
    const QJsonObject payment = WebsocketC::instance()->fsend(
        "orders", "updatePayRecords", json(R"({"id":3,"pay_type":3,"money":0})"), server, session, true);
    // The exact refusal status is left open, and a reply with no status would pass as well. The
    // unchanged tables are what proves that nothing was done.
    if (!allowed) {
        QVERIFY(order.value("status").toInt() != 200);
        QVERIFY(payment.value("status").toInt() != 200);
        QCOMPARE(stored(), before);
        return;
    }
    QCOMPARE(order.value("message").toString(), "修改成功！");
    QCOMPARE(payment.value("message").toString(), "修改成功！");
    QCOMPARE(LocalSql::column("select remark from orders where id = 2").value(0), "远程");
    QCOMPARE(LocalSql::column("select pay_type from payRecord where id = 3").value(0), "3");
}

#include "OrderEditsTest.moc"
