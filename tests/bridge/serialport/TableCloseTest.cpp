#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/lights/LightLink.h"
#include "billing/lights/TableLights.h"
#include "billing/pass/TimedEndActions.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/serialport/MySerialPort.h"
#include "services/RelayPort.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/ChangingBoard.h"
#include "support/LocalSql.h"
#include "support/RelayBoard.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"
#include "support/TestClasses.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <atomic>
#include <ctime>
#include <memory>

namespace {

QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString value(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

// The bill of table 1: record (type, paid), order (status, paid, free), payment rows.
QString bill()
{
    return value("select type || '/' || is_pay from billingRecord where id = 1") + "; "
        + value(
            "select status || '/' || printf('%.2f', pay_price) || '/' || is_free from orders where id = 101")
        + "; " + value("select pay_type || ':' || printf('%.2f', money) from payRecord order by id");
}

// Table 1: in use, its time-of-use text and free mark, its open sessions and temporary lights.
QString table()
{
    return value("select use_type || '/' || ifnull(fee_time, '') || '/' || is_free || '/' || "
                 "ifnull(temporary_light_switch, '') from poolTable where id = 1")
        + "; open " + value("select count(*) from billingRecord where number = 1 and type = 0 and is_pay = 0")
        + "; temporary " + value("select ifnull(group_concat(type || ':' || admin), '') from temporaryLight");
}

} // namespace

// Closing a table on the local database, with a relay board on a pseudo-terminal, the cloud's
// websocket and its HTTP stand-in on loopback, at 12:00 with one hour played at 60.00 an hour:
// the bill and the table as each close leaves them, the light at the board, the refusals that
// must leave everything as it was, and a chain-store card paid at its home venue first.
class TableCloseTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void close_data();
    void close();
    void freeTableRunsNoCheckout();
    void refusalLeavesEverything_data();
    void refusalLeavesEverything();
    void chainStoreCardPaysAtHomeFirst();
    void replayedCloseSettlesNothing();
    void timedEndCloses_data();
    void timedEndCloses();
    void timedEndLeavesChainCardBill();
    void timedEndOnFreeTableEndsNothing();
    void timedEndUndoneWithItsPass();
    void boundCouponTakenOffTheBill_data();
    void boundCouponTakenOffTheBill();

private:
    // The frames the board received since the last call.
    QStringList frames();

    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
    StandInCloud m_cloud;
    HttpStandIn m_http;
    std::atomic<int> m_deductions { 0 };
    RelayBoard m_board;
    MySerialPort m_port { nullptr, 0 };
};

void TableCloseTest::boundCouponTakenOffTheBill_data()
{
    QTest::addColumn<QString>("conditions");
    QTest::addColumn<QString>("pass"); // the record's fee, then the coupon row after the pass
    QTest::addColumn<QString>("due"); // the checkout figures: table fee, still to pay
    QTest::addColumn<QString>("booked"); // the coupon row and the reply's coupon amount after the close

    QTest::newRow("money off the table time")
        << R"({"table":{"state":1,"deduct":1,"whole":1,"deduct_price":30}})"
        << "60.00/30.00; 30.00=30.00"
        << "30.00/30.00"
        << "30.00 paid; 30.00";
    QTest::newRow("capped below its face")
        << R"({"table":{"state":1,"deduct":1,"whole":1,"deduct_price":12.5}})"
        << "60.00/47.50; 12.50=12.50"
        << "47.50/47.50"
        << "12.50 paid; 12.50";
    // Coupons take only what they cover: one for goods takes nothing of the table time.
    QTest::newRow("for goods only") << R"({"commodity":{"state":1,"deduct":2,"whole":1,"deduct_price":30}})"
                                    << "60.00/60.00; 0.00=0.00"
                                    << "60.00/60.00"
                                    << "0.00 paid; 0.00";
}

