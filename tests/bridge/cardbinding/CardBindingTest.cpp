/*
 * Drives PoolTable's two card-binding calls, and a remote command that binds a card, against a
 * local test database and compares each reply with the rows left behind. The schema, order 101 and
 * the card definitions are set up once; before each data row the session record, cards, bindings
 * and the sql and error tables are reset, so no row depends on another. A row may first change
 * that state with its prepare statements, then the call runs and the tables are read back as short
 * texts. The clock is pinned, which makes elapsed seconds exact. Questions to the cashier go
 * through a replaceable hook, filled here by a function that records them and returns a preset
 * answer.
 */
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/commodity/CommodityPrices.h"
#include "billing/session/RecordEdits.h"
#include "billing/session/SessionMembers.h"
#include "bridge/pooltable/PoolTable.h"
#include "db/TransactionScope.h"
#include "services/CashierQuestion.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TableVenue.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

// The fixture's session starts at 13:40:00, so 50 minutes, or 3000 s, have been played at this
// instant. The term-card figures below follow from it: 7200 - 3000 = 4200.
const QDateTime kNow(QDate(2024, 5, 1), QTime(14, 30, 0));

// Text that does not parse gives an empty object. Replies are compared as objects, so key order
// and spacing in the expected texts do not matter.
QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Takes the first row only; when the query finds none, value(0) yields an empty string.
QString value(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

// id:member_id/member_type/member_time/set_meal_second of every record of the session.
QString records()
{
    // There is no filter on the order, so a test can also show that another order's record, such
    // as 44, stayed untouched. Joining text with a null gives null in SQL, so this relies on the
    // member columns holding values; records inserted without them are expected to read 0.
    return LocalSql::column(
        "select id || ':' || member_id || '/' || member_type || '/' || member_time || '/' || "
        "set_meal_second from billingRecord order by id")
        .join(' ');
}

// member_id/order_type of the order's bindings.
QString bindings()
{
    // Rows of all orders are listed, not just those of order 101. That is why a card bound to two
    // orders appears twice, as in "27/1 27/1".
    return LocalSql::column(
        "select member_id || '/' || order_type from memberBindingOrder order by member_id")
        .join(' ');
}

// Card 27 is the fixture's term card. Its seconds are a balance on the card itself, while the
// covered seconds of hours and times cards go to set_meal_second on the billing record.
QString termCardSeconds()
{
    return value("select second from userMember where id = 27");
}

// Statements queued for the cloud that change a card's seconds.
int queuedCardSeconds()
{
    // The pattern fixes only the start of the statement, so this tells how many changes were
    // queued but not which value they carry.
    return value("select count(*) from sql where value like 'update mirt_sync_userMember set second%'")
        .toInt();
}

// Shared between the hook, a plain function that cannot reach the test object, and the test
// methods. init() resets all three before each data row, so the number of questions belongs to one
// row.
QStringList s_asked;
QString s_answer;
bool s_askedInTransaction = false;

// The transaction state goes into a flag that the test checks later. QVERIFY leaves its function
// with a plain return, so it cannot be used in one that returns a QString.
QString answer(const QString &, const QString &text, const QStringList &)
{
    s_asked << text;
    // The cashier may take any time to answer: nothing may be held open meanwhile.
    if (TransactionScope::depth(g_dbLocal.connectionName()) != 0)
        s_askedInTransaction = true;
    // An empty answer plays the part of a box closed without a choice.
    return s_answer;
}

} // namespace

// Binding member cards to a running session, one card (bindingMember) or one or several
// (bindingMoreMember): the member columns and covered seconds written, the binding rows, the
// usage-window question asked before anything is written, and refusals that leave all as it was.
class CardBindingTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, init() before each data row and cleanupTestCase() once at
    // the end. A slot ending in _data supplies the rows for the slot of the same name without that
    // ending.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void oneCard_data();
    void oneCard();
    void severalCards_data();
    void severalCards();
    void usageWindowIsConfirmedFirst_data();
    void usageWindowIsConfirmedFirst();
    void remoteTerminals_data();
    void remoteTerminals();

