#include "billing/coupons/MeituanCatalogue.h"
#include "app/state/globals.h"
#include "services/SystemClock.h"
#include "support/CouponPlatforms.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonArray>
#include <QtTest>

// The shop's Meituan deals mirrored as coupons of ticket kind 1000, against the platform's
// stand-in over HTTP: every page is read before anything changes.
class MeituanCatalogueTest : public QObject
{
    Q_OBJECT

    static constexpr const char *kDeveloper = "108264";
    static constexpr const char *kKey = "k7q2m9x4c1v8b3n6";

    // The end date is counted from SystemClock, so a deal has 30 days left whenever the test runs;
    // a negative daysLeft gives an expired one.
    static QJsonObject deal(int id, const QString &title, double price, double market, int daysLeft = 30)
    {
        return QJsonObject { { "dealId", id }, { "dealGroupId", id + 50000 }, { "title", title },
            { "price", price }, { "marketPrice", market },
            { "receiptEndDate", SystemClock::now().addDays(daysLeft).toString("yyyy-MM-dd hh:mm:ss") } };
    }

    // Ids run from 1 to count, which at the sizes used below keeps them clear of the seeded 9001
    // to 9005. The seeded deals are thus missing from such a list.
    static QJsonArray deals(int count)
    {
        QJsonArray list;
        for (int i = 1; i <= count; ++i)
            list.append(deal(i, QStringLiteral("畅打%1小时").arg(i), 19.9, 30));
        return list;
    }

    // The condition goes into the SQL as written. An empty result reads as 0, since value(0) then
    // gives an empty string.
    static int count(const QString &where)
    {
        return LocalSql::column("select count(*) from coupon where " + where).value(0).toInt();
    }

    // The sql table collects statements for the mirt_sync_ tables, so an unchanged count shows
    // that a sync had nothing to pass on.
    static int queued() { return LocalSql::column("select count(*) from sql").value(0).toInt(); }

    std::unique_ptr<TestAppDir> dir;
    std::unique_ptr<MeituanStandIn> meituan;

private slots:
    void init()
    {
        dir = std::make_unique<TestAppDir>();
        QVERIFY(dir->buildDatabase());
        meituan = std::make_unique<MeituanStandIn>(kDeveloper, kKey);
        QVERIFY(meituan->start());
        dir->setConfig("MEITUAN", "developerId", kDeveloper);
        dir->setConfig("MEITUAN", "signKey", kKey);
        dir->setConfig("MEITUAN", "apiUrl", meituan->apiUrl());
        g_strStadiumId = "15";
        // A withdrawn deal, a hand-made coupon of a withdrawn deal, one out of stock, a venue coupon.
        QVERIFY(LocalSql::runAll({
            "insert into "
            "coupon(name,price,page,ticket_id,pay_price,is_online,deal_id,dealgroup_id,minute,is_union) "
            "values('旧团购',20,99999,1000,10,1,9001,9002,-1,0)",
            "insert into "
            "coupon(name,price,page,ticket_id,pay_price,is_online,deal_id,dealgroup_id,minute,is_union) "
            "values('手工团购',20,99999,1000,10,1,9003,9004,-1,1)",
            "insert into "
            "coupon(name,price,page,ticket_id,pay_price,is_online,deal_id,dealgroup_id,minute,is_union) "
            "values('售罄团购',20,0,1000,10,1,9005,9006,-1,0)",
            "insert into coupon(name,price,page,ticket_id,pay_price,is_online,minute) "
            "values('店内券',5,10,1,5,0,-1)",
        }));
    }

    void cleanup()
    {
        // Reverse of the order in init(): the server stops before the app directory goes.
        meituan.reset();
        dir.reset();
    }

    void everyPageIsMirrored()
    {
        meituan->setDeals(deals(230));
        const QJsonObject reply = getShopdealgou("tok", QString());
        QCOMPARE(reply.value("status").toInt(), 200);
        // 230 deals take three requests, so the sync has to go on past the first page.
        QCOMPARE(meituan->dealRequests(), 3);
        QCOMPARE(
            count("ticket_id = 1000 and deal_id between 1 and 230 and page = 99999 and minute = -1"), 230);
        QCOMPARE(count("deal_id = 9001"), 0); // withdrawn
        // In the seeds 9003 differs from 9001 by is_union = 1 and 9005 by page = 0; these keep
        // them although the platform lists neither deal.
        QCOMPARE(count("deal_id in (9003, 9005)"), 2); // made by hand, out of stock
        QCOMPARE(count("ticket_id = 1"), 1);
        QCOMPARE(
            LocalSql::column("select name from thirdPartyTicket where id = 1000"), QStringList("线上美团"));
        // The removal has to reach the queue as well, or the synced table would keep the withdrawn
        // coupon.
        QVERIFY(
            LocalSql::column("select value from sql").join('\n').contains("delete from mirt_sync_coupon"));

        // Nothing changed on the platform: nothing is written again.
        const int before = queued();
        QCOMPARE(getShopdealgou("tok", QString()).value("status").toInt(), 200);
        QCOMPARE(queued(), before);
    }

