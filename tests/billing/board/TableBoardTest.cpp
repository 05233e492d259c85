/*
 * Runs the board, detail, set-meal and member-card code against a small seeded database and
 * compares the replies with recorded JSON files, with each other, or with values worked out by
 * hand. QtTest calls init() before and cleanup() after every data row, so a row starts from a
 * rebuilt database and a pinned clock whatever the row before it changed. Rows that need move
 * chains, merges and shared cards add a second seed on top of the first. Of the fields, m_benchNs
 * alone is carried from row to row, filled by tableBoard() and read by cleanupTestCase(). The
 * expected ids and seconds follow from the seed rows, so a changed seed value can move results in
 * several tests.
 */
#include "app/state/globals.h"
#include "billing/board/BoardPieces.h"
#include "billing/board/CostPassHook.h"
#include "billing/board/MemberCardSummary.h"
#include "billing/board/SetMealContents.h"
#include "billing/board/TableBoard.h"
#include "billing/board/TableDetail.h"
#include "billing/board/TableStatus.h"
#include "db/Database.h"
#include "db/ReadWorker.h"
#include "db/RowSet.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteSecrets.h"
#include "support/LocalSql.h"
#include "support/StatementCount.h"
#include "support/TestAppDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <optional>

#include <sqlite3.h>
#include "support/BuildPaths.h"

// The table board, its compact form, the table detail and the set-meal contents of a seeded
// venue on a pinned clock: what the cashier and the remote terminals are shown, money as text
// in each key's form, and a timed session that has run out handed to the cost pass.
class TableBoardTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void goldenReplies_data();
    void goldenReplies();
    void boardReadsInSets_data();
    void boardReadsInSets();
    void terminalsBoardAsItWas_data();
    void terminalsBoardAsItWas();
    void piecesMakeTheWholeBoards_data();
    void piecesMakeTheWholeBoards();
    void repricing_data();
    void repricing();
    void filterAndOrder_data();
    void filterAndOrder();
    void memberCardSummary_data();
    void memberCardSummary();
    void tableBoard_data();
    void tableBoard();
    void tidyBoardReadApart();
    void cleanupTestCase();

private:
    // Text that does not parse, or whose top level is not an object, comes back as an empty object
    // without an error, so a typo in a request literal acts like a request with no keys.
    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    static bool run(const QString &sql) { return LocalSql::run(sql); }
    void seedVenue();
    void seedLinkedSessions();
    void seedBenchmark();

    std::unique_ptr<TestAppDir> m_dir;
    // Record ids handed to the cost pass hook, in the order of the calls. The hook's lambda
    // appends to it, and repricing() clears it between reads so that each read is judged alone.
    QList<qint64> m_calls;
    // Mean nanoseconds of one run, keyed by the task name from tableBoard_data(). It must outlive
    // the single rows, because the ratio needs both a task and its baseline.
    QHash<QString, qint64> m_benchNs;
};

void TableBoardTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(true));
    // The seeded times are laid around this moment: the light of table 3 runs until 15:30, that of
    // table 6 ended at 14:00, and session 50, with its timer at 14:30 and 3600 seconds to go, has
    // half an hour left. Moving the pin changes what the recorded replies must contain.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
    g_strIsChain = QStringLiteral("1");
    g_nComType = 2;
    m_calls.clear();
    // Takes the place of the cost pass for the test: it notes the id and changes nothing in the
    // database. QCOMPARE returns from the lambda alone, so a call of another kind fails the test
    // and its id is not noted.
    CostPassHook::connect([this](qint64 id, int kind) {
        QCOMPARE(kind, 0);
        m_calls << id;
    });
    // Emptied before seeding, because the seed inserts fixed ids and the tests count rows; a row
    // left by the database build could clash with an id or turn up on a board.
    for (const char *table : { "poolTable", "poolTableType", "commodityArea", "billingRecord", "chargeSetting",
             "chargeSetting_copy1", "chargeRule_copy1", "assistantRecord", "assistantUser", "userBuyRecord",
             "commodity", "orders", "setMeal", "user", "userMember", "userMemberLevel", "userCloud", "userMemberCloud",
             "temporaryLight", "billingSectionRecord", "billingCouponRecord", "antiVerifyCoupon", "coupon",
             "thirdPartyTicket", "divideRecord", "payRecord", "memberBindingOrder", "commodityUnits" })
        QVERIFY(run(QStringLiteral("delete from ") + table));
    seedVenue();
    // Emptied and loaded after seedVenue(), when the two poolTableType rows are in place. The map
    // is a global, so without the reset it would still hold what an earlier test left.
    g_jsonPoolTableTypeName = QJsonObject();
    Database::loadPoolTableTypeNames();
    // Set by hand on every init(), which also undoes the renaming that tidyBoardReadApart() does
    // to this global.
    g_jsonPoolTableTypeById = QJsonObject { { "1", "中式" }, { "2", "斯诺克" } };
    g_jsonCommodityUnit = QJsonObject { { "1", "瓶" } };
}

void TableBoardTest::cleanup()
{
    // The hook's lambda captures this test object and writes to m_calls, so it is taken off before
    // the clock and the directory go.
    CostPassHook::disconnect();
    SystemClock::release();
    m_dir.reset();
}

