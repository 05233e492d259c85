#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/serialport/ChargedVenue.h"
#include "services/PasswordHash.h"
#include "services/SystemClock.h"
#include "services/remote/CustomerTables.h"
#include "services/remote/PasswordAttempts.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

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

// The doors a terminal's request comes through: the cloud's websocket, and the cloud's relay as
// the page hands it on, for `transmit` (the terminal's kind put into the body of the commands
// that take it) and for `sendData` (the request as the terminal sent it).
enum Door { Websocket, Transmit, SendData };

const char *doorName(int door)
{
    return door == Websocket ? "websocket" : door == Transmit ? "relay transmit" : "relay sendData";
}

const char *kindName(int kind)
{
    return kind == RemoteCaller::kMiniProgram ? "mini-program"
        : kind == RemoteCaller::kSmartScreen  ? "smart screen"
                                              : "app with trade";
}

const QString kNoRight = QStringLiteral("您无此操作权限");
const QString kNotEnough = QStringLiteral("添加失败，当前区域可乐数量不足");
// Units that open lines of no table's bill take from the stock the staff sell from (the lines that
// take none left out).
const QString kHeld = QStringLiteral("select coalesce(sum(number),0) from userBuyRecord where billing_record_id = 0 "
                                     "and is_pay = 0 and is_refund = 0 and id not in (select line_id from "
                                     "reversalCopyLine)");
const QString kPayPassword = QStringLiteral("246810");

// Units of 可乐 (area 1) that the terminals' live holds keep from the other terminals.
QString held()
{
    const std::optional<qint64> units = CustomerTables::unitsHeldNow(7, 1);
    return units ? QString::number(*units) : QStringLiteral("read failed");
}

// A single assistant booking of level 1 (50.00 stored) at the price given, for the table given.
// Who sends what: the sender's kind, the door, whether it opens its own table first, the command.
void addRequestColumns()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("door");
    QTest::addColumn<bool>("openFirst");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("data");
}

QString park(const char *price, const char *more = "")
{
    return QStringLiteral(R"({"pool_id":%own,"assistant":{"0":{"assistant_user_id":1,"assistant_level_id":1,)"
                          R"("assistant_user_name":"小美","number":1,"single_assistant_price":%1}}%2})")
        .arg(QString::fromLatin1(price), QString::fromLatin1(more));
}

// `units` of 可乐 (commodity 7, area 1, 5.00) on no table's bill, unpaid, as a terminal orders them;
// `store`: over the counter, as the self-service store does.
QJsonObject goods(int units, bool store = false)
{
    QJsonObject order { { "billing_record_id", 0 }, { "is_pay", 0 },
        { "data",
            QJsonObject { { "0",
                QJsonObject { { "area_id", 1 }, { "commodity_id", 7 }, { "commodity_name", "可乐" },
                    { "number", units }, { "unit_price", 5 } } } } } };
    if (store)
        order.insert("is_alone", 1);
    return order;
}

} // namespace

// A customer's terminal names no money that is not its own, through every door. Tables 1 and 2 are
// in use (sessions 1 and 2, orders 101 and 102, opened at the counter), table 2 has the smart
// screen "screen-2"; tables 3 and 5 are free; table 4 is free with the smart screen "screen-4",
// which is the screen that sends here. The mini-program "m1" opens its own table (5) where a
// case needs one. Member 张三 holds card 11 (22.00 stored) with the payment password 246810; level
// 1 books a single assistant at 50.00. Each refusal answers 400 and leaves the whole database as
// it was.
class CustomerProofTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void customersAreRefused_data();
    void customersAreRefused();
    void theMemberAndStaffAsBefore_data();
    void theMemberAndStaffAsBefore();
    void screenIdsNeverReachCustomers_data();
    void screenIdsNeverReachCustomers();
    void cardPasswordGuessesAreSlowed();
    void miniProgramPlaysOnItsMembersCard_data();
    void miniProgramPlaysOnItsMembersCard();
    void madeUpNamesLeaveTheCardsCount();
    void scansLeaveTheCustomersTie();
    void aCardsCountHoldsAcrossARestart_data();
    void aCardsCountHoldsAcrossARestart();
    void anOpenedTieActsAfterARestart_data();
    void anOpenedTieActsAfterARestart();
    void madeUpTerminalsHoldNoStock_data();
    void madeUpTerminalsHoldNoStock();
    void terminalsHoldWithinBounds_data();
    void terminalsHoldWithinBounds();
    void noStrangerCrowdsOutACustomer();
    void strangersNeverRefuseTheStaff_data();
    void strangersNeverRefuseTheStaff();
    void anOrderHeldByAnEarlierVersionLetsTheStaffSell();
    void onlyTheMembersOwnCardMoves_data();
    void onlyTheMembersOwnCardMoves();
    void anEarlierCardCountIsKept();

private:
    // The program started again: what it kept in memory is gone, what it keeps on file is read
    // back as its start does.
    static void restart();
    // `client`: the terminal's client id, when not the kind's own ("m1", "screen-4", "a1").
    QJsonObject send(int kind, int door, const QString &channel, const QString &signal,
        const QJsonObject &data, const QString &client = QString());
    // The terminal scans table 2's code and takes its own table, opened by it first when asked:
    // the screen's table 4, the mini-program's table 5 (3 when nothing is opened first: a free
    // table for an opening). -1 when a step fails.
    int ready(int kind, int door, bool openFirst);

    std::unique_ptr<TestAppDir> m_dir;
    Remote::CommandTable m_table;
    std::unique_ptr<WebsocketC> m_client;
    QString m_passwordHash;
    int m_ownRecord = 0; // the session the mini-program opened on its table
};

static RegisterTestClass<CustomerProofTest> registered;

void CustomerProofTest::initTestCase()
{
    QVERIFY(openChargedVenue(m_dir));
    RemoteCommands::fill(m_table);
    RemoteCommands::fill(Remote::CommandTable::instance());
    m_client = std::make_unique<WebsocketC>(&m_table);
    m_passwordHash = PasswordHash::make(kPayPassword);
}

void CustomerProofTest::init()
{
    // Counts and ties an earlier case's commands left waiting to be written are written first.
    QCoreApplication::processEvents();
    for (const char *name :
        { "passwordRefusal", "customerTie", "poolTable", "billingRecord", "orders", "payRecord", "income",
            "erase", "sql", "stopRecord", "message", "requestForOrder", "assistantRecord", "assistantLevel",
            "user", "userMember", "memberBindingOrder", "error", "commodity", "commodityInventoryRecord",
            "userBuyRecord", "userBuyRecordLine", "commodityProfit", "reversalCopyLine",
            "memberCardUseRecord" })
        QVERIFY(LocalSql::run(QString("delete from %1").arg(name)));
    QVERIFY(LocalSql::runAll({
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,is_scan_QR_codes,comNumber,"
        "comChannel,fee_time,is_free,equipmentId) values "
        "(1,1,1,1,1,1,1,1,'2026-12-14 11:00:00',0,''),"
        "(2,2,1,1,1,1,1,2,'2026-12-14 11:00:00',0,'screen-2'),"
        "(3,3,1,1,0,1,1,3,'',0,''),"
        "(4,4,1,1,0,1,1,4,'',0,'screen-4'),"
        "(5,5,1,1,0,1,1,5,'',0,'')",
        "insert into billingRecord "
        "(id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\",discount,"
        "user_id) values (1,0,1,1,1,101,'2026-12-14 11:00:00','2026-12-14 12:00:00','',1,0),"
        "(2,0,1,2,2,102,'2026-12-14 11:00:00','2026-12-14 12:00:00','',1,0)",
        "insert into orders (id,type,status) values (101,1,0),(102,1,0)",
        QStringLiteral("insert into user (id,name,tel,pay_pwd,status) values (1,'张三','13700000001','%1',1)")
            .arg(m_passwordHash),
        "insert into userMember (id,user_id,type,name,status,balance) values (11,1,1,'储值卡',1,22)",
        "insert into assistantLevel (id,name,type,single_assistant_price,super_award_type) values "
        "(1,'金牌',0,50,1)",
        // 421 units of 可乐 in area 1, which sells over the counter.
        "insert into commodity (id,name,price,repertory) values (7,'可乐',5,421)",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(1,7,1,421,421,2)",
    }));
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 } };
    g_bLightConfigured = true;
    g_nComStatus = 0;
    g_bHasRemoteClient = true;
    g_strIsChain = QStringLiteral("0");
    g_dStadiumAssistantPrice = 5;
    g_lastSubmitStamp = 0;
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    TestAppDir::logIn(5, 2, { "trade" }, 100);
    RemoteCaller::closeAllSessions();
    // The app logged in with the trade right, over the websocket and through the relay.
    RemoteCaller::openSession("a1", RemoteCaller::Account { 6, 3, 0, false, { "trade" } });
    RemoteCaller::openSession(
        RemoteCaller::relayedClientId("a1"), RemoteCaller::Account { 6, 3, 0, false, { "trade" } });
    CustomerTables::clear();
    PasswordAttempts::clear();
}

