#include "app/state/globals.h"
#include "bridge/membercard/MemberCard.h"
#include "bridge/serialport/MySerialPort.h"
#include "bridge/user/User.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

// Members of the chain's other venues fetched from the stand-in cloud on loopback into this
// venue's chain copies, and listed with the member's cards here.
class ChainMembersTest : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase and cleanupTestCase run once for the class, init and cleanup around each test
    // and each data row.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void lookupStoresUsableCards();
    void franchisePlaceholderOnce();
    void refusedRepliesKeepCopies_data();
    void refusedRepliesKeepCopies();
    void localMemberStoresNothing();
    void pageOnlyAsks();
    void numberEncodedInUrl();
    void refusedDeductionRefetches();
    void downloadReplacesAll();
    void downloadRefusals_data();
    void downloadRefusals();

private:
    QStringList rows(const QString &sql) const { return LocalSql::rows(sql); }
    QString copies() const { return LocalSql::dump({ "sql" }); }

    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<HttpStandIn> m_http;
    std::unique_ptr<CloudService> m_cloud;
};

namespace {

// The cloud's reply is registered under this number, and the local member seeded in some tests has
// it too, so one lookup meets both.
const char *const kTel = "13900000009";

// Invalid JSON gives an empty object instead of an error.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// A member at venue 8 with a stored-value, a table-fee, a times card and a retired card; a
// level; two venues; the name carries an apostrophe.
QJsonObject memberReply(const QString &tel = QString::fromLatin1(kTel))
{
    // Cards 31 and 32 are the ones that end up as copies; 33 (type 2) and 34 (status 0) are there
    // to be left out. The apostrophe and unknown_key must not keep the member's row from being
    // stored. Each row has both ids and id, and the tests find the copies by ids.
    QJsonObject reply = object(R"({"status": 200, "is_chain": 1, "data": {
        "user": [{"ids": 11, "id": 21, "stadium_id": 8, "name": "O'Brien 林", "tel": "13900000009",
                  "status": 1, "pay_pwd": "123456", "unknown_key": "x"}],
        "userMember": [
            {"ids": 31, "id": 41, "user_id": 21, "stadium_id": 8, "level_id": 2, "type": 1, "status": 1,
             "name": "储值卡", "balance": 300.5},
            {"ids": 32, "id": 42, "user_id": 21, "stadium_id": 8, "level_id": 2, "type": 5, "status": 1,
             "name": "台费卡", "balance": 80},
            {"ids": 33, "id": 43, "user_id": 21, "stadium_id": 8, "level_id": 2, "type": 2, "status": 1,
             "name": "次卡", "times": 5},
            {"ids": 34, "id": 44, "user_id": 21, "stadium_id": 8, "level_id": 2, "type": 1, "status": 0,
             "name": "旧卡", "balance": 9}],
        "userMemberLevel": [{"ids": 51, "id": 2, "stadium_id": 8, "name": "金卡", "play_discount": 0.8}],
        "venueList": [{"ids": 61, "id": 8, "name": "二店"}, {"ids": 62, "id": 9, "name": "三店"}]}})");
    // An empty tel makes the reply for the download of all members.
    reply.insert("tel", tel);
    return reply;
}

} // namespace

void ChainMembersTest::initTestCase()
{
    // The routes are installed before the server starts, so it can answer from its first request
    // on.
    m_http = std::make_unique<HttpStandIn>();
    m_cloud = std::make_unique<CloudService>(CloudService::Database {});
    m_cloud->install(*m_http);
    QVERIFY(m_http->start());
}

void ChainMembersTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Pinned again for each test; the release comes once, at the end of the class.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(9, 30)));
    g_strCloudUrl = m_http->baseUrl();
    // Venue 7 and main store 3 travel with each member request, and numberEncodedInUrl expects
    // just these values.
    g_strStadiumId = QStringLiteral("7");
    g_nMainStoreId = 3;
    // The franchise test switches this to "1", so it has to be put back here.
    g_strIsChain = QStringLiteral("0");
    // A lookup fills this map with the venues' names; emptied, it cannot show those of an earlier
    // test.
    g_jsonChainStadium = QJsonObject();
    // Five seconds at most, so a request without an answer ends as a failure instead of holding up
    // the run.
    g_httpGetTimeoutMs = 5000;
    // The cloud service outlives the tests, and some of them replace this reply, so the standard
    // one is registered each time.
    m_cloud->setChainMemberReply(kTel, memberReply());
}

void ChainMembersTest::cleanup()
{
    // Replaces the handler connected by refusedDeductionRefetches with an empty one, so later
    // tests do not trigger a lookup.
    MySerialPort::connectReloadMember({});
    m_dir.reset();
}

