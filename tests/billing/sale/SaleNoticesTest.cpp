#include "billing/sale/SaleNotices.h"

#include "app/state/globals.h"
#include "services/SystemClock.h"
#include "services/notices/NotifyManager.h"
#include "services/notices/TTsMessageClass.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/RecordedPopup.h"
#include "support/StandInCloud.h"
#include "support/TestAppDir.h"
#include "support/TestCertificates.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <mutex>

// What a sale tells about itself once stored: the spoken summary of a paid counter sale, the
// WeChat notice of a card that paid (on the cloud stand-in's path), the commodity list pushed to
// the terminals; and the announcement of a terminal's request.
class SaleNoticesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void spokenSummary_data();
    void spokenSummary();
    void afterTheCommit();
    void announcement_data();
    void announcement();

private:
    // Texts handed to the speaker while `spy` listened.
    static QString spoken(const QSignalSpy &spy);

    TestCertificates m_certificates;
    std::unique_ptr<TestAppDir> m_dir;
};

QString SaleNoticesTest::spoken(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &args : spy)
        texts << args.first().toString();
    return texts.join(',');
}

void SaleNoticesTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    NotifyManager::instance()->setPopupFactory([](int) { return new RecordedPopup; });
}

void SaleNoticesTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    m_dir->setConfig("WEBSOCKET", "caFile", m_certificates.path("ca.pem"));
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    g_strStadiumId = QStringLiteral("7");
    g_strStadiumName = QStringLiteral("星光台球");
    g_bHasRemoteClient = false;
    g_strWebSocketUrl = QStringLiteral("wss://127.0.0.1:1/newwss/"); // nothing answers there
    g_nPayVoice = 1;
    g_nAppTtsType = 1;
    g_nMiniProgramTtsType = 0;
    RecordedPopup::shown().clear();
    // Order 70 paid 28 in cash; 71 paid 12345.67 by WeChat, 5 by a fixed code (kind 6, not named)
    // and 3 by UnionPay; 72 is a gift. Table payments (type 1) of 70 never count.
    QVERIFY(LocalSql::runAll({
        "insert into payRecord (billing_record_id,pay_type,money,type,status) values "
        "(70,3,20,2,1),(70,3,8,2,1),(70,1,99,1,1),"
        "(71,6,5,2,1),(71,4,3,2,1),(71,1,12345.67,2,1)",
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into poolTable (id,number,pool_table_type_id) values (3,3,1)",
        "insert into billingRecord (id,number,poolNumber) values (40,3,3)",
    }));
}

void SaleNoticesTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

void SaleNoticesTest::spokenSummary_data()
{
    QTest::addColumn<qint64>("order");
    QTest::addColumn<double>("charged");
    QTest::addColumn<double>("erase");
    QTest::addColumn<bool>("gift");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("text");

    QTest::newRow("30, erase 2, cash 28")
        << qint64(70) << 30.0 << 2.0 << false << QString() << "商品一共30元，现金支付28元，抹零2元，";
    QTest::newRow("cents kept, kind 6 not named") << qint64(71) << 12353.67 << 0.0 << false << QString()
                                                  << "商品一共12353.67元，微信支付12345.67元，银联支付3元，";
    QTest::newRow("gift of 12") << qint64(72) << 12.0 << 0.0 << true << QString() << "商品一共12元，全部免单";
    QTest::newRow("card paid 36, 14 left")
        << qint64(72) << 46.0 << 0.0 << false << SaleNotices::memberText(36, 14)
        << "商品一共46元，会员卡扣除36元，会员卡剩余14元";
}

void SaleNoticesTest::spokenSummary()
{
    QFETCH(qint64, order);
    QFETCH(double, charged);
    QFETCH(double, erase);
    QFETCH(bool, gift);
    QFETCH(QString, member);
    QTEST(SaleNotices::summaryText(order, charged, erase, gift, member), "text");
}