    void aFailedPageChangesNothing()
    {
        meituan->setDeals(deals(230));
        meituan->setFailingDealPage(2);
        const QJsonObject reply = getShopdealgou("tok", QString());
        QCOMPARE(reply.value("status").toInt(), 400);
        // Just the seeded three: page 1 was read without error, yet its deals were not stored on
        // their own, and 9001 was not taken for withdrawn on the strength of half a list.
        QCOMPARE(count("ticket_id = 1000"), 3);
        QCOMPARE(count("deal_id = 9001"), 1);
        QCOMPARE(queued(), 0);
    }

    void dealsBecomeCoupons_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<QString>("expected"); // name|price|pay_price, empty: no coupon

        // marketPrice becomes price and price becomes pay_price; the blank and the corner brackets
        // drop out of the title.
        QTest::newRow("prices kept to the cent")
            << deal(1, "台球 VIP「包厢」", 12345.67, 20000.5) << "台球VIP包厢|20000.5|12345.67";
        // With daysLeft -1 the deal ended yesterday. The sync still answers 200 and stores no
        // coupon for it.
        QTest::newRow("expired deal left out") << deal(2, "过期", 9, 10, -1) << "";
        QTest::newRow("unreadable end date left out") << QJsonObject { { "dealId", 3 }, { "dealGroupId", 4 },
            { "title", "x" }, { "receiptEndDate", "soon" } }
                                                      << "";
    }

    void dealsBecomeCoupons()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(QString, expected);
        meituan->setDeals(QJsonArray { stored });
        QCOMPARE(getShopdealgou("tok", QString()).value("status").toInt(), 200);
        const QStringList rows
            = LocalSql::rows("select name, price, pay_price from coupon where ticket_id = 1000 and deal_id = "
                + QString::number(stored.value("dealId").toInt()));
        // With no row, value(0) is an empty string, which matches the empty expectation of a deal
        // left out.
        QCOMPARE(rows.value(0), expected);
    }

    void aChangedDealIsUpdated()
    {
        meituan->setDeals(QJsonArray { deal(7, "两小时", 39, 60) });
        QCOMPARE(getShopdealgou("tok", QString()).value("status").toInt(), 200);
        // A page value changed locally after the first sync has to survive the second, which
        // brings pay_price from 39 to 35.5 and leaves page at 12.
        LocalSql::run("update coupon set page = 12 where deal_id = 7");
        meituan->setDeals(QJsonArray { deal(7, "两小时", 35.5, 60) });
        QCOMPARE(getShopdealgou("tok", QString()).value("status").toInt(), 200);
        QCOMPARE(
            LocalSql::rows("select pay_price, page from coupon where deal_id = 7"), QStringList("35.5|12"));
    }

    // A withdrawn deal's coupon still on a bill not paid yet stays until that bill is settled:
    // its removal from the bill takes back the coupon's free minutes.
    void aWithdrawnDealOnAnUnpaidBillStays_data()
    {
        QTest::addColumn<int>("paid");
        QTest::addColumn<int>("left");
        QTest::newRow("bill running") << 0 << 1;
        QTest::newRow("bill paid") << 1 << 0;
    }

    void aWithdrawnDealOnAnUnpaidBillStays()
    {
        QFETCH(int, paid);
        QFETCH(int, left);
        // The bill line selects its coupon_id from the seeded row of 9001, which ties that coupon
        // to bill 41 whatever id the database gave it.
        QVERIFY(LocalSql::runAll({
            QString("insert into billingRecord(id,type,number,is_pay) values(41,%1,3,%2)")
                .arg(paid ? 1 : 0)
                .arg(paid),
            "insert into billingCouponRecord(billing_id,coupon_id,name,price,page,total_price,ticket_id) "
            "select 41,id,name,price,1,price,1000 from coupon where deal_id = 9001",
        }));
        // This list lacks 9001, so its coupon is due for removal and the state of the bill
        // decides.
        meituan->setDeals(deals(1));
        QCOMPARE(getShopdealgou("tok", QString()).value("status").toInt(), 200);
        QCOMPARE(count("deal_id = 9001"), left);
    }

    void refusalsChangeNothing_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("status");
        QTest::newRow("wrong sign key") << -1 << 400;
        QTest::newRow("html page") << int(CouponPlatformStandIn::Answer::Html) << 400;
        QTest::newRow("server error") << int(CouponPlatformStandIn::Answer::ServerError) << 400;
    }

    void refusalsChangeNothing()
    {
        QFETCH(int, answer);
        QFETCH(int, status);
        meituan->setDeals(deals(3));
        if (answer < 0)
            dir->setConfig("MEITUAN", "signKey", "ancjysr9mgb6shng");
        else
            meituan->setAnswer(CouponPlatformStandIn::Answer(answer));
        QCOMPARE(getShopdealgou("tok", QString()).value("status").toInt(), status);
        // A sync that went through would leave five: the three offered deals plus 9003 and 9005.
        QCOMPARE(count("ticket_id = 1000"), 3);
        QCOMPARE(queued(), 0);
    }
};

// The tests need no GUI, but they do need the application object's event loop for the HTTP
// traffic.
QTEST_GUILESS_MAIN(MeituanCatalogueTest)
#include "MeituanCatalogueTest.moc"
