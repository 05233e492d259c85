#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/statement/Statement.h"
#include "db/Database.h"
#include "services/FileChooser.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The answer the save dialog gives: a path, or empty for a cancelled dialog.
QString s_savePath;
// Has the signature of FileChooser::saveAs, which initTestCase() points here, so no dialog opens.
// The arguments are ignored: the answer is whatever qrCodeFile() last put into s_savePath.
QString answerSave(const QString &, const QString &, const QString &)
{
    return s_savePath;
}

// Writes a time relative to SystemClock in the text form the seeded columns use. With the clock
// pinned at 15:00:00, at(90) gives "2024-05-22 15:01:30" and at(-90) gives "2024-05-22 14:58:30".
QString at(int secondsFromNow)
{
    return SystemClock::now().addSecs(secondsFromNow).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Malformed text gives an empty object rather than an error. A typing mistake in an expected value
// would thus leave the loops over expected keys with nothing to compare, so keep the literals
// valid.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Finds a table's entry by id in the "data" array. The id is read through QVariant, so it matches
// whether it was sent as a number or as text. An unknown id gives an empty object, which fails a
// check for an expected key but passes a check for an absent one.
QJsonObject entryOf(const QJsonObject &message, qint64 tableId)
{
    for (const QJsonValue &v : message.value("data").toArray())
        if (v.toObject().value("id").toVariant().toLongLong() == tableId)
            return v.toObject();
    return {};
}

// Builds the kind of data URL a page would send for a QR code: a 200 x 200 white picture with a
// black diagonal from (20,20) to (179,179). The format sets both the encoding and the type in the
// prefix, so "JPEG" gives "data:image/jpeg;base64,".
QString pngDataUrl(const char *format = "PNG")
{
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int i = 20; i < 180; ++i)
        image.setPixel(i, i, qRgb(0, 0, 0));
    QByteArray bytes;
    // The buffer writes straight into bytes, which therefore has to be declared before it and
    // outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    const QString kind = QString::fromLatin1(format).toLower();
    return QStringLiteral("data:image/%1;base64,").arg(kind) + QString::fromLatin1(bytes.toBase64());
}

} // namespace

// What the remote terminals, the smart screens and the business overview read of the tables, on
// a seeded venue and a pinned clock: the status pushed to the cloud's websocket stand-in, the
// page's relay into the remote command dispatcher, a smart screen's view of its table, the
// particulars of a session, the ranking by time used; and the table services of the page.
class TableStatusTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls initTestCase() once, and init() and cleanup() around each data row of each
    // test. Rows can therefore delete or change seeded data without disturbing the next one. A
    // slot ending in _data supplies the rows of the test it is named after.
    void initTestCase();
    void init();
    void cleanup();
    void statusEntries_data();
    void statusEntries();
    void statusPushReachesTheCloudWithoutTerminals();
    void relay_data();
    void relay();
    void relayOpensTheDispatcherToTerminals();
    void equipmentView_data();
    void equipmentView();
    void particulars_data();
    void particulars();
    void statementPeriod_data();
    void statementPeriod();
    void ranking_data();
    void ranking();
    void controllers();
    void temporaryLightRemark_data();
    void temporaryLightRemark();
    void qrCodeFile_data();
    void qrCodeFile();

private:
    void seedVenue();
    bool connectTo(WebsocketC &client, StandInCloud &cloud);

    // Made once in initTestCase() and used by all tests, whereas m_dir is replaced for each data
    // row.
    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
};

void TableStatusTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    // Fills the program-wide command table. The relay and the websocket tests look up operations
    // such as poolTable / showPoolTables in it.
    RemoteCommands::fill(Remote::CommandTable::instance());
    FileChooser::saveAs = &answerSave;
}

// The order matters: the database must exist before it is seeded, and the clock must be pinned
// before seedVenue() calls at().
void TableStatusTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    // Wednesday.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("收银员甲");
    // Starts as "no terminal known" so that relay() can prove that syncData() is what turns it on.
    g_bHasRemoteClient = false;
    // Nothing listens here: the program-wide client stays down.
    g_strWebSocketUrl = QStringLiteral("wss://127.0.0.1:1/newwss/");
    // Holds the same two type ids as the seeded poolTableType rows. Type 99 of table 6 is left out
    // of both on purpose.
    g_jsonPoolTableTypeById = QJsonObject { { "1", "中式" }, { "2", "斯诺克" } };
    seedVenue();
}

void TableStatusTest::cleanup()
{
    SystemClock::release();
    // Destroys the directory before the next init(). Without this, make_unique would build the new
    // one while the old one still exists, and the old one would be destroyed only on assignment.
    m_dir.reset();
}

