/*
 * Checks which tables a remote or counter sender may act on, and who may open a table with a
 * prepayment. Each data row names a sender, and send() carries its command through the websocket
 * client, the page's relay or the serial port object and hands back the JSON reply. The tests
 * judge the reply's status and message, then query the database or compare full dumps taken before
 * and after. The command table and client are built once in initTestCase(), while init() restores
 * rows, login, sessions and scans before every data row, so no row depends on another.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/serialport/ChargedVenue.h"
#include "bridge/serialport/MySerialPort.h"
#include "services/SystemClock.h"
#include "services/remote/CustomerTables.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

// Text that fails to parse, or whose top level is not an object, gives an empty object and no
// error. A typing slip in a row's JSON therefore sends a command without arguments, which may be
// refused for the wrong reason.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Joins the column's rows with commas, so an unexpected extra row changes the text and fails the
// comparison: two rows of 7 read "7,7", not "7".
QString value(const QString &sql)
{
    return LocalSql::column(sql).join(QLatin1Char(','));
}

// Who sends: the websocket's terminals by their client ids, the same through the page's relay,
// the app logged in with the trade right, the counter's own page.
enum Sender { MiniProgram, OtherMiniProgram, SmartScreen, RelayedMiniProgram, RelayedScreen, App, Counter };

// Separates a refusal for lack of rights from other 400 replies. The staff prepayment rows expect
// the same status with a different message.
const QString kNoRight = QStringLiteral("您无此操作权限");

} // namespace

// A customer's terminal acts on its own table only, and opens it without claiming money paid.
// Tables 1 and 2 are in use (sessions 1 and 2, orders 101 and 102), table 3 is free; the smart
// screen "screen-2" stands at table 2, "screen-3" at table 3; the mini-program "m1" scanned
// table 1. A refusal answers 400 and leaves every table as it was.
class CustomerTableTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void anotherTablesRecordIsRefused_data();
    void anotherTablesRecordIsRefused();
    void ownTableAsBefore_data();
    void ownTableAsBefore();
    void theSessionItOpenedIsItsOwn();
    void customersOpenWithoutPrepayment_data();
    void customersOpenWithoutPrepayment();
    void staffPrepaymentIsAPayLine_data();
    void staffPrepaymentIsAPayLine();
    void staffPrepaymentBooked_data();
    void staffPrepaymentBooked();

private:
    // Takes the sender as an int because the data columns are declared as int.
    QJsonObject send(int sender, const QString &channel, const QString &signal, const QJsonObject &data);

    // Declared first, so it is destroyed after the members below that work on the venue it holds.
    std::unique_ptr<TestAppDir> m_dir;
    // m_client keeps the address of this table, so it must stay declared before m_client and
    // outlive it.
    Remote::CommandTable m_table;
    std::unique_ptr<WebsocketC> m_client;
    MySerialPort m_port { nullptr, 0 };
};

static RegisterTestClass<CustomerTableTest> registered;

// Runs once for the class. m_client is handed m_table, while the relayed path in send() builds a
// PoolTable that is given no table, which is why the shared instance is filled as well.
void CustomerTableTest::initTestCase()
{
    QVERIFY(openChargedVenue(m_dir));
    RemoteCommands::fill(m_table);
    RemoteCommands::fill(Remote::CommandTable::instance());
    m_client = std::make_unique<WebsocketC>(&m_table);
}

// Runs before every data row, not just every test function. A failed check here keeps that row's
// test body from running on a half-built fixture.
void CustomerTableTest::init()
{
    // Only the tables named here are emptied; rows that openChargedVenue() put in others stay for
    // the whole class. A test that writes to a further table must add it here, or its rows leak
    // into the next test.
    for (const char *name : { "poolTable", "billingRecord", "orders", "payRecord", "income", "erase", "sql",
             "stopRecord", "message", "requestForOrder", "assistantRecord" })
        QVERIFY(LocalSql::run(QString("delete from %1").arg(name)));
    // Session ids 1 and 2 equal their table numbers, but order ids start at 101, so a command that
    // names order_id 102 cannot succeed by matching a session id. The column name end is quoted
    // because END is an SQL keyword.
    QVERIFY(LocalSql::runAll({
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,is_scan_QR_codes,comNumber,"
        "comChannel,fee_time,is_free,equipmentId) values "
        "(1,1,1,1,1,1,1,1,'2026-12-14 11:00:00',0,''),"
        "(2,2,1,1,1,1,1,2,'2026-12-14 11:00:00',0,'screen-2'),"
        "(3,3,1,1,0,1,1,3,'',0,'screen-3')",
        "insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,timer,\"end\",discount,"
        "user_id) values (1,0,1,1,1,101,'2026-12-14 11:00:00','2026-12-14 12:00:00','',1,0),"
        "(2,0,1,2,2,102,'2026-12-14 11:00:00','2026-12-14 12:00:00','',1,0)",
        "insert into orders (id,type,status) values (101,1,0),(102,1,0)",
    }));
    g_bLightConfigured = true;
    g_nComStatus = 0;
    g_bHasRemoteClient = true;
    g_strIsChain = QStringLiteral("0");
    TestAppDir::logIn(5, 2, { "trade" }, 100);
    // Old sessions are closed before "a1" is opened, since the reverse order would drop it. "a1"
    // is the client id that send() uses for App, and this account carries its trade right.
    RemoteCaller::closeAllSessions();
    RemoteCaller::openSession("a1", RemoteCaller::Account { 6, 3, 0, false, { "trade" } });
    // Must come before the two scans below, otherwise it would wipe the links they make. Sessions
    // opened by mini-programs in an earlier row are forgotten here too.
    CustomerTables::clear();
    // The mini-program scanned table 1's code, over the websocket and through the relay.
    QCOMPARE(send(MiniProgram, "poolTable", "showPoolTables", json(R"({"0":1})")).value("status").toInt(), 200);
    QCOMPARE(send(RelayedMiniProgram, "poolTable", "showPoolTables", json(R"({"0":1})")).value("status").toInt(),
        200);
}

// The client goes while m_table still exists, and the venue goes last. The caller sessions and
// customer tables are program-wide, so they are cleared rather than left to the next test class.
void CustomerTableTest::cleanupTestCase()
{
    RemoteCaller::closeAllSessions();
    CustomerTables::clear();
    m_client.reset();
    SystemClock::release();
    m_dir.reset();
}

// The same client id is used on both routes, "m1" for the mini-program and "screen-2" for the
// screen, so paired rows differ only in the way the command arrives. The Counter case ignores
// channel and signal and always calls switchLight, so it fits only rows that switch a table's
// light.
QJsonObject CustomerTableTest::send(int sender, const QString &channel, const QString &signal, const QJsonObject &data)
{
    // The relay takes channel and signal as one string, for example "poolTable,showPoolTables",
    // and the sender's kind and id travel in "extra" instead of as call arguments.
    const auto relayed = [&](int kind, const char *id) {
        return PoolTable().syncData(QJsonObject { { "method", channel + "," + signal }, { "body", data },
            { "extra", QJsonObject { { "room", "7" }, { "server", kind }, { "id", id } } } });
    };
    switch (Sender(sender)) {
    case MiniProgram:
        return m_client->fsend(channel, signal, data, RemoteCaller::kMiniProgram, "m1", true);
    case OtherMiniProgram:
        return m_client->fsend(channel, signal, data, RemoteCaller::kMiniProgram, "m2", true);
    case SmartScreen:
        return m_client->fsend(channel, signal, data, RemoteCaller::kSmartScreen, "screen-2", true);
    case RelayedMiniProgram:
        return relayed(RemoteCaller::kMiniProgram, "m1");
    case RelayedScreen:
        return relayed(RemoteCaller::kSmartScreen, "screen-2");
    case App:
        return m_client->fsend(channel, signal, data, RemoteCaller::kApp, "a1", true);
    case Counter:
        return m_port.switchLight(data);
    }
    // Reached only by a number outside the enum. The empty object reads as status 0, which fails a
    // check for 200 as well as one for 400.
    return QJsonObject();
}

// Builds 36 rows: seven commands times five senders, plus the screen opening a foreign table.
// Mini-program "m1" and the screen each name the other's table, while "m2", which scanned nothing,
// names table 1.
void CustomerTableTest::anotherTablesRecordIsRefused_data()
{
    QTest::addColumn<int>("sender");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("data");
    // Each command naming table 2's session, and the same naming table 1's.
    const struct
    {
        const char *name;
        const char *channel;
        const char *signal;
        const char *table2;
        const char *table1;
    } commands[] = {
        { "goods", "commodity", "buyRecords", R"({"billing_record_id":2,"data":{"0":{"id":1,"number":10}}})",
            R"({"billing_record_id":1,"data":{"0":{"id":1,"number":10}}})" },
        { "end", "billingRecord", "poolBillingFinishs", R"({"id":2})", R"({"id":1})" },
        { "end by order", "billingRecord", "poolBillingFinishs", R"({"order_id":102})", R"({"order_id":101})" },
        { "close", "serialPort", "switchLights", R"({"id":2,"type":0,"is_free":1})", R"({"id":1,"type":0,"is_free":1})" },
        { "service request", "orders", "equipmentApplys", R"({"type":4,"billing_id":2})", R"({"type":4,"billing_id":1})" },
        { "assistant", "poolTable", "addAssistants", R"({"billing_record_id":2,"assistant_user":1,"min":60})",
            R"({"billing_record_id":1,"assistant_user":1,"min":60})" },
        { "payment", "orders", "onlinePays", R"({"id":102})", R"({"id":101})" },
    };
    // For "end", the "m1" rows send id 2, and the "m2" and screen rows send id 1. A new command
    // needs both a table 1 and a table 2 form, or some sender would be tested on its own table.
    for (const auto &c : commands) {
        QTest::addRow("mini-program on table 2, %s", c.name) << int(MiniProgram) << c.channel << c.signal << c.table2;
        QTest::addRow("relayed mini-program on table 2, %s", c.name)
            << int(RelayedMiniProgram) << c.channel << c.signal << c.table2;
        QTest::addRow("a mini-program that scanned nothing, %s", c.name)
            << int(OtherMiniProgram) << c.channel << c.signal << c.table1;
        QTest::addRow("screen of table 2 on table 1, %s", c.name) << int(SmartScreen) << c.channel << c.signal << c.table1;
        QTest::addRow("relayed screen of table 2 on table 1, %s", c.name)
            << int(RelayedScreen) << c.channel << c.signal << c.table1;
    }
    // Stands outside the loop because table 3 is free and has no session to name; the command
    // gives the table's own id.
    QTest::newRow("screen of table 2 opens table 3")
        << int(SmartScreen) << "serialPort" << "switchLights" << R"({"id":3,"type":1})";
}

void CustomerTableTest::anotherTablesRecordIsRefused()
{
    QFETCH(int, sender);
    QFETCH(QString, channel);
    QFETCH(QString, signal);
    QFETCH(QString, data);
    // The dump is taken after init() has done its scans, so any difference later comes from the
    // refused command alone. Status and message would not reveal a command that wrote first and
    // refused afterwards.
    const QString before = LocalSql::dump();
    const QJsonObject reply = send(sender, channel, signal, json(data));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), kNoRight);
    QCOMPARE(LocalSql::dump(), before);
}

// The terminal's own table, and staff on any table: the end goes through as it always did. (A
// mini-program acts on the sessions it opened, not on the table it scanned: see below.)
void CustomerTableTest::ownTableAsBefore_data()
{
    // The record column holds the session expected to end. It is given separately because one row
    // names the session by its order, 102, and not by its id.
    QTest::addColumn<int>("sender");
    QTest::addColumn<QString>("data");
    QTest::addColumn<int>("record");
    QTest::newRow("screen, its table") << int(SmartScreen) << R"({"id":2})" << 2;
    QTest::newRow("screen, its table's order") << int(SmartScreen) << R"({"order_id":102})" << 2;
    QTest::newRow("relayed screen, its table") << int(RelayedScreen) << R"({"id":2})" << 2;
    QTest::newRow("app with trade, table 1") << int(App) << R"({"id":1})" << 1;
    QTest::newRow("app with trade, table 2") << int(App) << R"({"id":2})" << 2;
}

void CustomerTableTest::ownTableAsBefore()
{
    QFETCH(int, sender);
    QFETCH(QString, data);
    QFETCH(int, record);
    const QJsonObject reply = send(sender, "billingRecord", "poolBillingFinishs", json(data));
    QCOMPARE(reply.value("status").toInt(), 200);
    // Type 7 marks the ended session; the fixture inserts both sessions with type 0.
    QCOMPARE(value(QString("select type from billingRecord where id = %1").arg(record)), QString("7"));
    // 3 - record picks the other fixture session, 2 for 1 and 1 for 2, and proves that it is still
    // running.
    QCOMPARE(value(QString("select type from billingRecord where id = %1").arg(3 - record)), QString("0"));
}

// A mini-program that opened a session may end it; another one may not.
void CustomerTableTest::theSessionItOpenedIsItsOwn()
{
    // "m2" has scanned nothing in init(), so its right to end this session can come only from
    // having opened it.
    const QJsonObject opened = send(OtherMiniProgram, "serialPort", "switchLights", json(R"({"id":3,"type":1})"));
    QCOMPARE(opened.value("status").toInt(), 200);
    const int record = opened.value("billingId").toInt();
    // The fixture holds ids 1 and 2, so a larger id proves a new session. It also catches a reply
    // without billingId, which would read as 0.
    QVERIFY(record > 2);
    const QJsonObject end { { "id", record } };

    // Taken after the opening, so the new session belongs to the state that the refused attempt
    // must leave alone.
    const QString before = LocalSql::dump();
    QCOMPARE(send(MiniProgram, "billingRecord", "poolBillingFinishs", end).value("message").toString(), kNoRight);
    QCOMPARE(LocalSql::dump(), before);

    QCOMPARE(send(OtherMiniProgram, "billingRecord", "poolBillingFinishs", end).value("status").toInt(), 200);
    QCOMPARE(value(QString("select type from billingRecord where id = %1").arg(record)), QString("7"));
}

void CustomerTableTest::customersOpenWithoutPrepayment_data()
{
    QTest::addColumn<int>("sender");
    QTest::addColumn<QString>("prestore");
    // The amounts go into the JSON unchanged, so the escaped quotes make 150 a string there. 1e308
    // is still a finite double, the largest being about 1.8e308, and 0.01 shows that even the
    // smallest coin is refused.
    for (const auto &amount : { "150", "1e308", "\"150\"", "0.01" }) {
        QTest::addRow("mini-program, %s", amount) << int(OtherMiniProgram) << QString(amount);
        QTest::addRow("relayed mini-program, %s", amount) << int(RelayedMiniProgram) << QString(amount);
    }
    QTest::newRow("the table's screen, 150") << int(SmartScreen) << "150";
}

void CustomerTableTest::customersOpenWithoutPrepayment()
{
    QFETCH(int, sender);
    QFETCH(QString, prestore);
    // The screen of table 2 on its own table, freed for the opening.
    if (sender == SmartScreen)
        QVERIFY(LocalSql::runAll({ "update billingRecord set type = 1, is_pay = 1 where id = 2",
            "update poolTable set use_type = 0 where id = 2" }));
    // Table 3 is free from the start and serves the mini-programs. The screen must use its own
    // table 2, because opening table 3 would be refused whatever the prepayment.
    const int table = sender == SmartScreen ? 2 : 3;
    // Comes after the update that frees table 2, so that change is not taken for an effect of the
    // refused command.
    const QString before = LocalSql::dump();
    const QJsonObject reply = send(sender, "serialPort", "switchLights",
        json(QString(R"({"id":%1,"type":1,"prestore":%2,"prestoreType":3})").arg(table).arg(prestore)));
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), kNoRight);
    QCOMPARE(LocalSql::dump(), before);

    // Without the prepayment the table opens.
    const QJsonObject opened = send(sender, "serialPort", "switchLights",
        json(QString(R"({"id":%1,"type":1,"prestore":0,"prestoreType":3})").arg(table)));
    // The same sender and table now succeed with prestore 0, which shows that the amount caused
    // the refusal above. The pay type alone does no harm.
    QCOMPARE(opened.value("status").toInt(), 200);
    // init() empties payRecord, so 0 means that the opening booked no payment line, although
    // prestoreType 3 was sent.
    QCOMPARE(value("select count(*) from payRecord"), QString("0"));
}

// From staff the prepayment is a pay line as the checkout reads one, taken at the counter.
void CustomerTableTest::staffPrepaymentIsAPayLine_data()
{
    // The prepayment column holds bare JSON members, not a whole object, so a row can leave out
    // prestoreType or add online payment fields.
    QTest::addColumn<int>("sender");
    QTest::addColumn<QString>("prepayment");
    const struct
    {
        const char *name;
        const char *prepayment;
    } bad[] = {
        { "1e308", R"("prestore":1e308,"prestoreType":3)" },
        { "negative", R"("prestore":-5,"prestoreType":3)" },
        { "three decimals", R"("prestore":1.005,"prestoreType":3)" },
        { "not a number", R"("prestore":"abc","prestoreType":3)" },
        { "no pay type", R"("prestore":50)" },
        { "unknown pay type", R"("prestore":50,"prestoreType":9)" },
        { "aggregate payment claimed", R"("prestore":50,"prestoreType":5)" },
        { "online payment claimed", R"("prestore":50,"prestoreType":1,"is_online_pay":1,"online_id":7)" },
    };
    // Each bad prepayment is sent by the app and by the counter, 16 rows in all, because the two
    // reach the light switch by different routes and must refuse alike.
    for (const auto &b : bad) {
        QTest::addRow("app, %s", b.name) << int(App) << QString(b.prepayment);
        QTest::addRow("counter, %s", b.name) << int(Counter) << QString(b.prepayment);
    }
}

void CustomerTableTest::staffPrepaymentIsAPayLine()
{
    QFETCH(int, sender);
    QFETCH(QString, prepayment);
    const QString before = LocalSql::dump();
    const QJsonObject reply
        = send(sender, "serialPort", "switchLights", json(QString(R"({"id":3,"type":1,%1})").arg(prepayment)));
    QCOMPARE(reply.value("status").toInt(), 400);
    // Staff hold the trade right, so the refusal concerns the arguments and not the sender.
    // Checking the message keeps a rights failure from passing as a validation failure.
    QCOMPARE(reply.value("message").toString(), QStringLiteral("参数错误"));
    QCOMPARE(LocalSql::dump(), before);
}

void CustomerTableTest::staffPrepaymentBooked_data()
{
    QTest::addColumn<int>("sender");
    QTest::newRow("app") << int(App);
    QTest::newRow("counter") << int(Counter);
}

// The amount is sent as the string "50.00", so a well-formed text amount must be accepted, unlike
// "abc" in the refused rows.
void CustomerTableTest::staffPrepaymentBooked()
{
    QFETCH(int, sender);
    const QJsonObject reply
        = send(sender, "serialPort", "switchLights", json(R"({"id":3,"type":1,"prestore":"50.00","prestoreType":3})"));
    QCOMPARE(reply.value("status").toInt(), 200);
    const int record = reply.value("billingId").toInt();
    // arg() replaces only a percent sign followed by a digit, so '%.2f' reaches SQLite intact and
    // just %1 becomes the record id.
    QCOMPARE(value(QString("select printf('%.2f', already_pay_price) from billingRecord where id = %1").arg(record)),
        QString("50.00"));
    // Checks pay type, amount and number of lines at once: a second booking would read
    // "3:50.00,3:50.00".
    QCOMPARE(value("select printf('%d:%.2f', pay_type, money) from payRecord"), QString("3:50.00"));
}

#include "CustomerTableTest.moc"