// A coupon of face value 30 bound to the running table through the table panel, at 12:00 after
// one hour at 60.00: the pass takes it off the table fee, the checkout's figures ask for the
// rest, and the close books on the coupon what came off the bill, to the cent.
void TableCloseTest::boundCouponTakenOffTheBill()
{
    QFETCH(QString, conditions);
    StartUp::connectEngineHooks();
    QVERIFY(LocalSql::runAll({ "delete from coupon", "delete from billingCouponRecord",
        "delete from statement", "insert into statement (date,coupon) values ('2026-12-14',0)" }));
    QSqlQuery insert(g_dbLocal);
    insert.prepare(
        "insert into coupon (id,name,price,pay_price,page,conditions) values (5,'台费券',30,19.9,10,?)");
    insert.addBindValue(conditions);
    QVERIFY(insert.exec());

    const QJsonObject bound
        = PoolTable().bindingCoupon(json(R"({"coupon":{"0":{"id":5,"page":1}},"billing_record_id":1})"));
    QCOMPARE(bound.value("status").toInt(), 200);
    QTEST(value("select printf('%.2f/%.2f', original_price, site_use_fee) from billingRecord where id = 1")
            + "; "
            + value("select printf('%.2f=%.2f', table_deduct, realCostOfBill) from billingCouponRecord"),
        "pass");

    const QJsonObject figures = BillingRecord().endComputational(json(R"({"id":1})"));
    QCOMPARE(figures.value("status").toInt(), 200);
    QTEST(figures.value("poolTable").toString() + "/" + figures.value("stillPay").toString(), "due");

    const QString due = figures.value("stillPay").toString();
    const QJsonObject closed = m_port.switchLight(
        json(QString(R"({"id":1,"type":0,"pay":{"0":{"type":3,"money":"%1","is_online_pay":0}}})").arg(due)));
    QCOMPARE(closed.value("message").toString(), QStringLiteral("结账成功"));
    QCOMPARE(bill(), QString("1/1; 1/%1/0; 3:%1").arg(due));
    QTEST(
        value("select printf('%.2f', realCostOfBill) || case when billing_pay_time like '2026-12-14 12:00:%' "
              "then ' paid' else ' open' end from billingCouponRecord")
            + "; " + closed.value("payment_stats").toObject().value("coupon_amount").toString(),
        "booked");
    QVERIFY(LocalSql::runAll({ "delete from coupon", "delete from billingCouponRecord" }));
}

static RegisterTestClass<TableCloseTest> registered;

void TableCloseTest::initTestCase()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    QVERIFY(m_certificates.make());
    QVERIFY(m_board.start());
    m_board.setEchoesFrames(true);
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    m_dir->setConfig("CHOOSE_COM", "COM", m_board.pcPort());
    m_dir->setConfig("CHOOSE_COM", "TYPE", 1);
    m_dir->setConfig("CHOOSE_COM", "COM_NUMBER", 1);
    QVERIFY(LightLink::open());
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("前台小王");
    g_strStartDate = QStringLiteral("2026-12-14");
    g_bHasRemoteClient = true;
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    QVERIFY(LocalSql::runAll({
        "delete from poolTableType",
        "delete from chargeSetting",
        "delete from chargeRule",
        "insert into poolTableType (id,name,default_set,else_choose_set) values (1,'中式',1,'')",
    }));
    QVERIFY(LocalSql::runAll(TestAppDir::standardCharge()));

    m_http.post("/api/single/setVenueUpSql", [this](const httplib::Request &, httplib::Response &res) {
        ++m_deductions;
        res.set_content("{\"status\":200,\"msg\":\"扣款成功\"}", "application/json");
    });
    QVERIFY(m_http.start());
    g_strCloudUrl = m_http.baseUrl();
    MySerialPort::connectRepeatClose(
        [](MySerialPort *object, const QJsonObject &request) { return object->switchLight(request); });

    // The board pushed after a close: one that differs from the one before.
    RemoteCommands::fill(Remote::CommandTable::instance());
    Remote::CommandTable::instance().addChannel(
        "poolTable", [] { return static_cast<QObject *>(new ChangingBoard); });
    QVERIFY(m_cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    g_strWebSocketUrl = m_cloud.url();
    WebsocketC::instance()->openConnection();
    QVERIFY(QTest::qWaitFor([] { return WebsocketC::instance()->isConnected(); }));
}