// Tables: 1 idle with records left pointing at it; 2, 3 and 4 temporary lights ending in 90 s,
// 30 s ago and 90 s ago; 5 a paused session merged with another record, with a stale light end
// time left on the table and an older paid record; 6 in use without a record and of a type that
// is gone; 8 a session with a chain member card; 9 a session exchanged from another record; 10
// two records in play that are not linked.
void TableStatusTest::seedVenue()
{
    // The light end times are worked out while this list is built, from the pinned 15:00:00: table
    // 2 ends at 15:01:30, table 3 at 14:59:30, table 4 at 14:58:30 and table 5 has 14:00:00 left
    // over. Table 7 does not exist, so there are nine tables although the ids run to 10.
    const QStringList seed {
        "delete from stadium",
        "insert into stadium (id, name, openTime, closeTime) values (7, '星球台球', '10', '2')",
        "insert into poolTableType (id, name, type, weight) values (1, '中式', 1, 1), (2, '斯诺克', 2, 1)",
        "insert into poolTable (id, number, pool_table_type_id, use_type, weight, alias, is_alias, "
        "temporary_light_switch) values (1, 1, 1, 0, 1, '', 0, NULL), (2, 2, 1, 1, 1, '', 0, '" + at(90) + "'),"
        "(3, 3, 1, 1, 1, '', 0, '" + at(-30) + "'), (4, 4, 1, 1, 1, '', 0, '" + at(-90) + "'),"
        "(5, 5, 2, 1, 1, '贵宾', 1, '" + at(-3600) + "'), (6, 6, 99, 1, 1, '', 0, ''),"
        "(8, 8, 1, 1, 1, '', 0, NULL), (9, 9, 1, 1, 1, '', 0, NULL), (10, 10, 1, 1, 1, '', 0, NULL)",
        "insert into billingRecord (id, type, number, poolNumber, is_pay, start, timer) values "
        "(10, 0, 1, 1, 0, '2024-05-22 14:00:00', '2024-05-22 14:59:00')",
        // Table 5: 125 min 40 s and 59 min 50 s played, 70 s and 60 s paused.
        "insert into billingRecord (id, type, number, poolNumber, is_pay, merge_id, start, timer, "
        "stop_billing_second, price, comm, way, way_second, way_type, total_way_second, user_id, member_id, "
        "charge_id) values "
        "(45, 7, 5, 5, 1, 0, '2024-05-22 09:00:00', '2024-05-22 10:00:00', 0, 80, 0, 0, 0, 0, 0, 0, 0, 0),"
        "(50, 4, 5, 5, 0, 0, '2024-05-22 12:00:00', '2024-05-22 14:05:40', 70, 5.25, 1, 1, 3600, 2, 3600, 1, 3, 1),"
        "(51, 3, 5, 5, 0, 50, '2024-05-22 11:00:00', '2024-05-22 11:59:50', 60, 3, 0.25, 0, 0, 0, 600, 2, 4, 1)",
        "insert into chargeSetting (id, name) values (1, '标准计费')",
        "insert into assistantRecord (id, billing_record_id, type, number, status, assistant_money) values "
        "(1, 50, 0, 0, 1, 3), (2, 51, 0, 0, 5, 100)",
        "insert into thirdPartyTicket (id, name) values (1, '甲'), (2, '乙')",
        "insert into billingCouponRecord (id, billing_id, ticket_id, coupon_id, is_online, name) values "
        "(1, 50, 1, 5, 1, '美团券'), (2, 51, 2, 6, 0, '抖音券'), (3, 50, 77, 0, 0, '无名券')",
        "insert into antiVerifyCoupon (billing_id, billingCouponRecordId, couponId, receipt_code, deal_id, timestamp) "
        "values (50, 1, 5, 'R-100', 'D-9', '1716361200')",
        "insert into user (id, name, tel, pay_pwd) values (1, '张三', '13800000000', '123456'), (2, '李四', '139', '')",
        // Member 1's card has lost its level; member 2's is an hours card.
        "insert into userMember (id, user_id, level_id, type, name, balance, times) values "
        "(3, 1, 40, 1, '储值卡', 88.5, 0), (4, 2, 1, 3, '小时卡', 0, 1.5)",
        "insert into userMemberLevel (id, name, play_discount, play_status, serve_discount, serve_status) values "
        "(1, '金卡', 0.8, 1, 0.9, 0)",
        // Table 8: a chain member's card, no assistants, no coupons.
        "insert into billingRecord (id, type, number, poolNumber, is_pay, start, timer, price, user_cloud_id, "
        "user_member_cloud_id, origin_stadium) values (80, 0, 8, 8, 0, '2024-05-22 14:00:00', '2024-05-22 14:30:30', "
        "12.5, 9, 5, 88)",
        // Table 9: the session began on table 1 (record 91) and moved here (record 90).
        "insert into billingRecord (id, type, number, poolNumber, is_pay, exchange_id, start, timer, user_id, "
        "member_id) values (90, 0, 9, 9, 0, 91, '2024-05-22 14:00:00', '2024-05-22 14:30:00', 2, 4),"
        "(91, 2, 1, 1, 0, 0, '2024-05-22 13:00:00', '2024-05-22 14:00:00', 0, 0)",
        "insert into billingRecord (id, type, number, poolNumber, is_pay, start, timer) values "
        "(100, 0, 10, 10, 0, '2024-05-22 14:00:00', '2024-05-22 14:30:00'),"
        "(101, 0, 10, 10, 0, '2024-05-22 14:10:00', '2024-05-22 14:30:00')",
        "insert into commodityUnits (id, name) values (1, '瓶')",
        "insert into commodity (id, name, units) values (1, '可乐', 1), (2, '散装', 42)",
        "insert into userBuyRecord (id, billing_record_id, commodity_id, commodity_name, number, is_refund) values "
        "(1, 90, 1, '可乐', 2, 0), (2, 91, 1, '可乐', 1, 0), (3, 91, 1, '可乐', 1, 1), (4, 90, 2, '散装', 1, 0)",
        "insert into assistantRecord (id, billing_record_id, type, number, status) values "
        "(10, 91, 0, 0, 1), (11, 90, 0, 2, 0), (12, 90, 1, 0, 1), (13, 90, 0, 0, 4)",
        "insert into temporaryLight (id, pool_id, admin, start, remark, way_second, type) values "
        "(12, 2, '收银', '2024-05-22 14:58:30', '', 180, 0)",
    };
    // QVERIFY2 stops at the first statement that fails and prints it. The rest of the seed is then
    // missing, and QtTest skips the test for that row because init() has recorded a failure.
    for (const QString &sql : seed)
        QVERIFY2(LocalSql::run(sql), qPrintable(sql));
}

