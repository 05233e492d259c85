/*
 * Runs a sale, a refill and a debit through MemberCard against a fresh database and an HTTP server
 * on the same machine, then compares what left the program: the notices that server received and
 * the texts TTsMessageClass announced. init() builds the database, starts the server and points
 * g_strCloudUrl at it. The notices leave in the background, so settle() has to come between the
 * last call and the first look at the cloud, and again before cleanup() takes the server down.
 */
#include "app/state/globals.h"
#include "bridge/membercard/MemberCard.h"
#include "services/notices/TTsMessageClass.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// What the member is told and what the counter says aloud when a card is sold, refilled and
// debited with money paid back: the WeChat notices reach the cloud (the stand-in on loopback)
// once each, after the work is stored, and the spoken texts name the card and the money.
class CardNoticesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void saleRefillAndDebitAreToldAndSpoken();
    void refusalTellsNothing();

private:
    // Waits until every notice job has reported.
    void settle()
    {
        // On a timeout the macro marks the test failed and returns from settle() alone, so the
        // caller still runs on to its own checks.
        QTRY_VERIFY_WITH_TIMEOUT(!g_bMessageNotificationBusy, 30000);
        QTest::qWait(200);
    }

    // cleanup() destroys these in reverse order: the server goes before the cloud object that was
    // installed on it, and the database directory goes last.
    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<CloudService> m_cloud;
    std::unique_ptr<HttpStandIn> m_http;
};

namespace {

// Plan 1 costs 100 and gives 100 plus 20. The column name key is quoted because KEY is an SQL
// keyword.
const QStringList kFixture {
    "insert into user (id,name,tel,status) values (8,'王五','13800000000',1)",
    "insert into userMemberLevel (id,name) values (2,'金卡')",
    "insert into memberCard (id,name,type,price,\"key\",value,level_id) values (1,'储值100',1,100,100,20,2)",
};

// Pay lines travel as an object keyed by position, not as an array: cash(50) gives one line "0"
// with money 50 and type 3, which the spoken text calls 现金.
QJsonObject cash(double money)
{
    return QJsonObject { { "0", QJsonObject { { "money", money }, { "type", 3 }, { "is_online_pay", 0 } } } };
}

} // namespace

// A failed QVERIFY in init() makes Qt Test skip the test function, so no test runs on a half-built
// set-up.
void CardNoticesTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(LocalSql::runAll(kFixture));
    m_cloud = std::make_unique<CloudService>(CloudService::Database {});
    m_http = std::make_unique<HttpStandIn>();
    m_cloud->install(*m_http);
    QVERIFY(m_http->start());
    g_strCloudUrl = m_http->baseUrl();
    g_strStadiumName = QStringLiteral("星光台球");
    g_strOperatorName = QStringLiteral("收银");
    g_nPayVoice = 1;
    g_bMessageNotificationBusy = false;
    g_listPendingSql.clear();
    g_jsonIntegralSetting = QJsonObject { { "top_up", 0 } };
    g_strAdminId = QStringLiteral("5");
    g_strRoleId = QStringLiteral("5");
    g_listOperatorPermissions = QStringList { QStringLiteral("vip"), QStringLiteral("erasePrice") };
    // The sale below waives 0.1, which stays within this limit of 1.
    g_dEraseMaxLimit = 1;
    SystemClock::pin(QDateTime(QDate(2024, 3, 1), QTime(10, 15)));
}

void CardNoticesTest::cleanup()
{
    // Comes first, so that notice jobs still running can finish while the server and the database
    // exist.
    settle();
    SystemClock::release();
    g_nPayVoice = 0;
    m_http.reset();
    m_cloud.reset();
    m_dir.reset();
}