void CustomerProofTest::cleanupTestCase()
{
    RemoteCaller::closeAllSessions();
    CustomerTables::clear();
    PasswordAttempts::clear();
    m_client.reset();
    SystemClock::release();
    m_dir.reset();
}

QJsonObject CustomerProofTest::send(int kind, int door, const QString &channel, const QString &signal,
    const QJsonObject &data, const QString &named)
{
    const QString client = !named.isEmpty()  ? named
        : kind == RemoteCaller::kMiniProgram ? QStringLiteral("m1")
        : kind == RemoteCaller::kSmartScreen ? QStringLiteral("screen-4")
                                             : QStringLiteral("a1");
    if (door == Websocket)
        return m_client->fsend(channel, signal, data, kind, client, true);
    QJsonObject body = data;
    // The page's transmit tells these operations the terminal's kind in their body.
    if (door == Transmit
        && QStringList { "switchLights", "singleAssistantPendings", "poolBillingFinishs", "buyRecords" }
               .contains(signal))
        body.insert("server", kind);
    // A relayed command that answers later (a terminal's board, read on a worker) is waited for.
    PoolTable relay;
    QJsonObject later;
    connect(&relay, &PoolTable::relayAnswered, this, [&later](const QJsonObject &reply) { later = reply; });
    const QJsonObject reply = relay.syncData(QJsonObject { { "method", channel + "," + signal }, { "body", body },
        { "extra", QJsonObject { { "room", "7" }, { "server", kind }, { "id", client } } } });
    if (!reply.contains("answerLater"))
        return reply;
    if (!QTest::qWaitFor([&] { return later.value("answerOf") == reply.value("answerLater"); }))
        return QJsonObject();
    later.remove("answerOf");
    return later;
}

int CustomerProofTest::ready(int kind, int door, bool openFirst)
{
    if (send(kind, door, "poolTable", "showPoolTables", json(R"({"0":2})")).value("status").toInt() != 200)
        return -1;
    if (kind == RemoteCaller::kSmartScreen)
        return 4;
    if (kind != RemoteCaller::kMiniProgram || !openFirst)
        return 3;
    const QJsonObject opened = send(kind, door, "serialPort", "switchLights", json(R"({"id":5,"type":1})"));
    m_ownRecord = opened.value("billingId").toInt();
    return opened.value("status").toInt() == 200 ? 5 : -1;
}

void CustomerProofTest::customersAreRefused_data()
{
    addRequestColumns();
    QTest::addColumn<QString>("message");
    const struct
    {
        const char *name;
        bool openFirst;
        const char *channel;
        const char *signal;
        QString data;
        QString message;
    } cases[] = {
        { "the member's card with a wrong password sent", false, "serialPort", "switchLights",
            R"({"id":%own,"type":1,"member_id":"11","user_id":1,"pay_pwd":"135790"})",
            "会员卡未绑定：支付密码错误" },
        { "a card that does not exist", false, "serialPort", "switchLights",
            R"({"id":%own,"type":1,"member_id":99,"user_id":1})", "会员卡未绑定：会员卡不存在" },
        { "a member named with another's card", false, "serialPort", "switchLights",
            R"({"id":%own,"type":1,"member_id":11,"user_id":2})", "会员卡未绑定：会员与会员卡不符" },
        { "assistants parked at 0.01", true, "billingRecord", "singleAssistantPendings", park("0.01"),
            kNoRight },
        // An amount beyond the column fails the money reader before the stored price is asked.
        { "assistants parked at 1e300", true, "billingRecord", "singleAssistantPendings", park("1e300"),
            "挂单失败" },
        { "assistants parked as a reversal", true, "billingRecord", "singleAssistantPendings",
            park("50", R"(,"regret":1)"), kNoRight },
        { "assistants parked on a card that does not exist", true, "billingRecord", "singleAssistantPendings",
            park("50", R"(,"member_id":99,"user_id":1)"), "会员卡未绑定：会员卡不存在" },
        { "assistants parked for another table", true, "billingRecord", "singleAssistantPendings",
            park("50").replace("%own", "1"), kNoRight },
        { "assistants parked for no table", true, "billingRecord", "singleAssistantPendings",
            park("50").replace(R"("pool_id":%own,)", ""), kNoRight },
        { "another table ended after a scan", true, "billingRecord", "poolBillingFinishs", R"({"id":2})",
            kNoRight },
        { "another table's order ended after a scan", true, "billingRecord", "poolBillingFinishs",
            R"({"order_id":102})", kNoRight },
        { "another table's lights closed after a scan", true, "serialPort", "switchLights",
            R"({"id":2,"type":0,"is_free":1})", kNoRight },
        { "another table paid after a scan", true, "orders", "onlinePays", R"({"id":102})", kNoRight },
        { "another table's close calculated after a scan", true, "billingRecord", "endComputationals",
            R"({"id":2})", kNoRight },
        { "another table's bill read without a scan", false, "billingRecord", "billingRecordPayShows",
            R"({"id":1})", kNoRight },
        { "another table's goods read without a scan", false, "billingRecord", "userBuyRecords", R"({"0":1})",
            kNoRight },
        { "another table's time read without a scan", false, "initialize", "countDownss", R"({"0":1})",
            kNoRight },
        { "goods on a member named with another's card", false, "commodity", "buyRecords",
            R"({"member_id":11,"user_id":2,"data":{"0":{"commodity_id":1,"number":1}}})",
            "会员卡未绑定：会员与会员卡不符" },
        { "goods hung on another table after a scan", true, "commodity", "buyRecords",
            R"({"billing_record_id":2,"data":{"0":{"id":1,"number":1}}})", kNoRight },
    };
    for (const int kind : { RemoteCaller::kMiniProgram, RemoteCaller::kSmartScreen })
        for (const int door : { Websocket, Transmit, SendData })
            for (const auto &c : cases)
                QTest::addRow("%s, %s: %s", kindName(kind), doorName(door), c.name)
                    << kind << door << c.openFirst << c.channel << c.signal << c.data << c.message;
}

void CustomerProofTest::customersAreRefused()
{
    QFETCH(int, kind);
    QFETCH(int, door);
    QFETCH(bool, openFirst);
    QFETCH(QString, channel);
    QFETCH(QString, signal);
    QFETCH(QString, data);
    QFETCH(QString, message);
    const int own = ready(kind, door, openFirst);
    QVERIFY(own > 0);
    // A wrong card password keeps its count (table passwordRefusal) and nothing else.
    const QStringList counts { "passwordRefusal" };
    const QString before = LocalSql::dump(counts);
    const QJsonObject reply
        = send(kind, door, channel, signal, json(data.replace("%own", QString::number(own))));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(LocalSql::dump(counts), before);
}

