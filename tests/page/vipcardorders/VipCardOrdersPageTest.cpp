/*
 * Takes one card through its life at the desk and compares the page, the venue's database and the
 * payment service's own counts. The slots tell one story on a single running venue, in the order
 * they are declared, so a later slot cannot run alone. The form left open by the abandoned sale is
 * saved again by the next slot, and the card sold there is the one refilled and debited
 * afterwards. Its balance runs from 550.00 after the sale to 770.50 after the refill, stays there
 * through the refused refunds and ends at 670.50.
 */
#include "support/Keyboard.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/PayServiceStandIn.h"
#include "support/TestCertificates.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000066");
const QString kSecret = QStringLiteral("Card-orders-0wner");

// Builds a script expression for the page and does not evaluate it. offsetParent is null for an
// element inside a hidden dialog, so text left over in a closed dialog does not count. The text is
// quoted as a script literal, but the selector is put between single quotes as it stands and must
// not contain one.
QString dialogShows(const QString &selector, const QString &text)
{
    return QStringLiteral("[...document.querySelectorAll('.scan-pay %1')].some((e) => e.offsetParent && "
                          "e.textContent.includes(%2))")
        .arg(selector, quoted(text));
}

} // namespace

// The card desk of the "会员" screen taking money by the customer's payment code, against a
// stand-in of the payment service over TLS: a card sold and refilled as a pending order paid once
// the service says paid, money paid back through the card's own online payment, and a sale whose
// payment never came leaving nothing behind. Amounts are typed key by key.
class VipCardOrdersPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void abandonedSaleLeavesNothing();
    void saleByPaymentCode();
    void refillByPaymentCode();
    void refusedRefundLeavesNothing_data();
    void refusedRefundLeavesNothing();
    void refundThroughTheOnlinePayment();

private:
    bool approveOnlinePayment();
    bool findMember();
    // Sends the keys, then waits until the field holds `shown`, which is the text after the field
    // has formatted it: 499.9 typed becomes 499.90. Waiting for the final value keeps the next
    // click from overtaking the keys.
    bool type(const QString &selector, const QString &text, const QString &shown)
    {
        return Keyboard::typeKeys(m_page, selector, text)
            && m_page.waitUntil(QStringLiteral("document.querySelector(%1).value === %2")
                                    .arg(quoted(selector), quoted(shown)));
    }
    // Presses `action` in the row of the card named 储值500 and waits for a number field inside
    // `form`, so that the typing which follows has a target.
    bool openCardAction(const QString &action, const QString &form)
    {
        return m_page.waitUntil(clickInRow(".desk-cards .desk-card", "储值500", action))
            && m_page.waitUntil(
                QStringLiteral("!!document.querySelector('%1 .ivu-input-number-input')").arg(form));
    }
    bool fillSale();
    bool scanCode(const QString &code);
    // Joins all rows with ";", so a surplus row makes a comparison fail instead of passing unseen.
    // No rows give an empty string. The queries fold their columns into one with "||" to get a
    // single readable value.
    QString value(const QString &sql) { return storedRows(m_venue.db(), sql).join(';'); }

    TestCertificates m_certificates;
    // Created in initTestCase(), since its constructor needs the paths of certificates that are
    // made there first.
    std::unique_ptr<PayServiceStandIn> m_service;
    // Handed to the program as HOME and as the base of XDG_CONFIG_HOME, which keeps its per-user
    // files out of the home folder of whoever runs the test.
    QTemporaryDir m_home;
    PageVenue m_venue { kOwner, kSecret };
    // Has to follow m_venue, from which it is initialised.
    DevToolsPage &m_page = m_venue.page();
};