// Opens the connection and runs the event loop until both sides are ready. It returns a bool
// because QVERIFY only works in functions without a return value, so callers wrap the call in
// QVERIFY. It also waits for the client's first frame, so later frames can be told from it by
// count.
bool TableStatusTest::connectTo(WebsocketC &client, StandInCloud &cloud)
{
    client.openConnection(cloud.url());
    return QTest::qWaitFor([&] { return client.isConnected() && !cloud.frames.isEmpty(); });
}

void TableStatusTest::statusEntries_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<QStringList>("absent");

    // Keys that belong to a session. They must be missing altogether, not just empty, when a table
    // has no record in play that is read.
    const QStringList sessionKeys { "way", "type", "memberType", "clientSource", "assistantLease", "commodity" };
    // Table 1 still has unpaid record 10 pointing at it, but its use_type is 0, so the record adds
    // neither time nor session keys.
    QTest::newRow("idle, records not read")
        << 1 << json(R"({"status": 0, "opening_time": 0, "total_fee": "0.00", "poolTableType": 1, "number": 1})")
        << sessionKeys;
    // For a temporary light, opening_time is the minutes left, cut towards zero: 90 s gives 1, -30
    // s gives 0 and -90 s gives -1. Rounding down would give -1 and -2 for the last two.
    QTest::newRow("light ends in 90 s")
        << 2 << json(R"({"status": 2, "way": 2, "opening_time": 1, "total_fee": "0.00"})") << QStringList { "type" };
    QTest::newRow("light ended 30 s ago") << 3 << json(R"({"status": 2, "way": 2, "opening_time": 0})") << QStringList {};
    QTest::newRow("light ended 90 s ago") << 4 << json(R"({"status": 2, "way": 2, "opening_time": -1})") << QStringList {};
    // Each record is cut to whole minutes before adding: record 50 has 7540 - 70 = 7470 s, or 124
    // min, and record 51 has 3590 - 60 = 3530 s, or 58 min, together 182. Adding seconds first
    // would give 183. The fee is 5.25 + 1 + 3 + 0.25 + 3 for the assistant of record 50 = 12.50;
    // the assistant with status 5 (100) and the paid record 45 (80) stay out. Ticket 77 has no row
    // and adds no name to clientSource.
    QTest::newRow("session despite a stale light end")
        << 5
        << json(R"({"status": 1, "type": 4, "way": 1, "memberType": 1, "opening_time": 182, "total_fee": "12.50",
                    "clientSource": "甲、乙", "poolTableType": 2, "alias": "贵宾", "is_alias": 1})")
        << QStringList {};
    // Type 99 is unknown, so the type is reported as 0. The table still counts as in use, with no
    // time and no fee.
    QTest::newRow("in use, no record, type gone")
        << 6 << json(R"({"status": 1, "opening_time": 0, "total_fee": "0.00", "poolTableType": 0})") << sessionKeys;
    // A card known only by its cloud ids gives memberType 2. The 30 min 30 s played count as 30,
    // and an empty assistant list is still sent as the indented JSON text of an empty object.
    QTest::newRow("chain member, nothing bound")
        << 8
        << json(R"({"status": 1, "type": 0, "way": 0, "memberType": 2, "opening_time": 30, "total_fee": "12.50",
                    "clientSource": "", "assistantLease": "{\n}\n"})")
        << QStringList {};
}

void TableStatusTest::statusEntries()
{
    QFETCH(int, table);
    QFETCH(QJsonObject, expected);
    QFETCH(QStringList, absent);
    const QJsonObject message = PoolTable().selectPoolTableCloud();
    QCOMPARE(message.value("action").toString(), QStringLiteral("sync_desk"));
    QCOMPARE(message.value("stadium_id").toString(), QStringLiteral("7"));
    QCOMPARE(message.value("operator").toString(), QStringLiteral("收银员甲"));
    // All nine seeded tables are sent, idle ones included.
    QCOMPARE(message.value("data").toArray().size(), 9);
    const QJsonObject entry = entryOf(message, table);
    // Only the listed keys are compared, so an entry may carry more. Comparing QJsonValue also
    // checks the type: the fee "0.00" must be text and the status a number.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(entry.value(it.key()) == it.value(), qPrintable(it.key() + ": " + QJsonDocument(entry).toJson()));
    for (const QString &key : absent)
        QVERIFY2(!entry.contains(key), qPrintable(key));
}