private:
    // Lives from initTestCase() to cleanupTestCase(), so all tests here share one database and
    // depend on init() to reset its rows.
    std::unique_ptr<TestAppDir> m_dir;
};

void CardBindingTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // As the program connects them at start-up.
    SessionMembers::connectPurchasePricing(CommodityPrices::reprice);
    // Both connections are process-wide settings, not tied to this object, so cleanupTestCase()
    // has to undo them.
    SessionMembers::connectMemberTime(RecordEdits::spreadMemberTime);
    CashierQuestion::show = answer;
    // These rows are inserted once and must stay unchanged, because init() does not restore them.
    // Record 41 refers to them through poolNumber '8' and order_id 101, and the customer's cards
    // through card_id 1 to 5.
    QVERIFY(TableVenue::seedPricing({
        "insert into poolTable (id,number,alias,pool_table_type_id,comNumber,comChannel) values "
        "(1,8,'',1,10,1)",
        "insert into orders (id,type,status) values (101,1,6)",
        // Card definitions, usable on tables of type 1.
        "insert into memberCard (id,type,deadline) values (1,1,'1'),(2,2,'1'),(3,3,'1'),(4,4,'1'),(5,5,'1')",
    }));
}

// Record 41 ends at 14:29:50, ten seconds before the pinned time, so its length is 2990 s by its
// own end but 3000 s by the clock. The expected figures tell the two apart: hours spread over a
// merged session count 2990, a term card is charged 3000.
void CardBindingTest::init()
{
    SystemClock::pin(kNow);
    s_asked.clear();
    s_askedInTransaction = false;
    // With a yes as the default, an unexpected question does not turn into a cancelled binding; it
    // shows up in s_asked instead.
    s_answer = QStringLiteral("确定");
    // Customer 9's cards: stored value 21, table fee 22, hours 23 (5 h left), times 24 (5 uses
    // of 60 min, whole day), times 25 (window 10-18), times 26 (window 10-12), term 27 (7200 s).
    QVERIFY(LocalSql::runAll({
        "delete from billingRecord",
        "delete from memberBindingOrder",
        "delete from userMember",
        "delete from userMemberCloud",
        "delete from sql",
        "delete from error",
        "insert into billingRecord "
        "(id,type,is_charging,charge_id,setting_id,number,poolNumber,order_id,start,"
        "timer,\"end\",stop_billing_second) values (41,0,0,1,0,1,'8',101,'2024-05-01 13:40:00',"
        "'2024-05-01 14:29:50','',0)",
        "insert into userMember (id,user_id,card_id,type,times,hour,second,start,\"end\",end_time) values "
        "(21,9,1,1,0,0,0,0,0,''),(22,9,5,5,0,0,0,0,0,''),(23,9,3,3,5,0,0,0,0,''),"
        "(24,9,2,2,5,60,0,0,24,''),(25,9,2,2,5,60,0,10,18,''),(26,9,2,2,5,60,0,10,12,''),"
        "(27,9,4,4,0,0,7200,0,24,'')",
    }));
}

void CardBindingTest::cleanupTestCase()
{
    // The hooks and the pinned clock are global, so they are put back before other test classes
    // run in the same process. The database directory goes last.
    CashierQuestion::show = nullptr;
    SessionMembers::connectPurchasePricing(nullptr);
    SessionMembers::connectMemberTime(nullptr);
    SystemClock::release();
    m_dir.reset();
}

