/*
 * Writes customers and member cards onto a running session, ends a temporary light early and has
 * sessions priced again, through PoolTable directly or through the remote command path. A relay
 * board object takes the light frames, so the cases can check what was switched as well as what
 * was stored. The board, the configuration pointing to it and the database are set up once, in
 * that order, before the light link is opened. Session rows and recorded frames are reset before
 * each data row.
 */
#include "BindsFixture.h"

#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "billing/lights/LightLink.h"
#include "bridge/pooltable/PoolTable.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/RelayBoard.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QtTest>

#include <memory>

using namespace BindsFixture;

namespace {

// The one frame the board must have received after a temporary light was ended; a refused request
// must send none.
const QString kOff = QStringLiteral("AA AA 0A 44 94 E3");

// The last two parts, type and is_charging, are not customer data. They are read along to show
// that a customer request leaves the session's state alone: a chain customer with card 3 reads
// "5|9|3|4|0|0".
QString customer()
{
    return value("select user_id || '|' || user_cloud_id || '|' || member_id || '|' || member_type || '|' || "
                 "type || '|' || is_charging from billingRecord where id = 41");
}

// A request of another terminal, as the dispatcher runs it.
QJsonObject remote(const QString &signal, const QJsonObject &data)
{
    Remote::CommandTable table;
    RemoteCommands::fill(table);
    WebsocketC client(&table);
    // A global flag that is set here and not put back, so it stays true for the cases that run
    // afterwards.
    g_bHasRemoteClient = true;
    return client.fsend(QStringLiteral("poolTable"), signal, data, WebsocketC::PageRelay, QString(), true);
}

} // namespace

// The customer columns of a session written directly, the temporary light ended early and one
// session priced again on request.
class SessionBindsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void bindUser_data();
    void bindUser();
    void changeMember_data();
    void changeMember();
    void temporaryLightEnd_data();
    void temporaryLightEnd();
    void remoteCostRefresh_data();
    void remoteCostRefresh();

private:
    std::unique_ptr<TestAppDir> m_dir;
    // Shared by all cases and started once. init() clears it, so frames of one case are not
    // counted in the next.
    RelayBoard m_board;
};

void SessionBindsTest::initTestCase()
{
    // The board comes first because its port is written to the configuration below, and
    // LightLink::open() comes last because the link has to find that port there.
    QVERIFY(m_board.start());
    m_board.setEchoesFrames(true);
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("CHOOSE_COM", "COM", m_board.pcPort());
    m_dir->setConfig("CHOOSE_COM", "TYPE", 1);
    m_dir->setConfig("CHOOSE_COM", "COM_NUMBER", 1);
    QVERIFY(seedVenue());
    QVERIFY(LightLink::open());
}

void SessionBindsTest::init()
{
    SystemClock::pin(kNow);
    QVERIFY(resetSession(0, 1800));
    // Card 3 is of kind 4, the value changeMember() expects on the record. resetSession() empties
    // userMember, so the card is inserted again each time.
    QVERIFY(LocalSql::run("insert into userMember (id,type) values (3,4)"));
    m_board.clear();
}

void SessionBindsTest::cleanupTestCase()
{
    SystemClock::release();
    m_dir.reset();
}

// Besides the record's id, user_id and user_cloud_id are the fields accepted here. One other key
// refuses the request as a whole, so the user_id next to a price is not written either.
void SessionBindsTest::bindUser_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("after");

    const QString untouched = "0|0|0|0|0|0";
    QTest::newRow("customer") << R"({"id":41,"user_id":5})" << 200 << "5|0|0|0|0|0";
    // Ids may arrive as text as long as the text is a plain number.
    QTest::newRow("chain customer, as text")
        << R"({"id":"41","user_id":5,"user_cloud_id":"9"})" << 200 << "5|9|0|0|0|0";
    QTest::newRow("a price") << R"({"id":41,"user_id":5,"price":0})" << 400 << untouched;
    QTest::newRow("the state") << R"({"id":41,"type":7,"is_charging":1})" << 400 << untouched;
    // A card is set through bindingMemberOne(), which also reads its kind and prices the session
    // again.
    QTest::newRow("a card") << R"({"id":41,"member_id":3})" << 400 << untouched;
    QTest::newRow("no column") << R"({"id":41,"nonsense":1})" << 400 << untouched;
    QTest::newRow("statement text") << R"({"id":41,"user_id":"5,type=7"})" << 400 << untouched;
    // Keys name the columns to write, so they are checked as strictly as the values.
    QTest::newRow("key as statement text") << R"({"id":41,"type=7,user_id":5})" << 400 << untouched;
    QTest::newRow("nothing to write") << R"({"id":41})" << 400 << untouched;
    // Updating a record that does not exist changes no row, and that has to be reported as a
    // failure.
    QTest::newRow("no such record") << R"({"id":42,"user_id":5})" << 400 << untouched;
}

void SessionBindsTest::bindUser()
{
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QString, after);
    const QJsonObject reply = PoolTable().bindUser(json(request));
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), status == 200 ? "球桌添加用户成功" : "球桌添加用户失败");
    QCOMPARE(customer(), after);
    // Exactly one statement is queued for a success and none for a refusal.
    QCOMPARE(value("select count(*) from sql"), status == 200 ? "1" : "0");
    // The same over the remote command.
    if (status == 200) {
        // Clears what the direct call wrote; otherwise the comparison after the remote call would
        // pass even if that call stored nothing.
        QVERIFY(LocalSql::run("update billingRecord set user_id = 0, user_cloud_id = 0"));
        QCOMPARE(remote("bindUsers", json(request)).value("status").toInt(), 200);
        QCOMPARE(customer(), after);
    }
}

