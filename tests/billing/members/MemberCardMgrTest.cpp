#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "billing/members/MemberCardMgr.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QtTest>

#include <memory>

// Taking a bill from a member card and binding cards to orders, on a real local database: what
// each card holds afterwards, the use and points rows, the statements queued for the cloud, and
// what a refusal or the caller's rollback leaves.
class MemberCardMgrTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void deduction_data();
    void deduction();
    void twoCardsNotices();
    void callerRollbackDropsQueuedStatements();
    void failedWritePartWayLeavesNothing_data();
    void failedWritePartWayLeavesNothing();
    void binding_data();
    void binding();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

QString one(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

// Card 3 of member 8 at this venue and chain card 5 of venue 9 (holder 18); card 4 is retired.
const QStringList kCards {
    "insert into userMember (id,user_id,type,name,status,balance,give_balance,integral) values "
    "(3,8,1,'储值卡',1,30,10,5),(4,8,1,'旧卡',0,100,0,0),(6,8,4,'期限卡',1,0,0,0)",
    "insert into userMemberCloud (ids,id,user_id,type,name,status,balance,give_balance,stadium_id) values "
    "(1,5,18,1,'连锁卡',1,30,0,9)",
    "delete from sql",
};

MemberCardMgr &mgr()
{
    return MemberCardMgr::GetInstance();
}

} // namespace

void MemberCardMgrTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    QVERIFY(LocalSql::runAll(kCards));
}

void MemberCardMgrTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

void MemberCardMgrTest::deduction_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<int>("origin");
    QTest::addColumn<double>("amount");
    QTest::addColumn<double>("gift");
    QTest::addColumn<int>("points");
    // After a charge: the card's balance|gift balance|points, its use row (value|card|type|status|
    // balance|gift taken|gift balance|times), its points rows (card|points|type|order), the notice
    // and the statements queued for this venue's mirror and for the home venue. An empty card:
    // refused, nothing written, the notice untouched.
    QTest::addColumn<QString>("cardAfter");
    QTest::addColumn<QString>("use");
    QTest::addColumn<QString>("pointsRows");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("mirrored");
    QTest::addColumn<int>("toHomeVenue");

    QTest::newRow("30 paying 30") << 3 << 0 << 30.0 << 0.0 << 2 << "0.00|10.00|7"
                                  << "30.00|3|1|2|0.00|0.00|10.00|0"
                                  << "3|2|2|41"
                                  << "会员卡扣除30.00元，会员卡剩余0.00元" << 3 << 0;
    QTest::newRow("gift taken from the gift balance") << 3 << 0 << 12.5 << 10.0 << 0 << "17.50|0.00|5"
                                                      << "12.50|3|1|2|17.50|10.00|0.00|0"
                                                      << ""
                                                      << "会员卡扣除12.50元，会员卡剩余17.50元" << 2 << 0;
    QTest::newRow("30 paying 50 refused") << 3 << 0 << 50.0 << 0.0 << 0 << ""
                                          << ""
                                          << ""
                                          << "" << 0 << 0;
    QTest::newRow("gift beyond the gift balance refused") << 3 << 0 << 1.0 << 10.01 << 0 << ""
                                                          << ""
                                                          << ""
                                                          << "" << 0 << 0;
    QTest::newRow("a retired card refused") << 4 << 0 << 1.0 << 0.0 << 0 << ""
                                            << ""
                                            << ""
                                            << "" << 0 << 0;
    QTest::newRow("an unknown card refused") << 404 << 0 << 1.0 << 0.0 << 0 << ""
                                             << ""
                                             << ""
                                             << "" << 0 << 0;
    QTest::newRow("card id 0") << 0 << 0 << 1.0 << 0.0 << 0 << ""
                               << ""
                               << ""
                               << "" << 0 << 0;
    QTest::newRow("a negative amount refused") << 3 << 0 << -5.0 << 0.0 << 0 << ""
                                               << ""
                                               << ""
                                               << "" << 0 << 0;
    // A card bound to the bill with nothing to pay still leaves its use row.
    QTest::newRow("nothing due") << 6 << 0 << 0.0 << 0.0 << 0 << "0.00|0.00|0"
                                 << "0.00|6|1|2|0.00|0.00|0.00|0"
                                 << ""
                                 << "会员卡扣除0.00元，会员卡剩余0.00元" << 2 << 0;
    // The home venue settles what a chain card holds: its copy here goes below 0 and the change
    // is queued for the home venue, not for this venue's mirror. Gift and points are not its.
    QTest::newRow("chain card 30 paying 50") << 5 << 9 << 50.0 << 5.0 << 4 << "-20.00|0.00|0"
                                             << "50.00|5|1|2|-20.00|0.00|0.00|0"
                                             << ""
                                             << "之前会员卡扣除50.00元，会员卡剩余-20.00元" << 1 << 1;
    QTest::newRow("chain card of another venue refused") << 5 << 8 << 1.0 << 0.0 << 0 << ""
                                                         << ""
                                                         << ""
                                                         << "" << 0 << 0;
}

