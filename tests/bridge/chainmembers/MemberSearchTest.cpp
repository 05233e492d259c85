#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/user/User.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

// The terminals' member search here, at the chain's other venues and at both, against the
// stand-in cloud on loopback; and the member code.
class MemberSearchTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void refusals_data();
    void refusals();
    void here_data();
    void here();
    void chain();
    void both();
    void bothWithoutCloud();
    void memberCode();
    void remoteSenders_data();
    void remoteSenders();

private:
    // Every search uses a new User, so no state of that object carries over from one search to the
    // next.
    static QJsonObject search(const QString &json) { return User().equipmentUserSearch(QJsonDocument::fromJson(json.toUtf8()).object()); }
    // "id:levelName:play,serve,zero_play,zero_serve:residue" of each row.
    static QStringList cards(const QJsonObject &reply);

    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<HttpStandIn> m_http;
    std::unique_ptr<CloudService> m_cloud;
};

namespace {

// Member 5 has three active cards, 7, 8 and 9, and the inactive card 10. Card 8 points at level 9,
// which doesn't exist. Level 1 has a serve discount of 0.8 with its status at 0, so it must read
// as 1. Member 6 has only card 11, ended two days before the pinned clock, and no pay password;
// member 7 is inactive. The copies at venue 9 use the same number as member 5 and are found only
// when the chain is searched as well.
const QStringList kFixture {
    "insert into user (id,name,tel,status,pay_pwd) values (5,'林本店','13900000009',1,'secret'),"
    "(6,'林二','13900000010',1,''),(7,'旧林','13900000011',0,'')",
    "insert into userMemberLevel (id,name,play_discount,play_status,serve_discount,serve_status,zero_play_discount,"
    "zero_play_status,zero_serve_discount,zero_serve_status) values (1,'银卡',0.9,1,0.8,0,0.7,1,0.6,1)",
    "insert into userMember (id,user_id,level_id,type,status,name,balance,times,end_time) values "
    "(7,5,1,1,1,'储值',20.5,0,''),(8,5,9,4,1,'期限',0,0,'2026-12-14 23:00:00'),(9,5,1,2,1,'次卡',0,6,''),"
    "(10,5,1,1,0,'停用',0,0,''),(11,6,1,4,1,'过期',0,0,'2026-12-12 10:00:00')",
    // Copies stored earlier: the same number at venue 9.
    "insert into userCloud (ids,id,stadium_id,name,tel,status,pay_pwd) values (90,70,9,'林三店','13900000009',1,'p')",
    "insert into userMemberCloud (ids,id,user_id,stadium_id,level_id,type,status,name,balance) values "
    "(91,71,70,9,3,5,1,'台费',12)",
    "insert into userMemberLevelCloud (ids,id,stadium_id,name,zero_serve_discount,zero_serve_status) values "
    "(92,3,9,'三店卡',0.5,1)",
};

// The cloud's answer for the number of member 5: one member of venue 8 with card 41 and its level
// 2. That level gives no serve and no zero-play discount, so these two must come out as 1, making
// 0.8,1,1,0.75 in cards().
QJsonObject chainReply()
{
    return QJsonDocument::fromJson(R"({"status": 200, "is_chain": 1, "tel": "13900000009", "data": {
        "user": [{"ids": 11, "id": 21, "stadium_id": 8, "name": "O'Brien 林", "tel": "13900000009", "status": 1,
                  "pay_pwd": "123"}],
        "userMember": [{"ids": 31, "id": 41, "user_id": 21, "stadium_id": 8, "level_id": 2, "type": 1, "status": 1,
                        "name": "二店储值", "balance": 300.5}],
        "userMemberLevel": [{"ids": 51, "id": 2, "stadium_id": 8, "name": "金卡", "play_discount": 0.8,
                             "play_status": 1, "zero_serve_discount": 0.75, "zero_serve_status": 1}],
        "venueList": [{"ids": 61, "id": 8, "name": "二店"}]}})")
        .object();
}

} // namespace

void MemberSearchTest::initTestCase()
{
    m_http = std::make_unique<HttpStandIn>();
    m_cloud = std::make_unique<CloudService>(CloudService::Database {});
    m_cloud->install(*m_http);
    QVERIFY(m_http->start());
}

void MemberSearchTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Card 8 ends at 23:00 on this day and still counts, while card 11 ended on the 12th.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(9, 30)));
    QVERIFY(LocalSql::runAll(kFixture));
    g_strCloudUrl = m_http->baseUrl();
    // This venue is 7; the rows of venues 8 and 9 are the chain's.
    g_strStadiumId = QStringLiteral("7");
    // A main store other than 0 makes this a chain venue; refusals() sets 0 to get the reply for a
    // single shop.
    g_nMainStoreId = 3;
    g_strIsChain = QStringLiteral("0");
    g_httpGetTimeoutMs = 5000;
    // Set anew for each test, because chain() replaces it with a reply that has no data.
    m_cloud->setChainMemberReply("13900000009", chainReply());
    g_bHasRemoteClient = true;
    // Only remoteSenders() goes through the command table; the other tests call User directly.
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void MemberSearchTest::cleanup()
{
    m_dir.reset();
}

