/*
 * Sends debit requests to MemberCard::returnMember and judges them by the reply and by the rows
 * they leave in the database. debitRequest() and cashLine() shape the JSON, takeOff() makes the
 * call and one() reads a single value back. init() gives each test, and each data row of a test, a
 * newly built database with the same cards and a pinned clock, so the expected balances and dates
 * are fixed figures. Accepted debits are followed into the card, order, use, return and payment
 * tables and the outgoing queues; refusals compare a dump taken before the call with one taken
 * after it.
 */
#include "app/state/globals.h"
#include "bridge/membercard/MemberCard.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

// Taking value off a member's card at the counter, with or without money paid back: what each
// kind of card loses, the rows that record it, and what a refusal or a failure part way leaves.
class CardReturnTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanupTestCase();
    void debit_data();
    void debit();
    void cashRefund();
    void refusals_data();
    void refusals();
    void refundsNeverExceedWhatCameIn();
    void refundsNeverExceedWhatIsTakenOff_data();
    void refundsNeverExceedWhatIsTakenOff();
    void lastDayOfATerm_data();
    void lastDayOfATerm();
    void failureHalfWayLeavesNothing();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

// Member 8's cards on 2024-03-10 10:00: 11 stored value 50.00, sold for 100 cash and refilled
// with 30 (order 70); 12 times (5 left); 13 hours (5 left); 14 term and 15 discount running to
// 2024-03-20 18:00; 16 stored value retired. Member 9 has no card.
const QStringList kFixture {
    "insert into user (id,name,tel,status) values (8,'王五','13800000000',1),(9,'赵六','',1)",
    "insert into userMember (id,user_id,card_id,level_id,type,name,status,balance,times,end_time) values "
    "(11,8,1,2,1,'储值',1,50,0,null),(12,8,2,2,2,'次卡',1,0,5,null),(13,8,3,2,3,'小时卡',1,0,5,null),"
    "(14,8,4,2,4,'月卡',1,0,0,'2024-03-20 18:00:00'),(15,8,6,2,6,'折扣',1,0,0,'2024-03-20 18:00:00'),"
    "(16,8,1,2,1,'旧卡',0,80,0,null)",
    "insert into payRecord (billing_record_id,type,money,pay_type,is_pay) values (11,3,100,3,1),(70,4,30,1,1)",
    "insert into memberCardRefillRecord (member_id,user_id,type,top_up,order_id) values (11,8,2,30,70)",
    "delete from sql",
};

// A query without rows gives an empty string, which lastDayOfATerm() uses to expect that no use
// row was written.
QString one(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

// The line leaves out is_online_pay and online_id; refundsNeverExceedWhatCameIn() shows that both
// are then stored as 0.
QJsonObject cashLine(double money, int type = 3)
{
    return QJsonObject { { "0", QJsonObject { { "money", money }, { "type", type } } } };
}

// The refund is passed as a positive number and sent as a negative price, with is_return derived
// from it. The quote in the remark must come through the SQL unharmed. The times of 99 is a decoy:
// a debit of 2 from card 12 must leave 3 of its 5 uses, so the amount has to come from balance.
QJsonObject debitRequest(int card, int kind, double amount, double refund = 0, const QJsonObject &pay = {})
{
    QJsonObject value { { "id", card }, { "user_id", 8 }, { "type", kind }, { "balance", amount },
        { "price", -refund }, { "is_return", refund > 0 ? 1 : 0 }, { "remark", "退'卡" }, { "times", 99 } };
    // The key is left out altogether when there are no lines, which is what the row "refund
    // without its lines" sends.
    if (!pay.isEmpty())
        value.insert("pay", pay);
    return value;
}

// A new MemberCard per call, so nothing held in the object passes from one debit to the next
// within a test.
QJsonObject takeOff(const QJsonObject &value)
{
    MemberCard card;
    return card.returnMember(value);
}

} // namespace

void CardReturnTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // The term cards depend on this moment: from here to 2024-03-20 18:00 there are ten days and
    // eight hours.
    SystemClock::pin(QDateTime(QDate(2024, 3, 10), QTime(10, 0)));
    g_strOperatorName = QStringLiteral("收银");
    // The last fixture statement empties the table sql, so whatever a test finds queued there was
    // put in by its own calls.
    QVERIFY(LocalSql::runAll(kFixture));
}

// Runs once after the last test. Between tests the clock stays pinned and init() pins it again.
void CardReturnTest::cleanupTestCase()
{
    m_dir.reset();
    SystemClock::release();
}

