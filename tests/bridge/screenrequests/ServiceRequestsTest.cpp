/*
 * Drives the request operations of Orders against a test database and checks the reply, the stored
 * rows and the spoken text. The usual path is init's seeded tables, then apply to create a
 * request, then its requestId handed to a decision, a cancel or a resubmission. The state is
 * requestForOrder.status: 0 waiting, 1 approved, 2 refused, 3 replaced by a resubmission, 4
 * cancelled by the screen, 5 expired with its table. Cases that must change nothing compare
 * stored() before and after the call. The reminder cases go through OrderMgr and TimerMgr instead,
 * and the last two cases enter through the websocket client.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/orders/OrderMgr.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/orders/Orders.h"
#include "bridge/stadium/Stadium.h"
#include "services/SystemClock.h"
#include "services/TimerMgr.h"
#include "services/notices/TTsMessageClass.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

// Service requests of the smart screens: the request's states, a decision taken once and stored
// with what it carried out, refusals that give a paid order's money back or keep the request
// waiting, the two days' list, and the spoken reminder on a pinned clock.
class ServiceRequestsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    // Qt Test pairs the slots by name: a slot ending in _data fills the rows, and the slot without
    // the suffix runs once per row, with init before each run.
    void applyRefusals_data();
    void applyRefusals();
    void waiterCall();
    void aloneRequestOnItsTable();
    void goodsApprovedOnce();
    void decidedMeanwhileUndoesTheSale();
    void expiredTable();
    void fullTableKeepsWaiting();
    void cancelAndResubmit();
    void decisionRefusals_data();
    void decisionRefusals();
    void refusalGivesThePaidOrderBack();
    void refusalKeepsWaitingWhenTheReversalFails();
    void list();
    void reminderInterval_data();
    void reminderInterval();
    void savedIntervalRearms();
    void reminderSpeaks_data();
    void reminderSpeaks();
    void screenOverTheWebsocket();
    void remoteSenders_data();
    void remoteSenders();

private:
    QJsonObject call(const char *operation, const QString &json);
    QJsonObject apply(const QString &json);

    // Created in initTestCase, so m_orders is already constructed when the database is built. One
    // Orders object serves the whole class, and anything it kept between calls would carry over
    // from one case to the next.
    std::unique_ptr<TestAppDir> m_dir;
    TestCertificates m_certificates;
    Orders m_orders;
};

static RegisterTestClass<ServiceRequestsTest> registered;

namespace {

// The timestamps expected in the cases are this instant written out, "2026-12-14 20:15:30", and
// the two-day windows of the list and the reminder are counted back from it.
const QDateTime kNow(QDate(2026, 12, 14), QTime(20, 15, 30));

// The tables a snapshot covers. The queue for the cloud, sql, is among them, so a refused call
// must not queue anything either; a row written to the error table would not show in the
// comparison.
const QStringList kTables { "requestForOrder", "userBuyRecord", "commodity", "billingRecord",
    "assistantRecord", "orders", "payRecord", "sql" };

// Reads the rows of kTables into one flat list. Ordering by the first column keeps the list
// independent of the order in which the database happens to return rows, so two snapshots are
// equal when the contents are.
QStringList stored()
{
    QStringList out;
    for (const QString &table : kTables)
        out << LocalSql::rows(QStringLiteral("select * from %1 order by 1").arg(table));
    return out;
}

// Several rows come back joined by semicolons, so a single comparison checks both the values and
// the number of rows: a second, unwanted row turns "1" into "1;1".
QString one(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(';'));
}

// The first argument of each recorded signal is the phrase. Phrases are joined with a bar, so one
// said twice differs from one said once, and an empty result means that nothing was spoken.
QString spoken(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts << args.value(0).toString();
    return texts.join(QLatin1Char('|'));
}

// Goods asked for from table 3's screen: one cola to bill 40.
const char *kGoods = R"({"type":1,"billing_id":40,"remark":"冰的","data":{"billing_record_id":40,"server":4,
        "data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":1,"unit_price":10}}}})";

} // namespace

void ServiceRequestsTest::initTestCase()
{
    // Set before tzset, which reads the variable, and before the cases compare local times written
    // as text.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    QVERIFY(m_certificates.make());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Names the CA of the generated certificates before any connection is opened;
    // screenOverTheWebsocket starts its server with server.pem from the same set.
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    // The frames sent in screenOverTheWebsocket carry the same stadium id, "7".
    g_strStadiumId = QStringLiteral("7");
    g_strAdminId = QStringLiteral("3");
    g_strOperatorName = QStringLiteral("小王");
    g_strOpenTime = QStringLiteral("08");
    g_bHasRemoteClient = true;
    // Must precede the cases that send operations by channel and signal name instead of calling
    // Orders directly.
    RemoteCommands::fill(Remote::CommandTable::instance());
}

// Runs before each case and each data row, so rows, triggers and the pinned clock never depend on
// which case ran earlier. The globals are reset here as well because they outlive a case.
void ServiceRequestsTest::init()
{
    SystemClock::pin(kNow);
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 } };
    g_nCommMember = 0;
    g_nCommInterior = 0;
    // The tables added to kTables are emptied but not compared by stored().
    for (const QString &table : kTables
            + QStringList { "error", "poolTable", "poolTableType", "assistantUser",
                "setPoolTableAssitantsNums", "commodityInventoryRecord", "voice_reminder_interval_setting",
                "statement", "commodityProfit", "userBuyRecordLine" }) {
        // A trigger left by a case would fire in the following ones. Only names of the form
        // table_fail are dropped, so a new trigger has to follow that pattern, as
        // userBuyRecord_fail does.
        QVERIFY(LocalSql::run(QStringLiteral("drop trigger if exists %1_fail").arg(table)));
        QVERIFY(LocalSql::run("delete from " + table));
    }
    // Tables 3 (screen bound), 4 (no screen), 7 (alias VIP, screen bound). Bill 40 plays on
    // table 3, 43 on table 4, 41 was checked out, 42 ended awaiting payment.
    QVERIFY(LocalSql::runAll({
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into poolTable (id,number,pool_table_type_id,is_alias,alias,equipmentId) values "
        "(3,3,1,0,'','S-3'),(4,4,1,0,'',''),(7,7,1,1,'VIP','S-7')",
        "insert into billingRecord (id,type,number,poolNumber,order_id) values "
        "(40,0,3,'3',400),(41,1,3,'3',401),(42,7,3,'3',402),(43,0,4,'4',403)",
        "insert into commodity (id,name,price,repertory,allow_mumber_card_pay) values (5,'可乐',10,20,1)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(1,5,1,20,20,4)",
    }));
}

// The timer is stopped first: the reminder cases leave it active, and its handler looks at the
// waiting requests, which go away with the directory.
void ServiceRequestsTest::cleanupTestCase()
{
    TimerMgr::GetInstance().stopTimer("OrderVoiceRemind");
    SystemClock::release();
    m_dir.reset();
}

// Calls the operation by its name through Qt's meta-object system, so the string must match an
// invokable method that takes and returns a QJsonObject. The direct connection runs it before
// invokeMethod returns, which is why the reply can be read at once. With a name that does not
// match, the reply stays empty and its status reads as 0.
QJsonObject ServiceRequestsTest::call(const char *operation, const QString &json)
{
    QJsonObject reply;
    QMetaObject::invokeMethod(&m_orders, operation, Qt::DirectConnection, Q_RETURN_ARG(QJsonObject, reply),
        Q_ARG(QJsonObject, QJsonDocument::fromJson(json.toUtf8()).object()));
    return reply;
}

// The requestId in the reply is the id that the decision, cancel and resubmit operations take.
QJsonObject ServiceRequestsTest::apply(const QString &json)
{
    return call("equipmentApply", json);
}

// The rows rest on init's data: bill 41 has type 1, bill 99 does not exist and gets the same
// message, and bill 43 plays on table 4, whose equipmentId is empty. Bill 40 is a good bill, so in
// the last row only the kind can be the reason.
void ServiceRequestsTest::applyRefusals_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::newRow("table checked out") << R"({"type":4,"billing_id":41})"
                                       << "申请失败，计费已结束或不存在";
    QTest::newRow("no such bill") << R"({"type":4,"billing_id":99})"
                                  << "申请失败，计费已结束或不存在";
    QTest::newRow("table without a screen") << R"({"type":4,"billing_id":43})"
                                            << "申请失败，球桌未绑定智慧屏";
    QTest::newRow("unknown kind") << R"({"type":5,"billing_id":40})"
                                  << "申请失败，参数错误";
}

void ServiceRequestsTest::applyRefusals()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    // Taken before the call, so the final comparison shows that a refusal leaves no request row
    // and nothing queued for the cloud.
    const QStringList before = stored();
    const QJsonObject reply = apply(request);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(stored(), before);
}

void ServiceRequestsTest::waiterCall()
{
    // The spy is connected before the request is made, or the announcement could start unseen.
    QSignalSpy started(TTsMessageClass::instance(), &TTsMessageClass::started);
    const QJsonObject reply = apply(R"({"type":4,"billing_id":40,"remark":"加水"})");
    QCOMPARE(reply.value("message").toString(), "请求已发送，稍等片刻");
    const int id = reply.value("requestId").toInt();
    // The reply names a table without an alias by its number with "号台"; the list further down
    // gives the same table as "3号".
    QCOMPARE(reply.value("pool").toString(), "3号台");
    QCOMPARE(reply.value("poolType").toString(), "中式");
    QCOMPARE(reply.value("create_time").toString(), "2026-12-14 20:15:30");
    // The request names only the bill. Table 3 and table type 1 are looked up from it, the state
    // starts at 0, and absent data is stored as an empty object, which gives 3:1:4:0:{}:40 before
    // the remark and the time.
    QCOMPARE(one("select pooId || ':' || poolTypeId || ':' || type || ':' || status || ':' || data || ':' || "
                 "billing_id || ':' || remark || ':' || create_time from requestForOrder"),
        "3:1:4:0:{}:40:加水:2026-12-14 20:15:30");
    // The cloud learns of the request without what it asks for.
    const QString queued = one("select value from sql where value like '%requestForOrder%'");
    QVERIFY(!queued.isEmpty());
    QVERIFY(!queued.contains("data"));
    // Speech starts from the event loop after the reply has returned, so the check has to wait for
    // it.
    QTRY_VERIFY(spoken(started).startsWith("您有新的点单"));

    QJsonObject decided = call("equipmentApplyListOperation", QString(R"({"id":%1,"status":1})").arg(id));
    QCOMPARE(decided.value("message").toString(), "操作成功");
    QCOMPARE(one("select status || ':' || update_time from requestForOrder"), "1:2026-12-14 20:15:30");
    // The second decision is the opposite of the first and is still refused: what counts is that
    // the request no longer waits, not whether the answer would differ.
    decided = call("equipmentApplyListOperation", QString(R"({"id":%1,"status":2})").arg(id));
    QCOMPARE(decided.value("message").toString(), "操作失败，不可重复审批");
}

// With is_alone set there is no bill to find the table by: billing_id is 0 and pool_id 7 names it
// directly. Table 7 has its alias switched on, so the reply says "VIP" without a number or suffix.
void ServiceRequestsTest::aloneRequestOnItsTable()
{
    const QJsonObject reply = apply(R"({"type":1,"is_alone":1,"order_id":12,"pool_id":7,"billing_id":0})");
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("pool").toString(), "VIP");
    QCOMPARE(one("select pooId || ':' || order_id || ':' || is_alone from requestForOrder"), "7:12:1");
    // Approved without a sale: the order was paid on the screen.
    QCOMPARE(call("equipmentApplyListOperation",
                 QString(R"({"id":%1,"status":1})").arg(reply.value("requestId").toInt()))
                 .value("message")
                 .toString(),
        "操作成功");
    QCOMPARE(one("select count(*) from userBuyRecord"), "0");
}

// Approval carries out the sale from the data stored with the request: one cola on bill 40 gives
// "40:1". The repeated approval is checked against the whole snapshot, so neither a second sale
// nor a second change of the stock could pass.
void ServiceRequestsTest::goodsApprovedOnce()
{
    const int id = apply(kGoods).value("requestId").toInt();
    QCOMPARE(call("equipmentApplyListOperation", QString(R"({"id":%1,"status":1})").arg(id))
                 .value("message")
                 .toString(),
        "操作成功");
    QCOMPARE(one("select billing_record_id || ':' || number from userBuyRecord"), "40:1");
    QCOMPARE(one("select status from requestForOrder"), "1");
    const QStringList before = stored();
    QCOMPARE(call("equipmentApplyListOperation", QString(R"({"id":%1,"status":1})").arg(id))
                 .value("message")
                 .toString(),
        "操作失败，不可重复审批");
    QCOMPARE(stored(), before);
}

void ServiceRequestsTest::decidedMeanwhileUndoesTheSale()
{
    const int id = apply(kGoods).value("requestId").toInt();
    // While the sale is written the request is decided elsewhere (as when the action waited):
    // the approval's guarded state change finds it no longer waiting and the sale is undone.
    QVERIFY(LocalSql::run(QString("create trigger userBuyRecord_fail after insert on userBuyRecord begin "
                                  "update requestForOrder set status = 2 where id = %1; end")
                              .arg(id)));
    const QStringList before = stored();
    const QJsonObject reply = call("equipmentApplyListOperation", QString(R"({"id":%1,"status":1})").arg(id));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), "操作失败，不可重复审批");
    QCOMPARE(stored(), before);
}

// The bill is closed between request and approval. Unlike the refusals with 400, which leave the
// request as it was, this one answers 405 and writes state 5, so the request stops waiting
// although nothing was sold.
void ServiceRequestsTest::expiredTable()
{
    const int id = apply(kGoods).value("requestId").toInt();
    QVERIFY(LocalSql::run("update billingRecord set type = 1 where id = 40"));
    const QJsonObject reply = call("equipmentApplyListOperation", QString(R"({"id":%1,"status":1})").arg(id));
    QCOMPARE(reply.value("status").toInt(), 405);
    QCOMPARE(reply.value("message").toString(), "操作失败，当前申请单已失效，台子已关闭");
    QCOMPARE(one("select status from requestForOrder"), "5");
    QCOMPARE(one("select count(*) from userBuyRecord"), "0");
}

void ServiceRequestsTest::fullTableKeepsWaiting()
{
    // The limit is one assistant a table and assistant 1 is already serving bill 40, so asking for
    // assistant 2 would make two. The request itself is accepted; the limit is met only when it is
    // approved.
    QVERIFY(LocalSql::runAll({
        "insert into setPoolTableAssitantsNums (setPoolTableAssitantsNums) values (1)",
        "insert into assistantUser (id,name,type,status,assistant_level_id,is_del) values (1,'小兰',0,1,1,0),"
        "(2,'小红',0,1,1,0)",
        "insert into assistantRecord (id,billing_record_id,assistant_user_id,status,type) values "
        "(1,40,1,0,0)",
    }));
    const int id
        = apply(R"({"type":2,"billing_id":40,"data":{"billing_record_id":40,"assistant_user":2,"server":4}})")
              .value("requestId")
              .toInt();
    const QStringList before = stored();
    const QJsonObject reply = call("equipmentApplyListOperation", QString(R"({"id":%1,"status":1})").arg(id));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), "此台助教数量已经达到最大值");
    QCOMPARE(stored(), before);
    // Still 0, so the same request can be approved later, once a place at the table is free.
    QCOMPARE(one("select status from requestForOrder"), "0");
}

// Follows one request through its replacement. A resubmission does not edit the old row: it sets
// it to 3 and inserts a new one in state 0, and from then on only the new id can be cancelled.
void ServiceRequestsTest::cancelAndResubmit()
{
    const int first = apply(R"({"type":4,"billing_id":40})").value("requestId").toInt();
    QJsonObject reply = call(
        "equipmentUpdataApply", QString(R"({"id":%1,"type":4,"billing_id":40,"remark":"两瓶"})").arg(first));
    QCOMPARE(reply.value("message").toString(), "请求已发送，稍等片刻");
    QCOMPARE(reply.value("id").toInt(), first);
    const int second = reply.value("requestId").toInt();
    QVERIFY(second > first);
    // With first 1 and second 2 the text is "1:3:;2:0:两瓶": the old row keeps its missing remark,
    // shown as empty by ifnull, and the new one carries the new remark.
    QCOMPARE(one("select id || ':' || status || ':' || ifnull(remark,'') from requestForOrder order by id"),
        QString("%1:3:;%2:0:两瓶").arg(first).arg(second));
    // A replaced request can be neither decided nor resubmitted again, so one chain of
    // resubmissions never has two waiting rows.
    QCOMPARE(call("equipmentApplyListOperation", QString(R"({"id":%1,"status":1})").arg(first))
                 .value("message")
                 .toString(),
        "此申请单已作废");
    QCOMPARE(call("equipmentUpdataApply", QString(R"({"id":%1,"type":4,"billing_id":40})").arg(first))
                 .value("message")
                 .toString(),
        "重新申请失败，当前状态不可修改，请刷新重试");

    QCOMPARE(call("equipmentCancelApply", QString(R"({"id":%1})").arg(second)).value("message").toString(),
        "取消成功");
    QCOMPARE(call("equipmentCancelApply", QString(R"({"id":%1})").arg(second)).value("message").toString(),
        "取消失败，当前状态不可修改，请刷新重试");
    QCOMPARE(call("equipmentCancelApply", R"({"id":999})").value("message").toString(), "取消失败，参数有误");
    // The message depends on how the request ended: a cancelled one says that the user withdrew
    // it, a replaced one that it is void, and a decided one that it cannot be decided twice.
    QCOMPARE(call("equipmentApplyListOperation", QString(R"({"id":%1,"status":2})").arg(second))
                 .value("message")
                 .toString(),
        "无需处理，用户已取消申请。");
    QCOMPARE(
        call("equipmentUpdataApply", R"({"id":0})").value("message").toString(), "重新申请失败，参数错误");
}

void ServiceRequestsTest::decisionRefusals_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::newRow("no id") << R"({"status":1})"
                           << "操作失败，参数错误";
    QTest::newRow("no such request") << R"({"id":999,"status":1})"
                                     << "操作失败，未查询到此请求服务";
    // The placeholder stands for the id of a request that exists and waits, so the status 3 is the
    // only thing wrong with this row.
    QTest::newRow("neither approve nor refuse") << R"({"id":%1,"status":3})"
                                                << "操作失败，参数错误，只可同意或拒绝";
}

void ServiceRequestsTest::decisionRefusals()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    const int id = apply(R"({"type":4,"billing_id":40})").value("requestId").toInt();
    const QStringList before = stored();
    const QJsonObject reply
        = call("equipmentApplyListOperation", request.contains("%1") ? request.arg(id) : request);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(stored(), before);
}

// Refusing a request tied to an order runs the order's reversal as well: the order ends in status
// 5 and the request in 2. The order id comes from a real sale, because the reversal needs a
// payment it can give back.
void ServiceRequestsTest::refusalGivesThePaidOrderBack()
{
    // The goods were sold and paid for the screen's order (in cash here: the screen's own
    // payments go back through the payment service's refund, which the reversal runs).
    const QJsonObject sold = Commodity().buyRecord(QJsonDocument::fromJson(R"({"is_pay":1,
        "pay":{"0":{"money":10,"type":3,"is_online_pay":0}},
        "data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐","number":1,"unit_price":10}}})")
                                                       .object());
    QCOMPARE(sold.value("message").toString(), "购买成功");
    const int order = sold.value("order_id").toInt();
    const int id = apply(QString(R"({"type":1,"is_alone":1,"order_id":%1,"pool_id":7})").arg(order))
                       .value("requestId")
                       .toInt();
    const QJsonObject reply = call("equipmentApplyListOperation", QString(R"({"id":%1,"status":2})").arg(id));
    QCOMPARE(reply.value("message").toString(), "操作成功");
    QCOMPARE(one(QString("select status from orders where id = %1").arg(order)), "5");
    QCOMPARE(one("select status from requestForOrder"), "2");
}

void ServiceRequestsTest::refusalKeepsWaitingWhenTheReversalFails()
{
    // The order is not paid: the reversal refuses it, and the request waits for another decision.
    QVERIFY(LocalSql::run("insert into orders (id,type,status,pending) values (12,2,0,1)"));
    const int id = apply(R"({"type":1,"is_alone":1,"order_id":12,"pool_id":7})").value("requestId").toInt();
    const QStringList before = stored();
    const QJsonObject reply = call("equipmentApplyListOperation", QString(R"({"id":%1,"status":2})").arg(id));
    QCOMPARE(reply.value("status").toInt(), 400);
    // Only the presence of a reason is checked, not its wording, which comes from the reversal.
    QVERIFY(!reply.value("message").toString().isEmpty());
    QCOMPARE(stored(), before);

    // An order already reversed is not reversed again: the refusal only records the decision.
    QVERIFY(LocalSql::run("update orders set status = 5 where id = 12"));
    QCOMPARE(call("equipmentApplyListOperation", QString(R"({"id":%1,"status":2})").arg(id))
                 .value("message")
                 .toString(),
        "操作成功");
}

void ServiceRequestsTest::list()
{
    // Row 4 is three days old and falls outside the list, which leaves a total of 4. Of those,
    // rows 2 and 3 are in state 0, which gives 2 untreated.
    QVERIFY(LocalSql::runAll({
        "insert into requestForOrder (id,pooId,poolTypeId,type,status,data,billing_id,create_time) values "
        "(1,3,1,4,1,'{}',40,'2026-12-14 19:00:00'),(2,3,1,1,0,'{\"a\":1}',40,'2026-12-14 19:30:00'),"
        "(3,7,1,2,0,'{}',40,'2026-12-14 20:00:00'),(4,3,1,4,0,'{}',40,'2026-12-11 20:00:00'),"
        "(5,3,1,4,2,'{}',43,'2026-12-14 20:05:00')",
        "insert into voice_reminder_interval_setting (id,custom_interval,custom_type,is_select) values "
        "(1,1,1,1)",
    }));
    QJsonObject reply = call("equipmentApplyList", "{}");
    QCOMPARE(reply.value("message").toString(), "查询成功");
    QCOMPARE(reply.value("total").toInt(), 4);
    QCOMPARE(reply.value("untreated").toInt(), 2);
    QStringList order;
    // Iterating a QJsonObject goes by key in text order, so this reads the rows in list order only
    // while there are at most ten: key "10" would sort before "2".
    for (const QJsonValue &row : reply.value("data").toObject())
        order << QString::number(row.toObject().value("id").toInt());
    // Waiting requests come first, the newer before the older: 3 from 20:00, then 2 from 19:30.
    // The decided ones follow by state, so 1 (approved) stands before 5 (refused) although 5 is
    // more recent.
    QCOMPARE(order.join(','), "3,2,1,5");
    const QJsonObject first = reply.value("data").toObject().value("0").toObject();
    QCOMPARE(first.value("pool").toString(), "VIP");
    QCOMPARE(first.value("poolType").toString(), "中式");
    QCOMPARE(first.value("typeString").toString(), "助教");
    QCOMPARE(first.value("statusString").toString(), "已申请");
    // The data column holds JSON as text; the list hands it back as an object, so its member can
    // be read directly.
    QCOMPARE(
        reply.value("data").toObject().value("1").toObject().value("data").toObject().value("a").toInt(), 1);
    QCOMPARE(reply.value("data").toObject().value("1").toObject().value("pool").toString(), "3号");
    QCOMPARE(reply.value("intervalSetting").toObject().size(), 1);

    // Filtered by state and bill; paged.
    reply = call("equipmentApplyList", R"({"status":0,"billing_id":40,"page":{"page":1,"size":1}})");
    // The total counts the matches before paging, rows 2 and 3, while a page of size 1 carries
    // just one of them.
    QCOMPARE(reply.value("total").toInt(), 2);
    QCOMPARE(reply.value("data").toObject().size(), 1);
    // An ended table's screen sees the message only; an unknown bill is refused.
    reply = call("equipmentApplyList", R"({"billing_id":42})");
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), "计费已结束，无法继续申请和查看");
    QVERIFY(!reply.contains("data"));
    QCOMPARE(
        call("equipmentApplyList", R"({"billing_id":99})").value("message").toString(), "查询失败，服务异常");
    // A filter key that is no column lists nothing.
    reply = call("equipmentApplyList", R"({"1=1 or status":0})");
    QCOMPARE(reply.value("total").toInt(), 0);
    QVERIFY(reply.value("data").toObject().isEmpty());
}

// custom_type 1 counts in minutes and 0 in seconds: 3 with type 1 gives 180, 30 with type 0 gives
// 30. Without a chosen row, or with a chosen interval of 0, the reminder falls back to 60 seconds.
void ServiceRequestsTest::reminderInterval_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("seconds");
    QTest::newRow("one minute") << "(1,1,1,1),(2,3,1,0)" << 60;
    QTest::newRow("three minutes") << "(1,1,1,0),(2,3,1,1)" << 180;
    QTest::newRow("thirty seconds") << "(1,30,0,1)" << 30;
    QTest::newRow("none chosen") << "(1,30,0,0)" << 60;
    QTest::newRow("no interval") << "(1,0,1,1)" << 60;
}

void ServiceRequestsTest::reminderInterval()
{
    QFETCH(QString, rows);
    QFETCH(int, seconds);
    QVERIFY(LocalSql::run(
        "insert into voice_reminder_interval_setting (id,custom_interval,custom_type,is_select) "
        "values "
        + rows));
    OrderMgr::GetInstance().initOrderVoiceRemind();
    QCOMPARE(OrderMgr::GetInstance().voiceRemindInterval(), seconds);
    // OrderMgr reports seconds and the timer holds milliseconds, hence the factor.
    QCOMPARE(TimerMgr::GetInstance().interval("OrderVoiceRemind"), seconds * 1000);
    QVERIFY(TimerMgr::GetInstance().isActive("OrderVoiceRemind"));

    // Saved to five minutes: re-armed at 300 seconds.
    QVERIFY(LocalSql::run("update voice_reminder_interval_setting set is_select = 0"));
    QVERIFY(LocalSql::run(
        "insert into voice_reminder_interval_setting (id,custom_interval,custom_type,is_select) "
        "values (9,5,1,1)"));
    // The timer is already active here, so this also shows that a second call replaces the running
    // interval: 5 minutes are 300 seconds, or 300000 milliseconds.
    OrderMgr::GetInstance().initOrderVoiceRemind();
    QCOMPARE(TimerMgr::GetInstance().interval("OrderVoiceRemind"), 300000);
}

// Here the operation that saves the setting re-arms the timer itself: after the first call
// initOrderVoiceRemind is not called again, yet the interval follows each successful change.
void ServiceRequestsTest::savedIntervalRearms()
{
    QVERIFY(LocalSql::run(
        "insert into voice_reminder_interval_setting (id,default_interval,default_type,"
        "custom_interval,custom_type,is_select) values (1,30,0,30,0,0),(2,1,1,1,1,1),(3,5,1,5,1,0)"));
    OrderMgr::GetInstance().initOrderVoiceRemind();
    QCOMPARE(TimerMgr::GetInstance().interval("OrderVoiceRemind"), 60000);

    // A bad entry anywhere changes nothing.
    const QString before = one("select * from voice_reminder_interval_setting");
    // The first entry is valid and the second has an interval of 0. The list is therefore refused
    // as a whole, and the valid entry must not be written ahead of the error.
    QJsonObject reply = Stadium().reminderIntervalSetting(QJsonDocument::fromJson(
        R"({"data":[{"id":2,"is_select":0,"custom_interval":1,"custom_type":1},
                    {"id":3,"is_select":1,"custom_interval":0,"custom_type":1}]})")
                                                              .object());
    QCOMPARE(reply.value("message").toString(), "参数错误");
    QCOMPARE(one("select * from voice_reminder_interval_setting"), before);

    // An entry with nothing but an id is accepted. The chosen row is now 3 with 4 minutes, so the
    // timer goes to 240000 milliseconds.
    reply = Stadium().reminderIntervalSetting(QJsonDocument::fromJson(
        R"({"data":[{"id":2,"is_select":0,"custom_interval":1,"custom_type":1},
                    {"id":3,"is_select":1,"custom_interval":4,"custom_type":1},{"id":1}]})")
                                                  .object());
    QCOMPARE(reply.value("message").toString(), "修改成功");
    QCOMPARE(TimerMgr::GetInstance().interval("OrderVoiceRemind"), 240000);

    // Restoring moves the choice back to row 2, whose default is 1 with type 1, one minute, and
    // the timer returns to 60000.
    reply = Stadium().reminderIntervalSetting(QJsonObject { { "restore_default", 1 } });
    QCOMPARE(reply.value("message").toString(), "修改成功");
    QCOMPARE(one("select id from voice_reminder_interval_setting where is_select = 1"), "2");
    QCOMPARE(TimerMgr::GetInstance().interval("OrderVoiceRemind"), 60000);
}

void ServiceRequestsTest::reminderSpeaks_data()
{
    QTest::addColumn<QString>("requests"); // status and create_time of each
    QTest::addColumn<QString>("spoken");
    // The third request is from the morning of the day before and still counts. However many are
    // waiting, a single phrase is expected for the round.
    QTest::newRow("three waiting: said once")
        << "(0,'2026-12-14 20:00:00'),(0,'2026-12-14 19:00:00'),(0,'2026-12-13 08:00:00')"
        << "您有用户点单,等待处理";
    QTest::newRow("waiting for three days") << "(0,'2026-12-11 20:00:00')"
                                            << "";
    // One request in each of the states 1 to 5: none of them waits any longer, so nothing may be
    // said.
    QTest::newRow("all decided")
        << "(1,'2026-12-14 20:00:00'),(2,'2026-12-14 20:00:00'),(3,'2026-12-14 20:00:00'),"
           "(4,'2026-12-14 20:00:00'),(5,'2026-12-14 20:00:00')"
        << "";
    QTest::newRow("nothing") << ""
                             << "";
}

void ServiceRequestsTest::reminderSpeaks()
{
    QFETCH(QString, requests);
    // This local variable hides the helper of the same name, which is why the helper is called as
    // ::spoken below.
    QFETCH(QString, spoken);
    if (!requests.isEmpty())
        QVERIFY(LocalSql::run("insert into requestForOrder (status,create_time) values " + requests));
    // What earlier cases queued is spoken first.
    QTRY_VERIFY_WITH_TIMEOUT(TTsMessageClass::instance()->waiting().isEmpty(), 30000);
    // Connected only after the queue has run empty, so phrases from earlier cases are not counted
    // here.
    QSignalSpy started(TTsMessageClass::instance(), &TTsMessageClass::started);
    QVERIFY(!OrderMgr::GetInstance().onOrderVoiceRemind({}));
    if (!spoken.isEmpty())
        QTRY_COMPARE(::spoken(started), spoken);
    QTRY_VERIFY(TTsMessageClass::instance()->waiting().isEmpty());
    // Leaves time for a phrase that should not come. Without the pause, the rows expecting silence
    // would compare before anything had a chance to start.
    QTest::qWait(100);
    QCOMPARE(::spoken(started), spoken);
}

// The table's screen over the cloud's websocket: its request recorded, spoken and answered to it;
// its cancel answered; its attempt to approve refused with the request left waiting.
void ServiceRequestsTest::screenOverTheWebsocket()
{
    StandInCloud cloud;
    QVERIFY(cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    WebsocketC *client = WebsocketC::instance();
    client->closeConnection();
    client->openConnection(cloud.url());
    // Waits for the client's first frame as well as the connection, so that frame has arrived
    // before answer starts counting.
    QVERIFY(QTest::qWaitFor([&] { return client->isConnected() && !cloud.frames.isEmpty(); }));
    g_bHasRemoteClient = true;
    // Sends one frame as the screen and returns the reply to it. It remembers how many frames the
    // cloud had already received and takes the first later one with the same signal, so other
    // traffic in between is skipped. If none arrives within the wait, the result is an empty
    // object.
    auto answer = [&](const QString &signal, const QJsonObject &body) {
        const int before = cloud.frames.size();
        QJsonObject frame = body;
        frame.insert("channel", "orders");
        frame.insert("signal", signal);
        // The screen bound to table 3.
        frame.insert("client_id", "S-3");
        frame.insert("server", int(WebsocketC::SmartScreen));
        frame.insert("stadium_id", "7");
        cloud.send(frame);
        QJsonObject reply;
        QTest::qWaitFor([&] {
            for (int i = before; i < cloud.frames.size(); ++i)
                if (cloud.frames.at(i).value("signal").toString() == signal) {
                    reply = cloud.frames.at(i);
                    return true;
                }
            return false;
        });
        return reply;
    };

    QSignalSpy started(TTsMessageClass::instance(), &TTsMessageClass::started);
    // The remote signals carry a trailing s that the methods called directly do not:
    // equipmentApplys here, equipmentApply in apply.
    QJsonObject reply
        = answer("equipmentApplys", { { "type", 4 }, { "billing_id", 40 }, { "remark", "加水" } });
    QCOMPARE(reply.value("message").toString(), "请求已发送，稍等片刻");
    const int id = reply.value("requestId").toInt();
    QCOMPARE(one("select status || ':' || remark from requestForOrder"), "0:加水");
    QTRY_VERIFY(spoken(started).contains("您有新的点单"));

    reply = answer("equipmentApplyListOperations", { { "id", id }, { "status", 1 } });
    QVERIFY(reply.value("status").toInt() != 200);
    QCOMPARE(one("select status from requestForOrder"), "0");

    // The cancel succeeds only because the refused approval before it left the request in state 0.
    reply = answer("equipmentCancelApplys", { { "id", id } });
    QCOMPARE(reply.value("message").toString(), "取消成功");
    QCOMPARE(one("select status from requestForOrder"), "4");
    client->closeConnection();
}

// For a screen the session is the equipmentId of its table. The request concerns bill 40 on table
// 3, so S-3 matches it, while S-7 is a bound screen too but belongs to table 7.
void ServiceRequestsTest::remoteSenders_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("the screen asks") << "equipmentApplys" << int(WebsocketC::SmartScreen) << "S-3" << true;
    QTest::newRow("the screen cancels") << "equipmentCancelApplys" << int(WebsocketC::SmartScreen) << "S-3" << true;
    QTest::newRow("the screen approves")
        << "equipmentApplyListOperations" << int(WebsocketC::SmartScreen) << "S-3" << false;
    // A screen asks and cancels for its own table only.
    QTest::newRow("another table's screen asks")
        << "equipmentApplys" << int(WebsocketC::SmartScreen) << "S-7" << false;
    QTest::newRow("another table's screen cancels")
        << "equipmentCancelApplys" << int(WebsocketC::SmartScreen) << "S-7" << false;
    QTest::newRow("the staff app approves")
        << "equipmentApplyListOperations" << int(WebsocketC::App) << "app-1" << false;
    QTest::newRow("a mini-program asks")
        << "equipmentApplys" << int(WebsocketC::MiniProgram) << "mini-1" << false;
}

// Hands each signal straight to the client's fsend, so the sender's rights are checked without a
// cloud connection.
void ServiceRequestsTest::remoteSenders()
{
    QFETCH(QString, signal);
    QFETCH(int, server);
    QFETCH(QString, session);
    QFETCH(bool, allowed);
    // Gives the app's row an open session that includes the order permission, so its refusal
    // cannot be put down to a missing login.
    RemoteCaller::openSession(
        "app-1", RemoteCaller::Account { 1, 1, 0, false, { "setUp", "trade", "order" } });
    const int id = apply(R"({"type":4,"billing_id":40})").value("requestId").toInt();
    // Cancel and approve share one body: the cancel needs just the id, and the status makes it an
    // approval for the other signal.
    const QJsonObject request = signal == "equipmentApplys"
        ? QJsonObject { { "type", 4 }, { "billing_id", 40 } }
        : QJsonObject { { "id", id }, { "status", 1 } };
    // Taken after the waiting request has been made, so an unchanged snapshot means both that it
    // still waits and that no second one was added.
    const QStringList before = stored();
    const QJsonObject reply = WebsocketC::instance()->fsend("orders", signal, request, server, session, true);
    if (!allowed) {
        QVERIFY(reply.value("status").toInt() != 200);
        QCOMPARE(stored(), before);
        return;
    }
    QCOMPARE(reply.value("status").toInt(), 200);
}

#include "ServiceRequestsTest.moc"