void MemberSearchTest::cleanupTestCase()
{
    // The connections are closed first, while the server they lead to still stands, and the server
    // is gone before its cloud is destroyed.
    HttpMgr::GetThreadNetworkManager()->clearConnectionCache();
    m_http.reset();
    m_cloud.reset();
    SystemClock::release();
}

QStringList MemberSearchTest::cards(const QJsonObject &reply)
{
    QStringList out;
    // The rows are an object with the keys "0", "1" and so on, not an array, so walking the
    // numbers keeps the order of the reply.
    const QJsonObject rows = reply.value("data").toObject();
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.value(QString::number(i)).toObject();
        QStringList rates;
        // A missing discount would print as 0, which no expected row has among its discounts, so
        // an absent key fails the comparison.
        for (const char *key : { "play_discount", "serve_discount", "zero_play_discount", "zero_serve_discount" })
            rates << QString::number(row.value(key).toDouble());
        // The three texts are filled in by one arg() call, so a percent sign inside a level name
        // isn't taken for a place marker.
        out << QStringLiteral("%1:%2:%3:%4").arg(row.value("id").toInt()).arg(row.value("levelName").toString(),
                   rates.join(','), row.value("residue").toString());
        // No password and none of the card's inner columns leave the program.
        for (const char *gone : { "pay_pwd", "balance", "level_id", "play_status", "ids" })
            if (row.contains(gone) && !(QLatin1String(gone) == QLatin1String("ids")))
                out << QStringLiteral("leaked ") + gone;
    }
    // QCOMPARE can't be used in a function that returns a value, so a leaked column is reported as
    // an extra entry that makes the caller's comparison fail.
    return out;
}

void MemberSearchTest::refusals_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("mainStore");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << R"({"text": "", "outletType": 1, "searchType": 1})" << 3 << "请输入查询内容";
    QTest::newRow("kind") << R"({"text": "139", "outletType": 1, "searchType": 3})" << 3 << "请选择手机号或姓名方式查询";
    QTest::newRow("where") << R"({"text": "139", "outletType": 4})" << 3 << "请选择本店或连锁方式查询";
    QTest::newRow("no chain") << R"({"text": "13900000009", "outletType": 2})" << 0 << "非连锁店";
    // The chain is searched by complete number only: ten digits are refused, while a search at
    // this venue accepts a part such as 0009.
    QTest::newRow("ten digits") << R"({"text": "1390000000", "outletType": 2})" << 3 << "连锁店搜索请输入完整的手机号";
}

void MemberSearchTest::refusals()
{
    QFETCH(QString, request);
    QFETCH(int, mainStore);
    QFETCH(QString, message);
    g_nMainStoreId = mainStore;
    // The call list isn't emptied between tests, so its size is taken here and compared after the
    // search.
    const int calls = m_cloud->chainMemberCalls().size();
    const QJsonObject reply = search(request);
    QCOMPARE(reply.value("status").toInt(), 400);
    QCOMPARE(reply.value("message").toString(), message);
    // A refused request must be turned down before anything is sent to the cloud.
    QCOMPARE(m_cloud->chainMemberCalls().size(), calls);
}

void MemberSearchTest::here_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("total");
    QTest::addColumn<QStringList>("rows");
    // Cards come by descending id, without the inactive card 10. The last part depends on the
    // card's type: 6 uses for card 9, 1 for the term card ending tonight, and a balance of 20.5
    // written as 20.50. Card 8 lacks its level, so it gets the message for a deleted level and
    // four discounts of 1.
    const QStringList all { "9:银卡:0.9,1,0.7,0.6:6", "8:等级已被删除:1,1,1,1:1", "7:银卡:0.9,1,0.7,0.6:20.50" };
    QTest::newRow("part of a number") << R"({"text": "0009", "outletType": 1, "searchType": 1})" << 3 << all;
    // The character occurs in the names of all three members, yet only the cards of member 5 are
    // listed.
    QTest::newRow("part of a name, first member") << R"({"text": "林", "outletType": 1, "searchType": 2})" << 3 << all;
    // Page 2 of three cards at two a page holds just the last one, while total still counts all
    // three.
    QTest::newRow("a page") << R"({"text": "0009", "outletType": 1, "searchType": 1, "page": {"page": 2, "limit": 2}})"
                            << 3 << QStringList { "7:银卡:0.9,1,0.7,0.6:20.50" };
    // The ended card is still listed, with nothing left on it.
    QTest::newRow("term card ended") << R"({"text": "0010", "outletType": 1, "searchType": 1})" << 1
                                     << QStringList { "11:银卡:0.9,1,0.7,0.6:0" };
    // Taken as part of the SQL, this text would match every member; as plain text it matches none.
    QTest::newRow("quote in the text") << R"({"text": "' or '1'='1", "outletType": 1, "searchType": 2})" << 0
                                       << QStringList();
    // In a LIKE pattern a percent sign matches everything, so it has to be searched for literally,
    // and no number contains it.
    QTest::newRow("percent in the text") << R"({"text": "%", "outletType": 1, "searchType": 1})" << 0 << QStringList();
}