// The cost pass's push goes out while no terminal is known; a table in session carries its
// assistant and purchase rows as JSON text.
void TableStatusTest::statusPushReachesTheCloudWithoutTerminals()
{
    StandInCloud cloud;
    QVERIFY(cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    WebsocketC client(&Remote::CommandTable::instance());
    QVERIFY(connectTo(client, cloud));
    // Set again after connecting, so that the push starts with the flag off whatever happened
    // during the connection.
    g_bHasRemoteClient = false;

    const QJsonObject reply = client.fsend("poolTable", "selectPoolTableCloud", {}, WebsocketC::Push, QString(), false);
    QVERIFY(!reply.isEmpty());
    // The first frame came with the connection, as connectTo() made sure, so the push is the
    // second at the earliest.
    QTRY_VERIFY(cloud.frames.size() >= 2);
    const QJsonObject frame = cloud.frames.last();
    QCOMPARE(frame.value("action").toString(), QStringLiteral("sync_desk"));
    QCOMPARE(frame.value("channel").toString(), QStringLiteral("poolTable"));
    QCOMPARE(frame.value("signal").toString(), QStringLiteral("selectPoolTableCloud"));
    QCOMPARE(frame.value("server").toInt(), 1);
    QCOMPARE(frame.value("client_id").toString(), QString());
    QCOMPARE(frame.value("exe_client_id").toString(), QStringLiteral("ws-1"));
    // A second call can serve as the expected value because the pinned clock does not move between
    // the two.
    QCOMPARE(frame.value("data"), PoolTable().selectPoolTableCloud().value("data"));

    const QJsonObject session = entryOf(frame, 5);
    // The assistant rows arrive as JSON text inside the frame and have to be parsed again. Of the
    // two assistants on the merged records only id 1 is listed; id 2, with status 5, is left out.
    const QJsonObject assistants = json(session.value("assistantLease").toString());
    QCOMPARE(assistants.size(), 1);
    QCOMPARE(assistants.value("0").toObject().value("id").toInt(), 1);
    // Neither record 50 nor record 51 has a purchase, so the text parses to an empty object.
    QCOMPARE(json(session.value("commodity").toString()), QJsonObject());
}

void TableStatusTest::relay_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QJsonObject>("expected");
    QTest::addColumn<int>("size"); // keys of the reply; 0: not checked

    // The method has to split into exactly two parts at one comma. Otherwise the reply is an error
    // of three keys that repeats the method as received.
    QTest::newRow("no comma") << json(R"({"method": "poolTableselectPoolTableCloud", "body": {}})")
                              << json(R"({"status": 400, "message": "参数错误", "method": "poolTableselectPoolTableCloud"})")
                              << 3;
    QTest::newRow("two commas") << json(R"({"method": "poolTable,selectPoolTableCloud,", "extra": {}})")
                                << json(R"({"status": 400, "message": "参数错误", "method": "poolTable,selectPoolTableCloud,"})")
                                << 3;
    QTest::newRow("no method") << json(R"({"body": {}})") << json(R"({"status": 400, "method": ""})") << 3;
    // An empty channel still makes two parts, so the request passes the form check and is
    // dispatched. No operation answers, and the reply holds just the six routing keys. The
    // sender's id "m1" comes back as "relay:m1", and server 2 becomes 1.
    QTest::newRow("leading comma: dispatched, routing keys alone")
        << json(R"({"method": ",selectPoolTableCloud", "extra": {"server": 2, "id": "m1"}})")
        << json(R"({"channel": "", "signal": "selectPoolTableCloud", "stadium_id": "7", "server": 1,
                    "client_id": "relay:m1", "exe_client_id": ""})")
        << 6;
    // The status is returned to the page even though the websocket is down. A body that is an
    // array instead of an object is accepted too.
    QTest::newRow("table status, websocket down")
        << json(R"({"method": "poolTable,selectPoolTableCloud", "body": [], "extra": {"room": 7, "server": 2, "id": "m1"}})")
        << json(R"({"action": "sync_desk", "channel": "poolTable", "signal": "selectPoolTableCloud", "server": 1,
                    "client_id": "relay:m1", "operator": "收银员甲"})")
        << 0;
    QTest::newRow("an operation with its body")
        << json(R"({"method": "poolTable,showPoolTables", "body": {"0": 5}, "extra": {"server": 2, "id": "m1"}})")
        << json(R"({"status": 200, "channel": "poolTable", "signal": "showPoolTables"})") << 0;
}

// Sends the request through syncData() and compares the listed keys of the reply, plus the number
// of keys where a size is given.
void TableStatusTest::relay()
{
    QFETCH(QJsonObject, request);
    QFETCH(QJsonObject, expected);
    QFETCH(int, size);
    WebsocketC *client = WebsocketC::instance();
    // The program-wide client lives on from row to row, so the test compares the count of waiting
    // frames with its value before the call rather than with zero.
    const int kept = client->pendingFrames();
    const QJsonObject reply = PoolTable().syncData(request);
    // init() had cleared the flag. It is set by the call even for requests whose method is
    // refused.
    QVERIFY(g_bHasRemoteClient);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(reply.value(it.key()) == it.value(), qPrintable(it.key() + ": " + QJsonDocument(reply).toJson()));
    if (size)
        QCOMPARE(reply.size(), size);
    // Answered to the page: nothing goes over the websocket.
    QCOMPARE(client->pendingFrames(), kept);
}

