#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"

#include <QJsonArray>
#include <QtTest>

using namespace PageScript;

// The chain members tab of the "会员" screen in the real program against the stand-in cloud: a
// member of another venue found by full phone number, the terminals' search over this venue and
// the chain, and the refills of chain cards made here with sums over every page. The screenshot
// goes to $TAV_SCREENSHOT_DIR.
class VipChainPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lookupNeedsTheWholeNumber();
    void unknownMember();
    void memberOfAnotherVenue();
    void searchHereAndChain();
    void refillsWithSums();
    void refillOfANetworkCard();
    void overviewBringsDownTheChainsMembers();

private:
    bool lookUp(const QString &tel)
    {
        return m_page.evaluate(typeInto(".chain-tel input", "")).toBool()
            && Keyboard::typeKeys(m_page, ".chain-tel input", tel)
            && m_page.waitUntil(QStringLiteral("document.querySelector('.chain-tel input').value === %1").arg(quoted(tel)))
            && m_page.waitUntil(click(".chain-lookup"));
    }

    PageVenue m_venue { QStringLiteral("13800000065"), QStringLiteral("Vip-chain-pass") };
    DevToolsPage &m_page = m_venue.page();
};

void VipChainPageTest::initTestCase()
{
    const auto seed = [] {
        QStringList refills;
        // Twelve paid refills of 10.50 (the first with 0.50 erased), one pending that is not listed.
        for (int i = 1; i <= 12; ++i)
            refills << QStringLiteral("(%1,'{\"name\":\"O''Brien 林\",\"stadium_name\":\"二店\",\"order_price\":\"10.50\","
                                      "\"erase_price\":%2,\"time\":\"2026-12-14 10:%3:00\"}',8,4,'2026-12-14 10:%3:00')")
                           .arg(i)
                           .arg(i == 1 ? QStringLiteral("0.5") : QStringLiteral("0"))
                           .arg(i, 2, 10, QLatin1Char('0'));
        refills << QStringLiteral("(13,'{\"order_price\":\"99\"}',8,1,'2026-12-14 11:00:00')");
        return LocalSql::runAll({
            "insert into user (id,name,tel,status) values (12,'林本店','13900000009',1)",
            "insert into userMember (id,user_id,level_id,type,status,name,balance) values (7,12,0,1,1,'本店储值',20)",
            "insert into multipleShopMemberDeduct (id,data,type,status,utime) values " + refills.join(','),
        });
    };
    QVERIFY2(m_venue.start(seed, [this](TestAppDir &) { m_venue.cloud().seedChainMembers(); }),
        qPrintable(m_venue.errorText()));
    QVERIFY(m_venue.openScreen("vip"));
    QVERIFY(m_page.waitUntil(showTab("连锁会员")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.chain-tel input')")));
}

void VipChainPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void VipChainPageTest::lookupNeedsTheWholeNumber()
{
    QVERIFY(lookUp(QStringLiteral("1390000")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("请输入完整手机号")));
}

void VipChainPageTest::unknownMember()
{
    QVERIFY(lookUp(QStringLiteral("13900000001")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("未查询到会员信息")));
}

void VipChainPageTest::memberOfAnotherVenue()
{
    QVERIFY(lookUp(QStringLiteral("13900000009")));
    QVERIFY(m_page.waitUntil(rowShows(".chain-cards .chain-row", { "O'Brien 林", "二店", "储值卡", "300.00" })));
    // This venue's own card of the number follows.
    QVERIFY(m_page.waitUntil(rowShows(".chain-cards .chain-row", { "本店储值", "20.00" })));
}

void VipChainPageTest::searchHereAndChain()
{
    QVERIFY(m_page.waitUntil(choose(".search-outlet", "本店和连锁")));
    QVERIFY(Keyboard::typeKeys(m_page, ".search-text input", QStringLiteral("13900000009")));
    QVERIFY(m_page.waitUntil(click(".search-go")));
    QVERIFY(m_page.waitUntil(rowShows(".search-cards .search-row", { "O'Brien 林", "储值卡", "金卡", "300.00元" })));
    QVERIFY(m_page.waitUntil(rowShows(".search-cards .search-row", { "林本店", "本店储值", "20.00元" })));
}

void VipChainPageTest::refillsWithSums()
{
    QVERIFY(m_page.waitUntil(rowShows(".refill-figures", { "笔数：12", "续费合计：126.00", "抹零合计：0.50" })));
    QCOMPARE(m_page.evaluate(QStringLiteral("document.querySelectorAll('.refill-list .refill-row').length")).toInt(), 10);
    QVERIFY(m_page.waitUntil(rowShows(".refill-list .refill-row", { "O'Brien 林", "二店", "10.50" })));
}

// A card of another venue refilled here: the order asked for, the money taken, the payment
// asked for; the card shows the new balance and the refill joins the list.
void VipChainPageTest::refillOfANetworkCard()
{
    QVERIFY(lookUp(QStringLiteral("13900000009")));
    QVERIFY(m_page.waitUntil(clickInRow(".chain-cards .chain-row", "O'Brien 林", ".chain-refill")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.chain-refill-amount input')")));
    QVERIFY(Keyboard::typeKeys(m_page, ".chain-refill-amount input", QStringLiteral("100")));
    QVERIFY(m_page.waitUntil(click(".chain-refill-go")));
    QVERIFY(m_page.waitUntil(rowShows(".chain-refill-box", { "订单已生成，待收款" }), 20000));
    QVERIFY(m_page.waitUntil(click(".chain-refill-paid")));
    QVERIFY(m_page.waitUntil(rowShows(".chain-refill-box", { "续费成功" }), 20000));
    QVERIFY(m_page.waitUntil(rowShows(".chain-cards .chain-row", { "O'Brien 林", "二店", "储值卡", "400.00" })));
    QVERIFY(m_page.waitUntil(rowShows(".refill-figures", { "笔数：13", "续费合计：226.00" })));
    QVERIFY(m_page.waitUntil(rowShows(".refill-list .refill-row", { "O'Brien 林", "二店", "100.00", "400.00" })));
    QVERIFY(m_venue.shoot(QStringLiteral("vip-chain.png")));
}

// The overview of a venue of a chain brings the chain's members down itself a second after it
// shows: a member the cloud lists since the login is among this venue's copies afterwards.
void VipChainPageTest::overviewBringsDownTheChainsMembers()
{
    // The cloud now counts the venue in the chain of main store 3; the owner logs in again.
    m_venue.cloud().setChainVenue(3);
    QVERIFY(m_page.evaluate(click(".frame-header .account")).toBool());
    QVERIFY(m_page.waitUntil(click(".menu-switch")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("location.hash === '#/login' && !!document.querySelector('.login-submit')")));
    QVERIFY(m_page.evaluate(typeInto(".login-password input", "Vip-chain-pass")).toBool());
    QVERIFY(m_page.evaluate(click(".login-submit")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("['#/home', '#/generalization'].includes(location.hash) && "
                                            "!!document.querySelector('.sidebar')"),
        60000));
    QVERIFY(m_venue.openScreen(QStringLiteral("vip")));
    const QJsonObject user { { "ids", 1 }, { "id", 41 }, { "stadium_id", 8 },
        { "name", QStringLiteral("赵连锁") }, { "tel", "13900000041" }, { "status", 1 } };
    const QJsonObject venue { { "ids", 1 }, { "id", 8 }, { "name", QStringLiteral("二店") } };
    m_venue.cloud().setChainMemberList({ { "status", 200 },
        { "data",
            QJsonObject { { "user", QJsonArray { user } }, { "userMember", QJsonArray() },
                { "userMemberLevel", QJsonArray() }, { "venueList", QJsonArray { venue } } } } });
    QVERIFY(storedRows(m_venue.db(), "select name from userCloud where tel = '13900000041'").isEmpty());
    QVERIFY(m_venue.openScreen(QStringLiteral("generalization")));
    QTRY_COMPARE_WITH_TIMEOUT(
        storedRows(m_venue.db(), "select name from userCloud where tel = '13900000041'"),
        QStringList { QStringLiteral("赵连锁") }, 20000);
}

QTEST_MAIN(VipChainPageTest)
#include "VipChainPageTest.moc"