void CardReturnTest::debit_data()
{
    QTest::addColumn<QJsonObject>("value");
    // What the card holds afterwards, in the column of its kind, and the use row's remainder.
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("left");

    // 50 less 20.5 leaves 29.50, and the use row has to record the same remainder.
    QTest::newRow("stored value") << debitRequest(11, 1, 20.5) << "29.50" << "29.50";
    QTest::newRow("all of it") << debitRequest(11, 1, 50) << "0.00" << "0.00";
    QTest::newRow("times") << debitRequest(12, 2, 2) << "3.00" << "3.00";
    QTest::newRow("hours by the half") << debitRequest(13, 3, 1.5) << "3.50" << "3.50";
    // Three days off the end date give the 17th at 18:00. Seven days and eight hours then remain,
    // and the use row counts the whole days: 7.00.
    QTest::newRow("term") << debitRequest(14, 4, 3) << "2024-03-17 18:00:00" << "7.00";
    // Ten days off leave the card running until 18:00 today. Those eight hours are less than a
    // day, so the remainder is 0.00 though the end lies ahead.
    QTest::newRow("discount, every day") << debitRequest(15, 6, 10) << "2024-03-10 18:00:00" << "0.00";
    // A kind of 0 in the request leaves the choice to the card: card 12 is of type 2, so all five
    // uses go.
    QTest::newRow("kind from the card") << debitRequest(12, 0, 5) << "0.00" << "0.00";
}

void CardReturnTest::debit()
{
    QFETCH(QJsonObject, value);
    QFETCH(QString, card);
    QFETCH(QString, left);

    const QJsonObject reply = takeOff(value);
    QCOMPARE(reply, (QJsonObject { { "status", 200 }, { "message", "会员卡扣费成功！" } }));
    const int id = value.value("id").toInt();
    // Picks the column by the fixture's ids: 11 keeps its value in balance, 12 and 13 in times, 14
    // and 15 in end_time. A new card in the fixture needs its place here.
    const QString column = id == 11 ? "printf('%.2f',balance)" : id <= 13 ? "printf('%.2f',times)" : "end_time";
    QCOMPARE(one(QString("select %1 from userMember where id = %2").arg(column).arg(id)), card);
    // Read from the card and not from the request, because one data row sends kind 0 and the
    // stored rows must still carry 2.
    const QString kind = one(QString("select type from userMember where id = %1").arg(id));
    // The fixture creates no orders, so the subquery finds just this debit's. Taking 2 uses off
    // card 12 is expected as "3|2|3.00|12": status, kind, remainder and card.
    QCOMPARE(one("select status||'|'||type||'|'||printf('%.2f',balance)||'|'||member_id from memberCardUseRecord "
                 "where billing_id = (select id from orders)"),
        QString("3|%1|%2|%3").arg(kind, left).arg(id));
    QCOMPARE(one("select type||'|'||status||'|'||pay_price||'|'||member_id||'|'||user_id||'|'||remark from orders"),
        QString("5|1|0.0|%1|8|退'卡").arg(id));
    QCOMPARE(one("select member_id||'|'||type||'|'||price||'|'||is_return||'|'||remark from memberReturn "
                 "where order_id = (select id from orders)"),
        QString("%1|%2|0.0|0|退'卡").arg(id).arg(kind));
    // No money went back, so there must be no refund line in payRecord.
    QCOMPARE(one("select count(*) from payRecord where type = 5"), QStringLiteral("0"));
    // The order, the use row, the return row and the card change go to the cloud.
    QCOMPARE(one("select count(*) from sql"), QStringLiteral("4"));
    // The charge notice waits to be sent.
    QCOMPARE(one("select group_concat(type) from wxMessagePush"), QStringLiteral("11"));
}