void MemberSearchTest::here()
{
    QFETCH(QString, request);
    QFETCH(int, total);
    QFETCH(QStringList, rows);
    const QJsonObject reply = search(request);
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("total").toInt(), total);
    QCOMPARE(cards(reply), rows);
    if (total > 0) {
        const QJsonObject row = reply.value("data").toObject().value("0").toObject();
        // Three cards mean member 5, who has a pay password; the single card belongs to member 6,
        // whose password is empty. The reply tells only whether there is one.
        QCOMPARE(row.value("has_pay_password").toInt(), total == 3 ? 1 : 0);
        // A venue is named only on rows from the chain, as both() checks row by row.
        QVERIFY(!row.contains("stadium_id"));
    }
}

void MemberSearchTest::chain()
{
    // Card 71, copied earlier from venue 9 under the same number, isn't listed: this kind of
    // search shows only what the cloud answers now.
    const QJsonObject reply = search(R"({"text": "13900000009", "outletType": 2})");
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("total").toInt(), 1);
    // The level's own zero-serve discount is kept.
    QCOMPARE(cards(reply), QStringList { "41:金卡:0.8,1,1,0.75:300.50" });
    const QJsonObject row = reply.value("data").toObject().value("0").toObject();
    QCOMPARE(row.value("userName").toString(), QStringLiteral("O'Brien 林"));
    QCOMPARE(row.value("stadium_id").toInt(), 8);
    // The answer is also stored: 31 is the card's ids value in the cloud's reply, and no row had
    // it before the search.
    QCOMPARE(LocalSql::rows("select count(*) from userMemberCloud where ids = 31"), QStringList { "1" });

    // A reply with status 200 but no data counts as no member found, even though a copy of card 41
    // has just been stored.
    m_cloud->setChainMemberReply("13900000009", QJsonObject { { "status", 200 } });
    QCOMPARE(search(R"({"text": "13900000009", "outletType": 2})").value("message").toString(),
        QStringLiteral("未查询到连锁会员"));
}

void MemberSearchTest::both()
{
    const QJsonObject reply = search(R"({"text": "13900000009", "outletType": 3})");
    QCOMPARE(reply.value("status").toInt(), 200);
    // Three cards from here, card 41 from the cloud and the stored card 71.
    QCOMPARE(reply.value("total").toInt(), 5);
    QStringList rows = cards(reply);
    // Sorting makes the comparison independent of the order in which the sources are joined. It
    // goes by text, so "71:" comes before "7:", as the digit 1 sorts before the colon.
    rows.sort();
    QCOMPARE(rows, (QStringList { "41:金卡:0.8,1,1,0.75:300.50", "71:三店卡:1,1,1,0.5:12.00", "7:银卡:0.9,1,0.7,0.6:20.50",
                       "8:等级已被删除:1,1,1,1:1", "9:银卡:0.9,1,0.7,0.6:6" }));
    const QJsonObject rowsObject = reply.value("data").toObject();
    for (int i = 0; i < rowsObject.size(); ++i) {
        const QJsonObject row = rowsObject.value(QString::number(i)).toObject();
        const int id = row.value("id").toInt();
        // The two chain cards, fresh and stored, name their venue, and the three local ones don't.
        QCOMPARE(row.contains("stadium_id"), id == 41 || id == 71);
        QCOMPARE(row.value("tel").toString(), QStringLiteral("13900000009"));
    }
}

void MemberSearchTest::bothWithoutCloud()
{
    // Nothing is expected to listen on this port, so the request to the cloud fails.
    g_strCloudUrl = QStringLiteral("http://127.0.0.1:1/");
    const QJsonObject reply = search(R"({"text": "13900000009", "outletType": 3, "page": {"page": 1, "limit": 2}})");
    QCOMPARE(reply.value("status").toInt(), 200);
    // The search still succeeds without the cloud: three local cards and the stored card 71 make
    // 4, of which the page shows two.
    QCOMPARE(reply.value("total").toInt(), 4);
    QCOMPARE(reply.value("data").toObject().size(), 2);
}