void TableBoardTest::seedVenue()
{
    // Rows refer to each other by fixed id: record 41 is merged into 40 through merge_id,
    // assistant, purchase, coupon and payment rows name their record, and table 5's record 50
    // belongs to customer 9 of venue 88. Next to the rows to be shown stand near misses, such as a
    // refunded purchase (72), an area marked is_del, a paid record (61) and an assistant row with
    // status 5.
    QStringList seed {
        "insert into poolTableType (id,name,default_set,else_choose_set,weight,type) values (1,'中式',1,'1',1,1),"
        "(2,'斯诺克',2,'2',2,2)",
        "insert into chargeSetting (id,name,mode_id,member_card_deduct,member_card_discount) values "
        "(1,'中式计费',1,1,1),(2,'斯诺克分段',4,0,0)",
        "insert into chargeSetting_copy1 (setting_id,id,name,mode_id,member_card_deduct) values (11,1,'中式计费',1,1),"
        "(12,2,'斯诺克分段',4,0)",
        "insert into chargeRule_copy1 (id,set_id,start_time,end_time,price,setting_id) values (1,2,9,18,30,12),"
        "(2,2,18,24,45.5,12)",
        "insert into commodityArea (id,name,pool_type,is_del) values (3,'吧台','1,12',0),(4,'包间','2',0),(5,'旧区','1',1)",
        // 1 idle, 2 disabled, 3 temporary lights, 4 a paused session with a merged record, 5 a timed session,
        // 6 in use and disabled with a light that ran out.
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,weight,discount,is_discount,alias,is_alias,"
        "fee_time,temporary_light_switch,equipmentId) values (1,1,1,1,0,1,1,0,'',0,'',NULL,''),"
        "(2,2,1,0,0,1,0.85,1,'',0,'2024-05-22 14:59:00',NULL,''),(3,3,2,1,1,2,1,0,'',0,NULL,'2024-05-22 15:30:00',''),"
        "(4,4,1,1,1,1,1,0,'大厅四号',1,NULL,NULL,'EQ-4'),(5,5,2,1,1,2,1,0,'',0,NULL,NULL,''),"
        "(6,6,1,0,1,1,1,0,'',0,NULL,'2024-05-22 14:00:00','')",
        "insert into temporaryLight (pool_id,admin,start,way_second,type) values (3,'收银','2024-05-22 14:30:00',"
        "59999940,0),(3,'收银','2024-05-22 14:30:00',3600,0),(3,'收银','2024-05-22 10:00:00',60,1)",
        // Session of table 4: paused record 40 with the merged record 41.
        "insert into billingRecord (id,type,number,poolNumber,order_id,merge_id,setting_id,start,timer,\"end\","
        "stop_billing_second,total_way_second,already_pay_price,site_use_fee,original_price,buy_fee,comm,origin_buy_fee,"
        "origin_comm,serve_price,origin_serve_price,quota_pirce,user_id,member_id,message,is_pay,start_admin_id) values "
        "(40,4,4,4,900,0,11,'2024-05-22 13:00:00','2024-05-22 14:50:00','',300,600,10.004,45.6,48,12,3.5,12,3.5,0,0,50,1,1,"
        "'老客',0,'收银'),"
        "(41,3,1,1,901,40,11,'2024-05-22 12:00:00','2024-05-22 13:00:00','2024-05-22 13:00:00',0,300,5.003,30,30,0,0,0,0,"
        "2.5,2.5,0,0,0,'',0,'收银')",
        // Timed session of table 5 with a chain member and a set meal.
        "insert into billingRecord (id,type,number,poolNumber,setting_id,start,timer,way,way_second,way_type,"
        "total_way_second,site_use_fee,original_price,user_cloud_id,user_member_cloud_id,origin_stadium,set_meal_in_out,"
        "is_pay) values (50,0,5,5,12,'2024-05-22 14:00:00','2024-05-22 14:30:00',1,3600,1,3600,42.5,45.5,9,5,88,1,0)",
        "insert into billingRecord (id,type,number,poolNumber,is_pay) values (60,5,1,1,0),(61,7,2,2,1)",
        "insert into billingSectionRecord (billing_id,type,text) values (50,0,'{\"0\":{\"price\":\"15.00\",\"type\":0},"
        "\"1\":{\"price\":\"15.00\",\"type\":0},\"2\":{\"price\":\"12.50\",\"type\":0}}')",
        "insert into setMeal (id,name,price,allow_mumber_card_pay) values (1,'畅打套餐',99,0)",
        "insert into user (id,name,tel,pay_pwd) values (1,'张三','13800000000','123456')",
        "insert into userMemberLevel (id,name,play_discount,play_status,serve_discount,serve_status) values "
        "(1,'金卡',0.8,1,0.9,0)",
        "insert into userMember (id,user_id,level_id,type,status,balance,end_time) values (1,1,1,1,1,100,"
        "'2024-12-31 23:59:59')",
        "insert into userCloud (ids,id,stadium_id,name,tel,pay_pwd) values (1,9,88,'李四','13900000000','888888')",
        "insert into userMemberCloud (ids,id,user_id,level_id,type,status,times,second,stadium_id) values "
        "(1,5,9,77,3,1,1.5,5400,88)",
        "insert into memberBindingOrder (member_id,user_id,order_id) values (1,1,900)",
        "insert into assistantUser (id,name,tel,type,head_pic) values (1,'小美','131',0,'a.png'),"
        "(2,'球杆','132',1,'c.png')",
        "insert into assistantRecord (id,billing_record_id,assistant_user_id,type,status,number,set_meal_in_out,"
        "start_time,end_time,timer,add_time,stop_billing_second,assistant_money,assistant_origin_money) values "
        "(1,40,1,0,3,0,0,'2024-05-22 13:10:00','','2024-05-22 14:55:00','2024-05-22 13:10:00',600,12.5,15),"
        "(2,40,1,0,1,1,0,'','','','2024-05-22 13:20:00',0,30,30),"
        "(3,40,1,0,5,2,0,'','','','2024-05-22 13:30:00',0,99,99),"
        "(4,40,2,1,1,0,0,'2024-05-22 13:00:00','2024-05-22 14:00:00','',"
        "'2024-05-22 13:00:00',0,8,8),"
        "(5,50,1,0,1,0,1,'2024-05-22 14:00:00','','','2024-05-22 14:00:00',0,0,0)",
        "insert into divideRecord (parent_id,type,worker_name,worker_id) values (1,2,'A',7),(1,2,'B',8),(2,2,'C',9),"
        "(70,1,'王五',5)",
        "insert into commodity (id,name,units,head_pic) values (1,'可乐',1,'k.png'),(2,'红牛',1,'')",
        "insert into userBuyRecord (id,billing_record_id,commodity_id,commodity_name,number,unit_price,total_price,"
        "is_pay,buy_time,specification,attribute,is_refund,set_meal_in_out) values "
        "(70,40,1,'可乐',2,5,10,0,'2024-05-22 13:30:00','1,2','3',0,0),"
        "(71,40,2,'红牛',1,8,8,1,'2024-05-22 13:40:00','3,4','',0,0),"
        "(72,40,1,'可乐',1,5,5,0,'2024-05-22 13:50:00','','',1,0),"
        "(73,50,1,'可乐',1,0,0,0,'2024-05-22 14:10:00','','',0,1)",
        "insert into commoditySpecification (id,name) values (1,'大杯'),(2,'冰')",
        "insert into commoditySpecificationAttribute (id,name) values (3,'少糖')",
        "insert into coupon (id,name,is_online,minute) values (1,'满减券',1,60)",
        "insert into thirdPartyTicket (id,name) values (2,'美团')",
        "insert into billingCouponRecord (id,billing_id,coupon_id,ticket_id,name,price) values (1,40,1,0,'满减券',10),"
        "(2,41,1,2,'美团券',20),(3,41,9,2,'抖音券',5)",
        "insert into antiVerifyCoupon (billingCouponRecordId,receipt_code,deal_id,timestamp) values "
        "(2,'RC2','D2','1716361200'),(3,'RC3','D3','1716361300')",
        "insert into payRecord (billing_record_id,pay_type,money,type,date) values (40,1,20,1,'2024-05-22 13:00:00'),"
        "(40,2,5,2,'2024-05-22 13:00:00')",
        "insert into orders (type,status,source) values (2,0,0),(2,0,0),(2,0,1),(6,0,0),(6,1,0)",
    };
    // The statement itself is the failure message, so a column that no longer exists is found at
    // once. A failure returns from this helper only; the caller goes on with the test already
    // marked as failed.
    for (const QString &sql : seed)
        QVERIFY2(run(sql), qPrintable(sql));
}

