/*
 * Checks unbinding member cards from a session's order against a local database. Record 41 on
 * order 101 and its bindings 71 and 72 are written afresh before each test; requests then go as
 * JSON to PoolTable, and the outcome is read back with SQL, either as the record's member columns
 * joined into one string or as a dump compared before and after. The connected purchase pricing is
 * state shared between tests, so it is disconnected before each one and again at the end.
 */
#include "SessionFixture.h"

#include "billing/session/SessionMembers.h"
#include "bridge/pooltable/PoolTable.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

using namespace SessionFixture;

namespace {

QString member()
{
    // In SQLite a null operand makes the whole concatenation null, so a match also proves that
    // none of the seven columns is null. The expected strings below follow this column order:
    // "22|9|5|0|0|0|0" is card 22 of user 9 with member type 5.
    return value("select member_id || '|' || user_id || '|' || member_type || '|' || user_cloud_id || '|' || "
                 "user_member_cloud_id || '|' || origin_stadium || '|' || member_time from billingRecord "
                 "where id = 41");
}

} // namespace

// Unbinding member cards from a session's order: the member of the record follows the cards
// that stay; the member columns of another venue's member; refusals that change nothing.
class SessionMembersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs this before each test function and each data row, so a row of refusals() never
    // sees what the previous one changed.
    void init();
    void cleanupTestCase();
    void unbindingOneOfTwoKeepsTheOther();
    void refusals_data();
    void refusals();
    void memberOfAnotherVenue();
    void cardTimeOfTheOpenSession();

private:
    // Holds the test's directory from initTestCase() to cleanupTestCase(), since all tests use the
    // one database built there.
    std::unique_ptr<TestAppDir> m_dir;
};

void SessionMembersTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(seedVenue());
}

void SessionMembersTest::init()
{
    SystemClock::pin(kNow);
    // memberOfAnotherVenue() connects a lambda that refers to a local list; left connected, it
    // would be called after that list is gone. The refusal for purchases left at member prices
    // also needs nothing connected.
    SessionMembers::connectPurchasePricing(nullptr);
    // Two stored-value cards of member 9 bound to the session's order; the record carries card 21.
    QVERIFY(LocalSql::runAll({
        "delete from billingRecord",
        "delete from memberBindingOrder",
        "delete from userBuyRecord",
        "delete from sql",
        "delete from error",
        "insert into billingRecord "
        "(id,type,is_charging,charge_id,setting_id,number,poolNumber,order_id,start,timer,"
        "\"end\",stop_billing_second,member_id,user_id,member_type) values (41,0,0,1,0,1,'8',101,"
        "'2024-05-01 09:00:00','2024-05-01 09:59:50','',0,21,9,1)",
        "insert into memberBindingOrder "
        "(id,member_id,user_id,order_id,member_type,order_type,origin_stadium) values "
        "(71,21,9,101,1,1,0),(72,22,9,101,5,1,0)",
    }));
}

void SessionMembersTest::cleanupTestCase()
{
    SessionMembers::connectPurchasePricing(nullptr);
    SystemClock::release();
    m_dir.reset();
}

void SessionMembersTest::unbindingOneOfTwoKeepsTheOther()
{
    const QJsonObject ok = json(R"({"status":200,"message":"请求成功"})");
    QCOMPARE(PoolTable().unBindingMoreMember(json(R"({"id":"71"})")), ok);
    // The card left bound is the member now.
    QCOMPARE(member(), "22|9|5|0|0|0|0");
    // Binding 71 is deleted, not just marked, and 72 keeps its row.
    QCOMPARE(LocalSql::column("select id from memberBindingOrder"), QStringList { "72" });

    // Unbinding a card that is not the record's member leaves the member as it is.
    QVERIFY(
        LocalSql::run("insert into memberBindingOrder (id,member_id,user_id,order_id,member_type,order_type) "
                      "values (73,23,9,101,1,1)"));
    // Card 23 has the same user 9 as the record, so the record's member has to be matched by card,
    // not by user.
    QCOMPARE(PoolTable().unBindingMoreMember(json(R"({"id":"73"})")), ok);
    QCOMPARE(member(), "22|9|5|0|0|0|0");

    // The last card goes: no member.
    QCOMPARE(PoolTable().unBindingMoreMember(json(R"({"id":"72"})")), ok);
    QCOMPARE(member(), "0|0|0|0|0|0|0");
    QCOMPARE(value("select count(*) from memberBindingOrder"), "0");
    QCOMPARE(value("select count(*) from error"), "0");
}