void TableCloseTest::init()
{
    // An earlier case's frames are over, and the link is up as the fixture has it.
    m_board.clear();
    g_nComStatus = 1;
    for (const char *name : { "poolTable", "billingRecord", "orders", "payRecord", "income", "erase",
             "temporaryLight", "multipleShopMemberDeduct", "userMemberCloud", "userCloud",
             "memberBindingOrder", "memberCardUseRecordCloud", "userMember", "userMemberLevel",
             "memberCardUseRecord", "sql", "sqlCloud", "stopRecord" })
        QVERIFY(LocalSql::run(QString("delete from %1").arg(name)));
    QVERIFY(LocalSql::runAll({
        "drop trigger if exists tableRefusesUpdates",
        "drop trigger if exists passFailsAtCommit",
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,is_scan_QR_codes,comNumber,"
        "comChannel,fee_time,is_free) values (1,1,1,1,1,1,1,1,'2026-12-14 11:00:00',0)",
        "insert into billingRecord "
        "(id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\",discount,"
        "user_id) values (1,0,1,1,1,101,'2026-12-14 11:00:00','2026-12-14 12:00:00','',1,0)",
        "insert into orders (id,type,status) values (101,1,0)",
    }));
    g_bLightConfigured = true;
    g_nComStatus = 1;
    g_dEraseMaxLimit = 10;
    g_nPayVoice = 0;
    g_strIsChain = QStringLiteral("0");
    // The table's light is on, as its session left it.
    TableLights::command(1, 1);
    frames();
    QVERIFY(m_board.relayOn(0, 1));
}

void TableCloseTest::cleanupTestCase()
{
    MySerialPort::connectRepeatClose({});
    TimedEndActions::reset();
    m_http.stop();
    WebsocketC::instance()->closeConnection();
    RelayPort::close();
    SystemClock::release();
    m_dir.reset();
}

QStringList TableCloseTest::frames()
{
    return m_board.framesUpToMarker();
}

void TableCloseTest::close_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("bill");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("frames");

    const QStringList off { "AA AA 01 44 94 E3" };
    const QString freed = "0//0/; open 0; temporary ";
    QTest::newRow("paid in cash")
        << ""
        << R"({"id":1,"type":0,"pay":{"0":{"type":3,"money":"60.00","is_online_pay":0}}})"
        << "结账成功"
        << "1/1; 1/60.00/0; 3:60.00" << freed << off;
    QTest::newRow("parked") << ""
                            << R"({"id":1,"type":0,"credit":1})"
                            << "挂单成功"
                            << "5/0; 0/0.00/0; " << freed << off;
    // A free bill takes none of what the page sent with it.
    QTest::newRow("free") << ""
                          << R"({"id":1,"type":0,"is_free":1,"erase_price":5,)"
                             R"("pay":{"0":{"type":3,"money":"60.00","is_online_pay":0}}})"
                          << "结账成功"
                          << "1/1; 1/0.00/1; " << freed << off;
    // Opened again at once, and no temporary light even when the table asks for one.
    QTest::newRow("opened again")
        << "update poolTable set is_rechargeable_open = 1, is_temporary_open = 1"
        << R"({"id":1,"type":0,"pay":{"0":{"type":3,"money":"60.00","is_online_pay":0}}})"
        << "结账成功"
        << "1/1; 1/60.00/0; 3:60.00"
        << "1//0/; open 1; temporary " << QStringList { "AA AA 01 44 94 E3", "AA AA 01 33 94 E3" };
    QTest::newRow("temporary light after")
        << "update poolTable set is_temporary_open = 1"
        << R"({"id":1,"type":0,"pay":{"0":{"type":3,"money":"60.00","is_online_pay":0}}})"
        << "结账成功"
        << "1/1; 1/60.00/0; 3:60.00"
        << "1//0/2199-01-01 00:00:00; open 0; temporary 0:结账后自动开启临灯"
        << QStringList { "AA AA 01 44 94 E3", "AA AA 01 33 94 E3" };
}