// The file value does two jobs: it names the recorded JSON file and picks the call in
// goldenReplies(). Its ending matters too, since "-linked" and "-shared-card" bring in the second
// seed.
void TableBoardTest::goldenReplies_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("detail of the merged, paused session") << "detail";
    QTest::newRow("detail of the timed session") << "detail-timed";
    QTest::newRow("board") << "board";
    QTest::newRow("compact board") << "compact-board";
    QTest::newRow("set-meal contents") << "set-meal";
    QTest::newRow("board of linked sessions") << "board-linked";
    QTest::newRow("compact board of linked sessions") << "compact-board-linked";
    QTest::newRow("cloud board of linked sessions") << "cloud-linked";
    QTest::newRow("detail of a session with moves, a merge and a split") << "detail-linked";
    QTest::newRow("detail of a session sharing a times card") << "detail-shared-card";
}

// Two more sessions: table 7 (open record 81, moved in from 80, merged 82 with a chain member,
// split 83 with a local and a chain customer) and table 8 (open record 85 after two moves
// 86 → 84 → 85, a set meal, a chain term card of another venue). 81 and 85 share one local
// times card; the chain customer 9 is known at two venues, at one of them twice.
void TableBoardTest::seedLinkedSessions()
{
    // exchange_id names the record a session moved on to, merge_id the one it was joined to. Ids
    // do not follow the order of the moves: 86 is the oldest of its chain and leads to 84, then
    // 85. Card 6 and level 78 exist at venues 99 and 88 with different values (play discount 0.9
    // against 0.5), so a lookup by id without stadium_id can pick the other venue's row.
    const QStringList seed {
        "insert into poolTable (id,number,pool_table_type_id,status,use_type,weight,discount,is_discount,alias,"
        "is_alias) values (7,7,1,1,1,3,1,0,'',0),(8,8,2,1,1,3,1,0,'八号',1)",
        "insert into billingRecord (id,type,number,poolNumber,order_id,merge_id,exchange_id,setting_id,start,timer,"
        "\"end\",stop_billing_second,site_use_fee,original_price,buy_fee,comm,serve_price,already_pay_price,user_id,"
        "member_id,user_cloud_id,user_member_cloud_id,origin_stadium,set_meal_in_out,message,is_pay) values "
        "(80,2,1,1,910,0,81,11,'2024-05-22 12:00:00','2024-05-22 12:30:00','2024-05-22 12:30:00',0,15,15,0,0,0,0,0,"
        "0,0,0,0,0,'',0),"
        "(81,0,7,7,910,0,0,11,'2024-05-22 12:30:00','2024-05-22 14:59:00','',120,37.25,40,6,1.5,0,3.333,1,2,0,0,0,0,"
        "'续台',0),"
        "(82,3,2,2,911,81,0,11,'2024-05-22 12:00:00','2024-05-22 13:00:00','2024-05-22 13:00:00',0,30,30,0,0,2.5,0,0,"
        "0,9,5,88,0,'',0),"
        "(83,6,7,7,910,81,0,11,'2024-05-22 12:30:00','2024-05-22 14:00:00','2024-05-22 14:00:00',0,10,10,0,0,0,10,1,"
        "0,9,0,99,0,'',0),"
        "(86,2,3,3,920,0,84,12,'2024-05-22 11:00:00','2024-05-22 11:30:00','2024-05-22 11:30:00',0,22.75,22.75,0,0,"
        "0,0,0,0,0,0,0,0,'',0),"
        "(84,2,6,6,920,0,85,12,'2024-05-22 11:30:00','2024-05-22 12:00:00','2024-05-22 12:00:00',0,22.75,22.75,0,0,"
        "0,0,0,0,0,0,0,0,'',0),"
        "(85,0,8,8,920,0,0,12,'2024-05-22 12:00:00','2024-05-22 14:59:00','',0,91,91,0,0,0,0,1,2,9,6,99,1,'',0)",
        "insert into userMember (id,user_id,level_id,type,status,balance,times,second,end_time) values "
        "(2,1,1,2,1,0,3,7200,'2024-12-31 23:59:59')",
        "insert into userCloud (ids,id,stadium_id,name,tel,pay_pwd) values (2,9,99,'王六','13700000000','111111'),"
        "(3,9,88,'李四旧','13900000001','')",
        "insert into userMemberCloud (ids,id,user_id,level_id,type,status,balance,second,end_time,stadium_id) values "
        "(2,6,9,78,4,1,0,0,'2024-06-30 23:59:59',99),(3,6,9,78,2,1,0,3600,'',88)",
        "insert into userMemberLevelCloud (ids,stadium_id,id,name,play_discount,play_status,zero_play_discount,"
        "zero_play_status) values (1,99,78,'银卡',0.9,1,0.95,1),(2,88,78,'别家银卡',0.5,1,0.5,1)",
        "insert into assistantRecord (id,billing_record_id,assistant_user_id,type,status,number,set_meal_in_out,"
        "start_time,end_time,timer,add_time,stop_billing_second,assistant_money,assistant_origin_money) values "
        "(6,81,1,0,1,0,0,'2024-05-22 13:00:00','','','2024-05-22 13:00:00',0,20,25),"
        "(7,85,2,1,1,0,0,'2024-05-22 12:10:00','','','2024-05-22 12:10:00',0,6,6),"
        "(8,82,1,0,1,1,0,'','','','2024-05-22 12:20:00',0,15,15)",
        "insert into userBuyRecord (id,billing_record_id,commodity_id,commodity_name,number,unit_price,total_price,"
        "is_pay,buy_time,specification,attribute,is_refund,set_meal_in_out) values "
        "(74,81,2,'红牛',1,6,6,0,'2024-05-22 13:15:00','','',0,0),"
        "(75,85,1,'可乐',3,5,15,0,'2024-05-22 12:15:00','1','3',0,0)",
        "insert into billingCouponRecord (id,billing_id,coupon_id,ticket_id,name,price) values (4,85,1,2,'美团券',30),"
        "(5,82,1,0,'满减券',5),(6,84,9,2,'抖音券',8)",
        "insert into antiVerifyCoupon (billingCouponRecordId,receipt_code,deal_id,timestamp) values "
        "(4,'RC4','D4','1716361400')",
        "insert into payRecord (billing_record_id,pay_type,money,type,date) values (83,1,10,1,'2024-05-22 14:00:00')",
    };
    for (const QString &sql : seed)
        QVERIFY2(run(sql), qPrintable(sql));
}