void ChainMembersTest::cleanupTestCase()
{
    HttpMgr::GetThreadNetworkManager()->clearConnectionCache();
    // The server goes before the cloud service that was installed into it.
    m_http.reset();
    m_cloud.reset();
    SystemClock::release();
}

void ChainMembersTest::lookupStoresUsableCards()
{
    // Seeds a member of this venue with the same number, and a copy of card 34, which the reply
    // lists with status 0.
    QVERIFY(LocalSql::runAll({ "insert into user (id,name,tel,status) values (5,'本店林','13900000009',1)",
        "insert into userMember (id,user_id,level_id,type,status,name,balance) values (7,5,0,1,1,'本店卡',20)",
        // A card the cloud no longer lists as usable loses its stored copy.
        "insert into userMemberCloud (ids,id,user_id,stadium_id,type,status,balance) values (34,44,21,8,1,1,9)" }));
    User user;
    const QJsonObject reply = user.aloneSelUserCloud(QJsonObject { { "tel", kTel } });
    QCOMPARE(reply.value("status").toInt(), 200);
    // 34 is gone, 33 was never stored, and the two usable cards remain.
    QCOMPARE(rows("select ids,id,type,balance from userMemberCloud order by ids"),
        QStringList({ "31|41|1|300.5", "32|42|5|80" }));
    QCOMPARE(rows("select name,tel,pay_pwd from userCloud"), QStringList({ "O'Brien 林|13900000009|123456" }));
    QCOMPARE(rows("select ids,name from userMemberLevelCloud"), QStringList({ "51|金卡" }));
    // Built from the reply's venueList as id to name; the lookup's cards take their stadium_name
    // from these venues.
    QCOMPARE(g_jsonChainStadium, object(R"({"8": "二店", "9": "三店"})"));

    // The chain's two cards newest first, then the card here; no password leaves the program.
    const QJsonObject data = reply.value("data").toObject();
    // Two chain cards and one card of this venue.
    QCOMPARE(reply.value("total").toInt(), 3);
    QCOMPARE(data.value("0").toObject().value("id").toInt(), 42);
    QCOMPARE(data.value("0").toObject().value("stadium_name").toString(), QStringLiteral("二店"));
    // Each card carries its member in a nested row set of its own, hence the second "data" and
    // "0".
    const QJsonObject person = data.value("1").toObject().value("data").toObject().value("0").toObject();
    QCOMPARE(person.value("name").toString(), QStringLiteral("O'Brien 林"));
    QVERIFY(!person.contains("pay_pwd"));
    QCOMPARE(data.value("2").toObject().value("name").toString(), QStringLiteral("本店卡"));
    // Searches the whole reply as text, so the value would be noticed at a deeper level or under
    // another key too.
    QVERIFY(!QJsonDocument(reply).toJson().contains("123456"));

    // Looked up again: one copy of each row.
    QCOMPARE(user.aloneSelUserCloud(QJsonObject { { "tel", kTel } }).value("status").toInt(), 200);
    // The second lookup replaces the copies; adding them again would give 4 cards and 4 venues.
    QCOMPARE(rows("select count(*) from userMemberCloud"), QStringList({ "2" }));
    QCOMPARE(rows("select count(*) from stadiumCloud"), QStringList({ "2" }));
    // Nothing of the copies goes to the cloud mirror.
    QCOMPARE(rows("select count(*) from sql where value like '%Cloud%'"), QStringList({ "0" }));
}

// With the chain flag at "1" a lookup adds a card named 加盟店会员 for the member, with level 0 and the
// member's own id 21. Three lookups must leave one such row, which makes 3 with the two real
// cards.
void ChainMembersTest::franchisePlaceholderOnce()
{
    g_strIsChain = QStringLiteral("1");
    for (int i = 0; i < 3; ++i)
        QCOMPARE(User().aloneSelUserCloud(QJsonObject { { "tel", kTel } }).value("status").toInt(), 200);
    QCOMPARE(rows("select id,user_id,level_id,name,stadium_id from userMemberCloud where name = '加盟店会员'"),
        QStringList({ "21|21|0|加盟店会员|8" }));
    QCOMPARE(rows("select count(*) from userMemberCloud"), QStringList({ "3" }));
}

// An empty message means the text is not compared. A reply without usable rows becomes 400 even
// though the cloud said 200, while the cloud's own refusal keeps its status 404.
void ChainMembersTest::refusedRepliesKeepCopies_data()
{
    QTest::addColumn<QJsonObject>("cloudReply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("no data") << object(R"({"status": 200, "tel": "13900000009"})") << 400
                             << QStringLiteral("未查询到连锁会员");
    QTest::newRow("data of no rows") << object(R"({"status": 200, "data": {"x": 1}})") << 400
                                     << QStringLiteral("未查询到连锁会员");
    QTest::newRow("cloud refuses") << object(R"({"status": 404, "msg": "无此会员"})") << 404 << QString();
    // The user row is complete and would turn 旧 into 新; the venue row has no ids and fails. Both
    // have to be dropped together.
    QTest::newRow("a row without ids")
        << object(R"({"status": 200, "data": {"user": [{"ids": 11, "id": 21, "stadium_id": 8, "name": "新"}],
                      "venueList": [{"id": 8, "name": "二店"}]}})")
        << 400 << QStringLiteral("连锁会员保存失败");
}