// Sends the same terminal request twice. It gets an empty reply while no terminal is known, and is
// answered once a relayed request has set g_bHasRemoteClient.
void TableStatusTest::relayOpensTheDispatcherToTerminals()
{
    StandInCloud cloud;
    QVERIFY(cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    WebsocketC client(&Remote::CommandTable::instance());
    QVERIFY(connectTo(client, cloud));
    g_bHasRemoteClient = false;
    const QJsonObject request { { "0", 5 } };
    QVERIFY(client.fsend("poolTable", "showPoolTables", request, WebsocketC::MiniProgram, "c1", false).isEmpty());

    // The relayed request needs neither "body" nor "extra" to open the way for terminals.
    PoolTable().syncData(json(R"({"method": "poolTable,selectPoolTableCloud"})"));
    const QJsonObject reply = client.fsend("poolTable", "showPoolTables", request, WebsocketC::MiniProgram, "c1", false);
    QCOMPARE(reply.value("status").toInt(), 200);
    // Frames arrive through the event loop and others may come in between, so this searches all of
    // them for the terminal's id instead of looking at the last.
    QTRY_VERIFY(std::any_of(cloud.frames.begin(), cloud.frames.end(),
                            [](const QJsonObject &f) { return f.value("client_id").toString() == "c1"; }));
}

void TableStatusTest::equipmentView_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<QJsonObject>("expected"); // members of "data"
    QTest::addColumn<QList<qint64>>("records");
    QTest::addColumn<QJsonObject>("member");   // members of the card; empty: no "member"

    // An unknown table is no error: the status stays 200 and data holds nothing but the empty type
    // name, which the test compares as a whole.
    QTest::newRow("no table") << 999 << json(R"({"poolTableTypeName": ""})") << QList<qint64> {} << QJsonObject();
    QTest::newRow("in use without a record in play")
        << 6 << json(R"({"id": 6, "use_type": 1, "poolTableTypeName": ""})") << QList<qint64> {} << QJsonObject();
    // The session settings come from record 50, while total_way_second adds up both records: 3600
    // + 600 = 4200. The card is member 3 of record 50, not member 4 of record 51. Its level 40 has
    // no row, so a fixed text replaces the name and the discounts become 1.
    QTest::newRow("merged record: the open record's member, level deleted")
        << 5
        << json(R"({"poolTableTypeName": "斯诺克", "way": {"way": 1, "way_second": 3600, "way_type": 2,
                    "way_type_name": "暂停计费弹出结账窗口", "total_way_second": 4200}})")
        << QList<qint64> { 50, 51 }
        << json(R"({"userName": "张三", "tel": "13800000000", "levelName": "等级已被删除", "play_discount": 1,
                    "serve_discount": 1, "zero_play_discount": 1, "zero_serve_discount": 1, "cardTypeName": "储值卡",
                    "residue": "88.50", "has_pay_password": 1})");
    // The level stores 0.8 for play and 0.9 for service, but serve_status is 0, so the service
    // discount is reported as 1. For an hours card the residue is taken from times (1.5), not from
    // the balance.
    QTest::newRow("exchanged session, hours card")
        << 9 << json(R"({"poolTableTypeName": "中式"})") << QList<qint64> { 90, 91 }
        << json(R"({"userName": "李四", "levelName": "金卡", "play_discount": 0.8, "serve_discount": 1,
                    "cardTypeName": "小时卡", "residueTypeName": "小时", "residue": "1.5", "has_pay_password": 0})");
    // Records 100 and 101 are both unpaid on table 10 with no merge or exchange link. The one that
    // started at 14:00 is shown and the one from 14:10 is left out.
    QTest::newRow("two records in play: the older one's session")
        << 10 << json(R"({"way": {"way": 0, "way_second": 0, "way_type": 0, "way_type_name": "无动作", "total_way_second": 0}})")
        << QList<qint64> { 100 } << QJsonObject();
}

void TableStatusTest::equipmentView()
{
    QFETCH(int, table);
    QFETCH(QJsonObject, expected);
    QFETCH(QList<qint64>, records);
    QFETCH(QJsonObject, member);
    const QJsonObject reply = PoolTable().equipmentShowPoolTable(table);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("查询成功"));
    const QJsonObject data = reply.value("data").toObject();
    if (table == 999)
        QCOMPARE(data, expected);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(data.value(it.key()) == it.value(), qPrintable(it.key() + ": " + QJsonDocument(data).toJson()));

    const QJsonObject rows = data.value("billingRecord").toObject();
    QList<qint64> ids;
    // Rows are keyed "0", "1" and so on. Reading them by number keeps their order, as QJsonObject
    // sorts keys as text and would put "10" before "2". A gap in the keys would show up as id 0.
    for (int i = 0; i < rows.size(); ++i)
        ids << rows.value(QString::number(i)).toObject().value("id").toVariant().toLongLong();
    QCOMPARE(ids, records);
    // Only the records of table 5 have a charge_id, so only there does the first record carry a
    // charge row.
    if (!records.isEmpty())
        QCOMPARE(rows.value("0").toObject().value("charge").toObject().size(),
                 table == 5 ? 1 : 0);
    QCOMPARE(data.contains("member"), !member.isEmpty());
    const QJsonObject card = data.value("member").toObject().value("0").toObject();
    for (auto it = member.begin(); it != member.end(); ++it)
        QVERIFY2(card.value(it.key()) == it.value(), qPrintable(it.key() + ": " + QJsonDocument(card).toJson()));
    // Searches the whole reply as text, so the column name must not turn up at any depth.
    QVERIFY(!QJsonDocument(data).toJson().contains("pay_pwd"));
    QVERIFY(!card.contains("balance") && !card.contains("level_id"));

    // Table 5 has one online coupon, joined with its receipt code, and two local ones. Coupon 3
    // still counts although its ticket 77 has no row.
    if (table == 5) {
        const QJsonObject online = data.value("billingCouponRecordOnline").toObject().value("0").toObject();
        QCOMPARE(online.value("receipt_code").toString(), QStringLiteral("R-100"));
        QCOMPARE(online.value("is_online").toInt(), 1);
        QCOMPARE(online.value("ticketName").toString(), QStringLiteral("甲"));
        QCOMPARE(data.value("billingCouponRecordLocal").toObject().size(), 2);
    }
}

