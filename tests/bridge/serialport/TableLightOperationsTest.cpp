/*
 * Sends JSON requests to one MySerialPort, through switchLight for sessions and onOff for the
 * temporary light, and compares the reply with what the request left in the database, at the relay
 * board and at the cloud. initTestCase sets up the board, the configuration and the websocket
 * once; init then rebuilds the rows, the cashier's answer and the pinned clock, so a case can
 * change them freely. Refusal cases take stored() and the cloud's frame count before the request
 * and expect no change, no frame and no push afterwards. Opening cases follow the session's row,
 * the table's mark and the light.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/lights/LightLink.h"
#include "bridge/serialport/MySerialPort.h"
#include "services/CashierQuestion.h"
#include "services/RelayPort.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/BoardPushes.h"
#include "support/ChangingBoard.h"
#include "support/LocalSql.h"
#include "support/RelayBoard.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

// Text that is not valid JSON gives an empty object and no error, so a slip in a request literal
// behaves like a request that names no table.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString value(const QString &sql)
{
    // Gives the first row only. The marker for a result without rows keeps "no row" apart from a
    // row that holds an empty text.
    return LocalSql::column(sql).value(0, QStringLiteral("<none>"));
}

// What a refusal must leave as it was: sessions, orders, tables, cards, temporary lights.
QString stored()
{
    // Joins the figures into one text, which after init starts with "1/0/": session 60 and no
    // order. In SQL a null operand makes the whole concatenation null, and group_concat over no
    // rows is null, so poolTable and userMember must hold rows or two different states would
    // compare equal. count and total give 0 on the empty temporaryLight, and '-' keeps a null
    // switch apart from an empty one.
    return LocalSql::column(
        QStringLiteral(
            "select (select count(*) from billingRecord) || '/' || (select count(*) from orders) || '/' || "
            "(select group_concat(use_type || ifnull(temporary_light_switch, '-'), ',') from poolTable) || "
            "'/' || "
            "(select group_concat(second, ',') from userMember) || '/' || "
            "(select count(*) || ':' || total(type) from temporaryLight)"))
        .value(0);
}

// The cashier's answer to the questions, and the questions asked.
QString s_answer;
// One "title|text" entry per question. init empties it, so a test can check both that a question
// was asked and that none was.
QStringList s_asked;

// Stands in for the question to the cashier once initTestCase has put it into
// CashierQuestion::show. It returns at once with the text in s_answer, without looking at the
// choices offered.
QString answer(const QString &title, const QString &text, const QStringList &)
{
    s_asked << title + QLatin1Char('|') + text;
    return s_answer;
}

// The weekday matters: set meal 5 is allowed on days 6 and 7, and its refusal names day 1.
const QDate kMonday(2026, 12, 14);

} // namespace

// Opening a table and the temporary light, on the local database, with a relay board on a
// pseudo-terminal and the cloud's websocket on loopback: the refusals in their order, what a
// refusal or a failed write leaves, the session's rows, the light at the board and the pushes.
class TableLightOperationsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once, init before each test function and again before each of its
    // data rows, and cleanupTestCase at the end. A slot ending in _data supplies the rows for the
    // slot of the same name.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void openingRefusals_data();
    void openingRefusals();
    void setMealWindow_data();
    void setMealWindow();
    void openingStoresTheSessionThenLightsAndPushes();
    void openingWithAnAllowedCoupon();
    void termCardWindowIsStoredWithTheSession();
    void failedTableUpdateOpensNothing_data();
    void failedTableUpdateOpensNothing();
    void temporaryLight_data();
    void temporaryLight();
    void temporaryLightRefusals_data();
    void temporaryLightRefusals();
    void failedTableUpdateSwitchesNoLight();
    void allLights();

private:
    // Frames the board received since the last call, up to a marker frame sent now.
    QStringList frames();
    // The pushes the cloud received since frame `from`.
    QStringList pushesSince(int from);
    void pin(const QDateTime &moment);

    TestCertificates m_certificates;
    // Empty until initTestCase makes it, and reset in cleanupTestCase after the websocket and the
    // relay port have been closed.
    std::unique_ptr<TestAppDir> m_dir;
    StandInCloud m_cloud;
    RelayBoard m_board;
    // The same object answers the requests of all cases, so whatever it keeps between calls
    // carries over; init resets the database and the globals, not this object.
    MySerialPort m_port { nullptr, 0 };
};

// Internal linkage lets the other test file use the same name for its own registration.
static RegisterTestClass<TableLightOperationsTest> registered;

void TableLightOperationsTest::initTestCase()
{
    // The dates in the requests and expected rows are local times, so the zone is fixed before any
    // of them is converted; tzset makes the C library read the new value.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    QVERIFY(m_certificates.make());
    QVERIFY(m_board.start());
    m_board.setEchoesFrames(true);
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    // The board has to be started by now, as pcPort names its end of the line, and the three port
    // settings have to be in place before LightLink::open.
    m_dir->setConfig("CHOOSE_COM", "COM", m_board.pcPort());
    m_dir->setConfig("CHOOSE_COM", "TYPE", 1);
    m_dir->setConfig("CHOOSE_COM", "COM_NUMBER", 1);
    QVERIFY(LightLink::open());
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("前台小王");
    // The business day starts at 10 here; pin subtracts the same ten hours, so the two have to
    // change together.
    g_strOpenTime = QStringLiteral("10");
    g_strCloseTime = QStringLiteral("09");
    g_bHasRemoteClient = true;
    CashierQuestion::show = answer;

    RemoteCommands::fill(Remote::CommandTable::instance());
    // The factory makes a new ChangingBoard on each call, so that the board to push differs from
    // the one before.
    Remote::CommandTable::instance().addChannel(
        "poolTable", [] { return static_cast<QObject *>(new ChangingBoard); });
    QVERIFY(m_cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    g_strWebSocketUrl = m_cloud.url();
    WebsocketC::instance()->openConnection();
    // Being connected is not enough: the first frame must have reached the cloud too, or it could
    // arrive later and be counted among the frames of the first test.
    QVERIFY(
        QTest::qWaitFor([&] { return WebsocketC::instance()->isConnected() && !m_cloud.frames.isEmpty(); }));
}

void TableLightOperationsTest::init()
{
    // The trigger goes first, because a test may end with it still in place and it would refuse
    // updates of use_type. Two tables look alike but are not: 4 is marked in use without a
    // session, while 6 is marked free and has the unpaid record 60, so that each check can be met
    // alone. Type 1 has setting 1 as its default and allows 2 besides. A table's comNumber equals
    // its id, which is why the frames for table 7 carry 07.
    QVERIFY(LocalSql::runAll({
        "drop trigger if exists tableRefusesUpdates",
        "delete from poolTable",
        "delete from poolTableType",
        "delete from chargeSetting",
        "delete from chargeRule",
        "delete from setMeal",
        "delete from commodity",
        "delete from assistantUser",
        "delete from userMember",
        "delete from memberCard",
        "delete from billingRecord",
        "delete from orders",
        "delete from temporaryLight",
        "delete from coupon",
        "delete from billingCouponRecord",
        // 8 usable in the afternoon only, 9 on snooker tables only, 10 anywhere at any time
        "insert into coupon (id,name,price,pay_price,page,verify_times,conditions) values "
        "(8,'午后券',20,10,10,'[{\"start_time\":\"14:00\",\"end_time\":\"18:00\"}]',''),"
        "(9,'斯诺克券',20,10,10,'','{\"table\":{\"state\":1,\"whole\":0,\"types\":[2]}}'),"
        "(10,'十元券',10,8,10,'','')",
        "insert into poolTableType (id,name,default_set,else_choose_set) values "
        "(1,'中式',1,'2'),(2,'斯诺克',0,'')",
        // 1 and 7 free; 2 of a type without a default; 3 disabled; 4 in use; 5 not for the
        // mini-program; 6 with a session
        "insert into poolTable "
        "(id,number,pool_table_type_id,status,use_type,is_scan_QR_codes,comNumber,comChannel) "
        "values (1,1,1,1,0,1,1,1),(2,2,2,1,0,1,2,1),(3,3,1,0,0,1,3,1),(4,4,1,1,1,1,4,1),(5,5,1,1,0,0,5,1),"
        "(6,6,1,1,0,1,6,1),(7,7,1,1,0,1,7,1)",
        "insert into billingRecord (id,number,type,is_pay,order_id,member_id) values (60,6,0,0,600,25)",
        // 3 is time-segment pricing by package; 9 is no setting of type 1
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (1,1,0,0,1,1,1,1,1),(2,1,0,0,1,1,1,1,1),"
        "(3,4,0,0,1,1,1,2,1),(9,1,0,0,1,1,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60),(21,2,0,24,60)",
        "insert into setMeal (id,price,second,poolTable_type_id,time_limit_use,week,time_section_start,"
        "time_section_end) values (3,88,14400,'1',1,'1,2,3,4,5,6,7','22:00','02:00'),"
        "(4,50,3600,'2',0,'1,2,3,4,5,6,7','00:00','24:00'),(5,50,3600,'1',0,'6,7','00:00','24:00'),"
        "(6,50,3600,'1,2',0,'1,2,3,4,5,6,7','00:00','24:00')",
        "insert into commodity (id,name,repertory) values (1,'可乐',1)",
        "insert into assistantUser (id,type,is_del) values (1,1,0),(2,0,0)",
        "insert into memberCard (id,deadline) values (7,''),(8,'1')",
        // 21 times; term cards: 22 expired with negative seconds, 23 of a plan for no table type,
        // 24 with a window that ends before it starts, 25 on a session, 26 from 9 to 13,
        // 27 from 9 to 11
        "insert into userMember (id,status,type,times,second,end_time,start,\"end\",card_id) values "
        "(21,1,2,3,0,'',0,0,0),(22,1,4,0,-5,'2026-01-01 00:00:00',0,24,0),"
        "(23,1,4,0,3600,'2027-12-31 00:00:00',0,24,7),(24,1,4,0,3600,'2027-12-31 00:00:00',10,8,0),"
        "(25,1,4,0,3600,'2027-12-31 00:00:00',0,24,0),(26,1,4,0,7200,'2027-12-31 00:00:00',9,13,8),"
        "(27,1,4,0,7200,'2027-12-31 00:00:00',9,11,8)",
    }));
    // Set again for each case, since the row "no light controller" turns it off.
    g_bLightConfigured = true;
    g_nComStatus = 1;
    s_answer = QStringLiteral("确定");
    s_asked.clear();
    pin(QDateTime(kMonday, QTime(12, 0)));
    // What an earlier test sent has arrived before this one counts.
    frames();
    pushesSince(m_cloud.frames.size());
}

void TableLightOperationsTest::cleanupTestCase()
{
    // Takes the scripted answer out, so that questions asked after this class no longer end up in
    // s_asked.
    CashierQuestion::show = nullptr;
    WebsocketC::instance()->closeConnection();
    RelayPort::close();
    m_dir.reset();
}

// Moves the clock and the business date together. The date is that of ten hours earlier: Monday
// 12:00 gives Monday 02:00 and so 2026-12-14, and Tuesday 01:00 gives Monday 15:00 and so still
// 2026-12-14. Pinning the clock alone would leave the business date of the previous moment.
void TableLightOperationsTest::pin(const QDateTime &moment)
{
    SystemClock::pin(moment);
    g_strStartDate = moment.addSecs(-10 * 3600).date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Reading takes the frames away, so two calls in a row do not return the same frame. A test that
// switches twice and reads once, as temporaryLight does, gets both frames in order.
QStringList TableLightOperationsTest::frames()
{
    return m_board.framesUpToMarker();
}

// Unlike frames(), this counts from an index the caller holds. The index has to be taken before
// the request is sent, or a push that arrives quickly would lie in front of it and be missed.
QStringList TableLightOperationsTest::pushesSince(int from)
{
    return boardPushesUntilMarker(m_cloud, from);
}

void TableLightOperationsTest::openingRefusals_data()
{
    // Each row is built to pass the checks before the one it is meant for, so its message also
    // shows which check answers first. The clock stands at 12:00 except where a set meal has to be
    // inside its night window.
    QTest::addColumn<QString>("request");
    QTest::addColumn<QTime>("at");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QTime noon(12, 0);
    const QString ok = QStringLiteral("确定");
    QTest::newRow("no table") << R"({"type":1})" << noon << ok << 400 << "参数错误";
    QTest::newRow("unknown coupon") << R"({"id":1,"type":1,"coupon":{"0":{"id":5}}})" << noon << ok << 400
                                    << "未找到对应的优惠券";
    // Coupon 8 is usable from 14:00 to 18:00 and the clock says 12:00. openingWithAnAllowedCoupon
    // sends the same coupon at 15:00 and succeeds.
    QTest::newRow("coupon outside its window") << R"({"id":1,"type":1,"coupon":{"0":{"id":8,"page":1}}})"
                                               << noon << ok << 4002 << "不在可验券时间范围内";
    // Coupon 10 would be accepted, but 9 is limited to type 2 and table 1 is of type 1: one coupon
    // that does not fit refuses the whole opening.
    QTest::newRow("coupon of another table type")
        << R"({"id":1,"type":1,"coupon":{"0":{"id":10,"page":1},"1":{"id":9,"page":1}}})" << noon << ok
        << 4002 << "不适用当前桌台";
    // Without a charge_id the default setting is looked up first, so an unknown table fails there
    // with set100. The same table with a charge_id gets as far as web101 in a later row.
    QTest::newRow("no such table") << R"({"id":99,"type":1})" << noon << ok << 400
                                   << "计费规则错误，错误编号:set100";
    QTest::newRow("disabled, default setting") << R"({"id":3,"type":1})" << noon << ok << 400 << "球桌禁用";
    QTest::newRow("type without a default")
        << R"({"id":2,"type":1})" << noon << ok << 400 << "计费规则错误，错误编号:back100";
    QTest::newRow("setting 0") << R"({"id":1,"type":1,"charge_id":0})" << noon << ok << 400
                               << "计费规则错误，错误编号:web100";
    // Setting 3 is not among those type 1 allows either, yet the answer is the one about packages:
    // that check comes before the one for allowed settings.
    QTest::newRow("package by time segment")
        << R"({"id":1,"type":1,"charge_id":3})" << noon << ok << 400 << "分时段按包段计费已禁止使用";
    QTest::newRow("setting the type does not allow") << R"({"id":1,"type":1,"charge_id":9})" << noon << ok
                                                     << 400 << "计费规则错误，请刷新后重试，错误编号:web102";
    // Table 6 is marked free, so it is the unpaid record 60 that refuses here and not the table's
    // own mark.
    QTest::newRow("session open") << R"({"id":6,"type":1,"charge_id":1})" << noon << ok << 400
                                  << "此球台已开台或数据异常，请先临时开台查看异常情况";
    QTest::newRow("no such table, setting given")
        << R"({"id":99,"type":1,"charge_id":1})" << noon << ok << 400 << "操作错误，错误编号:web101";
    // The one row answered with status 200: the table is marked in use but has no open session,
    // and the caller is told to refresh. Nothing is opened all the same.
    QTest::newRow("already in use") << R"({"id":4,"type":1})" << noon << ok << 200
                                    << "请刷新列表重新查看当前状态";
    QTest::newRow("disabled, setting given")
        << R"({"id":3,"type":1,"charge_id":1})" << noon << ok << 400 << "球桌禁用";
    QTest::newRow("mini-program may not")
        << R"({"id":5,"type":1,"server":2})" << noon << ok << 400 << "不允许扫码开台";
    QTest::newRow("set meal of another type")
        << R"({"id":1,"type":1,"setMeal":{"setMealId":4,"second":3600}})" << noon << ok << 400
        << "当前球桌类型不支持使用此套餐";
    QTest::newRow("set meal on weekends") << R"({"id":1,"type":1,"setMeal":{"setMealId":5,"second":3600}})"
                                          << noon << ok << 400 << "当前时间不支持星期 1 使用此套餐";
    QTest::newRow("set meal not now") << R"({"id":1,"type":1,"setMeal":{"setMealId":3,"second":14400}})"
                                      << noon << ok << 400 << "当前时间不在使用此套餐内";
    // At 23:30 the window from 22:00 to 02:00 is open, but four hours do not fit into the two and
    // a half that are left, so the cashier is asked; cancelling refuses the opening.
    QTest::newRow("set meal question cancelled")
        << R"({"id":1,"type":1,"setMeal":{"setMealId":3,"second":14400}})" << QTime(23, 30) << "取消" << 400
        << "已取消";
    // The cashier's answer would be yes, but a request with server 3 is refused where the question
    // would come up.
    QTest::newRow("set meal question asked remotely")
        << R"({"id":1,"type":1,"server":3,"setMeal":{"setMealId":3,"second":14400}})" << QTime(23, 30) << ok
        << 400 << "该操作只能在收银台电脑上进行";
    // Set meal 6 fits both table types on all days and at all hours, so this row and the next
    // three get past the set meal's own checks to what it contains.
    QTest::newRow("set meal commodity gone")
        << R"({"id":1,"type":1,"setMeal":{"setMealId":6,"second":3600,"setMealCommodity":{"0":{"commodity_id":99,"commodity_name":"红茶","number":1}}}})"
        << noon << ok << 400 << "套餐商品（红茶）不存在";
    QTest::newRow("set meal commodity short")
        << R"({"id":1,"type":1,"setMeal":{"setMealId":6,"second":3600,"setMealCommodity":{"0":{"commodity_id":1,"commodity_name":"可乐","number":2}}}})"
        << noon << ok << 400 << "可乐商品不足";
    // Rows 1 and 2 of assistantUser are of type 1 and 0. This case and the next give each id in
    // the place meant for the other, so both directions of the mix-up are refused.
    QTest::newRow("lease that is an assistant")
        << R"({"id":1,"type":1,"setMeal":{"setMealId":6,"second":3600,"setMealServeLease":{"0":{"assistant_id":2}}}})"
        << noon << ok << 400 << "租赁设备错误";
    QTest::newRow("assistant that is a lease")
        << R"({"id":1,"type":1,"setMeal":{"setMealId":6,"second":3600,"setMealServeAssistant":{"0":{"assistant_id":1}}}})"
        << noon << ok << 400 << "助教添加错误";
    QTest::newRow("no such card") << R"({"id":1,"type":1,"member_id":"99"})" << noon << ok << 400
                                  << "添加会员卡失败";
    QTest::newRow("times short") << R"({"id":1,"type":1,"member_id":"21","member_time":5})" << noon << ok
                                 << 400 << "添加会员卡失败,卡剩余不足";
    // Card 25 is bound to the unpaid record 60, and a term card can be on one open session at a
    // time.
    QTest::newRow("term card on a session") << R"({"id":1,"type":1,"member_id":"25"})" << noon << ok << 400
                                            << "还有未结账的台费订单，期限卡不能重复绑卡";
    // Its negative seconds would have been set to 0 before this refusal.
    QTest::newRow("term card expired")
        << R"({"id":1,"type":1,"member_id":"22"})" << noon << ok << 400 << "添加会员卡失败,期限卡已过期";
    QTest::newRow("term card window reversed")
        << R"({"id":1,"type":1,"member_id":"24"})" << noon << ok << 400 << "卡设置错误，限制使用时段有误";
    QTest::newRow("term card of no table type")
        << R"({"id":1,"type":1,"member_id":"23"})" << noon << ok << 400 << "此期限卡不允许在此球桌类型中使用";
    // Card 27 ends at 11:00, so at noon it is refused outright. Card 26 in the next row runs until
    // 13:00 with two hours on it, so one hour would be lost and the cashier is asked.
    QTest::newRow("term card after its hours") << R"({"id":1,"type":1,"member_id":"27"})" << noon << ok << 400
                                               << "添加会员卡失败,不在可使用有效期范围内";
    QTest::newRow("term card question cancelled")
        << R"({"id":1,"type":1,"member_id":"26"})" << noon << "取消" << 400 << "取消绑定会员卡";
    // The key "unconfigured" is read by openingRefusals, which clears g_bLightConfigured for this
    // row.
    QTest::newRow("no light controller")
        << R"({"id":1,"type":1,"unconfigured":1})" << noon << ok << 400 << "请先选择串口设备！";
}

// The locals named answer and value hide the helper functions of the same names, so neither helper
// can be called in here.
void TableLightOperationsTest::openingRefusals()
{
    QFETCH(QString, request);
    QFETCH(QTime, at);
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(QString, message);

    pin(QDateTime(kMonday, at));
    s_answer = answer;
    const QJsonObject value = json(request);
    g_bLightConfigured = !value.contains("unconfigured");
    const QString before = stored();
    const int from = m_cloud.frames.size();

    const QJsonObject reply = m_port.switchLight(value);
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(stored(), before);
    QCOMPARE(frames(), QStringList());
    QCOMPARE(pushesSince(from), QStringList());
}

void TableLightOperationsTest::setMealWindow_data()
{
    // Set meal 3 lasts 14400 seconds and may be used from 22:00 to 02:00. From 23:30 there are
    // 9000 seconds until the end and 8999 are stored; from 01:00 there are 3600 and 3599 are
    // stored. The second row lies after midnight, in the window that opened the evening before, so
    // its end falls on the pinned date itself. An empty windowEnd marks the row that is refused.
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("windowEnd");
    QTest::addColumn<int>("seconds");

    QTest::newRow("23:30, ends tomorrow")
        << QDateTime(kMonday, QTime(23, 30)) << "2026-12-15 02:00:00" << 8999;
    QTest::newRow("01:00, ends today")
        << QDateTime(kMonday.addDays(1), QTime(1, 0)) << "2026-12-15 02:00:00" << 3599;
    QTest::newRow("12:00, outside") << QDateTime(kMonday, QTime(12, 0)) << "" << 0;
}

void TableLightOperationsTest::setMealWindow()
{
    QFETCH(QDateTime, at);
    QFETCH(QString, windowEnd);
    QFETCH(int, seconds);

    pin(at);
    const QJsonObject reply = m_port.switchLight(
        json(R"({"id":1,"type":1,"setMeal":{"setMealId":3,"second":14400,"price":88}})"));
    // Outside the window the refusal comes without a question, and there is no session row to look
    // at, so the case ends here.
    if (windowEnd.isEmpty()) {
        QCOMPARE(reply.value("message").toString(), QStringLiteral("当前时间不在使用此套餐内"));
        QCOMPARE(s_asked, QStringList());
        return;
    }
    QCOMPARE(reply.value("message").toString(), QStringLiteral("开启成功"));
    // Four hours do not fit before the window ends: the cashier is told when, and the set meal
    // is cut to the window.
    QCOMPARE(s_asked.size(), 1);
    QVERIFY2(s_asked.first().contains(QStringLiteral("套餐将于") + windowEnd + QStringLiteral("结束")),
        qPrintable(s_asked.first()));
    QCOMPARE(value("select way_second from billingRecord where number = 1 and type = 0"),
        QString::number(seconds));
}

void TableLightOperationsTest::openingStoresTheSessionThenLightsAndPushes()
{
    const int from = m_cloud.frames.size();
    const QJsonObject reply = m_port.switchLight(
        json(R"({"id":1,"type":1,"number":1,"message":"老客户","prestore":100.5,"prestoreType":1})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("开启成功"));
    const int id = reply.value("billingId").toInt();
    QVERIFY(id > 0);
    // The request names no setting, so charge_id 1 shows that the default of the table's type was
    // taken. The start is the pinned time.
    QCOMPARE(
        value(QStringLiteral("select number || '/' || type || '/' || is_pay || '/' || charge_id || '/' || "
                             "message || '/' || start from billingRecord where id = %1")
                  .arg(id)),
        QStringLiteral("1/0/0/1/老客户/2026-12-14 12:00:00"));
    QCOMPARE(value("select use_type from poolTable where id = 1"), QStringLiteral("1"));
    // init leaves orders empty, and record 60 only refers to an order that has no row, so the one
    // order counted is the one this opening made.
    QCOMPARE(value("select count(*) from orders"), QStringLiteral("1"));
    QCOMPARE(frames(), QStringList { QStringLiteral("AA AA 01 33 94 E3") });
    QVERIFY(m_board.relayOn(0, 1));
    // One opening gives exactly these two pushes in this order; a repeated push would fail the
    // comparison.
    QCOMPARE(pushesSince(from), (QStringList { "selectPoolTableCloud", "selectPoolTables" }));

    // Opened once: the second request finds the session.
    QCOMPARE(m_port.switchLight(json(R"({"id":1,"type":1})")).value("message").toString(),
        QStringLiteral("此球台已开台或数据异常，请先临时开台查看异常情况"));
    // Closed at once: nothing was played, nothing to pay; the table is free again.
    QCOMPARE(m_port.switchLight(json(R"({"id":1,"type":0})")).value("message").toString(),
        QStringLiteral("结账成功"));
    QCOMPARE(value("select use_type from poolTable where id = 1"), QStringLiteral("0"));
}

void TableLightOperationsTest::openingWithAnAllowedCoupon()
{
    // The afternoon coupon at 15:00, with one usable anywhere: both bound to the new session.
    pin(QDateTime(kMonday, QTime(15, 0)));
    const QJsonObject reply = m_port.switchLight(
        json(R"({"id":1,"type":1,"coupon":{"0":{"id":8,"page":1},"1":{"id":10,"page":2}}})"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("开启成功"));
    // The page given in the request is stored beside the coupon's id, so "10x2" is coupon 10 with
    // page 2.
    QCOMPARE(
        value(QStringLiteral("select group_concat(coupon_id || 'x' || page, ' ') from billingCouponRecord "
                             "where billing_id = %1")
                  .arg(reply.value("billingId").toInt())),
        QStringLiteral("8x1 10x2"));
    QCOMPARE(frames(), QStringList { QStringLiteral("AA AA 01 33 94 E3") });
}

void TableLightOperationsTest::termCardWindowIsStoredWithTheSession()
{
    // Two hours left on a card usable until 13:00 at 12:00: confirmed, the card keeps one hour and
    // the session counts in card units.
    const QJsonObject reply
        = m_port.switchLight(json(R"({"id":7,"type":1,"member_id":"26","member_time":0})"));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("开启成功"));
    QCOMPARE(s_asked.size(), 1);
    // The card is cut from 7200 to the 3600 seconds between 12:00 and 13:00, exactly, where a set
    // meal stores one second less than the time left.
    QCOMPARE(value("select second from userMember where id = 26"), QStringLiteral("3600"));
    QCOMPARE(value("select member_id from billingRecord where number = 7"), QStringLiteral("26"));
    QCOMPARE(frames(), QStringList { QStringLiteral("AA AA 07 33 94 E3") });
}

void TableLightOperationsTest::failedTableUpdateOpensNothing_data()
{
    // The refusal is SQL placed between begin and end of the trigger, so it has to be a complete
    // statement with its semicolon.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("message");
    QTest::newRow("refused") << "select raise(abort, 'refused');" << "计费错误";
    // The table's row needs far more room than the database file may grow by, as on a full disk.
    QTest::newRow("full disk") << "insert into diskFiller values (zeroblob(268435456));"
                               << "计费错误（磁盘空间已满，请清理磁盘后重试）";
}

void TableLightOperationsTest::failedTableUpdateOpensNothing()
{
    QFETCH(QString, refusal);
    // The table has to exist before the trigger that writes to it fires, and is created for both
    // rows though one alone fills it.
    QVERIFY(LocalSql::run("create table diskFiller (b blob)"));
    QVERIFY(LocalSql::run("create trigger tableRefusesUpdates before update of use_type on poolTable begin "
        + refusal + " end"));
    // Runs on a failed check as well, since QCOMPARE returns from the function. init drops the
    // trigger but neither diskFiller nor the page limit: without this guard the next row could not
    // create its table, and later cases would write to a database that cannot grow.
    const auto room = qScopeGuard([] {
        LocalSql::run("pragma max_page_count = 1073741823");
        LocalSql::run("drop trigger tableRefusesUpdates");
        LocalSql::run("drop table diskFiller");
    });
    const QString before = stored();
    const int from = m_cloud.frames.size();
    // Setting the limit to the present page count stops the file from growing at all. Small rows
    // may still fit into free space inside it, but the 256 MiB blob of the trigger cannot. The
    // count is read after the table and the trigger were created, so both are within the limit.
    if (refusal.contains("diskFiller"))
        QVERIFY(LocalSql::run(QString("pragma max_page_count = %1")
                                  .arg(LocalSql::column("pragma page_count").value(0).toInt())));
    // The answer is still the one init set, so the question about card 26 is confirmed and the
    // opening goes on to the table's update, where it fails.
    const QJsonObject reply = m_port.switchLight(json(R"({"id":7,"type":1,"member_id":"26"})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QTEST(reply.value("message").toString(), "message");
    // The card's seconds, the order and the session went with the table's update.
    QCOMPARE(stored(), before);
    QCOMPARE(frames(), QStringList());
    QCOMPARE(pushesSince(from), QStringList());
}

void TableLightOperationsTest::temporaryLight_data()
{
    // The on and off requests, then the table after switching on as use_type:switch, the light's
    // row as table/admin/remark/planned seconds, and the frames of both switches together.
    QTest::addColumn<QString>("on");
    QTest::addColumn<QString>("off");
    QTest::addColumn<QString>("tables");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QStringList>("sent");

    const QString opened = QStringLiteral("2026-12-14 12:00:00");
    // From 12:00 to 12:30 are the 1800 planned seconds. The apostrophe in the remark has to reach
    // the row unchanged.
    QTest::newRow("thirty minutes")
        << R"({"pool_id":1,"type":1,"temporary_light_switch":"2026-12-14 12:30:00","remark":"朋友's"})"
        << R"({"pool_id":1,"type":0,"temporary_light_switch":""})"
        << "1:2026-12-14 12:30:00"
        << "1/前台小王/朋友's/1800" << QStringList { "AA AA 01 33 94 E3", "AA AA 01 44 94 E3" };
    // The end in 2199 gets a fixed 59999940 planned seconds; the real distance would be more than
    // five billion.
    QTest::newRow("long-term") << R"({"pool_id":7,"type":1,"temporary_light_switch":"2199-01-01 00:00:00"})"
                               << R"({"pool_id":7,"type":0,"temporary_light_switch":"2199-01-01 00:00:00"})"
                               << "1:2199-01-01 00:00:00"
                               << "7/前台小王//59999940"
                               << QStringList { "AA AA 07 33 94 E3", "AA AA 07 44 94 E3" };
    // With status 1 the row names the automatic light after a checkout in place of the operator.
    // The off request carries no switch time here, and the result is the same as with an empty or
    // a full one.
    QTest::newRow("after a checkout")
        << R"({"pool_id":1,"type":1,"status":1,"temporary_light_switch":"2199-01-01 00:00:00"})"
        << R"({"pool_id":1,"type":0})"
        << "1:2199-01-01 00:00:00"
        << "1/结账后自动开启临灯//59999940" << QStringList { "AA AA 01 33 94 E3", "AA AA 01 44 94 E3" };
}

void TableLightOperationsTest::temporaryLight()
{
    QFETCH(QString, on);
    QFETCH(QString, off);
    QFETCH(QString, tables);
    QFETCH(QString, rows);
    QFETCH(QStringList, sent);

    const qint64 table = json(on).value("pool_id").toInt();
    const QString where = QStringLiteral(" where id = %1").arg(table);
    int from = m_cloud.frames.size();
    QJsonObject reply = m_port.onOff(json(on));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("开灯成功"));
    QCOMPARE(value("select use_type || ':' || temporary_light_switch from poolTable" + where), tables);
    // The suffix adds the start, at the pinned time, and type 0 for a light that is still on.
    QCOMPARE(value("select pool_id || '/' || admin || '/' || remark || '/' || way_second || '/' || start || "
                   "'/' || type "
                   "from temporaryLight"),
        rows + QStringLiteral("/2026-12-14 12:00:00/0"));
    QCOMPARE(pushesSince(from), (QStringList { "selectPoolTableCloud", "selectPoolTables" }));
    QVERIFY(m_board.relayOn(0, int(table)));

    // Lit, the table counts as in use: no session opens on it.
    QCOMPARE(m_port.switchLight(json(QStringLiteral(R"({"id":%1,"type":1})").arg(table)))
                 .value("message")
                 .toString(),
        QStringLiteral("请刷新列表重新查看当前状态"));

    // Twenty minutes and five seconds after switching on, and before the planned end: the row's
    // second becomes the 1205 seconds really lit, not the planned time.
    pin(QDateTime(kMonday, QTime(12, 20, 5)));
    from = m_cloud.frames.size();
    reply = m_port.onOff(json(off));
    QCOMPARE(reply.value("message").toString(), QStringLiteral("关灯成功"));
    // Switching off has to store null in the switch and not an empty text, which would read as
    // "0:".
    QCOMPARE(value("select use_type || ':' || ifnull(temporary_light_switch, 'null') from poolTable" + where),
        QStringLiteral("0:null"));
    QCOMPARE(value("select type || '/' || \"end\" || '/' || second from temporaryLight"),
        QStringLiteral("1/2026-12-14 12:20:05/1205"));
    QCOMPARE(pushesSince(from), (QStringList { "selectPoolTableCloud", "selectPoolTables" }));
    // Read once for both switches, so this also shows that the refused opening in between sent
    // nothing to the board.
    QCOMPARE(frames(), sent);
    QVERIFY(!m_board.relayOn(0, int(table)));
}

void TableLightOperationsTest::temporaryLightRefusals_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");

    QTest::newRow("table in use")
        << R"({"pool_id":4,"type":1,"temporary_light_switch":"2026-12-14 13:00:00"})"
        << "部分台已被占用，开灯失败";
    // Table id 0 means all tables. Table 4 is in use, so the request is refused as a whole and the
    // free tables are not lit either.
    QTest::newRow("every table, one in use") << R"({"pool_id":0,"type":1})"
                                             << "部分台已被占用，开灯失败";
    // A single table needs an end time. allLights leaves it out for all tables at once and is
    // accepted.
    QTest::newRow("no end time") << R"({"pool_id":1,"type":1})"
                                 << "临时开台定时参数传递错误";
    // Record 60 on table 6 is the session that stands in the way.
    QTest::newRow("every table off during a session") << R"({"pool_id":0,"type":0})"
                                                      << "部分台正在计费，无法全部关灯";
}

void TableLightOperationsTest::temporaryLightRefusals()
{
    QFETCH(QString, request);
    QFETCH(QString, message);

    const QString before = stored();
    const int from = m_cloud.frames.size();
    const QJsonObject reply = m_port.onOff(json(request));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(stored(), before);
    QCOMPARE(frames(), QStringList());
    QCOMPARE(pushesSince(from), QStringList());
}

void TableLightOperationsTest::failedTableUpdateSwitchesNoLight()
{
    QVERIFY(LocalSql::run("create trigger tableRefusesUpdates before update of use_type on poolTable "
                          "begin select raise(abort, 'refused'); end"));
    // stored() counts the rows of temporaryLight, so a light's row that outlived the failed update
    // of its table would show up as a difference.
    const QString before = stored();
    const QJsonObject reply
        = m_port.onOff(json(R"({"pool_id":1,"type":1,"temporary_light_switch":"2026-12-14 13:00:00"})"));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("开灯失败"));
    QCOMPARE(stored(), before);
    QCOMPARE(frames(), QStringList());
}

void TableLightOperationsTest::allLights()
{
    // Removes what the refusals above rest on, the open session of table 6 and the mark on table
    // 4.
    QVERIFY(LocalSql::runAll({ "delete from billingRecord", "update poolTable set use_type = 0" }));
    QCOMPARE(m_port.onOff(json(R"({"type":1})")).value("message").toString(), QStringLiteral("开灯成功"));
    // Without an end time: every table in use, one open row each, no planned duration.
    QCOMPARE(value("select group_concat(use_type || ':' || temporary_light_switch, ',') from poolTable"),
        QStringLiteral("1:,1:,1:,1:,1:,1:,1:"));
    QCOMPARE(value("select count(distinct pool_id) || '/' || total(way_second) || '/' || total(type) from "
                   "temporaryLight"),
        QStringLiteral("7/0.0/0.0"));
    // One frame switches all the lights, not seven single ones.
    QCOMPARE(frames(), QStringList { QStringLiteral("AA CC CC 55 94 E3") });

    pin(QDateTime(kMonday, QTime(12, 1)));
    QCOMPARE(m_port.onOff(json(R"({"type":0})")).value("message").toString(), QStringLiteral("关灯成功"));
    QCOMPARE(value("select group_concat(use_type, ',') from poolTable"), QStringLiteral("0,0,0,0,0,0,0"));
    // Seven lights at 60 seconds each make 420; total() returns a floating-point number, hence the
    // ".0".
    QCOMPARE(value("select count(*) || '/' || total(second) from temporaryLight where type = 1"),
        QStringLiteral("7/420.0"));
    QCOMPARE(frames(), QStringList { QStringLiteral("AA DD DD 66 94 E3") });
}

#include "TableLightOperationsTest.moc"