// Empties card 11 and pays the same 50 back in cash, then follows the money through the order, the
// return row, the payment line, the sync queue and the two notices.
void CardReturnTest::cashRefund()
{
    const QJsonObject reply = takeOff(debitRequest(11, 1, 50, 50, cashLine(50)));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(one("select printf('%.2f',balance) from userMember where id = 11"), QStringLiteral("0.00"));
    // A debit without a refund leaves pay_price at 0.0; here both prices hold the amount paid
    // back, as a positive number.
    QCOMPARE(one("select order_price||'|'||pay_price from orders"), QStringLiteral("50.0|50.0"));
    QCOMPARE(one("select price||'|'||is_return||'|'||balance from memberReturn"), QStringLiteral("50.0|1|50.0"));
    // The refund line belongs to the return row.
    QCOMPARE(one("select money||'|'||pay_type||'|'||status||'|'||is_pay||'|'||user_id||'|'||date from payRecord "
                 "where type = 5 and billing_record_id = (select id from memberReturn)"),
        QStringLiteral("-50.0|3|1|1|8|2024-03-10 10:00:00"));
    // Its copy reaches the cloud before the return row's.
    const QStringList queued = LocalSql::column("select value from sql order by id");
    // Starting at -1 lets a missing entry fail the check below: line has to be found, and ret has
    // to come after it.
    int line = -1, ret = -1;
    for (int i = 0; i < queued.size(); ++i) {
        if (queued.at(i).contains("mirt_sync_payRecord"))
            line = i;
        if (queued.at(i).contains("mirt_sync_memberReturn"))
            ret = i;
    }
    QVERIFY(line >= 0 && ret > line);
    // The inner query fixes the order by id, since group_concat promises none by itself. The
    // charge notice is queued before the refund's.
    QCOMPARE(one("select group_concat(type) from (select type from wxMessagePush order by id)"),
        QStringLiteral("11,5"));
    const QJsonObject notice
        = QJsonDocument::fromJson(one("select message from wxMessagePush where type = 5").toUtf8()).object();
    QCOMPARE(notice.value("keyword4").toString(), QStringLiteral("50"));
    QCOMPARE(notice.value("tel").toString(), QStringLiteral("13800000000"));
}

void CardReturnTest::refusals_data()
{
    QTest::addColumn<QJsonObject>("value");
    QTest::addColumn<QString>("message");

    const QString failed = "会员卡扣费失败！";
    // One cent above the 50.00 on the card.
    QTest::newRow("above the balance") << debitRequest(11, 1, 50.01) << "会员卡扣费失败！扣除数量超过卡内剩余";
    QTest::newRow("above the uses") << debitRequest(12, 2, 6) << "会员卡扣费失败！扣除数量超过卡内剩余";
    // Ten days and eight hours are left, so twelve days are too many.
    QTest::newRow("above the days") << debitRequest(14, 4, 12) << "会员卡扣费失败！扣除数量超过卡内剩余";
    // Uses are counted whole, unlike the hours of card 13, where debit_data() takes off 1.5.
    QTest::newRow("part of a use") << debitRequest(12, 2, 2.5) << failed;
    QTest::newRow("part of a day") << debitRequest(14, 4, 1.9) << failed;
    QTest::newRow("a fraction of a cent") << debitRequest(11, 1, 1.005) << failed;
    QTest::newRow("negative") << debitRequest(11, 1, -5) << failed;
    // The card could cover 5; the row is refused because the amount is a string and not a number.
    QTest::newRow("amount as text") << QJsonObject { { "id", 11 }, { "type", 1 }, { "balance", "5" } } << failed;
    // Kind 1 is sent for a card of type 2. A wrong kind is refused, where a kind of 0 is filled in
    // from the card.
    QTest::newRow("another kind") << debitRequest(12, 1, 2) << failed;
    QTest::newRow("another member's card") << QJsonObject { { "id", 11 }, { "user_id", 9 }, { "balance", 5 } }
                                           << failed;
    // Card 16 still holds 80, enough for the 5 asked, so its status of 0 is what refuses it.
    QTest::newRow("retired card") << debitRequest(16, 1, 5) << failed;
    QTest::newRow("unknown card") << debitRequest(99, 1, 5) << failed;
    QTest::newRow("refund without its lines") << debitRequest(11, 1, 0, 50) << "会员卡扣费失败！退款金额与退款方式不符";
    QTest::newRow("lines short of the refund") << debitRequest(11, 1, 0, 50, cashLine(40))
                                               << "会员卡扣费失败！退款金额与退款方式不符";
    // The money matches the refund of 50, so the pay type of 0 is the only reason left to refuse.
    QJsonObject noType = cashLine(50);
    noType.insert("0", QJsonObject { { "money", 50 }, { "type", 0 } });
    QTest::newRow("line without a pay type") << debitRequest(11, 1, 0, 50, noType) << failed;
    // There are just two lines and their sum of 20 is right. What is refused is the key "4", the
    // place after "0" to "3".
    QJsonObject fifth = cashLine(10);
    fifth.insert("4", QJsonObject { { "money", 10 }, { "type", 3 } });
    QTest::newRow("a fifth line") << debitRequest(11, 1, 0, 20, fifth) << failed;
    // The sale's 100 and the refill's 30 make 130, so this is one cent too much. Nothing is taken
    // off either, yet the message names the money received: that limit is tested before the one on
    // the amount taken off.
    QTest::newRow("refund above what came in") << debitRequest(11, 1, 0, 130.01, cashLine(130.01))
                                               << "会员卡扣费失败！退款金额超过会员卡实收金额";
    // In this row and the next, 20 is taken off and 20 paid back, within both limits, so the pay
    // type alone decides.
    QJsonObject negativeKind = cashLine(20);
    negativeKind.insert("0", QJsonObject { { "money", 20 }, { "type", -3 } });
    QTest::newRow("refund line of a negative pay type") << debitRequest(11, 1, 20, 20, negativeKind) << failed;
    QJsonObject unknownKind = cashLine(20);
    unknownKind.insert("0", QJsonObject { { "money", 20 }, { "type", 9 } });
    QTest::newRow("refund line of an unknown pay type") << debitRequest(11, 1, 20, 20, unknownKind) << failed;
}