void VipCardOrdersPageTest::initTestCase()
{
    // The order is fixed: certificates, then the service that loads them, then the venue that is
    // configured with the service's address.
    QVERIFY(m_certificates.make());
    m_service = std::make_unique<PayServiceStandIn>(
        m_certificates.path(QStringLiteral("server.pem")), m_certificates.path(QStringLiteral("server.key")));
    QVERIFY(m_service->start());
    const auto seed = [] {
        // The plan's "key" of 500 and "value" of 50 add up to the 550.00 the card holds once it is
        // sold. The column name is in double quotes because KEY is an SQL keyword.
        return LocalSql::runAll({
            "insert into userMemberLevel (id,name,play_discount,play_status,serve_discount,comm_discount,"
            "play_with_discount,rent_out_discount,is_sold_out,is_del) values (1,'金卡',0.9,1,1,1,1,1,0,0)",
            "insert into memberCard (id,name,type,price,\"key\",value,level_id,is_sold_out,is_del) values "
            "(1,'储值500',1,500,500,50,1,0,0)",
            "insert into user (id,name,tel,status,add_time) values (12,'王芳','13911112222',1,'2026-12-01 10:00:00')",
            // The cashier may waive up to 1.00.
            "update admin set eraseMaxLimit = 1",
        });
    };
    const QString base = m_service->baseUrl();
    const QString ca = m_certificates.path(QStringLiteral("ca.pem"));
    QVERIFY2(m_venue.start(seed,
                 [base, ca](TestAppDir &dir) {
                     // Both payment addresses lead to the local service, so it makes no difference
                     // which of them the program picks.
                     dir.setConfig("ENDPOINTS", "payUrl", base);
                     dir.setConfig("ENDPOINTS", "payTestUrl", base);
                     // Comes from the same set of certificates as the server's own, so that the
                     // program can accept the service's TLS connection.
                     dir.setConfig("WEBSOCKET", "caFile", ca);
                 },
                 { { QStringLiteral("HOME"), m_home.path() },
                     { QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")) } }),
        qPrintable(m_venue.errorText()));
    // Approval comes first because findMember() leaves the page on the card desk with the member
    // found, which is where the first test slot begins.
    QVERIFY(approveOnlinePayment());
    QVERIFY(findMember());
}

void VipCardOrdersPageTest::cleanupTestCase()
{
    // The venue is stopped while the service still exists; reset() then destroys the service.
    m_venue.stop();
    m_service.reset();
}

// The venue applies in the settings screen and the service approves: online payment in use.
bool VipCardOrdersPageTest::approveOnlinePayment()
{
    // The empty object stands in while the element is missing: its textContent is undefined, so
    // the comparison is false instead of throwing, and waitUntil() can go on asking.
    const QString state
        = QStringLiteral("(document.querySelector('.online-pay .pay-state') || {}).textContent === %1");
    if (!m_venue.openScreen("setUp") || !m_page.waitUntil(showTab("在线支付"))
        || !m_page.waitUntil(state.arg(quoted("未申请")))
        || !m_page.waitUntil(click(".online-pay .pay-apply"))
        || !m_venue.waitMessage(QStringLiteral("申请开通服务成功")))
        return false;
    // The status is set between the application and the refresh: the page has to show 未申请 at
    // first, and 已通过 after it has asked again with status 8 in place.
    m_service->setServiceStatus(QStringLiteral("pay"), 8);
    return m_page.waitUntil(click(".online-pay .pay-refresh")) && m_page.waitUntil(state.arg(quoted("已通过")));
}

bool VipCardOrdersPageTest::findMember()
{
    // Looks the member up by the seeded phone number and succeeds when the name 王芳 is shown, which
    // proves that the search has answered.
    return m_venue.openScreen("vip") && m_page.waitUntil(showTab("办卡充值"))
        && type(".desk-tel input", "13911112222", "13911112222") && m_page.evaluate(click(".desk-find")).toBool()
        && m_page.waitUntil(QStringLiteral(
            "(document.querySelector('.desk-member') || {}).textContent?.includes('王芳')"));
}

// The plan chosen, 499.9 received (0.1 waived), by payment code.
bool VipCardOrdersPageTest::fillSale()
{
    // The price must show 500.00 before the received amount is typed, so the form has already
    // taken the plan over. The 0.10 missing from 499.90 lies within the limit of 1 set in the seed
    // and is checked later as erase_price.
    return m_page.waitUntil(click(".desk-sell")) && m_page.waitUntil(pick(".sale-form .sale-plan", "储值500"))
        && m_page.waitUntil(QStringLiteral(
            "(document.querySelector('.sale-form .sale-price') || {}).textContent === '500.00'"))
        && type(".sale-form .sale-paid input", "499.9", "499.90")
        && m_page.waitUntil(pick(".sale-form .sale-pay", "聚合支付"));
}

// The scanner types the code and Enter.
bool VipCardOrdersPageTest::scanCode(const QString &code)
{
    // The keys name no target field and go wherever the focus is, so callers wait for the dialog
    // to ask for a code first. A key that cannot be sent ends the scan before Return.
    for (const QChar c : code)
        if (!Keyboard::pressKey(QString(c)))
            return false;
    return Keyboard::pressKey(QStringLiteral("Return"));
}

// The cashier closes the dialog before any code was scanned: the pending order and its card go.
void VipCardOrdersPageTest::abandonedSaleLeavesNothing()
{
    QVERIFY(fillSale());
    QVERIFY(m_page.evaluate(click(".sale-form .sale-save")).toBool());
    QVERIFY(m_page.waitUntil(dialogShows(".scan-state", QStringLiteral("请扫描顾客的付款码"))));
    // The sale is written before any money moves: order type 3, status 0, temporary 1, with a card
    // of status 0. A paid sale has 1/0 for the order and 1 for the card, as the next slot checks.
    QCOMPARE(value("select type || '/' || status || '/' || is_temporary from orders"), QStringLiteral("3/0/1"));
    QCOMPARE(value("select status from userMember"), QStringLiteral("0"));
    QVERIFY(m_page.waitUntil(click(".scan-pay .scan-close")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('.scan-pay .scan-state').offsetParent")));
    // The rows are removed some time after the dialog has closed, so this asks up to 50 times, 100
    // ms apart, about five seconds in all. If they never go, the loop simply ends and the
    // comparison below reports it.
    for (int tries = 0; tries < 50 && value("select count(*) from orders") != QLatin1String("0"); ++tries)
        QTest::qWait(100);
    QCOMPARE(value("select count(*) from orders"), QStringLiteral("0"));
    QCOMPARE(value("select count(*) from userMember"), QStringLiteral("0"));
    // Closing the dialog unpaid must not have charged anything at the service.
    QCOMPARE(m_service->charges(), 0);
    // The sale form stays for another try.
    QVERIFY(m_page.evaluate(QStringLiteral("!!document.querySelector('.sale-form .sale-save').offsetParent"))
                .toBool());
}

void VipCardOrdersPageTest::saleByPaymentCode()
{
    // With four polls before the service says paid, the dialog stays in its waiting state long
    // enough to be checked and photographed.
    m_service->setPayScript(PayServiceStandIn::PaidAfterPolls, 4);
    // fillSale() is not called again: the form still holds the plan, the amount and the way of
    // paying from the abandoned sale.
    QVERIFY(m_page.evaluate(click(".sale-form .sale-save")).toBool());
    QVERIFY(m_page.waitUntil(dialogShows(".scan-state", QStringLiteral("请扫描顾客的付款码"))));
    QVERIFY(m_page.waitUntil(dialogShows(".scan-amount", QStringLiteral("499.90"))));
    QVERIFY(scanCode(QStringLiteral("134567890123456789")));
    QVERIFY(m_page.waitUntil(dialogShows(".scan-state", QStringLiteral("等待顾客支付"))));
    QVERIFY(m_venue.shoot(QStringLiteral("vip-sale.png")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("办卡成功")));
    QVERIFY(m_page.waitUntil(rowShows(".desk-cards .desk-card", { "储值500", "储值卡", "550.00 元" })));
    // The row's 充值 and 扣费 stand apart.
    QVERIFY(
        m_page
            .evaluate(QStringLiteral("(() => { const row = document.querySelector('.desk-cards .desk-card');"
                                     " const a = row.querySelector('.desk-refill').getBoundingClientRect();"
                                     " const b = row.querySelector('.desk-debit').getBoundingClientRect();"
                                     " return b.left - a.right >= 8 })()"))
            .toBool());

    // The service counts charges over the whole run: 0 after the abandoned sale, 1 here, 2 after
    // the refill.
    QCOMPARE(m_service->charges(), 1);
    const QString order = value("select id from orders where type = 3");
    const QString transaction = value("select id from online_pay_order_record where status = 8");
    QVERIFY(!transaction.isEmpty());
    // There is no condition in this query, so it also proves that this is the one payment record
    // and that the abandoned sale left none. The amounts go through printf to compare them with
    // two fixed decimals.
    QCOMPARE(value("select orders_tb_id || '/' || order_type || '/' || printf('%.2f', pay_amt) from "
                   "online_pay_order_record"),
        order + QStringLiteral("/3/499.90"));
    // Paid and waived amounts make up the plan's price: 499.90 + 0.10 = 500.00.
    QCOMPARE(value("select status || '/' || is_temporary || '/' || printf('%.2f|%.2f', pay_price, erase_price) "
                   "from orders"),
        QStringLiteral("1/0/499.90|0.10"));
    QCOMPARE(value("select status || '/' || printf('%.2f', balance) from userMember"), QStringLiteral("1/550.00"));
    // One payment row, owned by the card, naming the transaction.
    QCOMPARE(value("select printf('%.2f', p.money) || '/' || p.pay_type || '/' || p.is_online_pay || '/' || "
                   "p.online_id from payRecord p join userMember m on m.id = p.billing_record_id where p.type = 3"),
        QStringLiteral("499.90/5/1/") + transaction);
    QCOMPARE(value("select count(*) from payRecord"), QStringLiteral("1"));
}

void VipCardOrdersPageTest::refillByPaymentCode()
{
    m_service->setPayScript(PayServiceStandIn::PaidAtOnce);
    QVERIFY(openCardAction(".desk-refill", ".refill-form"));
    // The card gains both amounts, 550.00 + 200.00 + 20.50 = 770.50, while the customer is asked
    // for 200.00, as the dialog's amount shows.
    QVERIFY(type(".refill-form .refill-amount input", "200", "200.00"));
    QVERIFY(type(".refill-form .refill-gift input", "20.5", "20.50"));
    QVERIFY(m_page.waitUntil(pick(".refill-form .refill-pay", "聚合支付")));
    QVERIFY(m_page.evaluate(click(".refill-form .refill-save")).toBool());
    QVERIFY(m_page.waitUntil(dialogShows(".scan-amount", QStringLiteral("200.00"))));
    QVERIFY(scanCode(QStringLiteral("134567890123456790")));
    QVERIFY(m_venue.waitMessage(QStringLiteral("充值成功")));
    QVERIFY(m_page.waitUntil(rowShows(".desk-cards .desk-card", { "储值500", "770.50 元" })));

    QCOMPARE(m_service->charges(), 2);
    // The sale's record also has status 8, so order_type 4 is needed to pick the refill's
    // transaction.
    const QString transaction
        = value("select id from online_pay_order_record where order_type = 4 and status = 8");
    QVERIFY(!transaction.isEmpty());
    QCOMPARE(value("select printf('%.2f', balance) from userMember"), QStringLiteral("770.50"));
    QCOMPARE(value("select printf('%.2f|%.2f', top_up, give) from memberCardRefillRecord where type = 2"),
        QStringLiteral("200.00|20.50"));
    // billing_record_id points to a different table for each kind of payment: the card for a sale
    // (type 3), the order for a refill (type 4) and the return row for a refund (type 5). A join
    // has to go with the matching type.
    QCOMPARE(value("select printf('%.2f', p.money) || '/' || p.pay_type || '/' || p.online_id from payRecord p "
                   "join orders o on o.id = p.billing_record_id where p.type = 4 and o.type = 4 and o.status = 1"),
        QStringLiteral("200.00/5/") + transaction);
}

// The service refuses the refund: the pending refund, its card use and return record go again.
void VipCardOrdersPageTest::refusedRefundLeavesNothing_data()
{
    // The enum travels as an int, which needs no metatype declaration, and is cast back in the
    // test function.
    QTest::addColumn<int>("script");
    QTest::addColumn<int>("refunds"); // the refunds the service holds afterwards
    QTest::newRow("refused") << int(PayServiceStandIn::RefundRefused) << 0;
    // The service answers a refund that failed with status 200 and its own text.
    QTest::newRow("failed") << int(PayServiceStandIn::RefundFailsOne) << 1;
}

void VipCardOrdersPageTest::refusedRefundLeavesNothing()
{
    QFETCH(int, script);
    QFETCH(int, refunds);
    m_service->setRefundScript(PayServiceStandIn::RefundScript(script));
    // Takes all columns of the card and the number of orders, so a change to any field of the card
    // is noticed, not just one to the balance.
    const QString before = value("select * from userMember") + value("select count(*) from orders");
    QVERIFY(openCardAction(".desk-debit", ".debit-form"));
    QVERIFY(type(".debit-form .debit-amount input", "100", "100.00"));
    QVERIFY(type(".debit-form .debit-refund input", "88.8", "88.80"));
    QVERIFY(m_page.waitUntil(pick(".debit-form .debit-pay", "原路退回（聚合支付）")));
    QVERIFY(m_page.evaluate(click(".debit-form .debit-save")).toBool());
    // Any error message will do. The comparisons follow at once, so the pending rows must be gone
    // by the time the message appears.
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.ivu-message-error')")));
    QCOMPARE(value("select * from userMember") + value("select count(*) from orders"), before);
    QCOMPARE(value("select count(*) from orders where type = 5"), QStringLiteral("0"));
    QCOMPARE(value("select count(*) from memberReturn"), QStringLiteral("0"));
    QCOMPARE(value("select count(*) from memberCardUseRecord"), QStringLiteral("0"));
    QCOMPARE(value("select count(*) from payRecord where type = 5"), QStringLiteral("0"));
    // A refused refund is not kept by the service, a failed one is, hence 0 and 1. The list was
    // still empty after the first data row, so the second can expect exactly one.
    QCOMPARE(m_service->refunds().size(), refunds);
    // The form is closed and the message waited out, because the next data row looks for the same
    // kind of message and would otherwise take the old one for its own.
    QVERIFY(m_page.evaluate(click(".debit-form .ivu-modal-close")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("!document.querySelector('.ivu-message-error')")));
}

// 100 taken off and 88.8 paid back through the refill's online payment.
void VipCardOrdersPageTest::refundThroughTheOnlinePayment()
{
    m_service->setRefundScript(PayServiceStandIn::RefundsMade);
    QVERIFY(openCardAction(".desk-debit", ".debit-form"));
    QVERIFY(type(".debit-form .debit-amount input", "100", "100.00"));
    QVERIFY(type(".debit-form .debit-refund input", "88.8", "88.80"));
    QVERIFY(m_page.waitUntil(pick(".debit-form .debit-pay", "原路退回（聚合支付）")));
    QVERIFY(m_page.evaluate(click(".debit-form .debit-save")).toBool());
    QVERIFY(m_venue.waitMessage(QStringLiteral("退款成功")));
    // The card loses the 100 taken off, not the 88.80 paid back: 770.50 - 100.00 = 670.50.
    QVERIFY(m_page.waitUntil(rowShows(".desk-cards .desk-card", { "储值500", "670.50 元" })));

    // Either status is accepted for the refill's record, 8 or 1017, now that part of its payment
    // has been returned.
    const QString transaction
        = value("select id from online_pay_order_record where order_type = 4 and status in (8, 1017)");
    const QList<QJsonObject> refunds = m_service->refunds();
    // The list can still hold the failed refund of the slot before, so successful refunds are
    // counted by status 8 and not by the size of the list.
    QCOMPARE(std::count_if(refunds.begin(), refunds.end(),
                 [](const QJsonObject &r) { return r.value("status").toInt() == 8; }),
        1);
    QCOMPARE(value("select printf('%.2f', balance) from userMember"), QStringLiteral("670.50"));
    // The return row keeps both amounts apart: balance is what left the card, price is what went
    // back to the customer.
    QCOMPARE(value("select printf('%.2f|%.2f', balance, price) || '|' || is_return from memberReturn"),
        QStringLiteral("100.00|88.80|1"));
    QCOMPARE(value("select status || '/' || printf('%.2f', pay_price) from orders where type = 5"),
        QStringLiteral("1/88.80"));
    // The refund line belongs to the return row and names the payment refunded.
    QCOMPARE(value("select printf('%.2f', p.money) || '/' || p.pay_type || '/' || p.online_id from payRecord p "
                   "join memberReturn r on r.id = p.billing_record_id where p.type = 5"),
        QStringLiteral("-88.80/5/") + transaction);
}

QTEST_MAIN(VipCardOrdersPageTest)
#include "VipCardOrdersPageTest.moc"
