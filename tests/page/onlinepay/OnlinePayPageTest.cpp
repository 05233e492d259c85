#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/PayServiceStandIn.h"
#include "support/TestCertificates.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000061");
const QString kSecret = QStringLiteral("Online-pay-0wner");
// The program and this test run on one clock pinned here: the seeded times are fixed.
const QString kPinned = QStringLiteral("2026-12-14 15:00:00");

// The ways of paying the table panel offers, as its first pay line's select lists them.
QString offeredPayTypes(const QString &expected)
{
    return QStringLiteral(
        "(() => { const s = document.querySelector('.table-panel .checkout-pay .pay-line .pay-type'); if "
        "(!s) return false;"
        " if (!s.classList.contains('ivu-select-visible')) s.querySelector('.ivu-select-selection').click();"
        " return [...s.querySelectorAll('.ivu-select-item')].map((x) => x.textContent.trim()).join(',') === "
        "%1 })()")
        .arg(quoted(expected));
}

QString stateShows(const QString &text)
{
    return QStringLiteral("(document.querySelector('.online-pay .pay-state') || {}).textContent === %1")
        .arg(quoted(text));
}

} // namespace

// The online payment tab of the settings screen in the real program, against a stand-in of the
// payment service over TLS: the application registers the venue's account and is followed to
// its approval, the switch, the pay configuration and the static pay code saved to the desktop;
// the table's payment panel offers the ways of paying that the state allows.
class OnlinePayPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void applyAndFollowToApproval();
    void panelFollowsTheSwitch();