void CardNoticesTest::saleRefillAndDebitAreToldAndSpoken()
{
    // A spy records only signals emitted after it is made, so it has to exist before the first
    // sale.
    QSignalSpy spoken(TTsMessageClass::instance(), &TTsMessageClass::started);
    MemberCard card;

    g_lastSubmitStamp = 0;
    // The 99.9 received and the 0.1 waived add up to the plan's price of 100.
    QCOMPARE(card.addUserMember(QJsonObject { { "user_id", 8 }, { "level_id", 2 }, { "id", 1 }, { "type", 1 },
                                    { "key", 100 }, { "value", 20 }, { "price", 99.9 }, { "erase_price", 0.1 },
                                    { "pay_type", 3 }, { "name", "储值卡" } })
                 .value("message")
                 .toString(),
        QStringLiteral("添加成功"));
    // The fixture holds no cards, so the first row is the one just sold.
    const QString cardId = LocalSql::column("select id from userMember").value(0);

    g_lastSubmitStamp = 0;
    QCOMPARE(card.refillCard(QJsonObject { { "id", cardId.toInt() }, { "type", 1 }, { "status", 1 },
                                 { "balance", 50 }, { "presenter_balance", 5 }, { "data", cash(50) } })
                 .value("message")
                 .toString(),
        QStringLiteral("充值成功"));

    // Money paid back is a negative price with is_return set, while the pay lines carry the same
    // 25.5 as a positive amount.
    QCOMPARE(card.returnMember(QJsonObject { { "id", cardId.toInt() }, { "user_id", 8 }, { "type", 1 },
                                   { "balance", 30 }, { "price", -25.5 }, { "is_return", 1 },
                                   { "pay", cash(25.5) } })
                 .value("message")
                 .toString(),
        QStringLiteral("会员卡扣费成功！"));
    settle();

    // Sale and refill: recharge notices (kind 2); the debit: charge (11) and refund (5). Each notice
    // goes out on its own request, so they may reach the cloud in any order.
    const QList<QJsonObject> told = m_cloud->wechatNotices();
    QStringList paths;
    for (const QJsonObject &n : told)
        paths << n.value("path").toString();
    paths.sort();
    QCOMPARE(paths, QStringList({ "send_member_charging_msg", "send_member_tk_msg", "send_recharge_msg",
                        "send_recharge_msg" }));
    // Sale and refill share one path, so a field's value has to tell them apart. Without a match
    // the empty object turns the later comparisons into plain failures.
    const auto noticeWith = [&told](const char *path, const char *key, const QString &value) {
        for (const QJsonObject &n : told) {
            const QJsonObject fields = n.value("fields").toObject();
            if (n.value("path").toString() == QLatin1String(path) && fields.value(QLatin1String(key)).toString() == value)
                return fields;
        }
        return QJsonObject();
    };
    // The plan's price (received + waived) buys 100 + 20.
    const QJsonObject sale = noticeWith("send_recharge_msg", "keyword3", QStringLiteral("120.00元"));
    QCOMPARE(sale.value("tel").toString(), QStringLiteral("13800000000"));
    QCOMPARE(sale.value("keyword1").toString(), QStringLiteral("星光台球"));
    QCOMPARE(sale.value("keyword2").toString(), QStringLiteral("储值卡"));
    const QJsonObject refill = noticeWith("send_recharge_msg", "keyword3", QStringLiteral("55.00元"));
    // 120 from the sale plus 50 and the gift of 5 make 175. The debit comes later and must not
    // show here.
    QCOMPARE(refill.value("keyword4").toString(), QStringLiteral("175.00元"));
    // The charge and refund notices carry the bare number, without the two decimals and the unit
    // that the recharge notices have.
    QVERIFY(!noticeWith("send_member_charging_msg", "keyword4", QStringLiteral("30")).isEmpty());
    QVERIFY(!noticeWith("send_member_tk_msg", "keyword4", QStringLiteral("25.5")).isEmpty());
    // Every notice was delivered: each one's row is handed over for deletion.
    QTRY_COMPARE(g_listPendingSql.filter(QStringLiteral("delete from wxMessagePush")).size(), 4);

    // One text per operation: the debit speaks the amount taken off and the money paid back
    // together, so three are expected where four notices went out.
    QTRY_COMPARE(spoken.count(), 3);
    QCOMPARE(spoken.at(0).at(0).toString(), QStringLiteral("新开储值卡现金支付99.9元，"));
    QCOMPARE(spoken.at(1).at(0).toString(), QStringLiteral("会员卡续费现金支付50元，余额175元"));
    QVERIFY2(spoken.at(2).at(0).toString().startsWith(QStringLiteral("会员卡扣除30")),
        qPrintable(spoken.at(2).at(0).toString()));
    QVERIFY(spoken.at(2).at(0).toString().contains(QStringLiteral("25.5")));
}

void CardNoticesTest::refusalTellsNothing()
{
    QSignalSpy spoken(TTsMessageClass::instance(), &TTsMessageClass::started);
    MemberCard card;
    g_lastSubmitStamp = 0;
    // Short of the plan's price: refused, so nobody is told and nothing is said.
    QCOMPARE(card.addUserMember(QJsonObject { { "user_id", 8 }, { "level_id", 2 }, { "id", 1 }, { "type", 1 },
                                    { "key", 100 }, { "value", 20 }, { "price", 99.9 }, { "erase_price", 0 },
                                    { "pay_type", 3 }, { "name", "储值卡" } })
                 .value("status")
                 .toInt(),
        400);
    settle();
    // An absence cannot be polled for, so a fixed wait gives a late notice or text the time to
    // show up.
    QTest::qWait(300);
    QVERIFY(m_cloud->wechatNotices().isEmpty());
    QCOMPARE(spoken.count(), 0);
}

static RegisterTestClass<CardNoticesTest> registerCardNoticesTest;
#include "CardNoticesTest.moc"