void SaleNoticesTest::afterTheCommit()
{
    // The cloud's WeChat path and its websocket, both on loopback.
    HttpStandIn wechat;
    std::mutex mutex;
    std::vector<httplib::Request> posted;
    wechat.post(R"(/api/wechat/(\w+))", [&](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(mutex);
        posted.push_back(req);
        res.set_content(R"({"status":200})", "application/json");
    });
    QVERIFY(wechat.start());
    g_strCloudUrl = wechat.baseUrl();
    StandInCloud cloud;
    QVERIFY(cloud.start(m_certificates.path("server.pem"), m_certificates.path("server.key")));
    WebsocketC *client = WebsocketC::instance();
    client->closeConnection();
    client->openConnection(cloud.url());
    QVERIFY(QTest::qWaitFor([&] { return client->isConnected() && !cloud.frames.isEmpty(); }));
    g_bHasRemoteClient = true;
    auto lists = [&] {
        return std::count_if(cloud.frames.begin(), cloud.frames.end(),
            [](const QJsonObject &f) { return f.value("signal") == QLatin1String("commodityLists"); });
    };

    SaleNotices::CardConsumption card;
    card.tel = QStringLiteral("13800000000");
    card.charged = 12345.67;
    card.saleTime = QStringLiteral("2026-12-14 15:00:00");
    card.balance = 14;
    card.cardType = 1;
    card.memberName = QStringLiteral("王五");
    card.orderId = 70;
    card.userId = 9;
    SaleNotices::CardConsumption noPhone = card;
    noPhone.tel.clear();
    SaleNotices::Sale sale;
    sale.paidCounterSale = true;
    sale.orderId = 70;
    sale.charged = 30;
    sale.erase = 2;
    sale.wechat = { card, noPhone };

    // Payments not voiced: nothing spoken, the rest all the same.
    g_nPayVoice = 0;
    QSignalSpy started(TTsMessageClass::instance(), &TTsMessageClass::started);
    SaleNotices::send(sale);
    QTRY_COMPARE(lists(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return int(posted.size());
        }(),
        1, 30000);
    QCOMPARE(spoken(started), QString());
    {
        std::lock_guard<std::mutex> lock(mutex);
        const httplib::Request &req = posted.front();
        QCOMPARE(QString::fromStdString(req.path), QStringLiteral("/api/wechat/send_card_consume_msg"));
        const QStringList fields { "tel", "keyword1", "keyword2", "keyword3", "keyword4", "keyword5",
            "keyword6", "order_id", "venue_id", "user_id", "cardType" };
        QStringList values;
        for (const QString &f : fields)
            values << QString::fromStdString(req.get_param_value(f.toStdString()));
        QCOMPARE(values,
            (QStringList { "13800000000", "星光台球", "12345.67", "0", "2026-12-14 15:00:00", "14",
                "储值卡-王五", "70", "7", "9", "1" }));
    }

    // Voiced: the whole summary once.
    g_nPayVoice = 1;
    sale.wechat.clear();
    SaleNotices::send(sale);
    QTRY_COMPARE(spoken(started), QStringLiteral("商品一共30元，现金支付28元，抹零2元，"));
    QTRY_COMPARE(lists(), 2);
    // A table sale or a parked order speaks nothing but still pushes the list.
    SaleNotices::send(SaleNotices::Sale {});
    QTRY_COMPARE(lists(), 3);
    QCOMPARE(started.size(), 1);
    client->closeConnection();
}

void SaleNoticesTest::announcement_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("servedFor"); // the terminal kind the dispatcher serves; -1 none
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("message"); // the table's message row

    QTest::newRow("app, for a table")
        << R"({"server": 3, "billing_record_id": 40, "data": {"0": {"commodity_name": "可乐", "number": 2}}})"
        << -1 << "收到APP端的购买商品请求"
        << "收到APP端的购买商品请求"
        << "中式-3|可乐 x 2  ";
    QTest::newRow("smart screen, over the counter")
        << R"({"server": 4, "data": {"0": {"commodity_name": "可乐", "number": 1}}})" << -1
        << "收到智慧屏端的购买商品请求"
        << "收到智慧屏端的购买商品请求"
        << "";
    QTest::newRow("mini-program with speech off: shown only") << R"({"server": 2})" << -1 << ""
                                                              << "收到小程序端的购买商品请求"
                                                              << "";
    QTest::newRow("counter-sale source: not announced") << R"({"server": 3, "is_alone": 1})" << -1 << ""
                                                        << ""
                                                        << "";
    QTest::newRow("the counter's own sale") << R"({"server": 0})" << -1 << ""
                                            << ""
                                            << "";
    QTest::newRow("the dispatcher announces what it serves")
        << R"({"server": 3, "billing_record_id": 40})" << 3 << ""
        << ""
        << "";
}

void SaleNoticesTest::announcement()
{
    QFETCH(QString, request);
    QFETCH(int, servedFor);
    QFETCH(QString, spoken);
    QFETCH(QString, shown);
    QSignalSpy started(TTsMessageClass::instance(), &TTsMessageClass::started);
    {
        std::unique_ptr<RemoteCaller::Serving> serving;
        if (servedFor >= 0)
            serving = std::make_unique<RemoteCaller::Serving>(servedFor, QStringLiteral("c1"));
        SaleNotices::announceRequest(QJsonDocument::fromJson(request.toUtf8()).object());
    }
    if (spoken.isEmpty())
        QTest::qWait(100);
    QTRY_COMPARE(SaleNoticesTest::spoken(started), spoken);
    QStringList contents;
    for (const NotifyItem &item : RecordedPopup::shown())
        contents << item.content;
    QCOMPARE(contents.join(','), shown);
    QTEST(LocalSql::column("select poolNumber||'|'||commodity from message").join(','), "message");
}

QTEST_MAIN(SaleNoticesTest)
#include "SaleNoticesTest.moc"