// The member's card as the customer's terminal sends it (the member the cloud signed in there; its
// payment password checked where sent), the customer's own table, and staff with the right.
void CustomerProofTest::theMemberAndStaffAsBefore_data()
{
    addRequestColumns();
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    const QString bound = "select member_id from billingRecord where number = %own and type = 0";
    const QString parked = "select printf('%.2f', order_price) from orders where type = 6";
    for (const int door : { Websocket, Transmit, SendData })
        for (const int kind : { RemoteCaller::kMiniProgram, RemoteCaller::kSmartScreen }) {
            QTest::addRow("%s, %s: the member's card with its password", kindName(kind), doorName(door))
                << kind << door << false << "serialPort"
                << "switchLights"
                << R"({"id":%own,"type":1,"member_id":11,"user_id":1,"pay_pwd":"246810"})" << bound << "11";
            QTest::addRow("%s, %s: the member's card as sent", kindName(kind), doorName(door))
                << kind << door << false << "serialPort"
                << "switchLights"
                << R"({"id":%own,"type":1,"member_id":11,"user_id":1})" << bound << "11";
            QTest::addRow("%s, %s: assistants on the member's card", kindName(kind), doorName(door))
                << kind << door << true << "billingRecord"
                << "singleAssistantPendings" << park("50", R"(,"member_id":11,"user_id":1)")
                << "select member_id from orders where type = 6"
                << "11";
            QTest::addRow(
                "%s, %s: assistants at the level's price on its table", kindName(kind), doorName(door))
                << kind << door << true << "billingRecord"
                << "singleAssistantPendings" << park("50") << parked << "55.00";
        }
    for (const int door : { Websocket, Transmit, SendData })
        QTest::addRow("mini-program, %s: the scanned table's bill read", doorName(door))
            << int(RemoteCaller::kMiniProgram) << door << false << "billingRecord"
            << "billingRecordPayShows"
            << R"({"id":2})"
            << "select count(*) from billingRecord"
            << "2";
    QTest::addRow("mini-program, websocket: its own session ended")
        << int(RemoteCaller::kMiniProgram) << int(Websocket) << true << "billingRecord"
        << "poolBillingFinishs"
        << R"({"id":%rec})"
        << "select type from billingRecord where number = 5"
        << "7";
    QTest::addRow("mini-program, relay sendData: its own session ended")
        << int(RemoteCaller::kMiniProgram) << int(SendData) << true << "billingRecord"
        << "poolBillingFinishs"
        << R"({"id":%rec})"
        << "select type from billingRecord where number = 5"
        << "7";
    for (const int door : { Websocket, Transmit, SendData }) {
        const int app = RemoteCaller::kApp;
        QTest::addRow("app with trade, %s: a card without a password", doorName(door))
            << app << door << false << "serialPort"
            << "switchLights"
            << R"({"id":3,"type":1,"member_id":11})" << bound << "11";
        QTest::addRow("app with trade, %s: assistants at a typed price", doorName(door))
            << app << door << false << "billingRecord"
            << "singleAssistantPendings" << park("0.01").replace(R"("pool_id":%own,)", "") << parked
            << "5.01";
        QTest::addRow("app with trade, %s: table 2 ended", doorName(door))
            << app << door << false << "billingRecord"
            << "poolBillingFinishs"
            << R"({"id":2})"
            << "select type from billingRecord where id = 2"
            << "7";
    }
}

void CustomerProofTest::theMemberAndStaffAsBefore()
{
    QFETCH(int, kind);
    QFETCH(int, door);
    QFETCH(bool, openFirst);
    QFETCH(QString, channel);
    QFETCH(QString, signal);
    QFETCH(QString, data);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    const int own = ready(kind, door, openFirst);
    QVERIFY(own > 0);
    data.replace("%rec", QString::number(m_ownRecord));
    const QJsonObject reply
        = send(kind, door, channel, signal, json(data.replace("%own", QString::number(own))));
    QVERIFY2(reply.value("status").toInt() == 200, qPrintable(reply.value("message").toString()));
    QVERIFY(!QJsonDocument(reply).toJson().contains(kPayPassword.toUtf8()));
    QCOMPARE(value(check.replace("%own", QString::number(own))), expected);
}

void CustomerProofTest::screenIdsNeverReachCustomers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("door");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("shown");
    for (const int kind : { RemoteCaller::kMiniProgram, RemoteCaller::kSmartScreen, RemoteCaller::kApp })
        for (const int door : { Websocket, Transmit, SendData })
            for (const char *signal : { "showPoolTables", "selectPoolTables" })
                QTest::addRow("%s, %s: %s", kindName(kind), doorName(door), signal)
                    << kind << door << signal
                    << (kind == RemoteCaller::kApp
                           && QLatin1String(signal) == QLatin1String("showPoolTables"));
}