void TableBoardTest::goldenReplies()
{
    QFETCH(QString, file);
    // Must run before the reply is built. The plain rows leave it out, so their recorded files
    // hold the six tables of the first seed only.
    if (file.endsWith("-linked") || file.endsWith("-shared-card"))
        seedLinkedSessions();
    QJsonObject reply;
    // A name without a branch of its own falls through to the set-meal contents of record 50, so a
    // new data row needs a branch here as well. The full boards are asked for by weight (serial 0)
    // and the compact ones by number (serial 1), which records both orders.
    if (file == "detail-linked")
        reply = TableDetail::show(7);
    else if (file == "detail-shared-card")
        reply = TableDetail::show(8);
    else if (file == "board-linked")
        reply = TableBoard::select(json(R"({"type":"","status":0,"serial":0})"));
    else if (file == "compact-board-linked")
        reply = TableBoard::selectTidy(json(R"({"type":"","status":0,"serial":1})"));
    else if (file == "cloud-linked")
        reply = TableStatus::cloud();
    else if (file == "detail")
        reply = TableDetail::show(4);
    else if (file == "detail-timed")
        reply = TableDetail::show(5);
    else if (file == "board")
        reply = TableBoard::select(json(R"({"type":"","status":0,"serial":0})"));
    else if (file == "compact-board")
        reply = TableBoard::selectTidy(json(R"({"type":"","status":0,"serial":1})"));
    else
        reply = SetMealContents::of(50);

    // QJsonObject keeps its keys sorted, so the same reply gives the same text on every run and a
    // re-recorded file differs only where the reply does.
    const QByteArray text = QJsonDocument(reply).toJson(QJsonDocument::Indented);
    // Checked before the recording branch, so a reply that carries this key can never be written
    // out as the expected one. The search is for the key's name, at any depth of the reply.
    QVERIFY2(!text.contains("pay_pwd"), "the payment password left the program");
    const QString path = BuildPaths::source(QStringLiteral("tests/billing/board/golden/")) + file + ".json";
    // With this variable set the row overwrites the expected file and returns before the
    // comparison. Such a run therefore accepts whatever the code now replies, and the changed
    // files are what has to be read.
    if (qEnvironmentVariableIsSet("TAV_WRITE_GOLDEN")) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        return;
    }
    QFile in(path);
    QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(path));
    // Both sides are compared as parsed objects, so spacing and key order in the file do not
    // matter. A file that does not parse gives an empty object and so differs from a reply that
    // has content.
    const QJsonObject expected = QJsonDocument::fromJson(in.readAll()).object();
    if (reply != expected) {
        // Left beside the expected file so the two can be compared with a diff tool. Failing to
        // open it is passed over, because the check below reports the mismatch in either case.
        QFile got(path + ".actual");
        if (got.open(QIODevice::WriteOnly))
            got.write(text);
    }
    QVERIFY2(reply == expected, qPrintable(QStringLiteral("differs from ") + path + "; see .actual"));
}

// The boards read each kind of row once for all sessions: two more sessions, with more
// customers, cards, links and rows of every kind, add only the link walk's one further round
// (their move chain is one step longer than any before).
void TableBoardTest::boardReadsInSets_data()
{
    QTest::addColumn<QString>("board");
    QTest::newRow("terminals' board") << "select";
    QTest::newRow("compact board") << "tidy";
    QTest::newRow("cloud board") << "cloud";
}

void TableBoardTest::terminalsBoardAsItWas_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<bool>("addedColumns");
    QTest::newRow("board") << R"({"status":0,"serial":0})" << false << false;
    QTest::newRow("board of linked sessions") << R"({"status":0,"serial":0})" << true << false;
    QTest::newRow("tables in use, by number") << R"({"status":1,"serial":1})" << true << false;
    // The three columns are absent from the built schema and are added by the test itself. Their
    // names differ in letter case (token, Password, secret), and they sit on a local customer, a
    // chain customer and a table kind.
    QTest::newRow("columns the cloud's schema added, named as secrets") << R"({"status":0,"serial":0})" << true
                                                                        << true;
}

// The terminals' board built without what customers may not see is, key for key and value for
// value, the board built whole with those keys walked out of it afterwards; the counter's own
// board still shows them.
void TableBoardTest::terminalsBoardAsItWas()
{
    QFETCH(QString, request);
    QFETCH(bool, linked);
    QFETCH(bool, addedColumns);
    if (linked)
        seedLinkedSessions();
    // Comes after both seeds, because the updates have no where clause and fill only the rows that
    // exist by then. Each column gets a value of its own, so a hit in the text below tells which
    // one came through.
    if (addedColumns) {
        for (const char *sql : { "alter table user add column token text", "update user set token = 'tok-u1'",
                 "alter table userCloud add column Password text", "update userCloud set Password = 'pw-c9'",
                 "alter table poolTableType add column secret text", "update poolTableType set secret = 'sec-t'" })
            QVERIFY2(run(sql), sql);
    }
    const QJsonObject value = json(request);
    const auto text = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Indented); };
    // Two routes to one result: here the full board is built and the hidden keys are taken out
    // afterwards, while forCustomers() leaves them out as it builds. A key hidden in one route but
    // not in the other fails the comparison that follows.
    const QByteArray walked = text(RemoteSecrets::forCustomer(TableBoard::select(value)));
    const QByteArray built = text(TableBoard::forCustomers(value));
    QCOMPARE(built, walked);
    // The flag that a password exists has to survive, although the password may not. It also shows
    // that the board has customers on it, without which the search for hidden values would prove
    // little.
    QVERIFY(built.contains("\"has_pay_password\""));
    // Looks for the seeded values as well as a key name, so a secret copied under another key is
    // caught too: EQ-4 is table 4's equipment, 123456 and 888888 are the payment passwords of a
    // local and a chain customer.
    for (const char *hidden : { "EQ-4", "equipmentId", "123456", "888888", "tok-u1", "pw-c9", "sec-t" })
        QVERIFY2(!built.contains(hidden), hidden);
    const QByteArray counters = text(TableBoard::select(value));
    QVERIFY(counters.contains("\"equipmentId\""));
    // Shows that added columns do reach the counter's board. Their absence above is then the work
    // of the filtering and not of a read that never picked them up.
    if (addedColumns)
        QVERIFY(counters.contains("sec-t") && counters.contains("tok-u1"));
}