void SessionMembersTest::refusals_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<QString>("reply");

    const QString badRequest = R"({"status":400,"message":"请求错误"})";
    QTest::newRow("no ids") << R"({})"
                            << ""
                            << R"({"status":400,"message":"参数错误"})";
    // Binding 71 exists, yet the request is refused because the id is not text; a single id is
    // sent as "71".
    QTest::newRow("a number, not a list") << R"({"id":71})"
                                          << "" << badRequest;
    // The text begins with the valid id 71, but it is refused as a whole and not read up to the
    // first character that is no digit.
    QTest::newRow("not a list of ids") << R"({"id":"71) or (1=1"})"
                                       << "" << badRequest;
    QTest::newRow("no such binding") << R"({"id":"99"})"
                                     << "" << badRequest;
    // Member prices would stay on a bill without a member while the purchases' re-pricing is
    // not connected.
    QTest::newRow("purchases left at member prices")
        << R"({"id":"71,72"})"
        << "insert into userBuyRecord (billing_record_id,commodity_id,number,unit_price,total_price) values "
           "(41,1,1,8,8)"
        << badRequest;
    // Only one order's record would be re-priced and have its member follow.
    QTest::newRow("bindings of two orders")
        << R"({"id":"71,73"})"
        << "insert into memberBindingOrder (id,member_id,user_id,order_id,member_type,order_type) values "
           "(73,23,9,102,1,1)"
        << badRequest;
    QTest::newRow("the delete fails")
        << R"({"id":"71"})"
        << "create trigger refuse before delete on memberBindingOrder begin select "
           "raise(abort, 'refused'); end"
        << badRequest;
    // Binding 71 must still be there as well: raise(abort) undoes just the failing statement, so
    // the operation itself has to roll back its other writes.
    QTest::newRow("the member not written") << R"({"id":"71"})"
                                            << "create trigger refuse before update of member_id on "
                                               "billingRecord begin select raise(abort, 'refused'); "
                                               "end"
                                            << badRequest;
}

void SessionMembersTest::refusals()
{
    QFETCH(QString, request);
    QFETCH(QString, prepare);
    QFETCH(QString, reply);
    if (!prepare.isEmpty())
        QVERIFY(LocalSql::run(prepare));
    // Taken after the preparation, so the prepared rows and trigger count as the state to keep.
    const QString before = LocalSql::dump();
    QCOMPARE(PoolTable().unBindingMoreMember(json(request)), json(reply));
    QCOMPARE(LocalSql::dump(), before);
    // Emptying the tables in init() does not remove a trigger, and the one on memberBindingOrder
    // would make the next init() fail at its delete.
    LocalSql::run("drop trigger if exists refuse");
}

void SessionMembersTest::memberOfAnotherVenue()
{
    // Without the commit the scope would roll the member back at its end, and the unbinding below
    // would start from card 21 again.
    TransactionScope tx(Q_FUNC_INFO);
    PoolTable::updateBillingMember(101, 5, 0, 1, 7, 12);
    QVERIFY(tx.commit());
    // From the call above, 7 lands in user_cloud_id, 5 in user_member_cloud_id and 12 in
    // origin_stadium, while the local member_id and user_id go from 21 and 9 to 0.
    QCOMPARE(member(), "0|0|1|7|5|12|0");

    // The purchases are re-priced at the ordinary price once no card is left.
    QStringList priced;
    SessionMembers::connectPurchasePricing([&priced](const QJsonObject &data) {
        priced << QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
        return true;
    });
    QCOMPARE(PoolTable().unBindingMoreMember(json(R"({"id":"71,72"})")).value("status").toInt(), 200);
    // Two cards go in one request, but the record is re-priced once, with its id passed as text
    // and member 0.
    QCOMPARE(priced, QStringList { R"({"id":"41","member":0})" });
    QCOMPARE(member(), "0|0|0|0|0|0|0");
}

void SessionMembersTest::cardTimeOfTheOpenSession()
{
    QJsonObject reply;
    // Success leaves the reply untouched; the failure below fills it, so a caller can return it as
    // it stands.
    QVERIFY(PoolTable::updateBillingMemberTimes("101", 0, 0, reply));
    QVERIFY(reply.isEmpty());
    // The order stays the same and the record's type alone changes, which is enough to turn the
    // same call into a failure.
    QVERIFY(LocalSql::run("update billingRecord set type = 1 where id = 41"));
    QVERIFY(!PoolTable::updateBillingMemberTimes("101", 0, 0, reply));
    QCOMPARE(reply, json(R"({"status":400,"message":"添加会员卡失败"})"));
}

static RegisterTestClass<SessionMembersTest> registered;
#include "SessionMembersTest.moc"