void TableStatusTest::particulars_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QList<int>>("purchases");
    QTest::addColumn<QList<int>>("assistants");
    QTest::addColumn<QList<int>>("superAssistants");
    // Asking for record 91 also finds the rows of record 90, which it was exchanged into. Purchase
    // 3 is refunded and purchase 4 has a unit that does not exist, so 2 and 1 remain. Assistant 10
    // is an ordinary one and 11, with number 2, a super one; 12 has type 1 and 13 has status 4,
    // and neither is listed.
    QTest::newRow("exchanged session, from either record")
        << json(R"({"id": 91})") << QList<int> { 2, 1 } << QList<int> { 10 } << QList<int> { 11 };
    QTest::newRow("id 0") << json(R"({"id": 0})") << QList<int> {} << QList<int> {} << QList<int> {};
    // A JSON text is not converted to a number, so "90" is read as 0 and finds nothing, with
    // status 200 all the same.
    QTest::newRow("id as text reads 0") << json(R"({"id": "90"})") << QList<int> {} << QList<int> {} << QList<int> {};
}

void TableStatusTest::particulars()
{
    QFETCH(QJsonObject, request);
    QFETCH(QList<int>, purchases);
    QFETCH(QList<int>, assistants);
    QFETCH(QList<int>, superAssistants);
    const QJsonObject reply = PoolTable().multiportPoolParticulars(request);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("查询成功"));
    const QJsonObject data = reply.value("data").toObject();
    // Lists the ids of one group in reply order, so the comparisons below check the order as well
    // as the contents.
    const auto ids = [&data](const char *key) {
        QList<int> list;
        const QJsonObject rows = data.value(key).toObject();
        for (int i = 0; i < rows.size(); ++i)
            list << rows.value(QString::number(i)).toObject().value("id").toInt();
        return list;
    };
    QCOMPARE(ids("userBuyRecord"), purchases);
    QCOMPARE(ids("assistantRecord"), assistants);
    // The key has to match the reply letter for letter, including this spelling.
    QCOMPARE(ids("supserAssistants"), superAssistants);
    if (!purchases.isEmpty())
        QCOMPARE(data.value("userBuyRecord").toObject().value("0").toObject().value("units_name").toString(),
                 QStringLiteral("瓶"));
}

// The venue opens at 10 and closes at 2 the next morning; the clock says Wednesday 15:00. A day
// runs to the next opening, so money taken after closing is in one.
void TableStatusTest::statementPeriod_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<QString>("businessDate");
    QTest::addColumn<QString>("closeTime");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    // The end is one second before the next opening: opening at 10 gives 10:00:00 on the 22nd up
    // to 09:59:59 on the 23rd. The closing hour of 2 does not shorten it.
    QTest::newRow("today") << json(R"({"type": 1})") << "2024-05-22"
                           << "2"
                           << "2024-05-22 10:00:00"
                           << "2024-05-23 09:59:59";
    // The business day is the clock's (15:00 on the 22nd), whatever the usage bookkeeping holds.
    QTest::newRow("today, the clock's business day") << json(R"({"type": 1})") << "2024-05-21"
                                                     << "2"
                                                     << "2024-05-22 10:00:00"
                                                     << "2024-05-23 09:59:59";
    // Weeks start on Monday: the 22nd is a Wednesday, so the period runs from Monday the 20th to
    // the opening on Monday the 27th.
    QTest::newRow("this week") << json(R"({"type": 3})") << "2024-05-22"
                               << "2"
                               << "2024-05-20 10:00:00"
                               << "2024-05-27 09:59:59";
    QTest::newRow("last month") << json(R"({"type": 6})") << "2024-05-22"
                                << "2"
                                << "2024-04-01 10:00:00"
                                << "2024-05-01 09:59:59";
    // No closing hour (24 reads as none): the day runs to the next opening, the night is the day before's.
    QTest::newRow("yesterday, closing at midnight") << json(R"({"type": 2})") << "2024-05-21" << "24"
                                                    << "2024-05-21 10:00:00" << "2024-05-22 09:59:59";
    // Only the dates of the request count. The 08:00 start becomes the opening hour, and an end
    // date of the 3rd covers that whole business day, up to 09:59:59 on the 4th.
    QTest::newRow("days of the request")
        << json(R"({"type": 0, "startTime": "2024-05-01 08:00:00", "endTime": "2024-05-03"})") << "2024-05-22" << "24"
        << "2024-05-01 10:00:00" << "2024-05-04 09:59:59";
    // Without a type the period runs from a fixed first day to the pinned present moment, with no
    // fitting to opening hours. Type -1 skips that fitting as well and returns both bounds
    // unchanged.
    QTest::newRow("no type: everything") << QJsonObject() << "2024-05-22" << "2" << "2022-01-01 00:00:00"
                                         << "2024-05-22 15:00:00";
    QTest::newRow("as sent") << json(R"({"type": -1, "startTime": "2024-05-01 12:00:00", "endTime": "2024-05-02 12:00:00"})")
                             << "2024-05-22" << "2" << "2024-05-01 12:00:00" << "2024-05-02 12:00:00";
}

