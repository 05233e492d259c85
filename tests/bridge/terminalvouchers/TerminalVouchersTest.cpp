#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "billing/coupons/MeituanVouchers.h"
#include "db/Database.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/CouponPlatforms.h"
#include "support/LocalSql.h"
#include "support/TerminalDoors.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"

#include <QJsonArray>
#include <QtTest>

// A staff app's voucher lookup and use wait on Meituan, and for a code Meituan does not take on
// Douyin: sent by a terminal (over the websocket or relayed by the page) they are answered later,
// the platform holding its answer meanwhile, and the cashier's thread never waits in a nested
// loop; the same terminal's next command waits its turn while another terminal is served. A
// platform that never answers is told as such and nothing is stored; a use answered later stores
// its unit once.
class TerminalVouchersTest : public QObject
{
    Q_OBJECT

    static constexpr const char *kDeveloper = "108264";
    static constexpr const char *kKey = "k7q2m9x4c1v8b3n6";
    static constexpr const char *kSecret = "dy-secret";
    // Goes into the SQL below between single quotes through arg(), so the JSON must hold no single
    // quote. Both seeded coupons share it.
    static constexpr const char *kConditions
        = R"({"table":{"state":1,"deduct_minute":60,"poolTableType":[]}})";

    // Made once for the whole run, while the three pointers below are rebuilt for each data row.
    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<MeituanStandIn> m_meituan;
    std::unique_ptr<DouyinStandIn> m_douyin;

    // One string per stored use, its columns joined by a bar: receipt M1 of ticket 1000 on bill
    // 77, in use, reads "M1|1000|77|1". Nothing stored gives an empty list, and ordering by id
    // keeps several rows comparable.
    static QStringList uses()
    {
        return LocalSql::rows(
            "select receipt_code, ticket_id, billing_id, isAntiVerify from antiVerifyCoupon "
            "order by id");
    }

private slots:
    // Runs once, before the first init(), which already needs the path of ca.pem. The command
    // table is a shared instance, so it is filled here and not per test.
    void initTestCase()
    {
        QVERIFY(m_certificates.make());
        StartUp::connectEngineHooks();
        RemoteCommands::fill(Remote::CommandTable::instance());
    }