void TableBoardTest::boardReadsInSets()
{
    QFETCH(QString, board);
    // A new counter is made for each call, so the figure covers one build of one board and neither
    // the seeding nor the call before it.
    const auto statements = [&board] {
        StatementCount count;
        if (board == "select")
            TableBoard::select(json(R"({"status":0,"serial":0})"));
        else if (board == "tidy")
            TableBoard::selectTidy(json(R"({"status":0,"serial":0})"));
        else
            TableStatus::cloud();
        return count.total();
    };
    // Named after the sessions open at that point: records 40 and 50 here, with 81 and 85 added
    // for the second count. Table 3 is in use for its lights alone and has no record.
    const qint64 two = statements();
    seedLinkedSessions();
    const qint64 four = statements();
    QVERIFY(two > 0);
    // The longest chain of the first seed is one link (41 to 40), that of the second is two (86 to
    // 84 to 85), hence one more statement. A query placed inside a loop over sessions, customers
    // or cards would add more and fail here.
    QCOMPARE(four, two + 1);
}

// The push's boards built a run of tables at a time are the boards built whole (the terminals'
// one as customers' terminals may see it): one table a run (every session read on its own, a move
// chain and a shared card split between runs), and each board in one run. Each board's list of tables is read in a call of its own. The pace a
// push starts from is the one the push before it left: a slow one sizes runs of a table, a quick
// one runs of a whole board, and the pace left is the one this build measured.
void TableBoardTest::piecesMakeTheWholeBoards_data()
{
    QTest::addColumn<double>("budgetMs");
    QTest::addColumn<double>("pace"); // the pace kept from the push before; 0: none
    QTest::addColumn<bool>("aTableARun");
    // A budget of 0 is used up at once, so a call does the least it can, which is one table. The
    // infinite budget is never used up, so a board is done in one run.
    QTest::newRow("a table a run") << 0.0 << 0.0 << true;
    QTest::newRow("each board in one run") << std::numeric_limits<double>::infinity() << 0.0 << false;
    // Both kept paces are far beyond anything a machine measures, so the outcome does not hang on
    // its speed. With 4 ms to spend, 1e9 ms for a unit leaves room for one table at the least,
    // while 1e-9 ms would allow 4,000,000,000 units.
    QTest::newRow("a slow pace kept: a table a run") << 4.0 << 1e9 << true;
    QTest::newRow("a quick pace kept: each board in one run") << 4.0 << 1e-9 << false;
}

void TableBoardTest::piecesMakeTheWholeBoards()
{
    QFETCH(double, budgetMs);
    QFETCH(double, pace);
    QFETCH(bool, aTableARun);
    seedLinkedSessions();
    // The pace is held by a shared pointer, so the test can read afterwards what pieces wrote into
    // it. A pace of 0 in the data row becomes a null pointer, which stands for a first push with
    // nothing kept.
    const auto kept
        = pace > 0 ? std::make_shared<BoardPieces::Pace>(BoardPieces::Pace { { pace, pace } }) : nullptr;
    BoardPieces pieces(true, kept);
    // Starts at 1 because the loop body counts only the calls that returned false; the last call,
    // which returns true, is the one counted here.
    int calls = 1;
    while (!pieces.next(budgetMs))
        ++calls;
    const int tables = TableStatus::cloudTables().size();
    // Keeps the two expected counts well apart: with more than 4 tables the table-by-table case
    // needs at least 12 calls, against 4 for whole boards.
    QVERIFY(tables > 4);
    // Two boards, each with one call for its list of tables. Added to that is one call a table or
    // one a board: 8 tables give 2 * 8 + 2 = 18 calls in small runs, and 2 + 2 = 4 in whole ones.
    QCOMPARE(calls, aTableARun ? 2 * tables + 2 : 4);
    // Checked for the quick pace alone: it was set to 1e-9, so a larger value in both entries
    // shows that a measured pace has replaced it for each of them.
    if (kept && pace < 1) {
        QVERIFY(kept->msPerUnit[0] > pace);
        QVERIFY(kept->msPerUnit[1] > pace);
    }
    const auto text = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Indented); };
    QCOMPARE(text(pieces.cloudBoard()), text(TableStatus::cloud()));
    // The terminals' board as the terminals are given it (the page is handed the same one).
    QCOMPARE(text(pieces.tableBoard()), text(TableBoard::forCustomers(QJsonObject())));

    // Without terminals only the cloud's board is built.
    BoardPieces cloudOnly(false);
    // The body is empty because next() does the work. The cloud board is read only once it has
    // returned true.
    while (!cloudOnly.next(budgetMs)) {
    }
    QCOMPARE(text(cloudOnly.cloudBoard()), text(TableStatus::cloud()));
    QVERIFY(cloudOnly.tableBoard().isEmpty());
}

void TableBoardTest::repricing_data()
{
    // The test sets the timer to 10:00 with 3600 seconds to go, so the end is 11:00 and waySecond
    // is 11:00 minus now: 1800 at 10:30, -5 at 11:00:05. The type column is the record type the
    // reply must show, and calls is how often the session goes to the hook in one read.
    QTest::addColumn<QTime>("now");
    QTest::addColumn<int>("wayType");
    QTest::addColumn<int>("waySecond");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("calls");
    QTest::newRow("half an hour left") << QTime(10, 30) << 1 << 1800 << 0 << 0;
    QTest::newRow("run out, pause and lights off") << QTime(11, 0, 5) << 1 << -5 << 4 << 1;
    QTest::newRow("run out, keep billing") << QTime(11, 0, 5) << 4 << -5 << 0 << 1;
    QTest::newRow("run out, no action") << QTime(11, 0, 5) << 0 << -5 << 0 << 0;
    // The end itself counts as run out: with 0 seconds left the session is already shown as type 4
    // and handed over. A comparison with "less than 0" would fail this row.
    QTest::newRow("exactly at the end") << QTime(11, 0) << 2 << 0 << 4 << 1;
}