void ChainMembersTest::refusedRepliesKeepCopies()
{
    QFETCH(QJsonObject, cloudReply);
    QFETCH(int, status);
    QFETCH(QString, message);
    // These rows have the ids 11, 31 and 61, the same as in the replies, so a partly stored reply
    // would overwrite them and show in the dump.
    QVERIFY(LocalSql::runAll({ "insert into userCloud (ids,id,stadium_id,name,tel,status) values (11,21,8,'旧','13900000009',1)",
        "insert into userMemberCloud (ids,id,user_id,stadium_id,type,status,balance) values (31,41,21,8,1,1,50)",
        "insert into stadiumCloud (ids,id,name) values (61,8,'二店')" }));
    const QString before = copies();
    m_cloud->setChainMemberReply(kTel, cloudReply);
    User user;
    const QJsonObject reply = user.aloneSelUserCloud(QJsonObject { { "tel", kTel } });
    QCOMPARE(reply.value("status").toInt(), status);
    if (!message.isEmpty())
        QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(copies(), before);
    // The object is free for the next lookup.
    m_cloud->setChainMemberReply(kTel, memberReply());
    // The same User object is used again on purpose: a refused lookup may not leave it in a state
    // that blocks the next.
    QCOMPARE(user.aloneSelUserCloud(QJsonObject { { "tel", kTel } }).value("status").toInt(), 200);
}

// The reply still lists cards, but is_chain 0 says the member is not one of the chain. The lookup
// then shows this venue's own card and stores none of the others.
void ChainMembersTest::localMemberStoresNothing()
{
    QVERIFY(LocalSql::runAll({ "insert into user (id,name,tel,status) values (5,'本店林','13900000009',1)",
        "insert into userMember (id,user_id,level_id,type,status,name,balance) values (7,5,0,1,1,'本店卡',20)" }));
    QJsonObject local = memberReply();
    local.insert("is_chain", 0);
    m_cloud->setChainMemberReply(kTel, local);
    const QJsonObject reply = User().aloneSelUserCloud(QJsonObject { { "tel", kTel } });
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("data").toObject().value("0").toObject().value("name").toString(), QStringLiteral("本店卡"));
    QCOMPARE(rows("select count(*) from userMemberCloud"), QStringList({ "0" }));
}

// Rows the page passes are never stored: the cloud's own reply is.
void ChainMembersTest::pageOnlyAsks()
{
    // Qt's JSON values are copies, so the changed card has to be put back level by level: into the
    // array, into data, into the reply. Without one of these steps the forged balance would not be
    // sent at all.
    QJsonObject forged = memberReply();
    QJsonObject data = forged.value("data").toObject();
    QJsonArray cards = data.value("userMember").toArray();
    QJsonObject card = cards.at(0).toObject();
    card.insert("balance", 99999);
    cards.replace(0, card);
    data.insert("userMember", cards);
    forged.insert("data", data);
    forged.insert("is_wx", 1);
    const QJsonObject reply = User().aloneAddUserCloud(forged);
    QCOMPARE(reply.value("status").toInt(), 200);
    // The page sent 99999 for card 31; 300.5 is what the cloud itself answered.
    QCOMPARE(rows("select balance from userMemberCloud where ids = 31"), QStringList({ "300.5" }));
    // Without a number there is nothing to ask the cloud for, and the user is told to enter the
    // full number.
    QCOMPARE(User().aloneAddUserCloud(QJsonObject()).value("message").toString(), QStringLiteral("请输入完整手机号"));
}

void ChainMembersTest::numberEncodedInUrl()
{
    // The call list belongs to the shared cloud service and still holds the requests of earlier
    // tests, so only the part after this count is looked at.
    const int before = m_cloud->chainMemberCalls().size();
    // Put into the URL as it stands, this would end the phone at 139, add a second venue_id, and
    // lose everything from "#" on as a fragment.
    const QString odd = QStringLiteral("139&venue_id=1 #");
    User().aloneSelUserCloud(QJsonObject { { "tel", odd } });
    const QList<QJsonObject> calls = m_cloud->chainMemberCalls().mid(before);
    QCOMPARE(calls.size(), 1);
    // The number must arrive whole, beside the venue and main store set in init; all three are
    // text, as they come from the query.
    QCOMPARE(calls.at(0), (QJsonObject { { "phone", odd }, { "venue_id", "7" }, { "main_store_id", "3" } }));
}