    void init()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
        m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
        m_meituan = std::make_unique<MeituanStandIn>(kDeveloper, kKey);
        QVERIFY(m_meituan->start());
        m_dir->setConfig("MEITUAN", "developerId", kDeveloper);
        m_dir->setConfig("MEITUAN", "signKey", kKey);
        m_dir->setConfig("MEITUAN", "apiUrl", m_meituan->apiUrl());
        m_douyin = std::make_unique<DouyinStandIn>(kSecret, "dy-client-token");
        QVERIFY(m_douyin->start());
        m_dir->setConfig("DOUYIN", "apiUrl", m_douyin->apiUrl());
        // These globals outlive a test, so they are set again each time. They have to agree with
        // the seed data: 15 is the id of the stadium row, and P1 is both its poi_id and the one in
        // the Douyin product.
        g_strDouyinClientSecret = kSecret;
        g_strDouyinPoiId = "P1";
        g_strDouyinAccountId = "A1";
        g_strStadiumId = "15";
        g_strMeituanToken = "mt-token";
        Database::meituanErrorMessageFunc();
        Database::douyinErrorMessageFunc();
        // Counted from today, so the stadium's timeoutDate lies ahead on whatever day the tests
        // run.
        const QString end = SystemClock::today().addDays(20).toString("yyyy-MM-dd");
        // Ticket 1000 is the Meituan coupon, found by deal 11 and group 12; ticket 1001 is the
        // Douyin one, found by sku S1. The delete stands last so that the sql table starts empty
        // whatever the inserts before it left there.
        QVERIFY(LocalSql::runAll({
            "insert into stadium(id, name, timeoutDate, poi_id) values(15, '星牌台球', '" + end + "', 'P1')",
            QString("insert into "
                    "coupon(name,price,page,ticket_id,pay_price,is_online,deal_id,dealgroup_id,minute,"
                    "conditions) values('两小时畅打',60,99999,1000,39.9,1,11,12,-1,'%1')")
                .arg(kConditions),
            QString(
                "insert into coupon(name,price,page,ticket_id,pay_price,is_online,sku_id,minute,conditions) "
                "values('抖音夜场',50,99999,1001,29.9,1,'S1',-1,'%1')")
                .arg(kConditions),
            "insert into thirdPartyTicket(id,name,is_record_cost,type) values(1001,'线上抖音',1,2)",
            "delete from sql",
        }));
        // Deal 11 and group 12 are those of the coupon with ticket 1000, which is how M1 leads to
        // that row.
        m_meituan->addReceipt("M1", 11, 12, 1);
        // The amounts are the stored coupon's prices times a hundred: pay_price 29.9 is 2990 and
        // price 50 is 5000. The product set below repeats them, so they change together.
        m_douyin->addCode("D1", "S1", 1, 2990, 5000);
        // The account's products as stored: a pull after a Douyin use changes nothing.
        m_douyin->setProducts(QJsonArray { QJsonObject {
            { "sku",
                QJsonObject { { "sku_id", "S1" }, { "sku_name", "抖音夜场" }, { "origin_amount", 5000 },
                    { "actual_amount", 2990 } } },
            { "product", QJsonObject { { "pois", QJsonArray { QJsonObject { { "poi_id", "P1" } } } } } } } });
    }

    void cleanup()
    {
        m_meituan->holdReceiptAnswers(false);
        m_douyin->holdAnswers(DouyinStandIn::Held::None);
        m_meituan.reset();
        m_douyin.reset();
        m_dir.reset();
    }

    // Eight cases for each of the two doors, sixteen rows in all: lookup or use, Meituan or
    // Douyin, answered or never answered.
    void aHeldPlatformHoldsOnlyItsTerminal_data()
    {
        QTest::addColumn<QString>("door");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("douyin"); // a code Meituan does not take: Douyin holds its answer
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("stored"); // receipt|ticket|billing|in use

        const QJsonObject lookup { { "code", "M1" }, { "table_id", 0 } };
        const QJsonObject use { { "type", 0 }, { "receipt_code", "M1" }, { "id", 3 }, { "billing_id", 77 },
            { "deal_id", 11 }, { "dealgroup_id", 12 } };
        const QString late = QStringLiteral("网络请求超时，请检查网络");
        QJsonObject douyinLookup = lookup;
        douyinLookup.insert("code", "D1");
        // Only the code differs from the Meituan body, so D1 still travels with Meituan's deal_id
        // and dealgroup_id, and the stored use must name the Douyin coupon all the same.
        QJsonObject douyinUse = use;
        douyinUse.insert("receipt_code", "D1");
        for (const QString door : { "websocket", "relay" }) {
            QTest::addRow("%s, lookup, answered", qPrintable(door))
                << door << "antiVerifyCouponPrepares" << false << lookup << true << 200 << "查询成功"
                << QStringList();
            QTest::addRow("%s, lookup, never answered", qPrintable(door))
                << door << "antiVerifyCouponPrepares" << false << lookup << false << 408 << late
                << QStringList();
            QTest::addRow("%s, use, answered", qPrintable(door))
                << door << "meituanverifyCoupons" << false << use << true << 200 << "核销成功"
                << QStringList { "M1|1000|77|1" };
            QTest::addRow("%s, use, never answered", qPrintable(door))
                << door << "meituanverifyCoupons" << false << use << false << 408 << late << QStringList();
            QTest::addRow("%s, douyin lookup, answered", qPrintable(door))
                << door << "antiVerifyCouponPrepares" << true << douyinLookup << true << 200 << "查询成功"
                << QStringList();
            // The one timeout that is expected as 400; the other three cases give 408 with the
            // same message.
            QTest::addRow("%s, douyin lookup, never answered", qPrintable(door))
                << door << "antiVerifyCouponPrepares" << true << douyinLookup << false << 400 << late
                << QStringList();
            // The stored receipt is V1, not the code D1 that was sent, so rows for Douyin can't be
            // looked up by the code.
            QTest::addRow("%s, douyin use, answered", qPrintable(door))
                << door << "meituanverifyCoupons" << true << douyinUse << true << 200 << "验券成功"
                << QStringList { "V1|1001|77|1" };
            QTest::addRow("%s, douyin use, never answered", qPrintable(door))
                << door << "meituanverifyCoupons" << true << douyinUse << false << 408 << late
                << QStringList();
        }
    }

    // Goes through four stages: the request is held at the platform, other terminals are served,
    // the reply arrives by answer or by timeout, and a use is then repeated to show that it is
    // stored once.
    void aHeldPlatformHoldsOnlyItsTerminal()
    {
        QFETCH(QString, door);
        QFETCH(QString, signal);
        QFETCH(bool, douyin);
        QFETCH(QJsonObject, body);
        QFETCH(bool, answers);
        const bool websocket = door == QLatin1String("websocket");
        const bool lookup = signal == QLatin1String("antiVerifyCouponPrepares");
        // The platform that holds its answer: Meituan's prepare or consume, Douyin's prepare or
        // verify (Meituan refusing the code at once).
        const auto hold = [&](bool held) {
            if (!douyin)
                m_meituan->holdReceiptAnswers(held);
            else
                m_douyin->holdAnswers(!held ? DouyinStandIn::Held::None
                        : lookup            ? DouyinStandIn::Held::Prepare
                                            : DouyinStandIn::Held::Verify);
        };
        // Counts the requests at the step being held. A Douyin lookup is seen in prepares() and a
        // Douyin use in verifies(), matching the choice made in hold.
        const auto asked = [&] {
            return !douyin ? m_meituan->requests() : lookup ? m_douyin->prepares() : m_douyin->verifies();
        };
        const auto unitsUsed
            = [&] { return douyin ? m_douyin->certificatesUsed("D1") : m_meituan->unitsUsed("M1"); };
        // Answered rows get 10 seconds, so the checks made during the hold don't run into the
        // timeout. The others get 400 ms to end quickly, which must still leave room for the other
        // terminals to be served before the late reply arrives.
        const int timeout = std::exchange(g_httpGetTimeoutMs, answers ? 10000 : 400);
        // A failing QVERIFY or QCOMPARE returns from the function at once; the guard puts the
        // global back on that path too.
        const auto restore = qScopeGuard([timeout] { g_httpGetTimeoutMs = timeout; });

        TerminalDoors doors;
        QVERIFY(doors.open(m_certificates));
        const RemoteCaller::Account staff { 1, 1, 0, false, { "trade" } };
        // The sql table gains one row per stored use, so its size is taken before anything is sent
        // and compared near the end.
        const QString mirrored = LocalSql::column("select count(*) from sql").value(0);
        // The hold has to be in place before the command goes out, or the platform could answer
        // before the checks below look.
        hold(true);
        const int askedBefore = asked();
        // A running counter, so only its difference counts: it must read the same once the reply
        // is in.
        const int nestedWaits = HttpMgr::NestedWaitsWhileServing();
        QJsonObject now;
        if (websocket) {
            RemoteCaller::openSession("app-1", staff);
            doors.send("orders", signal, body, RemoteCaller::kApp, "app-1");
            // The same staff app's next command waits for it.
            doors.send("poolTable", "selectPoolTableCloud", {}, RemoteCaller::kApp, "app-1");
        } else {
            // A relayed command runs under a client id derived from the app's, so the session is
            // opened for that id. The relay returns at once with an object holding answerLater,
            // and replyOf() later finds the real reply by that object.
            RemoteCaller::openSession(RemoteCaller::relayedClientId("app-1"), staff);
            now = doors.relay("orders," + signal, body, RemoteCaller::kApp, "app-1");
            QVERIFY(now.contains("answerLater"));
        }
        // From here on the request is known to be waiting at the platform. Without this wait the
        // checks below could pass simply because nothing had been asked yet.
        QTRY_COMPARE(asked(), askedBefore + 1);

        // Other terminals are served meanwhile, each with its own reply.
        doors.send("poolTable", "selectPoolTableCloud", {}, RemoteCaller::kMiniProgram, "m2");
        const QJsonObject boardNow
            = doors.relay("poolTable,selectPoolTables", {}, RemoteCaller::kSmartScreen, "screen-3");
        // One terminal comes in by websocket and one by relay, so both doors are shown to stay
        // open during the hold.
        QVERIFY(QTest::qWaitFor(
            [&] { return !doors.framesTo("m2").isEmpty() && !doors.replyOf(boardNow).isEmpty(); }, 5000));
        QCOMPARE(
            doors.framesTo("m2").first().value("signal").toString(), QStringLiteral("selectPoolTableCloud"));
        QCOMPARE(doors.replyOf(boardNow).value("signal").toString(), QStringLiteral("selectPoolTables"));
        // Empty means two things for the websocket: the held command has no reply yet, and the
        // table query queued behind it hasn't overtaken it.
        QVERIFY(doors.framesTo("app-1").isEmpty());
        QVERIFY(websocket || doors.replyOf(now).isEmpty());
        // Nothing may be stored on the strength of a request alone, before the platform has
        // answered.
        QCOMPARE(uses(), QStringList());

        // In the unanswered rows the hold stays on, so the reply awaited next can only come from
        // the timeout.
        if (answers)
            hold(false);
        QJsonObject reply;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // value(0) on an empty list gives an empty object, so the wait simply goes on
                // until the first frame is there.
                reply = websocket ? doors.framesTo("app-1").value(0) : doors.replyOf(now);
                return !reply.isEmpty();
            },
            15000));
        // For unanswered rows this is the first release. It has to precede the retry below, which
        // needs an answer from the same platform.
        hold(false);
        QCOMPARE(HttpMgr::NestedWaitsWhileServing(), nestedWaits);
        QCOMPARE(reply.value("signal").toString(), signal);
        // QTEST compares with the data column of that name, which is why status, message and
        // stored are not fetched above.
        QTEST(reply.value("status").toInt(), "status");
        QTEST(reply.value("message").toString(), "message");
        QTEST(uses(), "stored");
        // The queued table query is answered second, after the voucher reply, which shows that
        // commands of one terminal keep their order.
        if (websocket) {
            QVERIFY(QTest::qWaitFor([&] { return doors.framesTo("app-1").size() == 2; }, 5000));
            QCOMPARE(doors.framesTo("app-1").at(1).value("signal").toString(),
                QStringLiteral("selectPoolTableCloud"));
        }
        // A lookup must not use up the voucher, whether it was answered or not. The remaining
        // checks concern uses only, hence the early return.
        if (lookup) {
            QCOMPARE(reply.value("data").toArray().size(), answers ? 1 : 0);
            QCOMPARE(unitsUsed(), 0);
            return;
        }
        const QStringList stored = uses();
        // An answered use adds one row to the sql table; a use that timed out stored nothing and
        // adds none.
        QCOMPARE(
            LocalSql::column("select count(*) from sql").value(0).toInt(), mirrored.toInt() + stored.size());
        // The use names the venue's coupon: the app sends Meituan's fields, Douyin's lookup names
        // the product (nothing pulled for it).
        if (!stored.isEmpty()) {
            QCOMPARE(LocalSql::column("select couponId from antiVerifyCoupon"),
                LocalSql::column(douyin ? "select id from coupon where sku_id = 'S1'"
                                        : "select id from coupon where deal_id = 11"));
            QCOMPARE(m_douyin->productRequests(), 0);
        }
        // The platform used the unit either way; a retry (Meituan: the same request id; Douyin:
        // asking first what the lost verify used) stores it once.
        QTRY_COMPARE(unitsUsed(), 1);
        // Called directly rather than through a door, so the reply is the return value, and only
        // after the nested waits were compared. An answered use is already stored, so the repeat
        // gives 400; after a timeout the repeat gives 200 and stores the missing row.
        const QJsonObject again = meituanVerify(body);
        QCOMPARE(again.value("status").toInt(), answers ? 400 : 200);
        QCOMPARE(uses(), QStringList { douyin ? "V1|1001|77|1" : "M1|1000|77|1" });
        QCOMPARE(unitsUsed(), 1);
        // Still 1 after the repeat, so the recovery did not count as a second use at the platform.
        QCOMPARE(douyin ? m_douyin->verifies() : m_meituan->consumes("M1"), 1);
    }

    // Two staff apps use the same code while the platform holds the first use: the second is
    // refused at once (it is not told the code was used for it too), the first stores its unit
    // once the platform answered, and a use after that finds the code used.
    void aCodeIsUsedOnceAtATime_data()
    {
        QTest::addColumn<bool>("douyin");
        QTest::addColumn<QString>("stored");
        QTest::newRow("meituan") << false << "M1|1000|77|1";
        QTest::newRow("douyin") << true << "V1|1001|77|1";
    }

    // Sends the same use three times: from app-1 while held, from app-2 during the hold, and from
    // app-2 again after the first one finished.
    void aCodeIsUsedOnceAtATime()
    {
        QFETCH(bool, douyin);
        const QString code = douyin ? "D1" : "M1";
        const QJsonObject use { { "type", 0 }, { "receipt_code", code }, { "id", 3 }, { "billing_id", 77 },
            { "deal_id", 11 }, { "dealgroup_id", 12 } };
        TerminalDoors doors;
        QVERIFY(doors.open(m_certificates));
        // Both sessions carry the same account and differ only in client id, so they count as
        // separate terminals and the second command isn't just queued behind the first.
        for (const QString app : { "app-1", "app-2" })
            RemoteCaller::openSession(app, RemoteCaller::Account { 1, 1, 0, false, { "trade" } });
        const auto hold = [&](bool held) {
            if (!douyin)
                m_meituan->holdReceiptAnswers(held);
            else
                m_douyin->holdAnswers(held ? DouyinStandIn::Held::Verify : DouyinStandIn::Held::None);
        };
        hold(true);
        doors.send("orders", "meituanverifyCoupons", use, RemoteCaller::kApp, "app-1");
        // Makes sure the first use has reached the platform before the second is sent; otherwise
        // it would be open which of them gets refused.
        QTRY_COMPARE(douyin ? m_douyin->verifies() : m_meituan->consumes(code), 1);
        doors.send("orders", "meituanverifyCoupons", use, RemoteCaller::kApp, "app-2");
        QTRY_COMPARE(doors.framesTo("app-2").size(), 1);
        QCOMPARE(doors.framesTo("app-2").first().value("status").toInt(), 400);
        QCOMPARE(doors.framesTo("app-2").first().value("message").toString(),
            QStringLiteral("该券码正在核销，请稍后再试"));
        // The refusal went to app-2 alone, and app-1 is still waiting for its own answer.
        QVERIFY(doors.framesTo("app-1").isEmpty());

        hold(false);
        // Allows 15 seconds instead of the macro's usual 5.
        QTRY_COMPARE_WITH_TIMEOUT(doors.framesTo("app-1").size(), 1, 15000);
        QCOMPARE(doors.framesTo("app-1").first().value("status").toInt(), 200);
        QFETCH(QString, stored);
        QCOMPARE(uses(), QStringList { stored });
        // The code is no longer being used but already used, so this is again a 400, as the second
        // frame to app-2, and the stored row stays as it was.
        doors.send("orders", "meituanverifyCoupons", use, RemoteCaller::kApp, "app-2");
        QTRY_COMPARE(doors.framesTo("app-2").size(), 2);
        QCOMPARE(doors.framesTo("app-2").at(1).value("status").toInt(), 400);
        QCOMPARE(uses(), QStringList { stored });
        // Of the three commands only the first reached the platform's use step.
        QCOMPARE(douyin ? m_douyin->verifies() : m_meituan->consumes(code), 1);
    }

    // A coupon not stored here pulls the platform's catalogue on the way: the pages are asked as
    // steps of the relayed command, which answers later with no nested wait, and what was pulled
    // is stored in its turn (a use names the pulled coupon).
    void aCataloguePulledOnTheWayAnswersLater_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("gone"); // the coupon not stored here: "deal" or "sku"
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("stored"); // receipt|ticket|billing|in use

        const QJsonObject use { { "type", 0 }, { "receipt_code", "M1" }, { "id", 3 }, { "billing_id", 77 },
            { "deal_id", 11 }, { "dealgroup_id", 12 } };
        // Both lookups end in 400 with this message even though the pull succeeds, while the
        // Meituan use goes through with 200. The catalogue entries set up here carry nothing like
        // kConditions, unlike the seeded coupons.
        const QString pulled = QStringLiteral("请先配置优惠券团购定时");
        QTest::newRow("meituan lookup") << "antiVerifyCouponPrepares"
                                        << QJsonObject { { "code", "M1" }, { "table_id", 0 } } << "deal"
                                        << 400 << pulled << QStringList();
        QTest::newRow("meituan use") << "meituanverifyCoupons" << use << "deal" << 200 << "核销成功"
                                     << QStringList { "M1|1000|77|1" };
        QTest::newRow("douyin lookup") << "antiVerifyCouponPrepares"
                                       << QJsonObject { { "code", "D1" }, { "table_id", 0 } } << "sku" << 400
                                       << pulled << QStringList();
    }

    void aCataloguePulledOnTheWayAnswersLater()
    {
        QFETCH(QString, signal);
        QFETCH(QJsonObject, body);
        QFETCH(QString, gone);
        const bool deal = gone == QLatin1String("deal");
        // Removes just the coupon the row is about, so the code still exists at the platform but
        // has no stored match.
        QVERIFY(LocalSql::runAll({ deal ? "delete from coupon where ticket_id = 1000"
                                        : "delete from coupon where ticket_id = 1001" }));
        // Ids 11 and 12 are those of receipt M1, so the pulled deal is the one the receipt belongs
        // to. Douyin's counterpart is the product set in init().
        m_meituan->setDeals(QJsonArray { QJsonObject { { "dealId", 11 }, { "dealGroupId", 12 },
            { "title", "两小时畅打" }, { "price", 39.9 }, { "marketPrice", 60 },
            { "receiptEndDate", SystemClock::now().addDays(30).toString("yyyy-MM-dd HH:mm:ss") } } });
        TerminalDoors doors;
        QVERIFY(doors.open(m_certificates));
        RemoteCaller::openSession(
            RemoteCaller::relayedClientId("app-1"), RemoteCaller::Account { 1, 1, 0, false, { "trade" } });
        const int nestedWaits = HttpMgr::NestedWaitsWhileServing();

        const QJsonObject now = doors.relay("orders," + signal, body, RemoteCaller::kApp, "app-1");
        // Nothing is held in this test; the command still answers later because its catalogue
        // request goes out on the way.
        QVERIFY(now.contains("answerLater"));
        QJsonObject reply;
        QVERIFY(QTest::qWaitFor(
            [&] {
                reply = doors.replyOf(now);
                return !reply.isEmpty();
            },
            15000));
        QCOMPARE(HttpMgr::NestedWaitsWhileServing(), nestedWaits);
        // One catalogue request is enough, and it goes to the platform whose coupon was removed.
        QCOMPARE(deal ? m_meituan->dealRequests() : m_douyin->productRequests(), 1);
        QTEST(reply.value("status").toInt(), "status");
        QTEST(reply.value("message").toString(), "message");
        QTEST(uses(), "stored");
        // The pulled coupon is stored, and a use names it.
        const QString pulled = LocalSql::column(deal ? "select id from coupon where ticket_id = 1000 and deal_id = 11"
                                                     : "select id from coupon where ticket_id = 1001 and sku_id = 'S1'")
                                   .value(0);
        // value(0) of an empty result is an empty string, so this fails when the pull left no row
        // with the expected ticket and deal or sku.
        QVERIFY(!pulled.isEmpty());
        // Only the Meituan use stores a row; for the lookups there is no couponId to compare.
        if (!uses().isEmpty())
            QCOMPARE(LocalSql::column("select couponId from antiVerifyCoupon"), QStringList { pulled });
    }
};

// Supplies main(). The moc include after it is needed because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(TerminalVouchersTest)
#include "TerminalVouchersTest.moc"