private:
    bool openPanel();
    bool openSetUp();
    bool setSwitch(bool on);
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(';'); }

    TestCertificates m_certificates;
    std::unique_ptr<PayServiceStandIn> m_service;
    QTemporaryDir m_home;
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void OnlinePayPageTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    m_service = std::make_unique<PayServiceStandIn>(
        m_certificates.path(QStringLiteral("server.pem")), m_certificates.path(QStringLiteral("server.key")));
    QVERIFY(m_service->start());
    // The service checks each request's timestamp against the pinned clock the program signs with.
    m_service->setClock(&SystemClock::currentSecsSinceEpoch);
    m_service->setPayQrRaw(QStringLiteral("https://pay.example/q/venue-61"));
    // One table in play for an hour.
    const QString start = QDateTime::fromString(kPinned, QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                              .addSecs(-3600)
                              .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const auto seed = [start] {
        return LocalSql::runAll({
            "insert into chargeSetting (id, name, mode_id, starting_time, exceed_type, member_card_deduct, "
            "member_card_discount, serve) values (1, '标准计费', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule (id, set_id, start_time, end_time, price, section_time) values (1, 1, 0, "
            "0, 60, 0)",
            "insert into chargeSetting_copy1 (setting_id, id, name, mode_id, starting_time, exceed_type, "
            "member_card_deduct, member_card_discount, serve) values (11, 1, '标准计费', 1, 0, 1, 1, 1, 0)",
            "insert into chargeRule_copy1 (setting_ids, id, set_id, setting_id, start_time, end_time, price, "
            "section_time) values (1, 1, 1, 11, 0, 0, 60, 0)",
            "insert into poolTableType (id, name, default_set, else_choose_set, type, weight) values "
            "(1, '中式八球', 1, '1', 1, 1)",
            "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount) "
            "values "
            "(1, 1, 1, 1, 1, 1, 1)",
            "insert into orders (id, type, status, source) values (400, 1, 6, 0)",
            QStringLiteral(
                "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, setting_id, "
                "start, timer, stop_billing_second, site_use_fee, original_price, origin_billing_price, "
                "serve_price, buy_fee, comm, origin_buy_fee, price, user_id, member_id, member_type, is_pay, "
                "start_admin_id, discount) values (40, 0, 1, 1, 400, 1, 11, '%1', '%1', 0, 60, 60, 60, 0, "
                "0, 0, 0, 60, 0, 0, 0, 0, '收银', 1)")
                .arg(start),
        });
    };
    const QString base = m_service->baseUrl();
    const QString ca = m_certificates.path(QStringLiteral("ca.pem"));
    QVERIFY2(m_venue.startPinned(kPinned, seed,
                 [base, ca](TestAppDir &dir) {
                     dir.setConfig("ENDPOINTS", "payUrl", base);
                     dir.setConfig("ENDPOINTS", "payTestUrl", base);
                     dir.setConfig("WEBSOCKET", "caFile", ca);
                 },
                 { { QStringLiteral("HOME"), m_home.path() },
                     { QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")) } }),
        qPrintable(m_venue.errorText()));
}

void OnlinePayPageTest::cleanupTestCase()
{
    m_venue.stop();
    m_service.reset();
}

bool OnlinePayPageTest::openPanel()
{
    m_page.evaluate(closeTablePanel());
    return m_venue.openTradeBoard(1)
        && m_page.waitUntil(tableCard(1) + QStringLiteral(".click() === undefined"))
        && m_page.waitUntil(
            QStringLiteral("!!document.querySelector('.table-panel .checkout-pay .pay-line')"));
}

// The settings screen's online payment tab, the table panel closed first.
bool OnlinePayPageTest::openSetUp()
{
    // A select left open closes with a click elsewhere; then the panel.
    m_page.evaluate(QStringLiteral("document.body.click(), true"));
    m_page.evaluate(closeTablePanel());
    return m_venue.openScreen("setUp") && m_page.waitUntil(showTab("在线支付"));
}

bool OnlinePayPageTest::setSwitch(bool on)
{
    const QString checked = QStringLiteral(
        "document.querySelector('.online-pay .pay-in-use').classList.contains('ivu-switch-checked')");
    if (m_page.evaluate(checked).toBool() == on)
        return true;
    return m_page.evaluate(click(".online-pay .pay-in-use")).toBool()
        && m_venue.waitMessage(QStringLiteral("设置成功")) && m_page.waitUntil(on ? checked : "!" + checked);
}

void OnlinePayPageTest::applyAndFollowToApproval()
{
    // Before any application the counter takes the venue's own ways of paying.
    QVERIFY(openPanel());
    QVERIFY(m_page.waitUntil(offeredPayTypes(QStringLiteral("现金,微信,支付宝,银联,聚合固码"))));

    QVERIFY(openSetUp());
    QVERIFY(m_page.waitUntil(stateShows("未申请")));
    QVERIFY(m_page
                .evaluate(QStringLiteral("document.querySelector('.online-pay "
                                         ".pay-in-use').classList.contains('ivu-switch-disabled')"))
                .toBool());
    QVERIFY(m_service->paths().isEmpty());

    QVERIFY(m_page.waitUntil(click(".online-pay .pay-apply")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("申请开通服务成功")));
    QVERIFY(m_page.waitUntil(stateShows("待审核")));
    QCOMPARE(value("select account_id || '|' || is_use || '|' || account_state from online_pay_bind_account"),
        QStringLiteral("10001|1|1"));
    const QString keyLine = m_service->lastPrivateKey().split('\n').value(5);
    QVERIFY(!value("select value from sql").contains(keyLine));
    QCOMPARE(m_service->totalRefusals(), 0);

    // The service approves; the cashier asks again.
    m_service->setServiceStatus(QStringLiteral("pay"), 8);
    QVERIFY(m_page.waitUntil(click(".online-pay .pay-refresh")));
    QVERIFY(m_page.waitUntil(stateShows("已通过")));
    QVERIFY(m_page.waitUntil(rowShows(
        ".online-pay .pay-config .ivu-table-row", { "pay_qr_raw", "https://pay.example/q/venue-61" })));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "(document.querySelector('.online-pay .pay-code-image') || {}).naturalWidth === 300")));
    // Registered in use; approved, the switch can be moved.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "!document.querySelector('.online-pay .pay-in-use').classList.contains('ivu-switch-disabled')")));
    QVERIFY(setSwitch(false));
    QCOMPARE(value("select is_use from online_pay_bind_account"), QStringLiteral("0"));
    QVERIFY(setSwitch(true));
    QCOMPARE(value("select is_use from online_pay_bind_account"), QStringLiteral("1"));

    const QString desktop
        = QDir(m_home.filePath(QStringLiteral("Desktop"))).filePath(QStringLiteral("静态支付码.png"));
    QVERIFY(m_page.waitUntil(click(".online-pay .pay-code-save")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("下载成功")));
    QCOMPARE(QImage(desktop).size(), QSize(300, 300));
    QVERIFY(m_venue.shoot(QStringLiteral("setup-online-pay.png")));
}

// In use: the customer's payment code, cash and the fixed code by hand; switched off: the venue's
// fixed code and cash, with the code at hand.
void OnlinePayPageTest::panelFollowsTheSwitch()
{
    QVERIFY(openPanel());
    QVERIFY(m_page.waitUntil(offeredPayTypes(QStringLiteral("聚合支付,现金,聚合固码"))));

    QVERIFY(openSetUp());
    QVERIFY(m_page.waitUntil(stateShows("已通过")));
    QVERIFY(setSwitch(false));
    QCOMPARE(value("select is_use from online_pay_bind_account"), QStringLiteral("0"));

    QVERIFY(openPanel());
    QVERIFY(m_page.waitUntil(offeredPayTypes(QStringLiteral("聚合固码,现金"))));
    // The open list of ways is closed first: a click elsewhere while it is open only closes it.
    m_page.evaluate(QStringLiteral("document.body.click(), true"));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('.table-panel .checkout-pay "
                                            ".pay-type').classList.contains('ivu-select-visible')")));
    QVERIFY(m_page.waitUntil(click(".table-panel .checkout-pay .pay-static-code")));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "[...document.querySelectorAll('.pay-static-code-image')].some((i) => i.naturalWidth === 300)")));
}

QTEST_MAIN(OnlinePayPageTest)
#include "OnlinePayPageTest.moc"
