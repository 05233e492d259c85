#include "billing/coupons/DouyinCatalogue.h"
#include "app/state/globals.h"
#include "support/CouponPlatforms.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

// The venue's Douyin account against the platform's stand-in over HTTP: client token, the signed
// authorisation page, the shop list and the online products mirrored as coupons of kind 1001.
class DouyinCatalogueTest : public QObject
{
    Q_OBJECT

    static constexpr const char *kSecret = "5e73a3c48231eb572deeaffcd626abcd";
    static constexpr const char *kClientToken = "clt.0f9e8d7c";

    // Amounts are in cents: 5000 ends up as a price of 50 and 3990 as a pay_price of 39.9. By
    // default the product is sold at P1, the shop that init() sets as the venue's own.
    static QJsonObject product(
        const QString &sku, const QString &name, int origin, int actual, const QStringList &pois = { "P1" })
    {
        QJsonArray list;
        for (const QString &poi : pois)
            list.append(QJsonObject { { "poi_id", poi } });
        return QJsonObject { { "sku",
                                 QJsonObject { { "sku_id", sku }, { "sku_name", name },
                                     { "origin_amount", origin }, { "actual_amount", actual } } },
            { "product", QJsonObject { { "pois", list } } } };
    }

    // The sku ids have seven digits each, 7000001 upwards, so comparing them as text with between
    // gives the same order as comparing numbers. They also stay clear of the seeded 6998 and 6999.
    static QJsonArray products(int count)
    {
        QJsonArray list;
        for (int i = 1; i <= count; ++i)
            list.append(product(QString::number(7000000 + i), QStringLiteral("夜场%1").arg(i), 5000, 3990));
        return list;
    }

    // The condition goes into the SQL as written, so a value holding a quote must be escaped by
    // the caller.
    static int count(const QString &where)
    {
        return LocalSql::column("select count(*) from coupon where " + where).value(0).toInt();
    }

    std::unique_ptr<TestAppDir> dir;
    std::unique_ptr<DouyinStandIn> douyin;

private slots:
    void init()
    {
        dir = std::make_unique<TestAppDir>();
        QVERIFY(dir->buildDatabase());
        douyin = std::make_unique<DouyinStandIn>(kSecret, kClientToken);
        QVERIFY(douyin->start());
        dir->setConfig("DOUYIN", "apiUrl", douyin->apiUrl());
        dir->setConfig("DOUYIN", "authUrl", douyin->apiUrl());
        g_strDouyinClientSecret = kSecret;
        g_strDouyinPoiId = "P1";
        g_strStadiumId = "15";
        // The stadium row is there for the account id that selectDouyinShops saves. Coupons 6999
        // and 6998 differ by is_union, which decides whether a product no longer offered loses its
        // coupon.
        QVERIFY(LocalSql::runAll({
            "insert into stadium(id, name) values(15, '星牌台球')",
            "insert into coupon(name,price,page,ticket_id,pay_price,is_online,minute,sku_id,is_union) "
            "values('下架',50,99999,1001,39.9,1,-1,'6999',0)",
            "insert into coupon(name,price,page,ticket_id,pay_price,is_online,minute,sku_id,is_union) "
            "values('手工',50,99999,1001,39.9,1,-1,'6998',1)",
            "insert into coupon(name,price,page,ticket_id,pay_price,is_online,minute) "
            "values('店内券',5,10,1,5,0,-1)",
        }));
    }

    void cleanup()
    {
        // The server stops before the app directory goes, the reverse of init().
        douyin.reset();
        dir.reset();
    }

    void productsOfEveryPageAreMirrored()
    {
        douyin->setProducts(products(120));
        QCOMPARE(syncDouyinProducts("A1"), QJsonObject());
        // 120 products in pages of 50 make three requests: 50, 50 and 20.
        QCOMPARE(douyin->productRequests(), 3);
        QCOMPARE(count("ticket_id = 1001 and sku_id between '7000001' and '7000120' and price = 50 "
                       "and pay_price = 39.9 and page = 99999"),
            120);
        // 6999 and 6998 are both absent from the list; the one with is_union = 1 stays.
        QCOMPARE(count("sku_id = '6999'"), 0);
        QCOMPARE(count("sku_id = '6998'"), 1);
        QCOMPARE(count("ticket_id = 1"), 1);
        QCOMPARE(
            LocalSql::column("select name from thirdPartyTicket where id = 1001"), QStringList("线上抖音"));
    }

    void aRepeatingCursorStops()
    {
        douyin->setProducts(products(120));
        douyin->setRepeatingCursor(true);
        QCOMPARE(syncDouyinProducts("A1"), QJsonObject());
        // The cursor that comes back is the one already used, so asking again would bring the same
        // page for ever. The sync stops after one request and keeps that page's 50 products.
        QCOMPARE(douyin->productRequests(), 1);
        QCOMPARE(count("ticket_id = 1001 and sku_id like '70%'"), 50);
        // The list was not read whole: nothing is deleted.
        QCOMPARE(count("sku_id = '6999'"), 1);
    }

    // A withdrawn product's coupon still on a bill not paid yet stays until that bill is settled.
    void aWithdrawnProductOnAnUnpaidBillStays_data()
    {
        QTest::addColumn<int>("paid");
        QTest::addColumn<int>("left");
        QTest::newRow("bill running") << 0 << 1;
        QTest::newRow("bill paid") << 1 << 0;
    }

