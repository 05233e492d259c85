#include "app/state/globals.h"
#include "billing/members/ChainCardUse.h"
#include "bridge/user/User.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/jobs/ChainMemberJob.h"
#include "services/remote/RemoteCaller.h"
#include "support/LocalSql.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

// A refill of a card of this venue asked by another venue of the chain, as the cloud relays it:
// who may ask, the order and its payment, and a request sent again after a lost reply.
class ChainRefillHomeTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestAppDir> m_dir;

    // A refill of 100 with a gift of 20 for card 31. The asking venue is named twice, as origin
    // and as target, and the two have to agree; keys in extra replace those given here.
    static QJsonObject pending(const QJsonObject &extra = {})
    {
        QJsonObject request { { "user_id", 21 }, { "member_id", 31 }, { "origin_stadium_id", 8 },
            { "target_stadium_id", "8" }, { "target_stadium_name", QStringLiteral("二店") },
            { "admin_name", QStringLiteral("O'Neil") }, { "order_price", 100 }, { "balance", 100 },
            { "presenter_balance", 20 }, { "status", 0 }, { "stadium_id", 7 }, { "id", 5 } };
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            request.insert(it.key(), it.value());
        return request;
    }
    // The payment entries travel as JSON text inside the request, and the order id as text too.
    // The single entry pays the full price of 100.
    static QJsonObject pay(qint64 order, const QJsonObject &extra = {})
    {
        QJsonObject request { { "order_id", QString::number(order) }, { "target_stadium_id", "8" },
            { "target_stadium_name", QStringLiteral("二店") }, { "is_free", 0 }, { "erase_price", 0 },
            { "data", QStringLiteral("{\"0\":{\"money\":100,\"type\":3,\"is_online_pay\":0}}") } };
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            request.insert(it.key(), it.value());
        return request;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
        g_strStadiumId = "7";
        g_strStadiumName = QStringLiteral("一店");
        g_listChainVenue = QStringList { "8" };
        g_nPayVoice = 0;
        // Card 31 starts at 50, the base of every balance expected below. Plan 4 costs 88 and
        // gives 88 plus 12.
        QVERIFY(LocalSql::runAll({ "insert into user (id,name,tel,status) values (21,'林','13900000009',1)",
            "insert into userMember (id,user_id,type,status,balance,times,end_time,name,integral) values "
            "(31,21,1,1,50,0,'','金卡',0)",
            "insert into memberCard (id,name,type,price,\"key\",value) values (4,'储值88',1,88,88,12)" }));
    }
    void cleanup() { m_dir.reset(); }

    void onlyAVenueOfTheChainAsks_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("chain venue") << RemoteCaller::kVenue << QJsonObject() << true;
        QTest::newRow("the page") << RemoteCaller::kNone << QJsonObject() << false;
        QTest::newRow("the app") << RemoteCaller::kApp << QJsonObject() << false;
        // Both ids name venue 9 here, so they agree, and the refusal comes from the chain list
        // alone.
        QTest::newRow("venue not in the chain") << RemoteCaller::kVenue
                                                << QJsonObject { { "target_stadium_id", "9" }, { "origin_stadium_id", 9 } }
                                                << false;
        // The target stays 8, which is in the chain, while the origin says 9; one listed id does
        // not suffice.
        QTest::newRow("two venues named") << RemoteCaller::kVenue << QJsonObject { { "origin_stadium_id", 9 } } << false;
        QTest::newRow("a gift") << RemoteCaller::kVenue << QJsonObject { { "is_free", 1 } } << false;
    }
    void onlyAVenueOfTheChainAsks()
    {
        QFETCH(int, kind);
        QFETCH(QJsonObject, extra);
        QFETCH(bool, accepted);
        // The caller's kind holds while this object lives. It needs a name: an unnamed temporary
        // would end with the statement, before the calls below.
        const RemoteCaller::Serving serving(kind, "cloud");
        const QJsonObject reply = User().refillChainMemberPending(pending(extra));
        QCOMPARE(reply.value("status").toInt(), accepted ? 200 : 400);
        // A refusal comes before anything is written, so no order is left behind.
        QCOMPARE(LocalSql::rows("select count(*) from orders").value(0), QString(accepted ? "1" : "0"));
        if (!accepted) {
            QCOMPARE(reply.value("message").toString(), QStringLiteral("您无此操作权限"));
            return;
        }
        const QString trade = reply.value("trade_no").toString();
        const QJsonObject paid = User().refillChainMemberPay(pay(reply.value("order_id").toInt(), extra));
        QCOMPARE(paid.value("status").toInt(), 200);
        // The old 50, the 100 bought and the gift of 20; the card gets all of it only with the
        // payment.
        QCOMPARE(paid.value("userMember").toObject().value("balance").toString(), QStringLiteral("170.00"));
        QVERIFY(!trade.isEmpty());
    }

    // The order made, its record, and the reply that keeps the request's own keys.
    void orderAndRecord_data()
    {
        // The assignments of an update statement, which turn card 31 into the kind of card the row
        // needs.
        QTest::addColumn<QString>("card");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("price");
        QTest::newRow("money") << "type = 1, balance = 50" << QJsonObject() << "170.00" << "100.00";
        // A card of type 2 counts times: 3 left, 10 bought and 2 as a gift make 15.
        QTest::newRow("times") << "type = 2, times = 3"
                               << QJsonObject { { "balance", 10 }, { "presenter_balance", 2 } } << "15.00" << "100.00";
        // For a card of type 4 the reply holds only what is added, 30 + 5 = 35; the end date does
        // not enter the sum.
        QTest::newRow("term") << "type = 4, end_time = '2027-06-01 10:00:00'"
                              << QJsonObject { { "balance", 30 }, { "presenter_balance", 5 } } << "35.00" << "100.00";
        // A card given away renews at its plan's price and terms, not at its own.
        QTest::newRow("by the card's plan") << "type = 1, balance = 50, card_id = 4, price = 0, key = 0, value = 100"
                                            << QJsonObject { { "status", 1 }, { "order_price", 1 } } << "150.00"
                                            << "88.00";
    }
    void orderAndRecord()
    {
        QFETCH(QString, card);
        QFETCH(QJsonObject, extra);
        QFETCH(QString, after);
        QFETCH(QString, price);
        // The last row links the card to plan 4 and offers a price of 1. The order is still made
        // at the plan's 88, and the balance is 50 + 88 + 12 = 150, whatever price and value the
        // card or the request names.
        QVERIFY(LocalSql::run("update userMember set " + card + " where id = 31"));
        const RemoteCaller::Serving serving(RemoteCaller::kVenue, "cloud");
        const QJsonObject reply = User().refillChainMemberPending(pending(extra));
        QCOMPARE(reply.value("status").toInt(), 200);
        QCOMPARE(reply.value("message").toString(), QStringLiteral("创建充值订单成功"));
        // This is the balance the card will have once the order is paid; the order itself is still
        // unpaid at this point.
        QCOMPARE(reply.value("balance").toString(), after);
        QCOMPARE(reply.value("id").toInt(), 5);
        QCOMPARE(reply.value("userName").toString(), QStringLiteral("林"));
        // Type 9 with status 0 is an unpaid refill order. The apostrophe in the name must come
        // through the insert intact.
        QCOMPARE(LocalSql::rows("select type||'/'||status||'/'||printf('%.2f',order_price)||'/'||origin_stadium||'/'||admin_name from orders"),
            QStringList { "9/0/" + price + "/8/O'Neil" });
        // The refill record is written together with the order, before any payment, and points to
        // it by order_id.
        QCOMPARE(LocalSql::rows("select type||'/'||printf('%.2f',balance)||'/'||order_id from memberCardRefillRecord"),
            QStringList { "9/" + after + "/" + QString::number(reply.value("order_id").toInt()) });
    }

    // The trade number sent again: the first order answers, nothing is made or paid twice.
    void aRepeatAnswersTheFirstOutcome()
    {
        const RemoteCaller::Serving serving(RemoteCaller::kVenue, "cloud");
        // In this first request order_id carries the asking venue's trade number, not the id of an
        // order; the reply returns it as trade_no and gives the new order's own id in order_id.
        const QJsonObject keyed { { "order_id", QStringLiteral("ORDER_B_1") } };
        const QJsonObject first = User().refillChainMemberPending(pending(keyed));
        const QJsonObject again = User().refillChainMemberPending(pending(keyed));
        QCOMPARE(first.value("trade_no").toString(), QStringLiteral("ORDER_B_1"));
        for (const char *key : { "status", "order_id", "trade_no", "balance", "time" })
            QCOMPARE(again.value(key), first.value(key));
        QCOMPARE(LocalSql::rows("select count(*) from orders").value(0), QStringLiteral("1"));

        const qint64 order = first.value("order_id").toInt();
        // From the payment on, the same key is sent as trade_no, because order_id now names the
        // home venue's order.
        const QJsonObject paid = User().refillChainMemberPay(pay(order, { { "trade_no", "ORDER_B_1" } }));
        QCOMPARE(paid.value("status").toInt(), 200);
        const QJsonObject repeated = User().refillChainMemberPay(pay(order, { { "trade_no", "ORDER_B_1" } }));
        QCOMPARE(repeated.value("status").toInt(), 200);
        // The repeat has to return the card as the first answer did, so that the asking venue can
        // finish as if no reply had been lost.
        QCOMPARE(repeated.value("userMember"), paid.value("userMember"));
        // Without the key a second payment is refused, as at the counter.
        const QJsonObject unkeyed = User().refillChainMemberPay(pay(order));
        QCOMPARE(unkeyed.value("message").toString(), QStringLiteral("数据异常，已经支付"));
        // Exactly one refill of 120 on top of 50; a second credit would give 290.
        QCOMPARE(LocalSql::rows("select printf('%.2f',balance) from userMember"), QStringList { "170.00" });
        // The payment record holds the 100 that was paid, without the gift of 20.
        QCOMPARE(LocalSql::rows("select count(*)||'/'||printf('%.2f',sum(money)) from payRecord where type = 9"), QStringList { "1/100.00" });
    }

    void paymentsRefused_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("message");
        // One cent below the price of 100 is already too little.
        QTest::newRow("short of the price")
            << QJsonObject { { "data", QStringLiteral("{\"0\":{\"money\":99.99,\"type\":3}}") } }
            << QStringLiteral("数据异常，未获取到支付信息请刷新重试");
        QTest::newRow("no entries") << QJsonObject { { "data", QStringLiteral("x") } }
                                    << QStringLiteral("数据异常，未获取到支付信息请刷新重试");
        // A trade number only answers for an order that is paid. On an unpaid one the payment is
        // checked as usual, and 1 does not cover 100.
        QTest::newRow("another venue's trade number on an unpaid order")
            << QJsonObject { { "trade_no", "OTHER" }, { "data", QStringLiteral("{\"0\":{\"money\":1,\"type\":3}}") } }
            << QStringLiteral("数据异常，未获取到支付信息请刷新重试");
        QTest::newRow("unknown order") << QJsonObject { { "order_id", "999" } } << QStringLiteral("未查询到订单");
    }
    void paymentsRefused()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(QString, message);
        const RemoteCaller::Serving serving(RemoteCaller::kVenue, "cloud");
        // Each row pays against a fresh order made here, except the last, whose extra replaces the
        // order id with 999.
        const qint64 order = User().refillChainMemberPending(pending()).value("order_id").toInt();
        const QJsonObject reply = User().refillChainMemberPay(pay(order, extra));
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(reply.value("message").toString(), message);
        // A refused payment leaves the card, the order and the payment records as the pending
        // order left them, so it can still be paid.
        QCOMPARE(LocalSql::rows("select printf('%.2f',balance) from userMember"), QStringList { "50.00" });
        QCOMPARE(LocalSql::rows("select status from orders"), QStringList { "0" });
        QCOMPARE(LocalSql::rows("select count(*) from payRecord").value(0), QStringLiteral("0"));
    }
};