void TableStatusTest::statementPeriod()
{
    QFETCH(QJsonObject, request);
    QFETCH(QString, businessDate);
    QFETCH(QString, closeTime);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QVERIFY(LocalSql::run("update stadium set closeTime = '" + closeTime + "'"));
    // Keeps the flag in step with the closing hour just stored: true for "2", false for "24".
    g_bCloseNextDay = closeTime == "2";
    g_strUsageRateDate = businessDate;
    const QJsonObject window = Statement().getSelectTime(request);
    QCOMPARE(window, (QJsonObject { { "sqlStartTime", start }, { "sqlEndTime", end } }));

    // Without a venue row every request fails, even the one whose bounds are used as sent. The
    // next init() seeds the row again.
    QVERIFY(LocalSql::run("delete from stadium"));
    QCOMPARE(Statement().getSelectTime(request), json(R"({"status": 400, "message": "列表查询失败"})"));
}

void TableStatusTest::ranking_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("rows");
    // With 25 tables available, a missing number, 0 and a number sent as text all fall back to 20
    // rows, while a negative number lifts the limit and gives 25.
    QTest::newRow("no number: 20") << json(R"({"type": 1})") << 200 << 20;
    QTest::newRow("number 3") << json(R"({"type": 1, "number": 3})") << 200 << 3;
    QTest::newRow("number 0: 20") << json(R"({"type": 1, "number": 0})") << 200 << 20;
    QTest::newRow("number as text: 20") << json(R"({"type": 1, "number": "3"})") << 200 << 20;
    QTest::newRow("negative: every table") << json(R"({"type": 1, "number": -1})") << 200 << 25;
    QTest::newRow("bounds as sent") << json(R"({"type": -1, "startTime": "2024-05-22 00:00:00",
                                                "endTime": "2024-05-22 23:59:59", "number": 1})")
                                    << 200 << 1;
    // A bound with anything after the time is refused with status 400 instead of being cut down to
    // the part that can be read.
    QTest::newRow("a bound that is no time")
        << json(R"({"type": -1, "startTime": "2024-05-22 00:00:00' or '1'='1", "endTime": "2024-05-22 23:59:59"})")
        << 400 << 0;
    // All ended records are from the 22nd, so yesterday is empty. That is a success with no rows,
    // not an error.
    QTest::newRow("no ended record in the period") << json(R"({"type": 2})") << 200 << 0;
}

// Table 1 played two one-hour sessions, one of them with 10 minutes paused; 24 more tables one
// shorter session each; a record in play ending in the period is not counted.
void TableStatusTest::ranking()
{
    QFETCH(QJsonObject, request);
    QFETCH(int, status);
    QFETCH(int, rows);
    // The seeded records would mix with the ranking, so only the rows inserted below are left. The
    // column name "end" is quoted there because END is an SQL keyword.
    QVERIFY(LocalSql::run("delete from billingRecord"));
    QVERIFY(LocalSql::run(
        "insert into billingRecord (type, number, poolNumber, start, \"end\", stop_billing_second, price, comm, "
        "site_use_fee, round_amount) values (1, 1, 1, '2024-05-22 11:00:00', '2024-05-22 12:00:00', 600, 30, 5, 30, 0.5),"
        "(3, 1, 1, '2024-05-22 12:00:00', '2024-05-22 13:00:00', 0, 30, 0, 30, 0),"
        "(0, 1, 1, '2024-05-22 13:00:00', '2024-05-22 14:00:00', 0, 30, 0, 30, 0)"));
    // Table n plays n minutes, at most 25, so table 1 with its two hours stays first. The second
    // arg() pads to two digits, so table 2 ends at 12:02:00.
    for (int n = 2; n <= 25; ++n)
        QVERIFY(LocalSql::run(QStringLiteral("insert into billingRecord (type, number, poolNumber, start, \"end\") values "
                                             "(1, %1, %1, '2024-05-22 12:00:00', '2024-05-22 12:%2:00')")
                                  .arg(n)
                                  .arg(n, 2, 10, QLatin1Char('0'))));
    g_bCloseNextDay = true;
    g_strUsageRateDate = QStringLiteral("2024-05-22");

    const QJsonObject reply = PoolTable().poolTableDesc(request);
    QCOMPARE(reply.value("status").toInt(), status);
    if (status != 200) {
        QCOMPARE(reply.value("message").toString(), QStringLiteral("参数错误"));
        return;
    }
    QCOMPARE(reply.value("message").toString(), QStringLiteral("查询成功"));
    // The period from getSelectTime() is used for the query but must not show up in the reply.
    QVERIFY(!reply.contains("sqlStartTime"));
    const QJsonObject data = reply.value("data").toObject();
    QCOMPARE(data.size(), rows);
    if (rows > 0) {
        const QJsonObject first = data.value("0").toObject();
        QCOMPARE(first.value("poolNumber").toInt(), 1);
        QCOMPARE(first.value("count").toInt(), 2);
        // Two full hours, 3600 + 3600: the 600 s of pause are not taken off. The third session, of
        // type 0, would have made it 10800 and the count 3.
        QCOMPARE(first.value("duration").toInt(), 7200);
        // The price is 30 + 5 commission - 0.5 rounding for the first session plus 30 for the
        // second, which is 64.5. The site fee loses the same rounding: 30 - 0.5 + 30 = 59.5.
        QCOMPARE(first.value("price").toDouble(), 64.5);
        QCOMPARE(first.value("site_use_fee").toDouble(), 59.5);
    }
}

