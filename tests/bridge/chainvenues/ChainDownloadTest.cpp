/*
 * Downloads a scripted member list into the four local copy tables and checks what each form of
 * network keeps of it. init() puts one old row in every copy, so a table that was replaced,
 * emptied or left alone can be told from the counts of copies() and from the rows themselves.
 * list() is the complete reply; the failing cases delay it, cut it down or put an error in its
 * place. The later tests look up cards through User().userCloud(), which joins those copies with
 * the venue's own members, and send enrolment requests through Stadium().joinApply().
 */
#include "app/state/globals.h"
#include "bridge/stadium/Stadium.h"
#include "bridge/user/User.h"
#include "services/HttpMgr.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

// The network's members downloaded into this venue's copies: by the network's form, and never
// lost to a download that failed.
class ChainDownloadTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpStandIn> m_http;
    // Shared by all tests of the class and keeps the last reply it was given, so init() sets the
    // full list again each time.
    std::unique_ptr<CloudService> m_cloud;
    std::unique_ptr<TestAppDir> m_dir;

    static QJsonObject list()
    {
        // The apostrophe in the name would break an insert that pasted the text into SQL
        // unescaped.
        const QJsonObject user { { "ids", 1 }, { "id", 21 }, { "name", "O'Brien" }, { "tel", "13900000009" },
            { "status", 1 }, { "stadium_id", 8 } };
        QJsonObject second = user;
        second.insert("ids", 2);
        second.insert("id", 22);
        second.insert("stadium_id", 9);
        // The id follows from ids, so the four cards below are 31 to 34, all of user 21.
        const auto card = [](int ids, int type, int status) {
            return QJsonObject { { "ids", ids }, { "id", 30 + ids }, { "user_id", 21 }, { "type", type },
                { "status", status }, { "balance", 50 }, { "stadium_id", 8 } };
        };
        // Four cards are sent and two are to be kept: card 3 is of type 2 and card 4 has status 0,
        // while cards 1 and 2, of types 1 and 5 with status 1, stay.
        return QJsonObject { { "status", 200 },
            { "data", QJsonObject { { "user", QJsonArray { user, second } },
                          { "userMember", QJsonArray { card(1, 1, 1), card(2, 5, 1), card(3, 2, 1), card(4, 1, 0) } },
                          { "userMemberLevel", QJsonArray { QJsonObject { { "ids", 1 }, { "id", 3 }, { "name", "金" } } } },
                          { "venueList", QJsonArray { QJsonObject { { "ids", 1 }, { "id", 8 }, { "name", "二店" } } } } } } };
    }
    // Row counts as text, in the order users, cards, levels, venues; the expected lists of the
    // tests follow the same order.
    static QStringList copies()
    {
        QStringList out;
        for (const char *table : { "userCloud", "userMemberCloud", "userMemberLevelCloud", "stadiumCloud" })
            out << LocalSql::rows(QStringLiteral("select count(*) from %1").arg(table)).value(0);
        return out;
    }