void CardReturnTest::refusals()
{
    QFETCH(QJsonObject, value);
    QFETCH(QString, message);
    // The dump is taken after init(), so the comparison covers the fixture as well as any row a
    // refused debit might add.
    const QString before = LocalSql::dump();
    QCOMPARE(takeOff(value), (QJsonObject { { "status", 400 }, { "message", message } }));
    QCOMPARE(LocalSql::dump(), before);
}

void CardReturnTest::refundsNeverExceedWhatCameIn()
{
    // The sale's 100 and the refill's 30 came in; a split refund of 100 pays back both lines.
    QVERIFY(LocalSql::run("update userMember set balance = 200 where id = 11"));
    // Two lines of 60 and 40, the second naming an online transaction. Each is stored as its own
    // negative row with its own online_id.
    QJsonObject split = cashLine(60);
    split.insert("1", QJsonObject { { "money", 40 }, { "type", 1 }, { "online_id", 5 }, { "is_online_pay", 1 } });
    QCOMPARE(takeOff(debitRequest(11, 1, 100, 100, split)).value("status").toInt(), 200);
    QCOMPARE(LocalSql::column("select money||'|'||pay_type||'|'||online_id||'|'||is_online_pay from payRecord "
                              "where type = 5 order by id"),
        (QStringList { "-60.0|3|0|0", "-40.0|1|5|1" }));
    // Earlier refunds count: 100 has gone back, so 30 of the 130 is left and 30.01 is refused. As
    // much is taken off as is paid back, which keeps the other limit out of it.
    QCOMPARE(takeOff(debitRequest(11, 1, 30.01, 30.01, cashLine(30.01))).value("message").toString(),
        QStringLiteral("会员卡扣费失败！退款金额超过会员卡实收金额"));
    QCOMPARE(takeOff(debitRequest(11, 1, 30, 30, cashLine(30))).value("status").toInt(), 200);
    // The sum reaches the 130 received exactly, and the refused attempt in between has left no
    // return row.
    QCOMPARE(one("select printf('%.2f',sum(money)) from payRecord where type = 5"), QStringLiteral("-130.00"));
    QCOMPARE(one("select count(*) from memberReturn"), QStringLiteral("2"));
}