// An empty table of controllers is a success with an empty data object. Rows are keyed by position
// from "0", so "1" is the second controller.
void TableStatusTest::controllers()
{
    QCOMPARE(PoolTable().getSn({}), json(R"({"status": 200, "message": "获取成功", "data": {}})"));
    QVERIFY(LocalSql::run("insert into sn (sn, count, device_type, device_serial) values ('SN-A', 16, 6, 1),"
                          " ('SN-B', 1, 7, 2)"));
    const QJsonObject reply = PoolTable().getSn({});
    QCOMPARE(reply.value("status").toInt(), 200);
    const QJsonObject data = reply.value("data").toObject();
    QCOMPARE(data.size(), 2);
    QCOMPARE(data.value("1").toObject().value("sn").toString(), QStringLiteral("SN-B"));
    QCOMPARE(data.value("1").toObject().value("device_type").toInt(), 7);
}

void TableStatusTest::temporaryLightRemark_data()
{
    QTest::addColumn<QJsonObject>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("stored"); // remark|way_second|type of row 12
    // The single quote must reach the column unchanged.
    QTest::newRow("remark") << json(R"({"id": 12, "remark": "O'Neil 朋友"})") << 200 << "O'Neil 朋友|180|0";
    // Only the remark may change. The type and way_second sent along are ignored, so the stored
    // 180 and 0 stay.
    QTest::newRow("remark only, other keys left") << json(R"({"id": 12, "remark": "续灯", "type": 1, "way_second": 0})")
                                                 << 200 << "续灯|180|0";
    // Without a remark there is nothing to change, and the request is refused.
    QTest::newRow("id only") << json(R"({"id": 12})") << 400 << "|180|0";
    QTest::newRow("id not a number") << json(R"({"id": "12 or 1=1", "remark": "x"})") << 400 << "|180|0";
}

void TableStatusTest::temporaryLightRemark()
{
    QFETCH(QJsonObject, request);
    QFETCH(int, status);
    QFETCH(QString, stored);
    // Counted before the call, so the test measures growth and does not depend on what the table
    // "sql" already holds.
    const int queued = LocalSql::column("select count(*) from sql").value(0).toInt();
    const QJsonObject reply = PoolTable().upTemporaryLight(request);
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), status == 200 ? QStringLiteral("修改成功") : QStringLiteral("修改失败"));
    // The ifnull is needed because joining NULL with || makes the whole result NULL. The row is
    // read back after failures too, to show that it was left alone.
    QCOMPARE(LocalSql::column("select ifnull(remark,'') || '|' || way_second || '|' || type from temporaryLight where id = 12"),
             QStringList { stored });
    const QStringList mirror = LocalSql::column("select value from sql order by id");
    // A successful change adds exactly one statement to the table "sql" and a refused one adds
    // none. The statement names the remark but not way_second.
    QCOMPARE(mirror.size(), queued + (status == 200 ? 1 : 0));
    if (status == 200) {
        QVERIFY2(mirror.last().contains("temporaryLight") && mirror.last().contains("remark"), qPrintable(mirror.last()));
        QVERIFY(!mirror.last().contains("way_second"));
    }
}

void TableStatusTest::qrCodeFile_data()
{
    QTest::addColumn<QString>("file"); // empty: the dialog is cancelled
    QTest::addColumn<QString>("img");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("format"); // of the file written; empty: none
    // Cancelling the dialog is not a failure: the status is 200 with a message of its own, and no
    // file is written.
    QTest::newRow("cancelled") << "" << pngDataUrl() << 200 << "取消下载" << QByteArray();
    QTest::newRow("png") << "qr.png" << pngDataUrl() << 200 << "保存成功" << QByteArray("png");
    // The file name decides the format written, so a PNG picture saved as .jpg is encoded again as
    // JPEG. A name without an extension gets ".png" added.
    QTest::newRow("jpg from the png") << "qr.jpg" << pngDataUrl() << 200 << "保存成功" << QByteArray("jpeg");
    QTest::newRow("named without an extension") << "qr" << pngDataUrl() << 200 << "保存成功" << QByteArray("png");
    // A data URL of another type is refused even though the file name would suit, and a folder
    // that does not exist is not created.
    QTest::newRow("jpeg data url") << "qr2.png" << pngDataUrl("JPEG") << 400 << "保存失败" << QByteArray();
    QTest::newRow("no folder") << "missing/qr.png" << pngDataUrl() << 400 << "保存失败" << QByteArray();
}

void TableStatusTest::qrCodeFile()
{
    QFETCH(QString, file);
    QFETCH(QString, img);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QByteArray, format);
    // A new folder for each row, removed with its contents at the end of the test, so the file
    // count below sees only what this call wrote.
    QTemporaryDir folder;
    s_savePath = file.isEmpty() ? QString() : folder.filePath(file);
    const QJsonObject reply = PoolTable().downLoadQRCode(QJsonObject { { "img", img } });
    QCOMPARE(reply, (QJsonObject { { "status", status }, { "message", message } }));
    // Makes sure that a refused or cancelled save leaves no empty or partial file behind.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), format.isEmpty() ? 0 : 1);
    if (!format.isEmpty()) {
        // Repeats the rule for names without an extension: "qr" is looked for as "qr.png". Reading
        // format and size shows that the file is a whole picture of the original 200 x 200.
        QImageReader reader(QFileInfo(s_savePath).suffix().isEmpty() ? s_savePath + ".png" : s_savePath);
        QCOMPARE(reader.format(), format);
        QCOMPARE(reader.size(), QSize(200, 200));
    }
}

// The class with Q_OBJECT is defined in this .cpp file, so the moc output has to be included below
// it for the program to link.
QTEST_MAIN(TableStatusTest)
#include "TableStatusTest.moc"
