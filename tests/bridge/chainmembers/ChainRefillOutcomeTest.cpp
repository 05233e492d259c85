/*
 * Feeds made-up cloud replies straight to the refill handlers of User and checks the refill's row,
 * the card's copy, the error table and the spoken notice. The pending step takes a row from status
 * 0 to 1 or 2, the payment from 3 to 4 or 5. Successful and failed outcomes are delivered
 * repeatedly in places, to show that a row already moved on isn't written again. A reply that
 * lacks a needed part leaves row and card as they were and adds an error row instead.
 */
#include "app/state/globals.h"
#include "billing/members/ChainRefillOutcome.h"
#include "bridge/user/User.h"
#include "services/SystemClock.h"
#include "services/notices/TTsMessageClass.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// What the cloud answered to the two steps of refilling another venue's card, written once to
// the step's row and to the card's copy.
class ChainRefillOutcomeTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
        SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
        // Voice is switched on because paidOnce() expects an announcement; with it on, the silence
        // checked in paymentRefused() also means something.
        g_nPayVoice = 1;
        // Card 41 has a copy at venue 8 and another at venue 9, so an update that matched by card
        // id alone would show in the second. The sql table is emptied so that a later count of 0
        // proves the handlers added nothing to it.
        QVERIFY(LocalSql::runAll({
            "insert into userMemberCloud (ids,id,user_id,stadium_id,type,status,balance,end_time,integral,times) "
            "values (1,41,21,8,1,1,100,'2027-01-01 00:00:00',5,0),(2,41,21,9,1,1,70,'',0,0)",
            // Row 1 waits for the pending step, row 2 for the payment, row 3 is another refill.
            "insert into multipleShopMemberDeduct (id,data,type,order_id,status,ctime) values "
            "(1,'{\"user_id\":21,\"member_id\":41}',8,0,0,'2026-12-14 14:59:00'),"
            "(2,'{\"user_id\":21,\"member_id\":41,\"order_price\":\"150\"}',8,77,3,'2026-12-14 14:58:00'),"
            "(3,'{}',8,0,0,'2026-12-14 14:57:00')",
            "delete from sql" }));
    }
    void cleanup() { m_dir.reset(); }
    void cleanupTestCase() { SystemClock::release(); }

    void pendingOutcomes_data()
    {
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QString>("reply");
        // Expected status, order_id and utime, joined by bars as LocalSql::rows() returns them.
        QTest::addColumn<QString>("row");
        QTest::newRow("confirmed") << true << R"({"status":200,"data":{"time":"2026-12-14 15:00:01","order_id":88,"note":"O\u0027Brien"}})"
                                   << "1|88|2026-12-14 15:00:01";
        // A failure takes utime from the handler's first argument, 14:59:00, and leaves order_id
        // at 0.
        QTest::newRow("failed") << false << R"({"status":400,"msg":"连锁店会员充值失败，网络请求超时，请检查网络"})"
                                << "2|0|2026-12-14 14:59:00";
        // Without order_id the reply can't complete the step, so the row keeps status 0 and has no
        // utime.
        QTest::newRow("reply without order") << true << R"({"status":200,"data":{"time":"2026-12-14 15:00:01"}})"
                                             << "0|0|";
    }

    void pendingOutcomes()
    {
        QFETCH(bool, succeeded);
        QFETCH(QString, reply);
        QFETCH(QString, row);
        const QJsonObject object = QJsonDocument::fromJson(reply.toUtf8()).object();
        // Each outcome is delivered twice; the second delivery must leave the row just as the
        // first did.
        for (int i = 0; i < 2; ++i) {
            if (succeeded)
                User::refillCloudPendingSucceed(1, object);
            else
                User::refillCloudPendingFail(QStringLiteral("2026-12-14 14:59:00"), 1, object);
        }
        // The row starts without a utime, and ifnull turns that null into the empty text the third
        // case expects.
        QCOMPARE(LocalSql::rows("select status,order_id,ifnull(utime,'') from multipleShopMemberDeduct where id = 1"),
            QStringList({ row }));
        // Status 0 means the row never moved, so the checks on its stored reply and data don't
        // apply.
        if (row.startsWith('0')) {
            // Each delivery of the incomplete reply is recorded.
            QCOMPARE(LocalSql::rows("select count(*) from error"), QStringList({ "2" }));
            return;
        }
        // The whole reply is kept as compact JSON. The expected text is rebuilt from the parsed
        // object, because QJsonObject sorts its keys and the literal above is in another order.
        QCOMPARE(LocalSql::rows("select massage from multipleShopMemberDeduct where id = 1"),
            QStringList({ QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) }));
        // The note occurs only in the reply's data part, so finding it here shows that this part
        // was written into the row's data.
        if (succeeded)
            QCOMPARE(QJsonDocument::fromJson(LocalSql::rows("select data from multipleShopMemberDeduct where id = 1")
                                                 .value(0)
                                                 .toUtf8())
                         .object()
                         .value("note")
                         .toString(),
                QStringLiteral("O'Brien"));
        // Only the row named moves; nothing goes to the cloud mirror.
        QCOMPARE(LocalSql::rows("select status from multipleShopMemberDeduct where id = 3"), QStringList({ "0" }));
        QCOMPARE(LocalSql::rows("select count(*) from sql"), QStringList({ "0" }));
    }

    void paidOnce()
    {
        QSignalSpy spoken(TTsMessageClass::instance(), &TTsMessageClass::started);
        // The announcement below names type 3 as cash with 100 and type 1 as WeChat with 50. Type
        // 6 with 9 and type 2 with 0 are not spoken.
        const QJsonObject request = QJsonDocument::fromJson(
            R"({"stadium_id":8,"data":{"0":{"type":3,"money":100},"1":{"type":1,"money":50},"2":{"type":6,"money":9},"3":{"type":2,"money":0}}})")
                                        .object();
        // The balance comes as text, and the card must end up with it all the same.
        const QJsonObject reply = QJsonDocument::fromJson(
            R"({"status":200,"data":{"member_id":41,"user_id":21,"name":"O\u0027Brien","userMember":{"balance":"250.5","end_time":"2027-06-01 00:00:00","integral":15,"times":0}}})")
                                      .object();
        // The second, identical reply finds the row already at 4 and may neither write nor speak
        // again.
        User::refillCloudPaySucceed(8, request, 2, reply);
        User::refillCloudPaySucceed(8, request, 2, reply);
        // The reply's balance replaces the old one, 100 becoming 250.5, and is not added to it.
        // The copy at venue 9 keeps its 70, empty end time and 0.
        QCOMPARE(LocalSql::rows("select balance,end_time,integral from userMemberCloud order by ids"),
            QStringList({ "250.5|2027-06-01 00:00:00|15", "70||0" }));
        // This reply carries no time, so utime is the pinned clock's 15:00:00.
        QCOMPARE(LocalSql::rows("select status,utime from multipleShopMemberDeduct where id = 2"),
            QStringList({ "4|2026-12-14 15:00:00" }));
        // The row's data is merged, not replaced: name comes from the reply, order_price was there
        // before, and message is in neither, so the handler adds it.
        const QJsonObject data
            = QJsonDocument::fromJson(LocalSql::rows("select data from multipleShopMemberDeduct where id = 2").value(0).toUtf8())
                  .object();
        QCOMPARE(data.value("name").toString(), QStringLiteral("O'Brien"));
        QCOMPARE(data.value("message").toString(), QStringLiteral("支付成功"));
        QCOMPARE(data.value("order_price").toString(), QStringLiteral("150"));
        // The notice may start after the handler has returned, so the count is retried until it
        // matches.
        QTRY_COMPARE(spoken.size(), 1);
        QCOMPARE(spoken.at(0).at(0).toString(),
            QStringLiteral("连锁店会员卡续费现金支付100元，微信支付50元，余额250.5"));
        // A payment outcome after the row is paid changes nothing.
        User::refillCloudPayFail(2, QJsonObject { { "status", 400 } });
        QCOMPARE(LocalSql::rows("select status from multipleShopMemberDeduct where id = 2"), QStringList({ "4" }));
        QCOMPARE(LocalSql::rows("select count(*) from sql"), QStringList({ "0" }));
    }

    void paymentRefused_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("failure");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("errors");
        // A failed payment is a normal outcome: the row moves to 5 and no error is recorded.
        QTest::newRow("payment failed") << R"({"status":500,"msg":"失败"})" << true << "5" << 0;
        // A success without card data can't be applied, so the row stays at 3 and one error is
        // recorded.
        QTest::newRow("no userMember") << R"({"status":200,"data":{"member_id":41,"user_id":21}})" << false << "3" << 1;
        // The userMember part is there but has only an empty end_time, which would wipe the card's
        // date if the reply were applied in part.
        QTest::newRow("no balance") << R"({"status":200,"data":{"member_id":41,"user_id":21,"userMember":{"end_time":""}}})"
                                    << false << "3" << 1;
    }

    void paymentRefused()
    {
        QFETCH(QString, reply);
        QFETCH(bool, failure);
        QFETCH(QString, status);
        QFETCH(int, errors);
        QSignalSpy spoken(TTsMessageClass::instance(), &TTsMessageClass::started);
        const QJsonObject object = QJsonDocument::fromJson(reply.toUtf8()).object();
        if (failure)
            User::refillCloudPayFail(2, object);
        else
            User::refillCloudPaySucceed(8, QJsonObject(), 2, object);
        // With row 2 starting at 3, the expected 5 shows a handled failure and the expected 3 an
        // untouched row.
        QCOMPARE(LocalSql::rows("select status from multipleShopMemberDeduct where id = 2"), QStringList({ status }));
        // The end date is compared together with the balance to catch a card that was only partly
        // written.
        QCOMPARE(LocalSql::rows("select balance,end_time from userMemberCloud where ids = 1"),
            QStringList({ "100|2027-01-01 00:00:00" }));
        QCOMPARE(LocalSql::rows("select count(*) from error").value(0).toInt(), errors);
        // Gives a wrongly started announcement time to arrive before the count is checked for 0.
        QTest::qWait(50);
        QCOMPARE(spoken.size(), 0);
    }

    // The sessions priced again are the card's own open ones at its home venue.
    void openSessions()
    {
        // Row 2 is paid, row 3 belongs to venue 9 and row 4 to card 42, which leaves rows 1 and 5.
        QVERIFY(LocalSql::run("insert into billingRecord (id,user_member_cloud_id,origin_stadium,is_pay) values "
                              "(1,41,8,0),(2,41,8,1),(3,41,9,0),(4,42,8,0),(5,41,8,0)"));
        QCOMPARE(ChainRefillOutcome::openSessionsOf(41, 8), (QList<qint64> { 1, 5 }));
    }

private:
    std::unique_ptr<TestAppDir> m_dir;
};

static RegisterTestClass<ChainRefillOutcomeTest> registered;
#include "ChainRefillOutcomeTest.moc"