// Each row gives the statements that alter the fixture, the request, and then the expected reply,
// records, bindings and seconds left on term card 27. A refusal expects the state as it stood
// after the prepare statements.
void CardBindingTest::oneCard_data()
{
    QTest::addColumn<QStringList>("prepare");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("bindings");
    QTest::addColumn<QString>("cardSeconds");

    const QString bound = R"({"status":200,"message":"添加会员卡成功"})";
    const QString unbound = "41:0/0/0/0";
    // An earlier binding of stored-value card 21 to order 101. It adds only the binding row; the
    // record's member columns stay 0 unless a row changes them too.
    const QString bindRow21 = "insert into memberBindingOrder (member_id,user_id,order_id,member_type,"
                              "order_type,origin_stadium) values (21,9,101,1,1,0)";

    // Card 23 has 5 hours left, so 2 are allowed and cover 2 * 3600 = 7200 s.
    QTest::newRow("hours card, 2 hours")
        << QStringList() << R"({"id":41,"user_id":9,"member_id":23,"member_time":2})" << bound
        << "41:23/3/2/7200"
        << "23/1"
        << "7200";
    QTest::newRow("hours card, negative hours")
        << QStringList() << R"({"id":41,"user_id":9,"member_id":23,"member_time":-2})"
        << R"({"status":400,"message":"修改失败，传参错误"})" << unbound << ""
        << "7200";
    // 4294967298 is 2^32 + 2 and would become 2 if cut to 32 bits, an amount that would be
    // accepted. The card's balance is raised above it, so the refusal has to come from the range
    // check and not from too few hours left.
    QTest::newRow("hours card, hours beyond an integer")
        << QStringList { "update userMember set times = 9999999999 where id = 23" }
        << R"({"id":41,"user_id":9,"member_id":23,"member_time":4294967298})"
        << R"({"status":400,"message":"修改失败，传参错误"})" << unbound << ""
        << "7200";
    // The covered seconds run from the newest record back to the oldest, each getting what the
    // later ones left. Record 41 gets 7200 and lasts 2990 s, so 43 gets 4210; that one lasts 2400
    // s, so 42 gets 1810.
    QTest::newRow("hours card on the newest record of a merged session")
        << QStringList {
               "update billingRecord set \"end\" = '2024-05-01 14:29:50' where id = 41",
               "insert into billingRecord (id,type,number,order_id,start,\"end\",merge_id) values "
               "(42,2,1,99,'2024-05-01 12:00:00','2024-05-01 13:00:00',41),"
               "(43,2,1,98,'2024-05-01 13:00:00','2024-05-01 13:40:00',41)",
           }
        << R"({"id":41,"user_id":9,"member_id":23,"member_time":2})" << bound
        << "41:23/3/2/7200 42:23/3/2/1810 43:23/3/2/4210"
        << "23/1"
        << "7200";
    // One hour more than the 5 on the card is enough for a refusal; the hours are not cut down to
    // what is left.
    QTest::newRow("hours card, more hours than left")
        << QStringList() << R"({"id":41,"user_id":9,"member_id":23,"member_time":6})"
        << R"({"status":400,"message":"添加会员卡失败,卡剩余不足"})" << unbound << ""
        << "7200";
    // This request names the session by order_id instead of id. Binding the same card again is an
    // error, while a different card takes the place of the earlier one, as a later row shows.
    QTest::newRow("already bound") << QStringList { bindRow21 }
                                   << R"({"order_id":101,"user_id":9,"member_id":21})"
                                   << R"({"status":400,"message":"该会员已绑定此订单，不能重复绑定"})"
                                   << unbound << "21/1"
                                   << "7200";
    // Card 26 may be used from 10 to 12, and the session began at 13:40. The earlier binding must
    // survive, so it may not be lost before the new card has passed its checks.
    QTest::newRow("a refused card leaves the earlier binding")
        << QStringList { bindRow21 } << R"({"id":41,"user_id":9,"member_id":26,"member_time":1})"
        << R"({"status":400,"message":"添加会员卡失败,不在可使用有效期范围内"})" << unbound << "21/1"
        << "7200";
    QTest::newRow("a new card replaces the earlier one")
        << QStringList { bindRow21 } << R"({"id":41,"user_id":9,"member_id":22})" << bound << "41:22/5/0/0"
        << "22/1"
        << "7200";
    // The term card stands at 4200 after being charged for the 3000 s played. Replacing it returns
    // them: 4200 + 3000 = 7200. This balance change must be queued as well.
    QTest::newRow("a new card gives a replaced term card its seconds back")
        << QStringList { "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type,"
                         "origin_stadium) values (27,9,101,4,1,0)",
               "update billingRecord set member_id = 27, user_id = 9, member_type = 4",
               "update userMember set second = 4200 where id = 27" }
        << R"({"id":41,"user_id":9,"member_id":22})" << bound << "41:22/5/0/0"
        << "22/1"
        << "7200";
    // Local term card 27 could be bound, but userMemberCloud is empty, so chain-store card 7 is
    // not found. The balance must still be 7200 afterwards, with nothing charged for a binding
    // that failed.
    QTest::newRow("term card refused after its rule")
        << QStringList()
        << R"({"id":41,"user_id":9,"member_id":27,"user_cloud_id":9,"user_member_cloud_id":7,)"
           R"("origin_stadium":3})"
        << R"({"status":400,"message":"未查询到连锁店会员"})" << unbound << ""
        << "7200";
    // A stored-value card covers no set time, so the merged records all get the same member
    // columns and 0 seconds.
    QTest::newRow("merged session of three records")
        << QStringList {
               "insert into billingRecord (id,type,number,order_id,start,\"end\",merge_id) values "
               "(42,2,1,99,'2024-05-01 12:00:00','2024-05-01 13:00:00',41),"
               "(43,2,1,98,'2024-05-01 13:00:00','2024-05-01 13:40:00',41)",
           }
        << R"({"id":41,"user_id":9,"member_id":21})" << bound << "41:21/1/0/0 42:21/1/0/0 43:21/1/0/0"
        << "21/1"
        << "7200";
    // The 3000 s played so far come off the card at once, leaving 4200, and the record's
    // set_meal_second stays 0.
    QTest::newRow("term card keeps its seconds on the card")
        << QStringList() << R"({"id":41,"user_id":9,"member_id":27})" << bound << "41:27/4/0/0"
        << "27/1"
        << "4200";
    // Two uses of 60 minutes cover 2 * 60 * 60 = 7200 s. The card is usable from 0 to 24, so no
    // question is asked.
    QTest::newRow("times card without a window")
        << QStringList() << R"({"id":41,"user_id":9,"member_id":24,"member_time":2})" << bound
        << "41:24/2/2/7200"
        << "24/1"
        << "7200";
    // The record keeps local card id 21 but takes type 3 from the chain-store card, and the
    // binding row carries the chain-store id 7. Code that matches records to bindings by member_id
    // must allow for this.
    QTest::newRow("chain-store hours card beside a local card")
        << QStringList { "update userMember set times = 5 where id = 21",
               "insert into userMemberCloud (ids,id,user_id,stadium_id,type,hour,times) values "
               "(1,7,9,3,3,0,5)" }
        << R"({"id":41,"user_id":9,"member_id":21,"member_time":2,"user_cloud_id":9,"user_member_cloud_id":7,)"
           R"("origin_stadium":3})"
        << bound << "41:21/3/2/7200"
        << "7/1"
        << "7200";
    // The local card shows 5 and the chain-store card 1. Asking for 2 is refused, so it is the
    // chain-store card's balance that decides.
    QTest::newRow("chain-store hours card with fewer hours than asked")
        << QStringList { "update userMember set times = 5 where id = 21",
               "insert into userMemberCloud (ids,id,user_id,stadium_id,type,hour,times) values "
               "(1,7,9,3,3,0,1)" }
        << R"({"id":41,"user_id":9,"member_id":21,"member_time":2,"user_cloud_id":9,"user_member_cloud_id":7,)"
           R"("origin_stadium":3})"
        << R"({"status":400,"message":"添加会员卡失败,卡剩余不足"})" << unbound << ""
        << "7200";
    // A user_id of 0 means removal, and the card id sent along is ignored: 22 is not bound. The
    // member columns return to 0 and the binding row goes.
    QTest::newRow("no customer removes the member")
        << QStringList { bindRow21, "update billingRecord set member_id = 21, user_id = 9, member_type = 1" }
        << R"({"id":41,"user_id":0,"member_id":22})"
        << R"({"status":200,"message":"修改成功"})" << unbound << ""
        << "7200";
    QTest::newRow("card of another customer")
        << QStringList() << R"({"id":41,"user_id":8,"member_id":23,"member_time":1})"
        << R"({"status":400,"message":"未查询到本地会员"})" << unbound << ""
        << "7200";
    // The leading digits are not enough: the whole text has to be a number, so this is refused
    // instead of being read as 41.
    QTest::newRow("id that is no number")
        << QStringList() << R"({"id":"41 or 1=1","user_id":9,"member_id":23})"
        << R"({"status":400,"message":"修改失败，传参错误"})" << unbound << ""
        << "7200";
    // With neither id nor order_id there is no session to look up, and the reply differs from the
    // one for a malformed id.
    QTest::newRow("no id") << QStringList() << R"({"user_id":9,"member_id":23})"
                           << R"({"status":400,"message":"修改失败，未传id"})" << unbound << ""
                           << "7200";
}