void TableBoardTest::repricing()
{
    QFETCH(QTime, now);
    QFETCH(int, wayType);
    QFETCH(int, waySecond);
    QFETCH(int, type);
    QFETCH(int, calls);
    // Only record 50 changes, so table 4's session stays as seeded and must not appear among the
    // noted ids. The remaining time is counted from timer, not from start, which still says 14:00.
    QVERIFY(run(QStringLiteral("update billingRecord set timer = '2024-05-22 10:00:00', way_second = 3600, "
                               "way_type = %1 where id = 50")
                    .arg(wayType)));
    // Replaces the 15:00 pinned by init() and has to come before the first read, because the
    // replies take the time of the moment they are built.
    SystemClock::pin(QDateTime(QDate(2024, 5, 22), now));

    const QJsonObject detail = TableDetail::show(5).value("data").toObject().value("0").toObject();
    const QJsonObject entry = detail.value("data").toObject().value("0").toObject();
    QCOMPARE(entry.value("way_second").toInt(), waySecond);
    QCOMPARE(entry.value("type").toInt(), type);
    QCOMPARE(detail.value("way").toObject().value("way_second").toInt(), waySecond);
    // Builds a list of as many 50s as calls says, so 1 gives [50] and 0 gives an empty list. This
    // checks the number of calls and the record together; handing the session over twice in one
    // read fails.
    QCOMPARE(m_calls, (QVector<qint64>(calls, 50).toList()));

    // The board has to hand the session over on its own account, although the detail has just done
    // so; the test's hook left the record unchanged.
    m_calls.clear();
    const QJsonObject board = TableBoard::select(json(R"({"status":1,"serial":1})")).value("data").toObject();
    // Status 1 with serial 1 lists tables 3, 4 and 5 by number, as filterAndOrder_data() has it,
    // so key "2" is table 5.
    QCOMPARE(board.value("2").toObject().value("data").toObject().value("0").toObject().value("type").toInt(), type);
    QCOMPARE(m_calls, (QVector<qint64>(calls, 50).toList()));

    m_calls.clear();
    const QJsonObject tidy
        = TableBoard::selectTidy(json(R"({"status":1,"serial":1})")).value("data").toObject();
    QCOMPARE(tidy.value("2").toObject().value("way_second").toInt(), waySecond);
    // The compact board shows the same seconds but keeps the stored type 0 even when the session
    // has run out, and it hands nothing to the cost pass. Reading it must stay free of that side
    // effect.
    QCOMPARE(tidy.value("2").toObject().value("billing_type").toInt(), 0);
    QVERIFY(m_calls.isEmpty());
}

// The trade screen's board read on a worker's read-only connection is the board read in place, the
// table kinds' names among it as they stood when it was asked (the map replaced meanwhile does not
// reach it); the cashier's connection reads none of it. Where the file is not shared nothing starts.
void TableBoardTest::tidyBoardReadApart()
{
    const QJsonObject request = json(R"({"type":"","status":0,"serial":1})");
    const QJsonObject here = TableBoard::selectTidy(request);
    // Asked before useWal(), so the call has to return false and leave the callback alone; if it
    // does run, QFAIL marks the test as failed. The caller then has to read in place.
    QVERIFY(!TableBoard::selectTidyApart(request, this, [](const QJsonObject &) { QFAIL("answered"); }));

    QVERIFY(ReadWorker::useWal());
    struct Tables
    {
        // A static function, because SQLite takes a plain C function pointer. The context pointer
        // given at registration arrives as self and is the counter; for a statement event the last
        // argument is the SQL text.
        static int onTrace(unsigned, void *self, void *, void *text)
        {
            // The match is case-sensitive and by substring, so a read of poolTableType is counted
            // as well as one of poolTable.
            if (strstr(static_cast<const char *>(text), "from poolTable"))
                ++*static_cast<int *>(self);
            return 0;
        }
    };
    int onCashiers = 0;
    sqlite3 *db = StatementCount::localHandle();
    QVERIFY(db);
    // Put in place only after the board was read directly above. That read ran in place, and its
    // table queries would otherwise be counted against the cashier's connection.
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &Tables::onTrace, &onCashiers);
    // The optional tells "no answer yet" from an answer that is an empty board; the wait below
    // depends on that difference.
    std::optional<QJsonObject> apart;
    QVERIFY(TableBoard::selectTidyApart(request, this, [&apart](const QJsonObject &board) { apart = board; }));
    // Swapped after the request is made and before the test waits for the answer. If the worker
    // looked the names up in the global instead of using those taken at the request, the new name
    // would show up in the comparison.
    g_jsonPoolTableTypeById = QJsonObject { { "1", "改名" }, { "2", "改名" } };
    QTRY_VERIFY_WITH_TIMEOUT(apart.has_value(), 20000);
    // Ends the tracing before the function does, because the callback writes to the local
    // onCashiers and the connection lives on into cleanup().
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    QCOMPARE(*apart, here);
    QCOMPARE(onCashiers, 0);
}

void TableBoardTest::filterAndOrder_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QList<int>>("ids");
    // Tables 1, 2, 4 and 6 have weight 1, tables 3 and 5 weight 2; equal weights fall back to the
    // number. That gives 1, 2, 4, 6, 3, 5.
    QTest::newRow("all, by weight") << R"({"status":0,"serial":0})" << QList<int> { 1, 2, 4, 6, 3, 5 };
    QTest::newRow("all, by number") << R"({"status":0,"serial":1})" << QList<int> { 1, 2, 3, 4, 5, 6 };
    // Type 1 would leave only table 4 of the three, so this list shows that a status filter sets
    // the type aside. Table 6 is in use too, but it is disabled and appears only under status 3.
    QTest::newRow("in use, the type ignored") << R"({"status":1,"type":1,"serial":1})" << QList<int> { 3, 4, 5 };
    QTest::newRow("idle") << R"({"status":2,"serial":1})" << QList<int> { 1 };
    QTest::newRow("disabled") << R"({"status":3,"serial":1})" << QList<int> { 2, 6 };
    QTest::newRow("no table") << R"({"status":4})" << QList<int> {};
    QTest::newRow("5 is all") << R"({"status":5,"serial":1})" << QList<int> { 1, 2, 3, 4, 5, 6 };
    QTest::newRow("one type") << R"({"type":2,"serial":1})" << QList<int> { 3, 5 };
    QTest::newRow("type as text is all") << R"({"type":"2","serial":1})" << QList<int> { 1, 2, 3, 4, 5, 6 };
    QTest::newRow("status as text is all") << R"({"status":"1","serial":1})" << QList<int> { 1, 2, 3, 4, 5, 6 };
    QTest::newRow("serial as text orders by weight") << R"({"serial":"1"})" << QList<int> { 1, 2, 4, 6, 3, 5 };
    // QJsonValue::toInt() gives its default of 0 for a number with a fraction, and 0 means no
    // filter. The value is not rounded to 1, which would list the tables in use.
    QTest::newRow("a fraction reads as 0") << R"({"status":1.5,"serial":1})" << QList<int> { 1, 2, 3, 4, 5, 6 };
}