private slots:
    void initTestCase()
    {
        m_http = std::make_unique<HttpStandIn>();
        m_cloud = std::make_unique<CloudService>(CloudService::Database {});
        m_cloud->install(*m_http);
        QVERIFY(m_http->start());
    }
    void init()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
        g_strStadiumId = "7";
        g_strCloudUrl = m_http->baseUrl();
        // Comes back as the play_discount of the level that the franchise form writes.
        g_dVipDiscount = 0.9;
        // The old rows have ids 5, which list() does not use. A download that added to the user
        // copy without clearing it would therefore count 3 users, not 2.
        QVERIFY(LocalSql::runAll({ "insert into stadium (id,is_chain,main_store_id) values (7,2,8)",
            "insert into userCloud (ids,id,name) values (5,25,'old')",
            "insert into userMemberCloud (ids,id,user_id,type,status,stadium_id) values (5,35,25,1,1,8)",
            "insert into userMemberLevelCloud (ids,id,name) values (5,5,'old')",
            "insert into stadiumCloud (ids,id,name) values (5,9,'三店')" }));
        m_cloud->setChainMemberList(list());
    }
    void cleanup() { m_dir.reset(); }
    void cleanupTestCase()
    {
        HttpMgr::GetThreadNetworkManager()->clearConnectionCache();
        m_http.reset();
        m_cloud.reset();
    }

    void byForm_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QStringList>("counts");
        QTest::newRow("chain") << 2 << QStringList { "2", "2", "1", "1" };
        // A franchise gets a level row too, but not the one in the reply, and its venue copy is
        // emptied.
        QTest::newRow("franchise") << 1 << QStringList { "2", "2", "1", "0" };
        // With a form that is neither, only the users are stored; the old card, level and venue
        // rows are still cleared.
        QTest::newRow("neither") << 3 << QStringList { "2", "0", "0", "0" };
    }
    void byForm()
    {
        QFETCH(int, form);
        QFETCH(QStringList, counts);
        Stadium().getSubbranchAllUserMember(QJsonObject { { "is_chain", form }, { "main_store_id", 8 },
            { "store_name", "总店" } });
        QCOMPARE(copies(), counts);
        // The form, main store and store name of the request are written to the venue's own row.
        // The seeded form was 2, so the rows with 1 and 3 prove the change, for example "3/8/总店".
        QCOMPARE(LocalSql::rows("select is_chain||'/'||main_store_id||'/'||store_name from stadium where id = 7"),
            QStringList { QString::number(form) + "/8/总店" });
        if (form == 2)
            QCOMPARE(LocalSql::rows("select type from userMemberCloud order by ids"), (QStringList { "1", "5" }));
        // The level is made here: the reply's level has id 3 and the name 金, while the stored one
        // has a fixed name and the discount 0.9 set in init().
        if (form == 1)
            QCOMPARE(LocalSql::rows("select name||'/'||stadium_id||'/'||play_discount||'/'||play_status from "
                                    "userMemberLevelCloud"),
                QStringList { QStringLiteral("加盟店会员/9/0.9/1") });
    }

    // The copies stay as they were when the list does not come.
    void aFailedDownloadKeepsTheCopies_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("delayMs");
        // The reply comes after 1500 ms, past the 800 ms that the test allows a request.
        QTest::newRow("time-out") << list() << 1500;
        QTest::newRow("refused") << QJsonObject { { "status", 500 }, { "msg", "busy" } } << 0;
        QTest::newRow("no data") << QJsonObject { { "status", 200 } } << 0;
        // QJsonObject::value() returns a copy, so the changed data object has to be inserted again
        // for the edit to reach the reply.
        QJsonObject noIds = list();
        QJsonObject data = noIds.value("data").toObject();
        // The user row has no ids. The other three lists are still complete, yet none of the
        // copies may change: the reply is taken as a whole or not at all.
        data.insert("user", QJsonArray { QJsonObject { { "id", 21 } } });
        noIds.insert("data", data);
        QTest::newRow("row without key") << noIds << 0;
    }
    void aFailedDownloadKeepsTheCopies()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(int, delayMs);
        g_httpGetTimeoutMs = 800;
        m_cloud->setChainMemberList(reply, delayMs);
        // A count of 1 would also fit an old row replaced by a new one, so the content is compared
        // as well.
        const QStringList before = LocalSql::rows("select ids||name from userCloud");
        Stadium().getSubbranchAllUserMember(QJsonObject { { "is_chain", 2 }, { "main_store_id", 8 } });
        QCOMPARE(copies(), (QStringList { "1", "1", "1", "1" }));
        QCOMPARE(LocalSql::rows("select ids||name from userCloud"), before);
        m_cloud->setChainMemberList(list());
    }

    void pageHandsTheList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("counts");
        QTest::newRow("the list") << QString::fromUtf8(QJsonDocument(list()).toJson()) << 200
                                  << QStringList { "2", "2", "1", "1" };
        QTest::newRow("not JSON") << "<html>" << 400 << QStringList { "1", "1", "1", "1" };
    }
    void pageHandsTheList()
    {
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(QStringList, counts);
        // The text of list() names no form, so the venue's own is set to chain here.
        g_strIsChain = "2";
        // The reply's text is given as an argument. Text that does not parse yields 400 and leaves
        // the seeded rows in place.
        QCOMPARE(Stadium().getSubbranchAllUserMemberCallBack(text).value("status").toInt(), status);
        QCOMPARE(copies(), counts);
    }

    // The network's cards of a number and this venue's own, paged as one list.
    void cardsOfANumber_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<int>("total");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("message");
        const QString tel = "13900000009";
        // Three cards of the network (35, 36 and 37, all of user 25) and one card of this venue's
        // own user under the same number make 4.
        QTest::newRow("all") << QJsonObject { { "tel", tel } } << 4 << QStringList { "chain", "chain", "chain", "own" }
                             << QStringLiteral("查询成功");
        // With 3 to a page, the first page holds the three chain cards and the second only the own
        // card; the total still counts all 4.
        QTest::newRow("second page") << QJsonObject { { "tel", tel }, { "page", QJsonObject { { "page", 2 }, { "limit", 3 } } } }
                                     << 4 << QStringList { "own" } << QStringLiteral("查询成功");
        QTest::newRow("known without a card") << QJsonObject { { "tel", "13700000007" } } << -1 << QStringList()
                                              << QStringLiteral("该会员未办卡，请与用户核对信息；");
        // The same member without a card as in the row above; is_wx alone changes the advice in
        // the message.
        QTest::newRow("from the WeChat code") << QJsonObject { { "tel", "13700000007" }, { "is_wx", 1 } } << -1 << QStringList()
                                              << QStringLiteral("该会员未办卡，请与用户核对信息，或在公众号重新登录后重试；");
        // The number is neither in userCloud nor in user, which gives another message than a known
        // member without a card.
        QTest::newRow("stranger") << QJsonObject { { "tel", "13600000006" } } << -1 << QStringList()
                                  << QStringLiteral("非本店会员，请与用户核对信息；");
    }
    void cardsOfANumber()
    {
        QFETCH(QJsonObject, request);
        QFETCH(int, total);
        QFETCH(QStringList, shown);
        QFETCH(QString, message);
        // The update needs no condition, because the seeded user 25 is the only row in userCloud
        // at that point.
        QVERIFY(LocalSql::runAll({ "update userCloud set tel = '13900000009', status = 1, stadium_id = 8",
            "insert into userCloud (ids,id,tel,status,stadium_id) values (6,26,'13700000007',1,8)",
            "insert into userMemberCloud (ids,id,user_id,type,status,stadium_id) values (6,36,25,1,1,8)",
            "insert into userMemberCloud (ids,id,user_id,type,status,stadium_id) values (7,37,25,5,1,8)",
            "insert into user (id,name,tel,status) values (1,'林','13900000009',1)",
            "insert into userMember (id,user_id,type,status,balance) values (1,1,1,1,10)" }));
        const QJsonObject reply = User().userCloud(request);
        QCOMPARE(reply.value("message").toString(), message);
        // A total of -1 marks the rows that expect a refusal, which has a message but no list to
        // check.
        if (total < 0) {
            QCOMPARE(reply.value("status").toInt(), 400);
            return;
        }
        QCOMPARE(reply.value("total").toInt(), total);
        const QJsonObject rows = reply.value("data").toObject();
        QStringList kinds;
        // The cards come as an object keyed "0", "1" and so on. Reading them by number keeps the
        // list's order; only a chain card has the key is_chain.
        for (int i = 0; i < rows.size(); ++i)
            kinds << (rows.value(QString::number(i)).toObject().contains("is_chain") ? "chain" : "own");
        QCOMPARE(kinds, shown);
    }

    void enrolment_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("flag");
        QTest::newRow("join") << 1 << QJsonObject { { "status", 200 } } << "1";
        QTest::newRow("leave") << 2 << QJsonObject { { "status", 200 } } << "0";
        QTest::newRow("refused") << 1 << QJsonObject { { "status", 400 }, { "msg", "不可加盟" } } << "5";
    }
    void enrolment()
    {
        QFETCH(int, type);
        QFETCH(QJsonObject, reply);
        QFETCH(QString, flag);
        // The flag starts at 5, a value that neither joining (1) nor leaving (0) writes, so a
        // refused request shows as an untouched 5.
        QVERIFY(LocalSql::runAll({ "update stadium set isFranchisedOutle = 5", "delete from sql" }));
        m_cloud->setChainEnrolmentReply(reply);
        // The cloud's reply is handed back unchanged, also when it refuses.
        QCOMPARE(Stadium().joinApply(QJsonObject { { "type", type }, { "id", 8 } }), reply);
        // The page sends type and id as numbers; the cloud gets them as text, together with this
        // venue's id.
        QCOMPARE(m_cloud->chainEnrolmentCalls().last(),
            (QJsonObject { { "venue_id", "7" }, { "type", QString::number(type) }, { "main_store_id", "8" } }));
        QCOMPARE(LocalSql::rows("select isFranchisedOutle from stadium where id = 7"), QStringList { flag });
        // A changed flag is queued once for the mirror; a refusal queues nothing.
        QCOMPARE(LocalSql::rows("select count(*) from sql").value(0), QString(flag == "5" ? "0" : "1"));
    }

    void notInANetwork()
    {
        g_strIsChain = "0";
        const QJsonObject reply = Stadium().getChainData(QJsonObject());
        QCOMPARE(reply.value("message").toString(), QStringLiteral("不是加盟店或连锁店，无需获取会员信息"));
        // The cloud has a full list ready, so the old counts show that nothing was downloaded.
        QCOMPARE(copies(), (QStringList { "1", "1", "1", "1" }));
    }
};

static RegisterTestClass<ChainDownloadTest> registered;
#include "ChainDownloadTest.moc"