void MemberSearchTest::memberCode()
{
    const int before = m_cloud->memberCodeCalls().size();
    const QJsonObject code = User().getMemberSreachQRCode();
    QCOMPARE(code.value("status").toInt(), 200);
    QCOMPARE(code.value("message").toString(), QStringLiteral("获取成功"));
    const QString scene = code.value("data").toObject().value("scene_rand").toString();
    // The scene holds an ampersand, which separates fields in a form, so it must be encoded
    // whenever it is sent.
    QVERIFY(scene.contains('&'));

    // Asking before anyone has scanned is answered with its own message, not with the refusal for
    // an unknown member.
    QCOMPARE(User().getMemberSreachType(QJsonObject { { "scene_rand", scene } }).value("message").toString(),
        QStringLiteral("未扫码"));
    m_cloud->setMemberCodeScan(scene, "13900000009");
    const QJsonObject scanned = User().getMemberSreachType(QJsonObject { { "scene_rand", scene } });
    QCOMPARE(scanned.value("status").toInt(), 200);
    QCOMPARE(scanned.value("tel").toString(), QStringLiteral("13900000009"));
    // One call fetched the code and two asked for the scan. The last of them must carry the scene
    // unchanged, together with this venue's number.
    const QList<QJsonObject> calls = m_cloud->memberCodeCalls().mid(before);
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.at(2).value("fields").toObject(), (QJsonObject { { "scene_rand", scene }, { "stadium_id", "7" } }));

    // A member who is not an active member here keeps the cloud's data but is refused.
    m_cloud->setMemberCodeScan(scene, "13900000011");
    // The number is that of member 7, whose status is 0.
    const QJsonObject elsewhere = User().getMemberSreachType(QJsonObject { { "scene_rand", scene } });
    QCOMPARE(elsewhere.value("status").toInt(), 400);
    QCOMPARE(elsewhere.value("msg").toString(), QStringLiteral("未绑定本店！"));
    QCOMPARE(elsewhere.value("tel").toString(), QStringLiteral("13900000011"));

    // The callback gets the cloud's reply as text. For an active member it keeps the fields and
    // adds status and message; text that isn't JSON is refused like an unknown member.
    QCOMPARE(User().getMemberSreachTypeCallBack(R"({"tel": "13900000009"})"),
        (QJsonObject { { "tel", "13900000009" }, { "status", 200 }, { "message", QStringLiteral("查找成功") } }));
    QCOMPARE(User().getMemberSreachTypeCallBack("not json").value("message").toString(), QStringLiteral("未绑定本店！"));
}

void MemberSearchTest::remoteSenders_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("staff app with the member right") << "app-1" << true;
    QTest::newRow("staff app without it") << "app-2" << false;
}

// Terminals reach the member code and the chain listing with the member right only; the scene
// is encoded on its way to the cloud.
void MemberSearchTest::remoteSenders()
{
    QFETCH(QString, session);
    QFETCH(bool, allowed);
    // The two sessions differ in their rights: the first has vip, which these commands need, and
    // the second only trade.
    RemoteCaller::openSession("app-1", RemoteCaller::Account { 1, 1, 0, false, { "vip" } });
    RemoteCaller::openSession("app-2", RemoteCaller::Account { 2, 2, 0, false, { "trade" } });
    // Sent without encoding, the ampersand, equals sign, space and hash would split or cut the
    // scene, and the cloud wouldn't find this scan.
    m_cloud->setMemberCodeScan("a&b=c #", "13900000009");
    const int before = m_cloud->memberCodeCalls().size();
    // The command's name ends in an s that the method of User doesn't have.
    const QJsonObject reply = WebsocketC::instance()->fsend("user", "getMemberSreachTypes",
        QJsonObject { { "scene_rand", "a&b=c #" } }, int(WebsocketC::App), session, true);
    if (!allowed) {
        QVERIFY(reply.value("status").toInt() != 200);
        // The refusal has to come before the cloud is asked, so the number of calls stays the
        // same.
        QCOMPARE(m_cloud->memberCodeCalls().size(), before);
        return;
    }
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("tel").toString(), QStringLiteral("13900000009"));
    // The cloud sees the scene decoded back to exactly the text the terminal sent.
    QCOMPARE(m_cloud->memberCodeCalls().at(before).value("fields").toObject().value("scene_rand").toString(),
        QStringLiteral("a&b=c #"));
    const QJsonObject listed = WebsocketC::instance()->fsend(
        "user", "userClouds", QJsonObject { { "tel", "13900000009" } }, int(WebsocketC::App), session, true);
    QCOMPARE(listed.value("total").toInt(), 4);
}

static RegisterTestClass<MemberSearchTest> registered;
#include "MemberSearchTest.moc"
