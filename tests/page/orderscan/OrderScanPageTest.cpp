#include "services/SystemClock.h"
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

const QString kOwner = QStringLiteral("13800000158");
const QString kSecret = QStringLiteral("Scan-order-0wner");
// The program and this test run on one clock pinned here: the seeded times are fixed.
const QString kPinned = QStringLiteral("2026-12-14 15:00:00");

} // namespace

// An unpaid goods order paid by the customer's payment code from the order journal, against a
// stand-in of the payment service over TLS: the dialog takes the scanner's code, follows the
// transaction, and the program completes the order with its kept request once paid, booking the
// transaction's line once.
class OrderScanPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void orderPaidByPaymentCode();

private:
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(';'); }

    TestCertificates m_certificates;
    std::unique_ptr<PayServiceStandIn> m_service;
    QTemporaryDir m_home;
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void OrderScanPageTest::initTestCase()
{
    QVERIFY(m_certificates.make());
    m_service = std::make_unique<PayServiceStandIn>(
        m_certificates.path(QStringLiteral("server.pem")), m_certificates.path(QStringLiteral("server.key")));
    QVERIFY(m_service->start());
    // The service checks each request's timestamp against the pinned clock the program signs with.
    m_service->setClock(&SystemClock::currentSecsSinceEpoch);
    // Order 910 parked 2 colas at 5 a few minutes ago.
    const QString now = QDateTime::fromString(kPinned, QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                            .addSecs(-300)
                            .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const auto seed = [now] {
        return LocalSql::runAll({
            "insert into commodityArea (id, name, pool_type, is_alone, is_del) values (1, '吧台', '', 1, 0)",
            "insert into commodityType (id, name, sort, is_del) values (1, '饮料', 1, 0)",
            "insert into commodity (id, name, price, member_price, interior_price, type, area_id, repertory, is_del, "
            "allow_mumber_card_pay) values (1, '可乐', 5, 5, 5, 1, 1, 8, 0, 0)",
            "insert into commodityInventoryRecord (id, commodity_id, commodity_name, area_id, number, surplus, "
            "cost_price, time) values (1, 1, '可乐', 1, 10, 10, 2.5, '2026-12-01 10:00:00')",
            QStringLiteral("insert into orders (id, trade_no, type, status, order_price, pay_price, erase_price, "
                           "update_time, order_time, admin_name, pending) values "
                           "(910, 'T910', 2, 0, 10, 0, 0, '%1', '%1', '前台小王', 1)")
                .arg(now),
            "insert into userBuyRecord (id, billing_record_id, order_id, commodity_id, commodity_name, area_id, "
            "number, unit_price, buy_unit_price, org_unit_price, total_price, is_pay, is_refund) values "
            "(911, 0, 910, 1, '可乐', 1, 2, 5, 5, 5, 10, 0, 0)",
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
    // The venue applies for online payment and the service approves it.
    const QString state
        = QStringLiteral("(document.querySelector('.online-pay .pay-state') || {}).textContent === %1");
    QVERIFY(m_venue.openScreen("setUp"));
    QVERIFY(m_page.waitUntil(showTab("在线支付")));
    QVERIFY(m_page.waitUntil(state.arg(quoted("未申请"))));
    QVERIFY(m_page.waitUntil(click(".online-pay .pay-apply")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("申请开通服务成功")));
    m_service->setServiceStatus(QStringLiteral("pay"), 8);
    QVERIFY(m_page.waitUntil(click(".online-pay .pay-refresh")));
    QVERIFY(m_page.waitUntil(state.arg(quoted("已通过"))));
}

void OrderScanPageTest::cleanupTestCase()
{
    m_venue.stop();
    m_service.reset();
}

void OrderScanPageTest::orderPaidByPaymentCode()
{
    m_service->setPayScript(PayServiceStandIn::PaidAfterPolls, 2);
    QVERIFY(m_venue.openScreen(QStringLiteral("order")));
    QVERIFY(m_page.waitUntil(pick(".order-status", "待支付")));
    QVERIFY(m_page.waitUntil(clickInRow(".order-row", "T910", ".row-pay")));
    QVERIFY(m_page.waitUntil(
        QStringLiteral("(document.querySelector('.order-pay-dialog .pay-payable') || {}).textContent === '¥10.00'")));
    // The cashier's hands on the keyboard: the program's window has the keys the scanner types.
    QVERIFY(Keyboard::typeKeys(m_page, ".order-pay-dialog .pay-remark input", "scan"));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('.order-pay-dialog .pay-scan').disabled")));
    QVERIFY(m_page.evaluate(click(".order-pay-dialog .pay-scan")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("[...document.querySelectorAll('.scan-pay .scan-state')].some((e) => "
                                            "e.offsetParent && e.textContent.includes('请扫描顾客的付款码'))")));
    for (const QChar c : QStringLiteral("134567890123456789"))
        QVERIFY(Keyboard::pressKey(QString(c)));
    QVERIFY(Keyboard::pressKey(QStringLiteral("Return")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("支付成功")));

    // Paid once, by the transaction the service charged.
    const QString transaction = value("select id from online_pay_order_record where orders_tb_id = 910 and status = 8");
    QVERIFY(!transaction.isEmpty());
    QCOMPARE(value("select status from orders where id = 910"), QStringLiteral("1"));
    QCOMPARE(value("select pay_type || '/' || printf('%.2f', money) || '/' || is_online_pay || '/' || online_id "
                   "from payRecord where billing_record_id = 910"),
        QStringLiteral("5/10.00/1/%1").arg(transaction));
    QCOMPARE(value("select is_pay from userBuyRecord where id = 911"), QStringLiteral("1"));
}

QTEST_MAIN(OrderScanPageTest)
#include "OrderScanPageTest.moc"