// The balance of one of this venue's cards and a payment taken from it, asked by another venue.
class CrossStoreCardTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestAppDir> m_dir;

    // This venue (7) is listed in its own chain, as the cloud's venue list has it.
    static void setVenue()
    {
        // Kept apart from init(), because a test that resets the program's state has to set these
        // globals again.
        g_strStadiumId = "7";
        g_listChainVenue = QStringList { "7", "8", "10" };
    }
    // Asks as a venue through the cloud; the serving scope ends on return, so nothing of it is
    // left for the caller's later steps.
    static QJsonObject deduct(int card, const QJsonValue &amount, int venue, const QString &key = QString())
    {
        const RemoteCaller::Serving serving(RemoteCaller::kVenue, "cloud");
        QJsonObject request { { "id", card }, { "subBalance", amount }, { "origin_stadium_id", venue } };
        // Without a key the request has no request_key at all, as opposed to an empty one.
        if (!key.isEmpty())
            request.insert("request_key", key);
        return User().multipleShopSubtractMemberBalance(request);
    }
    // The card, its use rows and the mirror queue.
    static QStringList cardState()
    {
        // One flat list that starts with the balance of card 31, so value(0) is that balance.
        // Comparing two such lists shows any new use row or queue entry as well as moved money.
        return LocalSql::rows("select printf('%.2f',balance) from userMember where id = 31")
            + LocalSql::rows(
                "select member_id||'|'||printf('%.2f',value)||'|'||printf('%.2f',balance)||'|'||gone_stadium"
                "||'|'||is_our||'|'||request_key from memberCardUseRecord order by id")
            + LocalSql::rows("select value from sql order by id");
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
        setVenue();
        // The use row takes its date from the clock, so a pinned time lets the tests compare the
        // date exactly.
        SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
        // Card 32 has 80 but status 0, so a refusal for it cannot come from a lack of money.
        QVERIFY(LocalSql::runAll({ "insert into userMember (id,user_id,type,status,balance) values (31,21,1,1,50)",
            "insert into userMember (id,user_id,type,status,balance) values (32,21,1,0,80)", "delete from sql" }));
    }
    void cleanup()
    {
        // cleanup() runs after a failed test too, so the pinned time does not reach the next one.
        SystemClock::release();
        m_dir.reset();
    }

    void deductions_data()
    {
        QTest::addColumn<QJsonValue>("amount");
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("message");
        // The balance of card 31 afterwards, also in the row that asks for card 32; there it shows
        // that no other card was charged.
        QTest::addColumn<QString>("left");
        QTest::newRow("part") << QJsonValue(20.5) << 31 << QStringLiteral("卡扣成功") << "29.50";
        // Beyond the cent is refused, never rounded (it rounded to the whole balance before).
        QTest::newRow("beyond the cent")
            << QJsonValue(50.004) << 31 << QStringLiteral("卡扣失败，扣除金额错误") << "50.00";
        // An amount may come as text: 50 - 12.30 = 37.70.
        QTest::newRow("as text") << QJsonValue("12.30") << 31 << QStringLiteral("卡扣成功") << "37.70";
        // One cent above the balance is a valid amount, so this is refused for lack of money and
        // not as a wrong amount.
        QTest::newRow("above the balance") << QJsonValue(50.01) << 31 << QStringLiteral("扣除失败，余额不足") << "50.00";
        // Positive, but less than a cent; rounding would turn it into a deduction of nothing.
        QTest::newRow("no cent") << QJsonValue(0.001) << 31 << QStringLiteral("卡扣失败，扣除金额错误") << "50.00";
        QTest::newRow("negative") << QJsonValue(-10) << 31 << QStringLiteral("卡扣失败，扣除金额错误") << "50.00";
        QTest::newRow("not a number") << QJsonValue("abc") << 31 << QStringLiteral("卡扣失败，扣除金额错误") << "50.00";
        QTest::newRow("unpaid card") << QJsonValue(1) << 32 << QStringLiteral("查询失败，未查询到当前会员卡") << "50.00";
    }
    void deductions()
    {
        QFETCH(QJsonValue, amount);
        QFETCH(int, card);
        QFETCH(QString, message);
        QFETCH(QString, left);
        const QJsonObject reply = deduct(card, amount, 8);
        QCOMPARE(reply.value("message").toString(), message);
        // In the first row 20.5 taken from 50 leaves 29.50, and the use row reads
        // 20.50|29.50|8|0|1 with the pinned date. When the request is refused, the same query has
        // to find no row.
        const bool done = reply.value("status").toInt() == 200;
        QCOMPARE(LocalSql::rows("select printf('%.2f',balance) from userMember where id = 31"), QStringList { left });
        // The balance and the use at venue 8 that the card's journal follows, both mirrored, or nothing.
        QCOMPARE(LocalSql::rows(
                     "select printf('%.2f',value)||'|'||printf('%.2f',balance)||'|'||gone_stadium||'|'||"
                     "is_our||'|'||type||'|'||date from memberCardUseRecord"),
            done ? QStringList { QString("%1|%2|8|0|1|2026-12-14 10:00:00")
                                     .arg(50 - left.toDouble(), 0, 'f', 2)
                                     .arg(left) }
                 : QStringList());
        QCOMPARE(LocalSql::rows("select count(*) from sql").value(0), QString(done ? "2" : "0"));
        if (done)
            QCOMPARE(QString::number(reply.value("balance").toDouble(), 'f', 2), left);
    }

    // Who may take money from our cards: a venue of the chain other than this one, through the
    // cloud; a refusal writes nothing.
    void deductionOnlyForAnotherVenue_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("venue");
        QTest::addColumn<int>("status");
        // Venue 7 is in its own chain list, so the list alone would let it through; its own id has
        // to be ruled out as well.
        QTest::newRow("this venue") << int(RemoteCaller::kVenue) << 7 << 400;
        QTest::newRow("a venue outside the chain") << int(RemoteCaller::kVenue) << 12 << 400;
        // The venue named is a good one, but the caller's kind is the app, and the kind counts for
        // more than the request's text.
        QTest::newRow("the app naming a listed venue") << int(RemoteCaller::kApp) << 8 << 400;
        QTest::newRow("a listed venue") << int(RemoteCaller::kVenue) << 10 << 200;
    }
    void deductionOnlyForAnotherVenue()
    {
        QFETCH(int, kind);
        QFETCH(int, venue);
        QFETCH(int, status);
        // Taken before the request, so that a refusal can be compared against the balance, the use
        // rows and the queue in one step.
        const QStringList before = cardState();
        const RemoteCaller::Serving serving(kind, "c1");
        const QJsonObject reply = User().multipleShopSubtractMemberBalance(
            QJsonObject { { "id", 31 }, { "subBalance", 10 }, { "origin_stadium_id", venue } });
        QCOMPARE(reply.value("status").toInt(), status);
        if (status == 400) {
            QCOMPARE(reply.value("message").toString(), QStringLiteral("您无此操作权限"));
            QCOMPARE(cardState(), before);
        } else {
            QCOMPARE(
                LocalSql::rows("select printf('%.2f',value)||'|'||gone_stadium from memberCardUseRecord"),
                QStringList { "10.00|10" });
        }
    }

    // A deduction sent again under its key (a lost reply, a retry, a restart between) takes the
    // money once and answers as the first time; the key under other money is refused. Keys are
    // the asking venue's own: another venue's equal key is another deduction.
    void aKeyedDeductionHappensOnce_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("venue");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("message"); // of the second request; empty: as the first
        QTest::newRow("repeat") << 31 << 20.5 << 8 << false << QString();
        QTest::newRow("repeat after a restart") << 31 << 20.5 << 8 << true << QString();
        QTest::newRow("other amount")
            << 31 << 20.0 << 8 << false << QStringLiteral("卡扣失败，请求编号已用于其他扣款");
        // After the first deduction 29.50 is left, less than the 30 asked for. The answer still
        // names the used key and not the balance, so the key is looked at first.
        QTest::newRow("other amount after a restart")
            << 31 << 30.0 << 8 << true << QStringLiteral("卡扣失败，请求编号已用于其他扣款");
        // The amount is the same and only the card differs; a key is bound to both.
        QTest::newRow("other card") << 33 << 20.5 << 8 << false
                                    << QStringLiteral("卡扣失败，请求编号已用于其他扣款");
    }
    void aKeyedDeductionHappensOnce()
    {
        QFETCH(int, card);
        QFETCH(double, amount);
        QFETCH(int, venue);
        QFETCH(bool, restart);
        QFETCH(QString, message);
        // Card 33 has enough money for the request, so only the key can stop it.
        QVERIFY(LocalSql::runAll(
            { "insert into userMember (id,user_id,type,status,balance) values (33,22,1,1,90)" }));
        const QJsonObject first = deduct(31, 20.5, 8, "8-5e1f-0");
        QCOMPARE(first.value("message").toString(), QStringLiteral("卡扣成功"));
        const QStringList once = cardState();
        QCOMPARE(once.value(0), QStringLiteral("29.50"));
        if (restart) {
            // Plays the restart inside this process: what was held in memory goes, the database
            // stays, and the key has to be found there. setVenue() then restores the chain list
            // that the request is checked against.
            resetProgramState();
            setVenue();
        }
        const QJsonObject second = deduct(card, amount, venue, "8-5e1f-0");
        if (message.isEmpty()) {
            // The whole reply is compared, so the balance and any other key must be those of the
            // first answer.
            QCOMPARE(second, first);
        } else {
            QCOMPARE(second.value("status").toInt(), 400);
            QCOMPARE(second.value("message").toString(), message);
        }
        // No further money, use row or queue entry, whether the second request was answered again
        // or refused.
        QCOMPARE(cardState(), once);
        QCOMPARE(LocalSql::rows("select printf('%.2f',balance) from userMember where id = 33"),
            QStringList { "90.00" });
        // The same key from another venue is that venue's own deduction.
        QCOMPARE(deduct(31, 9.5, 10, "8-5e1f-0").value("balance").toDouble(), 20.0);
    }

    // The deduction writes the use at once, and the asking venue's record of it comes back with
    // the next import: that record names our row (its time and status), so the card's use
    // elsewhere is counted once, not once for the deduction and once imported.
    void deductionCountedOnceWithItsImport()
    {
        const RemoteCaller::Serving serving(RemoteCaller::kVenue, "cloud");
        const QJsonObject reply = User().multipleShopSubtractMemberBalance(
            QJsonObject { { "id", 31 }, { "subBalance", 20.5 }, { "origin_stadium_id", 8 } });
        QCOMPARE(reply.value("status").toInt(), 200);
        // The asking venue's clock is three seconds behind the pinned time, and its value comes as
        // the text "20.50". The record is still matched to the row that the deduction wrote.
        const ChainCardUse::Imported imported = ChainCardUse::store(
            QJsonArray { QJsonObject { { "date", "2026-12-14 09:59:57" }, { "member_id", 31 }, { "type", 1 },
                { "status", 1 }, { "stadium_id", 8 }, { "value", "20.50" }, { "balance", 29.5 } } },
            "test");
        QVERIFY(imported.complete);
        QCOMPARE(LocalSql::rows("select count(*)||'/'||printf('%.2f',sum(value)) from memberCardUseRecord "
                                "where is_our = 0 and member_id = 31"),
            QStringList { "1/20.50" });
        // The existing row takes over the date of the imported record, 09:59:57 in place of
        // 10:00:00.
        QCOMPARE(LocalSql::rows("select date||'|'||status from memberCardUseRecord"),
            QStringList { "2026-12-14 09:59:57|1" });
        // The same record again is stored already.
        QVERIFY(ChainCardUse::store(
            QJsonArray { QJsonObject { { "date", "2026-12-14 09:59:57" }, { "member_id", 31 }, { "type", 1 },
                { "status", 1 }, { "stadium_id", 8 }, { "value", "20.50" } } },
            "test")
                    .complete);
        // A repeat counts as handled, so the store reports complete although it adds no row.
        QCOMPARE(LocalSql::rows("select count(*) from memberCardUseRecord").value(0), QStringLiteral("1"));
    }

    void balanceOnlyForTheChain_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("message");
        QTest::newRow("chain venue") << RemoteCaller::kVenue << QJsonObject { { "id", 31 }, { "origin_stadium_id", 8 } }
                                     << QStringLiteral("查询成功");
        QTest::newRow("unpaid card") << RemoteCaller::kVenue << QJsonObject { { "id", 32 }, { "origin_stadium_id", 8 } }
                                     << QStringLiteral("查询失败，未查询到当前会员卡");
        // A request that names no venue is refused, even though it came through the cloud as a
        // venue's.
        QTest::newRow("unnamed venue") << RemoteCaller::kVenue << QJsonObject { { "id", 31 } }
                                       << QStringLiteral("您无此操作权限");
        QTest::newRow("other venue") << RemoteCaller::kVenue << QJsonObject { { "id", 31 }, { "origin_stadium_id", 9 } }
                                     << QStringLiteral("您无此操作权限");
        // The same request as the first row; only the kind of caller differs.
        QTest::newRow("the app") << RemoteCaller::kApp << QJsonObject { { "id", 31 }, { "origin_stadium_id", 8 } }
                                 << QStringLiteral("您无此操作权限");
    }
    void balanceOnlyForTheChain()
    {
        QFETCH(int, kind);
        QFETCH(QJsonObject, request);
        QFETCH(QString, message);
        const RemoteCaller::Serving serving(kind, "c1");
        const QJsonObject reply = User().multipleShopMemberBalance(request);
        QCOMPARE(reply.value("message").toString(), message);
        if (reply.value("status").toInt() == 200)
            QCOMPARE(reply.value("balance").toDouble(), 50.0);
    }
};