void CardBindingTest::oneCard()
{
    QFETCH(QStringList, prepare);
    QFETCH(QString, request);
    QVERIFY(LocalSql::runAll(prepare));

    QFETCH(QString, reply);
    QFETCH(QString, cardSeconds);
    // Read after the prepare statements, so that their own change to the card does not count as
    // one made by the binding.
    const QString before = termCardSeconds();
    QCOMPARE(PoolTable().bindingMember(json(request)), json(reply));
    QTEST(records(), "records");
    QTEST(bindings(), "bindings");
    QCOMPARE(termCardSeconds(), cardSeconds);
    // A card's seconds change only with the change queued for the cloud; a refusal queues nothing.
    QCOMPARE(queuedCardSeconds(), cardSeconds != before ? 1 : 0);
    if (json(reply).value("status").toInt() != 200)
        QCOMPARE(value("select count(*) from sql"), QString("0"));
    // No request here needs the cashier's consent: card 24 is valid all day, and card 26 is
    // refused outright without a question.
    QVERIFY(s_asked.isEmpty());
    QCOMPARE(value("select count(*) from error"), QString("0"));
}

// Here prepare is one text that the test splits at each semicolon, so a statement may not contain
// one, nor may the text end with one. An empty text means no preparation.
void CardBindingTest::severalCards_data()
{
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("bindings");
    QTest::addColumn<QString>("cardSeconds");

    const QString bound = R"({"status":200,"message":"绑定成功"})";
    const QString unbound = "41:0/0/0/0";
    const QString unknownCard = R"({"status":400,"message":"未查询到相关会员"})";

    // With two cards only the binding rows are written. The record's member columns stay 0, since
    // they have room for a single card.
    QTest::newRow("stored-value and table-fee cards")
        << ""
        << R"({"order_type":1,"order_id":101,"user_id":9,"member_id":"21,22"})" << bound << unbound
        << "21/1 22/1"
        << "7200";
    // One unsuitable card refuses the whole request; card 21 is not bound by itself.
    QTest::newRow("stored value with a times card")
        << ""
        << R"({"order_type":1,"order_id":101,"user_id":9,"member_id":"21,24"})"
        << R"({"status":400,"message":"多卡只能绑定储值卡和台费卡"})" << unbound << ""
        << "7200";
    // A list of one card is treated as in the single-card call and fills the record's columns: 3
    // hours cover 10800 s.
    QTest::newRow("single hours card")
        << ""
        << R"({"order_type":1,"order_id":101,"user_id":9,"member_id":"23","member_time":3})" << bound
        << "41:23/3/3/10800"
        << "23/1"
        << "7200";
    QTest::newRow("single hours card, negative hours")
        << ""
        << R"({"order_type":1,"order_id":101,"user_id":9,"member_id":"23","member_time":-2})"
        << R"({"status":400,"message":"参数错误"})" << unbound << ""
        << "7200";
    // Cut to 32 bits this number would be 2, which card 24 with its 5 uses could cover. It has to
    // be refused as a parameter instead.
    QTest::newRow("single times card, uses beyond an integer")
        << ""
        << R"({"order_type":1,"order_id":101,"user_id":9,"member_id":"24","member_time":4294967298})"
        << R"({"status":400,"message":"参数错误"})" << unbound << ""
        << "7200";
    // Binding 27 on order 102 comes from chain store 3 and only shares its number with local card
    // 27. It must not block the local card, and record 44 of that order must stay as it is.
    QTest::newRow("term card beside a chain-store card of the same id")
        << "insert into billingRecord (id,type,number,order_id,start) values (44,0,1,102,'2024-05-01 "
           "14:00:00');"
           "insert into memberBindingOrder "
           "(member_id,user_id,order_id,member_type,order_type,origin_stadium) "
           "values (27,9,102,4,1,3)"
        << R"({"order_type":1,"order_id":101,"user_id":9,"member_id":"27"})" << bound
        << "41:27/4/0/0 44:0/0/0/0"
        << "27/1 27/1"
        << "4200";
    QTest::newRow("single term card")
        << ""
        << R"({"order_type":1,"order_id":101,"user_id":9,"member_id":"27"})" << bound << "41:27/4/0/0"
        << "27/1"
        << "4200";
    QTest::newRow("refused times card")
        << ""
        << R"({"order_type":1,"order_id":101,"user_id":9,"member_id":"26","member_time":1})"
        << R"({"status":400,"message":"添加会员卡失败,不在可使用有效期范围内"})" << unbound << ""
        << "7200";
    // Unlike bindingMember, which replaces an earlier card, this call refuses an order that has a
    // binding already, even when the new card is a different one.
    QTest::newRow("order already bound")
        << "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type) values "
           "(22,9,101,5,1)"
        << R"({"order_type":1,"order_id":101,"user_id":9,"member_id":"21"})"
        << R"({"status":400,"message":"已经添加会员卡"})" << unbound << "22/1"
        << "7200";
    // The empty piece after the comma counts as an unknown card, so the request fails although
    // card 21 exists.
    QTest::newRow("a trailing comma")
        << ""
        << R"({"order_type":1,"order_id":101,"user_id":9,"member_id":"21,"})" << unknownCard << unbound << ""
        << "7200";
    QTest::newRow("ids that are no numbers")
        << ""
        << R"({"order_type":1,"order_id":101,"user_id":9,"member_id":"21) or (1=1"})" << unknownCard
        << unbound << ""
        << "7200";
    QTest::newRow("card of another customer")
        << ""
        << R"({"order_type":1,"order_id":101,"user_id":8,"member_id":"21"})" << unknownCard << unbound << ""
        << "7200";
    // Record 41 normally has type 0. Set to type 1 it no longer accepts a card, even though the
    // order and the card are both valid.
    QTest::newRow("no session in play")
        << "update billingRecord set type = 1"
        << R"({"order_type":1,"order_id":101,"user_id":9,"member_id":"21"})"
        << R"({"status":400,"message":"添加会员卡失败,当前状态不允许添加会员卡"})" << unbound << ""
        << "7200";
    QTest::newRow("a key missing") << ""
                                   << R"({"order_type":1,"order_id":101,"member_id":"21"})"
                                   << R"({"status":400,"message":"参数错误"})" << unbound << ""
                                   << "7200";
}