void SessionBindsTest::changeMember_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("after");

    // Without a card there is no kind to look up, so the member_type of the request is stored.
    QTest::newRow("no card") << R"({"id":41,"user_id":5,"member_id":0,"member_type":2})" << 200
                             << "5|0|0|2|0|0";
    // The card's own kind, whatever the request says.
    QTest::newRow("term card") << R"({"id":41,"user_id":5,"member_id":3,"member_type":1,"user_cloud_id":9})"
                               << 200 << "5|9|3|4|0|0";
    // The whole text must be a number; taking the leading 3 would bind an existing card.
    QTest::newRow("id no number") << R"({"id":41,"user_id":5,"member_id":"3 or 1=1"})" << 400
                                  << "0|0|0|0|0|0";
    QTest::newRow("no such record") << R"({"id":42,"user_id":5})" << 400 << "0|0|0|0|0|0";
}

// A successful change also charges the session: half an hour played at 60 an hour is billed as one
// full hour, 60.00.
void SessionBindsTest::changeMember()
{
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QString, after);
    const QJsonObject reply = PoolTable().bindingMemberOne(json(request));
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), status == 200 ? "更换会员成功" : "更换会员失败");
    QCOMPARE(customer(), after);
    // Priced again at once: the hour begun is on the record.
    if (status == 200)
        QCOMPARE(value("select printf('%.2f', site_use_fee) from billingRecord where id = 41"), "60.00");
}

// A fee_time ten minutes ahead means a temporary light is running, an empty one that none is.
// Sessions of type 4 and 7 allow ending it; with type 0 the table is in play and the request is
// refused although a fee_time is set.
void SessionBindsTest::temporaryLightEnd_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("feeTime");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");

    QTest::newRow("paused") << 4 << at(600) << R"({"id":1})"
                            << "临时关灯请求成功";
    QTest::newRow("ended, id as text") << 7 << at(600) << R"({"id":"1"})"
                                       << "临时关灯请求成功";
    QTest::newRow("none running") << 4 << ""
                                  << R"({"id":1})"
                                  << "未设置临灯开灯";
    QTest::newRow("in play") << 0 << at(600) << R"({"id":1})"
                             << "临时关灯错误";
    // Table 1 does have a light running, but the request names table 2, which does not exist.
    QTest::newRow("unknown table") << 4 << at(600) << R"({"id":2})"
                                   << "临时关灯错误";
    QTest::newRow("id no number") << 4 << at(600) << R"({"id":"1 or 1=1"})"
                                  << "临时关灯错误";
}

void SessionBindsTest::temporaryLightEnd()
{
    QFETCH(int, type);
    QFETCH(QString, feeTime);
    QFETCH(QString, request);
    QFETCH(QString, message);
    QVERIFY(LocalSql::run(QStringLiteral("update billingRecord set type = %1").arg(type)));
    QVERIFY(LocalSql::run(QStringLiteral("update poolTable set is_free = 1, fee_time = '%1'").arg(feeTime)));

    const QJsonObject reply = PoolTable().closeBillingRecordFeeTime(json(request));
    QCOMPARE(reply.value("message").toString(), message);
    const bool ended = message == QStringLiteral("临时关灯请求成功");
    QCOMPARE(reply.value("status").toInt(), ended ? 200 : 400);
    // Ending clears fee_time but leaves is_free at 1. A refused request must leave both as they
    // were.
    QCOMPARE(value("select fee_time || '|' || is_free from poolTable where id = 1"),
        (ended ? QString() : feeTime) + "|1");
    QCOMPARE(m_board.framesUpToMarker(), ended ? QStringList { kOff } : QStringList {});
    if (ended) {
        // Once a use of the table: no second temporary light, and ending it again is refused.
        QCOMPARE(
            PoolTable().openBillingRecordFeeTime(json(R"({"id":1,"min":30})")).value("message").toString(),
            QStringLiteral("只能设置一次临灯开灯"));
        // The same request now finds no fee_time and gets the answer of the "none running" row.
        QCOMPARE(PoolTable().closeBillingRecordFeeTime(json(request)).value("message").toString(),
            QStringLiteral("未设置临灯开灯"));
    }
}

void SessionBindsTest::remoteCostRefresh_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("money");

    QTest::newRow("running") << 0 << 41 << 200 << "计费成功"
                             << "60.00";
    // Any record is priced again; below 1 every open session.
    QTest::newRow("paused") << 4 << 41 << 200 << "计费成功"
                            << "60.00";
    // An unknown id is answered with success as well, but record 41 stays at 0.00: naming one
    // record must not price the others.
    QTest::newRow("unknown") << 0 << 42 << 200 << "计费成功"
                             << "0.00";
    QTest::newRow("every open session") << 0 << 0 << 200 << "计费成功"
                                        << "60.00";
}

void SessionBindsTest::remoteCostRefresh()
{
    QFETCH(int, type);
    QFETCH(int, id);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, money);
    // The fee is set to zero first, so a 60.00 afterwards can only come from this call.
    QVERIFY(LocalSql::run(QStringLiteral("update billingRecord set type = %1, site_use_fee = 0").arg(type)));
    // The command takes its arguments by position, with the record's id under the key "0".
    const QJsonObject reply = remote(QStringLiteral("countDownss"), QJsonObject { { "0", id } });
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(value("select printf('%.2f', site_use_fee) from billingRecord where id = 41"), money);
}

static RegisterTestClass<SessionBindsTest> registered;
#include "SessionBindsTest.moc"
