/*
 * Follows one venue row of the stadium table from unbound, through a Meituan binding and its
 * revocation, to a claimed Douyin shop. The local services have to listen before the program
 * starts, because their addresses are written into its configuration. The Meituan side is
 * asynchronous: the relay holds a prepared answer until the program's polling fetches it. The
 * Douyin side goes step by step from an account to a list of shops and a claim, on the screen that
 * the first slot opened.
 */
#include "support/CouponPlatforms.h"
#include "support/Keyboard.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"

#include <QJsonArray>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000064");
const QString kSecret = QStringLiteral("Warrant-0wner-pass");
const char *const kDeveloper = "108264";
const char *const kKey = "k7q2m9x4c1v8b3n6";
const char *const kClientSecret = "5e73a3c48231eb572deeaffcd626abcd";

// An element that is missing gives undefined, which equals no text, so a wait goes on instead of
// ending in a script error.
QString textIs(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.trim() === %2")
        .arg(quoted(selector), quoted(text));
}

} // namespace

// The platform authorisation screen in the real program: the Meituan page shown as frame and QR
// code while the program polls the cloud's relay, the status turning to bound, the revocation
// after its confirmation, and the Douyin shop found and claimed. Real HTTP on loopback for the
// platforms and the relay. Screenshot "warrant.png" goes to $TAV_SCREENSHOT_DIR.
class WarrantPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void meituanBindingAndRevocation();
    void douyinShopClaimed();

private:
    // The services are declared above m_venue and so are destroyed after it: the program never
    // outlives what it talks to.
    MeituanStandIn m_meituan { kDeveloper, kKey };
    DouyinStandIn m_douyin { kClientSecret, QStringLiteral("clt.warrant") };
    PlatformRelayCloud m_relay;
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void WarrantPageTest::initTestCase()
{
    QVERIFY(m_meituan.start());
    QVERIFY(m_douyin.start());
    QVERIFY(m_relay.start());
    m_douyin.setShops(QJsonArray { QJsonObject {
        { "poi_id", "7012345" }, { "poi_name", "星牌台球(五一店)" }, { "address", "五一大道 88 号" } } });
    const auto configure = [this](TestAppDir &dir) {
        // The developer id, key and client secret are the values the services were built with, so
        // both sides work with the same ones. The API and the authorisation address of a platform
        // lead to the same local service.
        dir.setConfig("ENV_PRODUCTION", "webUrl", m_relay.webUrl());
        dir.setConfig("MEITUAN", "developerId", kDeveloper);
        dir.setConfig("MEITUAN", "signKey", kKey);
        dir.setConfig("MEITUAN", "apiUrl", m_meituan.apiUrl());
        dir.setConfig("MEITUAN", "authUrl", m_meituan.apiUrl());
        dir.setConfig("DOUYIN", "apiUrl", m_douyin.apiUrl());
        dir.setConfig("DOUYIN", "authUrl", m_douyin.apiUrl());
        dir.setConfig("DOUYIN", "clientSecret", kClientSecret);
    };
    // The clock is fixed because the expiry date stored later is counted from it. No rows are
    // seeded, so the callback has nothing to do but succeed.
    QVERIFY2(m_venue.startPinned(
                 QStringLiteral("2026-12-15 10:00:00"), [] { return true; }, configure),
        qPrintable(m_venue.errorText()));
}

void WarrantPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void WarrantPageTest::meituanBindingAndRevocation()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("warrant")));
    QVERIFY(m_page.waitUntil(textIs(".status-meituan", QStringLiteral("美团：未授权"))));
    // Prepared before the start button is clicked, so that the answer is ready when the polling
    // begins. expireIn is in seconds, here 30 days.
    m_relay.armMeituan(QJsonObject { { "accessToken", "TOKEN-PAGE" }, { "refreshToken", "R-PAGE" },
                           { "expireIn", 30 * 86400 }, { "opBizCode", "BIZ7" } },
        3);
    QVERIFY(m_page.waitUntil(click(".warrant-start")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("(document.querySelector('.warrant-frame') || {}).src?.includes('/general/auth?')")));
    // A width above zero means the picture was decoded; a source address alone would not show
    // that.
    QVERIFY(
        m_page.waitUntil(QStringLiteral("(document.querySelector('.warrant-qr') || {}).naturalWidth > 0")));
    QVERIFY(m_venue.shoot(QStringLiteral("warrant.png")));

    // Gets a longer wait of 20 seconds, since the status changes only after the polling has
    // fetched the answer.
    QVERIFY(m_page.waitUntil(textIs(".status-meituan", QStringLiteral("美团：已授权")), 20000));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('.warrant-frame')")));
    // 2026-12-15 plus 30 days is 2027-01-14.
    QCOMPARE(storedRows(m_venue.db(), "select token, timeoutDate from stadium where id != 0"),
        QStringList { QStringLiteral("TOKEN-PAGE|2027-01-14") });

    QVERIFY(m_page.waitUntil(click(".warrant-revoke")));
    QVERIFY(m_page.waitUntil(confirmShown(QStringLiteral("确定解除此授权"))));
    QVERIFY(m_page.waitUntil(textIs(".status-meituan", QStringLiteral("美团：未授权"))));
    // Two bars with nothing around them are three empty columns: the revocation clears both tokens
    // and the date.
    QCOMPARE(storedRows(m_venue.db(), "select token, refresh_token, timeoutDate from stadium where id != 0"),
        QStringList { QStringLiteral("||") });
}

void WarrantPageTest::douyinShopClaimed()
{
    QVERIFY(m_page.waitUntil(click(".warrant-douyin")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.douyin-account input')")));
    QVERIFY(Keyboard::typeKeys(m_page, QStringLiteral(".douyin-account input"), QStringLiteral("A100")));
    QVERIFY(m_page.waitUntil(click(".douyin-find")));
    QVERIFY(m_page.waitUntil(rowShows(".douyin-shop-row", { "7012345", "星牌台球(五一店)" })));
    QVERIFY(m_page.waitUntil(click(".douyin-claim")));
    QVERIFY(m_page.waitUntil(textIs(".status-douyin", QStringLiteral("抖音：已授权"))));
    // poi_id comes from the shop that was claimed and account_id from the text typed to find it.
    QCOMPARE(storedRows(m_venue.db(), "select poi_id, account_id from stadium where id != 0"),
        QStringList { QStringLiteral("7012345|A100") });
}

QTEST_MAIN(WarrantPageTest)
#include "WarrantPageTest.moc"