// Two venues over the stand-in cloud: this process is the refilling venue (8), a second process
// the card's home venue (7). The refill is credited once at home, also when a reply is lost.
class ChainVenuesTest : public QObject
{
    Q_OBJECT

    TestCertificates m_certs;
    StandInCloud m_ws;
    std::unique_ptr<HttpStandIn> m_http;
    std::unique_ptr<CloudService> m_cloud;
    // The same executable run as the card's home venue. It lives through the whole class, so its
    // balance and orders add up from one data row to the next.
    QProcess m_home;
    // A read-only view of the second process's database, through which the tests see what the home
    // venue really wrote.
    QSqlDatabase m_homeDb;
    std::unique_ptr<TestAppDir> m_dir;

    // Gives the first column of the first row, and an empty string both when the query fails and
    // when it finds nothing; read as a number, that is 0.
    QString home(const QString &sql)
    {
        QSqlQuery q(m_homeDb);
        if (!q.exec(sql) || !q.next())
            return QString();
        return q.value(0).toString();
    }
    // The progress of a refill on the asking side: 0 when asked, 1 once the home venue's order is
    // known, 3 when the payment is sent and 4 when it is confirmed.
    static QString rowStatus(qint64 id)
    {
        return LocalSql::rows("select status from multipleShopMemberDeduct where id = " + QString::number(id)).value(0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_certs.make());
        QVERIFY(m_ws.start(m_certs.path("server.pem"), m_certs.path("server.key")));
        m_http = std::make_unique<HttpStandIn>();
        m_cloud = std::make_unique<CloudService>(CloudService::Database {});
        m_cloud->install(*m_http);
        QVERIFY(m_http->start());
        m_cloud->setChainRelay([this](const QString &venue, const QString &signal, const QJsonObject &body) {
            return m_ws.relay(venue, QStringLiteral("user"), signal, body);
        });

        // The child gets no arguments. The variables hand it the socket, the CA file and the
        // cloud's base URL, and they have to be set before start().
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAV_HOME_VENUE", m_ws.url());
        env.insert("TAV_HOME_CA", m_certs.path("ca.pem"));
        env.insert("TAV_HOME_CLOUD", m_http->baseUrl());
        m_home.setProcessEnvironment(env);
        // The child's error output goes straight to this process's own, while its standard output
        // stays readable for the line below.
        m_home.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_home.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(m_home.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_home.canReadLine(), 20000);
        // The child announces its database as "DB " and the path; mid(3) below cuts off those
        // three characters.
        const QString line = QString::fromUtf8(m_home.readLine()).trimmed();
        QVERIFY2(line.startsWith("DB "), qPrintable(line));
        // A connection name of its own, so that the default connection of this process is not
        // replaced.
        m_homeDb = QSqlDatabase::addDatabase("QSQLITE", "homeVenue");
        m_homeDb.setDatabaseName(line.mid(3));
        // Options take effect only when set before open(). Read-only keeps the test from changing
        // what the home venue owns.
        m_homeDb.setConnectOptions("QSQLITE_OPEN_READONLY");
        QVERIFY(m_homeDb.open());
        // The home venue has registered with the cloud.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(m_ws.frames.cbegin(), m_ws.frames.cend(),
                [](const QJsonObject &f) { return f.value("stadium_id") == "7" && !f.contains("channel"); }),
            20000);
        // Shorter than the 2500 ms for which a reply is held back in the test below, so the job
        // gives up and asks again; cleanupTestCase() restores the normal limit.
        ChainMemberJob::setDefaultTimeoutMs(1500);
    }
    void init()
    {
        // Only the asking venue starts afresh for each data row; the home venue's database goes on
        // as it is.
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
        g_strStadiumId = "8";
        g_strStadiumName = QStringLiteral("二店");
        g_strOperatorName = QStringLiteral("收银员");
        g_strCloudUrl = m_http->baseUrl();
        g_nPayVoice = 0;
        // The asking venue's copy of card 31, whose home is venue 7. Its balance is to be
        // overwritten with the one that the home venue reports.
        QVERIFY(LocalSql::run("insert into userMemberCloud (ids,id,user_id,stadium_id,type,status,balance) values "
                              "(1,31,21,7,1,1,300)"));
    }
    void cleanup() { m_dir.reset(); }
    void cleanupTestCase()
    {
        ChainMemberJob::setDefaultTimeoutMs(ChainMemberJob::kTimeoutMs);
        m_homeDb.close();
        // removeDatabase() wants no QSqlDatabase object left that refers to the connection, so the
        // member is replaced by an empty one first.
        m_homeDb = QSqlDatabase();
        QSqlDatabase::removeDatabase("homeVenue");
        m_home.kill();
        m_home.waitForFinished();
        HttpMgr::GetThreadNetworkManager()->clearConnectionCache();
        m_http.reset();
        m_cloud.reset();
    }

    void refilledOnceAtHome_data()
    {
        // The path of the call whose next reply is held back; empty for an undisturbed refill.
        QTest::addColumn<QString>("lostReply");
        QTest::newRow("every reply arrives") << QString();
        QTest::newRow("order reply lost") << "refillChainMemberPending";
        QTest::newRow("payment reply lost") << "refillChainMemberPay";
    }
    void refilledOnceAtHome()
    {
        QFETCH(QString, lostReply);
        // The request still reaches the home venue; only its reply comes too late, so the work is
        // already done when the second request arrives.
        if (!lostReply.isEmpty())
            m_cloud->holdNextChainRefillReply(lostReply, 2500);
        // Balance and orders at home carry over from earlier rows, so each is read here and later
        // compared with its increase.
        const double before = home("select balance from userMember where id = 31").toDouble();
        const int orders = home("select count(*) from orders where type = 9").toInt();
        const int calls = m_cloud->chainRefillCalls().size();

        User user;
        const QJsonObject asked = user.refillMemberCloudPending(QJsonObject { { "user_id", 21 }, { "member_id", 31 },
            { "stadium_id", 7 }, { "order_price", 100 }, { "balance", 100 }, { "presenter_balance", 0 },
            { "status", 0 } });
        // 301 means that the request is under way: the call returns with the id of its local row
        // before the home venue has answered.
        QCOMPARE(asked.value("status").toInt(), 301);
        const qint64 row = asked.value("data").toObject().value("id").toInt();
        QCOMPARE(rowStatus(row), QStringLiteral("0"));
        // Asking for the state while the row is still at 0 gives 301 again; the page can repeat
        // this until it gets 200.
        QCOMPARE(user.refillMemberCloudInfo(QJsonObject { { "id", row }, { "type", 8 } }).value("status").toInt(), 301);
        // The limit leaves room for a request that times out after 1500 ms and is sent again.
        QTRY_COMPARE_WITH_TIMEOUT(rowStatus(row), QStringLiteral("1"), 15000);
        const QJsonObject created = user.refillMemberCloudInfo(QJsonObject { { "id", row }, { "type", 8 } });
        QCOMPARE(created.value("status").toInt(), 200);
        // This is the order's id in the home venue's database; the queries through home() below
        // use it directly.
        const qint64 order = created.value("data").toObject().value("order_id").toInt();
        QVERIFY(order > 0);

        // The payment entries are a JSON object here, on the page's side, and not the text that
        // the home venue's tests pass.
        const QJsonObject paying = user.refillMemberCloudPay(QJsonObject { { "id", row }, { "order_id", order },
            { "data", QJsonObject { { "0", QJsonObject { { "money", 100 }, { "type", 3 }, { "is_online_pay", 0 } } } } },
            { "is_free", 0 }, { "erase_price", 0 }, { "stadium_id", 7 } });
        QCOMPARE(paying.value("status").toInt(), 301);
        // The row moves to 3 within the call itself, before any answer, and that is what turns
        // away the second payment below.
        QCOMPARE(rowStatus(row), QStringLiteral("3"));
        // A second payment of the same refill is refused here before it leaves.
        QCOMPARE(user.refillMemberCloudPay(QJsonObject { { "id", row }, { "order_id", order }, { "stadium_id", 7 } })
                     .value("message").toString(),
            QStringLiteral("未查询到订单"));
        QTRY_COMPARE_WITH_TIMEOUT(rowStatus(row), QStringLiteral("4"), 15000);

        // A lost reply is asked for again, every time with the same key.
        const QList<QJsonObject> sent = m_cloud->chainRefillCalls().mid(calls);
        // An order and a payment make two calls when every reply arrives. A held reply must lead
        // to at least one more.
        QCOMPARE(sent.size() > 2, !lostReply.isEmpty());
        QSet<QString> keys;
        for (const QJsonObject &call : sent) {
            const QJsonObject body = call.value("body").toObject();
            // The order request carries the key as order_id and the payment carries it as
            // trade_no. Gathered in one set, they have to come to a single value over both steps
            // and all repeats.
            keys << body.value(call.value("path") == "refillChainMemberPay" ? "trade_no" : "order_id").toString();
        }
        QCOMPARE(keys.size(), 1);
        // One new order at home, however often the request for it was sent.
        QCOMPARE(home("select count(*) from orders where type = 9").toInt(), orders + 1);
        QCOMPARE(home("select status from orders where id = " + QString::number(order)), QStringLiteral("1"));
        // A single payment record for the order, also when the payment's reply was held back and
        // the request came twice.
        QCOMPARE(home("select count(*) from payRecord where type = 9 and billing_record_id = " + QString::number(order)),
            QStringLiteral("1"));
        // Exactly 100 more than before; a repeat that credited the card again would show 200.
        QCOMPARE(home("select balance from userMember where id = 31").toDouble(), before + 100);
        // The copy started at 300 on its own, so agreement with the home venue's figure shows that
        // the balance was taken from the answer and not added up here.
        QCOMPARE(LocalSql::rows("select balance from userMemberCloud").value(0).toDouble(), before + 100);
        // The finished refill answers 200 and returns the home venue's card, with its balance as
        // text with two decimals.
        const QJsonObject done = user.refillMemberCloudInfo(QJsonObject { { "id", row }, { "type", 9 } });
        QCOMPARE(done.value("status").toInt(), 200);
        QCOMPARE(done.value("data").toObject().value("userMember").toObject().value("balance").toString(),
            QString::number(before + 100, 'f', 2));
    }
};

// All three classes are registered from here and share the one moc file included below.
static RegisterTestClass<ChainRefillHomeTest> registeredHome;
static RegisterTestClass<CrossStoreCardTest> registeredCards;
static RegisterTestClass<ChainVenuesTest> registeredVenues;
#include "ChainVenuesTest.moc"
