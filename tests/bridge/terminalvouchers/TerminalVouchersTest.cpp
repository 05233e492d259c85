#include "app/RemoteCommands.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "billing/coupons/MeituanVouchers.h"
#include "db/Database.h"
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

// A staff app's voucher lookup and use wait on Meituan: sent by a terminal (over the websocket or
// relayed by the page) they are answered later, the platform holding its answer meanwhile; the
// same terminal's next command waits its turn while another terminal is served. A platform that
// never answers is told as such and nothing is stored; a use answered later stores its unit once.
class TerminalVouchersTest : public QObject
{
    Q_OBJECT

    static constexpr const char *kDeveloper = "108264";
    static constexpr const char *kKey = "k7q2m9x4c1v8b3n6";
    static constexpr const char *kConditions
        = R"({"table":{"state":1,"deduct_minute":60,"poolTableType":[]}})";

    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<MeituanStandIn> m_meituan;

    static QStringList uses()
    {
        return LocalSql::rows(
            "select receipt_code, ticket_id, billing_id, isAntiVerify from antiVerifyCoupon "
            "order by id");
    }

private slots:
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
        g_strStadiumId = "15";
        g_strMeituanToken = "mt-token";
        Database::meituanErrorMessageFunc();
        const QString end = SystemClock::today().addDays(20).toString("yyyy-MM-dd");
        QVERIFY(LocalSql::runAll({
            "insert into stadium(id, name, timeoutDate, poi_id) values(15, '星牌台球', '" + end + "', '')",
            QString("insert into "
                    "coupon(name,price,page,ticket_id,pay_price,is_online,deal_id,dealgroup_id,minute,"
                    "conditions) values('两小时畅打',60,99999,1000,39.9,1,11,12,-1,'%1')")
                .arg(kConditions),
            "delete from sql",
        }));
        m_meituan->addReceipt("M1", 11, 12, 1);
    }

    void cleanup()
    {
        m_meituan->holdReceiptAnswers(false);
        m_meituan.reset();
        m_dir.reset();
    }

    void aHeldPlatformHoldsOnlyItsTerminal_data()
    {
        QTest::addColumn<QString>("door");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("stored"); // receipt|ticket|billing|in use

        const QJsonObject lookup { { "code", "M1" }, { "table_id", 0 } };
        const QJsonObject use { { "type", 0 }, { "receipt_code", "M1" }, { "id", 3 }, { "billing_id", 77 },
            { "deal_id", 11 }, { "dealgroup_id", 12 } };
        const QString late = QStringLiteral("网络请求超时，请检查网络");
        for (const QString door : { "websocket", "relay" }) {
            QTest::addRow("%s, lookup, answered", qPrintable(door))
                << door << "antiVerifyCouponPrepares" << lookup << true << 200 << "查询成功" << QStringList();
            QTest::addRow("%s, lookup, never answered", qPrintable(door))
                << door << "antiVerifyCouponPrepares" << lookup << false << 408 << late << QStringList();
            QTest::addRow("%s, use, answered", qPrintable(door))
                << door << "meituanverifyCoupons" << use << true << 200 << "核销成功"
                << QStringList { "M1|1000|77|1" };
            QTest::addRow("%s, use, never answered", qPrintable(door))
                << door << "meituanverifyCoupons" << use << false << 408 << late << QStringList();
        }
    }

    void aHeldPlatformHoldsOnlyItsTerminal()
    {
        QFETCH(QString, door);
        QFETCH(QString, signal);
        QFETCH(QJsonObject, body);
        QFETCH(bool, answers);
        const bool websocket = door == QLatin1String("websocket");
        const int timeout = std::exchange(g_httpGetTimeoutMs, answers ? 10000 : 400);
        const auto restore = qScopeGuard([timeout] { g_httpGetTimeoutMs = timeout; });

        TerminalDoors doors;
        QVERIFY(doors.open(m_certificates));
        const RemoteCaller::Account staff { 1, 1, 0, false, { "trade" } };
        const QString mirrored = LocalSql::column("select count(*) from sql").value(0);
        m_meituan->holdReceiptAnswers(true);
        const int asked = m_meituan->requests();
        QJsonObject now;
        if (websocket) {
            RemoteCaller::openSession("app-1", staff);
            doors.send("orders", signal, body, RemoteCaller::kApp, "app-1");
            // The same staff app's next command waits for it.
            doors.send("poolTable", "selectPoolTableCloud", {}, RemoteCaller::kApp, "app-1");
        } else {
            RemoteCaller::openSession(RemoteCaller::relayedClientId("app-1"), staff);
            now = doors.relay("orders," + signal, body, RemoteCaller::kApp, "app-1");
            QVERIFY(now.contains("answerLater"));
        }
        QTRY_COMPARE(m_meituan->requests(), asked + 1);

        // Other terminals are served meanwhile, each with its own reply.
        doors.send("poolTable", "selectPoolTableCloud", {}, RemoteCaller::kMiniProgram, "m2");
        const QJsonObject boardNow
            = doors.relay("poolTable,selectPoolTables", {}, RemoteCaller::kSmartScreen, "screen-3");
        QVERIFY(QTest::qWaitFor(
            [&] { return !doors.framesTo("m2").isEmpty() && !doors.replyOf(boardNow).isEmpty(); }, 5000));
        QCOMPARE(
            doors.framesTo("m2").first().value("signal").toString(), QStringLiteral("selectPoolTableCloud"));
        QCOMPARE(doors.replyOf(boardNow).value("signal").toString(), QStringLiteral("selectPoolTables"));
        QVERIFY(doors.framesTo("app-1").isEmpty());
        QVERIFY(websocket || doors.replyOf(now).isEmpty());
        QCOMPARE(uses(), QStringList());

        if (answers)
            m_meituan->holdReceiptAnswers(false);
        QJsonObject reply;
        QVERIFY(QTest::qWaitFor(
            [&] {
                reply = websocket ? doors.framesTo("app-1").value(0) : doors.replyOf(now);
                return !reply.isEmpty();
            },
            15000));
        m_meituan->holdReceiptAnswers(false);
        QCOMPARE(reply.value("signal").toString(), signal);
        QTEST(reply.value("status").toInt(), "status");
        QTEST(reply.value("message").toString(), "message");
        QTEST(uses(), "stored");
        if (websocket) {
            QVERIFY(QTest::qWaitFor([&] { return doors.framesTo("app-1").size() == 2; }, 5000));
            QCOMPARE(doors.framesTo("app-1").at(1).value("signal").toString(),
                QStringLiteral("selectPoolTableCloud"));
        }
        if (signal == QLatin1String("antiVerifyCouponPrepares")) {
            QCOMPARE(reply.value("data").toArray().size(), answers ? 1 : 0);
            QCOMPARE(m_meituan->unitsUsed("M1"), 0);
            return;
        }
        const QStringList stored = uses();
        QCOMPARE(
            LocalSql::column("select count(*) from sql").value(0).toInt(), mirrored.toInt() + stored.size());
        // The platform used the unit either way; a retry (same request id) stores it once.
        QTRY_COMPARE(m_meituan->unitsUsed("M1"), 1);
        const QJsonObject again = meituanVerify(body);
        QCOMPARE(again.value("status").toInt(), answers ? 400 : 200);
        QCOMPARE(uses(), QStringList { "M1|1000|77|1" });
        QCOMPARE(m_meituan->unitsUsed("M1"), 1);
        QCOMPARE(m_meituan->consumes("M1"), 1);
    }
};

QTEST_MAIN(TerminalVouchersTest)
#include "TerminalVouchersTest.moc"