void CardBindingTest::severalCards()
{
    QFETCH(QString, prepare);
    QFETCH(QString, request);
    QFETCH(QString, reply);
    QFETCH(QString, cardSeconds);
    if (!prepare.isEmpty())
        QVERIFY(LocalSql::runAll(prepare.split(';')));

    const QString before = termCardSeconds();
    QCOMPARE(PoolTable().bindingMoreMember(json(request)), json(reply));
    QTEST(records(), "records");
    QTEST(bindings(), "bindings");
    QCOMPARE(termCardSeconds(), cardSeconds);
    // A change of the balance must queue one statement, and an unchanged balance none.
    QCOMPARE(queuedCardSeconds(), cardSeconds != before ? 1 : 0);
    if (json(reply).value("status").toInt() != 200)
        QCOMPARE(value("select count(*) from sql"), QString("0"));
    QCOMPARE(value("select count(*) from error"), QString("0"));
}

// The column several chooses the call, so both ways of binding are held to the same rule: only the
// confirming answer goes ahead, and closing the box counts as a cancel.
void CardBindingTest::usageWindowIsConfirmedFirst_data()
{
    QTest::addColumn<bool>("several");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("bindings");

    const QString cancelled = R"({"status":400,"message":"取消绑定会员卡"})";
    QTest::newRow("one card, confirmed") << false << "确定"
                                         << R"({"status":200,"message":"添加会员卡成功"})"
                                         << "41:25/2/2/7200"
                                         << "25/1";
    QTest::newRow("one card, cancelled") << false << "取消" << cancelled << "41:0/0/0/0"
                                         << "";
    QTest::newRow("box closed") << false << "" << cancelled << "41:0/0/0/0"
                                << "";
    QTest::newRow("several, confirmed") << true << "确定"
                                        << R"({"status":200,"message":"绑定成功"})"
                                        << "41:25/2/2/7200"
                                        << "25/1";
    QTest::newRow("several, cancelled") << true << "取消" << cancelled << "41:0/0/0/0"
                                        << "";
}

