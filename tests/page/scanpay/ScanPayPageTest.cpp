#include "services/SystemClock.h"
#include "support/HourlyCharge.h"
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/PayServiceStandIn.h"
#include "support/TestCertificates.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000062");
const QString kSecret = QStringLiteral("Scan-pay-0wner");
// The program starts at this moment and its clock runs on from there; the seeded times are fixed.
const QString kStarted = QStringLiteral("2026-12-14 15:00:00");

QString pay(const QString &selector)
{
    return QStringLiteral(".table-panel .checkout-pay ") + selector;
}

QString dialogShows(const QString &selector, const QString &text)
{
    return QStringLiteral("[...document.querySelectorAll('.scan-pay %1')].some((e) => e.offsetParent && "
                          "e.textContent.includes(%2))")
        .arg(selector, quoted(text));
}

} // namespace

// Taking a table's bill by the customer's payment code in the real program, against a stand-in
// of the payment service over TLS: the payment panel offers it once online payment is approved
// and in use, the dialog takes the scanner's code, follows the transaction, and the table is
// closed and freed once the service says paid; a refused code leaves the table as it was.
class ScanPayPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void refusedCodeLeavesTheTable();
    void tableBillPaidByPaymentCode();
    void givenUpAfterAMinute();
    void stuckScanAskedAgainOrCancelled();
    void parkedBillsPaidByPaymentCode();

private:
    bool approveOnlinePayment();
    bool openPanel(int number = 1);
    bool enterScanAmount(const QString &payType = QStringLiteral("聚合支付"));
    bool pressSettle();
    bool scanDialogOpen();
    bool scanCode(const QString &code);
    QString paidByCode(int order, int owner, int kind);
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(';'); }

    TestCertificates m_certificates;
    std::unique_ptr<PayServiceStandIn> m_service;
    QTemporaryDir m_home;
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
    QString m_still; // what was still to pay when the amount was typed
};

void ScanPayPageTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    m_service = std::make_unique<PayServiceStandIn>(
        m_certificates.path(QStringLiteral("server.pem")), m_certificates.path(QStringLiteral("server.key")));
    QVERIFY(m_service->start());
    // The service checks each request's timestamp against the clock the program starts from.
    m_service->setClock(&SystemClock::currentSecsSinceEpoch);
    // Table 1 in play for an hour at 60 an hour; table 2's hour ended.
    const QString start = QDateTime::fromString(kStarted, QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                              .addSecs(-3600)
                              .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString end = kStarted;
    const auto seed = [start, end] {
        return LocalSql::runAll(hourlyCharge())
            && LocalSql::runAll({
                "insert into poolTable (id, number, pool_table_type_id, status, use_type, weight, discount) "
                "values (1, 1, 1, 1, 1, 1, 1), (2, 2, 1, 1, 1, 1, 1), (3, 3, 1, 1, 1, 1, 1), (4, 4, 1, 1, 1, "
                "1, "
                "1), (5, 5, 1, 1, 0, 1, 1)",
                "insert into orders (id, type, status, source) values (400, 1, 6, 0), (401, 1, 6, 0), (402, "
                "1, "
                "6, 0), "
                "(403, 1, 6, 0), (404, 1, 0, 0), (405, 6, 0, 0)",
                // Table 5's hour parked at 60.00 (order 404); an assistant bill of 120.00 parked (order 405).
                QStringLiteral(
                    "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, "
                    "setting_id, start, \"end\", timer, site_use_fee, original_price, "
                    "origin_billing_price, price, is_pay, discount) values (44, 5, 5, 5, 404, 1, 11, '%1', "
                    "'%2', '%1', 60, 60, 60, 60, 0, 1)")
                    .arg(start, end),
                "insert into assistantRecord (id, order_id, assistant_user_id, assistant_user_name, type, "
                "status, "
                "number, assistant_money, assistant_origin_money) values (1, 405, 1, '小美', 1, 2, 2, 120, "
                "120)",
                QStringLiteral(
                    "insert into billingRecord (id, type, number, poolNumber, order_id, charge_id, "
                    "setting_id, "
                    "start, timer, stop_billing_second, site_use_fee, original_price, origin_billing_price, "
                    "serve_price, buy_fee, comm, origin_buy_fee, price, user_id, member_id, member_type, "
                    "is_pay, "
                    "start_admin_id, discount) values (40, 0, 1, 1, 400, 1, 11, '%1', '%1', 0, 60, 60, 60, "
                    "0, "
                    "0, 0, 0, 60, 0, 0, 0, 0, '收银', 1), (41, 7, 2, 2, 401, 1, 11, '%1', '%1', 0, 60, 60, "
                    "60, "
                    "0, 0, 0, 0, 60, 0, 0, 0, 0, '收银', 1), (42, 7, 3, 3, 402, 1, 11, '%1', '%1', 0, 60, "
                    "60, "
                    "60, "
                    "0, 0, 0, 0, 60, 0, 0, 0, 0, '收银', 1), (43, 7, 4, 4, 403, 1, 11, '%1', '%1', 0, 60, "
                    "60, "
                    "60, "
                    "0, 0, 0, 0, 60, 0, 0, 0, 0, '收银', 1)")
                    .arg(start),
            });
    };
    const QString base = m_service->baseUrl();
    const QString ca = m_certificates.path(QStringLiteral("ca.pem"));
    QVERIFY2(m_venue.startRunning(kStarted, seed,
                 [base, ca](TestAppDir &dir) {
                     dir.setConfig("ENDPOINTS", "payUrl", base);
                     dir.setConfig("ENDPOINTS", "payTestUrl", base);
                     dir.setConfig("WEBSOCKET", "caFile", ca);
                 },
                 { { QStringLiteral("HOME"), m_home.path() },
                     { QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")) } }),
        qPrintable(m_venue.errorText()));
    QVERIFY(approveOnlinePayment());
}

void ScanPayPageTest::cleanupTestCase()
{
    m_venue.stop();
    m_service.reset();
}

// The venue applies in the settings screen and the service approves: online payment in use.
bool ScanPayPageTest::approveOnlinePayment()
{
    const QString state
        = QStringLiteral("(document.querySelector('.online-pay .pay-state') || {}).textContent === %1");
    if (!m_venue.openScreen("setUp") || !m_page.waitUntil(showTab("在线支付"))
        || !m_page.waitUntil(state.arg(quoted("未申请")))
        || !m_page.waitUntil(click(".online-pay .pay-apply"))
        || !m_venue.waitMessage(QStringLiteral("申请开通服务成功")))
        return false;
    m_service->setServiceStatus(QStringLiteral("pay"), 8);
    return m_page.waitUntil(click(".online-pay .pay-refresh"))
        && m_page.waitUntil(state.arg(quoted("已通过")));
}

bool ScanPayPageTest::openPanel(int number)
{
    m_page.evaluate(QStringLiteral("document.body.click(), true"));
    m_page.evaluate(closeTablePanel());
    return m_venue.openTradeBoard(5)
        && m_page.waitUntil(tableCard(number) + QStringLiteral(".click() === undefined"))
        && m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .figures-still-pay')"));
}

// The payment code chosen for the whole of what is still to pay, typed as the cashier would.
bool ScanPayPageTest::enterScanAmount(const QString &payType)
{
    m_still = m_page
                  .evaluate(QStringLiteral("document.querySelector(%1).textContent.trim()")
                                .arg(quoted(pay(".pay-still"))))
                  .toString()
                  .remove(QStringLiteral("¥"));
    return !m_still.isEmpty() && m_page.waitUntil(pick(pay(".pay-line .pay-type"), payType))
        && Keyboard::typeKeys(m_page, pay(".pay-line .pay-money input"), m_still)
        && m_page.waitUntil(QStringLiteral("document.querySelector(%1).textContent.trim() === %2")
                                .arg(quoted(pay(".pay-total")), quoted(QStringLiteral("¥") + m_still)));
}

bool ScanPayPageTest::pressSettle()
{
    const QString button = pay(".pay-settle");
    return m_page.waitUntil(QStringLiteral("!document.querySelector(%1).disabled").arg(quoted(button)))
        && m_page.evaluate(click(button)).toBool();
}

bool ScanPayPageTest::scanDialogOpen()
{
    return m_page.waitUntil(dialogShows(".scan-state", QStringLiteral("请扫描顾客的付款码")));
}

// The scanner types the code and Enter.
bool ScanPayPageTest::scanCode(const QString &code)
{
    for (const QChar c : code)
        if (!Keyboard::pressKey(QString(c)))
            return false;
    return Keyboard::pressKey(QStringLiteral("Return"));
}

// What order `order` holds once paid by code: its payment's state, kind and amount, the order's
// state, and the pay lines booked under `owner` of kind `kind` (type, amount, online, transaction:
// T when it is that payment).
QString ScanPayPageTest::paidByCode(int order, int owner, int kind)
{
    const QString transaction
        = value(QStringLiteral("select id from online_pay_order_record where orders_tb_id = %1").arg(order));
    QString lines
        = value(QStringLiteral("select group_concat(pay_type || '/' || printf('%.2f', money) || '/' || "
                               "is_online_pay || '/' || online_id) from payRecord where "
                               "billing_record_id = %1 and type = %2")
                    .arg(owner)
                    .arg(kind));
    if (!transaction.isEmpty())
        lines.replace(transaction, QStringLiteral("T"));
    return value(QStringLiteral("select status || '/' || order_type || '/' || printf('%.2f', pay_amt) from "
                                "online_pay_order_record where orders_tb_id = %1")
                     .arg(order))
        + QLatin1Char('|') + value(QStringLiteral("select status from orders where id = %1").arg(order))
        + QLatin1Char('|') + lines;
}

// A running bill stops before the customer pays, so that it cannot grow past the money taken;
// then a code the service refuses leaves the table as it was.
void ScanPayPageTest::refusedCodeLeavesTheTable()
{
    QVERIFY(openPanel());
    m_service->setPayScript(PayServiceStandIn::Refused);
    QVERIFY(enterScanAmount());
    QVERIFY(pressSettle());
    QVERIFY(m_venue.waitMessage(QStringLiteral("操作成功，请及时结账")));
    QCOMPARE(value("select type from billingRecord where id = 40"), QStringLiteral("7"));
    QCOMPARE(m_service->count(QStringLiteral("/api/pay/reverseScanPay")), 0);

    QVERIFY(openPanel());
    QVERIFY(enterScanAmount());
    QVERIFY(pressSettle());
    QVERIFY(scanDialogOpen());
    QVERIFY(scanCode(QStringLiteral("134567890123456780")));
    QVERIFY(m_page.waitUntil(messageShows(QStringLiteral("付款码已过期"))));
    // The dialog waits for another code; the cashier closes it, and the bill stays open.
    QVERIFY(m_page.waitUntil(dialogShows(".scan-state", QStringLiteral("付款码已过期"))));
    QVERIFY(m_page.waitUntil(click(".scan-pay .scan-close")));
    QCOMPARE(value("select use_type from poolTable where id = 1"), QStringLiteral("1"));
    QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = 40"), QStringLiteral("7/0"));
    QCOMPARE(value("select status from online_pay_order_record"), QStringLiteral("9"));
    QCOMPARE(m_service->charges(), 0);
}

// Paid after a dozen refreshes (the page's and the program's own): the table is closed once with
// the payment-code line marked online, and freed.
void ScanPayPageTest::tableBillPaidByPaymentCode()
{
    QVERIFY(openPanel());
    m_service->setPayScript(PayServiceStandIn::PaidAfterPolls, 12);
    QVERIFY(enterScanAmount());
    QVERIFY(pressSettle());
    QVERIFY(scanDialogOpen());
    QVERIFY(scanCode(QStringLiteral("134567890123456789")));
    QVERIFY(m_page.waitUntil(dialogShows(".scan-state", QStringLiteral("等待顾客支付"))));
    QVERIFY(m_venue.shoot(QStringLiteral("scan-pay.png")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));

    QCOMPARE(m_service->charges(), 1);
    const QString transaction = value("select id from online_pay_order_record where status = 8");
    QVERIFY(!transaction.isEmpty());
    QCOMPARE(value("select orders_tb_id || '/' || order_type || '/' || printf('%.2f', pay_amt) from "
                   "online_pay_order_record where status = 8"),
        QStringLiteral("400/1/") + m_still);
    QCOMPARE(value("select use_type from poolTable where id = 1"), QStringLiteral("0"));
    QCOMPARE(value("select is_pay from billingRecord where id = 40"), QStringLiteral("1"));
    QCOMPARE(value("select status from orders where id = 400"), QStringLiteral("1"));
    QCOMPARE(
        value("select pay_type || '/' || printf('%.2f', money) || '/' || is_online_pay || '/' || online_id "
              "from payRecord where billing_record_id = 40"),
        QStringLiteral("5/%1/1/%2").arg(m_still, transaction));
}

// A customer who never pays: after a minute the page gives up with "支付超时！" and the table
// stays open; the payment stays open too, since the program keeps following it.
void ScanPayPageTest::givenUpAfterAMinute()
{
    QVERIFY(openPanel(2));
    m_service->setPayScript(PayServiceStandIn::PaidAfterPolls, 100000);
    const int charged = m_service->charges();
    QVERIFY(enterScanAmount());
    QVERIFY(pressSettle());
    QVERIFY(scanDialogOpen());
    QVERIFY(scanCode(QStringLiteral("134567890123456781")));
    QVERIFY(m_page.waitUntil(dialogShows(".scan-state", QStringLiteral("等待顾客支付"))));
    // Not closable while the customer may still be paying.
    QVERIFY(!m_page.evaluate(QStringLiteral("!!document.querySelector('.scan-pay .scan-close')")).toBool());
    // The page's clock is moved a minute on.
    m_page.evaluate(
        QStringLiteral("(() => { const now = Date.now; Date.now = () => now() + 61000; return true })()"));
    QVERIFY(m_page.waitUntil(messageShows(QStringLiteral("支付超时！"))));
    QVERIFY(
        m_page.waitUntil(QStringLiteral("!document.querySelector('.scan-pay .scan-state') || "
                                        "!document.querySelector('.scan-pay .scan-state').offsetParent")));
    QCOMPARE(value("select use_type from poolTable where id = 2"), QStringLiteral("1"));
    QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = 41"), QStringLiteral("7/0"));
    QCOMPARE(
        value("select status from online_pay_order_record where orders_tb_id = 401"), QStringLiteral("1"));
    QCOMPARE(m_service->charges(), charged + 1);

    // The customer pays after all. 结账 again follows that payment instead of asking for another
    // code (which the program refuses while it is open or paid). The first close is refused; the
    // panel is shut and opened again, and the next 结账 still closes the table with that payment,
    // charged once.
    m_service->setPayScript(PayServiceStandIn::PaidAtOnce);
    const int scans = m_service->count(QStringLiteral("/api/pay/reverseScanPay"));
    QVERIFY(runStored(m_venue.db(),
        { QStringLiteral("create trigger close_refused before update on billingRecord when old.id = 41 "
                         "begin select raise(abort, 'refused'); end") }));
    QVERIFY(pressSettle());
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .pay-scan-paid')")));
    QVERIFY(runStored(m_venue.db(), { QStringLiteral("drop trigger close_refused") }));
    QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = 41"), QStringLiteral("7/0"));
    QVERIFY(openPanel(2));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.table-panel .pay-scan-paid')")));
    QVERIFY(enterScanAmount());
    QVERIFY(pressSettle());
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
    QCOMPARE(m_service->count(QStringLiteral("/api/pay/reverseScanPay")), scans);
    QCOMPARE(m_service->charges(), charged + 1);
    const QString transaction = value("select id from online_pay_order_record where orders_tb_id = 401");
    QCOMPARE(value("select status from online_pay_order_record where orders_tb_id = 401"), QStringLiteral("8"));
    QCOMPARE(value("select use_type from poolTable where id = 2"), QStringLiteral("0"));
    QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = 41"), QStringLiteral("1/1"));
    QCOMPARE(
        value("select pay_type || '/' || printf('%.2f', money) || '/' || is_online_pay || '/' || online_id "
              "from payRecord where billing_record_id = 41"),
        QStringLiteral("5/%1/1/%2").arg(m_still, transaction));
}

// The service's answer to the payment request is lost: the customer was charged, the page never
// learns it, and a new code is refused while that payment is open. The dialog offers to ask the
// service again, which finds it paid and closes the table with it; or, with the service out of
// reach, to cancel it, which frees the bill for cash.
void ScanPayPageTest::stuckScanAskedAgainOrCancelled()
{
    const QString stuck = QStringLiteral("[...document.querySelectorAll('.scan-pay .scan-recheck, .scan-pay "
                                         ".scan-cancel')].filter((e) => e.offsetParent).length === 2");
    for (const int table : { 3, 4 }) {
        const QString order = QString::number(399 + table);
        const QString bill = QString::number(39 + table);
        QVERIFY(openPanel(table));
        m_service->setPayScript(PayServiceStandIn::ChargedReplyLost);
        const int charged = m_service->charges();
        QVERIFY(enterScanAmount());
        QVERIFY(pressSettle());
        QVERIFY(scanDialogOpen());
        QVERIFY(scanCode(QStringLiteral("13456789012345678") + QString::number(table)));
        QVERIFY(m_page.waitUntil(dialogShows(".scan-state", QStringLiteral("网络异常"))));
        QVERIFY(m_page.waitUntil(stuck));
        QCOMPARE(m_service->charges(), charged + 1);
        QCOMPARE(value("select status from online_pay_order_record where orders_tb_id = " + order),
            QStringLiteral("1"));

        if (table == 3) {
            QVERIFY(m_venue.shoot(QStringLiteral("scan-pay-stuck.png")));
            QVERIFY(m_page.waitUntil(click(".scan-pay .scan-recheck")));
            QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
            QCOMPARE(value("select status from online_pay_order_record where orders_tb_id = " + order),
                QStringLiteral("8"));
            QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = " + bill),
                QStringLiteral("1/1"));
            QCOMPARE(value("select count(*) || '/' || pay_type || '/' || is_online_pay from payRecord where "
                           "billing_record_id = "
                         + bill),
                QStringLiteral("1/5/1"));
        } else {
            const int port = m_service->port();
            m_service->stop();
            QVERIFY(m_page.waitUntil(click(".scan-pay .scan-cancel")));
            QVERIFY(m_page.waitUntil(dialogShows(".scan-state", QStringLiteral("扫码支付已取消"))));
            QVERIFY(m_service->start(port));
            QVERIFY(m_page.waitUntil(click(".scan-pay .scan-close")));
            QCOMPARE(value("select status from online_pay_order_record where orders_tb_id = " + order),
                QStringLiteral("9"));
            // The bill is free: the customer pays in cash.
            QVERIFY(openPanel(table));
            QVERIFY(enterScanAmount(QStringLiteral("现金")));
            QVERIFY(pressSettle());
            QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
            QCOMPARE(value("select type || '/' || is_pay from billingRecord where id = " + bill),
                QStringLiteral("1/1"));
            QCOMPARE(
                value("select count(*) || '/' || pay_type from payRecord where billing_record_id = " + bill),
                QStringLiteral("1/3"));
        }
        QCOMPARE(value("select use_type from poolTable where id = " + QString::number(table)),
            QStringLiteral("0"));
        QCOMPARE(m_service->charges(), charged + 1);
    }
}

// The parked-bill screens take the customer's payment code as the checkout does: a table's parked
// bill with the amount typed key by key on the payment-code line, and a parked assistant bill for
// what it owes; each paid once with the line marked online, and the program charges only what the
// bill owes.
void ScanPayPageTest::parkedBillsPaidByPaymentCode()
{
    m_service->setPayScript(PayServiceStandIn::PaidAfterPolls, 3);
    const int charged = m_service->charges();
    QVERIFY(m_venue.openScreen(QStringLiteral("pooltableorder")));
    QVERIFY(m_page.evaluate(QStringLiteral("(location.hash = '#/pooltableorderinfo?id=44&pay=1') !== ''"))
                .toBool());
    const QString still = QStringLiteral(".pending-info .info-pay .pay-still");
    QVERIFY(
        m_page.waitUntil(QStringLiteral("(document.querySelector(%1) || {}).textContent?.trim() === '¥60.00'")
                             .arg(quoted(still))));
    QVERIFY(m_page.waitUntil(pick(".pending-info .pay-line .pay-type", QStringLiteral("聚合支付"))));
    QVERIFY(Keyboard::typeKeys(
        m_page, QStringLiteral(".pending-info .pay-line .pay-money input"), QStringLiteral("60")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("document.querySelector('.pending-info .pay-total').textContent.trim() "
                       "=== '¥60.00'")));
    QVERIFY(
        m_page.waitUntil(QStringLiteral("!document.querySelector('.pending-info .pay-settle').disabled")));
    QVERIFY(m_page.evaluate(click(".pending-info .pay-settle")).toBool());
    QVERIFY(scanDialogOpen());
    QVERIFY(m_page.waitUntil(dialogShows(".scan-amount", QStringLiteral("¥60.00"))));
    QVERIFY(scanCode(QStringLiteral("134567890123456790")));
    QVERIFY(m_page.waitUntil(dialogShows(".scan-state", QStringLiteral("等待顾客支付"))));
    QVERIFY(m_venue.shoot(QStringLiteral("parked-bill-scan-pay.png")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("结账成功")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/pooltableorder'")));
    QCOMPARE(paidByCode(404, 44, 1), QStringLiteral("8/1/60.00|1|5/60.00/1/T"));
    QCOMPARE(value("select is_pay from billingRecord where id = 44"), QStringLiteral("1"));
    QCOMPARE(m_service->charges(), charged + 1);

    // The assistant bill: 扫码支付 takes what it owes.
    QVERIFY(
        m_page.evaluate(QStringLiteral("(location.hash = '#/assistantorderinfo?id=405') !== ''")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("(document.querySelector('.assistant-order-info .info-still') || "
                                            "{}).textContent?.trim() === '120.00'")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("!!document.querySelector('.assistant-order-info .info-scan') && "
                       "!document.querySelector('.assistant-order-info .info-scan').disabled")));
    QVERIFY(m_page.evaluate(click(".assistant-order-info .info-scan")).toBool());
    QVERIFY(scanDialogOpen());
    QVERIFY(m_page.waitUntil(dialogShows(".scan-amount", QStringLiteral("¥120.00"))));
    QVERIFY(m_venue.shoot(QStringLiteral("parked-assistant-scan-pay.png")));
    QVERIFY(scanCode(QStringLiteral("134567890123456791")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/assistantorder'")));
    QCOMPARE(paidByCode(405, 405, 6), QStringLiteral("8/6/120.00|1|5/120.00/1/T"));
    QCOMPARE(m_service->charges(), charged + 2);
}

QTEST_MAIN(ScanPayPageTest)
#include "ScanPayPageTest.moc"