void MemberCardMgrTest::deduction()
{
    QFETCH(int, card);
    QFETCH(int, origin);
    QFETCH(double, amount);
    QFETCH(double, gift);
    QFETCH(int, points);
    QFETCH(QString, cardAfter);
    QFETCH(QString, use);
    QFETCH(QString, pointsRows);
    QFETCH(QString, notice);
    QFETCH(int, mirrored);
    QFETCH(int, toHomeVenue);

    const QString before = LocalSql::dump();
    QString message = QStringLiteral("之前");
    TransactionScope tx("test");
    const bool charged
        = mgr().updateMemberCardBalance(41, card, amount, gift, points, message, origin, 2, 2, 0);
    QVERIFY(tx.commit());
    if (cardAfter.isEmpty()) {
        QVERIFY(!charged);
        QCOMPARE(message, QStringLiteral("之前"));
        QCOMPARE(LocalSql::dump(), before);
        return;
    }
    QVERIFY(charged);
    const bool chain = origin > 0;
    QCOMPARE(one(QString("select printf('%.2f|%.2f|%d', balance, give_balance, %1) from %2 where id = %3")
                     .arg(chain ? "0" : "integral", chain ? "userMemberCloud" : "userMember")
                     .arg(card)),
        cardAfter);
    QCOMPARE(LocalSql::rows(
                 QString("select printf('%.2f|%d|%d|%d|%.2f|%.2f|%.2f|%d', value, member_id, type, "
                         "status, balance, give_value, give_balance, times) from %1 where billing_id = 41")
                     .arg(chain ? "memberCardUseRecordCloud" : "memberCardUseRecord"))
                 .join(' '),
        use);
    QCOMPARE(LocalSql::rows("select member_id || '|' || integral || '|' || type || '|' || order_id from "
                            "userMemberIntegral")
                 .join(' '),
        pointsRows);
    QCOMPARE(message, notice);
    QCOMPARE(one("select count(*) from sql").toInt(), mirrored);
    QCOMPARE(one("select count(*) from sqlCloud where stadium_id = '9'").toInt(), toHomeVenue);
    // This venue's mirror lowers the card as the card here was lowered, under the same guards.
    if (!chain)
        QCOMPARE(
            one("select count(*) from sql where value like 'update mirt_sync_userMember set balance = "
                "round(balance - %, 2),give_balance = round(give_balance - %, 2),integral = integral + % "
                "where ( id = % and status = 1 and balance >= % - 0.005 and give_balance >= % - 0.005) and "
                "stadium_id = 7%'"),
            QStringLiteral("1"));
    if (chain)
        QCOMPARE(one("select value from sqlCloud"),
            QStringLiteral(
                "update mirt_sync_userMember set balance = round(balance - 50.00, 2) where stadium_id = "
                "9 and id = 5 and status = 1"));
}

// A bill paid by two cards: a chain card's notice follows what the message held, a card of this
// venue's replaces it.
void MemberCardMgrTest::twoCardsNotices()
{
    QString message;
    TransactionScope tx("test");
    QVERIFY(mgr().updateMemberCardBalance(41, 5, 10, 0, 0, message, 9, 2, 2, 0));
    QVERIFY(mgr().updateMemberCardBalance(41, 5, 5, 0, 0, message, 9, 2, 2, 0));
    QCOMPARE(
        message, QStringLiteral("会员卡扣除10.00元，会员卡剩余20.00元会员卡扣除5.00元，会员卡剩余15.00元"));
    QVERIFY(mgr().updateMemberCardBalance(41, 3, 5, 0, 0, message, 0, 2, 2, 0));
    QVERIFY(mgr().updateMemberCardBalance(41, 3, 5, 0, 0, message, 0, 2, 2, 0));
    QCOMPARE(message, QStringLiteral("会员卡扣除5.00元，会员卡剩余20.00元"));
    QVERIFY(tx.commit());
}

// The charge is part of its caller's work: undoing the payment undoes the card's change and
// every statement it queued, for this venue's mirror and for the chain.
void MemberCardMgrTest::callerRollbackDropsQueuedStatements()
{
    const QString before = LocalSql::dump();
    {
        TransactionScope tx("test");
        QString message;
        QVERIFY(mgr().updateMemberCardBalance(41, 3, 10, 5, 3, message, 0, 4, 5, 0));
        QVERIFY(mgr().updateMemberCardBalance(41, 5, 10, 0, 0, message, 9, 4, 5, 0));
        QVERIFY(one("select count(*) from sql").toInt() > 0);
        QCOMPARE(one("select count(*) from sqlCloud"), QStringLiteral("1"));
        tx.rollback();
    }
    QCOMPARE(LocalSql::dump(), before);
}