void CardBindingTest::usageWindowIsConfirmedFirst()
{
    QFETCH(bool, several);
    QFETCH(QString, answer);
    QFETCH(QString, reply);
    s_answer = answer;

    // Times card 25, usable 10 to 18: 2 uses from 13:40 cover 7200 s.
    const QJsonObject result = several
        ? PoolTable().bindingMoreMember(
            json(R"({"order_type":1,"order_id":101,"user_id":9,"member_id":"25","member_time":2})"))
        : PoolTable().bindingMember(json(R"({"id":41,"user_id":9,"member_id":25,"member_time":2})"));
    QCOMPARE(result, json(reply));
    // Exactly one question is allowed. This check also has to come first, because first() on the
    // next line needs a list that is not empty.
    QCOMPARE(s_asked.size(), 1);
    QVERIFY(s_asked.first().contains("次卡有使用时间限制"));
    // The flag is set inside the hook, at the moment of the question; checking the depth here
    // would come too late, after the call has ended.
    QVERIFY(!s_askedInTransaction);
    QTEST(records(), "records");
    QTEST(bindings(), "bindings");
    if (answer != "确定")
        QCOMPARE(value("select count(*) from sql"), QString("0"));
}

void CardBindingTest::remoteTerminals_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("records");

    // The reply is the one bindingMember gives, so a terminal gets the same result as the counter
    // as long as no question is needed.
    QTest::newRow("whole-day card") << 24 << "添加会员卡成功"
                                    << "41:24/2/2/7200";
    // Nobody at the counter is asked on behalf of a terminal, and nothing waits for a click.
    QTest::newRow("card with a usage window") << 25 << "该操作只能在收银台电脑上进行"
                                              << "41:0/0/0/0";
}

void CardBindingTest::remoteTerminals()
{
    QFETCH(int, card);
    // The command table is filled in the test itself, before the first send, so that the command
    // name can be resolved.
    RemoteCommands::fill(Remote::CommandTable::instance());
    const bool hadClient = g_bHasRemoteClient;
    g_bHasRemoteClient = true;
    const QJsonObject reply
        = WebsocketC::instance()->fsend(QStringLiteral("poolTable"), QStringLiteral("bindingMembers"),
            QJsonObject { { "id", 41 }, { "user_id", 9 }, { "member_id", card }, { "member_time", 2 } },
            WebsocketC::PageRelay, QString(), true);
    // Restored before the checks, because a failed check leaves the method at once and would keep
    // the flag set for later tests.
    g_bHasRemoteClient = hadClient;
    QTEST(reply.value("message").toString(), "message");
    // The hook is still installed and would answer yes, so an empty list shows that the refusal
    // came before a question was put.
    QVERIFY(s_asked.isEmpty());
    QTEST(records(), "records");
}

// Constructing this object registers the class before main() starts. The moc include that follows
// is needed because a class with Q_OBJECT is defined in a source file.
static RegisterTestClass<CardBindingTest> registered;
#include "CardBindingTest.moc"