void TableBoardTest::filterAndOrder()
{
    QFETCH(QString, request);
    QFETCH(QList<int>, ids);
    for (const QJsonObject &reply :
        { TableBoard::select(json(request)), TableBoard::selectTidy(json(request)) }) {
        QList<int> got;
        const QJsonObject data = reply.value("data").toObject();
        // Read by key "0", "1" and so on rather than by iterating, because the object sorts its
        // keys as text and would put "10" before "2". A gap in the numbering yields id 0 and fails
        // the comparison.
        for (int i = 0; i < data.size(); ++i)
            got << data.value(QString::number(i)).toObject().value("id").toInt();
        QCOMPARE(got, ids);
        QCOMPARE(reply.value("status").toInt(), 200);
        // The three pending counts come from the seed and do not follow the filter: they are the
        // same for each request, even the one that lists no table.
        QCOMPARE(reply.value("poolPendingOrder").toInt(), 1);
        QCOMPARE(reply.value("commPendingOrder").toInt(), 2);
        QCOMPARE(reply.value("assistantPendingOrder").toInt(), 1);
        QVERIFY(!QJsonDocument(reply).toJson().contains("pay_pwd"));
    }
}

void TableBoardTest::memberCardSummary_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("expected");
    // A play_status of 1 lets the 0.8 through, while the discount card further down has
    // play_status 0 and its 0.5 must turn into 1. Residues are text in the form of their kind:
    // "100.00" for money, "1.5" for hours, "7" for times.
    QTest::newRow("stored value") << R"({"type":1,"balance":100,"play_status":1,"play_discount":0.8})"
                                  << R"({"type":1,"cardTypeName":"储值卡","residueTypeName":"元","residue":"100.00",)"
                                     R"("play_status":1,"play_discount":0.8})";
    QTest::newRow("hours with a fraction") << R"({"type":3,"times":1.5})"
                                           << R"({"type":3,"cardTypeName":"小时卡","residueTypeName":"小时","residue":"1.5"})";
    QTest::newRow("times") << R"({"type":2,"times":7})"
                           << R"({"type":2,"cardTypeName":"次卡","residueTypeName":"次","residue":"7"})";
    // The last day still counts: a card ending on the pinned date has 1 day left. One that ended a
    // week earlier shows 0 and not a negative number.
    QTest::newRow("term ends today") << R"({"type":4,"end_time":"2024-05-22 23:00:00"})"
                                     << R"({"type":4,"cardTypeName":"期限卡","residueTypeName":"天","residue":"1"})";
    QTest::newRow("term ended last week") << R"({"type":4,"end_time":"2024-05-15 23:00:00"})"
                                          << R"({"type":4,"cardTypeName":"期限卡","residueTypeName":"天","residue":"0"})";
    QTest::newRow("discount card") << R"({"type":6,"play_status":0,"play_discount":0.5})" << R"({"type":6})";
    QTest::newRow("no card") << R"({})" << R"({})";
}

void TableBoardTest::memberCardSummary()
{
    QFETCH(QString, card);
    QFETCH(QString, expected);
    const QJsonObject user = json(R"({"0":{"name":"张三","tel":"138","pay_pwd":"123456"}})");
    // Customer and card are given under the same key "0", which is what joins them. The row
    // without a card still passes an empty object there and expects the owner's fields.
    const QJsonObject got = MemberCardSummary::rows(user, QJsonObject { { "0", json(card) } });
    QJsonObject want = json(expected);
    // Every summary names the owner, flags the password and fills the discounts a level does not grant.
    want.insert("userName", "张三");
    want.insert("tel", "138");
    want.insert("has_pay_password", 1);
    // Fills only what the expected text leaves out, so the 0.8 of the stored value card stays and
    // the other three discounts become 1.
    for (const char *d : { "play_discount", "serve_discount", "zero_play_discount", "zero_serve_discount" })
        if (!want.contains(d))
            want.insert(d, 1);
    // play_status stands in the expected text to show the card's state, but the summary uses it up
    // and must not pass it on.
    want.remove("play_status");
    QCOMPARE(got, want);
}

void TableBoardTest::seedBenchmark()
{
    // 60 tables, 40 in a session of 3 related records, each session with 4 assistant rows and 20 purchases;
    // 6,000 closed bills played on the same tables before.
    QSqlQuery q(g_dbLocal);
    QVERIFY(run("delete from poolTable"));
    QVERIFY(run("delete from billingRecord"));
    QVERIFY(run("delete from assistantRecord"));
    QVERIFY(run("delete from userBuyRecord"));
    // One transaction around several thousand inserts, since SQLite would otherwise commit each
    // statement by itself. It is committed at the end, before the first measured read.
    QVERIFY(g_dbLocal.transaction());
    int record = 1000, assistant = 1000, purchase = 1000;
    for (int t = 1; t <= 60; ++t) {
        const bool inSession = t <= 40;
        QVERIFY(run(QStringLiteral("insert into poolTable (id,number,pool_table_type_id,status,use_type,weight,discount) "
                                   "values (%1,%1,%2,1,%3,%4,1)")
                        .arg(t)
                        .arg(t % 2 + 1)
                        .arg(inSession ? 1 : 0)
                        .arg(t % 3)));
        if (!inSession)
            continue;
        // Remembers the session's first record, because the counter moves on in the loop. The
        // first is the open one (type 0), and the next two are merged into it: table 1 gets 1000
        // with 1001 and 1002, table 2 starts at 1003.
        const int open = record;
        for (int r = 0; r < 3; ++r, ++record)
            QVERIFY(run(QStringLiteral("insert into billingRecord (id,type,number,poolNumber,merge_id,setting_id,start,timer,"
                                       "site_use_fee,buy_fee,is_pay) values (%1,%2,%3,%3,%4,11,'2024-05-22 13:00:00',"
                                       "'2024-05-22 14:59:00',12.5,3,0)")
                            .arg(record)
                            .arg(r == 0 ? 0 : 3)
                            .arg(t)
                            .arg(r == 0 ? 0 : open)));
        for (int a = 0; a < 4; ++a, ++assistant)
            QVERIFY(run(QStringLiteral("insert into assistantRecord (id,billing_record_id,assistant_user_id,type,status,"
                                       "number,start_time,assistant_money) values (%1,%2,%3,%4,1,0,'2024-05-22 13:00:00',"
                                       "10)")
                            .arg(assistant)
                            .arg(open)
                            .arg(a % 2 + 1)
                            .arg(a % 2)));
        // The purchases go round the three records, 7, 7 and 6 of them, so a read that looked at
        // the open record alone would miss most of them.
        for (int p = 0; p < 20; ++p, ++purchase)
            QVERIFY(run(QStringLiteral("insert into userBuyRecord (id,billing_record_id,commodity_id,commodity_name,number,"
                                       "unit_price,total_price,buy_time) values (%1,%2,1,'可乐',1,5,5,'2024-05-22 13:30:00')")
                            .arg(purchase)
                            .arg(open + p % 3)));
    }
    // Ids run from 100001 to 106000 and the remainder spreads the bills evenly, 100 to each of the
    // 60 tables. They are paid and of type 1, so a board that reads by table number without
    // narrowing to open sessions pays for them in time.
    QVERIFY(run("with recursive n(i) as (select 1 union all select i + 1 from n where i < 6000) "
                "insert into billingRecord (id,type,number,poolNumber,setting_id,start,\"end\",timer,site_use_fee,is_pay) "
                "select 100000 + i, 1, 1 + i % 60, 1 + i % 60, 11, '2023-01-01 10:00:00', '2023-01-01 12:00:00', "
                "'2023-01-01 12:00:00', 60, 1 from n"));
    QVERIFY(g_dbLocal.commit());
}