// A write that fails after the card was lowered refuses the charge and takes back the card's
// change and what was queued for this venue's mirror and for the home venue.
void MemberCardMgrTest::failedWritePartWayLeavesNothing_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<int>("card");
    QTest::addColumn<int>("origin");
    QTest::newRow("use row") << "before insert on memberCardUseRecord" << 3 << 0;
    QTest::newRow("points row") << "before insert on userMemberIntegral" << 3 << 0;
    QTest::newRow("chain use row") << "before insert on memberCardUseRecordCloud" << 5 << 9;
}

void MemberCardMgrTest::failedWritePartWayLeavesNothing()
{
    QFETCH(QString, trigger);
    QFETCH(int, card);
    QFETCH(int, origin);
    QVERIFY(LocalSql::run("create trigger stop " + trigger + " begin select raise(abort, 'stop'); end"));
    const QString before = LocalSql::dump();
    TransactionScope tx("test");
    QString message = QStringLiteral("之前");
    QVERIFY(!mgr().updateMemberCardBalance(41, card, 10, 0, 3, message, origin, 2, 2, 0));
    QCOMPARE(message, QStringLiteral("之前"));
    QVERIFY(tx.commit());
    QCOMPARE(LocalSql::dump(), before);
    QVERIFY(one("select count(*) from error").toInt() > 0);
}

void MemberCardMgrTest::binding_data()
{
    QTest::addColumn<QStringList>("bound"); // order 101's bindings before
    QTest::addColumn<int>("card");
    QTest::addColumn<int>("holder");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("origin");
    QTest::addColumn<QString>("refusal"); // empty: prepared and bound
    QTest::addColumn<QString>("after"); // member_id/user_id/member_type/order_type/origin_stadium

    const QString a = "insert into memberBindingOrder (member_id,user_id,order_id,member_type,order_type) "
                      "values (%1,8,101,1,1)";
    QTest::newRow("order 0") << QStringList { a.arg(3) } << 3 << 8 << 0 << 0 << "会员ID或订单ID无效"
                             << "3/8/1/1/0";
    QTest::newRow("card 0 to prepare")
        << QStringList { a.arg(3) } << 0 << 8 << 101 << 0 << "会员ID或订单ID无效"
        << "3/8/1/1/0";
    QTest::newRow("bound already") << QStringList { a.arg(3) } << 3 << 8 << 101 << 0
                                   << "该会员已绑定此订单，不能重复绑定"
                                   << "3/8/1/1/0";
    QTest::newRow("replaces the order's cards")
        << QStringList { a.arg(1), a.arg(2) } << 6 << 8 << 101 << 0 << ""
        << "6/8/4/1/0";
    QTest::newRow("a chain card") << QStringList { a.arg(3) } << 5 << 18 << 101 << 9 << ""
                                  << "5/18/1/1/9";
    QTest::newRow("a card of another member") << QStringList() << 3 << 99 << 101 << 0 << ""
                                              << "3/99/0/1/0";
}

void MemberCardMgrTest::binding()
{
    QFETCH(QStringList, bound);
    QFETCH(int, card);
    QFETCH(int, holder);
    QFETCH(int, order);
    QFETCH(int, origin);
    QFETCH(QString, refusal);
    QVERIFY(LocalSql::runAll(bound));

    TransactionScope tx("test");
    QString message = QStringLiteral("绑卡失败");
    const bool prepared = mgr().prepareMemberOrderBinding(order, card, message);
    QCOMPARE(prepared, refusal.isEmpty());
    if (prepared) {
        QCOMPARE(message, QStringLiteral("绑卡失败"));
        QVERIFY(mgr().bindMemberToOrder(card, holder, order, 1, origin));
    } else {
        QCOMPARE(message, refusal);
    }
    QVERIFY(tx.commit());
    QTEST(LocalSql::rows(
              "select member_id || '/' || user_id || '/' || member_type || '/' || order_type || '/' || "
              "origin_stadium from memberBindingOrder order by id")
              .join(' '),
        "after");

    // Card 0 unbinds: every card of the order goes, none comes.
    TransactionScope unbind("test");
    QVERIFY(mgr().bindMemberToOrder(0, 0, 101, 1, 0));
    QVERIFY(unbind.commit());
    QCOMPARE(one("select count(*) from memberBindingOrder where order_id = 101"), QStringLiteral("0"));
}

static RegisterTestClass<MemberCardMgrTest> registered;

#include "MemberCardMgrTest.moc"