void CardReturnTest::refundsNeverExceedWhatIsTakenOff_data()
{
    QTest::addColumn<QJsonObject>("value");
    QTest::addColumn<QString>("message");

    // 130 came in and 50 is left: 80 of it was spent (or was a gift), and stays with the venue.
    const QString above = "会员卡扣费失败！退款金额超过扣除金额";
    QTest::newRow("more back than taken off") << debitRequest(11, 1, 20, 50, cashLine(50)) << above;
    QTest::newRow("money back, nothing taken off") << debitRequest(11, 1, 0, 30, cashLine(30)) << above;
    // 50.01 is below the 130 received, so here the limit of the amount taken off has to answer.
    QTest::newRow("all that is left, and a cent more back") << debitRequest(11, 1, 50, 50.01, cashLine(50.01))
                                                            << above;
    QTest::newRow("all that is left") << debitRequest(11, 1, 50, 50, cashLine(50)) << "会员卡扣费成功！";
    QTest::newRow("part of it, less back") << debitRequest(11, 1, 20, 19.99, cashLine(19.99)) << "会员卡扣费成功！";
    // The venue's fixed code is paid back by hand, as 微信 by hand; a line of it naming a
    // transaction of the payment service is none.
    QTest::newRow("part of it back by the fixed code")
        << debitRequest(11, 1, 20, 19.99, cashLine(19.99, 6)) << "会员卡扣费成功！";
    // Assigning to "0" replaces the whole line. Type 6 passed in the row above; adding
    // is_online_pay is what gets it refused.
    QJsonObject claimed = cashLine(19.99, 6);
    claimed["0"] = QJsonObject { { "money", 19.99 }, { "type", 6 }, { "is_online_pay", 1 } };
    QTest::newRow("back by the fixed code, claiming a transaction")
        << debitRequest(11, 1, 20, 19.99, claimed) << "会员卡扣费失败！";
    // The times card was sold for 50: money back needs uses taken off with it.
    QTest::newRow("uses kept, money back") << debitRequest(12, 2, 0, 30, cashLine(30)) << above;
    // 30 is more than 2, but uses are a count and not money, so the two are not compared the way
    // they are for stored value.
    QTest::newRow("two uses, money back") << debitRequest(12, 2, 2, 30, cashLine(30)) << "会员卡扣费成功！";
}

void CardReturnTest::refundsNeverExceedWhatIsTakenOff()
{
    QFETCH(QJsonObject, value);
    QFETCH(QString, message);
    // The fixture books no money for card 12. This 50 gives its refunds something to be paid from,
    // so that they do not stop at the limit on money received.
    QVERIFY(LocalSql::run("insert into payRecord (billing_record_id,type,money,pay_type,is_pay) values (12,3,50,3,1)"));
    const QString before = LocalSql::dump();
    QCOMPARE(takeOff(value).value("message").toString(), message);
    // Accepted rows change the database and are judged by their message; those whose message says
    // 失败 must leave it as it was.
    if (message.contains("失败"))
        QCOMPARE(LocalSql::dump(), before);
}

void CardReturnTest::lastDayOfATerm_data()
{
    QTest::addColumn<int>("card");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("left");

    // Both cards end today, 2024-03-10 at 23:59:59, and are in use until then: one day is left.
    const QString today = "2024-03-10 23:59:59";
    // Taking the last day moves the end to yesterday at the same time of day, and nothing remains.
    QTest::newRow("term, its last day") << 14 << 1 << "会员卡扣费成功！" << "2024-03-09 23:59:59" << "0.00";
    QTest::newRow("discount, its last day") << 15 << 1 << "会员卡扣费成功！" << "2024-03-09 23:59:59" << "0.00";
    // The second day is refused: the end date stays, and the empty last column means that no use
    // row exists.
    QTest::newRow("term, a day more") << 14 << 2 << "会员卡扣费失败！扣除数量超过卡内剩余" << today << "";
}

void CardReturnTest::lastDayOfATerm()
{
    QFETCH(int, card);
    QFETCH(int, days);
    QFETCH(QString, message);
    QFETCH(QString, end);
    QFETCH(QString, left);

    // Replaces the fixture's end of 2024-03-20 for both cards before the debit.
    QVERIFY(LocalSql::run("update userMember set end_time = '2024-03-10 23:59:59' where id in (14,15)"));
    const int kind = card == 14 ? 4 : 6;
    QCOMPARE(takeOff(debitRequest(card, kind, days)).value("message").toString(), message);
    QCOMPARE(one(QString("select end_time from userMember where id = %1").arg(card)), end);
    QCOMPARE(one("select printf('%.2f',balance) from memberCardUseRecord"), left);
}

// Sends the request that succeeds in cashRefund(), but with a trigger that rejects the payment
// line. In SQLite raise(abort) undoes only the failing statement, so the debit's other writes have
// to be rolled back by the code under test.
void CardReturnTest::failureHalfWayLeavesNothing()
{
    QVERIFY(LocalSql::run("create trigger no_refunds before insert on payRecord begin "
                          "select raise(abort, 'refused'); end"));
    const QString before = LocalSql::dump({ "wxMessagePush" });
    QCOMPARE(takeOff(debitRequest(11, 1, 50, 50, cashLine(50))).value("status").toInt(), 400);
    QCOMPARE(LocalSql::dump({ "wxMessagePush" }), before);
    // No notice may be left waiting for a debit that did not happen.
    QCOMPARE(one("select count(*) from wxMessagePush"), QStringLiteral("0"));
}

static RegisterTestClass<CardReturnTest> registered;
#include "CardReturnTest.moc"