void TableCloseTest::close()
{
    QFETCH(QString, setUp);
    QFETCH(QString, request);
    QFETCH(QStringList, frames);
    if (!setUp.isEmpty())
        QVERIFY(LocalSql::run(setUp));
    const int from = m_cloud.frames.size();
    const QJsonObject reply = m_port.switchLight(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QTEST(reply.value("message").toString(), "message");
    QTEST(bill(), "bill");
    QTEST(table(), "table");
    QCOMPARE(this->frames(), frames);
    QCOMPARE(m_board.relayOn(0, 1), frames.size() == 2);
    // The board's change reaches the remote terminals (the opening pushes it itself).
    QVERIFY(QTest::qWaitFor([&] {
        for (int i = from; i < m_cloud.frames.size(); ++i)
            if (m_cloud.frames[i].value("signal") == QLatin1String("selectPoolTables"))
                return true;
        return false;
    }));
}

void TableCloseTest::freeTableRunsNoCheckout()
{
    QVERIFY(LocalSql::run("update poolTable set use_type = 0"));
    const QString before = LocalSql::dump();
    const QJsonObject reply = m_port.switchLight(
        json(R"({"id":1,"type":0,"pay":{"0":{"type":3,"money":"60.00","is_online_pay":0}}})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("请刷新列表重新查看当前状态"));
    QCOMPARE(LocalSql::dump(), before);
    QCOMPARE(frames(), QStringList());
}

void TableCloseTest::refusalLeavesEverything_data()
{
    QTest::addColumn<QString>("setUp");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("request");
    QTest::newRow("paid short") << ""
                                << "支付金额不足，仍需支付0.02元"
                                << R"({"id":1,"type":0,"pay":{"0":{"type":3,"money":"59.98"}}})";
    // The bill would be settled, but the table cannot be freed: the whole close goes.
    QTest::newRow("table not freed")
        << "create trigger tableRefusesUpdates before update of use_type on poolTable "
           "begin select raise(abort, 'refused'); end"
        << "结账异常: 数据保存失败"
        << R"({"id":1,"type":0,"pay":{"0":{"type":3,"money":"60.00"}}})";
}

void TableCloseTest::refusalLeavesEverything()
{
    QFETCH(QString, setUp);
    QFETCH(QString, request);
    if (!setUp.isEmpty())
        QVERIFY(LocalSql::run(setUp));
    const QString before = LocalSql::dump();
    const QJsonObject reply = m_port.switchLight(json(request));
    QCOMPARE(reply.value("status").toInt(), 400);
    QTEST(reply.value("message").toString(), "message");
    QCOMPARE(LocalSql::dump(), before);
    QCOMPARE(frames(), QStringList());
    QVERIFY(m_board.relayOn(0, 1));
}

void TableCloseTest::chainStoreCardPaysAtHomeFirst()
{
    QVERIFY(LocalSql::runAll({
        "insert into userMemberCloud (id,user_id,type,name,status,balance,give_balance,stadium_id) "
        "values (9,8,1,'连锁卡',1,100,0,5)",
        "insert into userCloud (id,tel,stadium_id) values (8,'13800000000',5)",
        "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,origin_stadium) "
        "values (9,8,101,1,1,5)",
    }));
    // A close that only claims the home venue has deducted settles nothing.
    const QJsonObject forged = m_port.switchLight(json(R"({"id":1,"type":0,"cloudMemberAlreadySubBalance":1})"));
    QCOMPARE(forged.value("status").toInt(), 400);
    QCOMPARE(bill(), QStringLiteral("0/0; 0/0.00/0; "));
    QCOMPARE(value("select printf('%.2f', balance) from userMemberCloud"), QStringLiteral("100.00"));

    const QJsonObject request = json(R"({"id":1,"type":0})");
    QSignalSpy loading(&m_port, &MySerialPort::closeLoading);
    const QJsonObject first = m_port.switchLight(request);
    QCOMPARE(first.value("status").toInt(), 301);
    QCOMPARE(first.value("oldValue").toObject(), request);
    // Closed again while the deduction is under way: the same answer, no second deduction.
    QCOMPARE(m_port.switchLight(request).value("status").toInt(), 301);
    QCOMPARE(value("select count(*) from multipleShopMemberDeduct"), QStringLiteral("1"));
    // Nothing but the pending deduction is written, and the table stays in use with its light on.
    QCOMPARE(bill(), QStringLiteral("0/0; 0/0.00/0; "));
    QCOMPARE(table(), QStringLiteral("1/2026-12-14 11:00:00/0/; open 1; temporary "));
    QCOMPARE(value("select order_id || '/' || type || '/' || status || '/' || data from "
                   "multipleShopMemberDeduct"),
        QStringLiteral("101/1/0/{\"id\":1,\"type\":0}"));
    QCOMPARE(value("select printf('%.2f', balance) from userMemberCloud"), QStringLiteral("100.00"));
    QCOMPARE(frames(), QStringList());

    // The home venue takes the money; the close is repeated and settles the bill.
    QVERIFY(QTest::qWaitFor([&] { return loading.size() == 1; }));
    QCOMPARE(m_deductions.load(), 1);
    const QJsonObject repeated = loading.first().first().toJsonObject().value("closeReply").toObject();
    QCOMPARE(repeated.value("message").toString(), QStringLiteral("结账成功"));
    QCOMPARE(bill(), QStringLiteral("1/1; 1/0.00/0; "));
    QCOMPARE(table(), QStringLiteral("0//0/; open 0; temporary "));
    QCOMPARE(value("select status from multipleShopMemberDeduct"), QStringLiteral("1"));
    QCOMPARE(value("select printf('%.2f', balance) from userMemberCloud"), QStringLiteral("40.00"));
    // The light goes off once the repeated close has committed; on a loaded machine its frame may
    // reach the port after a first marker: read until it has (each read takes the frames up to its
    // marker, so what every read took is kept).
    QStringList off;
    QVERIFY(QTest::qWaitFor(
        [&] {
            off += frames();
            return !off.isEmpty();
        },
        5000));
    QCOMPARE(off, QStringList { "AA AA 01 44 94 E3" });
    QVERIFY(!QTest::qWaitFor([&] { return m_deductions.load() > 1 || loading.size() > 1; }, 1000));
}

// A close repeated after the table was closed and opened again names the order it was for:
// the next session is not settled with it.
void TableCloseTest::replayedCloseSettlesNothing()
{
    QVERIFY(LocalSql::run("update poolTable set is_rechargeable_open = 1"));
    const QJsonObject request = json(
        R"({"id":1,"type":0,"order_id":"101","pay":{"0":{"type":3,"money":"60.00","is_online_pay":0}}})");
    QCOMPARE(m_port.switchLight(request).value("message").toString(), QStringLiteral("结账成功"));
    QCOMPARE(value("select count(*) from billingRecord where number = 1 and type = 0 and is_pay = 0"),
        QStringLiteral("1"));
    frames();
    const QString before = LocalSql::dump();
    const QJsonObject again = m_port.switchLight(request);
    QCOMPARE(again.value("status").toInt(), 404);
    QCOMPARE(again.value("message").toString(), QStringLiteral("未找到计费记录"));
    QCOMPARE(LocalSql::dump(), before);
    QCOMPARE(frames(), QStringList());
}

namespace {

// Table 3 (number 8, relay 3) with record 41 of order 107, started at 11:00 and timed to end
// now, at 12:00, with the action that settles or parks the bill.
const QStringList kTimedTable {
    "insert into poolTable (id,number,pool_table_type_id,status,use_type,is_scan_QR_codes,comNumber,"
    "comChannel,fee_time,is_free) values (3,8,1,1,1,1,3,1,'2026-12-14 11:00:00',0)",
    "insert into billingRecord (id,type,is_charging,charge_id,setting_id,number,poolNumber,order_id,start,"
    "timer,\"end\",discount,user_id,stop_billing_second,way,way_type,way_second,total_way_second) values "
    "(41,0,0,1,0,3,8,107,'2026-12-14 11:00:00','2026-12-14 11:59:50','',1,0,0,-1,3,10,3600)",
    "insert into orders (id,type,status) values (107,1,0)",
};

// Record 41 (type, paid, end), order 107 (status), table 3 (in use), the open sessions there.
QString timedBill()
{
    return value("select type || '/' || is_pay || '/' || \"end\" from billingRecord where id = 41") + "; "
        + value("select status from orders where id = 107") + "; "
        + value("select use_type from poolTable where id = 3") + "; open "
        + value("select count(*) from billingRecord where number = 3 and is_pay = 0 and type in (0,4)");
}

} // namespace

void TableCloseTest::timedEndCloses_data()
{
    QTest::addColumn<bool>("owed");
    QTest::addColumn<QString>("bill");
    QTest::addColumn<QString>("card");
    QTest::newRow("nothing owed: paid") << false << "1/1/2026-12-14 12:00:00; 1; 0; open 0"
                                        << "40.00";
    QTest::newRow("money owed: parked") << true << "5/0/2026-12-14 12:00:00; 0; 0; open 0"
                                        << "";
}

// The cost pass finds the timed end due and closes the table: the bill settled or parked, the
// table free, and the light off at the board once the pass has committed.
void TableCloseTest::timedEndCloses()
{
    QFETCH(bool, owed);
    StartUp::connectEngineHooks();
    QVERIFY(LocalSql::runAll(kTimedTable));
    // A card bound to the bill covers it.
    if (!owed)
        QVERIFY(LocalSql::runAll({
            "insert into userMemberLevel (id,play_discount,play_status,zero_play_discount,zero_play_status) "
            "values (7,1,0,1,0)",
            "insert into userMember (id,user_id,level_id,type,name,status,balance,give_balance) values "
            "(7,7,7,1,'卡7',1,100,0)",
            "insert into memberBindingOrder "
            "(member_id,user_id,order_id,member_type,order_type,origin_stadium) "
            "values (7,7,107,1,1,0)",
        }));
    TableLights::command(3, 1);
    frames();
    QVERIFY(m_board.relayOn(0, 3));

    QVERIFY(BillingMgr::GetInstance().CalculateCostHander(0, 0));
    QTEST(timedBill(), "bill");
    QTEST(value("select printf('%.2f', balance) from userMember"), "card");
    QCOMPARE(frames(), QStringList { "AA AA 03 44 94 E3" });
    QVERIFY(!m_board.relayOn(0, 3));
    // Table 1, not timed, plays on.
    QCOMPARE(table(), QStringLiteral("1/2026-12-14 11:00:00/0/; open 1; temporary "));
}

// A card kept by another venue of the chain must be charged there first, which a timed end
// cannot wait for: the end is not carried out, nothing of the close is written, no deduction is
// recorded or asked for, and the rest of the pass is kept.
void TableCloseTest::timedEndLeavesChainCardBill()
{
    StartUp::connectEngineHooks();
    QVERIFY(LocalSql::runAll(kTimedTable));
    QVERIFY(LocalSql::runAll({
        "insert into userMemberCloud (id,user_id,type,name,status,balance,give_balance,stadium_id) "
        "values (9,8,1,'连锁卡',1,100,0,5)",
        "insert into userCloud (id,tel,stadium_id) values (8,'13800000000',5)",
        "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,origin_stadium) "
        "values (9,8,107,1,1,5)",
    }));
    TableLights::command(3, 1);
    frames();
    const int deductions = m_deductions.load();

    QVERIFY(BillingMgr::GetInstance().CalculateCostHander(0, 0));
    QCOMPARE(timedBill(), QStringLiteral("0/0/; 0; 1; open 1"));
    QCOMPARE(value("select count(*) from multipleShopMemberDeduct"), QStringLiteral("0"));
    QCOMPARE(value("select printf('%.2f', balance) from userMemberCloud"), QStringLiteral("100.00"));
    // The pass itself is stored: the countdown it wrote stays.
    QCOMPARE(value("select way_second from billingRecord where id = 41"), QStringLiteral("0"));
    QCOMPARE(frames(), QStringList());
    QVERIFY(m_board.relayOn(0, 3));
    QVERIFY(!QTest::qWaitFor([&] { return m_deductions.load() != deductions; }, 500));
}

// A table already free settles no bill: the timed end did not take place, and its record is
// not ended as if it had.
void TableCloseTest::timedEndOnFreeTableEndsNothing()
{
    StartUp::connectEngineHooks();
    QVERIFY(LocalSql::runAll(kTimedTable));
    QVERIFY(LocalSql::run("update poolTable set use_type = 0 where id = 3"));
    QVERIFY(BillingMgr::GetInstance().CalculateCostHander(0, 0));
    QCOMPARE(timedBill(), QStringLiteral("0/0/; 0; 0; open 1"));
    QCOMPARE(frames(), QStringList());
}

// The pass that closed the table fails to commit: the close goes with it, and the light stays on.
void TableCloseTest::timedEndUndoneWithItsPass()
{
    StartUp::connectEngineHooks();
    QVERIFY(LocalSql::runAll(kTimedTable));
    QVERIFY(LocalSql::runAll({
        "insert into userMemberLevel (id,play_discount,play_status,zero_play_discount,zero_play_status) "
        "values (7,1,0,1,0)",
        "insert into userMember (id,user_id,level_id,type,name,status,balance,give_balance) values "
        "(7,7,7,1,'卡7',1,100,0)",
        "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,origin_stadium) "
        "values (7,7,107,1,1,0)",
        // A row whose check waits for the commit, written when the table is freed: the commit fails.
        "create table if not exists passGate (id integer primary key)",
        "create table if not exists passGateUse (gate integer references passGate(id) "
        "deferrable initially deferred)",
        "create trigger passFailsAtCommit after update of use_type on poolTable when new.id = 3 "
        "begin insert into passGateUse (gate) values (1); end",
        "pragma foreign_keys = on",
    }));
    TableLights::command(3, 1);
    frames();
    const QString before = LocalSql::dump();

    const bool stored = BillingMgr::GetInstance().CalculateCostHander(0, 0);
    QVERIFY(LocalSql::runAll({ "pragma foreign_keys = off", "drop trigger passFailsAtCommit" }));
    QVERIFY(!stored);
    QCOMPARE(LocalSql::dump(), before);
    QCOMPARE(frames(), QStringList());
    QVERIFY(m_board.relayOn(0, 3));
}

#include "TableCloseTest.moc"