    void aWithdrawnProductOnAnUnpaidBillStays()
    {
        QFETCH(int, paid);
        QFETCH(int, left);
        // The bill line selects its coupon_id from the seeded row of 6999, so bill 41 refers to
        // that very coupon.
        QVERIFY(LocalSql::runAll({
            QString("insert into billingRecord(id,type,number,is_pay) values(41,%1,3,%2)")
                .arg(paid ? 1 : 0)
                .arg(paid),
            "insert into billingCouponRecord(billing_id,coupon_id,name,price,page,total_price,ticket_id) "
            "select 41,id,name,price,1,price,1001 from coupon where sku_id = '6999'",
        }));
        // The list read here is whole and lacks 6999, so the bill alone can hold the coupon back.
        douyin->setProducts(products(1));
        QCOMPARE(syncDouyinProducts("A1"), QJsonObject());
        QCOMPARE(count("sku_id = '6999'"), left);
    }

    void productsAtTheVenueShop_data()
    {
        QTest::addColumn<QJsonObject>("offered");
        QTest::addColumn<QString>("expected"); // name|price|pay_price|sku_id; empty: not stored

        // The blank and the full-width exclamation mark drop out of the name; 12345 cents become
        // 123.45.
        QTest::newRow("at the shop") << product("81", "周末 畅打！", 12345, 9900) << "周末畅打|123.45|99|81";
        QTest::newRow("another shop") << product("82", "x", 100, 100, { "P2" }) << "";
        // One match among the listed shops is enough, and P1 need not come first.
        QTest::newRow("among several shops") << product("83", "y", 100, 50, { "P2", "P1" }) << "y|1|0.5|83";
        QTest::newRow("no shop listed") << product("84", "z", 100, 100, {}) << "";
        // The quotes must be stored as part of the id and not end the SQL text, or the row would
        // be missing or altered.
        QTest::newRow("sku id with a quote")
            << product("85' or '1'='1", "q", 100, 100) << "q|1|1|85' or '1'='1";
    }

    void productsAtTheVenueShop()
    {
        QFETCH(QJsonObject, offered);
        QFETCH(QString, expected);
        douyin->setProducts(QJsonArray { offered });
        QCOMPARE(syncDouyinProducts("A1"), QJsonObject());
        const QString sku = offered.value("sku").toObject().value("sku_id").toString();
        // The lookup doubles the quotes in the sku id, as SQL text requires. With no row, value(0)
        // is empty and matches a product that is not stored.
        QCOMPARE(LocalSql::rows(
                     "select name, price, pay_price, sku_id from coupon where ticket_id = 1001 and sku_id = '"
                     + QString(sku).replace("'", "''") + "'")
                     .value(0),
            expected);
        // The seeded 6999 is absent from each offered list and goes in every case, even when the
        // product itself is not stored.
        QCOMPARE(count("ticket_id = 1001"), expected.isEmpty() ? 1 : 2); // the hand-made one stays
    }

    void withoutClientTokenNothingChanges()
    {
        g_strDouyinClientSecret = "00000000000000000000000000000000";
        douyin->setProducts(products(3));
        // On failure the reply carries a message and status 408, and the shop list below answers
        // with the same status.
        QCOMPARE(syncDouyinProducts("A1"),
            (QJsonObject { { "message", "网络请求超时，请检查网络" }, { "status", 408 } }));
        QCOMPARE(selectDouyinShops("A2").value("status").toInt(), 408);
        QCOMPARE(count("ticket_id = 1001"), 2);
    }

    void shopsOfTheAccount()
    {
        const QJsonArray pois { QJsonObject { { "poi_id", "P1" }, { "poi_name", "星牌台球" } } };
        douyin->setShops(pois);
        const QJsonObject reply = selectDouyinShops("A7");
        QCOMPARE(reply.value("message").toString(), QString("查找店铺列表成功"));
        // The shops are handed on as the platform sent them.
        QCOMPARE(reply.value("data").toArray(), pois);
        QCOMPARE(douyin->lastFields().value("account_id"), QString("A7"));
        // The chosen account is kept twice, in the stadium table and in the global, and the two
        // have to agree.
        QCOMPARE(LocalSql::column("select account_id from stadium"), QStringList("A7"));
        QCOMPARE(g_strDouyinAccountId, QString("A7"));
    }

    void theAuthorisationPageIsSigned()
    {
        const QUrl url(douyinAuthPageUrl("15qtDouyin0a1b"));
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(url));
        // The request runs asynchronously; QTRY_VERIFY keeps the event loop turning until the
        // reply has finished or the wait runs out.
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(QJsonDocument::fromJson(reply->readAll())
                     .object()
                     .value("data")
                     .toObject()
                     .value("error_code")
                     .toInt(),
            0);
        // The text passed to douyinAuthPageUrl has to arrive unchanged as out_shop_id.
        QCOMPARE(douyin->lastFields().value("out_shop_id"), QString("15qtDouyin0a1b"));
        // QNetworkAccessManager leaves the reply to its caller.
        delete reply;
    }
};

// An application object without a GUI is enough: it supplies the event loop for the HTTP traffic.
QTEST_GUILESS_MAIN(DouyinCatalogueTest)
#include "DouyinCatalogueTest.moc"