// A smart screen is known by its bound id: no customer's terminal reads one; the staff's table
// details still show it.
void CustomerProofTest::screenIdsNeverReachCustomers()
{
    QFETCH(int, kind);
    QFETCH(int, door);
    QFETCH(QString, signal);
    QFETCH(bool, shown);
    const QJsonObject reply = send(kind, door, "poolTable", signal, json(R"({"0":2})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    const QByteArray text = QJsonDocument(reply).toJson();
    QCOMPARE(text.contains("screen-2"), shown);
    QCOMPARE(text.contains("equipmentId"), shown);
}

// Card passwords guessed over every door for one member wait longer each time, then the member's
// card is not bound from a customer's terminal at all for an hour; the counter binds it as before.
void CustomerProofTest::cardPasswordGuessesAreSlowed()
{
    const QString wrong = QStringLiteral("会员卡未绑定：支付密码错误");
    const QString slowed = PasswordAttempts::slowedMessage();
    const auto guess = [&](int i, const QString &password) {
        const int kind = i % 2 ? RemoteCaller::kMiniProgram : RemoteCaller::kSmartScreen;
        return send(kind, i % 3, "serialPort", "switchLights",
            QJsonObject { { "id", kind == RemoteCaller::kSmartScreen ? 4 : 3 }, { "type", 1 },
                { "member_id", 11 }, { "user_id", 1 }, { "pay_pwd", password } })
            .value("message")
            .toString();
    };
    const QStringList counts { "passwordRefusal" };
    const QString before = LocalSql::dump(counts);
    int waited = 0;
    QStringList answers;
    for (int i = 0; i < 12; ++i) {
        QString answer;
        while ((answer = guess(i, QString("1%1").arg(i, 5, 10, QChar('0')))) == slowed) {
            SystemClock::advance(1000);
            ++waited;
        }
        answers << answer;
    }
    const QString locked = QStringLiteral("会员卡未绑定：支付密码错误次数过多，请1小时后再试");
    QCOMPARE(
        answers.mid(0, PasswordAttempts::kAccountRefusals).count(wrong), PasswordAttempts::kAccountRefusals);
    QCOMPARE(answers.mid(PasswordAttempts::kAccountRefusals), (QStringList { locked, locked }));
    QCOMPARE(waited, 1 + 2 + 4 + 8 + 16 + 32 + 64);
    QCOMPARE(guess(0, kPayPassword), locked);
    // Nothing written but the member's count, kept locked for a restart.
    QCoreApplication::processEvents();
    QCOMPARE(LocalSql::dump(counts), before);
    QCOMPARE(LocalSql::rows("select name, refusals, account_locked from passwordRefusal"),
        QStringList { "card:1|10|1" });

    // The counter's cashier binds the card as always.
    const QJsonObject reply = send(RemoteCaller::kApp, Websocket, "serialPort", "switchLights",
        json(R"({"id":3,"type":1,"member_id":11})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    SystemClock::advance(PasswordAttempts::kAccountLockSeconds * 1000);
    QCOMPARE(send(RemoteCaller::kSmartScreen, Transmit, "serialPort", "switchLights",
                 QJsonObject { { "id", 4 }, { "type", 1 }, { "member_id", 11 }, { "user_id", 1 },
                     { "pay_pwd", kPayPassword } })
                 .value("status")
                 .toInt(),
        200);
}

void CustomerProofTest::miniProgramPlaysOnItsMembersCard_data()
{
    QTest::addColumn<int>("door");
    for (const int door : { Websocket, Transmit, SendData })
        QTest::addRow("%s", doorName(door)) << door;
}

// The mini-program opens table 5 on its member's card (100.00 stored) as it sends an opening (the
// member and the card, no password), ends its session 20 minutes later and pays it: the card
// covers the bill. Another table's session it may neither end nor close.
void CustomerProofTest::miniProgramPlaysOnItsMembersCard()
{
    QFETCH(int, door);
    const int mini = RemoteCaller::kMiniProgram;
    QVERIFY(LocalSql::run("update userMember set balance = 100 where id = 11"));
    const QJsonObject opened = send(
        mini, door, "serialPort", "switchLights", json(R"({"id":5,"type":1,"member_id":11,"user_id":1})"));
    QVERIFY2(opened.value("status").toInt() == 200, qPrintable(opened.value("message").toString()));
    const qint64 record = opened.value("billingId").toInt();
    QVERIFY(record > 0);
    QCOMPARE(value(QString("select member_id from billingRecord where id = %1").arg(record)),
        QStringLiteral("11"));

    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(12, 20)));
    const QString before = LocalSql::dump();
    for (const auto &other : { json(R"({"id":1})"), json(R"({"order_id":101})") }) {
        const QJsonObject refused = send(mini, door, "billingRecord", "poolBillingFinishs", other);
        QCOMPARE(refused.value("status").toInt(), 400);
        QCOMPARE(refused.value("message").toString(), kNoRight);
    }
    const QJsonObject closeOther
        = send(mini, door, "serialPort", "switchLights", json(R"({"id":1,"type":0,"pay":{}})"));
    QCOMPARE(closeOther.value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump(), before);

    const QJsonObject ended
        = send(mini, door, "billingRecord", "poolBillingFinishs", json(QString(R"({"id":%1})").arg(record)));
    QVERIFY2(ended.value("status").toInt() == 200, qPrintable(ended.value("message").toString()));
    const QJsonObject paid
        = send(mini, door, "serialPort", "switchLights", json(R"({"id":5,"type":0,"pay":{}})"));
    QVERIFY2(paid.value("status").toInt() == 200, qPrintable(paid.value("message").toString()));
    QCOMPARE(
        value(QString("select is_pay from billingRecord where id = %1").arg(record)), QStringLiteral("1"));
    // Paid by the card alone: no money line, a use of the card.
    QCOMPARE(value("select count(*) from payRecord"), QStringLiteral("0"));
    QVERIFY(value("select count(*) from memberCardUseRecord where member_id = 11") != "0");
    QVERIFY(value("select balance from userMember where id = 11").toDouble() < 100);
    QCOMPARE(value("select status from orders where id = (select order_id from billingRecord where id = "
                 + QString::number(record) + ")"),
        QStringLiteral("1"));
    // Table 1's session, the counter's, is as it was.
    QCOMPARE(value("select type || '|' || is_pay from billingRecord where id = 1"), QStringLiteral("0|0"));
}

// More made-up accounts from new terminal ids than the table of counts keeps, sent once the
// card's last wait ran out, the first of them named like the card's count: the member's count
// stays, on file too, and the tenth wrong password locks it.
void CustomerProofTest::madeUpNamesLeaveTheCardsCount()
{
    const QString wrong = QStringLiteral("会员卡未绑定：支付密码错误");
    const QString slowed = PasswordAttempts::slowedMessage();
    const QString locked = QStringLiteral("会员卡未绑定：支付密码错误次数过多，请1小时后再试");
    const auto guess = [&](const QString &password) {
        return send(RemoteCaller::kMiniProgram, Websocket, "serialPort", "switchLights",
            QJsonObject {
                { "id", 3 }, { "type", 1 }, { "member_id", 11 }, { "user_id", 1 }, { "pay_pwd", password } })
            .value("message")
            .toString();
    };
    for (int i = 0; i < PasswordAttempts::kAccountRefusals - 1; ++i) {
        QString answer;
        while ((answer = guess(QStringLiteral("9%1").arg(i, 5, 10, QChar('0')))) == slowed)
            SystemClock::advance(1000);
        QCOMPARE(answer, wrong);
    }
    SystemClock::advance(qint64(PasswordAttempts::kLongestWait) * 1000);

    // The first made-up accounts are named as the card's count was once kept, and as it is now.
    const QStringList posing { QStringLiteral("member:1"), QStringLiteral("card:1") };
    for (int i = 0; i <= PasswordAttempts::kMaxKept; ++i) {
        const QString name = i < posing.size() ? posing.at(i) : QStringLiteral("made-up-%1").arg(i);
        const QJsonObject made { { "0", name }, { "1", "x" }, { "2", 1 } };
        const QString answer = m_client
                                   ->fsend("initialize", "logins", made, RemoteCaller::kApp,
                                       QStringLiteral("new-%1").arg(i), true)
                                   .value("message")
                                   .toString();
        if (answer != QStringLiteral("账号或密码错误"))
            QFAIL(qPrintable(QStringLiteral("made-up name %1: ").arg(i) + answer));
    }

    QCoreApplication::processEvents();
    QCOMPARE(LocalSql::rows("select name, refusals from passwordRefusal"),
        QStringList { QStringLiteral("card:1|%1").arg(PasswordAttempts::kAccountRefusals - 1) });
    QCOMPARE(guess("988888"), wrong);
    QCOMPARE(guess(kPayPassword), locked);
}

// More scans from new client ids than the table of scans keeps: the mini-program still ends and
// buys for the session it opened, and its scan of another table may have gone (a read-only tie);
// one client's ties stay bounded.
void CustomerProofTest::scansLeaveTheCustomersTie()
{
    QCOMPARE(ready(RemoteCaller::kMiniProgram, Websocket, true), 5);
    QVERIFY(m_ownRecord > 0);
    for (int i = 0; i <= CustomerTables::kMaxScans; ++i)
        CustomerTables::noteAnswered(RemoteCaller::kMiniProgram, QStringLiteral("scanner-%1").arg(i),
            "poolTable", "showPoolTables", json(R"({"0":2})"), QJsonObject { { "status", 200 } });
    // Read through the websocket door too: a scan as the dispatcher notes it.
    QCOMPARE(send(RemoteCaller::kMiniProgram, Websocket, "poolTable", "showPoolTables", json(R"({"0":1})"))
                 .value("status")
                 .toInt(),
        200);

    const QJsonObject bought = send(RemoteCaller::kMiniProgram, Websocket, "commodity", "buyRecords",
        QJsonObject { { "billing_record_id", m_ownRecord }, { "data", QJsonObject() } });
    QVERIFY2(bought.value("message").toString() != kNoRight, qPrintable(bought.value("message").toString()));
    const QJsonObject ended = send(RemoteCaller::kMiniProgram, Websocket, "billingRecord",
        "poolBillingFinishs", QJsonObject { { "id", m_ownRecord } });
    QVERIFY2(ended.value("message").toString() != kNoRight, qPrintable(ended.value("message").toString()));

    // A client holds ties to its newest sessions only.
    for (int i = 0; i < CustomerTables::kMaxOpenedPerClient; ++i)
        CustomerTables::noteAnswered(RemoteCaller::kMiniProgram, "m1", "serialPort", "switchLights",
            json(R"({"type":1})"), QJsonObject { { "status", 200 }, { "billingId", 1000 + i } });
    QCOMPARE(CustomerTables::refusal(RemoteCaller::kMiniProgram, "m1", "billingRecord", "poolBillingFinishs",
                 QJsonObject { { "id", m_ownRecord } }),
        std::optional<QString>(kNoRight));
}

void CustomerProofTest::restart()
{
    // The event loop has run between the commands: nothing waits to be written.
    QCoreApplication::processEvents();
    PasswordAttempts::clear();
    CustomerTables::clear();
    StartUp::readBackRemoteDoors();
}

void CustomerProofTest::aCardsCountHoldsAcrossARestart_data()
{
    QTest::addColumn<int>("before"); // wrong passwords before the restart
    QTest::addColumn<int>("door");
    const int limit = PasswordAttempts::kAccountRefusals;
    for (const int door : { Websocket, Transmit }) {
        QTest::addRow("restart after the first guess, %s", doorName(door)) << 1 << door;
        QTest::addRow("restart in the waits, %s", doorName(door)) << limit - 1 << door;
        QTest::addRow("restart while locked, %s", doorName(door)) << limit << door;
    }
}

// The program started again between wrong payment passwords of a member's card: the card still
// locks at its tenth wrong guess, and stays locked for its hour.
void CustomerProofTest::aCardsCountHoldsAcrossARestart()
{
    QFETCH(int, before);
    QFETCH(int, door);
    const QString wrong = QStringLiteral("会员卡未绑定：支付密码错误");
    const QString slowed = PasswordAttempts::slowedMessage();
    const QString locked = QStringLiteral("会员卡未绑定：支付密码错误次数过多，请1小时后再试");
    int n = 0;
    const auto guess = [&](const QString &password) {
        QString answer;
        while ((answer = send(RemoteCaller::kMiniProgram, door, "serialPort", "switchLights",
                    QJsonObject { { "id", 3 }, { "type", 1 }, { "member_id", 11 }, { "user_id", 1 },
                        { "pay_pwd", password } })
                             .value("message")
                             .toString())
            == slowed)
            SystemClock::advance(1000);
        return answer;
    };
    for (; n < before; ++n)
        QCOMPARE(guess(QStringLiteral("9%1").arg(n, 5, 10, QChar('0'))), wrong);
    restart();
    for (; n < PasswordAttempts::kAccountRefusals; ++n)
        QCOMPARE(guess(QStringLiteral("9%1").arg(n, 5, 10, QChar('0'))), wrong);
    QCOMPARE(guess(kPayPassword), locked);
    SystemClock::advance(qint64(PasswordAttempts::kAccountLockSeconds - 60) * 1000);
    restart();
    QCOMPARE(guess(kPayPassword), locked);
    QCOMPARE(value("select count(*) from billingRecord where number = 3"), QStringLiteral("0"));
}

void CustomerProofTest::anOpenedTieActsAfterARestart_data()
{
    QTest::addColumn<int>("door");
    QTest::addColumn<QString>("action"); // "buy", "end", or "paid": paid at the counter before
    for (const int door : { Websocket, Transmit, SendData })
        for (const char *action : { "buy", "end", "paid" })
            QTest::addRow("%s, %s", doorName(door), action) << door << QString::fromLatin1(action);
}

// The program started again after a mini-program opened its table: it still buys for and ends
// the session it opened; a tie to a session paid in between is gone, and a scan is not kept.
void CustomerProofTest::anOpenedTieActsAfterARestart()
{
    QFETCH(int, door);
    QFETCH(QString, action);
    QCOMPARE(ready(RemoteCaller::kMiniProgram, door, true), 5);
    QVERIFY(m_ownRecord > 0);
    if (action == QLatin1String("paid"))
        QVERIFY(LocalSql::run(QString("update billingRecord set is_pay = 1 where id = %1").arg(m_ownRecord)));
    restart();

    const QJsonObject read = send(RemoteCaller::kMiniProgram, door, "billingRecord", "billingRecordPayShows",
        QJsonObject { { "id", 2 } });
    QCOMPARE(read.value("message").toString(), kNoRight);
    const QJsonObject reply = action == QLatin1String("buy")
        ? send(RemoteCaller::kMiniProgram, door, "commodity", "buyRecords",
            QJsonObject { { "billing_record_id", m_ownRecord }, { "data", QJsonObject() } })
        : send(RemoteCaller::kMiniProgram, door, "billingRecord", "poolBillingFinishs",
            QJsonObject { { "id", m_ownRecord } });
    if (action == QLatin1String("paid")) {
        QCOMPARE(reply.value("message").toString(), kNoRight);
        QCOMPARE(value("select count(*) from customerTie"), QStringLiteral("0"));
    } else {
        QVERIFY2(
            reply.value("message").toString() != kNoRight, qPrintable(reply.value("message").toString()));
    }
}

void CustomerProofTest::madeUpTerminalsHoldNoStock_data()
{
    QTest::addColumn<int>("door");
    for (const int door : { Websocket, Transmit, SendData })
        QTest::addRow("%s", doorName(door)) << door;
}

// 50 made-up terminal ids order 可乐 (421 units): a smart screen bound to no table and a
// mini-program at no table are refused with nothing written; the self-service store's orders are
// taken and hold nothing. Across a restart the table and the counter still sell every unit; once
// the hold is over the orders are let go and their ties go, and the count stays whole.
void CustomerProofTest::madeUpTerminalsHoldNoStock()
{
    QFETCH(int, door);
    const int screen = RemoteCaller::kSmartScreen;
    const int mini = RemoteCaller::kMiniProgram;
    const QString before = LocalSql::dump();
    for (int i = 0; i < 50; ++i) {
        const QString id = QStringLiteral("made-up-%1").arg(i);
        QCOMPARE(send(screen, door, "commodity", "buyRecords", goods(20), id).value("message").toString(),
            kNoRight);
        QCOMPARE(
            send(mini, door, "commodity", "buyRecords", goods(20), id).value("message").toString(), kNoRight);
    }
    QCoreApplication::processEvents();
    QCOMPARE(LocalSql::dump(), before);

    for (int i = 0; i < 50; ++i) {
        const QString id = QStringLiteral("made-up-%1").arg(i);
        for (const int units : { 21, 20 })
            QCOMPARE(send(mini, door, "commodity", "buyRecords", goods(units, true), id).value("message").toString(),
                QString("添加成功"));
    }
    QCOMPARE(value(kHeld), QString("0"));
    QCOMPARE(value("select repertory from commodity where id = 7"), QString("421"));
    QCOMPARE(value("select count(*) from customerTie where kind = 2"), QString("100"));

    restart();
    // A table takes 420 units and the counter sells the last one, paid in cash.
    QJsonObject table = goods(420);
    table.insert("billing_record_id", 1);
    const QJsonObject hung = Commodity().buyRecord(table);
    QVERIFY2(hung.value("status").toInt() == 200, qPrintable(hung.value("message").toString()));
    QJsonObject counter = goods(1);
    counter.insert("is_pay", 1);
    counter.insert("pay", json(R"({"0":{"money":5,"type":3}})"));
    const QJsonObject sold = Commodity().buyRecord(counter);
    QVERIFY2(sold.value("status").toInt() == 200, qPrintable(sold.value("message").toString()));
    QCOMPARE(value("select surplus from commodityInventoryRecord where id = 1"), QString("420"));

    // The hold is over: the next start lets the orders go, the count as the table and counter left it.
    SystemClock::advance(qint64(CustomerTables::kHoldMinutes) * 60 * 1000 + 1000);
    restart();
    QCoreApplication::processEvents();
    QCOMPARE(value("select count(*) from orders where type = 2 and status = 0"), QString("0"));
    QCOMPARE(value("select count(*) from orders where type = 2 and status = 4"), QString("100"));
    QCOMPARE(value("select count(*) from customerTie"), QString("0"));
    QCOMPARE(value("select count(*) from reversalCopyLine"), QString("0"));
    QCOMPARE(
        value("select sum(number) from userBuyRecord where is_pay = 0 and is_refund = 0"), QString("420"));
    QCOMPARE(value("select repertory from commodity where id = 7"), QString("0"));
}

void CustomerProofTest::terminalsHoldWithinBounds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("door");
    for (const int kind : { RemoteCaller::kMiniProgram, RemoteCaller::kSmartScreen })
        for (const int door : { Websocket, Transmit, SendData })
            QTest::addRow("%s, %s", kindName(kind), doorName(door)) << kind << door;
}

// A terminal with its table (the screen bound to table 4, the mini-program on the session it
// opened on table 5) orders goods of its own: what its orders hold stays within 20 units, an order
// beyond that is taken and holds nothing; an order is let go once its time is over or its table's
// session is paid, when the terminal orders next.
void CustomerProofTest::terminalsHoldWithinBounds()
{
    QFETCH(int, kind);
    QFETCH(int, door);
    QVERIFY(ready(kind, door, true) > 0);
    if (kind == RemoteCaller::kSmartScreen) {
        // Table 4 in play: the screen's orders are tied to its session.
        const QJsonObject opened
            = send(RemoteCaller::kApp, door, "serialPort", "switchLights", json(R"({"id":4,"type":1})"));
        QVERIFY2(opened.value("status").toInt() == 200, qPrintable(opened.value("message").toString()));
    }
    const auto order = [&](int units) {
        return send(kind, door, "commodity", "buyRecords", goods(units)).value("message").toString();
    };
    const QString taken = QStringLiteral("添加成功");
    for (const auto &[units, kept] : { std::pair { 15, 15 }, { 6, 15 }, { 5, 20 }, { 1, 20 } }) {
        QCOMPARE(order(units), taken);
        QCOMPARE(held(), QString::number(kept));
    }
    // Held against the other terminals only: the staff's stock is whole.
    QCOMPARE(value(kHeld), QString("0"));
    QCOMPARE(value("select repertory from commodity where id = 7"), QString("421"));

    // Its first order's time is over: the room it held is the next order's.
    QVERIFY(
        LocalSql::run(QString("update orders set order_time = '%1' where type = 2 and id = (select min(id) "
                              "from orders where type = 2)")
                          .arg(SystemClock::now()
                                   .addSecs(-60 * CustomerTables::kHoldMinutes - 1)
                                   .toString("yyyy-MM-dd hh:mm:ss"))));
    QCOMPARE(order(15), taken);
    QCOMPARE(held(), QString("20"));
    QCOMPARE(value("select group_concat(status) from (select status from orders where type = 2 order by id)"),
        QString("4,0,0,0,0"));
    QCOMPARE(value("select count(*) from customerTie where kind = 2"), QString("4"));

    // The table's session is paid: the orders tied to it go at the next order.
    QVERIFY(LocalSql::run("update billingRecord set is_pay = 1 where number in (4,5)"));
    QCOMPARE(order(20), taken);
    QCOMPARE(value("select group_concat(status) from (select status from orders where type = 2 order by id)"),
        QString("4,4,4,4,4,0"));
    QCOMPARE(value("select count(*) from customerTie where kind = 2"), QString("1"));
}

// 300 made-up terminal ids, mini-programs and smart screens in turn over every door, order 可乐 at
// the self-service store, 10 units each of the 40 in stock: each order is taken and holds nothing,
// and one paid takes its units then. The real terminals' orders are taken and hold 20 units
// against the other terminals (the mini-program on the table it opened, the screen for its table,
// a member signed in at the store), yet a table and the counter sell every unit. A made-up id's
// order paid then is refused with nothing written, and so is one more unit at the counter; the
// stock never reads below zero. Nothing is held for the made-up ids across a restart, and nothing
// at all once the orders lapse.
void CustomerProofTest::noStrangerCrowdsOutACustomer()
{
    const int mini = RemoteCaller::kMiniProgram;
    const int screen = RemoteCaller::kSmartScreen;
    QVERIFY(LocalSql::runAll({ "update commodity set repertory = 40",
        "update commodityInventoryRecord set number = 40, surplus = 40" }));
    const auto stock = [] {
        return value("select repertory from commodity where id = 7") + '/'
            + value("select sum(surplus) from commodityInventoryRecord") + '/' + held();
    };
    const auto message = [](const QJsonObject &reply) { return reply.value("message").toString(); };
    const QString taken = QStringLiteral("添加成功");

    QStringList answers;
    for (int i = 0; i < 300; ++i)
        answers << message(send(i % 2 ? screen : mini, i / 2 % 3, "commodity", "buyRecords", goods(10, true),
            QStringLiteral("made-up-%1").arg(i)));
    QCOMPARE(answers.count(taken), 300);
    QCOMPARE(stock(), QString("40/40/0"));
    restart();
    QCOMPARE(stock(), QString("40/40/0"));
    const auto payStrangers = [](const char *client) {
        return Orders().payTheBill(json(QString(R"({"id":%1,"type":2,"pay":{"0":{"type":3,"money":50,)"
                                                R"("is_online_pay":0}}})")
                                            .arg(value(QString("select min(owner_id) from customerTie where "
                                                               "client_id = '%1'")
                                                           .arg(client)))));
    };
    QCOMPARE(payStrangers("made-up-1").value("status").toInt(), 200);
    QCOMPARE(stock(), QString("30/30/0"));

    QCOMPARE(ready(mini, Websocket, true), 5);
    QCOMPARE(message(send(mini, Websocket, "commodity", "buyRecords", goods(8))), taken);
    const QJsonObject opened
        = send(RemoteCaller::kApp, Transmit, "serialPort", "switchLights", json(R"({"id":4,"type":1})"));
    QVERIFY2(opened.value("status").toInt() == 200, qPrintable(message(opened)));
    QCOMPARE(message(send(screen, Transmit, "commodity", "buyRecords", goods(8))), taken);
    QJsonObject member = goods(4, true);
    member.insert("member_id", 11);
    member.insert("user_id", 1);
    QCOMPARE(message(send(mini, SendData, "commodity", "buyRecords", member, "member-phone")), taken);
    QCOMPARE(stock(), QString("30/30/20"));
    QCOMPARE(value(kHeld), QString("0"));

    QJsonObject table = goods(5);
    table.insert("billing_record_id", 1);
    QCOMPARE(message(Commodity().buyRecord(table)), taken);
    const auto counter = [](int units) {
        QJsonObject sale = goods(units);
        sale.insert("is_pay", 1);
        sale.insert("pay", QJsonObject { { "0", QJsonObject { { "money", 5 * units }, { "type", 3 } } } });
        return Commodity().buyRecord(sale);
    };
    QCOMPARE(message(counter(25)), QString("购买成功"));
    QCOMPARE(stock(), QString("0/5/20"));
    QCOMPARE(message(counter(1)), kNotEnough);

    QCoreApplication::processEvents();
    const QString before = LocalSql::dump();
    QCOMPARE(message(payStrangers("made-up-0")), kNotEnough);
    QCoreApplication::processEvents();
    QCOMPARE(LocalSql::dump(), before);

    restart();
    QCOMPARE(stock(), QString("0/5/20"));
    SystemClock::advance(qint64(CustomerTables::kHoldMinutes) * 60 * 1000 + 1000);
    restart();
    QCoreApplication::processEvents();
    QCOMPARE(value("select count(*) from orders where type = 2 and status = 0"), QString("0"));
    QCOMPARE(value("select count(*) from customerTie where kind = 2"), QString("0"));
    QCOMPARE(value("select count(*) from reversalCopyLine"), QString("0"));
    QCOMPARE(stock(), QString("0/5/0"));
}

void CustomerProofTest::strangersNeverRefuseTheStaff_data()
{
    QTest::addColumn<int>("door");
    for (const int door : { Websocket, Transmit, SendData })
        QTest::addRow("%s", doorName(door)) << door;
}

// 10 units of 可乐; tables 1 and 2 run with their smart screens ("screen-1", "screen-2"), the app
// opens table 4 ("screen-4") and the mini-program "m1" its table 5; "m1" and "screen-4" order 3
// units each of their own, held against the other terminals. 50 made-up ids of each kind scan every
// running table and order a unit of their own: taken, holding nothing. The counter, the staff's
// lines on every running table and each table's own screen on its table still sell every unit;
// a stranger's order beyond what the holds leave is refused with nothing written, and so is a
// unit more at the counter: the stock never reads below zero. After the hold time, with no
// terminal ordering meanwhile, nothing is held, though no order has been let go yet.
void CustomerProofTest::strangersNeverRefuseTheStaff()
{
    QFETCH(int, door);
    const int mini = RemoteCaller::kMiniProgram;
    const int screen = RemoteCaller::kSmartScreen;
    const auto message = [](const QJsonObject &reply) { return reply.value("message").toString(); };
    const QString taken = QStringLiteral("添加成功");
    QVERIFY(LocalSql::runAll({ "update commodity set repertory = 10",
        "update commodityInventoryRecord set number = 10, surplus = 10",
        "update poolTable set equipmentId = 'screen-1' where id = 1" }));

    QCOMPARE(ready(mini, door, true), 5);
    const QJsonObject opened
        = send(RemoteCaller::kApp, door, "serialPort", "switchLights", json(R"({"id":4,"type":1})"));
    QVERIFY2(opened.value("status").toInt() == 200, qPrintable(message(opened)));
    const qint64 session4
        = value("select id from billingRecord where number = 4 and is_pay = 0").toLongLong();
    QVERIFY(session4 > 0);
    QCOMPARE(message(send(mini, door, "commodity", "buyRecords", goods(3))), taken);
    QCOMPARE(message(send(screen, door, "commodity", "buyRecords", goods(3))), taken);
    QCOMPARE(held(), QString("6"));

    const QList<qint64> running { 1, 2, 4, 5 };
    for (int i = 0; i < 50; ++i)
        for (const int kind : { mini, screen }) {
            const QString id = QStringLiteral("made-up-%1-%2").arg(kind == mini ? "mini" : "screen").arg(i);
            for (const qint64 table : running)
                QCOMPARE(send(kind, door, "poolTable", "showPoolTables", QJsonObject { { "0", table } }, id)
                             .value("status")
                             .toInt(),
                    200);
            QCOMPARE(
                message(send(kind, door, "commodity", "buyRecords", goods(1, kind == screen), id)), taken);
        }
    QCOMPARE(held(), QString("6"));
    QCOMPARE(value("select count(*) from orders where type = 2 and status = 0"), QString("102"));

    // The counter, then the staff app on every running table, then each table's own screen.
    QJsonObject counter = goods(1);
    counter.insert("is_pay", 1);
    counter.insert("pay", json(R"({"0":{"money":5,"type":3}})"));
    QCOMPARE(message(Commodity().buyRecord(counter)), QString("购买成功"));
    const auto line = [](qint64 session) {
        QJsonObject sale = goods(1);
        sale.insert("billing_record_id", session);
        return sale;
    };
    const QList<qint64> sessions { 1, 2, session4, m_ownRecord };
    for (const qint64 session : sessions)
        QCOMPARE(message(send(RemoteCaller::kApp, door, "commodity", "buyRecords", line(session))), taken);
    for (const auto &[id, session] :
        { std::pair { "screen-1", qint64(1) }, { "screen-2", 2 }, { "screen-4", session4 } })
        QCOMPARE(message(send(screen, door, "commodity", "buyRecords", line(session), id)), taken);
    // 2 units are left: a terminal meets the holds of the others, the staff do not.
    QCoreApplication::processEvents();
    const QString before = LocalSql::dump();
    QCOMPARE(message(send(mini, door, "commodity", "buyRecords", goods(1), "made-up-mini-0")), kNotEnough);
    QCoreApplication::processEvents();
    QCOMPARE(LocalSql::dump(), before);
    counter.insert("pay", json(R"({"0":{"money":10,"type":3}})"));
    counter.insert("data", goods(2).value("data"));
    QCOMPARE(message(Commodity().buyRecord(counter)), QString("购买成功"));
    QCOMPARE(message(Commodity().buyRecord(goods(1))), kNotEnough);
    QCOMPARE(value("select repertory from commodity where id = 7"), QString("0"));
    QCOMPARE(value("select surplus from commodityInventoryRecord where id = 1"), QString("7"));
    QCOMPARE(value("select sum(number) from userBuyRecord where billing_record_id > 0"), QString("7"));

    // The hold time is over and no terminal ordered: nothing is held, before anything let the orders go.
    SystemClock::advance(qint64(CustomerTables::kHoldMinutes) * 60 * 1000 + 1000);
    QCoreApplication::processEvents();
    QCOMPARE(held(), QString("0"));
    QCOMPARE(value("select count(*) from orders where type = 2 and status = 0"), QString("102"));
    QCOMPARE(value("select repertory from commodity where id = 7"), QString("0"));
}

// A screen's unpaid order of all 10 units, made by an earlier version that let it hold them for
// everyone (its line in the staff's count, the running count lowered): the next start lets the
// counter sell them, the order holding them against the other terminals until its time is over.
void CustomerProofTest::anOrderHeldByAnEarlierVersionLetsTheStaffSell()
{
    const QString orderedAt = SystemClock::now().addSecs(-60).toString("yyyy-MM-dd hh:mm:ss");
    QVERIFY(LocalSql::runAll({ "update commodity set repertory = 0",
        "update commodityInventoryRecord set number = 10, surplus = 10",
        QString("insert into orders (id,type,status,pending,order_time) values (900,2,0,1,'%1')").arg(orderedAt),
        "insert into userBuyRecord (id,order_id,billing_record_id,area_id,commodity_id,commodity_name,number,"
        "unit_price,total_price,is_pay,is_refund) values (9001,900,0,1,7,'可乐',10,5,50,0,0)",
        "insert into customerTie (client_id,kind,owner_id,turn,session_id) values ('screen-2',2,900,1,2)" }));
    QCOMPARE(value(kHeld), QString("10"));

    restart();
    QCOMPARE(value(kHeld), QString("0"));
    QCOMPARE(held(), QString("10"));
    QCOMPARE(value("select repertory from commodity where id = 7"), QString("10"));
    QJsonObject counter = goods(10);
    counter.insert("is_pay", 1);
    counter.insert("pay", json(R"({"0":{"money":50,"type":3}})"));
    QCOMPARE(Commodity().buyRecord(counter).value("message").toString(), QString("购买成功"));
    QCOMPARE(value("select surplus || '/' || (select repertory from commodity where id = 7) from "
                   "commodityInventoryRecord"),
        QString("0/0"));
    // The order cannot be paid now: the stock never reads below zero.
    QCOMPARE(Orders()
                 .payTheBill(json(R"({"id":900,"type":2,"pay":{"0":{"type":3,"money":50,"is_online_pay":0}}})"))
                 .value("message")
                 .toString(),
        kNotEnough);
    QCOMPARE(value("select surplus from commodityInventoryRecord"), QString("0"));
}

void CustomerProofTest::onlyTheMembersOwnCardMoves_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("door");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("claim"); // the fields naming a member, a card or a venue
    QTest::addColumn<QString>("message"); // empty: the member's own card moves
    const QString mismatch = QStringLiteral("会员卡未绑定：会员与会员卡不符");
    const QString noMember = QStringLiteral("会员卡未绑定：未指明会员");
    const struct
    {
        const char *name;
        const char *claim;
        QString message;
    } claims[] = {
        { "own card", R"("member_id":11,"user_id":1)", QString() },
        { "own card, origin_stadium", R"("member_id":11,"user_id":1,"origin_stadium":8)", QString() },
        { "own card, user_cloud_id", R"("member_id":11,"user_id":1,"user_cloud_id":9)", QString() },
        { "another member's card", R"("member_id":12,"user_id":1)", mismatch },
        { "card without a member", R"("member_id":12)", noMember },
        { "own card without a member", R"("member_id":11)", noMember },
        { "another member named", R"("member_id":11,"user_id":2)", mismatch },
        { "another's card, origin_stadium", R"("member_id":12,"user_id":1,"origin_stadium":8)", mismatch },
        { "another's card, user_cloud_id", R"("member_id":12,"user_id":1,"user_cloud_id":9)", mismatch },
        { "another's card, user_member_cloud_id",
            R"("member_id":12,"user_id":1,"user_member_cloud_id":5,"user_cloud_id":9,"origin_stadium":8)",
            mismatch },
        { "another chain member's card", R"("user_member_cloud_id":5,"user_cloud_id":10,"origin_stadium":8)",
            mismatch },
        { "chain card without a member", R"("user_member_cloud_id":5,"origin_stadium":8)", noMember },
        { "card named as no number", R"("member_id":"0x0C","user_id":1)",
            QStringLiteral("会员卡未绑定：会员信息有误") },
    };
    for (const int kind : { RemoteCaller::kMiniProgram, RemoteCaller::kSmartScreen })
        for (const int door : { Websocket, Transmit, SendData })
            for (const char *action : { "open", "bind", "buy goods", "close" })
                for (const auto &c : claims)
                    QTest::addRow("%s, %s, %s: %s", kindName(kind), doorName(door), action, c.name)
                        << kind << door << QString::fromLatin1(action) << QString::fromLatin1(c.claim)
                        << c.message;
}