void TableBoardTest::tableBoard_data()
{
    // cleanupTestCase() finds the partner of a task by adding "-baseline" to its name, so the
    // names must stay in such pairs.
    QTest::addColumn<QString>("task");
    QTest::newRow("selectPoolTable") << "board";
    QTest::newRow("baseline: hand-written board reads") << "board-baseline";
    QTest::newRow("selectPoolTableTidy") << "tidy";
    QTest::newRow("baseline: hand-written compact reads") << "tidy-baseline";
}

// The same reads as the boards, by hand: one statement per kind of row, only the records of the
// sessions now open (not every record ever played on the tables), every row made a JSON object
// as the boards make them and the whole written out as text.
static int baselineReads(bool full)
{
    QJsonObject document;
    int rows = 0;
    const auto read = [&](const char *kind, const QString &sql) {
        QSqlQuery q(g_dbLocal);
        q.exec(sql);
        // Taken once after exec() and reused for each row, because the columns are the same for
        // the whole result.
        const QSqlRecord record = q.record();
        QJsonObject set;
        while (q.next()) {
            RowSet::append(set, RowSet::row(q, record));
            ++rows;
        }
        document.insert(QLatin1String(kind), set);
    };
    read("tables", "select * from poolTable order by weight asc,number asc,id asc");
    // This text is pasted into the statements below as a subquery and so is evaluated inside each
    // of them; the ids never travel through the program. The type and is_pay conditions keep the
    // closed bills out.
    const QString open = "select id from billingRecord where number in (select id from poolTable where use_type = 1) "
                         "and type in (0,4,7) and is_pay = 0";
    // The union adds the records merged into an open one: for table 1 of the benchmark the open
    // query yields 1000, and the second half adds 1001 and 1002.
    const QString session = "(" + open + " union select id from billingRecord where merge_id in (" + open + "))";
    read("records", "select * from billingRecord where id in " + session + " order by id");
    read("assistants", "select * from assistantRecord where status in (0,1,2,3) and billing_record_id in " + session);
    // The compact form needs only the unpaid purchases and nothing but their record id, while the
    // full one also reads settings, sections, payments and coupons.
    if (!full) {
        read("purchases", "select billing_record_id from userBuyRecord where is_pay = 0 and is_refund = 0 and "
                          "billing_record_id in "
                + session);
    } else {
        // Setting 11 can be written in directly, because seedBenchmark() gives it to every record
        // it makes.
        read("settings", "select * from chargeSetting_copy1 where setting_id = 11");
        read("purchases", "select userBuyRecord.*,commodity.head_pic from userBuyRecord join commodity on commodity.id = "
                          "userBuyRecord.commodity_id where is_refund = 0 and billing_record_id in "
                + session);
        read("sections", "select * from billingSectionRecord where billing_id in " + session);
        read("payments", "select * from payRecord where type = 1 and billing_record_id in " + session);
        read("coupons", "select * from billingCouponRecord where billing_id in " + session);
    }
    // Writing the text is part of the measured work, and the result depends on it, so the call is
    // not left without a use.
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
    return text.isEmpty() ? 0 : rows;
}

void TableBoardTest::tableBoard()
{
    QFETCH(QString, task);
    seedBenchmark();
    CostPassHook::disconnect();
    const QJsonObject request = json(R"({"status":0,"serial":0})");
    // Makes sure the larger load is really in place before anything is timed. It also runs the
    // board once, so that first run falls outside the measurement.
    QCOMPARE(TableBoard::select(request).value("data").toObject().size(), 60);
    QElapsedTimer clock;
    qint64 ns = 0, runs = 0;
    // QBENCHMARK repeats its body as often as it sees fit and does not hand its result to the
    // test. Time and runs are therefore added up here as well, to get a mean that can be kept.
    QBENCHMARK {
        clock.start();
        if (task == "board")
            TableBoard::select(request);
        else if (task == "tidy")
            TableBoard::selectTidy(request);
        else
            baselineReads(task == "board-baseline");
        ns += clock.nsecsElapsed();
        ++runs;
    }
    // qMax keeps the division defined if the body never ran. Should QtTest run the same row again,
    // the later mean replaces the earlier one.
    m_benchNs.insert(task, ns / qMax<qint64>(1, runs));
}

void TableBoardTest::cleanupTestCase()
{
    for (const QString &task : { QStringLiteral("board"), QStringLiteral("tidy") }) {
        // Nanoseconds divided by 1e6 are milliseconds. A task that was not run reads as 0 from the
        // hash.
        const double own = m_benchNs.value(task) / 1e6, base = m_benchNs.value(task + "-baseline") / 1e6;
        // Without a baseline there is nothing to divide by, as when a single row is picked on the
        // command line. The line is information only and fails nothing: 12 ms against 4 ms is
        // printed as ratio 3.0.
        if (base > 0)
            qInfo("tableBoard %s: %.2f ms, hand-written reads %.2f ms, ratio %.1f", qPrintable(task), own, base,
                own / base);
    }
}

// The class with Q_OBJECT is declared in a source file, so its moc output has to be included at
// the end, after the declaration; without it the test slots have no meta-object and the program
// does not link.
QTEST_MAIN(TableBoardTest)
#include "TableBoardTest.moc"