// A close refused by the card's home venue for its balance fetches the member again.
void ChainMembersTest::refusedDeductionRefetches()
{
    // Stands in for the application's own connection: the failure object is passed on as the
    // request, and its tel is what the lookup needs. cleanup removes the handler again.
    MySerialPort::connectReloadMember([](const QJsonObject &failure) { User().aloneSelUserCloud(failure); });
    QVERIFY(LocalSql::run("insert into multipleShopMemberDeduct (data,type,order_id,status) values ('{}',1,9,0)"));
    MySerialPort::instance()->onChainStoresDeductFail(
        QJsonObject { { "status", 402 }, { "tel", kTel }, { "order_id", 9 }, { "msg", QStringLiteral("余额不足") } });
    // No copy of card 31 existed before, so this balance proves that the member was fetched.
    QCOMPARE(rows("select balance from userMemberCloud where ids = 31"), QStringList({ "300.5" }));
    // The pending deduction of order 9 goes from 0 to 2.
    QCOMPARE(rows("select status from multipleShopMemberDeduct"), QStringList({ "2" }));
}

void ChainMembersTest::downloadReplacesAll()
{
    // One old row in each table with an ids the reply does not have, and a placeholder card
    // without ids. All must go, so the download cannot be a mere update of rows it knows.
    QVERIFY(LocalSql::runAll({ "insert into userCloud (ids,id,stadium_id,name) values (99,1,9,'已离开')",
        "insert into userMemberCloud (id,user_id,level_id,name,stadium_id) values (1,1,0,'加盟店会员',9)",
        "insert into userMemberLevelCloud (ids,id,stadium_id,name) values (98,1,9,'旧')",
        "insert into stadiumCloud (ids,id,name) values (97,9,'旧店')" }));
    m_cloud->setChainMemberReply(QString(), memberReply(QString()));
    const QJsonObject reply = MemberCard().memberCloud(QJsonObject());
    QCOMPARE(reply, (QJsonObject { { "status", 200 }, { "message", QStringLiteral("执行成功") } }));
    QCOMPARE(rows("select ids from userCloud"), QStringList({ "11" }));
    // The download leaves out cards 33 and 34 just as the lookup does.
    QCOMPARE(rows("select ids from userMemberCloud order by ids"), QStringList({ "31", "32" }));
    QCOMPARE(rows("select ids from userMemberLevelCloud"), QStringList({ "51" }));
    QCOMPARE(rows("select ids from stadiumCloud order by ids"), QStringList({ "61", "62" }));
}

// A refusal by the cloud (500) and a reply without data get the same message here; only a failure
// while storing has its own.
void ChainMembersTest::downloadRefusals_data()
{
    QTest::addColumn<QJsonObject>("cloudReply");
    QTest::addColumn<QString>("message");
    QTest::newRow("no data") << object(R"({"status": 200})") << QStringLiteral("未查询到连锁会员");
    QTest::newRow("cloud refuses") << object(R"({"status": 500, "msg": "忙"})") << QStringLiteral("未查询到连锁会员");
    // Users, cards and levels are all valid and just the venue row lacks ids, so the failure comes
    // after good rows. Clearing the old copies has to be undone along with the new rows.
    QJsonObject broken = memberReply(QString());
    QJsonObject data = broken.value("data").toObject();
    data.insert("venueList", QJsonArray { QJsonObject { { "id", 8 }, { "name", "二店" } } });
    broken.insert("data", data);
    QTest::newRow("last row fails") << broken << QStringLiteral("执行失败");
}

void ChainMembersTest::downloadRefusals()
{
    QFETCH(QJsonObject, cloudReply);
    QFETCH(QString, message);
    // The seeded ids 96 to 99 are not in the reply, so the dump shows both a lost old row and a
    // new one left behind.
    QVERIFY(LocalSql::runAll({ "insert into userCloud (ids,id,stadium_id,name) values (99,1,9,'留着')",
        "insert into userMemberCloud (ids,id,user_id,stadium_id,type,status) values (98,1,1,9,1,1)",
        "insert into userMemberLevelCloud (ids,id,stadium_id,name) values (97,1,9,'旧')",
        "insert into stadiumCloud (ids,id,name) values (96,9,'旧店')" }));
    const QString before = copies();
    m_cloud->setChainMemberReply(QString(), cloudReply);
    const QJsonObject reply = MemberCard().memberCloud(QJsonObject());
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(copies(), before);
}

// Constructed during static initialisation, so the class is registered before main runs; that
// takes the place of a QTEST_MAIN here.
static RegisterTestClass<ChainMembersTest> registered;
#include "ChainMembersTest.moc"