// A customer's terminal spends a card only for the member it names, and only that member's own
// card, whichever fields beside them name a venue or a chain member: opening on the card, an
// assistant order bound to it, a goods order on it, and the close that charges it. 张三's card 11
// holds 100.00 here; 李四 (member 2) holds card 12 (22.00); chain member 9 of venue 8 holds the
// chain's card 5. Every other
// request is refused and leaves the cards, the bills and the mirror queue as they were.
void CustomerProofTest::onlyTheMembersOwnCardMoves()
{
    QFETCH(int, kind);
    QFETCH(int, door);
    QFETCH(QString, action);
    QFETCH(QString, claim);
    QFETCH(QString, message);
    QVERIFY(LocalSql::runAll({
        "update userMember set balance = 100 where id = 11",
        "insert into user (id,name,tel,status) values (2,'李四','13700000002',1)",
        "insert into userMember (id,user_id,type,name,status,balance) values (12,2,1,'储值卡',1,22)",
        "delete from userMemberCloud",
        "insert into userMemberCloud (ids,id,user_id,stadium_id,type,name,status,balance) values "
        "(1,5,9,8,1,'储值卡',1,50)",
        "insert or replace into commodity (id,name,price,repertory) values (5,'可乐',5,20)",
        "delete from commodityInventoryRecord",
        "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
        "(3,5,1,20,20,2)",
    }));
    g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 } };
    const int own = ready(kind, door, action == "bind");
    QVERIFY(own > 0);
    const QString fields = claim.isEmpty() ? QString() : QStringLiteral(",") + claim;
    QString check;
    QJsonObject request;
    if (action == "open") {
        request = json(QStringLiteral(R"({"id":%1,"type":1%2})").arg(own).arg(fields));
        check = QStringLiteral("select member_id from billingRecord where number = %1 and type = 0").arg(own);
    } else if (action == "bind") {
        request = json(park("50", qPrintable(fields)).replace("%own", QString::number(own)));
        check = QStringLiteral("select member_id from orders where type = 6");
    } else if (action == "buy goods") {
        request = json(QStringLiteral(R"({"billing_record_id":0,"data":{"0":{"area_id":1,"commodity_id":5,)"
                                      R"("commodity_name":"可乐","number":1,"unit_price":5}}%1})")
                           .arg(fields));
        check = QStringLiteral("select member_id from orders where type = 2");
    } else {
        // The member's own terminal opened its table on the card; twenty minutes later it closes.
        const QJsonObject opened = send(kind, door, "serialPort", "switchLights",
            json(QStringLiteral(R"({"id":%1,"type":1,"member_id":11,"user_id":1})").arg(own)));
        QVERIFY2(opened.value("status").toInt() == 200, qPrintable(opened.value("message").toString()));
        SystemClock::advance(20 * 60 * 1000);
        request = json(QStringLiteral(R"({"id":%1,"type":0,"pay":{}%2})").arg(own).arg(fields));
        check = QStringLiteral("select balance < 100 from userMember where id = 11");
    }
    QVERIFY(!request.isEmpty());
    const QString channel = action == "open" || action == "close" ? "serialPort"
        : action == "bind"                                        ? "billingRecord"
                                                                  : "commodity";
    const QString signal = action == "open" || action == "close" ? "switchLights"
        : action == "bind"                                       ? "singleAssistantPendings"
                                                                 : "buyRecords";
    const QString before = LocalSql::dump();
    const QJsonObject reply = send(kind, door, channel, signal, request);
    if (message.isEmpty()) {
        QVERIFY2(reply.value("status").toInt() == 200, qPrintable(reply.value("message").toString()));
        QCOMPARE(value(check), action == "close" ? QStringLiteral("1") : QStringLiteral("11"));
    } else {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(reply.value("message").toString(), message);
        QCOMPARE(LocalSql::dump(), before);
    }
    // No one else's card ever moves.
    QCOMPARE(value("select printf('%.2f', balance) from userMember where id = 12"), QStringLiteral("22.00"));
    QCOMPARE(
        value("select printf('%.2f', balance) from userMemberCloud where id = 5"), QStringLiteral("50.00"));
}

// A card's count an earlier version kept under the account mark ("account:member:1", locked for
// the hour) is read back as the card's at start: the card stays locked, its row renamed.
void CustomerProofTest::anEarlierCardCountIsKept()
{
    const qint64 now = SystemClock::now().toMSecsSinceEpoch();
    QVERIFY(
        LocalSql::run(QStringLiteral("insert into passwordRefusal (name,refusals,locked_until,account_locked,"
                                     "last_refusal) values ('account:member:1',10,%1,1,%2)")
                          .arg(now + 3000 * 1000)
                          .arg(now - 600 * 1000)));
    restart();
    const QJsonObject reply = send(RemoteCaller::kMiniProgram, Websocket, "serialPort", "switchLights",
        json(R"({"id":3,"type":1,"member_id":11,"user_id":1,"pay_pwd":"246810"})"));
    QCOMPARE(reply.value("message").toString(),
        QStringLiteral("会员卡未绑定：支付密码错误次数过多，请1小时后再试"));
    QCoreApplication::processEvents();
    QCOMPARE(LocalSql::rows("select name, refusals, account_locked from passwordRefusal"),
        QStringList { "card:1|10|1" });
}

#include "CustomerProofTest.moc"
